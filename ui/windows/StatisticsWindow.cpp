/*
 * Computes and shows the distribution of the included values, with optional declustering weights.
 * Refresh and SetChoice lead to StartValues, which computes in a background job; TakeFigures then
 * replaces the members and pictures that the views paint. CalculateCurve tries cell sizes in a
 * second job, and the size picked returns through SetChoice. Clicks and drags set flags in
 * chosen_, one per included point, which ChosenChanged carries to the plots and the location map.
 * The window must be visible before Refresh, since StartValues does nothing while it is hidden.
 */
#include "ui/windows/StatisticsWindow.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolTip>
#include <QVBoxLayout>
#include <QScrollArea>
#include <QStyle>
#include <QResizeEvent>
#include <algorithm>
#include <cmath>

#include "core/state/Memory.h"
#include "core/formats/NumberFormat.h"
#include "draw/LocaleFormat.h"
#include "ui/commands/CalculateCommand.h"
#include "ui/windows/LocationMapWindow.h"
#include "ui/windows/MainWindow.h"
#include "ui/windows/ViewWindow.h"

namespace kardelo {
namespace {

// For display only: choice_ and curve_ keep their full doubles, so a number read back from a box
// can differ slightly from the one written into it.
QString Number(double value) { return ToQ(SignificantText(value, 6)); }
QString Whole(std::size_t count) { return ToQ(FormatNumber(static_cast<double>(count), NumberPattern::Whole)); }
// `share` is a fraction: 0.125 is multiplied to 12.5 before it is given three significant digits.
QString Percent(double share) { return ToQ(SignificantText(share * 100, 3)) + QStringLiteral(" %"); }

// The curve's axis: in 3-D the cells' width, their height a factor of it.
QString CurveTitle(bool space, double vertical) {
  return space ? QStringLiteral("Cell width (cells %1 times as high)").arg(Number(vertical)) : QStringLiteral("Cell size");
}

// What the figures of one point take at most while they are made: its
// value, weight, probability point (and the copy sorted inside), index
// among the loaded points and choice flag, twice over for the copies a
// new set is built in while the old one is shown.
constexpr double kBytesPerValue = 2.0 * (8 + 8 + 32 + 16 + 8 + 1);
// What cell declustering takes per point: its cell key and weight for each origin.
constexpr double kBytesPerCurvePoint = 64.0;

// The lines of a bar listed when hovering it, at most.
constexpr std::size_t kListedLines = 12;

// A limit of 0 means that none was set, and the default takes its place. StartValues holds this
// against 146 bytes per value (2 x 73), so a limit of 1,000,000,000 bytes admits about 6.8 million
// values; CalculateCurve counts 64 bytes per point instead.
std::size_t MemoryLimitOf(CommandWindow& window) {
  const std::size_t limit = window.Engine().MemoryLimit;
  return limit ? limit : DefaultMemoryLimit();
}

}  // namespace

// The histogram: hovering a bar tells its values, a click chooses them
// (Ctrl adds them to the values chosen).
class StatisticsWindow::HistogramView : public QWidget {
 public:
  explicit HistogramView(StatisticsWindow& owner) : QWidget(&owner), owner_(owner) {
    setObjectName(QStringLiteral("HistogramView"));
    setAccessibleName(QStringLiteral("Histogram"));
    setMouseTracking(true);
    setMinimumSize(260, 170);
  }
  // The rectangle, picture and font must be the ones paintEvent passes, or the bar found would not
  // be the bar drawn under the pointer.
  std::optional<std::size_t> BarAt(QPointF pixel) const {
    return HistogramBarAt(QRectF(rect()), owner_.histogramPicture_, QApplication::font(), pixel);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    PaintHistogram(painter, QRectF(rect()), owner_.histogramPicture_, QApplication::font());
  }
  void mouseMoveEvent(QMouseEvent* event) override {
    const std::optional<std::size_t> bar = BarAt(event->position());
    const QString text = bar ? owner_.DescribeBar(*bar) : QString();
    owner_.info_->setText(text);
    if (text.isEmpty()) QToolTip::hideText();
    else QToolTip::showText(event->globalPosition().toPoint(), text, this);
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    // A click beside the bars passes no bar on: without Ctrl that clears the choice, with Ctrl it
    // leaves the choice as it was.
    if (event->button() == Qt::LeftButton) owner_.ChooseBar(BarAt(event->position()), event->modifiers() & Qt::ControlModifier);
  }

 private:
  StatisticsWindow& owner_;
};

// The probability plot: hovering a point tells its value and line; a click
// chooses it, a dragged rectangle the points in it (Ctrl adds them).
class StatisticsWindow::ProbabilityView : public QWidget {
 public:
  explicit ProbabilityView(StatisticsWindow& owner) : QWidget(&owner), owner_(owner) {
    setObjectName(QStringLiteral("ProbabilityView"));
    setAccessibleName(QStringLiteral("Probability plot"));
    setMouseTracking(true);
    setMinimumSize(260, 170);
  }
  // Laid out anew at each call from the current size and picture, so no stored layout can go stale
  // after a resize or new figures.
  ProbabilityLayout Layout() const { return LayOutProbability(QRectF(rect()), owner_.probabilityPicture_, QApplication::font()); }
  std::optional<std::size_t> PointAt(QPointF pixel) const {
    return ProbabilityPointAt(QRectF(rect()), owner_.probabilityPicture_, QApplication::font(), pixel, 6);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    PaintProbability(painter, QRectF(rect()), owner_.probabilityPicture_, QApplication::font());
  }
  void mousePressEvent(QMouseEvent* event) override {
    // Only a press inside the plot's frame sets from_. A release without it is ignored, so a click
    // on the axis texts does not clear the choice.
    if (event->button() != Qt::LeftButton || !Layout().Plot.contains(event->position())) return;
    from_ = event->position();
  }
  void mouseMoveEvent(QMouseEvent* event) override {
    // While the left button drags, the rectangle follows the pointer and the hover text is
    // skipped.
    if (from_ && (event->buttons() & Qt::LeftButton)) {
      const ProbabilityLayout layout = Layout();
      // The rectangle is kept in data units, the same that ChooseRegion takes. It is normalized
      // because a drag may run in any direction, and opposite corners would otherwise give a
      // negative width or height.
      owner_.probabilityPicture_.Region = QRectF(layout.ToData(*from_), layout.ToData(event->position())).normalized();
      update();
      return;
    }
    const std::optional<std::size_t> point = PointAt(event->position());
    const QString text = point ? owner_.DescribeValue(*point) : QString();
    owner_.info_->setText(text);
    if (text.isEmpty()) QToolTip::hideText();
    else QToolTip::showText(event->globalPosition().toPoint(), text, this);
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton || !from_) return;
    const QPointF from = *from_;
    // The drag's state is cleared before the choice is made, so that the rectangle is gone in the
    // repaint that ChosenChanged asks for. The start point was copied out just above.
    from_.reset();
    owner_.probabilityPicture_.Region.reset();
    const bool add = event->modifiers() & Qt::ControlModifier;
    // A hand that trembles still clicks: a move of 2 by 3 pixels is about 3.6 long and counts as a
    // click, one of 3 by 4 is 5 long and chooses a region.
    if (QLineF(from, event->position()).length() > 4) {
      const ProbabilityLayout layout = Layout();
      owner_.ChooseRegion(QRectF(layout.ToData(from), layout.ToData(event->position())).normalized(), add);
      return;
    }
    // As in the histogram, a click that hits no point clears the choice unless Ctrl is held.
    owner_.ChoosePoint(PointAt(event->position()), add);
  }

 private:
  StatisticsWindow& owner_;
  std::optional<QPointF> from_;
};

// The declustered mean against the cell size: a click picks a size.
class StatisticsWindow::CurveView : public QWidget {
 public:
  explicit CurveView(StatisticsWindow& owner) : QWidget(&owner), owner_(owner) {
    setObjectName(QStringLiteral("DeclusteringCurveView"));
    setAccessibleName(QStringLiteral("Declustered mean against cell size"));
    setMouseTracking(true);
    setMinimumSize(260, 110);
  }
  std::optional<std::size_t> SizeAt(QPointF pixel) const {
    return DeclusteringSizeAt(QRectF(rect()), owner_.curvePicture_, QApplication::font(), pixel);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    PaintDeclustering(painter, QRectF(rect()), owner_.curvePicture_, QApplication::font());
  }
  void mouseMoveEvent(QMouseEvent* event) override {
    const std::optional<std::size_t> size = SizeAt(event->position());
    // The picture is filled while the curve is still being made, so the index is held against the
    // means that are there.
    if (!size || *size >= owner_.curvePicture_.Means.size()) {
      QToolTip::hideText();
      return;
    }
    const QString text = QStringLiteral("Cell size %1: declustered mean %2")
                             .arg(Number(owner_.curvePicture_.Sizes[*size]), Number(owner_.curvePicture_.Means[*size]));
    owner_.info_->setText(text);
    QToolTip::showText(event->globalPosition().toPoint(), text, this);
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton) return;
    // PickSize returns at once while curve_ is empty, so a click on a curve that is still growing
    // picks nothing. The size becomes a choice only from the finished curve.
    if (const std::optional<std::size_t> size = SizeAt(event->position())) owner_.PickSize(*size, true);
  }

 private:
  StatisticsWindow& owner_;
};

