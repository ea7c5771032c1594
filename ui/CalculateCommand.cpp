#include "ui/CalculateCommand.h"

#include <QEventLoop>
#include <QLineEdit>
#include <QPointer>

#include <stop_token>
#include <thread>

#include "core/Models.h"
#include "core/NumberFormat.h"
#include "core/TextNumbers.h"
#include "draw/LocaleFormat.h"
#include "ui/MainWindow.h"
#include "ui/ModelCommand.h"
#include "ui/Scopes.h"
#include "ui/Services.h"

namespace kardelo {
namespace {


QString BinPrompt() {
  return QStringLiteral("ENTER BIN INTERVAL") + kCrLf +
         QStringLiteral("(NOTE: This is the distance interval for sample grouping)");
}

QString MaxDistancePrompt() {
  return QStringLiteral("ENTER MAXIMUM DISTANCE") + kCrLf + QStringLiteral("(NOTE: This is the maximum distance for sample") +
         kCrLf + QStringLiteral("\tgrouping.  It will be adjusted to a") + kCrLf +
         QStringLiteral("\tmultiple of the Bin Interval.)");
}


// Asks with `prompt` until the answer reads as a number > 0. Nothing when
// the answer is empty (Cancel).
std::optional<double> AskPositive(UiServices& services, const QString& prompt, const QString& defaultText) {
  for (;;) {
    const QString answer = services.AskText(prompt, kOptionsTitle, defaultText);
    if (answer.isEmpty()) return std::nullopt;
    const double value = LeadingNumber(FromQ(answer));
    if (value > 0) return value;
    services.Beep();
  }
}

}  // namespace

std::optional<ConfirmedBinSettings> PromptBinSettings(MainWindow& window) {
  UiServices& services = window.Services();
  double bin = window.State().BinInterval;
  double max_distance = window.State().MaxDistance;
  for (;;) {
    const std::optional<double> typed_bin = AskPositive(services, BinPrompt(), NumberQText(bin));
    if (!typed_bin) return std::nullopt;
    bin = *typed_bin;
    const std::optional<double> typed_max = AskPositive(services, MaxDistancePrompt(), NumberQText(max_distance));
    if (!typed_max) return std::nullopt;
    max_distance = *typed_max;

    const BinSettings adjusted = AdjustBinSettings(bin, max_distance);
    if (adjusted.BinCount > kMaxBinCount) {
      // The table, the plot and memory are made for far fewer bins: ask again with the values typed.
      services.ShowMessage(QStringLiteral("A bin interval of") + NumberQText(bin) + QStringLiteral(" and a maximum distance of") +
                               NumberQText(max_distance) + QStringLiteral(" would give more than %1 bins.").arg(ToQ(FormatNumber(kMaxBinCount, NumberPattern::Whole))) + kCrLf +
                               QStringLiteral("Please enter a larger bin interval or a smaller maximum distance."),
                           MessageButtons::Ok, kOptionsTitle);
      continue;
    }
    max_distance = adjusted.MaxDistance;
    const int answer = services.ShowMessage(QStringLiteral("Bin Interval = ") + NumberQText(bin) + QStringLiteral(", Max. Distance = ") +
                                                NumberQText(max_distance),
                                            MessageButtons::YesNo, kOptionsTitle);
    if (answer == kAnswerYes) return ConfirmedBinSettings{bin, max_distance, static_cast<std::int32_t>(adjusted.BinCount)};
  }
}

bool RunCalculation(MainWindow& window, const ConfirmedBinSettings& settings) {
  UiServices& services = window.Services();
  AnalysisState& state = window.State();
  const QString earlier_status = window.StatusText();

  // The pairs are binned in a state of their own, in the background: until the run ends
  // well, the window keeps showing the earlier variogram, and a cancelled
  // run leaves it exactly as it was.
  AnalysisState work;
  // The points are lent to the run, not copied (a large survey would take
  // twice its memory); nothing reads them while the commands are disabled.
  work.Points = std::move(state.Points);
  work.Options = state.Options;
  ConfigureBins(work, settings.BinInterval, {settings.BinCount, settings.MaxDistance});

  std::stop_source stop;
  QEventLoop loop;
  window.BeginRun([&stop] { stop.request_stop(); });
  // Say at once that the work has started, and repaint the whole window so
  // that the confirmation box just closed does not stay painted over it.
  window.SetStatus(QStringLiteral("  Calculating  "));
  services.RefreshNow(&window);
  bool finished = false;
  QPointer<MainWindow> guard(&window);
  std::thread worker([&] {
    QString shown;
    finished = CalculateVariogram(work, [&](double remaining) {
      const QString text = QStringLiteral("  Calculating - Estimated time remaining: ") +
                           ToQ(FormatNumber(remaining, NumberPattern::MinutesSeconds)) + QStringLiteral("  ");
      // The estimate changes once a second at most; repainting an unchanged text would only cost time.
      if (text == shown) return;
      shown = text;
      QMetaObject::invokeMethod(&loop, [guard, text] {
        if (guard && guard->Running()) guard->SetStatus(text);
      }, Qt::QueuedConnection);
    }, 0, PairKernel::Auto, stop.get_token());
    // Posted after every progress text, so it is handled after them.
    QMetaObject::invokeMethod(&loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
  });
  loop.exec();
  if (window.Closing()) stop.request_stop();  // the loop also ends when the program quits
  worker.join();
  state.Points = std::move(work.Points);
  window.EndRun();
  if (!finished || window.Closing()) {
    if (!window.Closing()) window.SetStatus(earlier_status);
    return false;
  }

  BusyCursor busy(services);
  ConfigureBins(state, settings.BinInterval, {settings.BinCount, settings.MaxDistance});
  state.Bins = std::move(work.Bins);
  state.Directions = std::move(work.Directions);
  state.BinnedWith = work.BinnedWith;
  state.MaxSemivariance = work.MaxSemivariance;
  window.SetFitNote(QString());  // new bins: no fit describes the parameters any more
  window.HideResults();

  ChooseNumberFormats(state);
  const ParameterTexts defaults =
      DefaultParameters(state, FromQ(window.Nugget()->text()), FromQ(window.Sill()->text()));
  {
    const ModelEventsPaused paused(state);
    if (defaults.Nugget) window.Nugget()->setText(ToQ(*defaults.Nugget));
    if (defaults.Range) window.Range()->setText(ToQ(*defaults.Range));
    if (defaults.Sill) window.Sill()->setText(ToQ(*defaults.Sill));
  }
  state.IsCalculated = true;

  RedrawPlotBackground(window, state);
  window.ShowResults();
  ComputeModelCurve(window);

  busy.Release();
  services.Beep();
  window.SetStatus(QStringLiteral("  ") + ToQ(state.ParameterName) + QStringLiteral(" Variogram  "));
  return true;
}

void Calculate(MainWindow& window) {
  if (const std::optional<ConfirmedBinSettings> settings = PromptBinSettings(window)) RunCalculation(window, *settings);
}

}  // namespace kardelo
