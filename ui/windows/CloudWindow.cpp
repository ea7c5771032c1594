/*
 * Gathers the sample pairs of one variogram bin on a background job and shows them as a cloud, an
 * h-scatterplot and a list. ShowBin and the two controls lead to Start, which copies what the run
 * needs out of the analysis state and later swaps the finished cloud, ranges and pictures into the
 * window together. The two inner views own no data: they paint from the window's members and
 * report clicks and drags back through HighlightPair and SelectRegion. Pairs are passed around as
 * indices into the current cloud, so highlight, region and list are cleared whenever a new
 * gathering starts. Follow, Pause, Resume and Drop tie the window to the life of the variogram.
 */
#include "ui/windows/CloudWindow.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>

#include "core/formats/NumberFormat.h"
#include "core/engine/VariogramOptions.h"
#include "draw/CloudDrawing.h"
#include "draw/LocaleFormat.h"
#include "ui/windows/LiveBinning.h"
#include "ui/windows/LocationMapWindow.h"
#include "ui/windows/MainWindow.h"
#include "ui/windows/ViewWindow.h"

namespace kardelo {
namespace {

// Six significant digits, used alike for the tooltips, the info line and the pair list, so one
// pair reads the same in each place.
QString Number(double value) { return ToQ(SignificantText(value, 6)); }

// Rows of the pair list at most: a region of millions of pairs is counted, not listed.
constexpr std::size_t kListedRows = 10000;

}  // namespace

// The cloud and its box plots: hovering tells a pair, a click marks it,
// dragging draws a region whose pairs are listed.
class CloudWindow::CloudView : public QWidget {
 public:
  explicit CloudView(CloudWindow& owner) : QWidget(&owner), owner_(owner) {
    setObjectName(QStringLiteral("CloudView"));
    setAccessibleName(QStringLiteral("Variogram cloud"));
    setMouseTracking(true);
    setMinimumSize(420, 300);
  }
  // Computed afresh on each call because the size, the ranges and the presence of box plots can
  // change between two events. It takes the same rectangle, ranges and font as the painting below;
  // if they differed, the pointer would pick pairs beside the drawn ones.
  ScatterLayout Layout() const {
    return LayOutCloud(QRectF(rect()), *owner_.cloud_, owner_.ranges_, QApplication::font(), owner_.boxes_.has_value());
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    // While a drag is under way its live rectangle stands in for the stored region. It is
    // normalized because the second corner can lie on any side of the first.
    std::optional<QRectF> region = owner_.region_;
    if (dragFrom_ && dragTo_) region = QRectF(*dragFrom_, *dragTo_).normalized();
    PaintPairCloud(painter, QRectF(rect()), *owner_.cloud_, owner_.ranges_, owner_.density_ ? &*owner_.density_ : nullptr,
                   owner_.boxes_ ? &*owner_.boxes_ : nullptr, owner_.highlighted_, region, QApplication::font());
  }
  void mousePressEvent(QMouseEvent* event) override {
    // A press outside the plot leaves dragFrom_ empty, and the move and release handlers take that
    // as no drag in progress.
    if (event->button() != Qt::LeftButton || !Layout().Plot.contains(event->position())) return;
    // The corner is kept in data units, so it stays on the same distance and difference if the
    // layout shifts during the drag, for instance when the box plots arrive and take their space.
    dragFrom_ = Layout().ToData(event->position());
    dragTo_.reset();
  }
  void mouseMoveEvent(QMouseEvent* event) override {
    const ScatterLayout layout = Layout();
    // A drag only moves the rectangle; returning here keeps tooltips from popping up over it.
    if (dragFrom_ && (event->buttons() & Qt::LeftButton)) {
      dragTo_ = layout.ToData(event->position());
      update();
      return;
    }
    const std::optional<std::size_t> pair =
        owner_.density_ ? std::nullopt : PairNear(layout, *owner_.cloud_, CloudAxis::Distance, CloudAxis::HalfSquaredDifference, event->position(), 6);
    const QString text = pair ? owner_.DescribePair(*pair) : QString();
    if (text.isEmpty()) QToolTip::hideText();
    else QToolTip::showText(event->globalPosition().toPoint(), text, this);
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton || !dragFrom_) return;
    // Both corners are copied out before the members are cleared. The drag has to be over before
    // the window is called, otherwise the next paint would still prefer the live rectangle to the
    // stored region.
    const QPointF from = *dragFrom_;
    const std::optional<QPointF> to = dragTo_;
    dragFrom_.reset();
    dragTo_.reset();
    const ScatterLayout layout = Layout();
    // The length is measured in pixels, since the two data axes have unrelated units. A hand that
    // moved 3 across and 2 down has gone about 3.6 pixels and still counts as a click; 3 across
    // and 4 down is 5 pixels and selects a region.
    if (to && QLineF(layout.ToPixel(from.x(), from.y()), layout.ToPixel(to->x(), to->y())).length() > 4) {
      owner_.SelectRegion(QRectF(from, *to).normalized());
      return;
    }
    // A click with no pair near it passes on an empty index, which removes the mark.
    if (!owner_.density_) {
      owner_.HighlightPair(PairNear(layout, *owner_.cloud_, CloudAxis::Distance, CloudAxis::HalfSquaredDifference, event->position(), 6));
    }
  }