// Builds all the controls, connects them and ends with Drop, which touches nearly all of them and
// therefore has to come last. Widgets made with `this` as parent move to `content` once its layout
// takes them. Initial values are set before the matching connect, so that they do not count as the
// user's edits.
StatisticsWindow::StatisticsWindow(MainWindow& window) : QWidget(&window, Qt::Window), window_(window) {
  setObjectName(QStringLiteral("StatisticsWindow"));
  setWindowTitle(QStringLiteral("Statistics & Histogram"));
  // Everything scrolls inside the window, which fits a small screen at a
  // large scale (1280 x 1024 at twice the size) rather than running off it.
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(this);
  scroll->setObjectName(QStringLiteral("StatisticsScroll"));
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  auto* content = new QWidget(scroll);
  auto* layout = new QVBoxLayout(content);
  title_ = new QLabel(this);
  title_->setObjectName(QStringLiteral("StatisticsTitle"));
  // The title carries the parameter's name, and as plain text a "<" in it is shown as a letter
  // rather than read as markup.
  title_->setTextFormat(Qt::PlainText);
  title_->setWordWrap(true);
  layout->addWidget(title_);

  auto* body = new QHBoxLayout;
  body_ = body;
  summaryTable_ = new QTableWidget(this);
  summaryTable_->setObjectName(QStringLiteral("StatisticsSummary"));
  summaryTable_->setAccessibleName(QStringLiteral("Summary statistics"));
  summaryTable_->setColumnCount(2);
  summaryTable_->setHorizontalHeaderLabels({QStringLiteral("Statistic"), QStringLiteral("Value")});
  summaryTable_->verticalHeader()->setVisible(false);
  summaryTable_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Tab leaves the table for the next control instead of walking through its cells.
  summaryTable_->setTabKeyNavigation(false);
  summaryTable_->horizontalHeader()->setStretchLastSection(true);
  summaryTable_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  summaryTable_->verticalHeader()->setDefaultSectionSize(summaryTable_->fontMetrics().lineSpacing() + 6);
  // Measured with the current font on a sample of a long label and a number in scientific form, so
  // the width follows the font. FillSummary may widen the table later.
  summaryTable_->setMinimumWidth(summaryTable_->fontMetrics().horizontalAdvance(QStringLiteral("Coefficient of variation  -0.00000e+00")) + 30);
  body->addWidget(summaryTable_);

  tabs_ = new QTabWidget(this);
  tabs_->setObjectName(QStringLiteral("StatisticsTabs"));
  // The histogram and its bins.
  auto* histogram_page = new QWidget(tabs_);
  auto* histogram_layout = new QVBoxLayout(histogram_page);
  histogramView_ = new HistogramView(*this);
  histogram_layout->addWidget(histogramView_, 1);
  auto* histogram_row = new QHBoxLayout;
  auto* bins_label = new QLabel(QStringLiteral("&Bins"), histogram_page);
  bins_ = new QSpinBox(histogram_page);
  bins_->setObjectName(QStringLiteral("HistogramBins"));
  bins_->setAccessibleName(QStringLiteral("Bins"));
  // The range lifts the box from 0 to 1, which is a change of value. It happens before
  // valueChanged is connected, or binsEdited_ would be set from the start.
  bins_->setRange(1, 500);
  // The value is reported once the typing is finished: on the way to 25 no histogram of 2 bins is
  // computed.
  bins_->setKeyboardTracking(false);
  bins_label->setBuddy(bins_);
  binRule_ = new QLabel(histogram_page);
  binRule_->setObjectName(QStringLiteral("HistogramRule"));
  binRule_->setTextFormat(Qt::PlainText);
  binRule_->setWordWrap(true);  // the rule's sentence is the widest part of the page
  histogramLog_ = new QCheckBox(QStringLiteral("&Log scale"), histogram_page);
  histogramLog_->setObjectName(QStringLiteral("HistogramLog"));
  histogram_row->addWidget(bins_label);
  histogram_row->addWidget(bins_);
  histogram_row->addWidget(binRule_, 1);
  histogram_row->addWidget(histogramLog_);
  histogram_layout->addLayout(histogram_row);
  tabs_->addTab(histogram_page, QStringLiteral("Histogram"));
  connect(bins_, &QSpinBox::valueChanged, this, [this] {
    // From here on the typed count replaces the proposed one, until Drop resets the flag.
    // TakeFigures blocks the box's signals when it writes the count itself, so that only the user
    // gets here.
    binsEdited_ = true;
    StartValues();
  });
  connect(histogramLog_, &QCheckBox::toggled, this, [this] { StartValues(); });

  // The probability plot.
  auto* probability_page = new QWidget(tabs_);
  auto* probability_layout = new QVBoxLayout(probability_page);
  probabilityView_ = new ProbabilityView(*this);
  probability_layout->addWidget(probabilityView_, 1);
  lognormal_ = new QCheckBox(QStringLiteral("L&ognormal (values on a log scale)"), probability_page);
  lognormal_->setObjectName(QStringLiteral("ProbabilityLognormal"));
  probability_layout->addWidget(lognormal_);
  tabs_->addTab(probability_page, QStringLiteral("Probability Plot"));
  connect(lognormal_, &QCheckBox::toggled, this, [this] { StartValues(); });

  // Declustering.
  auto* declustering_page = new QWidget(tabs_);
  auto* declustering_layout = new QVBoxLayout(declustering_page);
  auto* method_row = new QHBoxLayout;
  auto* method_label = new QLabel(QStringLiteral("M&ethod"), declustering_page);
  method_ = new QComboBox(declustering_page);
  method_->setObjectName(QStringLiteral("DeclusterMethod"));
  method_->setAccessibleName(QStringLiteral("Declustering method"));
  // Each item carries its enum value as data. The method is read and looked up by that value, so
  // the order of the items is free, except that the first one is the fallback when a value is not
  // found.
  method_->addItem(QStringLiteral("None: every point weighs the same"), static_cast<int>(DeclusteringMethod::None));
  method_->addItem(QStringLiteral("Cell declustering"), static_cast<int>(DeclusteringMethod::Cell));
  method_->addItem(QStringLiteral("Polygonal (nearest-neighbour areas, 2-D)"), static_cast<int>(DeclusteringMethod::Polygon));
  method_label->setBuddy(method_);
  method_row->addWidget(method_label);
  method_row->addWidget(method_, 1);
  declustering_layout->addLayout(method_row);
  auto* cells = new QHBoxLayout;
  // Makes a number box with a width measured in digits of its font. The texts are checked only
  // when they are used, by ReadTypedNumber and the tests after it.
  const auto box = [&](const char* name, const QString& accessible) {
    auto* edit = new QLineEdit(declustering_page);
    edit->setObjectName(QLatin1String(name));
    edit->setAccessibleName(accessible);
    edit->setMaximumWidth(edit->fontMetrics().horizontalAdvance(QStringLiteral("0000000.00")) + 12);
    edit->setMinimumWidth(edit->fontMetrics().horizontalAdvance(QStringLiteral("00000.000")) + 12);
    return edit;
  };
  smallest_ = box("DeclusterSmallest", QStringLiteral("Smallest cell size"));
  largest_ = box("DeclusterLargest", QStringLiteral("Largest cell size"));
  sizes_ = new QSpinBox(declustering_page);
  sizes_->setObjectName(QStringLiteral("DeclusterSizes"));
  sizes_->setAccessibleName(QStringLiteral("Cell sizes"));
  sizes_->setRange(2, 1000);
  // A starting value only: FillCellBoxes replaces it with the proposed count when points are
  // there.
  sizes_->setValue(25);
  origins_ = new QSpinBox(declustering_page);
  origins_->setObjectName(QStringLiteral("DeclusterOrigins"));
  origins_->setAccessibleName(QStringLiteral("Origins"));
  origins_->setRange(1, 100);
  origins_->setValue(5);
  // Two short rows, so that the page fits a small screen at a large scale.
  auto* counts = new QHBoxLayout;
  const auto caption = [&](QHBoxLayout* row, const QString& text) {
    auto* label = new QLabel(text, declustering_page);
    label->setTextFormat(Qt::PlainText);
    row->addWidget(label);
  };
  caption(cells, QStringLiteral("Cells from"));
  cells->addWidget(smallest_);
  caption(cells, QStringLiteral("to"));
  cells->addWidget(largest_);
  cells->addStretch(1);
  caption(counts, QStringLiteral("in"));
  counts->addWidget(sizes_);
  caption(counts, QStringLiteral("sizes,"));
  counts->addWidget(origins_);
  caption(counts, QStringLiteral("origins"));
  curveButton_ = new QPushButton(QStringLiteral("Calculate C&urve"), declustering_page);
  curveButton_->setObjectName(QStringLiteral("DeclusterCurve"));
  counts->addWidget(curveButton_);
  counts->addStretch(1);
  declustering_layout->addLayout(cells);
  declustering_layout->addLayout(counts);
  curveView_ = new CurveView(*this);
  declustering_layout->addWidget(curveView_, 1);
  auto* pick_row = new QHBoxLayout;
  pickMinimum_ = new QRadioButton(QStringLiteral("Mi&nimum mean (the rich zones were sampled densely)"), declustering_page);
  pickMinimum_->setObjectName(QStringLiteral("DeclusterPickMinimum"));
  // Checked before the toggled signals are connected, so building the window applies no pick.
  pickMinimum_->setChecked(true);
  pickMaximum_ = new QRadioButton(QStringLiteral("Ma&ximum mean (the poor zones were)"), declustering_page);
  pickMaximum_->setObjectName(QStringLiteral("DeclusterPickMaximum"));
  auto* picks = new QButtonGroup(this);
  picks->addButton(pickMinimum_);
  picks->addButton(pickMaximum_);
  auto* picks_column = new QVBoxLayout;
  picks_column->addWidget(pickMinimum_);
  picks_column->addWidget(pickMaximum_);
  pick_row->addLayout(picks_column);
  pick_row->addStretch(1);
  declustering_layout->addLayout(pick_row);
  // The cell size and the height factor under the picks, so that the page
  // keeps its width at a large scale.
  auto* size_row = new QHBoxLayout;
  auto* size_label = new QLabel(QStringLiteral("Cell si&ze"), declustering_page);
  cellSize_ = box("DeclusterCellSize", QStringLiteral("Cell size"));
  size_label->setBuddy(cellSize_);
  // The cell size above the height factor, so that the row keeps its width
  // at a large scale.
  auto* sizes_grid = new QGridLayout;
  sizes_grid->addWidget(size_label, 0, 0);
  sizes_grid->addWidget(cellSize_, 0, 1);
  size_row->addLayout(sizes_grid);
  size_row->addStretch(1);
  verticalLabel_ = new QLabel(QStringLiteral("Hei&ght factor"), declustering_page);
  vertical_ = box("DeclusterVerticalFactor", QStringLiteral("Height factor of the cells"));
  vertical_->setText(QStringLiteral("1"));
  const QString vertical_tip = QStringLiteral("For points with an elevation the cells are cuboids: their height is their width times this "
                                              "factor (GSLIB declus's anisotropy factor), for each cell size of the curve too");
  vertical_->setToolTip(vertical_tip);
  verticalLabel_->setToolTip(vertical_tip);
  verticalLabel_->setBuddy(vertical_);
  sizes_grid->addWidget(verticalLabel_, 1, 0);
  sizes_grid->addWidget(vertical_, 1, 1);
  declustering_layout->addLayout(size_row);
  choiceNote_ = new QLabel(declustering_page);
  choiceNote_->setObjectName(QStringLiteral("DeclusterChoiceNote"));
  choiceNote_->setTextFormat(Qt::PlainText);
  choiceNote_->setWordWrap(true);
  declustering_layout->addWidget(choiceNote_);
  auto* use_row = new QHBoxLayout;
  inUse_ = new QLabel(declustering_page);
  inUse_->setObjectName(QStringLiteral("DeclusterInUse"));
  inUse_->setTextFormat(Qt::PlainText);
  inUse_->setWordWrap(true);
  use_ = new QPushButton(QStringLiteral("Use in the &Analysis"), declustering_page);
  use_->setObjectName(QStringLiteral("UseDeclustering"));
  use_->setToolTip(QStringLiteral("The next calculation (and the shown variogram, calculated again) takes these weights: "
                                  "the normal scores and the reference variance on the plot are weighted by them"));
  use_row->addWidget(inUse_, 1);
  use_row->addWidget(use_);
  declustering_layout->addLayout(use_row);
  tabs_->addTab(declustering_page, QStringLiteral("Declustering"));

  // `activated` comes from the user's choice alone, not from setCurrentIndex. The handler starts
  // from choice_, so that the cell size and height factor survive a change to another method and
  // back.
  connect(method_, &QComboBox::activated, this, [this] {
    DeclusteringChoice choice = choice_;
    choice.Method = static_cast<DeclusteringMethod>(method_->currentData().toInt());
    choice.OriginOffsets = origins_->value();
    // Written as a negation so that a size that is not a number is replaced as well as 0.
    if (choice.Method == DeclusteringMethod::Cell && !(choice.CellSize > 0)) {
      // A size is needed at once: the picked one of a curve, else the boxes' smallest.
      const std::optional<double> smallest = ReadTypedNumber(smallest_->text());
      // With a finished curve the size is the one at its minimum or maximum mean, whichever radio
      // button is on. Without one the text of the smallest size is used, if it is a positive
      // number.
      if (curve_ && !curve_->CellSizes.empty()) choice.CellSize = curve_->CellSizes[PickCellSize(*curve_, Pick())];
      else if (smallest && *smallest > 0) choice.CellSize = *smallest;
    }
    SetChoice(choice);
  });
  connect(curveButton_, &QPushButton::clicked, this, [this] { CalculateCurve(); });
  // A switch of the pair sends a toggled signal from both buttons. Each handler acts only when its
  // own button goes on, so one switch applies one pick.
  connect(pickMinimum_, &QRadioButton::toggled, this, [this](bool on) {
    if (on) ApplyPick();
  });
  connect(pickMaximum_, &QRadioButton::toggled, this, [this](bool on) {
    if (on) ApplyPick();
  });
  connect(cellSize_, &QLineEdit::returnPressed, this, [this] {
    const std::optional<double> size = ReadTypedNumber(cellSize_->text());
    // The test refuses 0, negative numbers and values that are not numbers, and choice_ stays as
    // it was.
    if (!size || !(*size > 0)) {
      choiceNote_->setText(QStringLiteral("The cell size must be a number above 0."));
      return;
    }
    const std::optional<double> factor = TypedFactor();
    if (!factor) return;
    // Set before SetChoice, since the note written when the new figures arrive tells a size chosen
    // by hand from a picked one.
    pickedByHand_ = true;
    SetChoice(DeclusteringChoice{DeclusteringMethod::Cell, *size, origins_->value(), std::nullopt, *factor});
  });
  connect(vertical_, &QLineEdit::returnPressed, this, [this] {
    const std::optional<double> factor = TypedFactor();
    if (!factor) return;
    // The curve's means were of the cells' old height.
    if (*factor != choice_.VerticalFactor) {
      // The job goes as well as the curve: one still running was started with the old factor and
      // would bring back means that do not belong to the new one.
      curveJob_.Drop();
      curve_.reset();
      curvePicture_ = DeclusteringPicture{};
      curveView_->update();
    }
    DeclusteringChoice choice = choice_;
    choice.VerticalFactor = *factor;
    SetChoice(choice);
  });
  connect(use_, &QPushButton::clicked, this, [this] { UseDeclustering(); });

  body->addWidget(tabs_, 1);
  layout->addLayout(body, 1);

  info_ = new QLabel(this);
  info_->setObjectName(QStringLiteral("StatisticsInfo"));
  info_->setTextFormat(Qt::PlainText);
  info_->setWordWrap(true);
  info_->setMinimumHeight(info_->fontMetrics().lineSpacing() * 2);
  layout->addWidget(info_);
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  clear_ = new QPushButton(QStringLiteral("&Clear Choice"), this);
  clear_->setObjectName(QStringLiteral("ClearChosenValues"));
  // Choosing no point without adding is how the choice is emptied; it takes the same way through
  // ChosenChanged as a click beside the points.
  connect(clear_, &QPushButton::clicked, this, [this] { ChoosePoint(std::nullopt, false); });
  mask_ = new QPushButton(QStringLiteral("&Mask Chosen Points"), this);
  mask_->setObjectName(QStringLiteral("MaskChosenValues"));
  mask_->setToolTip(QStringLiteral("Leave the chosen values out of every analysis (the location map lists them and can take them back)"));
  connect(mask_, &QPushButton::clicked, this, [this] { MaskChosen(); });
  row->addWidget(clear_);
  row->addWidget(mask_);
  layout->addLayout(row);
  // The content's layout has to be in place before the scroll area takes the widget, or the
  // content would not show.
  scroll->setWidget(content);
  outer->addWidget(scroll);
  // Room for the summary and a plot at least; the rest scrolls.
  setMinimumSize(420, 320);
  CloseWithKeys(this);
  ResizeWithinScreen(this, QSize(1100, 720));
  Drop();
}

