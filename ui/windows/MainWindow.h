#pragma once
// Form1, the program's one main window: the report header fields, the
// results table, the variogram plot, the model boxes, the status line and
// the menus from which every command starts.

#include <QMainWindow>
#include <QDateTime>
#include <QPageSize>
#include <optional>
#include <array>
#include <functional>
#include <memory>
#include <stop_token>

#include "core/state/AnalysisState.h"
#include "core/models/ModelExport.h"
#include "ui/CommandWindow.h"
#include "ui/dialogs/InfoPages.h"
#include "ui/windows/MenuTable.h"
#include "ui/windows/PlotSurface.h"
#include "ui/windows/ResultsTable.h"
#include "ui/Services.h"

class QAction;
class QKeyEvent;
class QCheckBox;
class QComboBox;
class QLineEdit;

class QPushButton;
class QShortcut;
class QScrollBar;
class QMenu;
class QToolBar;

namespace kardelo {

struct ProjectRecord;
class RecentFileList;

inline constexpr double kMainWindowWidth = 9600.0;   // outer size, twips
inline constexpr double kMainWindowHeight = 7800.0;
inline constexpr double kMainClientWidth = 9480.0;   // client area below the menu bar, twips
inline constexpr double kMainClientHeight = 7110.0;

// The title of a window without a project.
inline const QString kMainWindowTitle = QStringLiteral("Kardelo - Variogram Modeling Program");

// The longest text a header or model box keeps.
inline constexpr int kLongestBoxText = 1000000;

// A tooltip that shows `text` as it is: a tooltip that looks like markup
// would otherwise be drawn as rich text.
QString PlainToolTip(const QString& text);

// Right edge of the γ(h) axis title, twips: the status label stays right of it.
inline constexpr double kYAxisTitleRight = 3360.0 + 765.0;


class MainWindow : public QMainWindow, public PlotSurface, public CommandWindow {
  Q_OBJECT

 public:
  MainWindow(AnalysisState& state, UiServices& services);
  ~MainWindow() override;

  AnalysisState& State() override { return state_; }
  UiServices& Services() override { return services_; }

  QLineEdit* Company() const { return company_; }
  QLineEdit* Address() const { return address_; }
  QLineEdit* Project() const { return project_; }
  QComboBox* Model() const { return model_; }
  QLineEdit* Nugget() const { return nugget_; }
  QLineEdit* Range() const { return range_; }
  QLineEdit* Sill() const { return sill_; }
  QCheckBox* PrintLogo() const { return printLogo_; }
  QLabel* StatusBox() const { return statusBox_; }
  // The whole status text, also when the label shows it elided.
  const QString& StatusText() const override { return statusText_; }
  QAction* CalculateAction() const { return Item(WindowCommand::Calculate); }
  QAction* PrintAction() const { return print_; }
  // Analysis > Variable (a table file is loaded) and Missing Values (a
  // classic file is loaded).
  QAction* VariableAction() const { return Item(WindowCommand::Variable); }
  QAction* MissingValuesAction() const { return Item(WindowCommand::MissingValues); }

  // The fitting options of the Analysis menu, kept until changed.
  FitOptions& FitSettings() override { return fitSettings_; }
  // How calculations run (threads, kernel, memory bound); the defaults but in tests.
  EngineSettings& Engine() override { return engine_; }
  // Called on a calculation's own thread after each estimate of the time
  // remaining is posted, with the run's stop token; none but in tests, which
  // hold a run there until it is stopped, so that stopping a run never races
  // with how fast this machine bins.
  std::function<void(const std::stop_token&)>& ProgressHold() override { return progressHold_; }
  // Says which weighting produced the model's parameters; an empty text
  // clears it. Editing a model box or choosing a model clears it too.
  void SetFitNote(const QString& text) override;

  VarioPlot* Plot() override { return plot_; }
  QLabel* XValue(int i) override { return xValues_.at(static_cast<std::size_t>(i)); }
  QLabel* YValue(int i) override { return yValues_.at(static_cast<std::size_t>(i)); }
  // The y labels may grow left up to the table, the x labels to the window's edges.
  double YLabelRoomLeft() const override;
  double XLabelRoomLeft() const override { return 3960.0; }
  double XLabelRoomRight() const override;

