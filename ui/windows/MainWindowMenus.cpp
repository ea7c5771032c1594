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

// Fills the menu bar from the rows of kMenuRows and keeps the items' enabled state in step with
// the window. A command row becomes an action stored in items_ under its command, and may also
// join a list of actions that are switched on and off together; other rows get their item or
// submenu from a builder of their own. Triggered commands go to Run. The print and data lists are
// switched by handlers connected here, so the rows must be built before those connections are
// made.
void MainWindow::BuildMenus() {
  // The bar and its menus in one face.
  menuBar()->setFont(FormFont());
  const auto add_menu = [this](const QString& title, const char* name) {
    QMenu* menu = menuBar()->addMenu(title);
    menu->setObjectName(QLatin1String(name));
    menu->setFont(FormFont());
    return menu;
  };
  QMenu* file = add_menu(QStringLiteral("&File"), "FileMenu");
  QMenu* analysis = nullptr;  // after Calculate on the bar
  for (const MenuRow& row : kMenuRows) {
    // Made at the first Analysis row, because the bar shows its entries in the order they are
    // added: Bar rows earlier in the table stand to its left.
    if (row.Menu == MenuPlace::Analysis && !analysis) analysis = add_menu(QStringLiteral("&Analysis"), "AnalysisMenu");
    // A Bar row gets analysis here, which may still be null. Only a Command row can bear that,
    // since AddCommandItem then adds to the bar and leaves menu alone.
    QMenu* menu = row.Menu == MenuPlace::File ? file : analysis;
    switch (row.Kind) {
      case MenuRowKind::Command: AddCommandItem(row, menu); break;
      case MenuRowKind::Separator: menu->addSeparator(); break;
      default: AddBuiltItem(row.Kind, menu); break;
    }
  }
  // Filled by AddCommandItem in the loop above, so the table must hold a Print row before this
  // point.
  print_ = items_[static_cast<std::size_t>(WindowCommand::Print)];
  // Export, Copy and Save Graph follow Print's state, whoever sets it.
  connect(print_, &QAction::changed, this, [this] {
    for (QAction* action : withPrint_) {
      // During a run the followers keep the state they have; a change of Print's state is not
      // passed on then.
      if (!running_) action->setEnabled(print_->isEnabled());
    }
  });
  connect(this, &MainWindow::DataTaken, this, [this] {
    const QFileInfo file(QString::fromStdString(state_.FilePath));
    // Path, size and modification time as they were when the data was taken; data without a file
    // clears the record.
    dataSeen_ = state_.FilePath.empty() ? DataFileSeen{} : DataFileSeen{file.absoluteFilePath(), file.size(), file.lastModified()};
    // Points is dereferenced only when there is a path. Points without a path leave
    // dataFileActions_ off but still turn dataActions_ on below.
    const bool loaded = !state_.FilePath.empty() && !state_.Points->empty();
    for (QAction* action : dataFileActions_) action->setEnabled(loaded);
    for (QAction* action : dataActions_) action->setEnabled(!state_.PointList().empty());
  });
  connect(analysis, &QMenu::aboutToShow, this, [this] {
    // Worked out each time the menu opens, so code that changes the options or the preparation
    // need not update the note.
    nextSettings_->setVisible(state_.IsCalculated &&
                              (state_.Options != state_.Result.Options || state_.Prepare != state_.ShownPreparation));
  });
  BuildHelpMenu(add_menu(QStringLiteral("&Help"), "HelpMenu"));
}

void MainWindow::AddCommandItem(const MenuRow& row, QMenu* menu) {
  const QString text = QString::fromUtf8(row.Text);
  QAction* action = row.Menu == MenuPlace::Bar ? menuBar()->addAction(text) : menu->addAction(text);
  action->setObjectName(QLatin1String(row.Name));
  action->setShortcut(row.Keys.Sequence());
  // The command is captured by value, as the handler outlives the reference to the row.
  connect(action, &QAction::triggered, this, [this, command = row.Command] { Run(command); });
  items_[static_cast<std::size_t>(row.Command)] = action;
  // Conditional items start disabled. A ByWindow item joins no list, so no group handler will
  // enable it.
  if (row.Enabled != ItemEnabled::Always) action->setEnabled(false);
  switch (row.Enabled) {
    // ShowResults enables this list and HideResults disables it.
    case ItemEnabled::WithResults: analysisActions_.push_back(action); break;
    case ItemEnabled::WithPrint: withPrint_.push_back(action); break;
    case ItemEnabled::WithPoints: dataActions_.push_back(action); break;
    case ItemEnabled::WithDataFile: dataFileActions_.push_back(action); break;
    case ItemEnabled::Always:
    case ItemEnabled::ByWindow: break;
  }
}