// Puts the summary beside the tabs when the window is wide enough and above them when it is not.
// The limit is computed at each resize, because FillSummary can raise the table's minimum width.
void StatisticsWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Side by side the summary and the tabs need both their widths and the
  // spacing between them, and the content's margins around.
  const QMargins margins = body_->parentWidget() ? body_->parentWidget()->contentsMargins() : QMargins();
  const int content_margins = margins.left() + margins.right() + 2 * style()->pixelMetric(QStyle::PM_LayoutLeftMargin);
  // The larger of the table's two minimum widths counts, since the one set by hand may exceed the
  // hint. The scroll bar's width is always included, so that the bar's appearing does not take
  // room from the pair. A width equal to the sum is still side by side.
  const int side_by_side = std::max(summaryTable_->minimumWidth(), summaryTable_->minimumSizeHint().width()) +
                           tabs_->minimumSizeHint().width() + body_->spacing() + content_margins +
                           style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  const QBoxLayout::Direction direction = width() >= side_by_side ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
  if (body_->direction() != direction) body_->setDirection(direction);
}

StatisticsWindow::~StatisticsWindow() = default;

// Empties everything computed from the points and drops both jobs, but keeps the user's settings:
// choice_, the text boxes and binsEdited_. Drop builds on it when the data goes, and StartValues
// uses it alone when the points would take too much memory.
void StatisticsWindow::ClearFigures() {
  valuesJob_.Drop();
  curveJob_.Drop();
  samples_.reset();
  loadedIndex_.clear();
  summary_.reset();
  histogram_ = Histogram{};
  barStart_.clear();
  points_.clear();
  histogramPicture_ = HistogramPicture{};
  probabilityPicture_ = ProbabilityPicture{};
  curvePicture_ = DeclusteringPicture{};
  curve_.reset();
  pickedByHand_ = false;
  weights_.clear();
  weightsOf_.reset();
  weightsChoice_ = {};
  chosen_.clear();
  // The rings on the map stand for chosen_, which has just been emptied, so they go with it. No
  // map is opened for this.
  if (auto* map = window_.Views().findChild<LocationMapWindow*>(QStringLiteral("LocationMapWindow"), Qt::FindDirectChildrenOnly)) {
    map->MarkPoints({});
  }
  title_->clear();
  FillSummary();
  ShowChoiceNote();
  mask_->setEnabled(false);
  clear_->setEnabled(false);
  histogramView_->update();
  probabilityView_->update();
  curveView_->update();
}