 private:
  CloudWindow& owner_;
  std::optional<QPointF> dragFrom_, dragTo_;  // data units
};

// Head value against tail value for the same cloud. It shares the highlighted index with the cloud
// view, so a pair marked in one tab is marked in the other.
class CloudWindow::ScatterView : public QWidget {
 public:
  explicit ScatterView(CloudWindow& owner) : QWidget(&owner), owner_(owner) {
    setObjectName(QStringLiteral("HScatterView"));
    setAccessibleName(QStringLiteral("h-scatterplot"));
    setMouseTracking(true);
    setMinimumSize(300, 300);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    PaintHScatter(painter, QRectF(rect()), *owner_.cloud_, owner_.ranges_, owner_.scatterDensity_ ? &*owner_.scatterDensity_ : nullptr,
                  owner_.highlighted_, ToQ(owner_.window_.State().ParameterName), QApplication::font());
  }
  // A density picture stands for too many pairs to look one up under the pointer.
  std::optional<std::size_t> PairAt(QPointF pixel) const {
    // Both hovering and clicking rely on this lookup.
    if (owner_.scatterDensity_) return std::nullopt;
    const ScatterLayout layout = LayOutHScatter(QRectF(rect()), owner_.ranges_, QApplication::font());
    return PairNear(layout, *owner_.cloud_, CloudAxis::TailValue, CloudAxis::HeadValue, pixel, 6);
  }
  void mouseMoveEvent(QMouseEvent* event) override {
    const std::optional<std::size_t> pair = PairAt(event->position());
    if (pair) QToolTip::showText(event->globalPosition().toPoint(), owner_.DescribePair(*pair), this);
    else QToolTip::hideText();
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton || owner_.scatterDensity_) return;
    owner_.HighlightPair(PairAt(event->position()));
  }

 private:
  CloudWindow& owner_;
};

