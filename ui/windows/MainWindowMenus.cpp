// The main window's menus: File, Calculate, Analysis and Help, and the
// rule that their shortcuts come first wherever the focus is.

#include "ui/windows/MainWindow.h"

#include <QAction>
#include <QActionGroup>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <tuple>

#include "draw/Fonts.h"
#include "draw/LocaleFormat.h"
#include "report/VariogramReport.h"
#include "ui/windows/PlotSurface.h"
#include "ui/windows/RecentFileList.h"

namespace kardelo {

void MainWindow::BuildMenus() {
  // The bar and its menus in one face.
  menuBar()->setFont(FormFont());
  QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
  file->setFont(FormFont());
  file->setObjectName(QStringLiteral("FileMenu"));
  open_ = file->addAction(QStringLiteral("&Open X-Y-Z Text File"));
  open_->setObjectName(QStringLiteral("Open"));
  open_->setShortcut(QKeySequence::Open);
  QMenu* recent = file->addMenu(QStringLiteral("Recent &Files"));
  recent->setObjectName(QStringLiteral("RecentFiles"));
  recent->setFont(FormFont());
  recent_ = new RecentFileList(recent, services_, [this](const QString& path) { return OpenPath(path); }, this);

  // The study as a whole: the data file's record and every setting, kept
  // in a project file. Saving needs a loaded file.
  file->addSeparator();
  openProject_ = AddCommandItem(file, "OpenProject", QStringLiteral("Open Pro&ject\u2026"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O),
                                WindowCommand::OpenProject);
  saveProject_ = AddCommandItem(file, "SaveProject", QStringLiteral("&Save Project\u2026"), QKeySequence::Save, WindowCommand::SaveProject);
  saveProjectAs_ = AddCommandItem(file, "SaveProjectAs", QStringLiteral("Sa&ve Project As\u2026"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S),
                                  WindowCommand::SaveProjectAs);
  saveProject_->setEnabled(false);
  saveProjectAs_->setEnabled(false);
  connect(this, &MainWindow::DataTaken, this, [this] {
    const QFileInfo file(QString::fromStdString(state_.FilePath));
    dataSeen_ = state_.FilePath.empty() ? DataFileSeen{} : DataFileSeen{file.absoluteFilePath(), file.size(), file.lastModified()};
    const bool loaded = !state_.FilePath.empty() && !state_.Points->empty();
    saveProject_->setEnabled(loaded);
    saveProjectAs_->setEnabled(loaded);
  });
  file->addSeparator();

  // Ways out for a shown variogram: enabled exactly when Print is.
  const struct {
    const char* name;
    QString text;
    QKeySequence keys;
    WindowCommand command;
  } file_items[] = {
      {"ExportResults", QStringLiteral("&Export Results\u2026"), QKeySequence(Qt::CTRL | Qt::Key_E), WindowCommand::Export},
      {"CopyResults", QStringLiteral("&Copy Results"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C), WindowCommand::Copy},
      {"SaveGraph", QStringLiteral("Save &Graph As\u2026"), QKeySequence(Qt::CTRL | Qt::Key_G), WindowCommand::SaveGraph},
  };
  for (const auto& item : file_items) {
    QAction* action = AddCommandItem(file, item.name, item.text, item.keys, item.command);
    action->setEnabled(false);
    withPrint_.push_back(action);
  }
  // The paper of a report saved as PDF: the locale's until one is chosen.
  QMenu* paper = file->addMenu(QStringLiteral("Report P&aper"));
  paper->setObjectName(QStringLiteral("ReportPaper"));
  paper->setFont(FormFont());
  auto* papers = new QActionGroup(paper);
  for (const auto& [name, text, id] : {std::tuple{"PaperA4", QStringLiteral("&A4"), QPageSize::A4},
                                       std::tuple{"PaperLetter", QStringLiteral("&Letter"), QPageSize::Letter}}) {
    QAction* action = paper->addAction(text);
    action->setObjectName(QLatin1String(name));
    action->setCheckable(true);
    action->setActionGroup(papers);
    const QPageSize::PageSizeId size = id;
    connect(action, &QAction::triggered, this, [this, size] {
      SetReportPaper(size);
      CheckProjectModified();
    });
  }
  SetReportPaper(std::nullopt);
  print_ = file->addAction(QStringLiteral("&Print Variogram Report"));
  // Export, Copy and Save Graph follow Print's state, whoever sets it.
  connect(print_, &QAction::changed, this, [this] {
    for (QAction* action : withPrint_) {
      if (!running_) action->setEnabled(print_->isEnabled());
    }
  });
  print_->setObjectName(QStringLiteral("MenuPrint"));
  print_->setShortcut(QKeySequence::Print);
  print_->setEnabled(false);
  QAction* exit = file->addAction(QStringLiteral("E&xit"));
  exit_ = exit;
  exit->setObjectName(QStringLiteral("Exit"));

  calculate_ = menuBar()->addAction(QStringLiteral("&Calculate"));
  calculate_->setObjectName(QStringLiteral("Calculate"));
  calculate_->setEnabled(false);

  QMenu* analysis = menuBar()->addMenu(QStringLiteral("&Analysis"));
  analysis->setObjectName(QStringLiteral("AnalysisMenu"));
  analysis->setFont(FormFont());
  // Which columns of the loaded file are analysed: the value column of a
  // table, the missing-value codes of a classic file.
  variable_ = AddCommandItem(analysis, "Variable", QStringLiteral("&Variable\u2026"), QKeySequence(), WindowCommand::Variable);
  variable_->setEnabled(false);
  missingValues_ = AddCommandItem(analysis, "MissingValues", QStringLiteral("M&issing Values\u2026"), QKeySequence(), WindowCommand::MissingValues);
  missingValues_->setEnabled(false);
  analysis->addSeparator();
  const struct {
    const char* name;
    QString text;
    QKeySequence keys;
    WindowCommand command;
    bool needsResults;
  } analysis_items[] = {
      {"FitModel", QStringLiteral("&Fit Model"), QKeySequence(Qt::CTRL | Qt::Key_F), WindowCommand::FitModel, true},
      {"FitAllModels", QStringLiteral("Fit &All Models\u2026"), QKeySequence(), WindowCommand::FitAll, true},
      {"FitOptions", QStringLiteral("Fit &Options\u2026"), QKeySequence(), WindowCommand::FitOptions, false},
      {"ModelStructures", QStringLiteral("Model &Structures\u2026"), QKeySequence(), WindowCommand::ModelStructures, true},
      {"Directions", QStringLiteral("&Directions\u2026"), QKeySequence(), WindowCommand::Directions, false},
      {"Transform", QStringLiteral("&Transform\u2026"), QKeySequence(), WindowCommand::Transform, false},
      {"Trend", QStringLiteral("Tre&nd\u2026"), QKeySequence(), WindowCommand::Trend, false},
  };
  for (const auto& item : analysis_items) {
    if (item.command == WindowCommand::Directions) {
      // Directions and the estimator are settings of the next calculation:
      // when they differ from those of the shown variogram, a line above
      // them says so (the status line names the shown ones).
      nextSettings_ = analysis->addAction(QStringLiteral("For the next calculation:"));
      nextSettings_->setObjectName(QStringLiteral("NextCalculationNote"));
      nextSettings_->setEnabled(false);
      nextSettings_->setVisible(false);
    }
    QAction* action = AddCommandItem(analysis, item.name, item.text, item.keys, item.command);
    if (item.needsResults) {
      action->setEnabled(false);
      analysisActions_.push_back(action);
    }
  }

  connect(analysis, &QMenu::aboutToShow, this, [this] {
    nextSettings_->setVisible(state_.IsCalculated &&
                              (state_.Options != state_.Result.Options || state_.Prepare != state_.ShownPreparation));
  });
  // Applies to the next calculation; the status line names the shown estimator.
  QAction* robust = analysis->addAction(QStringLiteral("&Robust Estimator (Cressie-Hawkins)"));
  robust->setObjectName(QStringLiteral("RobustEstimator"));
  robust->setCheckable(true);
  robust->setChecked(state_.Options.Estimate == Estimator::CressieHawkins);
  connect(robust, &QAction::toggled, this, [this](bool on) {
    state_.Options.Estimate = on ? Estimator::CressieHawkins : Estimator::Classical;
  });
  robust_ = robust;
  // Each point's pair count above it, on the screen and in the report.
  pairCounts_ = analysis->addAction(QStringLiteral("Show &Pair Counts"));
  pairCounts_->setObjectName(QStringLiteral("PairCounts"));
  pairCounts_->setCheckable(true);
  connect(pairCounts_, &QAction::toggled, this, [this](bool on) {
    state_.ShowPairCounts = on;
    if (state_.IsCalculated) {
      RedrawPlotBackground(*this, state_);
      Run(WindowCommand::ModelChange);
    }
  });

  // Views of their own, beside the main window.
  analysis->addSeparator();
  QAction* map = AddCommandItem(analysis, "VariogramMap", QStringLiteral("Variogram &Map"), QKeySequence(), WindowCommand::VariogramMap);
  map->setEnabled(false);
  analysisActions_.push_back(map);
  // The model as a kriging tool writes it, on the clipboard.
  QMenu* copy_model = analysis->addMenu(QStringLiteral("Cop&y Model"));
  copy_model->setObjectName(QStringLiteral("CopyModelMenu"));
  copy_model->setFont(FormFont());
  const struct {
    const char* name;
    QString text;
    ExportTool tool;
  } tools[] = {{"CopyModelGstat", QStringLiteral("As &gstat (R)"), ExportTool::Gstat},
               {"CopyModelGslib", QStringLiteral("As GS&LIB"), ExportTool::Gslib},
               {"CopyModelGstools", QStringLiteral("As GST&ools (Python)"), ExportTool::Gstools}};
  for (const auto& tool : tools) {
    QAction* action = copy_model->addAction(tool.text);
    action->setObjectName(QLatin1String(tool.name));
    action->setEnabled(false);
    analysisActions_.push_back(action);
    connect(action, &QAction::triggered, this, [this, which = tool.tool] {
      if (copyModel_) copyModel_(which);
    });
  }
  QAction* cloud = AddCommandItem(analysis, "VariogramCloud", QStringLiteral("Variogram Clo&ud\u2026"), QKeySequence(), WindowCommand::Cloud);
  cloud->setEnabled(false);
  analysisActions_.push_back(cloud);
  // The views of the values alone, from the moment a file is open.
  QAction* locations = AddCommandItem(analysis, "LocationMap", QStringLiteral("&Location Map"), QKeySequence(), WindowCommand::LocationMap);
  QAction* statistics =
      AddCommandItem(analysis, "Statistics", QStringLiteral("Statistics && &Histogram"), QKeySequence(), WindowCommand::Statistics);
  for (QAction* action : {locations, statistics}) {
    action->setEnabled(false);
    dataActions_.push_back(action);
  }
  connect(this, &MainWindow::DataTaken, this, [this] {
    for (QAction* action : dataActions_) action->setEnabled(!state_.PointList().empty());
  });
  QAction* cv = AddCommandItem(analysis, "CrossValidate", QStringLiteral("&Cross-Validate"), QKeySequence(), WindowCommand::CrossValidate);
  cv->setEnabled(false);
  analysisActions_.push_back(cv);

  QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
  helpMenu_ = help;
  help->setObjectName(QStringLiteral("HelpMenu"));
  help->setFont(FormFont());
  const struct {
    const char* name;
    QString text;
    InfoPageKind kind;
  } pages[] = {
      {"MenuBackground", QStringLiteral("&Background"), InfoPageKind::Background},
      {"MenuInstruct", QStringLiteral("&Instructions"), InfoPageKind::Instruct},
      {"MenuDisclaimer", QStringLiteral("&License Agreement && Disclaimer"), InfoPageKind::Disclaimer},
      {"About", QStringLiteral("&About Kardelo"), InfoPageKind::About},
  };
  for (const auto& page : pages) {
    QAction* action = help->addAction(page.text);
    action->setObjectName(QLatin1String(page.name));
    const InfoPageKind kind = page.kind;
    connect(action, &QAction::triggered, this, [this, kind] { ShowInformationPage(kind); });
  }

  const std::pair<QAction*, WindowCommand> commands[] = {
      {open_, WindowCommand::Open}, {calculate_, WindowCommand::Calculate}, {print_, WindowCommand::Print}};
  for (const auto& [action, command] : commands) {
    connect(action, &QAction::triggered, this, [this, which = command] { Run(which); });
  }
  connect(exit, &QAction::triggered, this, &MainWindow::close);
}

QAction* MainWindow::AddCommandItem(QMenu* menu, const char* name, const QString& text, const QKeySequence& keys,
                                   WindowCommand command) {
  QAction* action = menu->addAction(text);
  action->setObjectName(QLatin1String(name));
  action->setShortcut(keys);
  connect(action, &QAction::triggered, this, [this, command] { Run(command); });
  return action;
}

bool MainWindow::MenuShortcutFor(const QKeyEvent& key) const {
  const QKeySequence pressed(key.keyCombination());
  const std::function<bool(const QList<QAction*>&)> any = [&](const QList<QAction*>& actions) {
    for (const QAction* action : actions) {
      if (action->menu() && any(action->menu()->actions())) return true;
      if (action->isEnabled() && !action->shortcut().isEmpty() && action->shortcut() == pressed) return true;
    }
    return false;
  };
  return any(menuBar()->actions());
}

QPageSize::PageSizeId MainWindow::ReportPaper() const { return paper_.value_or(LocalePageSize(QLocale())); }

void MainWindow::SetReportPaper(std::optional<QPageSize::PageSizeId> paper) {
  paper_ = paper;
  const QPageSize::PageSizeId shown = ReportPaper();
  findChild<QAction*>(QStringLiteral("PaperA4"))->setChecked(shown == QPageSize::A4);
  findChild<QAction*>(QStringLiteral("PaperLetter"))->setChecked(shown == QPageSize::Letter);
}

}  // namespace kardelo
