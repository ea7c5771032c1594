// The commands against a fake CommandWindow that records everything a
// command shows or changes, so that "nothing changed" is checked whole
// rather than control by control: a command the user cancels, or one that
// refuses its input, leaves the window and the study exactly as they were,
// and tells the views nothing.

#include "ui/CommandWindow.h"

#include <gtest/gtest.h>

#include <QObject>
#include <functional>
#include <map>

#include "core/formats/Project.h"
#include "core/state/ProjectState.h"
#include "tests/support/FakeStates.h"
#include "tests/support/ScriptedServices.h"
#include "tests/support/TempFolder.h"
#include "ui/commands/CalculateCommand.h"
#include "ui/commands/FitCommand.h"
#include "ui/commands/OpenCommand.h"
#include "ui/commands/ProjectCommand.h"
#include "ui/commands/ResultsCommands.h"
#include "ui/commands/StructuresCommand.h"

namespace kardelo {
namespace {

// What the fake window shows; two equal snapshots show the same.
struct Shown {
  QString Model;
  std::map<ModelBox, QString> Boxes;
  bool SillBox = true;
  QString FitNote, FitNoteTip;
  QString Company, Address, Project;
  bool PrintLogo = true;
  // Empty until a paper is chosen. ReportPaper then answers A4, while ChosenReportPaper still
  // tells that nothing was chosen.
  std::optional<QPageSize::PageSizeId> Paper;
  bool Results = true;
  QString Status;
  // Holds just the commands that were set. Switching one off and on again compares equal, but
  // setting a command that had no entry adds one and counts as a change.
  std::map<WindowCommand, bool> Enabled;
  QString ProjectPath;
  QStringList Recent;
  // Compares every member, so a field added to this struct joins the "nothing changed" check
  // without further work.
  bool operator==(const Shown&) const = default;
};

// Stands in for the main window without any controls. Setters write into Now, which is compared as
// a whole, while drawing, runs and notifications are appended to the Drawn and Told logs. The logs
// catch what a snapshot misses, such as a plot cleared and then drawn again. RepaintNow,
// FocusFirstField, StoreImport and CheckProjectModified do nothing and leave no trace.
class FakeWindow : public CommandWindow {
 public:
  AnalysisState Study;
  ScriptedServices Prompts;
  Shown Now;
  // What the plot drew and what the views were told, in order.
  QStringList Drawn;
  QStringList Told;
  int Runs = 0;  // background runs begun

  AnalysisState& State() override { return Study; }
  UiServices& Services() override { return Prompts; }
  FitOptions& FitSettings() override { return fit_; }
  EngineSettings& Engine() override { return engine_; }
  Neighbourhood& CrossValidationNeighbours() override { return neighbours_; }
  std::function<void(const std::stop_token&)>& ProgressHold() override { return hold_; }

  QString ModelText() const override { return Now.Model; }
  void SetModelText(const QString& name) override { Now.Model = name; }
  // A box never set reads as empty. The lookup adds no entry to the map, so merely reading a box
  // cannot make two snapshots differ.
  QString BoxText(ModelBox box) const override { return Now.Boxes.count(box) ? Now.Boxes.at(box) : QString(); }
  void SetBoxText(ModelBox box, const QString& text) override { Now.Boxes[box] = text; }
  void ShowSillBox(bool shown) override { Now.SillBox = shown; }
  void SetFitNote(const QString& text) override {
    Now.FitNote = text;
    // A new note drops the tip of the old one, so a command that wants both has to set the note
    // first and the tip after it.
    Now.FitNoteTip.clear();
  }
  void SetFitNoteTip(const QString& text) override { Now.FitNoteTip = text; }

  // Filled by position: the order here has to stay that of the members of ReportHeader, or the
  // texts would change places.
  ReportHeader Header() const override { return {Now.Company, Now.Address, Now.Project, Now.PrintLogo}; }
  void SetHeader(const ReportHeader& header) override {
    Now.Company = header.Company;
    Now.Address = header.Address;
    Now.Project = header.Project;
    Now.PrintLogo = header.PrintLogo;
  }
  QPageSize::PageSizeId ReportPaper() const override { return Now.Paper.value_or(QPageSize::A4); }
  std::optional<QPageSize::PageSizeId> ChosenReportPaper() const override { return Now.Paper; }
  void SetReportPaper(std::optional<QPageSize::PageSizeId> paper) override { Now.Paper = paper; }
  void ShowOptionSwitches() override { Drawn << QStringLiteral("switches"); }