// Builds the rows that need more than a command: submenus, check items and the note. BuildMenus
// handles Command and Separator itself, so they do nothing here.
void MainWindow::AddBuiltItem(MenuRowKind kind, QMenu* menu) {
  switch (kind) {
    case MenuRowKind::RecentFiles: {
      QMenu* recent = menu->addMenu(QStringLiteral("Recent &Files"));
      recent->setObjectName(QStringLiteral("RecentFiles"));
      recent->setFont(FormFont());
      recent_ = new RecentFileList(recent, services_, [this](const QString& path) { return OpenPath(path); }, this);
      break;
    }
    case MenuRowKind::ReportPaper: BuildReportPaperMenu(menu); break;
    case MenuRowKind::Exit:
      exit_ = menu->addAction(QStringLiteral("E&xit"));
      exit_->setObjectName(QStringLiteral("Exit"));
      connect(exit_, &QAction::triggered, this, &MainWindow::close);
      break;
    case MenuRowKind::NextCalculationNote:
      // Directions and the estimator are settings of the next calculation:
      // when they differ from those of the shown variogram, a line above
      // them says so (the status line names the shown ones).
      nextSettings_ = menu->addAction(QStringLiteral("For the next calculation:"));
      nextSettings_->setObjectName(QStringLiteral("NextCalculationNote"));
      // A line to read, not to choose; it stays hidden until the menu's aboutToShow handler finds
      // a difference.
      nextSettings_->setEnabled(false);
      nextSettings_->setVisible(false);
      break;
    case MenuRowKind::RobustEstimator:
      // Applies to the next calculation; the status line names the shown estimator.
      robust_ = menu->addAction(QStringLiteral("&Robust Estimator (Cressie-Hawkins)"));
      robust_->setObjectName(QStringLiteral("RobustEstimator"));
      robust_->setCheckable(true);
      // Set before the connection, so this first tick does not run the handler.
      robust_->setChecked(state_.Options.Estimate == Estimator::CressieHawkins);
      connect(robust_, &QAction::toggled, this, [this](bool on) {
        state_.Options.Estimate = on ? Estimator::CressieHawkins : Estimator::Classical;
      });
      break;
    case MenuRowKind::PairCounts:
      // Each point's pair count above it, on the screen and in the report.
      pairCounts_ = menu->addAction(QStringLiteral("Show &Pair Counts"));
      pairCounts_->setObjectName(QStringLiteral("PairCounts"));
      pairCounts_->setCheckable(true);
      // toggled also fires when UseSettings restores the tick, so the state follows the stored
      // value as well as a click.
      connect(pairCounts_, &QAction::toggled, this, [this](bool on) {
        state_.ShowPairCounts = on;
        // Before a calculation there is no plot to redraw, and only the flag is kept.
        if (state_.IsCalculated) {
          RedrawPlotBackground(*this, state_);
          Run(WindowCommand::ModelChange);
        }
      });
      break;
    case MenuRowKind::CopyModel: BuildCopyModelMenu(menu); break;
    case MenuRowKind::Command:
    case MenuRowKind::Separator: break;
  }
}

void MainWindow::BuildReportPaperMenu(QMenu* file) {
  // The paper of a report saved as PDF: the locale's until one is chosen.
  QMenu* paper = file->addMenu(QStringLiteral("Report P&aper"));
  paper->setObjectName(QStringLiteral("ReportPaper"));
  paper->setFont(FormFont());
  // An action group is exclusive by default: ticking one paper unticks the other.
  auto* papers = new QActionGroup(paper);
  for (const auto& [name, text, id] : {std::tuple{"PaperA4", QStringLiteral("&A4"), QPageSize::A4},
                                       std::tuple{"PaperLetter", QStringLiteral("&Letter"), QPageSize::Letter}}) {
    QAction* action = paper->addAction(text);
    action->setObjectName(QLatin1String(name));
    action->setCheckable(true);
    action->setActionGroup(papers);
    const QPageSize::PageSizeId size = id;
    // triggered comes only from the user's choice. SetReportPaper calls setChecked, which does not
    // emit it, so the handler cannot call itself.
    connect(action, &QAction::triggered, this, [this, size] {
      SetReportPaper(size);
      CheckProjectModified();
    });
  }
  // Comes after the loop because SetReportPaper looks up both actions by name.
  SetReportPaper(std::nullopt);
}

void MainWindow::BuildCopyModelMenu(QMenu* analysis) {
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
    // The tool is copied into the handler, since the tools array is gone once this method returns.
    connect(action, &QAction::triggered, this, [this, which = tool.tool] {
      // Tested at the click, so copyModel_ may be set after the menus are built; while it is empty
      // the item does nothing.
      if (copyModel_) copyModel_(which);
    });
  }
}

void MainWindow::BuildHelpMenu(QMenu* help) {
  helpMenu_ = help;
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
}

// Tells whether an enabled menu item, at any depth, has the pressed key as its shortcut. It only
// answers and triggers nothing.
bool MainWindow::MenuShortcutFor(const QKeyEvent& key) const {
  const QKeySequence pressed(key.keyCombination());
  // A std::function rather than auto, so that the lambda can call itself for submenus.
  const std::function<bool(const QList<QAction*>&)> any = [&](const QList<QAction*>& actions) {
    for (const QAction* action : actions) {
      if (action->menu() && any(action->menu()->actions())) return true;
      // A disabled item does not claim its key. Pressed holds one key combination, so a shortcut
      // of several strokes never matches.
      if (action->isEnabled() && !action->shortcut().isEmpty() && action->shortcut() == pressed) return true;
    }
    return false;
  };
  return any(menuBar()->actions());
}

QPageSize::PageSizeId MainWindow::ReportPaper() const { return paper_.value_or(LocalePageSize(QLocale())); }

// An empty paper stays empty in paper_: ReportPaper keeps following the locale, and SaveSettings
// writes no paper. The ticks show the paper in effect, and a size that is neither A4 nor Letter
// leaves both off.
void MainWindow::SetReportPaper(std::optional<QPageSize::PageSizeId> paper) {
  paper_ = paper;
  const QPageSize::PageSizeId shown = ReportPaper();
  findChild<QAction*>(QStringLiteral("PaperA4"))->setChecked(shown == QPageSize::A4);
  findChild<QAction*>(QStringLiteral("PaperLetter"))->setChecked(shown == QPageSize::Letter);
}

}  // namespace kardelo