// Returns the window to its state without data, the settings included. choice_ is taken again from
// the analysis, so a choice tried here but not put to use is lost.
void StatisticsWindow::Drop() {
  ClearFigures();
  // The next histogram takes the proposed number of bins again.
  binsEdited_ = false;
  choice_ = window_.State().Prepare.Declustering;
  {
    const QSignalBlocker quiet(method_);
    method_->setCurrentIndex(std::max(0, method_->findData(static_cast<int>(choice_.Method))));
  }
  // An empty text is also the sign by which Refresh knows that default cell sizes have to be
  // filled in.
  smallest_->clear();
  largest_->clear();
  cellSize_->clear();
  vertical_->setText(Number(choice_.VerticalFactor));
  title_->clear();
  binRule_->clear();
  choiceNote_->clear();
  info_->setText(QStringLiteral("No file is open."));
  FillSummary();
  ShowChoiceNote();
  mask_->setEnabled(false);
  clear_->setEnabled(false);
  histogramView_->update();
  probabilityView_->update();
  curveView_->update();
}

// Brings the window up to date with the state, and is meant to be called again after each change
// of the data or the mask. With the same points it keeps the curve and the typed cell sizes and
// only has the figures made again.
void StatisticsWindow::Refresh() {
  const AnalysisState& state = window_.State();
  if (state.PointList().empty()) {
    Drop();
    return;
  }
  // Compares the shared sets themselves, not their values. samples_ is the set of the figures last
  // taken, so this is also true the first time, when it is still empty.
  const bool other_points = samples_ != state.IncludedPoints();
  if (other_points) {
    // Another mask: the curve and the weights were of the other points.
    curveJob_.Drop();
    curve_.reset();
    curvePicture_ = DeclusteringPicture{};
    pickedByHand_ = false;
    curveView_->update();
  }
  // New points bring new default sizes, even over typed ones, because the old range was fitted to
  // other points.
  if (smallest_->text().isEmpty() || other_points) FillCellBoxes();
  StartValues();
}

// Needs points in the state; Refresh has turned an empty list away before. The count goes through
// the spin box and is held to its range of 2 to 1000.
void StatisticsWindow::FillCellBoxes() {
  const CellSizeRange range = DefaultCellSizes(*window_.State().IncludedPoints());
  smallest_->setText(Number(range.Smallest));
  largest_->setText(Number(range.Largest));
  sizes_->setValue(range.Count);
}

// The one way by which a new choice enters the window: it stores the choice, brings the controls
// and the curve's mark in line with it, and starts the figures. It does not touch the analysis,
// which takes the choice only in UseDeclustering.
void StatisticsWindow::SetChoice(const DeclusteringChoice& choice) {
  choice_ = choice;
  {
    // The combo box follows the choice here and must not report the change as a new one.
    const QSignalBlocker quiet(method_);
    method_->setCurrentIndex(std::max(0, method_->findData(static_cast<int>(choice.Method))));
  }
  // The box shows a size only where it applies. choice_ keeps the size under the other methods, so
  // going back to cells finds it again.
  cellSize_->setText(choice.Method == DeclusteringMethod::Cell && choice.CellSize > 0 ? Number(choice.CellSize) : QString());
  vertical_->setText(Number(choice.VerticalFactor));
  if (curve_) {
    curvePicture_.Chosen.reset();
    for (std::size_t i = 0; i < curve_->CellSizes.size(); ++i) {
      // Exact equality is enough, because a picked size is copied from this very list. A typed
      // size that is not in the list leaves the curve without a mark.
      if (choice.Method == DeclusteringMethod::Cell && curve_->CellSizes[i] == choice.CellSize) curvePicture_.Chosen = i;
    }
    curveView_->update();
  }
  StartValues();
}

