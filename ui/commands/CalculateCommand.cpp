#include "ui/commands/CalculateCommand.h"

#include <QEventLoop>

#include <stop_token>
#include <thread>

#include "core/engine/Variogram3d.h"
#include "core/reading/LikelyMissingCodes.h"
#include "core/models/Models.h"
#include "core/formats/NumberFormat.h"
#include "core/reading/TextNumbers.h"
#include "draw/Graph.h"
#include "draw/LocaleFormat.h"
#include "ui/windows/LiveBinning.h"
#include "ui/Mailbox.h"
#include "ui/CommandWindow.h"
#include "ui/commands/ModelCommand.h"
#include "ui/Scopes.h"
#include "ui/Services.h"
#include "ui/commands/StructuresCommand.h"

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

std::optional<BinGrid> PromptBinSettings(CommandWindow& window) {
  UiServices& services = window.Services();
  double bin = window.State().Result.Grid.BinInterval;
  double max_distance = window.State().Result.Grid.MaxDistance;
  // A file not yet calculated: settings from the extent of its points.
  if (!(bin > 0) || !(max_distance > 0)) {
    const SuggestedBins suggested = SuggestBinSettings(window.State().PointList());
    bin = suggested.BinInterval;
    max_distance = suggested.MaxDistance;
  }
  for (;;) {
    const std::optional<double> typed_bin = AskPositive(services, BinPrompt(), LengthQText(bin));
    if (!typed_bin) return std::nullopt;
    bin = *typed_bin;
    const std::optional<double> typed_max = AskPositive(services, MaxDistancePrompt(), LengthQText(max_distance));
    if (!typed_max) return std::nullopt;
    max_distance = *typed_max;

    const Outcome<BinGrid, BinGridRefusal> grid = ConfirmBinGrid(bin, max_distance);
    if (!grid) {
      // Ask again with the values typed. (AskPositive lets only finite
      // numbers above 0 through, so every refusal here is one of these two.)
      if (grid.Problem.Kind == BinGridRefusalKind::TooManyClasses) {
        // The table, the plot and memory are made for far fewer bins.
        services.ShowMessage(QStringLiteral("A bin interval of") + LengthQText(bin) + QStringLiteral(" and a maximum distance of") +
                                 LengthQText(max_distance) + QStringLiteral(" would give more than %1 bins.").arg(ToQ(FormatNumber(kMaxBinCount, NumberPattern::Whole))) + kCrLf +
                                 QStringLiteral("Please enter a larger bin interval or a smaller maximum distance."),
                             MessageButtons::Ok, kOptionsTitle);
      } else {
        // Nothing could be binned.
        services.ShowMessage(QStringLiteral("A maximum distance of") + LengthQText(max_distance) +
                                 QStringLiteral(" rounds to no distance class of width") + LengthQText(bin) + QStringLiteral(".") + kCrLf +
                                 QStringLiteral("Please enter a larger maximum distance."),
                             MessageButtons::Ok, kOptionsTitle);
      }
      continue;
    }
    max_distance = grid->MaxDistance;
    const Answer answer = services.ShowMessage(QStringLiteral("Bin Interval = ") + LengthQText(bin) + QStringLiteral(", Max. Distance = ") +
                                                LengthQText(max_distance),
                                            MessageButtons::YesNo, kOptionsTitle);
    if (answer == Answer::Yes) return *grid;
  }
}

