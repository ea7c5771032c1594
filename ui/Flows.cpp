/*
 * Leads the user through opening a sample file and calculating its variogram. LoadSampleFile picks
 * and checks a file, resets what belonged to the previous one, reads and sorts the points and then
 * enables the Calculate action. Calculate collects settings through PromptBinSettings and gives
 * them to RunCalculation only after the user has confirmed them. Both paths work on the window's
 * one AnalysisState, and they ask and report through its UiServices.
 */
#include "ui/Flows.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>

#include "core/Models.h"
#include "core/NumberFormat.h"
#include "core/SampleReader.h"
#include "core/TextNumbers.h"
#include "draw/LocaleFormat.h"
#include "ui/MainWindow.h"
#include "ui/Services.h"

namespace kardelo {
namespace {

const QString kOptionsTitle = QStringLiteral("Variogram Options");
const QString kDataStatusTitle = QStringLiteral("Data Status");
const QString kFileFilter = QStringLiteral("Text (*.txt;*.dat;*.csv;*.prn)|*.txt;*.dat;*.csv;*.prn|All Files (*.*)|*.*");

QString DescriptionPrompt() {
  return QStringLiteral("ENTER PARAMETER DESCRIPTION") + kCrLf + QStringLiteral("(NOTE: This will be used to label the") +
         kCrLf + QStringLiteral("\tvariable being analyzed)");
}

QString BinPrompt() {
  return QStringLiteral("ENTER BIN INTERVAL") + kCrLf +
         QStringLiteral("(NOTE: This is the distance interval for sample grouping)");
}

QString MaxDistancePrompt() {
  return QStringLiteral("ENTER MAXIMUM DISTANCE") + kCrLf + QStringLiteral("(NOTE: This is the maximum distance for sample") +
         kCrLf + QStringLiteral("\tgrouping.  It will be adjusted to a") + kCrLf +
         QStringLiteral("\tmultiple of the Bin Interval.)");
}

QString Text(double value) { return ToQ(NumberText(value)); }

// Asks with `prompt` until the answer reads as a number > 0. Nothing when
// the answer is empty (Cancel).
std::optional<double> AskPositive(UiServices& services, const QString& prompt, const QString& defaultText) {
  for (;;) {
    const QString answer = services.AskText(prompt, kOptionsTitle, defaultText);
    if (answer.isEmpty()) return std::nullopt;
    const double value = LeadingNumber(FromQ(answer));
    // Zero, negative numbers and NaN all fail this test. The loop then beeps and asks again with
    // the same default text, not with the rejected answer.
    if (value > 0) return value;
    services.Beep();
  }
}

// Forgets a file that could not be read: nothing of it is kept, and nothing
// of the previous file is left to be shown under its name.
void ForgetFailedLoad(MainWindow& window, const QString& error) {
  AnalysisState& state = window.State();
  state.Points.clear();
  state.Bins.clear();
  state.FilePath.clear();
  state.IsCalculated = false;
  // With no points left there is nothing to calculate, so the action stays off until a file loads
  // well.
  window.CalculateAction()->setEnabled(false);
  // LoadSampleFile turned the busy cursor on before reading; it has to go before the message box
  // waits for the user.
  window.Services().SetBusyCursor(false);
  window.SetStatus(kNoVariogramStatus);
  window.Services().ShowMessage(error, MessageButtons::Ok, kDataStatusTitle);
}

}  // namespace

void LoadSampleFile(MainWindow& window) {
  UiServices& services = window.Services();
  AnalysisState& state = window.State();

  const std::optional<FileChoice> choice = services.ChooseFileToOpen(QStringLiteral("Open Text File"), kFileFilter);
  if (!choice) {
    services.ShowMessage(QStringLiteral("No File Selected"), MessageButtons::Ok, kApplicationTitle);
    return;
  }
  // A name typed into the dialog may not exist, or be a folder: say so and change nothing.
  if (const std::string problem = CheckReadableFile(FromQ(choice->Path)); !problem.empty()) {
    services.ShowMessage(ToQ(problem), MessageButtons::Ok, kDataStatusTitle);
    return;
  }

  // From here on the previous file is given up: a read that fails below ends in ForgetFailedLoad
  // and does not bring it back.
  state.FilePath = FromQ(choice->Path);
  ResetForNewFile(window);
  window.HideResults();

  // ResetForNewFile leaves the parameter name alone, so the description of the previous file is
  // offered as the default.
  const QString description = services.AskText(DescriptionPrompt(), kOptionsTitle, ToQ(state.ParameterName));
  // Cancel and an empty answer look the same here; either way the load goes on, under the name
  // "Unknown".
  state.ParameterName = description.isEmpty() ? std::string("Unknown") : FromQ(description);
  const QString parameter = ToQ(state.ParameterName);

  services.SetBusyCursor(true);
  window.SetStatus(QStringLiteral("  Opening File ") + choice->Title + QStringLiteral(" as ") + parameter + QStringLiteral("  "));
  const ReadResult read = ReadSampleFile(state, state.FilePath);
  if (!read.Ok) {
    ForgetFailedLoad(window, ToQ(read.Error));
    return;
  }

  window.SetStatus(QStringLiteral("  Sorting  "));
  // Done before the user can start a calculation, which therefore begins with the points in X
  // order.
  SortPointsByX(state);

  services.SetBusyCursor(false);
  window.CalculateAction()->setEnabled(true);
  state.IsCalculated = false;
  services.Beep();
  window.SetStatus(QStringLiteral("  ") + choice->Title + QStringLiteral(" Opened as ") + parameter + QStringLiteral("  "));
  QString loaded = Text(static_cast<double>(read.Count)) + QStringLiteral(" data points loaded.") + kCrLf;
  // The note takes a line of its own under the count, and only when there is something to say.
  if (const std::string note = NoNumberNote(read); !note.empty()) loaded += ToQ(note) + kCrLf;
  services.ShowMessage(loaded, MessageButtons::Ok, kDataStatusTitle);
}

void ResetForNewFile(MainWindow& window) {
  AnalysisState& state = window.State();
  window.Company()->setFocus();
  // With these at zero, PromptBinSettings offers 0 for both questions on a new file. AskPositive
  // refuses 0, so the user has to type real values instead of accepting those of the previous
  // file.
  state.MaxSemivariance = 0;
  state.BinInterval = 0;
  state.MaxDistance = 0;
  state.BinCount = 0;

  // Off while the boxes are cleared, so that a half-cleared model is not taken for an edit by the
  // user. It must be on again before returning, or later edits would go unanswered.
  state.ModelEventsEnabled = false;
  window.Nugget()->clear();
  window.Range()->clear();
  window.Sill()->clear();
  window.SetModelText(QStringLiteral("Spherical"));
  state.ModelEventsEnabled = true;

  window.Plot()->SetPersistentDrawing(true);
  window.Plot()->Clear();
  window.Plot()->SetPersistentDrawing(false);
}

std::optional<ConfirmedBinSettings> PromptBinSettings(MainWindow& window) {
  UiServices& services = window.Services();
  // Local copies: the state keeps its old settings until RunCalculation, so Cancel at either
  // question changes nothing.
  double bin = window.State().BinInterval;
  double max_distance = window.State().MaxDistance;
  for (;;) {
    const std::optional<double> typed_bin = AskPositive(services, BinPrompt(), Text(bin));
    if (!typed_bin) return std::nullopt;
    bin = *typed_bin;
    const std::optional<double> typed_max = AskPositive(services, MaxDistancePrompt(), Text(max_distance));
    if (!typed_max) return std::nullopt;
    max_distance = *typed_max;

    const BinSettings adjusted = AdjustBinSettings(bin, max_distance);
    // An interval of 0.001 with a distance of 1000 asks for about 1,000,000 bins and is turned
    // down here. The test also comes before the count is narrowed to 32 bits at the end of the
    // loop.
    if (adjusted.BinCount > kMaxBinCount) {
      // The table, the plot and memory are made for far fewer bins: ask again with the values typed.
      services.ShowMessage(QStringLiteral("A bin interval of") + Text(bin) + QStringLiteral(" and a maximum distance of") +
                               Text(max_distance) + QStringLiteral(" would give more than 100,000 bins.") + kCrLf +
                               QStringLiteral("Please enter a larger bin interval or a smaller maximum distance."),
                           MessageButtons::Ok, kOptionsTitle);
      continue;
    }
    // The adjusted distance replaces the typed one before the confirmation, so the user agrees to
    // the value that will be used. After No, the questions start again with this distance and the
    // typed interval as defaults.
    max_distance = adjusted.MaxDistance;
    const int answer = services.ShowMessage(QStringLiteral("Bin Interval = ") + Text(bin) + QStringLiteral(", Max. Distance = ") +
                                                Text(max_distance),
                                            MessageButtons::YesNo, kOptionsTitle);
    if (answer == kAnswerYes) return ConfirmedBinSettings{bin, max_distance, static_cast<std::int32_t>(adjusted.BinCount)};
  }
}

void RunCalculation(MainWindow& window, const ConfirmedBinSettings& settings) {
  UiServices& services = window.Services();
  AnalysisState& state = window.State();
  state.BinInterval = settings.BinInterval;
  state.MaxDistance = settings.MaxDistance;
  state.BinCount = settings.BinCount;

  services.SetBusyCursor(true);
  // The old results are hidden and the plot cleared before the state is recalculated, so they are
  // not left on view beside the new settings.
  window.HideResults();
  VarioPlot* plot = window.Plot();
  plot->SetPersistentDrawing(true);
  plot->Clear();
  // Say at once that the work has started, and repaint the whole window so
  // that the confirmation box just closed does not stay painted over it.
  window.SetStatus(QStringLiteral("  Calculating  "));
  services.RefreshNow(&window);

  // The progress text last put in the status line. The callback holds it by reference, so it lasts
  // from one call to the next.
  QString shown;
  CalculateVariogram(state, [&](double remaining) {
    const QString text = QStringLiteral("  Calculating - Estimated time remaining: ") + ToQ(FormatNumber(remaining, "n:ss")) +
                         QStringLiteral("  ");
    // The estimate changes once a second at most; repainting an unchanged text would only cost time.
    if (text == shown) return;
    shown = text;
    window.SetStatus(text);
  });

  ChooseNumberFormats(state);
  // Takes the nugget and sill texts now in the boxes into account. A default that comes back empty
  // leaves its box as it is.
  const ParameterTexts defaults =
      DefaultParameters(state, FromQ(window.Nugget()->text()), FromQ(window.Sill()->text()));
  // Off while up to three boxes are filled, so the curve is not worked out for each of them;
  // ComputeModelCurve below does it once for the finished set.
  state.ModelEventsEnabled = false;
  if (defaults.Nugget) window.Nugget()->setText(ToQ(*defaults.Nugget));
  if (defaults.Range) window.Range()->setText(ToQ(*defaults.Range));
  if (defaults.Sill) window.Sill()->setText(ToQ(*defaults.Sill));
  state.ModelEventsEnabled = true;
  state.IsCalculated = true;

  DrawPlotBackground(window, state);
  plot->SetPersistentDrawing(false);
  window.ShowResults();
  // Comes after the background, so that the curve lies on top of it, and after the boxes have
  // their defaults.
  window.ComputeModelCurve();

  services.SetBusyCursor(false);
  services.Beep();
  window.SetStatus(QStringLiteral("  ") + ToQ(state.ParameterName) + QStringLiteral(" Variogram  "));
}

void Calculate(MainWindow& window) {
  // Cancelling the questions skips the run, so the results and plot already shown stay.
  if (const std::optional<ConfirmedBinSettings> settings = PromptBinSettings(window)) RunCalculation(window, *settings);
}

}  // namespace kardelo
