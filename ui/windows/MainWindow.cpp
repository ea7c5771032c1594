#include "ui/windows/MainWindow.h"

#include <QLayout>
#include <QToolBar>
#include "core/engine/Variogram.h"
#include "ui/windows/PlotSurface.h"

#include <QUrl>

#include <QSettings>

#include <QMimeData>

#include <QDir>
#include <QFileInfo>

#include <QDropEvent>

#include <QDragEnterEvent>

#include <QShortcut>
#include <QTimer>

#include <QPushButton>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QLineEdit>
#include <QKeyEvent>
#include <QScrollBar>
#include <QWheelEvent>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QActionGroup>
#include <QLocale>
#include <tuple>
#include "report/VariogramReport.h"
#include <algorithm>

#include "core/models/Models.h"
#include "core/formats/Project.h"
#include "core/reading/TextNumbers.h"
#include "draw/Artwork.h"
#include "ui/windows/FormKeys.h"
#include "ui/windows/ResultsTable.h"
#include "draw/LocaleFormat.h"
#include "ui/Pictures.h"
#include "ui/Twips.h"
#include "draw/Fonts.h"
#include "draw/TextFit.h"

namespace kardelo {
namespace {

QLabel* MakeLabel(QWidget* parent, const QString& name, const QString& text, QRectF twips, Qt::Alignment alignment,
                  bool bold = false, bool underline = false) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(name);
  label->setTextFormat(Qt::PlainText);  // a description or a file name is never markup
  label->setAlignment(alignment);
  QFont font = FormFont(8.25, bold);
  font.setUnderline(underline);
  label->setFont(font);
  PlaceInTwips(label, twips.left(), twips.top(), twips.width(), twips.height());
  return label;
}

QLineEdit* MakeBox(QWidget* parent, const QString& name, QRectF twips) {
  auto* box = new QLineEdit(parent);
  box->setObjectName(name);
  // What a screen reader says of the box: its caption stands apart from it.
  box->setAccessibleName(name);
  // A line edit keeps 32,767 characters unless told otherwise and cuts the
  // rest silently (a pasted text, a text kept between sessions).
  box->setMaxLength(kLongestBoxText);
  PlaceInTwips(box, twips.left(), twips.top(), twips.width(), twips.height());
  return box;
}

RuleLine* MakeRule(QWidget* parent, const QString& name, double x1, double x2, double y) {
  auto* line = new RuleLine(parent);
  line->setObjectName(name);
  PlaceInTwips(line, x1, y, x2 - x1, 15);
  return line;
}

SymbolPicture* MakeSymbol(QWidget* parent, const QString& name, SymbolPicture::Symbol symbol, double pointSize, QRectF twips) {
  auto* picture = new SymbolPicture(symbol, pointSize, parent);
  picture->setObjectName(name);
  PlaceInTwips(picture, twips.left(), twips.top(), twips.width(), twips.height());
  return picture;
}

// Liberation Sans runs wider than the face the layout's sizes assume: a
// left-aligned caption may grow to the right rather than lose its end.
void FitWidthToText(QLabel* label) {
  const int needed = label->fontMetrics().horizontalAdvance(label->text()) + 2;
  if (needed > label->width()) label->resize(needed, label->height());
}

}  // namespace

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
  // What moves or grows when the window does.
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
  setMinimumSize(sizeHint());
  resize(sizeHint());
  client->installEventFilter(this);  // its resizes lay the window out
  QCoreApplication::instance()->installEventFilter(this);  // for the menus' shortcuts, below

  // Every box and switch a project holds may mark it changed.
  for (QLineEdit* box : {company_, address_, project_, nugget_, range_, sill_}) {
    connect(box, &QLineEdit::textChanged, this, &MainWindow::CheckProjectModified);
  }
  connect(model_, &QComboBox::currentIndexChanged, this, &MainWindow::CheckProjectModified);
  connect(printLogo_, &QCheckBox::toggled, this, &MainWindow::CheckProjectModified);
  for (QAction* toggle : {robust_, pairCounts_}) connect(toggle, &QAction::toggled, this, &MainWindow::CheckProjectModified);
  for (const auto signal : {&MainWindow::ModelChanged, &MainWindow::VariogramShown, &MainWindow::DataTaken}) {
    connect(this, signal, this, &MainWindow::CheckProjectModified);
  }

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