  // How many table rows the window's height holds (kTableRows at the
  // designed size), and the first bin they show.
  int TableRows() const { return static_cast<int>(rows_.size()); }
  int FirstTableBin() const { return firstBin_; }

  // Hides the results group and disables the print command.
  void HideResults() override;
  // Shows the results group and fills the table (at most 25 rows, with the
  // note when there are more bins).
  void ShowResults() override;
  // Sets the status line, sizes it to its text and repaints it at once.
  void SetStatus(const QString& text) override;
  bool Running() const override { return running_; }
  // True once the window is closing (Exit): a background run is dropped.
  bool Closing() const override { return closing_; }

  // Recent Files: `path` goes to the top of the list (five at most).
  void RememberRecentFile(const QString& path) override;
  QStringList RecentFiles() const;
  // What opening a file from outside the dialog runs (Recent Files, a
  // dropped file, the command line); returns whether it was loaded.
  void SetOpenPath(std::function<bool(const QString&)> open) { openPath_ = std::move(open); }
  bool OpenPath(const QString& path);

  // The project file the analysis was last opened from or saved to; empty
  // when none. Setting it names the project in the title ("study.kardelo -
  // Kardelo - ...") and clears the modified mark; an empty path gives the
  // plain title back.
  // `saved` is the project as that file holds it, against which changes
  // are told (ui/commands/ProjectCommand.h).
  void SetProjectPath(const QString& path, std::shared_ptr<const ProjectRecord> saved = nullptr) override;
  const QString& ProjectPath() const override { return projectPath_; }
  const std::shared_ptr<const ProjectRecord>& SavedProject() const override { return savedProject_; }
  // What tells whether a setting the project holds differs from the saved
  // project (true: the title's mark shows). Asked, once for a burst of
  // changes, after every command and every edit of a box or switch; while
  // the window holds no project the mark stays off.
  void SetProjectDiffers(std::function<bool()> differs) { projectDiffers_ = std::move(differs); }
  // Asks for that check after the events now queued (see above); a caller
  // that changes a setting outside the window's own controls calls it.
  void CheckProjectModified() override;
  // What closing the window asks first: false keeps it open (the user
  // cancelled, or a save failed). Unset: the window closes.
  void SetMayClose(std::function<bool()> mayClose) { mayClose_ = std::move(mayClose); }
  QAction* SaveProjectAction() const { return Item(WindowCommand::SaveProject); }
  // The size and modification time the loaded data file had when it was
  // read (ui/CommandWindow.h).
  using DataFileSeen = kardelo::DataFileSeen;
  const DataFileSeen& DataFileAsRead() const override { return dataSeen_; }
  QAction* SaveProjectAsAction() const { return Item(WindowCommand::SaveProjectAs); }

  // Remembers the window's choices between sessions (QSettings): loads them
  // now and saves them when the window closes. Off unless called, so that
  // tests start from a fresh window.
  void UseSettings();
  void SaveSettings() const;
  // The import choices last taken for the file at `path` (ImportChoiceTexts),
  // kept between sessions when the window uses settings; else none.
  std::optional<QStringList> StoredImport(const QString& path) const override;
  void StoreImport(const QString& path, const QStringList& texts) const override;

  // Selects a model by name; raises no model event (only a user's choice does).
  void SetModelText(const QString& name) override;

  // The rest of what a command needs of the window (ui/CommandWindow.h),
  // over the window's own controls.
  QString ModelText() const override;
  QString BoxText(ModelBox box) const override;
  void SetBoxText(ModelBox box, const QString& text) override;
  void ShowSillBox(bool shown) override;
  void SetFitNoteTip(const QString& text) override;
  ReportHeader Header() const override;
  void SetHeader(const ReportHeader& header) override;
  void ShowOptionSwitches() override;
  void RedrawPlot() override;
  void DrawCurve() override;
  void ClearPlot() override;
  void RepaintNow() override;
  void FocusFirstField() override;
  void SetCommandEnabled(WindowCommand command, bool enabled) override;
  void Notify(WindowEvent event) override;
  QObject& Views() override { return *this; }