CloudWindow::CloudWindow(MainWindow& window) : QWidget(&window, Qt::Window), window_(window) {
  setObjectName(QStringLiteral("VariogramCloudWindow"));
  setWindowTitle(QStringLiteral("Variogram Cloud"));
  auto* layout = new QVBoxLayout(this);
  auto* controls = new QHBoxLayout;
  auto* bin_label = new QLabel(QStringLiteral("Bin"), this);
  bin_label->setTextFormat(Qt::PlainText);
  bin_ = new QSpinBox(this);
  bin_->setObjectName(QStringLiteral("CloudBin"));
  bin_->setAccessibleName(QStringLiteral("Bin"));
  // Without this, typing 12 would report 1 first and start gathering bin 1 before bin 12; now the
  // value is reported once the entry is finished.
  bin_->setKeyboardTracking(false);
  bin_label->setBuddy(bin_);
  direction_ = new QComboBox(this);
  direction_->setObjectName(QStringLiteral("CloudDirection"));
  direction_->setAccessibleName(QStringLiteral("Direction"));
  controls->addWidget(bin_label);
  controls->addWidget(bin_);
  controls->addWidget(direction_);
  controls->addStretch(1);
  layout->addLayout(controls);
  // This signal also fires when the value is set from code, which is why ShowBin blocks it while
  // it fills the controls.
  connect(bin_, &QSpinBox::valueChanged, this, [this] { Start(); });
  connect(direction_, &QComboBox::activated, this, [this] {
    // The box plots cover every bin but one direction, so a new direction invalidates them while a
    // new bin does not.
    DropBoxes();
    Start();
  });

  tabs_ = new QTabWidget(this);
  tabs_->setObjectName(QStringLiteral("CloudTabs"));
  cloudView_ = new CloudView(*this);
  scatterView_ = new ScatterView(*this);
  tabs_->addTab(cloudView_, QStringLiteral("Cloud and box plots"));
  tabs_->addTab(scatterView_, QStringLiteral("h-scatterplot"));
  layout->addWidget(tabs_, 3);

  info_ = new QLabel(this);
  info_->setObjectName(QStringLiteral("CloudInfo"));
  info_->setTextFormat(Qt::PlainText);
  info_->setWordWrap(true);
  layout->addWidget(info_);

  auto* row = new QHBoxLayout;
  list_ = new QTableWidget(this);
  list_->setObjectName(QStringLiteral("CloudPairs"));
  list_->setColumnCount(4);
  list_->setHorizontalHeaderLabels({QStringLiteral("Line i"), QStringLiteral("Line j"), QStringLiteral("Distance"),
                                    QStringLiteral("\u00BD difference\u00B2")});
  list_->verticalHeader()->setVisible(false);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_->setTabKeyNavigation(false);
  connect(list_, &QTableWidget::itemSelectionChanged, this, [this] {
    const QList<QTableWidgetItem*> chosen = list_->selectedItems();
    if (chosen.isEmpty()) return;
    // The table is never sorted, so a row number is also the position in listed_. Sorting it would
    // break this and the lookup in MaskChosen.
    const std::size_t row = static_cast<std::size_t>(chosen.front()->row());
    if (row < listed_.size()) HighlightPair(listed_[row]);
  });
  row->addWidget(list_, 1);
  mask_ = new QPushButton(QStringLiteral("&Mask Their Points"), this);
  mask_->setObjectName(QStringLiteral("MaskPairPoints"));
  mask_->setToolTip(QStringLiteral("Leave both points of the chosen pairs (of every listed pair when none is chosen) out of every analysis"));
  mask_->setEnabled(false);
  connect(mask_, &QPushButton::clicked, this, [this] { MaskChosen(); });
  row->addWidget(mask_, 0, Qt::AlignTop);
  layout->addLayout(row, 1);
  CloseWithKeys(this);
  ResizeWithinScreen(this, QSize(900, 700));

  // After the variogram has been shown: its table and plot are painted first.
  follow_ = new QTimer(this);
  // With a single shot and no delay, several Follow calls in one turn of the event loop restart
  // the same timer and end in one FollowNow.
  follow_->setSingleShot(true);
  follow_->setInterval(0);
  connect(follow_, &QTimer::timeout, this, [this] { FollowNow(); });
}

CloudWindow::~CloudWindow() = default;

void CloudWindow::DropBoxes() {
  // The job goes first, so that a result still on its way cannot fill boxes_ again after it was
  // emptied.
  boxJob_.Drop();
  boxes_.reset();
}

void CloudWindow::Drop() {
  follow_->stop();
  following_ = false;
  paused_ = false;
  cloudJob_.Drop();
  regionJob_.Drop();
  selecting_ = false;
  DropBoxes();
  // An empty cloud takes the place of the old one, not a null pointer: the views and Cloud()
  // dereference cloud_ without checking it.
  cloud_ = std::make_shared<const PairCloud>();
  ranges_ = CloudRanges{};
  density_.reset();
  scatterDensity_.reset();
  highlighted_.reset();
  region_.reset();
  listed_.clear();
  list_->setRowCount(0);
  mask_->setEnabled(false);
  info_->setText(QStringLiteral("No variogram calculated."));
  cloudView_->update();
  scatterView_->update();
}