void MainWindow::BuildResults(QWidget* client) {
  const Qt::Alignment centre = Qt::AlignCenter;
  resultsGroup_ = {
      MakeLabel(client, QStringLiteral("ResultsLabel"), QStringLiteral("Results"), {60, 120, 3135, 195}, centre, true),
      MakeRule(client, QStringLiteral("Line1"), 60, 3180, 360),
      MakeRule(client, QStringLiteral("Line6"), 60, 3180, 390),
      MakeLabel(client, QStringLiteral("BinLabel"), QStringLiteral("Bin"), {60, 480, 675, 195}, centre, true),
      MakeLabel(client, QStringLiteral("NumLabel"), QStringLiteral("# of Pairs"), {780, 480, 855, 195}, centre, true),
      MakeSymbol(client, QStringLiteral("hLabel"), SymbolPicture::Symbol::H, 12, {1920, 420, 195, 285}),
      MakeSymbol(client, QStringLiteral("GammaLabel"), SymbolPicture::Symbol::GammaH, 12, {2520, 420, 555, 315}),
      MakeRule(client, QStringLiteral("Line2"), 60, 720, 720),
      MakeRule(client, QStringLiteral("Line3"), 780, 1620, 720),
      MakeRule(client, QStringLiteral("Line4"), 1680, 2340, 720),
      MakeRule(client, QStringLiteral("Line5"), 2400, 3180, 720),
  };
  EnsureTableRows(kTableRows);
  // More bins than rows: a scroll bar beside the table, between it and the
  // y axis' labels.
  tableScroll_ = new QScrollBar(Qt::Vertical, client);
  tableScroll_->setObjectName(QStringLiteral("TableScroll"));
  tableScroll_->hide();
  connect(tableScroll_, &QScrollBar::valueChanged, this, [this](int value) {
    firstBin_ = value + 1;
    FillTable();
  });
  noteLabel_ = MakeLabel(client, QStringLiteral("NoteLabel"), QStringLiteral("Note"), {300, 6840, 435, 195},
                         Qt::AlignLeft | Qt::AlignVCenter, true, true);
  noteTextLabel_ = MakeLabel(client, QStringLiteral("NoteTextLabel"), QStringLiteral(": Only the first %1 bins are listed.").arg(kTableRows),
                             {720, 6840, 2235, 195}, Qt::AlignLeft | Qt::AlignVCenter);
  FitWidthToText(noteTextLabel_);
}

void MainWindow::EnsureTableRows(int count) {
  const Qt::Alignment right = Qt::AlignRight | Qt::AlignVCenter;
  while (static_cast<int>(rows_.size()) < count) {
    const int i = static_cast<int>(rows_.size());
    TableRow row{};
    for (std::size_t c = 0; c < 4; ++c) {
      const ResultsColumn& column = kTableColumns[c];
      row[c] = MakeLabel(client_, QStringLiteral("%1(%2)").arg(QLatin1String(column.Name)).arg(i + 1), QString(),
                         {column.Left, TableRowTop(i), column.Width, kTableRowHeight}, right);
      row[c]->setVisible(false);
    }
    rows_.push_back(row);
  }
  while (static_cast<int>(rows_.size()) > count) {
    for (QLabel* cell : rows_.back()) delete cell;
    rows_.pop_back();
  }
}

void MainWindow::Anchor(QWidget* widget, double moveX, double moveY, double growW, double growH) {
  if (widget) anchors_.push_back({widget, TwipsGeometry(widget), moveX, moveY, growW, growH});
}

double MainWindow::XLabelRoomRight() const { return PixelsToTwips(client_->width()) - 30.0; }