// Starts the background job that makes the figures for the current points, choice and check boxes.
// The results on show stay until TakeFigures replaces them, except when the memory limit forbids
// the new ones.
void StatisticsWindow::StartValues() {
  const AnalysisState& state = window_.State();
  // A hidden window computes nothing; ShowStatistics calls Refresh when it is shown again.
  if (state.PointList().empty() || !isVisible()) return;
  const SharedSamples samples = state.IncludedPoints();
  const SharedSamples loaded = state.Points;
  const std::size_t n = samples->Points.size();
  // The sizes are compared as doubles, so that the product cannot overflow an integer for a huge
  // count.
  if (static_cast<double>(n) * kBytesPerValue > static_cast<double>(MemoryLimitOf(window_))) {
    // Nothing shown may describe other values than the included ones.
    ClearFigures();
    info_->setText(QStringLiteral("The figures of %1 values would take about %2, more than the %3 a view may take.")
                       .arg(Whole(n), ToQ(MemoryText(static_cast<double>(n) * kBytesPerValue)),
                            ToQ(MemoryText(static_cast<double>(MemoryLimitOf(window_))))));
    return;
  }
  const DeclusteringChoice choice = choice_;
  std::shared_ptr<const std::vector<double>> kept;
  // Weights depend only on the points and the choice. When both are unchanged, as after a click on
  // a log scale or a new bin count, the job gets a copy of them instead of computing them again.
  if (weightsOf_ == samples && weightsChoice_ == choice) kept = std::make_shared<const std::vector<double>>(weights_);
  // A count of 0 tells the job to use its own proposal; the box itself cannot give 0, as its range
  // begins at 1.
  const int bins = binsEdited_ ? bins_->value() : 0;
  const bool log_histogram = histogramLog_->isChecked();
  const bool lognormal = lognormal_->isChecked();
  info_->setText(QStringLiteral("Computing the figures of %1 values\u2026").arg(Whole(n)));
  // The job works on copies of the settings and on shared point sets that it keeps alive. It reads
  // no control and no member of the window, which may change while it runs.
  valuesJob_.StartInTurn(
      [samples, loaded, choice, kept, bins, log_histogram, lognormal](std::stop_token token, const BackgroundRuns::Notify&) -> Outcome<Figures> {
        Figures made;
        std::string problem;
        // The steps sit in a function of their own so that a stop can leave them with a plain
        // return. Which outcome to give is then decided in one place below.
        [&] {
          const std::vector<double> values = ValuesOf(*samples);
          if (kept) {
            made.Weights = *kept;
          } else if (choice.Any()) {
            Outcome<std::vector<double>> weights = DeclusteringWeights(*samples, choice, token);
            // Failed weights do not end the job: they stay empty, every value counts the same, and
            // the reason is shown with the figures.
            if (weights) made.Weights = std::move(*weights);
            else made.Notes.push_back("No declustering weights: " + weights.Problem);
          }
          if (token.stop_requested()) return;
          Outcome<ValueSummary> summary = SummariseValues(values, made.Weights);
          // The summary is the one step whose failure gives no figures at all. The histogram and
          // the plot may be missing or fall back to a plain scale.
          if (!summary) {
            problem = summary.Problem;
          } else {
            made.Summary = *summary;
            made.Proposed = SturgesBinCount(values.size());
            // For 100 values the base-2 logarithm is about 6.64, rounded up to 7, plus 1 gives 8
            // bins unless a count was typed.
            const int count = bins > 0 ? bins : made.Proposed;
            Outcome<Histogram> bars = MakeHistogram(values, made.Weights, count, log_histogram);
            // When the log scale cannot be made, the same bins are tried on a linear scale, so the
            // user still sees a histogram along with the note.
            if (!bars && log_histogram) {
              made.Notes.push_back("No log scale: " + bars.Problem);
              bars = MakeHistogram(values, made.Weights, count, false);
            }
            if (bars) made.Bars = std::move(*bars);
            if (token.stop_requested()) return;
            Outcome<std::vector<ProbabilityPoint>> points =
                MakeProbabilityPlot(values, made.Weights, lognormal ? ProbabilityScale::Lognormal : ProbabilityScale::Normal);
            // Recorded before the retry below, which overwrites `points`: afterwards a plot on the
            // normal scale could not be told from a lognormal one.
            made.Lognormal = lognormal && points;
            if (!points && lognormal) {
              made.Notes.push_back("No lognormal plot: " + points.Problem);
              points = MakeProbabilityPlot(values, made.Weights, ProbabilityScale::Normal);
            }
            if (points) made.Points = std::move(*points);
            // The plot's coordinates are made here: the window's thread only takes them.
            made.Values.reserve(made.Points.size());
            made.Scores.reserve(made.Points.size());
            for (const ProbabilityPoint& p : made.Points) {
              made.Values.push_back(p.Value);
              made.Scores.push_back(p.NormalQuantile);
            }
            if (made.Lognormal) {
              // The line of the lognormal plot: the normal distribution of the log10 values.
              std::vector<double> logs(values.size());
              // Reached only when the lognormal plot succeeded. The weights still fit, since the
              // logarithms keep the order of the values.
              std::transform(values.begin(), values.end(), logs.begin(), [](double v) { return std::log10(v); });
              if (Outcome<ValueSummary> log_summary = SummariseValues(logs, made.Weights)) made.LogSummary = *log_summary;
            }
            // Each included point among the loaded ones: both in the loaded order, the masked left out.
            made.LoadedIndex.resize(samples->Points.size());
            std::size_t j = 0;
            for (std::size_t i = 0; i < samples->Points.size(); ++i) {
              while (j < loaded->Points.size() && loaded->LineOf(j) != samples->LineOf(i)) ++j;
              made.LoadedIndex[i] = j < loaded->Points.size() ? j++ : 0;
            }
          }
        }();
        // A stop is tested first, because the steps may have been left halfway and `made` would
        // then hold only part of the figures.
        if (token.stop_requested()) return Outcome<Figures>::Stopped();
        if (!problem.empty()) return Outcome<Figures>::Failure(problem);
        return Outcome<Figures>::Of(std::move(made));
      },
      [this, samples, choice](Outcome<Figures> made) {
        if (!made) {
          if (!made.Problem.empty()) info_->setText(ToQ(made.Problem));
          return;
        }
        // The points and choice handed on are the ones the job was started with, not the current
        // ones, so the weights are stored under what they were made from.
        TakeFigures(std::move(*made), samples, choice);
      });
}

// Takes over a finished set of figures as a whole and derives the offsets, pictures and texts from
// it. The order matters: FillSummary reads summary_, ShowChoiceNote reads the weights and samples,
// and ChosenChanged needs the new bins and points.
void StatisticsWindow::TakeFigures(Figures made, const SharedSamples& samples, const DeclusteringChoice& choice) {
  const AnalysisState& state = window_.State();
  const QString name = ToQ(state.ParameterName);
  // Has to be asked before samples_ is replaced in the next line.
  const bool same_points = samples_ == samples;
  samples_ = samples;
  loadedIndex_ = std::move(made.LoadedIndex);
  weights_ = std::move(made.Weights);
  weightsOf_ = samples;
  weightsChoice_ = choice;
  summary_ = made.Summary;
  histogram_ = std::move(made.Bars);
  points_ = std::move(made.Points);
  // chosen_ is indexed by included point. It survives new bins, scales or weights of the same
  // points, but for another set its indices would mean other values.
  if (!same_points) chosen_.assign(samples->Points.size(), false);
  // Running totals of the bars' counts, one entry more than there are bars: counts 3, 0, 5 give 0,
  // 3, 3, 8, so bar k covers points_ from barStart_[k] up to, not including, barStart_[k + 1].
  // This relies on points_ being in ascending order of value, like the bars.
  barStart_.assign(1, 0);
  for (const HistogramBin& bin : histogram_.Bins) barStart_.push_back(barStart_.back() + bin.Count);

  histogramPicture_ = HistogramPicture{};
  for (const HistogramBin& bin : histogram_.Bins) {
    // Neighbouring bars share an edge, so the lower one is taken from the first bar alone and n
    // bars give n + 1 edges.
    if (histogramPicture_.Edges.empty()) histogramPicture_.Edges.push_back(bin.Lower);
    histogramPicture_.Edges.push_back(bin.Upper);
    // The height is the bar's weight, while the offsets above use its count: under declustering a
    // bar of few values can be the taller one.
    histogramPicture_.Heights.push_back(bin.Weight);
  }
  histogramPicture_.LogAxis = histogram_.LogScale;
  histogramPicture_.Title = name;
  histogramPicture_.YTitle = weights_.empty() ? QStringLiteral("Frequency") : QStringLiteral("Declustered frequency");
  probabilityPicture_ = ProbabilityPicture{};
  probabilityPicture_.LogAxis = made.Lognormal;
  probabilityPicture_.Title = name;
  probabilityPicture_.Values = std::move(made.Values);
  probabilityPicture_.Scores = std::move(made.Scores);
  // The line must be in the plot's own units: the statistics of the logarithms on a lognormal
  // plot, those of the values otherwise. If the logarithms could not be summarised, no line is
  // set.
  const ValueSummary& line_of = made.Lognormal && made.LogSummary ? *made.LogSummary : *summary_;
  if (!made.Lognormal || made.LogSummary) {
    // Mean and variance are taken as a pair: the declustered ones only when both are there, so
    // that the line never mixes a weighted mean with an unweighted deviation.
    const bool weighted = line_of.DeclusteredMean && line_of.DeclusteredVariance;
    probabilityPicture_.LineMean = weighted ? *line_of.DeclusteredMean : line_of.Mean;
    probabilityPicture_.LineDeviation = weighted ? std::sqrt(*line_of.DeclusteredVariance) : line_of.StdDev;
  }
  {
    // Shows the count really used. Without the blocker the write would set binsEdited_ and start
    // the figures over again.
    const QSignalBlocker quiet(bins_);
    bins_->setValue(static_cast<int>(histogram_.Bins.size()));
  }
  QString rule = QStringLiteral("Sturges' rule, \u2308log\u2082 n\u2309 + 1, proposes %1 bins").arg(made.Proposed);
  if (binsEdited_ && bins_->value() != made.Proposed) rule += QStringLiteral("; %1 chosen").arg(bins_->value());
  binRule_->setText(rule);
  title_->setText(QStringLiteral("%1: %2 values%3%4")
                      .arg(name, Whole(samples->Points.size()))
                      .arg(state.MaskedLines.empty() ? QString() : QStringLiteral(", ") + ToQ(MaskedLinesText(state)))
                      .arg(weights_.empty() ? QString() : QStringLiteral("; weighted by ") + ToQ(DescribeDeclustering(choice, samples->HasElevation()))));
  QStringList notes;
  for (const std::string& note : made.Notes) notes << ToQ(note);
  // The notes of the job take the place of the hint. ChosenChanged, called last, replaces either
  // text when values are still chosen.
  info_->setText(notes.isEmpty() ? QStringLiteral("Hover a bar or a point to see its values; click or drag to choose values.")
                                 : notes.join(QLatin1Char(' ')));
  FillSummary();
  ShowChoiceNote();
  ChosenChanged();
}

