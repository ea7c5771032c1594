#include "ui/commands/ProjectCommand.h"

#include <QFileInfo>
#include <QEventLoop>
#include <QLocale>
#include <thread>

#include "core/formats/Project.h"
#include "core/formats/NumberFormat.h"
#include "core/reading/TextNumbers.h"
#include "core/formats/ProjectData.h"
#include "core/state/ProjectState.h"
#include "draw/LocaleFormat.h"
#include "report/VariogramReport.h"
#include "ui/commands/CalculateCommand.h"
#include "ui/Mailbox.h"
#include "ui/CommandWindow.h"
#include "ui/commands/ModelCommand.h"
#include "ui/commands/OpenCommand.h"
#include "ui/Scopes.h"
#include "ui/Services.h"
#include "ui/commands/StructuresCommand.h"
#include "ui/dialogs/ModelStructuresDialog.h"

namespace kardelo {
namespace {

const QString kProjectTitle = QStringLiteral("Project");
const QString kOpenProjectDialog = QStringLiteral("Open Project");
const QString kSaveProjectDialog = QStringLiteral("Save Project");
const QString kLocateDialog = QStringLiteral("Locate Data File");
const QString kProjectFilter = QStringLiteral("Kardelo Projects (*.kardelo)|*.kardelo|All Files (*.*)|*.*");
const QString kDataFilter = QStringLiteral("Text (*.txt;*.dat;*.csv;*.tsv;*.prn)|*.txt;*.dat;*.csv;*.tsv;*.prn|All Files (*.*)|*.*");

kardelo::ReportPaper PaperOf(const CommandWindow& window) {
  const std::optional<QPageSize::PageSizeId> chosen = window.ChosenReportPaper();
  if (!chosen) return kardelo::ReportPaper::Default;
  return *chosen == QPageSize::A4 ? kardelo::ReportPaper::A4 : kardelo::ReportPaper::Letter;
}

// The window's study as a project: what the state holds, and what only the
// window holds (the fit options, the report's header, logo and paper, the
// cross-validation's neighbourhood). The data file is not stamped.
Project CaptureWindowProject(CommandWindow& window) {
  Project project = CaptureProject(window.State());
  project.Fit.Weights = window.FitSettings().Weights;
  project.Fit.MinPairs = window.FitSettings().MinPairs;
  project.CrossValidation.Neighbours = window.CrossValidationNeighbours();
  const ReportHeader header = window.Header();
  project.Report.Company = FromQ(header.Company);
  project.Report.Address = FromQ(header.Address);
  project.Report.Project = FromQ(header.Project);
  project.Report.Logo = header.PrintLogo;
  project.Report.Paper = PaperOf(window);
  // A delimiter the project named is no choice of the window's: it is kept.
  if (const auto& saved = window.SavedProject(); saved && saved->Saved.Data.Path == project.Data.Path) {
    project.Import.Separator = saved->Saved.Import.Separator;
    // So is the study of several variables a batch run saved: the window
    // shows its first variable, and saving again keeps the rest of it.
    if (project.Import.MoreValues == saved->Saved.Import.MoreValues) project.Variables = saved->Saved.Variables;
  }
  return project;
}

// A number in a box as it reads back to the same double.
QString BoxText(double value) { return QString::number(value, 'g', QLocale::FloatingPointShortest); }

// The window's own settings from `project`, the Model list from the
// state, and with `boxes` the model's boxes too.
void ShowProjectSettings(CommandWindow& window, const Project& project, bool boxes) {
  AnalysisState& state = window.State();
  window.FitSettings().Weights = project.Fit.Weights;
  window.FitSettings().MinPairs = project.Fit.MinPairs;
  window.CrossValidationNeighbours() = project.CrossValidation.Neighbours;
  window.SetHeader(ReportHeader{ToQ(project.Report.Company), ToQ(project.Report.Address), ToQ(project.Report.Project), project.Report.Logo});
  window.SetReportPaper(PageSizeOf(project.Report.Paper));
  window.ShowOptionSwitches();  // the plot is drawn once, below
  const ModelEventsPaused paused(state);
  if (state.ModelName != Model::Unknown) window.SetModelText(ToQ(std::string(ModelNameText(state.ModelName))));
  if (!boxes) return;
  // A box that reads as its value keeps its text (the calculation's
  // default, "0.00", or an empty box before one).
  for (const auto& [box, value] : {std::pair{ModelBox::Nugget, state.NuggetValue}, std::pair{ModelBox::Range, state.RangeValue},
                                   std::pair{ModelBox::Sill, state.SillValue}}) {
    if (LeadingNumber(FromQ(window.BoxText(box))) != value) window.SetBoxText(box, BoxText(value));
  }
}

// The note under the model for the fits the project kept.
void ShowFitNote(CommandWindow& window) {
  const AnalysisState& state = window.State();
  if (state.Model3d() && state.Model3dFitted) {
    // The 3-D fit's own note: its anisotropy came back with its structures.
    window.SetFitNote(QStringLiteral("Fitted in 3-D: weights %1").arg(ToQ(std::string(WeightingName(window.FitSettings().Weights)))));
    const Anisotropy3d& anis = state.Model3d()->Anis;
    const auto digits = [](double value) { return ToQ(SignificantText(value, 6)); };
    window.SetFitNoteTip(StructuresSummary(state.Model3d()->Model) + QStringLiteral("\n") +
                         QStringLiteral("ang1 %1, ang2 %2, ang3 %3, anis1 %4, anis2 %5")
                             .arg(digits(anis.Ang1), digits(anis.Ang2), digits(anis.Ang3), digits(anis.Anis1), digits(anis.Anis2)));
  } else if (state.LastNestedFit) {
    window.SetFitNote(QStringLiteral("Fitted: weights %1").arg(ToQ(std::string(WeightingName(state.LastNestedFit->Weights)))));
  } else if (state.Structures) {
    ShowStructuresNote(window);
  } else if (state.LastFit) {
    window.SetFitNote(QStringLiteral("Fitted: weights %1").arg(ToQ(std::string(WeightingName(state.LastFit->Weights)))));
  } else {
    window.SetFitNote(QString());
  }
}

// Runs `work` (which reads and hashes a whole data file, and changes
// nothing) on a worker thread while the window stays responsive, its
// commands disabled as during a calculation and the status line saying
// `status`. Its result; nothing when the user cancelled or the window
// closed meanwhile (the work is finished first, and dropped).
template <typename Work>
auto OffTheWindowThread(CommandWindow& window, const QString& status, Work work) -> std::optional<decltype(work())> {
  std::optional<decltype(work())> result;
  bool cancelled = false;
  const QString earlier = window.StatusText();
  QEventLoop loop;
  Mailbox mailbox;  // the worker's end comes back through it
  {
    const WindowRun run(window, [&] {
      cancelled = true;
      window.SetStatus(QStringLiteral("  Cancelling  "));
    });
    window.SetStatus(status);
    std::jthread worker([&] {
      result = work();
      mailbox.Post([&loop] { loop.quit(); });
    });
    loop.exec();
  }
  if (window.Closing()) return std::nullopt;
  window.SetStatus(earlier);
  if (cancelled) return std::nullopt;
  return result;
}

// The project's data file read and checked; a file that differs is named,
// and the user may locate it or (for changed bytes) take it as it is.
// Nothing when the user leaves; `project.Data.Path` then names the file
// taken.
std::optional<ProjectData> ReadCheckedData(CommandWindow& window, Project& project) {
  UiServices& services = window.Services();
  bool accept_changed = false;
  for (;;) {
    std::optional<ProjectDataRead> done = OffTheWindowThread(window, QStringLiteral("  Reading the Project's Data  "),
                                                             [&project, accept_changed] { return ReadProjectData(project, accept_changed); });
    if (!done) return std::nullopt;
    ProjectDataRead& read = *done;
    if (read.Data) return std::move(read.Data);
    QStringList choices{QStringLiteral("&Locate File\u2026")};
    QString question = ToQ(read.Message) + kCrLf + kCrLf;
    if (read.Difference == DataDifference::Changed) {
      question += QStringLiteral("Locate the file the project was saved with, or open the project's settings against the data as they are now?");
      choices << QStringLiteral("&Open Against the Changed Data");
    } else {
      question += QStringLiteral("Locate the data file?");
    }
    const std::optional<std::size_t> answer = services.AskChoice(question, kProjectTitle, choices);
    if (!answer) return std::nullopt;
    if (*answer == 1) {
      accept_changed = true;
      continue;
    }
    const std::optional<FileChoice> located = services.ChooseFileToOpen(kLocateDialog, kDataFilter);
    if (!located) return std::nullopt;
    project.Data.Path = FromQ(QFileInfo(located->Path).absoluteFilePath());
    accept_changed = false;
  }
}

std::shared_ptr<const ProjectRecord> Record(const Project& saved, const std::string& takenPath, const FileStamp& taken) {
  return std::make_shared<const ProjectRecord>(ProjectRecord{saved, takenPath, taken});
}

bool WriteTo(CommandWindow& window, const QString& path) {
  UiServices& services = window.Services();
  Project project = CaptureWindowProject(window);
  // The data the window took from its project keep the stamp they were
  // taken with: a file changed on disk since is then named when the
  // project is opened, never recorded as the one the results came from.
  const std::shared_ptr<const ProjectRecord>& record = window.SavedProject();
  const bool taken = record && record->TakenPath == project.Data.Path;
  if (taken) {
    project.Data.Size = record->Taken.Size;
    project.Data.Sha256 = record->Taken.Sha256;
  }
  if (!taken) {
    const QFileInfo now(ToQ(project.Data.Path));
    const DataFileSeen& seen = window.DataFileAsRead();
    if (now.absoluteFilePath() != seen.Path || now.size() != seen.Size || now.lastModified() != seen.Modified) {
      services.ShowMessage(QStringLiteral("The data file %1 has changed since it was read, so the project would not describe the results "
                                          "shown. Open the file again, then save the project.")
                               .arg(ToQ(project.Data.Path)),
                           MessageButtons::Ok, kProjectTitle);
      return false;
    }
  }
  Status saved = Status::Done();
  if (!taken) {
    // The stamp reads the whole file; the project's own file is small and
    // written here, so that a cancelled save has written nothing.
    std::optional<Project> stamped = OffTheWindowThread(window, QStringLiteral("  Saving the Project  "), [project, &saved] {
      Project copy = project;
      saved = StampProjectData(copy);
      return copy;
    });
    if (!stamped) return false;
    project = std::move(*stamped);
  }
  if (saved) {
    const BusyCursor busy(services);
    saved = WriteProjectFile(FromQ(path), project);
  }
  if (!saved) {
    services.ShowMessage(ToQ(saved.Problem), MessageButtons::Ok, kProjectTitle);
    return false;
  }
  services.FileSaved(kSaveProjectDialog, path);
  window.SetProjectPath(path, Record(project, project.Data.Path, FileStamp{project.Data.Size, project.Data.Sha256}));
  window.RememberRecentFile(path);
  return true;
}

}  // namespace

void OpenProject(CommandWindow& window) {
  const std::optional<FileChoice> choice = window.Services().ChooseFileToOpen(kOpenProjectDialog, kProjectFilter);
  if (choice) OpenProjectFile(window, choice->Path);
}

bool OpenProjectFile(CommandWindow& window, const QString& path) {
  if (window.Running()) return false;
  UiServices& services = window.Services();
  if (!MayLeaveProject(window, QStringLiteral("opening another file"))) return false;
  Outcome<Project> read = [&] {
    const BusyCursor busy(services);
    return ReadProjectFile(FromQ(path));
  }();
  if (!read) {
    services.ShowMessage(ToQ(read.Problem), MessageButtons::Ok, kProjectTitle);
    return false;
  }
  Project project = std::move(*read);
  const Project saved = project;
  std::optional<ProjectData> data = ReadCheckedData(window, project);
  if (!data) return false;
  // Every setting is tried on a copy first, and the variogram calculated
  // from it: a project that does not fit its data, or a calculation that
  // fails or is cancelled, leaves the window as it was.
  AnalysisState trial = window.State();
  if (const Status applied = ApplyProjectData(project, *data, trial); !applied) {
    services.ShowMessage(ToQ(applied.Problem), MessageButtons::Ok, kProjectTitle);
    return false;
  }
  AnalysisState& state = window.State();
  const std::optional<BinGrid> grid = ProjectBinGrid(project);
  // The window takes the project; the boxes are left empty for the
  // calculation to fill as it did when the project was saved.
  const auto take = [&] {
    ResetForNewFile(window);
    window.HideResults();
    ApplyProjectData(project, *data, state);
    const bool classic = !state.Source;
    window.SetCommandEnabled(WindowCommand::Variable, !classic);
    window.SetCommandEnabled(WindowCommand::MissingValues, classic);
    window.SetCommandEnabled(WindowCommand::Calculate, !state.Points->empty());
    window.Notify(WindowEvent::DataTaken);
    window.SetStatus(QStringLiteral("  ") + QFileInfo(ToQ(state.FilePath)).fileName() + QStringLiteral(" Opened as ") +
                     ToQ(state.ParameterName) + QStringLiteral("  "));
    ApplyProjectModel(project, state);
    ShowProjectSettings(window, project, false);
    window.SetProjectPath(path, Record(saved, data->Path, data->Stamp));
    window.RememberRecentFile(path);
  };
  if (grid && !trial.Points->empty()) {
    if (!RunCalculation(window, *grid, &trial, take)) return false;
  } else {
    take();
  }
  // The calculation dropped the fits and set the boxes' defaults: the
  // project's model goes back over them.
  ApplyProjectModel(project, state);
  ShowProjectSettings(window, project, true);
  if (state.IsCalculated) ComputeModelCurve(window);
  ShowFitNote(window);
  if (project.CrossValidation.Run && state.IsCalculated) window.Run(WindowCommand::CrossValidate);
  window.CheckProjectModified();
  return true;
}

bool SaveProject(CommandWindow& window) {
  if (window.ProjectPath().isEmpty()) return SaveProjectAs(window);
  return WriteTo(window, window.ProjectPath());
}

bool SaveProjectAs(CommandWindow& window) {
  const AnalysisState& state = window.State();
  if (state.FilePath.empty()) return false;
  const QString suggested = window.ProjectPath().isEmpty()
                                ? QFileInfo(ToQ(state.FilePath)).completeBaseName() + QStringLiteral(".kardelo")
                                : QFileInfo(window.ProjectPath()).fileName();
  std::optional<QString> path = window.Services().ChooseFileToSave(kSaveProjectDialog, kProjectFilter, suggested);
  if (!path) return false;
  if (!IsProjectPath(*path)) *path += QStringLiteral(".kardelo");
  return WriteTo(window, *path);
}

bool ProjectDiffers(CommandWindow& window) {
  const std::shared_ptr<const ProjectRecord>& saved = window.SavedProject();
  if (window.ProjectPath().isEmpty() || !saved) return false;
  Project now = CaptureWindowProject(window);
  // The data as taken: the file is not read again for every edit.
  now.Data.Size = saved->Taken.Size;
  now.Data.Sha256 = saved->Taken.Sha256;
  return !(now == saved->Saved);
}

bool MayLeaveProject(CommandWindow& window, const QString& what) {
  if (window.ProjectPath().isEmpty() || !ProjectDiffers(window)) return true;
  const QString name = QFileInfo(window.ProjectPath()).fileName();
  const std::optional<std::size_t> answer =
      window.Services().AskChoice(QStringLiteral("The project \"%1\" has changes that are not saved.").arg(name) + kCrLf +
                                      QStringLiteral("Save them before %1?").arg(what),
                                  kProjectTitle, {QStringLiteral("&Save"), QStringLiteral("Do&n't Save")});
  if (!answer) return false;
  if (*answer == 1) return true;
  return SaveProject(window);
}

}  // namespace kardelo