void CloudWindow::Pause() {
  // With nothing under way the finished cloud stays on screen, and Resume will then have nothing
  // to do. A rectangle search alone does not count as work to pause.
  if (!cloudJob_.Busy() && !boxJob_.Busy() && !following_) return;
  Drop();
  // Set after Drop, because Drop clears the flag. In the other order Resume would return at once
  // and the window would stay empty.
  paused_ = true;
}

void CloudWindow::Resume() {
  if (!paused_) return;
  paused_ = false;
  Follow();
}

void CloudWindow::Follow() {
  // A hidden window does no work; ShowCloud brings it up to date when it is opened again.
  if (!isVisible()) return;
  paused_ = false;
  // Makes Busy() report true in the gap between this call and the timer, when no job has started
  // yet.
  following_ = true;
  follow_->start();
}

void CloudWindow::FollowNow() {
  // Cleared ahead of the early returns, so Busy() does not stay true when there turns out to be
  // nothing to follow. The state is read here and not in Follow, since it may have changed in
  // between.
  following_ = false;
  const AnalysisState& state = window_.State();
  if (!isVisible()) return;
  if (!state.IsCalculated) {
    Drop();
    return;
  }
  DropBoxes();
  // The bin number is kept as far as the new grid allows: with bin 12 shown and only 10 bins in
  // the new variogram, bin 10 is gathered.
  ShowBin(std::min<std::int32_t>(std::max(1, bin_->value()), state.Result.Grid.BinCount), ShownDirection());
}

std::optional<std::size_t> CloudWindow::ShownDirection() const {
  // Item 0 is the omnidirectional entry and -1 means an empty list; both give no direction. Item 3
  // is direction 2.
  if (direction_->currentIndex() <= 0) return std::nullopt;
  return static_cast<std::size_t>(direction_->currentIndex() - 1);
}

void CloudWindow::ShowBin(std::int32_t bin, std::optional<std::size_t> direction) {
  const AnalysisState& state = window_.State();
  if (!state.IsCalculated) return;
  // Setting the range and the value would otherwise each call Start through the spin box's signal;
  // with the signals blocked there is one Start, at the end, with both controls set.
  const QSignalBlocker block_bin(bin_), block_direction(direction_);
  bin_->setRange(1, std::max(1, state.Result.Grid.BinCount));
  bin_->setValue(bin);
  direction_->clear();
  direction_->addItem(QStringLiteral("Omnidirectional"));
  const VariogramOptions& shown = state.Result.Options;
  for (std::size_t i = 0; i < shown.Azimuths.size(); ++i) {
    // A direction with a dip (3-D) names it after its azimuth.
    const double dip = DirectionOf(shown, i).Dip;
    direction_->addItem(dip == 0 ? QStringLiteral("%1\u00B0").arg(ToQ(PlainDegrees(shown.Azimuths[i])))
                                 : QStringLiteral("%1\u00B0, dip %2\u00B0").arg(ToQ(PlainDegrees(shown.Azimuths[i])), ToQ(PlainDegrees(dip))));
  }
  // Directions sit one item after their index because of the omnidirectional entry. With four
  // azimuths, direction 2 becomes item 3, and an index of 9 left from a longer list becomes min(9,
  // 4) + 1 = 5, which the clamp below lowers to 4, the last direction.
  const int wanted = direction ? static_cast<int>(std::min<std::size_t>(*direction, state.Result.Options.Azimuths.size())) + 1 : 0;
  if (direction_->currentIndex() != wanted) DropBoxes();
  direction_->setCurrentIndex(std::clamp(wanted, 0, direction_->count() - 1));
  Start();
}

