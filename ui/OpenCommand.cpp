#include "ui/OpenCommand.h"

#include <QAction>
#include <QLineEdit>

#include "core/NumberFormat.h"
#include "core/SampleReader.h"
#include "core/TextFiles.h"
#include "draw/LocaleFormat.h"
#include "ui/MainWindow.h"
#include "ui/Scopes.h"
#include "ui/Services.h"

namespace kardelo {
namespace {

const QString kDataStatusTitle = QStringLiteral("Data Status");
const QString kFileFilter = QStringLiteral("Text (*.txt;*.dat;*.csv;*.prn)|*.txt;*.dat;*.csv;*.prn|All Files (*.*)|*.*");

QString DescriptionPrompt() {
  return QStringLiteral("ENTER PARAMETER DESCRIPTION") + kCrLf + QStringLiteral("(NOTE: This will be used to label the") +
         kCrLf + QStringLiteral("\tvariable being analyzed)");
}


// Forgets a file that could not be read: nothing of it is kept, and nothing
// of the previous file is left to be shown under its name.
void ForgetFailedLoad(MainWindow& window, const QString& error) {
  AnalysisState& state = window.State();
  state.Points = std::make_shared<const SampleSet>();
  state.Result = Variogram{};
  state.FilePath.clear();
  state.IsCalculated = false;
  window.CalculateAction()->setEnabled(false);
  window.SetStatus(kNoVariogramStatus);
  window.Services().ShowMessage(error, MessageButtons::Ok, kDataStatusTitle);
}

}  // namespace

void LoadSampleFile(MainWindow& window) {
  UiServices& services = window.Services();

  const std::optional<FileChoice> choice = services.ChooseFileToOpen(QStringLiteral("Open Text File"), kFileFilter);
  if (!choice) {
    services.ShowMessage(QStringLiteral("No File Selected"), MessageButtons::Ok, kApplicationTitle);
    return;
  }
  OpenSampleFile(window, *choice);
}

bool OpenSampleFile(MainWindow& window, const FileChoice& choice) {
  UiServices& services = window.Services();
  AnalysisState& state = window.State();
  // A name typed into the dialog (or given from outside) may not exist, or
  // be a folder: say so and change nothing.
  // Nor is a file of binary data (an image dropped on the window) read as
  // lines without numbers.
  for (const std::string& problem : {CheckReadableFile(FromQ(choice.Path)), CheckTextFile(FromQ(choice.Path))}) {
    if (problem.empty()) continue;
    services.ShowMessage(ToQ(problem), MessageButtons::Ok, kDataStatusTitle);
    return false;
  }

  state.FilePath = FromQ(choice.Path);
  ResetForNewFile(window);
  window.HideResults();

  const QString description = services.AskText(DescriptionPrompt(), kOptionsTitle, ToQ(state.ParameterName));
  state.ParameterName = description.isEmpty() ? std::string("Unknown") : FromQ(description);
  const QString parameter = ToQ(state.ParameterName);

  BusyCursor busy(services);
  window.SetStatus(QStringLiteral("  Opening File ") + choice.Title + QStringLiteral(" as ") + parameter + QStringLiteral("  "));
  ReadResult read = ReadSampleFile(state.FilePath);
  if (!read.Ok) {
    busy.Release();
    ForgetFailedLoad(window, ToQ(read.Error));
    return false;
  }

  window.SetStatus(QStringLiteral("  Sorting  "));
  state.Points = std::make_shared<const SampleSet>(SortedByX(read.Samples));
  read.Samples = {};

  busy.Release();
  // A file without a point leaves nothing to calculate.
  window.CalculateAction()->setEnabled(read.Count > 0);
  state.IsCalculated = false;
  services.Beep();
  window.SetStatus(QStringLiteral("  ") + choice.Title + QStringLiteral(" Opened as ") + parameter + QStringLiteral("  "));
  QString loaded = QStringLiteral(" ") + FormatForDisplay(static_cast<double>(read.Count), NumberPattern::Whole) +
                   QStringLiteral(" data points loaded.") + kCrLf;
  if (const std::string note = NoNumberNote(read); !note.empty()) loaded += ToQ(note) + kCrLf;
  services.ShowMessage(loaded, MessageButtons::Ok, kDataStatusTitle);
  window.RememberRecentFile(choice.Path);
  return true;
}

void ResetForNewFile(MainWindow& window) {
  AnalysisState& state = window.State();
  window.Company()->setFocus();
  window.SetFitNote(QString());
  state.Result = Variogram{};  // no classes, no bins, a zero maximum

  {
    const ModelEventsPaused paused(state);
    window.Nugget()->clear();
    window.Range()->clear();
    window.Sill()->clear();
    window.SetModelText(QStringLiteral("Spherical"));
  }

  window.Plot()->SetPersistentDrawing(true);
  window.Plot()->Clear();
  window.Plot()->SetPersistentDrawing(false);
}

}  // namespace kardelo