// Writes the rows anew from summary_, and an empty table when there is none. The declustered rows
// appear only with weighted figures, so the number of rows changes.
void StatisticsWindow::FillSummary() {
  std::vector<std::pair<QString, QString>> rows;
  if (summary_) {
    const ValueSummary& s = *summary_;
    // Figures that may not exist for the values say "none" instead of a number.
    const auto optional = [](const std::optional<double>& v) { return v ? Number(*v) : QStringLiteral("none"); };
    rows = {{QStringLiteral("Count"), Whole(s.Count)},
            {QStringLiteral("Mean"), Number(s.Mean)},
            {QStringLiteral("Variance (n - 1)"), Number(s.Variance)},
            {QStringLiteral("Standard deviation"), Number(s.StdDev)},
            {QStringLiteral("Coefficient of variation"), optional(s.Cv)},
            {QStringLiteral("Skewness"), optional(s.Skewness)},
            {QStringLiteral("Minimum"), Number(s.Minimum)},
            {QStringLiteral("Lower quartile"), Number(s.Q1)},
            {QStringLiteral("Median"), Number(s.Median)},
            {QStringLiteral("Upper quartile"), Number(s.Q3)},
            {QStringLiteral("Maximum"), Number(s.Maximum)}};
    if (s.DeclusteredMean) rows.emplace_back(QStringLiteral("Declustered mean"), Number(*s.DeclusteredMean));
    if (s.DeclusteredVariance) rows.emplace_back(QStringLiteral("Declustered variance"), Number(*s.DeclusteredVariance));
  }
  summaryTable_->setRowCount(static_cast<int>(rows.size()));
  for (std::size_t r = 0; r < rows.size(); ++r) {
    summaryTable_->setItem(static_cast<int>(r), 0, new QTableWidgetItem(rows[r].first));
    auto* value = new QTableWidgetItem(rows[r].second);
    value->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    summaryTable_->setItem(static_cast<int>(r), 1, value);
  }
  summaryTable_->resizeColumnToContents(0);
  // The whole table without a sideways scroll bar.
  const int width = summaryTable_->horizontalHeader()->sectionSize(0) + summaryTable_->fontMetrics().horizontalAdvance(QStringLiteral("-0.00000e+00")) +
                    summaryTable_->verticalScrollBar()->sizeHint().width() + 2 * summaryTable_->frameWidth() + 12;
  // The minimum width only grows, so the tabs beside the table do not jump when shorter numbers
  // follow longer ones.
  summaryTable_->setMinimumWidth(std::max(summaryTable_->minimumWidth(), width));
}

// Brings the notes and the enabling of the declustering page in line with the analysis, the choice
// and the state of the curve. It only reads that state, so it can be called after any change of
// it.
void StatisticsWindow::ShowChoiceNote() {
  const DeclusteringChoice& used = window_.State().Prepare.Declustering;
  const bool space = window_.State().Points->HasElevation();
  inUse_->setText(used.Any() ? QStringLiteral("The analysis uses %1.").arg(ToQ(DescribeDeclustering(used, space)))
                             : QStringLiteral("The analysis uses no declustering."));
  // The button is on only if it would change something and the figures are there. A choice of a
  // method also needs weights, so one whose weights failed cannot be put to use.
  use_->setEnabled(!(used == choice_) && samples_ && (!choice_.Any() || !weights_.empty()));
  const bool cell = choice_.Method == DeclusteringMethod::Cell;
  for (QWidget* w :
       std::initializer_list<QWidget*>{smallest_, largest_, sizes_, origins_, curveButton_, pickMinimum_, pickMaximum_, cellSize_, vertical_}) {
    // The cell controls stay on under "None" as well, so that a curve can be made before any
    // method is chosen; picking from it then switches to cells. Under polygons they have no effect
    // and are off.
    w->setEnabled(cell || choice_.Method == DeclusteringMethod::None);
  }
  // Has to follow the loop, which has just set the same button by the method alone.
  curveButton_->setEnabled(!curveJob_.Busy() && samples_ != nullptr && (cell || choice_.Method == DeclusteringMethod::None));
  QString note;
  // A size marked on the curve is described by the curve's own means. Any other choice, such as a
  // typed size or polygons, falls to the second branch, which needs the declustered mean of the
  // summary.
  if (cell && curve_ && curvePicture_.Chosen && *curvePicture_.Chosen < curve_->Means.size()) {
    const std::size_t i = *curvePicture_.Chosen;
    note = pickedByHand_ ? QStringLiteral("Cell size %1, chosen by hand: declustered mean %2 against %3 undeclustered.")
                         : pickMinimum_->isChecked()
                               ? QStringLiteral("Cell size %1, the minimum of the declustered mean (the rich zones were sampled densely): "
                                                "%2 against %3 undeclustered.")
                               : QStringLiteral("Cell size %1, the maximum of the declustered mean (the poor zones were sampled densely): "
                                                "%2 against %3 undeclustered.");
    note = note.arg(Number(curve_->CellSizes[i]), Number(curve_->Means[i]), Number(curve_->NaiveMean));
  } else if (choice_.Any() && summary_ && summary_->DeclusteredMean) {
    note = QStringLiteral("%1: declustered mean %2 against %3 undeclustered.")
               .arg(ToQ(DescribeDeclustering(choice_, space)), Number(*summary_->DeclusteredMean), Number(summary_->Mean));
    note[0] = note[0].toUpper();
  }
  if (!curveJob_.Busy()) choiceNote_->setText(note);  // the progress of a curve stays until it ends
  // Points in 3-D are weighed in cuboid cells, whose height is asked for;
  // polygons are of the plan only, so that method is not offered for them.
  verticalLabel_->setVisible(space);
  vertical_->setVisible(space);
  if (auto* methods = qobject_cast<QStandardItemModel*>(method_->model())) {
    // The item is looked up by its value and disabled in the model, which greys out this one
    // method and leaves the others.
    if (QStandardItem* polygon = methods->item(method_->findData(static_cast<int>(DeclusteringMethod::Polygon)))) {
      polygon->setEnabled(!space);
      polygon->setToolTip(space ? QStringLiteral("Polygons weigh the points in the plan: points with an elevation are declustered by "
                                                 "cells")
                                : QString());
    }
  }
}

