#include "ui/commands/OpenCommand.h"

#include <QFileInfo>

#include "core/engine/Variogram3d.h"
#include "core/formats/NumberFormat.h"
#include "core/reading/ColumnChoice.h"
#include "core/reading/LikelyMissingCodes.h"
#include "core/reading/SampleReader.h"
#include "core/reading/TableReader.h"
#include "core/reading/TextFiles.h"
#include "draw/LocaleFormat.h"
#include "ui/CommandWindow.h"
#include "ui/commands/Fit3dCommand.h"
#include "ui/Scopes.h"
#include "ui/Services.h"

namespace kardelo {
namespace {

const QString kDataStatusTitle = QStringLiteral("Data Status");
const QString kFileFilter = QStringLiteral("Text (*.txt;*.dat;*.csv;*.tsv;*.prn)|*.txt;*.dat;*.csv;*.tsv;*.prn|All Files (*.*)|*.*");

QString DescriptionPrompt() {
  return QStringLiteral("ENTER PARAMETER DESCRIPTION") + kCrLf + QStringLiteral("(NOTE: This will be used to label the") +
         kCrLf + QStringLiteral("\tvariable being analyzed)");
}


// Forgets a file that could not be read: nothing of it is kept, and nothing
// of the previous file is left to be shown under its name.
void ForgetFailedLoad(CommandWindow& window, const QString& error) {
  AnalysisState& state = window.State();
  ResetForNewFile(state);
  state.Points = std::make_shared<const SampleSet>();
  state.FilePath.clear();
  state.Source.reset();
  state.VariablePoints.reset();
  state.VariablePointsProblem.clear();
  window.SetCommandEnabled(WindowCommand::Calculate, false);
  window.SetCommandEnabled(WindowCommand::Variable, false);
  window.SetCommandEnabled(WindowCommand::MissingValues, false);
  window.SetStatus(kNoVariogramStatus);
  window.Notify(WindowEvent::DataTaken);
  window.Services().ShowMessage(error, MessageButtons::Ok, kDataStatusTitle);
}

// The import dialog's first choice for `table`, read from `path`:
// `preferred` when it still fits the file, else the choice remembered for
// the file, else the core's. Nothing (and why, in `problem`) when the file
// has too few numeric columns.
std::optional<ImportChoice> ImportDefaults(CommandWindow& window, const Table& table, const QString& path,
                                           const std::optional<ImportChoice>& preferred, QString* problem) {
  std::optional<ImportChoice> start = preferred;
  if (!start) {
    if (const std::optional<QStringList> stored = window.StoredImport(path)) start = ImportChoiceFromTexts(table, *stored);
  }
  return DefaultImportChoice(table, start, problem);
}

// The file at `path` read by the classic x-y-z rules, as a classic table
// named `name`; nothing when it cannot be read so, or when a line holds a
// fourth field (which those rules would glue or drop).
std::optional<Table> ReadAsClassic(const QString& path, const std::string& name) {
  Outcome<ReadResult> read = ReadSampleFile(FromQ(path));
  if (!read || read->WideLines > 0) return std::nullopt;
  Table table;
  table.Name = name;
  return ClassicTable(std::move(table), std::move(*read));
}

// Clears the shown analysis and asks for the description; a table offers
// its value column's name.
void ResetAndAskDescription(CommandWindow& window, const Table* table, const ColumnChoice& columns) {
  AnalysisState& state = window.State();
  ResetForNewFile(window);
  window.HideResults();
  const QString offered = table && table->Layout != TableLayout::Classic ? ToQ(table->ColumnLabel(columns.Value)) : ToQ(state.ParameterName);
  const QString description = window.Services().AskText(DescriptionPrompt(), kOptionsTitle, offered);
  state.ParameterName = description.isEmpty() ? std::string("Unknown") : FromQ(description);
}

// Takes the points of `choice` from `table` (read from state.FilePath) into
// the window: sorts them, keeps a table file's columns for Variable, and
// reports the count and how the file was read. False when nothing was
// taken (the window then holds no file).
bool TakePoints(CommandWindow& window, const std::shared_ptr<const Table>& table, const ImportChoice& choice, BusyCursor& busy) {
  UiServices& services = window.Services();
  AnalysisState& state = window.State();
  Outcome<SampleSelection> selected = SelectSamples(*table, choice.Columns, choice.MissingCodes);
  if (!selected) {
    busy.Release();
    ForgetFailedLoad(window, ToQ(selected.Problem));
    return false;
  }
  window.SetStatus(QStringLiteral("  Sorting  "));
  const SharedSamples samples = selected->Samples ? selected->Samples : std::make_shared<const SampleSet>();
  state.Points = std::make_shared<const SampleSet>(SortedByX(*samples));
  // Directions carry over from file to file; what belonged to a survey in
  // 3-D (dips, pairs by hole) does not carry over to one in the plan.
  state.Options = OptionsForSamples(std::move(state.Options), *state.Points);
  const std::size_t count = samples->size();
  const std::string reading = DescribeReading(*table, choice.Columns, *selected);
  const bool classic = table->Layout == TableLayout::Classic;
  // A classic file's points are all it has: it is not kept twice.
  state.Source = classic ? nullptr : table;
  state.SourceColumns = choice.Columns;
  state.MissingCodes = choice.MissingCodes;
  // The points of every variable are read once, with the points of the first.
  ReadVariablePoints(state);
  window.SetCommandEnabled(WindowCommand::Variable, !classic);
  window.SetCommandEnabled(WindowCommand::MissingValues, classic);
  window.Notify(WindowEvent::DataTaken);

  busy.Release();
  // A file without a point leaves nothing to calculate.
  window.SetCommandEnabled(WindowCommand::Calculate, count > 0);
  state.IsCalculated = false;
  services.Beep();
  const QString title = QFileInfo(ToQ(state.FilePath)).fileName();
  const QString parameter = ToQ(state.ParameterName);
  window.SetStatus(QStringLiteral("  ") + title + QStringLiteral(" Opened as ") + parameter + QStringLiteral("  "));
  QString loaded = QStringLiteral(" ") + FormatForDisplay(static_cast<double>(count), NumberPattern::Whole) +
                   QStringLiteral(" data points loaded.") + kCrLf;
  if (!reading.empty()) loaded += ToQ(reading) + kCrLf;
  // Codes read as values would make a variogram of the codes.
  if (const std::vector<LikelyMissingCode> codes = FindLikelyMissingCodes(*samples); !codes.empty()) {
    loaded += ToQ(LikelyMissingCodesText(codes)) +
              (classic ? QStringLiteral(": Analysis > Missing Values leaves them out.")
                       : QStringLiteral(": Analysis > Variable leaves them out as missing-value codes.")) +
              kCrLf;
  }
  services.ShowMessage(loaded, MessageButtons::Ok, kDataStatusTitle);
  return true;
}

// Open from a chosen file; `askImport` shows the import dialog for a classic
// file too (the dialog of a table file is always shown).
bool OpenFile(CommandWindow& window, const FileChoice& choice, bool askImport, const std::optional<ImportChoice>& preferred) {
  UiServices& services = window.Services();
  AnalysisState& state = window.State();
  // A name typed into the dialog (or given from outside) may not exist, or
  // be a folder: say so and change nothing.
  // Nor is a file of binary data (an image dropped on the window) read as
  // lines without numbers.
  for (const Status& readable : {CheckReadableFile(FromQ(choice.Path)), CheckTextFile(FromQ(choice.Path))}) {
    if (readable) continue;
    services.ShowMessage(ToQ(readable.Problem), MessageButtons::Ok, kDataStatusTitle);
    return false;
  }

  // The file is read before anything changes: whether it is a table decides
  // whether the import dialog comes first, and its Cancel changes nothing.
  // A file that cannot be read fails after the description, as it always has.
  TableOptions options;
  Outcome<Table> first = [&] {
    BusyCursor reading(services);
    return ReadTableFile(FromQ(choice.Path), options);
  }();
  // Commas that may be decimal commas or thousands separators: only the
  // user knows which, and the file is read again as told.
  if (first && first->Doubt) {
    const QString question = ToQ(CommaDoubtText(*first)) + QStringLiteral(".") + kCrLf + kCrLf +
                             QStringLiteral("Is the comma the decimal mark?") + kCrLf +
                             QStringLiteral("Yes: a decimal comma.") + kCrLf + QStringLiteral("No: a thousands separator (the decimal mark is a point).");
    options.Decimal = services.ShowMessage(question, MessageButtons::YesNo, kDataStatusTitle) == Answer::Yes ? DecimalMark::Comma
                                                                                                                : DecimalMark::Point;
  }
  Outcome<Table> read = [&] {
    BusyCursor reading(services);
    Outcome<Table> table = options.Decimal == DecimalMark::Detect ? std::move(first) : ReadTableFile(FromQ(choice.Path), options);
    // A table that offers nothing to choose from (no three numeric
    // columns, as in bytes that are no text; or a first line that names
    // not the columns, as over x-y-z lines of another delimiter) is read as
    // the classic form where that form holds every line, as such a file
    // always was: the load message names the lines that held no number.
    if (table && table->Layout != TableLayout::Classic &&
        (!NamesFitColumns(*table) || !ImportDefaults(window, *table, choice.Path, preferred, nullptr))) {
      if (std::optional<Table> classic = ReadAsClassic(choice.Path, table->Name)) *table = std::move(*classic);
    }
    return table;
  }();
  std::optional<ImportChoice> import;
  if (read && (read->Layout != TableLayout::Classic || askImport)) {
    QString problem;
    const std::optional<ImportChoice> defaults = ImportDefaults(window, *read, choice.Path, preferred, &problem);
    if (!defaults) {
      services.ShowMessage(problem, MessageButtons::Ok, kDataStatusTitle);
      return false;
    }
    import = services.ChooseImport(*read, *defaults);
    if (!import) return false;
  }

  state.FilePath = FromQ(choice.Path);
  const ImportChoice taken = import.value_or(ImportChoice{});
  ResetAndAskDescription(window, read ? &*read : nullptr, taken.Columns);
  const QString parameter = ToQ(state.ParameterName);

  BusyCursor busy(services);
  window.SetStatus(QStringLiteral("  Opening File ") + choice.Title + QStringLiteral(" as ") + parameter + QStringLiteral("  "));
  if (!read) {
    busy.Release();
    ForgetFailedLoad(window, ToQ(read.Problem));
    return false;
  }
  const auto table = std::make_shared<const Table>(std::move(*read));
  if (!TakePoints(window, table, taken, busy)) return false;
  if (import) window.StoreImport(choice.Path, ImportChoiceTexts(*table, taken));
  window.RememberRecentFile(choice.Path);
  return true;
}

}  // namespace

bool LoadSampleFile(CommandWindow& window) {
  UiServices& services = window.Services();

  const std::optional<FileChoice> choice = services.ChooseFileToOpen(QStringLiteral("Open Text File"), kFileFilter);
  if (!choice) {
    services.ShowMessage(QStringLiteral("No File Selected"), MessageButtons::Ok, kApplicationTitle);
    return false;
  }
  return OpenSampleFile(window, *choice);
}

bool OpenSampleFile(CommandWindow& window, const FileChoice& choice) { return OpenFile(window, choice, false, std::nullopt); }

bool ChooseMissingValues(CommandWindow& window) {
  const AnalysisState& state = window.State();
  if (state.FilePath.empty() || state.Source) return false;
  const QString path = ToQ(state.FilePath);
  return OpenFile(window, FileChoice{path, QFileInfo(path).fileName()}, true, ImportChoice{state.SourceColumns, state.MissingCodes});
}

bool SwitchVariable(CommandWindow& window) {
  AnalysisState& state = window.State();
  if (!state.Source) return false;
  // The table is held here: a failed selection drops the window's.
  const std::shared_ptr<const Table> table = state.Source;
  const std::optional<ImportChoice> import = window.Services().ChooseImport(*table, ImportChoice{state.SourceColumns, state.MissingCodes});
  if (!import) return false;
  ResetAndAskDescription(window, table.get(), import->Columns);
  BusyCursor busy(window.Services());
  if (!TakePoints(window, table, *import, busy)) return false;
  window.StoreImport(ToQ(state.FilePath), ImportChoiceTexts(*table, *import));
  return true;
}

void ResetForNewFile(CommandWindow& window) {
  AnalysisState& state = window.State();
  window.FocusFirstField();
  window.SetFitNote(QString());
  ResetForNewFile(state);

  {
    const ModelEventsPaused paused(state);
    for (const ModelBox box : {ModelBox::Nugget, ModelBox::Range, ModelBox::Sill}) window.SetBoxText(box, QString());
    window.SetModelText(QStringLiteral("Spherical"));
  }

  window.ClearPlot();
  DropFit3d(window);  // a fit of the old values running would describe none of the new ones
  window.Notify(WindowEvent::DataReset);
}

}  // namespace kardelo