  QLabel* SillLabel() const { return sillLabel_; }
  QLabel* FitNoteLabel() const { return fitNote_; }
  // The whole fit note, which the label may show cut at a word.
  const QString& FitNoteText() const { return fitNoteText_; }

  // The paper of a report saved as PDF: the one chosen under File > Report
  // Paper (kept between sessions), else the locale's; nothing goes back to
  // the locale's.
  QPageSize::PageSizeId ReportPaper() const override;
  void SetReportPaper(std::optional<QPageSize::PageSizeId> paper) override;
  // The paper chosen under File > Report Paper; none: the locale's.
  std::optional<QPageSize::PageSizeId> ChosenReportPaper() const override { return paper_; }
  // The neighbourhood of Analysis > Cross-Validate (its window shows and
  // changes the nearest count), kept while that window is closed.
  Neighbourhood& CrossValidationNeighbours() override { return cvNeighbours_; }

  // What a command of the window runs; an unset command does nothing.
  void SetCommand(WindowCommand command, std::function<void()> run) {
    commands_[static_cast<std::size_t>(command)] = std::move(run);
  }
  // Whether a command has been set (every command of kMenuRows is, by ConnectCommands).
  bool HasCommand(WindowCommand command) const { return static_cast<bool>(commands_[static_cast<std::size_t>(command)]); }
  // Puts `bar` under the client, the window growing by its height so that
  // the client keeps its designed size; it is disabled while a run goes on.
  void AddBottomBar(QToolBar* bar);
  // What Copy Model runs with the tool chosen in its submenu.
  void SetCopyModel(std::function<void(ExportTool)> copy) { copyModel_ = std::move(copy); }
  // Runs a command as its menu item or model event would.
  void Run(WindowCommand command) override;

  // Opens an information page (modeless), loading it on first use.
  void ShowInformationPage(InfoPageKind kind);
  InfoPage* InformationPage(InfoPageKind kind) const;

 signals:
  // A calculated variogram is shown (ShowResults); the results are hidden (HideResults).
  void VariogramShown();
  void ResultsHidden();
  // Other values are about to be taken (another file, value column or
  // missing-value codes): what a view holds of the old ones is dropped.
  void DataReset();
  // Those values were taken (or none, when the file could not be read):
  // a view shows them.
  void DataTaken();
  // The model of the curve was computed again (its parameters may have changed).
  void ModelChanged();
  // Points were masked or taken back (SetMaskedLines): the included points changed.
  void MasksChanged();
  // A model of coregionalization was fitted or dropped (AnalysisState::LastCoregionalization).
  void CoregionalizationChanged();

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  // While a calculation runs in the background: every command but Exit and
  // the Help pages, and the model boxes, are disabled; a Cancel button
  // (CancelRun) appears beside the status box, and it and Esc call `cancel`.
  // Ending the run puts every control back as it was.
  void BeginRun(std::function<void()> cancel) override;
  void EndRun() override;
  // The Cancel button beside the status box, and Esc, for the run.
  void ShowCancelButton();
  void BuildHeader(QWidget* client);
  void BuildResults(QWidget* client);
  void BuildPlotAndModel(QWidget* client);
  // The model, its parameters, the logo switch and the fit note, below the plot.
  void BuildModelRow(QWidget* client);
  void BuildMenus();
  void SetResultsVisible(bool visible);
  // Places what grows or moves with the window for the client's size: the
  // header boxes widen, the plot grows, the model row and the axis titles
  // follow it, the table takes more rows; a calculated plot is drawn again.
  void LayOutForSize();
  // Sizes and places the status box for its text (see SetStatus).
  void PlaceStatusBox();
  // The fit note on its line, elided at a word with a tooltip where the line cannot hold it.
  void PlaceFitNote();
  // A widget that moves by (moveX, moveY) and grows by (growW, growH) times
  // the client's growth beyond its designed size.
  void Anchor(QWidget* widget, double moveX, double moveY, double growW, double growH);
  // Anchors what moves or grows when the window does.
  void AnchorForGrowth();
  // Every box and switch a project holds may mark it changed (CheckProjectModified).
  void WatchProjectSettings();
  // Makes `count` rows of table cells, named Bin(i), Num(i), h(i), Gamma(i).
  void EnsureTableRows(int count);
  // Fills the table from firstBin_ and shows its scroll bar when needed.
  void FillTable();
  void OnModelEvent();
  // Whether `key` is the shortcut of an enabled menu command.
  bool MenuShortcutFor(const QKeyEvent& key) const;