// Makes the declustered mean for a range of cell sizes in the background and then picks a size
// from it. All inputs are checked first, so that a refusal leaves the old curve in place.
void StatisticsWindow::CalculateCurve() {
  const AnalysisState& state = window_.State();
  if (state.PointList().empty() || curveJob_.Busy()) return;
  const std::optional<double> smallest = ReadTypedNumber(smallest_->text());
  const std::optional<double> largest = ReadTypedNumber(largest_->text());
  // The negated comparisons also refuse values that are not numbers. Equal limits are allowed and
  // give the same size several times.
  if (!smallest || !largest || !(*smallest > 0) || !(*largest >= *smallest)) {
    choiceNote_->setText(QStringLiteral("The cell sizes must be numbers above 0, the largest no smaller than the smallest."));
    return;
  }
  // The factor as typed, taken by the choice too, so that the size picked
  // from the curve has the cells' height the curve was made with.
  const std::optional<double> factor = TypedFactor();
  if (!factor) return;
  if (*factor != choice_.VerticalFactor) {
    DeclusteringChoice choice = choice_;
    choice.VerticalFactor = *factor;
    // Comes before the old curve is removed below and starts the figures again for the new factor,
    // apart from the curve's own job.
    SetChoice(choice);
  }
  const SharedSamples samples = state.IncludedPoints();
  const std::size_t n = samples->Points.size();
  if (static_cast<double>(n) * kBytesPerCurvePoint > static_cast<double>(MemoryLimitOf(window_))) {
    choiceNote_->setText(QStringLiteral("Declustering %1 points would take about %2, more than the %3 a view may take.")
                             .arg(Whole(n), ToQ(MemoryText(static_cast<double>(n) * kBytesPerCurvePoint)),
                                  ToQ(MemoryText(static_cast<double>(MemoryLimitOf(window_))))));
    return;
  }
  const CellSizeRange range{*smallest, *largest, sizes_->value()};
  // Read here and carried along, because the user can change the box while the job runs.
  const int offsets = origins_->value();
  const double vertical = choice_.VerticalFactor;
  // The old curve goes: the new one is drawn as its sizes are done.
  curve_.reset();
  // The picture goes together with curve_, so that no click can pick a size from the old one.
  curvePicture_ = DeclusteringPicture{};
  pickedByHand_ = false;
  curveView_->update();
  // Off until ShowChoiceNote finds the job ended, which also keeps a second curve from being asked
  // for meanwhile.
  curveButton_->setEnabled(false);
  choiceNote_->setText(QStringLiteral("Declustering with %1 cell sizes\u2026").arg(range.Count));
  curveJob_.Start(
      [this, samples, range, offsets, vertical](std::stop_token token,
                                                const BackgroundRuns::Notify& notify) -> Outcome<DeclusteringCurve> {
        // One size at a time, so that a stop is heard between sizes, and the
        // progress said.
        DeclusteringCurve curve;
        for (int k = 0; k < range.Count; ++k) {
          if (token.stop_requested()) return Outcome<DeclusteringCurve>::Stopped();
          // Evenly spaced with both limits included: 10 to 50 in 5 sizes gives 10, 20, 30, 40, 50.
          // The multiplication comes before the division and is done in doubles, so nothing is cut
          // off to whole steps.
          const double size = range.Count == 1 ? range.Smallest : range.Smallest + (range.Largest - range.Smallest) * k / (range.Count - 1);
          Outcome<DeclusteringCurve> one = CellDeclusteringCurve(*samples, CellSizeRange{size, size, 1}, offsets, vertical);
          // One size that fails ends the whole curve, as a pick from the remaining sizes could
          // miss the extreme.
          if (!one) return Outcome<DeclusteringCurve>::Failure(one.Problem);
          curve.CellSizes.push_back(one->CellSizes.front());
          curve.Means.push_back(one->Means.front());
          curve.NaiveMean = one->NaiveMean;
          // The curve grows as its sizes are done.
          notify([this, k, count = range.Count, sizes = curve.CellSizes, means = curve.Means, naive = curve.NaiveMean,
                  space = samples->HasElevation(), vertical] {
            // These lines touch widgets and so depend on `notify` running them on the window's
            // thread. The sizes and means were copied for them, because the job goes on appending
            // to its own lists. curve_ stays empty, which marks the curve as unfinished.
            const QString title = CurveTitle(space, vertical);
            choiceNote_->setText(QStringLiteral("Declustering: %1 of %2 cell sizes done\u2026").arg(k + 1).arg(count));
            curvePicture_ = DeclusteringPicture{};
            curvePicture_.Sizes = sizes;
            curvePicture_.Means = means;
            curvePicture_.PlainMean = naive;
            curvePicture_.XTitle = title;
            curvePicture_.YTitle = QStringLiteral("Declustered mean");
            curveView_->update();
          });
        }
        return Outcome<DeclusteringCurve>::Of(std::move(curve));
      },
      [this, samples, offsets, vertical](Outcome<DeclusteringCurve> curve) {
        if (curve.Cancelled) return;
        if (!curve || samples != samples_) {
          choiceNote_->setText(ToQ(curve.Problem));
          ShowChoiceNote();
          return;
        }
        // The finished curve is stored and its picture built before ApplyPick, which reads the one
        // and marks the chosen size in the other.
        curve_ = std::move(*curve);
        curvePicture_ = DeclusteringPicture{};
        curvePicture_.Sizes = curve_->CellSizes;
        curvePicture_.Means = curve_->Means;
        curvePicture_.PlainMean = curve_->NaiveMean;
        curvePicture_.XTitle = CurveTitle(samples->HasElevation(), vertical);
        curvePicture_.YTitle = QStringLiteral("Declustered mean");
        pickedByHand_ = false;
        choiceNote_->clear();
        // PickSize reads the number of origins from this box. Putting back the number the curve
        // was made with gives the picked size the same mean in the figures as on the curve, even
        // if the box was changed meanwhile.
        origins_->setValue(offsets);
        ApplyPick();
      });
}

// Reads the height factor from its box, or says what is wrong with it and returns nothing, in
// which case callers stop without a change. Points without an elevation always give 1, whatever
// the hidden box holds.
std::optional<double> StatisticsWindow::TypedFactor() {
  if (!window_.State().Points->HasElevation()) return 1.0;
  const std::optional<double> factor = ReadTypedNumber(vertical_->text());
  // Infinity would pass the test for being above 0, so it is refused by a test of its own.
  if (!factor || !(*factor > 0) || !std::isfinite(*factor)) {
    choiceNote_->setText(QStringLiteral("The height factor must be a number above 0."));
    return std::nullopt;
  }
  return factor;
}

DeclusteringPick StatisticsWindow::Pick() const {
  return pickMaximum_->isChecked() ? DeclusteringPick::MaximumMean : DeclusteringPick::MinimumMean;
}

// Picks the size that the radio buttons ask for, after a new curve or a switch of the buttons.
// Without a curve a switch only refreshes the note, and a size typed before stays.
void StatisticsWindow::ApplyPick() {
  if (!curve_ || curve_->CellSizes.empty()) {
    ShowChoiceNote();
    return;
  }
  pickedByHand_ = false;
  PickSize(PickCellSize(*curve_, Pick()), false);
}

// Turns a place on the curve into the choice of cell declustering, whatever method was set before.
// An index without a curve or beyond its end is ignored.
void StatisticsWindow::PickSize(std::size_t index, bool byHand) {
  if (!curve_ || index >= curve_->CellSizes.size()) return;
  pickedByHand_ = byHand;
  // The factor is taken from choice_, which CalculateCurve brought in line with the one the curve
  // was made with.
  SetChoice(DeclusteringChoice{DeclusteringMethod::Cell, curve_->CellSizes[index], origins_->value(), std::nullopt, choice_.VerticalFactor});
  // Set once more after SetChoice, which marks the last size of equal value. With equal limits all
  // sizes are the same, and the mark would otherwise move to the end of the curve.
  curvePicture_.Chosen = index;
  curveView_->update();
  ShowChoiceNote();
}

// Hands the choice tried in this window to the analysis, the only place here that writes it to the
// state. Nothing happens while a calculation runs, as it may be reading these settings.
void StatisticsWindow::UseDeclustering() {
  AnalysisState& state = window_.State();
  if (window_.Running() || state.PointList().empty()) return;
  state.Prepare.Declustering = choice_;
  ShowChoiceNote();
  if (state.IsCalculated) {
    // The shown variogram follows, with its bins: its normal scores and its reference variance are weighted now.
    const BinGrid grid = state.Result.Grid;
    // The grid was copied out of the result first, so that the calculation is not given a
    // reference into the result it may replace.
    RunCalculation(window_, grid);
  }
  ShowChoiceNote();
}