void CloudWindow::Start() {
  const AnalysisState& state = window_.State();
  if (!state.IsCalculated) return;
  // The run in progress is dropped; it ends on its own soon, unwaited for.
  regionJob_.Drop();
  selecting_ = false;
  samplesOf_ = state.AnalysedSamples();
  // From here on the run's inputs are copies or shared pointers. The background function captures
  // these and not the window, so it reads neither widgets nor a state that may change while it
  // works.
  const BinGrid grid = state.Result.Grid;
  const VariogramOptions options = state.Result.Options;
  const std::int32_t bin = bin_->value();
  const std::optional<std::size_t> direction = ShownDirection();
  const EngineSettings engine = window_.Engine();
  // These hold indices or a rectangle that belong to the cloud being replaced, so they go before
  // the new pairs arrive.
  highlighted_.reset();
  region_.reset();
  listed_.clear();
  list_->setRowCount(0);
  mask_->setEnabled(false);
  info_->setText(QStringLiteral("Gathering the pairs of bin %1\u2026").arg(bin));
  const SharedSamples samples = samplesOf_;
  cloudJob_.Start(
      [samples, grid, options, bin, direction, engine](std::stop_token token, const BackgroundRuns::Notify&) -> Outcome<MadeCloud> {
        // Everything the window shows of the cloud is made here: its paint is then one image.
        // Points with an elevation (or options beyond the plan's) take their pairs in 3-D.
        Outcome<PairCloud> cloud = CalculatePairCloud(*samples, grid, bin, options, direction, token, engine);
        if (!cloud) return cloud.Cancelled ? Outcome<MadeCloud>::Stopped() : Outcome<MadeCloud>::Failure(cloud.Problem);
        MadeCloud made;
        // The ranges come before the pictures because both density requests are built from them,
        // and the axes are later drawn with the same ranges.
        made.Ranges = RangesOf(*cloud);
        if (cloud->Pairs.size() > kCloudDensityPairs) {
          if (Outcome<CloudDensity> d = CalculateCloudDensity(*cloud, CloudDensityRequest(*cloud, made.Ranges, 480, 360), token)) {
            made.Density = PictureOf(*d);
          }
          if (Outcome<CloudDensity> d = CalculateCloudDensity(*cloud, HScatterDensityRequest(made.Ranges, 400, 400), token)) {
            made.ScatterDensity = PictureOf(*d);
          }
        }
        // The cloud is moved out last; the ranges and both density pictures above still read it.
        made.Cloud = std::move(*cloud);
        return Outcome<MadeCloud>::Of(std::move(made));
      },
      [this](Outcome<MadeCloud> made) {
        // A failed gathering also empties the view, so the pairs of an earlier bin do not stand
        // under the new message.
        if (!made) {
          cloud_ = std::make_shared<const PairCloud>();
          ranges_ = CloudRanges{};
          density_.reset();
          scatterDensity_.reset();
          info_->setText(ToQ(made.Problem));
        } else {
          cloud_ = std::make_shared<const PairCloud>(std::move(made->Cloud));
          ranges_ = made->Ranges;
          density_ = std::move(made->Density);
          scatterDensity_ = std::move(made->ScatterDensity);
          info_->setText(QStringLiteral("Bin %1: %2 pairs%3. Drag a rectangle to list its pairs.")
                             .arg(cloud_->Bin)
                             .arg(ToQ(FormatNumber(static_cast<double>(cloud_->Pairs.size()), NumberPattern::Whole)))
                             .arg(density_ ? QStringLiteral(", drawn as their density") : QString()));
        }
        cloudView_->update();
        scatterView_->update();
      });
  // The box plots take the cloud's pairs, in the plan or in 3-D.
  if (!boxes_ && !boxJob_.Busy()) {
    // The box plots of every bin take one walk over all pairs: once per
    // variogram and direction, not again for another bin.
    boxJob_.Start(
        [samples, grid, options, direction, engine](std::stop_token token, const BackgroundRuns::Notify&) {
          return CalculateBinBoxPlots(*samples, grid, options, direction, token, engine);
        },
        [this](Outcome<BinBoxPlots> boxes) {
          // Without box plots the cloud is still drawn, just with none beside it.
          if (!boxes) return;
          boxes_ = std::move(*boxes);
          cloudView_->update();
        });
  }
}