  AnalysisState& state_;
  UiServices& services_;
  std::array<std::function<void()>, static_cast<std::size_t>(WindowCommand::Count)> commands_;

  QLineEdit* company_ = nullptr;
  QLineEdit* address_ = nullptr;
  QLineEdit* project_ = nullptr;
  QLabel* statusBox_ = nullptr;
  QString statusText_;
  QLabel* fitNote_ = nullptr;
  QString fitNoteText_;  // the whole note; the label may show less
  FitOptions fitSettings_;
  EngineSettings engine_;
  std::vector<QAction*> analysisActions_;  // enabled exactly while a variogram is shown
  std::vector<QAction*> dataActions_;      // enabled exactly while points are loaded
  QComboBox* model_ = nullptr;
  QLineEdit* nugget_ = nullptr;
  QLineEdit* range_ = nullptr;
  QLineEdit* sill_ = nullptr;
  QLabel* sillLabel_ = nullptr;
  QCheckBox* printLogo_ = nullptr;
  QLabel* noteLabel_ = nullptr;
  QLabel* noteTextLabel_ = nullptr;
  VarioPlot* plot_ = nullptr;
  std::array<QLabel*, kAxisLabels> xValues_{};
  std::array<QLabel*, kAxisLabels> yValues_{};
  QWidget* client_ = nullptr;
  struct Anchored {
    QWidget* Widget;
    QRectF Designed;  // twips
    double MoveX, MoveY, GrowW, GrowH;
  };
  std::vector<Anchored> anchors_;
  std::vector<TableRow> rows_;
  QScrollBar* tableScroll_ = nullptr;
  int firstBin_ = 1;
  std::vector<QWidget*> resultsGroup_;  // everything HideResults hides, but the table rows

  // The menu item of each command (kMenuRows); none for a command without one.
  std::array<QAction*, static_cast<std::size_t>(WindowCommand::Count)> items_{};
  QAction* Item(WindowCommand command) const { return items_[static_cast<std::size_t>(command)]; }
  QString projectPath_;
  std::shared_ptr<const ProjectRecord> savedProject_;
  Neighbourhood cvNeighbours_;
  DataFileSeen dataSeen_;
  std::function<bool()> projectDiffers_;
  std::function<bool()> mayClose_;
  bool checkQueued_ = false;
  void UpdateTitle();
  QAction* print_ = nullptr;
  QAction* exit_ = nullptr;
  QMenu* helpMenu_ = nullptr;

  std::vector<QAction*> withPrint_;  // Export, Copy and Save Graph
  std::vector<QAction*> dataFileActions_;  // Save Project and Save Project As
  QLabel* logoCaption_ = nullptr;
  RecentFileList* recent_ = nullptr;
  std::function<bool(const QString&)> openPath_;
  bool useSettings_ = false;
  QAction* robust_ = nullptr;
  QAction* nextSettings_ = nullptr;
  std::optional<QPageSize::PageSizeId> paper_;
  QAction* pairCounts_ = nullptr;
  // The menus, from kMenuRows: a command's item in `menu` (or on the bar),
  // an item the window builds itself, the submenus and Help.
  void AddCommandItem(const MenuRow& row, QMenu* menu);
  void AddBuiltItem(MenuRowKind kind, QMenu* menu);
  void BuildReportPaperMenu(QMenu* file);
  void BuildCopyModelMenu(QMenu* analysis);
  void BuildHelpMenu(QMenu* help);
  bool running_ = false;
  bool closing_ = false;
  std::function<void()> cancelRun_;
  std::function<void(const std::stop_token&)> progressHold_;
  std::function<void(ExportTool)> copyModel_;
  QToolBar* bottomBar_ = nullptr;
  QPushButton* cancelButton_ = nullptr;
  QShortcut* escape_ = nullptr;
  std::vector<std::pair<QWidget*, bool>> disabledWidgets_;
  std::vector<std::pair<QAction*, bool>> disabledActions_;

  std::array<std::unique_ptr<InfoPage>, 4> infoPages_;
};

}  // namespace kardelo