bool RunCalculation(CommandWindow& window, BinGrid grid, const AnalysisState* from,
                    const std::function<void()>& beforeShow) {
  UiServices& services = window.Services();
  const AnalysisState& state = from ? *from : window.State();
  const QString earlier_status = window.StatusText();
  // A re-binning of the bar would only be overtaken by this run.
  if (auto* live = window.Views().findChild<LiveBinning*>()) live->Cancel();

  // The run takes values: the points (shared, never changed while it holds
  // them), the grid and the options. Until it ends well the window keeps
  // showing the earlier variogram, and a cancelled run leaves it exactly as
  // it was.
  // The values as prepared for this run (declustering weights, a
  // transform, a trend removed), prepared on the worker too: polygonal
  // weights of a million points take seconds. The loaded points stay as
  // they were read.
  const SharedSamples included = state.IncludedPoints();
  SharedSamples points = included;
  const Preparation preparation = state.Prepare;
  std::optional<TrendSurface> trend;
  // With declustering, the declustered variance of the prepared values: the
  // sill to expect, which the plot draws (declustering alone leaves the
  // values as they are).
  std::optional<double> declustered_variance;
  std::optional<NormalScoreTable> score_table;
  std::string preparation_problem;
  const VariogramOptions options = state.Options;
  const EngineSettings engine = window.Engine();
  Outcome<Variogram> outcome = Outcome<Variogram>::Stopped();
  std::vector<HoleSeries> holes;

  QEventLoop loop;
  Mailbox mailbox;  // the worker's progress and end come back through it
  std::stop_source stop;
  {
    const WindowRun run(window, [&stop] { stop.request_stop(); });
    // Say at once that the work has started, and repaint the whole window so
    // that the confirmation box just closed does not stay painted over it.
    // The worker starts after this repaint: it must not post its end to a
    // loop that is not yet running.
    window.SetStatus(QStringLiteral("  Calculating  "));
    window.RepaintNow();
    const std::function<void(const std::stop_token&)> hold = window.ProgressHold();
    {
      std::jthread worker([&, token = stop.get_token()] {
        QString shown;
        const Progress progress = [&](double remaining) {
          const QString text = QStringLiteral("  Calculating - Estimated time remaining: ") +
                               ToQ(FormatNumber(remaining, NumberPattern::MinutesSeconds)) + QStringLiteral("  ");
          // The estimate changes once a second at most; repainting an unchanged text would only cost time.
          if (text == shown) return;
          shown = text;
          mailbox.Post([&window, text] {
            if (window.Running()) window.SetStatus(text);
          });
          if (hold) hold(token);
        };
        try {
          if (preparation.Any() || preparation.Declustering.Any()) {
            Outcome<PreparedSamples> prepared = PrepareSamples(*included, preparation, token);
            if (!prepared) {
              preparation_problem = prepared.Problem;
              mailbox.Post([&loop] { loop.quit(); });
              return;
            }
            trend = std::move(prepared->Trend);
            declustered_variance = prepared->DeclusteredVariance;
            score_table = std::move(prepared->ScoreTable);
            if (preparation.Any()) points = std::make_shared<const SampleSet>(std::move(prepared->Samples));
          }
          outcome = CalculateVariogram(*points, grid, options, progress, token, engine);
          if (outcome && points->HasHoles()) {
            Outcome<std::vector<HoleSeries>> series = CalculateHoleSeries(*points, grid, options, token, engine);
            if (series) holes = std::move(*series);
            else outcome = series.Cancelled ? Outcome<Variogram>::Stopped() : Outcome<Variogram>::Failure(series.Problem);
          }
        } catch (const std::exception& error) {
          outcome = Outcome<Variogram>::Failure(std::string("The calculation failed: ") + error.what() + ".");
        }
        // Posted after every progress text, so it is handled after them.
        mailbox.Post([&loop] { loop.quit(); });
      });
      loop.exec();
      if (window.Closing()) stop.request_stop();  // the loop also ends when the program quits
    }
  }
  if (!preparation_problem.empty() && !window.Closing()) {
    window.SetStatus(earlier_status);
    QString problem = ToQ(preparation_problem);
    // A log refused for a missing-value code read as a value: say where codes are given.
    const auto& list = included->Points;
    if (std::any_of(list.begin(), list.end(), [](const SamplePoint& p) { return p.Value <= 0 && IsUsualMissingCode(p.Value); })) {
      problem += kCrLf + (state.Source ? QStringLiteral("If it marks a missing value, Analysis > Variable leaves it out as a missing-value code.")
                                       : QStringLiteral("If it marks a missing value, Analysis > Missing Values leaves it out."));
    }
    services.ShowMessage(problem, MessageButtons::Ok, kOptionsTitle);
    return false;
  }
  if (!outcome || window.Closing()) {
    if (!window.Closing()) {
      window.SetStatus(earlier_status);
      if (!outcome.Problem.empty()) services.ShowMessage(ToQ(outcome.Problem), MessageButtons::Ok, kOptionsTitle);
    }
    return false;
  }

  if (beforeShow) beforeShow();
  // Set on the window's state (after a project's reset), before the new variogram is drawn.
  window.State().ShownScoreTable = std::move(score_table);
  ShowNewVariogram(window, std::move(*outcome), CalculatedFrom{points, preparation, std::move(trend), declustered_variance, std::move(holes)}, true);
  return true;
}