QString CloudWindow::DescribePair(std::size_t index) const {
  // An index beyond the cloud gives an empty text, which the cloud view takes as a reason to hide
  // its tooltip.
  if (index >= cloud_->Pairs.size() || !samplesOf_) return {};
  const CloudPair& pair = cloud_->Pairs[index];
  const auto point = [&](std::uint32_t i) {
    const SamplePoint& p = samplesOf_->Points[i];
    if (samplesOf_->HasElevation()) {
      return QStringLiteral("line %1 (%2, %3, %4) z %5")
          .arg(samplesOf_->LineOf(i))
          .arg(Number(p.X), Number(p.Y), Number(samplesOf_->ElevationOf(i)), Number(p.Value));
    }
    return QStringLiteral("line %1 (%2, %3) z %4").arg(samplesOf_->LineOf(i)).arg(Number(p.X), Number(p.Y), Number(p.Value));
  };
  return QStringLiteral("%1 and %2: distance %3, \u00BD difference\u00B2 %4")
      .arg(point(pair.I()), point(pair.J()), Number(pair.Distance), Number(pair.HalfSquaredDifference));
}

// Expects a normalized rectangle in data units. There top() is the smaller half squared
// difference, although it is drawn lower on the plot, so top to bottom is a rising range for the
// search.
void CloudWindow::SelectRegion(const QRectF& region) {
  region_ = region;
  // An earlier search must not deliver its pairs after this rectangle has replaced its own.
  regionJob_.Drop();
  const auto show = [this](std::vector<std::size_t> inside) {
    listed_ = std::move(inside);
    FillList();
    // The count is that of all pairs found, while the table is capped: with 25000 pairs inside,
    // the text gives 25000 and adds that the first 10000 are listed.
    info_->setText(QStringLiteral("%1 pairs in the rectangle%2.")
                       .arg(ToQ(FormatNumber(static_cast<double>(listed_.size()), NumberPattern::Whole)))
                       .arg(listed_.size() > kListedRows ? QStringLiteral(", the first %1 listed").arg(kListedRows) : QString()));
    cloudView_->update();
  };
  // The same limit decides in Start whether a density picture is made, so a cloud small enough to
  // draw pair by pair is also searched directly.
  if (cloud_->Pairs.size() <= kCloudDensityPairs) {
    selecting_ = false;
    show(IndicesInRectangle(*cloud_, CloudAxis::Distance, region.left(), region.right(), CloudAxis::HalfSquaredDifference, region.top(),
                            region.bottom()));
    return;
  }
  // Millions of pairs: found in the background, on the cloud as it is now
  // (the search holds it should the window go on to another).
  selecting_ = true;
  listed_.clear();
  list_->setRowCount(0);
  mask_->setEnabled(false);
  info_->setText(QStringLiteral("Finding the pairs in the rectangle\u2026"));
  cloudView_->update();
  const std::shared_ptr<const PairCloud> cloud = cloud_;  // kept alive for the search, whatever the window shows meanwhile
  regionJob_.Start(
      [cloud, region](std::stop_token token, const BackgroundRuns::Notify&) {
        std::vector<std::size_t> inside = IndicesInRectangle(*cloud, CloudAxis::Distance, region.left(), region.right(),
                                                             CloudAxis::HalfSquaredDifference, region.top(), region.bottom(), token);
        // A search that was stopped may have covered only part of the cloud, so its indices are
        // not handed over as a result.
        if (token.stop_requested()) return Outcome<std::vector<std::size_t>>::Stopped();
        return Outcome<std::vector<std::size_t>>::Of(std::move(inside));
      },
      [this, show](Outcome<std::vector<std::size_t>> inside) {
        selecting_ = false;
        if (inside) show(std::move(*inside));
      });
}

