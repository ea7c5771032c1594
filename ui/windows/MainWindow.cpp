#include "ui/windows/MainWindow.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QTimer>
#include <QToolBar>
#include <QWheelEvent>
#include <algorithm>

#include "core/engine/Variogram.h"
#include "core/formats/Project.h"
#include "draw/Artwork.h"
#include "draw/Fonts.h"
#include "draw/LocaleFormat.h"
#include "draw/TextFit.h"
#include "ui/Pictures.h"
#include "ui/Twips.h"
#include "ui/windows/FormKeys.h"
#include "ui/windows/PlotSurface.h"
#include "ui/windows/RecentFileList.h"
#include "ui/windows/detail/FormControls.h"

namespace kardelo {

QString PlainToolTip(const QString& text) {
  if (text.isEmpty()) return {};
  return QStringLiteral("<p style='white-space:pre'>") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

MainWindow::MainWindow(AnalysisState& state, UiServices& services)
    : QMainWindow(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                               Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint),
      state_(state),
      services_(services) {
  setObjectName(QStringLiteral("Form1"));
  setAcceptDrops(true);
  setWindowTitle(kMainWindowTitle);
  setWindowIcon(ApplicationIcon());
  setFont(FormFont());

  auto* client = new QWidget(this);
  client_ = client;
  client->setObjectName(QStringLiteral("Form1Client"));
  // The designed size is the smallest; the window may grow from it.
  client->setMinimumSize(TwipsToPixels(kMainClientWidth), TwipsToPixels(kMainClientHeight));
  client->resize(client->minimumSize());
  setCentralWidget(client);
  BuildHeader(client);
  BuildResults(client);
  BuildPlotAndModel(client);
  BuildMenus();

  // Tab order: Company, Address, Project, Model, Nugget, Range, Sill, PrintLogo, VarioPlot.
  QWidget* order[] = {company_, address_, project_, model_, nugget_, range_, sill_, printLogo_, plot_};
  for (std::size_t i = 0; i + 1 < std::size(order); ++i) setTabOrder(order[i], order[i + 1]);
  // The controls that carry a tab position, in the order the window stores them.
  FormKeyTargets keys{{{plot_, 121}, {project_, 2}, {address_, 1}, {company_, 0}, {printLogo_, 13},
                       {sill_, 6}, {range_, 5}, {nugget_, 4}, {model_, 3}},
                      nugget_, range_, sill_};
  new FormKeyFilter(std::move(keys), [this] { return state_.IsCalculated; }, [this] { OnModelEvent(); },
                    [this] { services_.Beep(); }, this);
  AnchorForGrowth();
  setMinimumSize(sizeHint());
  resize(sizeHint());
  client->installEventFilter(this);  // its resizes lay the window out
  QCoreApplication::instance()->installEventFilter(this);  // for the menus' shortcuts, below

  WatchProjectSettings();

  // Window load.
  CentreOnScreen(this, kMainWindowWidth, kMainWindowHeight);
  HideResults();
  state_.IsCalculated = false;
  state_.ModelEventsEnabled = false;
  SetModelText(QStringLiteral("Spherical"));
  state_.ModelEventsEnabled = true;
}

MainWindow::~MainWindow() = default;

void MainWindow::BuildHeader(QWidget* client) {
  const Qt::Alignment right = Qt::AlignRight | Qt::AlignVCenter;
  MakeLabel(client, QStringLiteral("CompanyLabel"), QStringLiteral("Company:"), {3300, 120, 855, 195}, right, true);
  company_ = MakeBox(client, QStringLiteral("Company"), {4200, 60, 5175, 315});
  MakeLabel(client, QStringLiteral("AddressLabel"), QStringLiteral("Address:"), {3300, 420, 855, 195}, right, true);
  address_ = MakeBox(client, QStringLiteral("Address"), {4200, 360, 5175, 315});
  MakeLabel(client, QStringLiteral("ProjectLabel"), QStringLiteral("Project:"), {3300, 720, 855, 195}, right, true);
  project_ = MakeBox(client, QStringLiteral("Project"), {4200, 660, 5175, 315});

  statusBox_ = MakeLabel(client, QStringLiteral("StatusBox"), QString(), {5280, 1140, 2835, 360}, Qt::AlignCenter);
  statusBox_->setFont(FormFont(12));
  statusBox_->setFrameShape(QFrame::Box);
  statusBox_->setLineWidth(1);
  SetStatus(kNoVariogramStatus);
}

void MainWindow::AnchorForGrowth() {
  for (QLineEdit* box : {company_, address_, project_}) Anchor(box, 0, 0, 1, 0);
  Anchor(statusBox_, 0.5, 0, 0, 0);
  Anchor(plot_, 0, 0, 1, 1);
  Anchor(findChild<QWidget*>(QStringLiteral("XAxisLabel")), 0.5, 1, 0, 0);
  Anchor(xValues_[0], 0, 1, 0, 0);
  Anchor(yValues_[0], 0, 1, 0, 0);
  for (const char* name : {"ModelLabel", "NuggetLabel", "RangeLabel", "SillLabel", "Model", "Nugget", "Range", "Sill", "PrintLogo",
                           "PrintLogoCaption", "FitLabel", "NoteLabel", "NoteTextLabel"}) {
    Anchor(findChild<QWidget*>(QLatin1String(name)), 0, 1, 0, 0);
  }
}

void MainWindow::Anchor(QWidget* widget, double moveX, double moveY, double growW, double growH) {
  if (widget) anchors_.push_back({widget, TwipsGeometry(widget), moveX, moveY, growW, growH});
}

void MainWindow::LayOutForSize() {
  const double grow_w = std::max(0.0, PixelsToTwips(client_->width()) - kMainClientWidth);
  const double grow_h = std::max(0.0, PixelsToTwips(client_->height()) - kMainClientHeight);
  for (const Anchored& a : anchors_) {
    PlaceInTwips(a.Widget, a.Designed.left() + a.MoveX * grow_w, a.Designed.top() + a.MoveY * grow_h,
                 a.Designed.width() + a.GrowW * grow_w, a.Designed.height() + a.GrowH * grow_h);
  }
  EnsureTableRows(kTableRows + static_cast<int>(grow_h / kTableRowStep));
  PlaceStatusBox();
  PlaceFitNote();
  if (state_.IsCalculated && !model_->isHidden()) {
    RedrawPlotBackground(*this, state_);
    plot_->DrawCurve(state_);
    FillTable();
  }
}

void MainWindow::AddBottomBar(QToolBar* bar) {
  bottomBar_ = bar;
  bar->setFont(FormFont());
  addToolBar(Qt::BottomToolBarArea, bar);
  // As the window was sized at first: its layout's hint, now with the bar.
  const QSize grown = size() - minimumSize();
  layout()->activate();
  setMinimumSize(sizeHint());
  resize(sizeHint() + grown);
}

void MainWindow::SetModelText(const QString& name) { model_->setCurrentIndex(std::max(0, model_->findText(name))); }

void MainWindow::OnModelEvent() {
  if (state_.ModelEventsEnabled) Run(WindowCommand::ModelChange);
}

void MainWindow::Run(WindowCommand command) {
  const auto& run = commands_[static_cast<std::size_t>(command)];
  if (run) run();
  CheckProjectModified();
}

bool IsProjectPath(const QString& path) {
  return path.endsWith(QLatin1String(kProjectSuffix.data(), static_cast<qsizetype>(kProjectSuffix.size())), Qt::CaseInsensitive);
}

void MainWindow::SetProjectPath(const QString& path, std::shared_ptr<const ProjectRecord> saved) {
  projectPath_ = path.isEmpty() ? QString() : QFileInfo(path).absoluteFilePath();
  savedProject_ = path.isEmpty() ? nullptr : std::move(saved);
  UpdateTitle();
  setWindowModified(false);
}

void MainWindow::UpdateTitle() {
  // "[*]" is where Qt shows the modified mark; a title without a project has none.
  if (projectPath_.isEmpty()) setWindowTitle(kMainWindowTitle);
  else setWindowTitle(QFileInfo(projectPath_).fileName().replace(QStringLiteral("[*]"), QStringLiteral("[*][*]")) +
                      QStringLiteral("[*] - ") + kMainWindowTitle);
}

void MainWindow::WatchProjectSettings() {
  for (QLineEdit* box : {company_, address_, project_, nugget_, range_, sill_}) {
    connect(box, &QLineEdit::textChanged, this, &MainWindow::CheckProjectModified);
  }
  connect(model_, &QComboBox::currentIndexChanged, this, &MainWindow::CheckProjectModified);
  connect(printLogo_, &QCheckBox::toggled, this, &MainWindow::CheckProjectModified);
  for (QAction* toggle : {robust_, pairCounts_}) connect(toggle, &QAction::toggled, this, &MainWindow::CheckProjectModified);
  for (const auto signal : {&MainWindow::ModelChanged, &MainWindow::VariogramShown, &MainWindow::DataTaken}) {
    connect(this, signal, this, &MainWindow::CheckProjectModified);
  }
}

void MainWindow::CheckProjectModified() {
  if (checkQueued_) return;
  checkQueued_ = true;
  // After the events now queued: a burst of edits is looked at once, and a
  // command's last change is in the state by then.
  QTimer::singleShot(0, this, [this] {
    checkQueued_ = false;
    if (projectPath_.isEmpty() || running_) return;
    setWindowModified(projectDiffers_ && projectDiffers_());
  });
}

void MainWindow::SetStatus(const QString& text) {
  statusText_ = text;
  PlaceStatusBox();
  services_.RefreshNow(statusBox_);
}

void MainWindow::PlaceStatusBox() {
  const QString& text = statusText_;
  // The label sizes itself to its text and keeps its left edge while the
  // text fits; a longer text moves it left, up to the γ(h) axis title, then
  // takes a smaller face, and at last keeps the whole words that fit and an
  // ellipsis (the settings after the title go first), the whole text then
  // shown as its tooltip. It never covers another control.
  constexpr int kPadding = StatusBoxPadding();
  const int designed_left = TwipsToPixels(TwipsGeometry(statusBox_).left());
  const int room_left = TwipsToPixels(kYAxisTitleRight + 30);
  int room_right = statusBox_->parentWidget()->width() - TwipsToPixels(60);
  // During a run the Cancel button takes the right end of the line.
  if (running_ && cancelButton_) room_right = cancelButton_->x() - 6;
  const CaptionFit fit = FitCaptionAtWords(text, room_right - room_left, kPadding, 12, 8, [](const QString& t, double size) {
    return static_cast<double>(QFontMetrics(FormFont(size)).horizontalAdvance(t));
  });
  const int width = static_cast<int>(std::ceil(fit.Width));
  statusBox_->setFont(FormFont(fit.PointSize));
  statusBox_->setText(fit.Text);
  statusBox_->setToolTip(fit.Elided ? PlainToolTip(text) : QString());
  const int left = std::max(room_left, std::min(designed_left, room_right - width));
  statusBox_->setGeometry(left, statusBox_->y(), width, statusBox_->height());
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == logoCaption_ && event->type() == QEvent::MouseButtonRelease && printLogo_->isEnabled()) {
    printLogo_->toggle();
    return true;
  }
  if (watched == client_ && event->type() == QEvent::Resize) {
    LayOutForSize();
    return false;
  }
  // The wheel over the table scrolls it.
  if (watched == client_ && event->type() == QEvent::Wheel && tableScroll_->isVisible()) {
    const auto* wheel = static_cast<QWheelEvent*>(event);
    if (wheel->position().x() < tableScroll_->x() + tableScroll_->width()) {
      QCoreApplication::sendEvent(tableScroll_, event);
      return true;
    }
  }
  // A text box asks first whether a key is its own (Ctrl+E is "end of line"
  // in a line edit on Linux) and would take the menu's shortcut: the menu's
  // shortcuts come first wherever the focus is in this window.
  if (event->type() == QEvent::ShortcutOverride) {
    const auto* widget = qobject_cast<QWidget*>(watched);
    if (widget && widget->window() == this && MenuShortcutFor(*static_cast<QKeyEvent*>(event))) {
      event->ignore();
      return true;
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

namespace {

// The one local file a drag carries, or nothing.
QString DraggedFile(const QMimeData* data) {
  if (!data || !data->hasUrls() || data->urls().size() != 1 || !data->urls().first().isLocalFile()) return {};
  return data->urls().first().toLocalFile();
}

}  // namespace

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
  if (!running_ && !DraggedFile(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event) {
  const QString path = DraggedFile(event->mimeData());
  if (running_ || path.isEmpty()) return;
  event->acceptProposedAction();
  OpenPath(path);
}

bool MainWindow::OpenPath(const QString& path) { return !running_ && openPath_ && openPath_(path); }

void MainWindow::RememberRecentFile(const QString& path) { recent_->Remember(path); }

QStringList MainWindow::RecentFiles() const { return recent_->Paths(); }

void MainWindow::BeginRun(std::function<void()> cancel) {
  running_ = true;
  cancelRun_ = std::move(cancel);
  disabledActions_.clear();
  disabledWidgets_.clear();
  const std::function<void(QMenu*)> disable_menu = [&](QMenu* menu) {
    for (QAction* action : menu->actions()) {
      if (action == exit_ || action->isSeparator()) continue;
      if (action->menu()) disable_menu(action->menu());
      disabledActions_.emplace_back(action, action->isEnabled());
      action->setEnabled(false);
    }
  };
  for (QAction* top : menuBar()->actions()) {
    if (top->menu() == helpMenu_) continue;
    if (top->menu()) disable_menu(top->menu());
    else {
      disabledActions_.emplace_back(top, top->isEnabled());
      top->setEnabled(false);
    }
  }
  for (QWidget* box : std::initializer_list<QWidget*>{model_, nugget_, range_, sill_, printLogo_, bottomBar_}) {
    if (!box) continue;
    disabledWidgets_.emplace_back(box, box->isEnabled());
    box->setEnabled(false);
  }
  ShowCancelButton();
  activateWindow();  // Esc reaches the window even where a closing dialog left the focus elsewhere
}

void MainWindow::ShowCancelButton() {
  if (!cancelButton_) {
    cancelButton_ = new QPushButton(QStringLiteral("Cancel"), statusBox_->parentWidget());
    cancelButton_->setObjectName(QStringLiteral("CancelRun"));
    cancelButton_->setFont(FormFont());
    connect(cancelButton_, &QPushButton::clicked, this, [this] {
      if (cancelRun_) cancelRun_();
    });
    escape_ = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape_->setContext(Qt::WindowShortcut);
    connect(escape_, &QShortcut::activated, this, [this] {
      if (running_ && cancelRun_) cancelRun_();
    });
  }
  const QRect status = statusBox_->geometry();
  const int width = cancelButton_->sizeHint().width();
  cancelButton_->setGeometry(statusBox_->parentWidget()->width() - width - TwipsToPixels(60), status.top(), width, status.height());
  cancelButton_->show();
  cancelButton_->raise();
  escape_->setEnabled(true);
}

void MainWindow::EndRun() {
  running_ = false;
  cancelRun_ = nullptr;
  for (const auto& [action, enabled] : disabledActions_) action->setEnabled(enabled);
  for (const auto& [widget, enabled] : disabledWidgets_) widget->setEnabled(enabled);
  disabledActions_.clear();
  disabledWidgets_.clear();
  if (cancelButton_) cancelButton_->hide();
  if (escape_) escape_->setEnabled(false);
}

void MainWindow::ShowInformationPage(InfoPageKind kind) {
  auto& page = infoPages_[static_cast<std::size_t>(kind)];
  if (!page) page = std::make_unique<InfoPage>(kind, this);
  page->show();
  page->raise();
  page->activateWindow();
  page->setFocus();
}

InfoPage* MainWindow::InformationPage(InfoPageKind kind) const { return infoPages_[static_cast<std::size_t>(kind)].get(); }

void MainWindow::closeEvent(QCloseEvent* event) {
  // A project changed since it was saved: the user may save it first, or
  // stay. Nothing is asked while a calculation runs (its result is no
  // setting of the project yet).
  if (!running_ && mayClose_ && !mayClose_()) {
    event->ignore();
    return;
  }
  // Closing the main window ends the program, whatever pages are open; a
  // calculation in the background is stopped and dropped.
  closing_ = true;
  if (running_ && cancelRun_) cancelRun_();
  SaveSettings();
  event->accept();
  QCoreApplication::quit();
}

// What a command needs of the window (ui/CommandWindow.h), over its controls.

QString MainWindow::ModelText() const { return model_->currentText(); }

QString MainWindow::BoxText(ModelBox box) const {
  switch (box) {
    case ModelBox::Nugget: return nugget_->text();
    case ModelBox::Range: return range_->text();
    case ModelBox::Sill: return sill_->text();
  }
  return {};
}

void MainWindow::SetBoxText(ModelBox box, const QString& text) {
  switch (box) {
    case ModelBox::Nugget: nugget_->setText(text); break;
    case ModelBox::Range: range_->setText(text); break;
    case ModelBox::Sill: sill_->setText(text); break;
  }
}

void MainWindow::ShowSillBox(bool shown) {
  sill_->setVisible(shown);
  sillLabel_->setVisible(shown);
}

void MainWindow::SetFitNoteTip(const QString& text) { fitNote_->setToolTip(PlainToolTip(text)); }

ReportHeader MainWindow::Header() const {
  return ReportHeader{company_->text(), address_->text(), project_->text(), printLogo_->isChecked()};
}

void MainWindow::SetHeader(const ReportHeader& header) {
  company_->setText(header.Company);
  address_->setText(header.Address);
  project_->setText(header.Project);
  printLogo_->setChecked(header.PrintLogo);
}

void MainWindow::ShowOptionSwitches() {
  robust_->setChecked(state_.Options.Estimate == Estimator::CressieHawkins);
  const QSignalBlocker quiet(pairCounts_);  // its toggle would draw the plot again
  pairCounts_->setChecked(state_.ShowPairCounts);
}

void MainWindow::RedrawPlot() { RedrawPlotBackground(*this, state_); }

void MainWindow::DrawCurve() { DrawModelCurve(*this, state_); }

void MainWindow::ClearPlot() {
  const PersistentDrawing persistent(*plot_);
  plot_->Clear();
}

void MainWindow::RepaintNow() { services_.RefreshNow(this); }

void MainWindow::FocusFirstField() { company_->setFocus(); }

void MainWindow::SetCommandEnabled(WindowCommand command, bool enabled) {
  if (QAction* item = Item(command)) item->setEnabled(enabled);
}

void MainWindow::Notify(WindowEvent event) {
  switch (event) {
    case WindowEvent::DataReset: emit DataReset(); break;
    case WindowEvent::DataTaken: emit DataTaken(); break;
    case WindowEvent::ModelChanged: emit ModelChanged(); break;
    case WindowEvent::MasksChanged: emit MasksChanged(); break;
    case WindowEvent::CoregionalizationChanged: emit CoregionalizationChanged(); break;
  }
}

}  // namespace kardelo