  // Hiding and showing again gives back the same snapshot, so a command may hide the results for a
  // while as long as it restores them.
  void HideResults() override { Now.Results = false; }
  void ShowResults() override { Now.Results = true; }
  void RedrawPlot() override { Drawn << QStringLiteral("plot"); }
  void DrawCurve() override { Drawn << QStringLiteral("curve"); }
  void ClearPlot() override { Drawn << QStringLiteral("cleared"); }
  void SetStatus(const QString& text) override { Now.Status = text; }
  const QString& StatusText() const override { return Now.Status; }
  void RepaintNow() override {}
  void FocusFirstField() override {}

  void SetCommandEnabled(WindowCommand command, bool enabled) override { Now.Enabled[command] = enabled; }
  // Only noted, not carried out: a command that asks for another one does not set it going here.
  void Run(WindowCommand command) override { Told << QStringLiteral("run %1").arg(static_cast<int>(command)); }
  void Notify(WindowEvent event) override { Told << QStringLiteral("event %1").arg(static_cast<int>(event)); }
  bool Running() const override { return running_; }
  bool Closing() const override { return false; }
  QObject& Views() override { return views_; }

  void RememberRecentFile(const QString& path) override { Now.Recent.prepend(path); }
  // Answers as for a file with no stored import, whatever the path.
  std::optional<QStringList> StoredImport(const QString&) const override { return std::nullopt; }
  void StoreImport(const QString&, const QStringList&) const override {}
  const DataFileSeen& DataFileAsRead() const override { return seen_; }

  // The path belongs to the compared snapshot; the record is kept beside it and handed back by
  // SavedProject.
  void SetProjectPath(const QString& path, std::shared_ptr<const ProjectRecord> saved) override {
    Now.ProjectPath = path;
    saved_ = std::move(saved);
  }
  const QString& ProjectPath() const override { return Now.ProjectPath; }
  const std::shared_ptr<const ProjectRecord>& SavedProject() const override { return saved_; }
  void CheckProjectModified() override {}

 protected:
  // The function passed in is neither kept nor called. The run merely counts as under way until
  // EndRun.
  void BeginRun(std::function<void()>) override {
    running_ = true;
    ++Runs;
  }
  void EndRun() override { running_ = false; }