// The text for a hovered bar: its limits, count, share and the first line numbers of its values. A
// bar that does not fit the present figures gives an empty text, which the view takes as nothing
// to show.
QString StatisticsWindow::DescribeBar(std::size_t bar) const {
  if (bar >= histogram_.Bins.size() || bar + 1 >= barStart_.size() || !samples_) return {};
  const HistogramBin& bin = histogram_.Bins[bar];
  // A value on a shared edge belongs to the bar above it. Only the last bar has none above and
  // includes its upper limit, which the text says.
  const bool last = bar + 1 == histogram_.Bins.size();
  QString text = QStringLiteral("Bar %1, %2 to %3%4: %5 values, %6")
                     .arg(bar + 1)
                     .arg(Number(bin.Lower), Number(bin.Upper), last ? QStringLiteral(" inclusive") : QString(), Whole(bin.Count))
                     .arg(Percent(bin.Weight));
  if (!weights_.empty()) text += QStringLiteral(" of the declustered weight");
  std::vector<std::int64_t> lines;
  // points_ holds values in plot order; Index leads to the included point, and LineOf from there
  // to the line in the file.
  for (std::size_t k = barStart_[bar]; k < barStart_[bar + 1] && k < points_.size(); ++k) lines.push_back(samples_->LineOf(points_[k].Index));
  // Only the first few are named: a bar of a million values is not sorted whole for a hover.
  const std::size_t named = std::min(lines.size(), kListedLines);
  // Brings the smallest 12 line numbers to the front in order and leaves the rest unsorted. A bar
  // of 30 values names 12 lines and adds "and 18 more".
  std::partial_sort(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(named), lines.end());
  if (!lines.empty()) {
    QStringList shown;
    for (std::size_t k = 0; k < lines.size() && k < kListedLines; ++k) shown << QString::number(lines[k]);
    text += (lines.size() == 1 ? QStringLiteral("; line ") : QStringLiteral("; lines ")) + shown.join(QStringLiteral(", "));
    if (lines.size() > kListedLines) text += QStringLiteral(" and %1 more").arg(Whole(lines.size() - kListedLines));
  }
  return text;
}

// `index` is a place in points_, as the plot finds it, and not the number of an included point;
// p.Index is that.
QString StatisticsWindow::DescribeValue(std::size_t index) const {
  if (index >= points_.size() || !samples_) return {};
  const ProbabilityPoint& p = points_[index];
  return QStringLiteral("Line %1: %2 %3, cumulative %4")
      .arg(samples_->LineOf(p.Index))
      .arg(ToQ(window_.State().ParameterName), Number(p.Value), Percent(p.Probability));
}

// Adds the values of a bar to the choice, after emptying it unless `add` is set. With no bar and
// no `add` only the emptying remains.
void StatisticsWindow::ChooseBar(std::optional<std::size_t> bar, bool add) {
  if (!add) std::fill(chosen_.begin(), chosen_.end(), false);
  if (bar && *bar + 1 < barStart_.size()) {
    // The bar's slice of points_ is translated point by point, since chosen_ follows the order of
    // the included points and not that of the values.
    for (std::size_t k = barStart_[*bar]; k < barStart_[*bar + 1] && k < points_.size(); ++k) {
      if (points_[k].Index < chosen_.size()) chosen_[points_[k].Index] = true;
    }
  }
  ChosenChanged();
}

void StatisticsWindow::ChooseRegion(const QRectF& region, bool add) {
  if (!add) std::fill(chosen_.begin(), chosen_.end(), false);
  // The region is in the plot's data units and the hits are places in points_. A region around no
  // point clears the choice unless `add` is set.
  for (const std::size_t k : ProbabilityPointsIn(probabilityPicture_, region)) {
    if (k < points_.size() && points_[k].Index < chosen_.size()) chosen_[points_[k].Index] = true;
  }
  ChosenChanged();
}

void StatisticsWindow::ChoosePoint(std::optional<std::size_t> index, bool add) {
  if (!add) std::fill(chosen_.begin(), chosen_.end(), false);
  if (index && *index < points_.size() && points_[*index].Index < chosen_.size()) chosen_[points_[*index].Index] = true;
  ChosenChanged();
}

// Line numbers outlive a change of the mask, while indices into the included points do not, so
// masking is done by lines. The result is sorted and is empty without figures.
std::vector<std::int64_t> StatisticsWindow::ChosenLines() const {
  std::vector<std::int64_t> lines;
  if (!samples_) return lines;
  for (std::size_t i = 0; i < chosen_.size(); ++i) {
    if (chosen_[i]) lines.push_back(samples_->LineOf(i));
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

// Must be called after each change of chosen_, points_ or the bars. It derives the marks of both
// plots, the buttons and the rings on the map from chosen_, which stays the only record of the
// choice.
void StatisticsWindow::ChosenChanged() {
  // The plots show the choice: a bar in full, a point by point.
  histogramPicture_.Chosen.assign(histogram_.Bins.size(), false);
  for (std::size_t bar = 0; bar + 1 < barStart_.size(); ++bar) {
    // An empty bar starts as false, or it would count as wholly chosen for want of a value that is
    // not. The loop ends at the first value not chosen.
    bool all = barStart_[bar] < barStart_[bar + 1];
    for (std::size_t k = barStart_[bar]; k < barStart_[bar + 1] && k < points_.size() && all; ++k) all = chosen_[points_[k].Index];
    histogramPicture_.Chosen[bar] = all;
  }
  probabilityPicture_.Chosen.assign(points_.size(), false);
  std::size_t count = 0;
  for (std::size_t k = 0; k < points_.size(); ++k) {
    probabilityPicture_.Chosen[k] = points_[k].Index < chosen_.size() && chosen_[points_[k].Index];
    count += probabilityPicture_.Chosen[k];
  }
  mask_->setEnabled(count > 0);
  // Both buttons act on the choice and are off when it is empty.
  clear_->setEnabled(count > 0);
  if (count > 0) info_->setText(QStringLiteral("%1 values chosen: they are ringed on the location map.").arg(Whole(count)));
  histogramView_->update();
  probabilityView_->update();
  // On the location map, by the points' places among the loaded ones.
  const AnalysisState& state = window_.State();
  auto* map = window_.Views().findChild<LocationMapWindow*>(QStringLiteral("LocationMapWindow"), Qt::FindDirectChildrenOnly);
  if (!map && count > 0) {
    // The map is opened through the window's command, which returns nothing, so it is looked up
    // again afterwards. This happens only when something is chosen; emptying the choice opens no
    // map.
    window_.Run(WindowCommand::LocationMap);
    map = window_.Views().findChild<LocationMapWindow*>(QStringLiteral("LocationMapWindow"), Qt::FindDirectChildrenOnly);
    // Opening the map may take the focus, and the user is still choosing values here.
    activateWindow();
  }
  if (!map) return;
  std::vector<bool> marked;
  // loadedIndex_ fits only the points it was made with. If the mask has changed and the new
  // figures are not there yet, the map gets an empty list, which removes its rings, rather than
  // marks on other points.
  if (count > 0 && samples_ == state.IncludedPoints()) {
    marked.assign(state.PointList().size(), false);
    for (std::size_t i = 0; i < chosen_.size() && i < loadedIndex_.size(); ++i) {
      // The map counts the loaded points, the masked ones included, so each mark moves from its
      // included place to its loaded one.
      if (chosen_[i] && loadedIndex_[i] < marked.size()) marked[loadedIndex_[i]] = true;
    }
  }
  map->MarkPoints(std::move(marked));
}

// The lines are collected before the call, because a new mask leads back to Refresh and, with the
// new figures, to an emptied choice.
void StatisticsWindow::MaskChosen() {
  const std::vector<std::int64_t> lines = ChosenLines();
  if (lines.empty() || window_.Running()) return;
  SetMaskedLines(window_, lines, true);
}

// Opens the window, or raises the one already there, found by the object name that its constructor
// sets. The connections are made only with a new window, so showing it again does not double them.
StatisticsWindow* ShowStatistics(MainWindow& window) {
  auto* statistics = window.findChild<StatisticsWindow*>(QStringLiteral("StatisticsWindow"), Qt::FindDirectChildrenOnly);
  if (!statistics) {
    statistics = new StatisticsWindow(window);
    // A reset reaches a hidden window too, so that it does not hold on to the figures of data that
    // is gone.
    QObject::connect(&window, &MainWindow::DataReset, statistics, [statistics] { statistics->Drop(); });
    // A hidden window skips the refresh for new data and for new masks alike, and catches up when
    // it is shown.
    QObject::connect(&window, &MainWindow::DataTaken, statistics, [statistics] {
      if (statistics->isVisible()) statistics->Refresh();
    });
    QObject::connect(&window, &MainWindow::MasksChanged, statistics, [statistics] {
      if (statistics->isVisible()) statistics->Refresh();
    });
  }
  statistics->show();
  statistics->raise();
  statistics->activateWindow();
  // Has to come after show(): StartValues returns at once for a window that is not visible, and
  // the figures would stay empty.
  statistics->Refresh();
  return statistics;
}

}  // namespace kardelo