double MainWindow::YLabelRoomLeft() const {
  // Up to the table, or to its scroll bar when there are more bins than rows.
  const bool scroll = state_.Result.Grid.BinCount > static_cast<int>(rows_.size());
  return scroll ? 3375.0 + 45.0 : 3180.0 + 45.0;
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

void MainWindow::FillTable() {
  const int bins = state_.Result.Grid.BinCount;
  const int rows = static_cast<int>(rows_.size());
  const int available = std::max(0, std::min<int>(bins, static_cast<int>(state_.Result.Bins.size()) - 1));
  // Every bin can be reached: the rows hold all of them, or the scroll bar does.
  firstBin_ = std::clamp(firstBin_, 1, std::max(1, available - rows + 1));
  const int shown = std::max(0, std::min(rows, available - firstBin_ + 1));
  FillResultsTable(rows_, state_, firstBin_, shown);
  for (int i = 0; i < rows; ++i) {
    for (QLabel* cell : rows_[static_cast<std::size_t>(i)]) cell->setVisible(i < shown && !model_->isHidden());
  }
  const bool scroll = available > rows && !model_->isHidden();
  if (scroll) {
    const QSignalBlocker quiet(tableScroll_);
    tableScroll_->setRange(0, available - rows);
    tableScroll_->setPageStep(rows);
    tableScroll_->setValue(firstBin_ - 1);
    PlaceInTwips(tableScroll_, 3195, TableRowTop(0), 180, kTableRowStep * rows - (kTableRowStep - kTableRowHeight));
  }
  tableScroll_->setVisible(scroll);
}

void MainWindow::BuildPlotAndModel(QWidget* client) {
  plot_ = new VarioPlot(client);
  PlaceInTwips(plot_, 4200, 1620, 5000, 3800);
  resultsGroup_.push_back(plot_);
  resultsGroup_.push_back(MakeSymbol(client, QStringLiteral("YAxisLabel"), SymbolPicture::Symbol::GammaH, 18,
                                    {kYAxisTitleRight - 765, 1080, 765, 420}));
  resultsGroup_.push_back(MakeSymbol(client, QStringLiteral("XAxisLabel"), SymbolPicture::Symbol::H, 18, {6540, 5640, 255, 360}));
  for (int i = 0; i < kAxisLabels; ++i) {
    QLabel* y = MakeLabel(client, QStringLiteral("YValue(%1)").arg(i), QString(), {3420, 5280 - 372.0 * i, 735, 255},
                          Qt::AlignRight | Qt::AlignVCenter);
    QLabel* x = MakeLabel(client, QStringLiteral("XValue(%1)").arg(i), QString(), {3960 + 493.0 * i, 5460, i == 0 ? 495.0 : 493.0, 255},
                          Qt::AlignHCenter | Qt::AlignTop);
    y->setAttribute(Qt::WA_TranslucentBackground);
    x->setAttribute(Qt::WA_TranslucentBackground);
    yValues_[static_cast<std::size_t>(i)] = y;
    xValues_[static_cast<std::size_t>(i)] = x;
    resultsGroup_.push_back(x);
    resultsGroup_.push_back(y);
  }
  xValues_[0]->setText(QStringLiteral("0"));
  yValues_[0]->setText(QStringLiteral("0"));

  const double label_y = 6060;
  resultsGroup_.push_back(MakeLabel(client, QStringLiteral("ModelLabel"), QStringLiteral("MODEL"), {4140, label_y, 975, 255}, Qt::AlignLeft | Qt::AlignVCenter, false, true));
  resultsGroup_.push_back(MakeLabel(client, QStringLiteral("NuggetLabel"), QStringLiteral("NUGGET"), {5580, label_y, 975, 255}, Qt::AlignLeft | Qt::AlignVCenter, false, true));
  resultsGroup_.push_back(MakeLabel(client, QStringLiteral("RangeLabel"), QStringLiteral("RANGE"), {6780, label_y, 975, 255}, Qt::AlignLeft | Qt::AlignVCenter, false, true));
  sillLabel_ = MakeLabel(client, QStringLiteral("SillLabel"), QStringLiteral("SILL"), {7980, label_y, 975, 255}, Qt::AlignLeft | Qt::AlignVCenter, false, true);

  model_ = new QComboBox(client);
  model_->setObjectName(QStringLiteral("Model"));
  model_->setAccessibleName(QStringLiteral("Model"));
  for (const ModelFormula& formula : ModelFormulas()) model_->addItem(QString::fromLatin1(formula.Name.data(), static_cast<int>(formula.Name.size())));
  PlaceInTwips(model_, 4140, 6300, 1335, 315);
  nugget_ = MakeBox(client, QStringLiteral("Nugget"), {5580, 6300, 1092, 315});
  range_ = MakeBox(client, QStringLiteral("Range"), {6780, 6300, 1092, 315});
  sill_ = MakeBox(client, QStringLiteral("Sill"), {7980, 6300, 1092, 315});
  resultsGroup_.insert(resultsGroup_.end(), {model_, nugget_, range_});

  printLogo_ = new QCheckBox(client);
  printLogo_->setObjectName(QStringLiteral("PrintLogo"));
  printLogo_->setChecked(true);
  PlaceInTwips(printLogo_, 4140, 6780, 195, 195);
  QLabel* caption = MakeLabel(client, QStringLiteral("PrintLogoCaption"), QStringLiteral("Include Quillmark Logo on Report"),
                              {4440, 6780, 2595, 195}, Qt::AlignLeft | Qt::AlignVCenter);
  caption->setBuddy(printLogo_);
  FitWidthToText(caption);
  // Clicking the caption toggles the box, as a check box's own text does.
  caption->installEventFilter(this);
  logoCaption_ = caption;
  resultsGroup_.insert(resultsGroup_.end(), {printLogo_, caption});

  fitNote_ = MakeLabel(client, QStringLiteral("FitLabel"), QString(), {7100, 6780, 2300, 195}, Qt::AlignLeft | Qt::AlignVCenter);
  fitNote_->hide();

  // A model chosen or typed by the user is the boxes' classic model again.
  connect(model_, &QComboBox::activated, this, [this] {
    state_.Structures.reset();
    state_.LastNestedFit.reset();
    SetFitNote(QString());
    OnModelEvent();
  });
  for (QLineEdit* box : {nugget_, range_, sill_}) {
    connect(box, &QLineEdit::textEdited, this, [this] {
      state_.Structures.reset();
      state_.LastNestedFit.reset();
      SetFitNote(QString());
    });
  }
}

void MainWindow::BuildMenus() {
  // The bar and its menus in one face.
  menuBar()->setFont(FormFont());
  QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
  file->setFont(FormFont());
  file->setObjectName(QStringLiteral("FileMenu"));
  open_ = file->addAction(QStringLiteral("&Open X-Y-Z Text File"));
  open_->setObjectName(QStringLiteral("Open"));
  open_->setShortcut(QKeySequence::Open);
  recentMenu_ = file->addMenu(QStringLiteral("Recent &Files"));
  recentMenu_->setObjectName(QStringLiteral("RecentFiles"));
  recentMenu_->setFont(FormFont());
  FillRecentMenu();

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

void MainWindow::SetResultsVisible(bool visible) {
  for (QWidget* w : resultsGroup_) w->setVisible(visible);
  sill_->setVisible(visible);
  sillLabel_->setVisible(visible);
  noteLabel_->setVisible(visible);
  noteTextLabel_->setVisible(visible);
  fitNote_->setVisible(visible && !fitNote_->text().isEmpty());
  for (auto& row : rows_) {
    for (QLabel* cell : row) cell->setVisible(visible);
  }
  if (!visible) tableScroll_->setVisible(false);
}

void MainWindow::HideResults() {
  SetResultsVisible(false);
  print_->setEnabled(false);
  for (QAction* action : analysisActions_) action->setEnabled(false);
  emit ResultsHidden();
}

void MainWindow::SetFitNote(const QString& text) {
  fitNoteText_ = text;
  fitNote_->setToolTip(QString());
  PlaceFitNote();
  fitNote_->setVisible(!text.isEmpty() && model_->isVisible());
  if (text.isEmpty()) state_.LastFit.reset();
}

void MainWindow::PlaceFitNote() {
  // The note takes its designed box, or more of the line up to the window's
  // right edge for a longer text; one still too long keeps its whole words
  // that fit and an ellipsis, the whole note then shown as its tooltip.
  const QRectF designed = TwipsGeometry(fitNote_);
  const double room = std::max(designed.width(), XLabelRoomRight() - designed.left());
  const CaptionFit fit = FitCaptionAtWords(fitNoteText_, room, 30, 8.25, 8.25, FormTextTwips);
  fitNote_->setFont(FormFont());
  fitNote_->setText(fit.Text);
  // A tooltip the caller gave (the whole model, the fit's evidence) stays.
  if (fit.Elided && fitNote_->toolTip().isEmpty()) fitNote_->setToolTip(PlainToolTip(fitNoteText_));
  const int left = fitNote_->x();
  fitNote_->setGeometry(left, fitNote_->y(), std::max(TwipsToPixels(designed.left() + std::max(designed.width(), fit.Width)) - left, 1),
                        fitNote_->height());
}

void MainWindow::ShowResults() {
  for (QWidget* w : resultsGroup_) w->setVisible(true);
  const bool uses_sill = ModelUsesSill(ModelFromName(FromQ(model_->currentText())));
  sill_->setVisible(uses_sill);
  sillLabel_->setVisible(uses_sill);
  print_->setEnabled(true);
  for (QAction* action : analysisActions_) action->setEnabled(true);
  for (QAction* action : dataActions_) action->setEnabled(true);  // a variogram's values are there to be looked at
  fitNote_->setVisible(!fitNote_->text().isEmpty());

  // Every bin is reached in the window, by the scroll bar where the rows do
  // not hold them all: the note that only some are listed would be untrue.
  noteLabel_->setVisible(false);
  noteTextLabel_->setVisible(false);
  firstBin_ = 1;
  FillTable();
  emit VariogramShown();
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

void MainWindow::RememberRecentFile(const QString& path) {
  const QString absolute = QFileInfo(path).absoluteFilePath();
  recentFiles_.removeAll(absolute);
  recentFiles_.prepend(absolute);
  while (recentFiles_.size() > 5) recentFiles_.removeLast();
  FillRecentMenu();
  StoreRecentFiles();
}

void MainWindow::StoreRecentFiles() const {
  if (useSettings_) QSettings().setValue(QStringLiteral("recent/files"), recentFiles_);
}

void MainWindow::FillRecentMenu() {
  recentMenu_->clear();
  for (int i = 0; i < recentFiles_.size(); ++i) {
    const QString path = recentFiles_[i];
    // Two files of one name are told apart by their folders.
    QString name = QFileInfo(path).fileName();
    const bool clash = std::count_if(recentFiles_.begin(), recentFiles_.end(), [&](const QString& other) {
                         return QFileInfo(other).fileName() == name;
                       }) > 1;
    if (clash) {
      QString folder = QFileInfo(path).absolutePath();
      const QString home = QDir::homePath();
      if (folder == home || folder.startsWith(home + QLatin1Char('/'))) folder = QLatin1Char('~') + folder.mid(home.size());
      name += QStringLiteral("  \u2014  ") + folder;
    }
    // A "&" in a file name is a letter, not the mark of a mnemonic.
    name.replace(QLatin1Char('&'), QStringLiteral("&&"));
    QAction* action = recentMenu_->addAction(QStringLiteral("&%1 %2").arg(i + 1).arg(name));
    action->setObjectName(QStringLiteral("RecentFile%1").arg(i + 1));
    action->setToolTip(PlainToolTip(path));
    action->setData(path);
    connect(action, &QAction::triggered, this, [this, path] {
      if (!QFileInfo::exists(path)) {
        recentFiles_.removeAll(path);
        FillRecentMenu();
        StoreRecentFiles();
        services_.ShowMessage(QStringLiteral("\"%1\" is no longer there and was removed from the list.").arg(path),
                              MessageButtons::Ok, kApplicationTitle);
        return;
      }
      OpenPath(path);
    });
  }
  recentMenu_->setEnabled(!recentFiles_.isEmpty());
}

QPageSize::PageSizeId MainWindow::ReportPaper() const { return paper_.value_or(LocalePageSize(QLocale())); }

void MainWindow::SetReportPaper(std::optional<QPageSize::PageSizeId> paper) {
  paper_ = paper;
  const QPageSize::PageSizeId shown = ReportPaper();
  findChild<QAction*>(QStringLiteral("PaperA4"))->setChecked(shown == QPageSize::A4);
  findChild<QAction*>(QStringLiteral("PaperLetter"))->setChecked(shown == QPageSize::Letter);
}

void MainWindow::UseSettings() {
  useSettings_ = true;
  const QSettings settings;
  // Size and place of the last session; a damaged value leaves the window
  // at its designed size, centred.
  restoreGeometry(settings.value(QStringLiteral("window/geometry")).toByteArray());
  company_->setText(settings.value(QStringLiteral("header/company")).toString());
  address_->setText(settings.value(QStringLiteral("header/address")).toString());
  project_->setText(settings.value(QStringLiteral("header/project")).toString());
  // Only a true or false stored there changes the switch: a damaged value
  // leaves the logo on, as it is by default.
  const QVariant logo = settings.value(QStringLiteral("report/logo"), true);
  const QString logo_text = logo.toString().trimmed().toLower();
  printLogo_->setChecked(logo_text != QLatin1String("false"));
  VariogramOptions options;
  for (const QString& azimuth : settings.value(QStringLiteral("analysis/directions")).toStringList()) {
    bool ok = false;
    const double value = azimuth.toDouble(&ok);
    if (ok) options.Azimuths.push_back(value);
  }
  options.Tolerance = settings.value(QStringLiteral("analysis/tolerance"), 22.5).toDouble();
  if (settings.contains(QStringLiteral("analysis/bandwidth"))) options.Bandwidth = settings.value(QStringLiteral("analysis/bandwidth")).toDouble();
  options.Estimate = settings.value(QStringLiteral("analysis/robust"), false).toBool() ? Estimator::CressieHawkins : Estimator::Classical;
  if (CheckVariogramOptions(options).empty() && RepeatedDirection(options).empty()) {  // a damaged file changes nothing
    NormaliseAzimuths(options);
    state_.Options = options;
  }
  if (const std::optional<QPageSize::PageSizeId> paper = PageSizeFromName(settings.value(QStringLiteral("report/paper")).toString())) {
    SetReportPaper(*paper);
  }
  robust_->setChecked(state_.Options.Estimate == Estimator::CressieHawkins);
  pairCounts_->setChecked(settings.value(QStringLiteral("analysis/pairCounts"), false).toBool());
  if (const std::optional<Weighting> weights = WeightingFromName(settings.value(QStringLiteral("fit/weights")).toString().toStdString())) {
    fitSettings_.Weights = *weights;
  }
  const qlonglong min_pairs = settings.value(QStringLiteral("fit/minPairs"), 1).toLongLong();
  if (min_pairs >= 1) fitSettings_.MinPairs = min_pairs;
  recentFiles_ = settings.value(QStringLiteral("recent/files")).toStringList().mid(0, 5);
  FillRecentMenu();
}

void MainWindow::SaveSettings() const {
  if (!useSettings_) return;
  QSettings settings;
  settings.setValue(QStringLiteral("window/geometry"), saveGeometry());
  settings.setValue(QStringLiteral("header/company"), company_->text());
  settings.setValue(QStringLiteral("header/address"), address_->text());
  settings.setValue(QStringLiteral("header/project"), project_->text());
  settings.setValue(QStringLiteral("report/logo"), printLogo_->isChecked());
  if (paper_) settings.setValue(QStringLiteral("report/paper"), *paper_ == QPageSize::A4 ? QStringLiteral("A4") : QStringLiteral("Letter"));
  QStringList azimuths;
  for (const double azimuth : state_.Options.Azimuths) azimuths << QString::number(azimuth, 'g', 17);
  settings.setValue(QStringLiteral("analysis/directions"), azimuths);
  settings.setValue(QStringLiteral("analysis/tolerance"), state_.Options.Tolerance);
  if (state_.Options.Bandwidth) settings.setValue(QStringLiteral("analysis/bandwidth"), *state_.Options.Bandwidth);
  else settings.remove(QStringLiteral("analysis/bandwidth"));
  settings.setValue(QStringLiteral("analysis/robust"), state_.Options.Estimate == Estimator::CressieHawkins);
  settings.setValue(QStringLiteral("analysis/pairCounts"), pairCounts_->isChecked());
  settings.setValue(QStringLiteral("fit/weights"), QString::fromLatin1(WeightingName(fitSettings_.Weights).data()));
  settings.setValue(QStringLiteral("fit/minPairs"), static_cast<qlonglong>(fitSettings_.MinPairs));
  StoreRecentFiles();
}

namespace {

// One settings key per file: the path percent-encoded, so that its slashes
// make no groups.
QString ImportKey(const QString& path) {
  return QStringLiteral("import/") + QString::fromLatin1(QUrl::toPercentEncoding(QFileInfo(path).absoluteFilePath()));
}

}  // namespace

std::optional<QStringList> MainWindow::StoredImport(const QString& path) const {
  if (!useSettings_) return std::nullopt;
  const QVariant texts = QSettings().value(ImportKey(path));
  if (!texts.isValid()) return std::nullopt;
  return texts.toStringList();
}

void MainWindow::StoreImport(const QString& path, const QStringList& texts) const {
  if (useSettings_) QSettings().setValue(ImportKey(path), texts);
}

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
  activateWindow();  // Esc reaches the window even where a closing dialog left the focus elsewhere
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

}  // namespace kardelo