void CloudWindow::FillList() {
  const std::size_t rows = std::min(listed_.size(), kListedRows);
  list_->setRowCount(static_cast<int>(rows));
  for (std::size_t r = 0; r < rows; ++r) {
    const CloudPair& pair = cloud_->Pairs[listed_[r]];
    const std::int64_t a = samplesOf_->LineOf(pair.I()), b = samplesOf_->LineOf(pair.J());
    const QString cells[] = {QString::number(std::min(a, b)), QString::number(std::max(a, b)), Number(pair.Distance),
                             Number(pair.HalfSquaredDifference)};
    for (int c = 0; c < 4; ++c) list_->setItem(static_cast<int>(r), c, new QTableWidgetItem(cells[c]));
  }
  mask_->setEnabled(!listed_.empty());
}

void CloudWindow::HighlightPair(std::optional<std::size_t> index) {
  highlighted_ = index;
  cloudView_->update();
  scatterView_->update();
  // With no index only the mark disappears; the list and the info text stay as they are.
  if (!index || *index >= cloud_->Pairs.size()) return;
  info_->setText(DescribePair(*index));
  // When the call comes from the list itself, listed_ is not empty, so the table is not rebuilt in
  // the middle of its own selection signal.
  if (listed_.empty()) {
    // A pair clicked alone can be masked too.
    listed_ = {*index};
    FillList();
  }
  // On the location map, by the points' file lines.
  if (auto* map = window_.Views().findChild<LocationMapWindow*>(QStringLiteral("LocationMapWindow"), Qt::FindDirectChildrenOnly)) {
    // The map counts points in the full data set, whereas the cloud's indices refer to the
    // analysed samples. The file line is what both share, so each end is looked up by it, and the
    // pair is shown only if both ends are found.
    const SampleSet& all = *window_.State().Points;
    const std::int64_t a = samplesOf_->LineOf(cloud_->Pairs[*index].I()), b = samplesOf_->LineOf(cloud_->Pairs[*index].J());
    std::optional<std::size_t> ia, ib;
    for (std::size_t i = 0; i < all.Points.size() && (!ia || !ib); ++i) {
      if (all.LineOf(i) == a) ia = i;
      if (all.LineOf(i) == b) ib = i;
    }
    if (ia && ib) map->ShowPair(std::make_pair(*ia, *ib));
  }
}

void CloudWindow::MaskChosen() {
  std::vector<std::size_t> chosen;
  for (const QModelIndex& row : list_->selectionModel()->selectedRows()) {
    if (static_cast<std::size_t>(row.row()) < listed_.size()) chosen.push_back(listed_[static_cast<std::size_t>(row.row())]);
  }
  // The fallback takes the whole of listed_, including pairs beyond the rows the table shows.
  if (chosen.empty()) chosen = listed_;
  std::vector<std::int64_t> lines;
  for (const std::size_t i : chosen) {
    // A point can occur in several pairs, so a line may be added more than once: pairs 5-17 and
    // 5-20 give 5, 17, 5, 20.
    lines.push_back(samplesOf_->LineOf(cloud_->Pairs[i].I()));
    lines.push_back(samplesOf_->LineOf(cloud_->Pairs[i].J()));
  }
  SetMaskedLines(window_, lines, true);
}

CloudWindow* ShowCloud(MainWindow& window, std::int32_t bin, std::optional<std::size_t> direction) {
  auto* cloud = window.findChild<CloudWindow*>(QStringLiteral("VariogramCloudWindow"), Qt::FindDirectChildrenOnly);
  if (!cloud) {
    cloud = new CloudWindow(window);
    // Connected only when the window is created; doing it on every call would run each reaction
    // several times. The window is also the context object, so the connections end with it.
    QObject::connect(&window, &MainWindow::VariogramShown, cloud, [cloud] { cloud->Follow(); });
    QObject::connect(&window, &MainWindow::ResultsHidden, cloud, [cloud] { cloud->Drop(); });
    if (auto* live = window.findChild<LiveBinning*>(QStringLiteral("LiveBinning"))) {
      QObject::connect(live, &LiveBinning::Started, cloud, [cloud] { cloud->Pause(); });
      QObject::connect(live, &LiveBinning::Settled, cloud, [cloud] { cloud->Resume(); });
    }
  }
  cloud->show();
  cloud->raise();
  cloud->activateWindow();
  cloud->ShowBin(bin, direction);
  return cloud;
}

}  // namespace kardelo