 private:
  // The accessors above return references to these members, so a command changes them in place and
  // the changes last as long as the window.
  FitOptions fit_;
  EngineSettings engine_;
  Neighbourhood neighbours_;
  std::function<void(const std::stop_token&)> hold_;
  DataFileSeen seen_;
  std::shared_ptr<const ProjectRecord> saved_;
  bool running_ = false;
  QObject views_;
};

// A window showing a calculated variogram of a data file, with a model typed.
void ShowAStudy(FakeWindow& window) {
  // The 20 bins made here are what the test expects to find again after each command.
  testing::FakeCalculation(window.Study, 20);
  window.Study.ParameterName = "Zinc ppm";
  window.Study.FilePath = "/data/zinc.txt";
  window.Study.ModelEventsEnabled = true;
  // Now is filled directly, not through the window's methods, so Drawn and Told are still empty
  // when the command starts.
  window.Now.Model = QStringLiteral("Exponential");
  window.Now.Boxes = {{ModelBox::Nugget, QStringLiteral("12")}, {ModelBox::Range, QStringLiteral("90")},
                      {ModelBox::Sill, QStringLiteral("150")}};
  window.Now.FitNote = QStringLiteral("Fitted: weights npairs");
  window.Now.Company = QStringLiteral("Acme");
  window.Now.Status = QStringLiteral("  Zinc ppm Variogram  ");
  // Variable starts disabled between two enabled commands, so a command that simply enables all
  // three at its end shows up as a change.
  window.Now.Enabled = {{WindowCommand::Calculate, true}, {WindowCommand::Variable, false}, {WindowCommand::MissingValues, true}};
}

TEST(CommandsOnAFakeWindow, ACommandCancelledOrRefusedChangesNothing) {
  const testing::TempFolder folder("fake-window");
  // The JSON breaks off where the version's value should stand, so the text cannot be parsed to
  // its end.
  const std::string damaged = folder.Write("damaged.kardelo", "{\"format\": \"kardelo-project\", \"version\": ");
  // A project whose data file is gone; the user does not locate it.
  std::string orphan;
  {
    AnalysisState state;
    state.FilePath = (folder.Path() / "gone.txt").string();
    state.ParameterName = "Zinc ppm";
    Project project = CaptureProject(state);
    project.Data.Size = 10;
    // A SHA-256 is written as 64 hexadecimal digits, so the record has the form of a real one
    // although gone.txt was never created.
    project.Data.Sha256 = std::string(64, '0');
    orphan = (folder.Path() / "orphan.kardelo").string();
    // Asserted because without this file the last case would stop at a missing project and never
    // get as far as asking for the data.
    ASSERT_TRUE(WriteProjectFile(orphan, project));
  }

  struct Case {
    const char* Name;
    // Loads the prompts with answers before the command runs. An empty script leaves every prompt
    // without one, which the command has to take as a cancel.
    std::function<void(ScriptedServices&)> Script;
    std::function<void(CommandWindow&)> Command;
    QString Asked;  // the kind of prompt the command must have shown
  };
  // Some of the functions hold folder, damaged and orphan by reference, so those have to stay
  // alive until the loop below is done.
  const Case cases[] = {
      {"Calculate, no bin interval", [](ScriptedServices&) {}, [](CommandWindow& w) { Calculate(w); }, QStringLiteral("AskText")},
      {"Calculate, no maximum distance", [](ScriptedServices& s) { s.TextAnswers = {QStringLiteral("10")}; },
       [](CommandWindow& w) { Calculate(w); }, QStringLiteral("AskText")},
      {"Calculate, the grid declined and then no bin interval",
       [](ScriptedServices& s) {
         // Calculate takes 10 and 100 as interval and maximum distance, then the No turns down the
         // grid it proposes. It asks for the interval again, finds no answer left and gives up.
         s.TextAnswers = {QStringLiteral("10"), QStringLiteral("100")};
         s.MessageAnswers = {Answer::No};
       },
       [](CommandWindow& w) { Calculate(w); }, QStringLiteral("ShowMessage")},
      {"Fit All, no fit chosen", [](ScriptedServices&) {}, [](CommandWindow& w) { FitAllModels(w); }, QStringLiteral("ChooseFit")},
      {"Model Structures, cancelled", [](ScriptedServices&) {}, [](CommandWindow& w) { EditModelStructures(w); },
       QStringLiteral("ChooseModelStructures")},
      {"Export Results, no file", [](ScriptedServices&) {}, [](CommandWindow& w) { ExportResults(w); },
       QStringLiteral("ChooseFileToSave")},
      {"Save Graph, no file", [](ScriptedServices&) {}, [](CommandWindow& w) { SaveGraph(w); }, QStringLiteral("ChooseGraphFile")},
      {"Save Project As, no file", [](ScriptedServices&) {}, [](CommandWindow& w) { SaveProjectAs(w); },
       QStringLiteral("ChooseFileToSave")},
      {"Open, no file", [](ScriptedServices&) {}, [](CommandWindow& w) { LoadSampleFile(w); }, QStringLiteral("ShowMessage")},
      {"Open, a file that is not there",
       [&folder](ScriptedServices& s) {
         // Nothing writes none.txt into the folder, so the choice is made but the file cannot be
         // read.
         s.FileAnswers = {FileChoice{QString::fromStdString((folder.Path() / "none.txt").string()), QStringLiteral("none.txt")}};
       },
       [](CommandWindow& w) { LoadSampleFile(w); }, QStringLiteral("ShowMessage")},
      {"Open, a folder", [&folder](ScriptedServices& s) { s.FileAnswers = {FileChoice{QString::fromStdString(folder.Path().string()), QStringLiteral("x")}}; },
       [](CommandWindow& w) { LoadSampleFile(w); }, QStringLiteral("ShowMessage")},
      {"Open Project, a damaged file", [](ScriptedServices&) {},
       [&damaged](CommandWindow& w) { OpenProjectFile(w, QString::fromStdString(damaged)); }, QStringLiteral("ShowMessage")},
      {"Open Project, its data gone and not located", [](ScriptedServices&) {},
       [&orphan](CommandWindow& w) { OpenProjectFile(w, QString::fromStdString(orphan)); }, QStringLiteral("AskChoice")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Each case gets its own window, so no answers, logs or state pass from one to the next.
    FakeWindow window;
    ShowAStudy(window);
    const Shown before = window.Now;
    // The study is compared through its project record, taken before and after the command; the
    // calculation itself is looked at separately below.
    const Project study = CaptureProject(window.Study);
    c.Script(window.Prompts);
    c.Command(window);
    // Without this, a command that returned before asking anything would pass every check below.
    EXPECT_FALSE(window.Prompts.CallsOf(c.Asked).empty()) << "the command never reached the prompt this case cancels";
    EXPECT_TRUE(window.Now == before) << "status now: " << window.Now.Status.toStdString();
    EXPECT_TRUE(CaptureProject(window.Study) == study);
    EXPECT_TRUE(window.Study.IsCalculated);
    EXPECT_EQ(window.Study.Result.Grid.BinCount, 20);
    // A command that switches these events off while it works has to switch them on again on its
    // cancelled paths too.
    EXPECT_TRUE(window.Study.ModelEventsEnabled);
    EXPECT_EQ(window.Drawn, QStringList());
    EXPECT_EQ(window.Told, QStringList()) << "a view was told of a change that did not happen";
    EXPECT_FALSE(window.Running());
    EXPECT_FALSE(window.Prompts.Busy()) << "the busy cursor was left on";
  }
}

}  // namespace
}  // namespace kardelo