void ShowNewVariogram(CommandWindow& window, Variogram result, CalculatedFrom from, bool announce) {
  UiServices& services = window.Services();
  AnalysisState& state = window.State();
  BusyCursor busy(services);
  state.Result = std::move(result);
  state.Analysed = std::move(from.Analysed);
  state.ShownVariable = 0;
  state.ShownPreparation = from.Prepared;
  state.ShownTrend = std::move(from.Trend);
  state.ShownDeclusteredVariance = from.DeclusteredVariance;
  state.ShownHoleSeries = std::move(from.Holes);
  state.Result.MaxSemivariance = MaxSemivarianceWith(state.Result, state.ShownHoleSeries);
  state.LastCrossValidation.reset();
  state.LastNestedFit.reset();
  // New bins: no fit describes the parameters any more, but a model of
  // structures is still the model drawn, and the note says so.
  window.SetFitNote(QString());
  ShowStructuresNote(window);
  window.HideResults();

  ChooseNumberFormats(state);
  const ParameterTexts defaults =
      DefaultParameterTexts(state.Result, state.AxisFormat, FromQ(window.BoxText(ModelBox::Nugget)), FromQ(window.BoxText(ModelBox::Sill)));
  {
    const ModelEventsPaused paused(state);
    if (defaults.Nugget) window.SetBoxText(ModelBox::Nugget, ToQ(*defaults.Nugget));
    if (defaults.Range) window.SetBoxText(ModelBox::Range, ToQ(*defaults.Range));
    if (defaults.Sill) window.SetBoxText(ModelBox::Sill, ToQ(*defaults.Sill));
  }
  state.IsCalculated = true;

  window.RedrawPlot();
  window.ShowResults();
  ComputeModelCurve(window);

  busy.Release();
  if (announce) services.Beep();
  window.SetStatus(ShownVariogramStatus(state));
  if (announce && !state.Result.Notes.empty()) {
    QString notes;
    for (const std::string& note : state.Result.Notes) notes += ToQ(note) + kCrLf;
    services.ShowMessage(notes, MessageButtons::Ok, kOptionsTitle);
  }
}

QString ShownVariogramStatus(const AnalysisState& state) {
  const VariogramOptions& options = state.Result.Options;
  std::string settings = DescribeVariogramOptions(options);
  const std::string prepared = state.ShownPreparation.Any() ? PreparationText(state.ShownPreparation, state.ParameterName) : std::string();
  if (settings.empty() && prepared.empty()) return VariogramCaption(state.ParameterName);
  // More than four azimuths would not fit the line: their number, with the
  // legend of the plot listing them.
  if (options.Azimuths.size() > 4) {
    VariogramOptions counted = options;
    counted.Azimuths.clear();
    settings = std::to_string(options.Azimuths.size()) + " directions (tolerance \u00B1" + PlainDegrees(options.Tolerance) + "\u00B0" +
               (options.Bandwidth ? ", bandwidth " + SignificantText(*options.Bandwidth, 6) : std::string()) + ")";
    if (const std::string rest = DescribeVariogramOptions(counted); !rest.empty()) settings += "; " + rest;
  }
  if (!prepared.empty()) settings = settings.empty() ? prepared : prepared + "; " + settings;
  return QStringLiteral("  ") + ToQ(state.ParameterName) + QStringLiteral(" Variogram \u2013 ") + ToQ(settings) + QStringLiteral("  ");
}

void Calculate(CommandWindow& window) {
  if (const std::optional<BinGrid> grid = PromptBinSettings(window)) RunCalculation(window, *grid);
}

}  // namespace kardelo
