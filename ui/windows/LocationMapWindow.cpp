/*
 * Shows the samples on a map, in the plan or on a vertical section, and lets the user leave points
 * out of the analysis and take them back. Refresh copies the state into decorations_ and the list,
 * then Project works out the section; the inner View paints ShownPlaces and looks the mouse up in
 * the same places, so an index means the same sample in both. Mask Point and Restore go through
 * SetMaskedLines, which changes the state, calculates again when a variogram is shown and
 * refreshes the map. Points are masked by line number but selected by index.
 */
#include "ui/windows/LocationMapWindow.h"

#include <QApplication>
#include <QComboBox>
#include <QSignalBlocker>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QToolTip>
#include <QVBoxLayout>
#include <cmath>
#include <algorithm>

#include "core/models/FitState.h"
#include "core/models/Fitting.h"
#include "core/formats/NumberFormat.h"
#include "draw/LocaleFormat.h"
#include "ui/commands/CalculateCommand.h"
#include "ui/windows/MainWindow.h"
#include "ui/windows/ViewWindow.h"

namespace kardelo {
namespace {

QString Number(double value) { return ToQ(SignificantText(value, 8)); }

}  // namespace

class LocationMapWindow::View : public QWidget {
 public:
  explicit View(LocationMapWindow& owner) : QWidget(&owner), owner_(owner) {
    setObjectName(QStringLiteral("LocationView"));
    setAccessibleName(QStringLiteral("Location map"));
    setMouseTracking(true);
    setMinimumSize(320, 300);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  }
  std::optional<std::size_t> PointAt(QPointF pixel) const {
    return LocationAt(QRectF(rect()), QApplication::font(), owner_.ShownPlaces(), pixel, 8.0);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const SharedSamples& shown = owner_.window_.State().Points;
    const std::vector<SamplePoint>& points = owner_.ShownPlaces();
    const LocationDecorations& decorations = owner_.decorations_;
    // The points, axes and colours are kept in an image until they change:
    // a million points take a fraction of a second to draw, too long for
    // every hover, click or choice made in another view.
    const qreal ratio = devicePixelRatioF();
    // The image is in device pixels: a view of 640 by 500 at a ratio of 1.5 needs 960 by 750. A
    // move to a screen with another ratio changes this size and so redraws the image.
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    // Whatever is drawn into the image must be covered by this test, or the old picture stays.
    // Holes, elevations and axis names are covered by projection_, since Project sets them and
    // raises the number on each call.
    if (cache_.size() != pixels || cachedPoints_.lock() != shown || cachedMasked_ != decorations.Masked ||
        cachedTitle_ != decorations.Title || cachedProjection_ != owner_.projection_) {
      cache_ = QImage(pixels, QImage::Format_RGB32);
      cache_.setDevicePixelRatio(ratio);
      // Selected, Pair and Marked are not copied, so that a change of one needs no new image; they
      // reach only the overlay.
      LocationDecorations plain;
      plain.Title = decorations.Title;
      plain.Masked = decorations.Masked;
      plain.Holes = decorations.Holes;
      plain.Elevations = decorations.Elevations;
      plain.AxisX = decorations.AxisX;
      plain.AxisY = decorations.AxisY;
      QPainter base(&cache_);
      PaintLocations(base, QRectF(rect()), points, plain, QApplication::font());
      cachedPoints_ = shown;
      cachedMasked_ = decorations.Masked;
      cachedTitle_ = decorations.Title;
      cachedProjection_ = owner_.projection_;
    }
    QPainter painter(this);
    painter.drawImage(QPointF(0, 0), cache_);
    PaintLocationOverlay(painter, QRectF(rect()), points, decorations, QApplication::font());
  }
  void mouseMoveEvent(QMouseEvent* event) override {
    const std::optional<std::size_t> point = PointAt(event->position());
    const QString text = point ? owner_.DescribePoint(*point) : QString();
    owner_.info_->setText(text);
    if (text.isEmpty()) QToolTip::hideText();
    else QToolTip::showText(event->globalPosition().toPoint(), text, this);
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton) owner_.SelectPoint(PointAt(event->position()));
  }

 private:
  LocationMapWindow& owner_;
  QImage cache_;
  std::weak_ptr<const SampleSet> cachedPoints_;  // weak: a freed set is never taken for a new one at its address
  std::vector<bool> cachedMasked_;
  QString cachedTitle_;
  int cachedProjection_ = -1;
};

LocationMapWindow::LocationMapWindow(MainWindow& window) : QWidget(&window, Qt::Window), window_(window) {
  setObjectName(QStringLiteral("LocationMapWindow"));
  setWindowTitle(QStringLiteral("Location Map"));
  auto* layout = new QVBoxLayout(this);
  // The view of points with an elevation; hidden for a survey in the plan.
  viewRow_ = new QWidget(this);
  auto* view_row = new QHBoxLayout(viewRow_);
  view_row->setContentsMargins(0, 0, 0, 0);
  auto* view_label = new QLabel(QStringLiteral("&View:"), viewRow_);
  viewChoice_ = new QComboBox(viewRow_);
  viewChoice_->setObjectName(QStringLiteral("LocationViewChoice"));
  viewChoice_->addItems({QStringLiteral("Plan"), QStringLiteral("Section along azimuth")});
  view_label->setBuddy(viewChoice_);
  sectionAzimuth_ = new QLineEdit(QStringLiteral("0"), viewRow_);
  sectionAzimuth_->setObjectName(QStringLiteral("LocationSectionAzimuth"));
  sectionAzimuth_->setEnabled(false);
  sectionAzimuth_->setMaximumWidth(sectionAzimuth_->fontMetrics().horizontalAdvance(QStringLiteral("0000000000")));
  view_row->addWidget(view_label);
  view_row->addWidget(viewChoice_);
  view_row->addWidget(sectionAzimuth_);
  view_row->addWidget(new QLabel(QStringLiteral("\u00B0"), viewRow_));
  view_row->addStretch(1);
  viewRow_->setVisible(false);
  layout->addWidget(viewRow_);
  connect(viewChoice_, &QComboBox::currentIndexChanged, this, [this](int index) {
    sectionAzimuth_->setEnabled(index == 1);
    Project();
  });
  connect(sectionAzimuth_, &QLineEdit::editingFinished, this, [this] { Project(); });
  view_ = new View(*this);
  layout->addWidget(view_, 1);
  info_ = new QLabel(this);
  info_->setObjectName(QStringLiteral("LocationInfo"));
  info_->setTextFormat(Qt::PlainText);
  info_->setMinimumHeight(info_->fontMetrics().lineSpacing());
  layout->addWidget(info_);
  auto* row = new QHBoxLayout;
  mask_ = new QPushButton(QStringLiteral("&Mask Point"), this);
  mask_->setObjectName(QStringLiteral("MaskPoint"));
  mask_->setToolTip(QStringLiteral("Leave the selected point out of every analysis"));
  connect(mask_, &QPushButton::clicked, this, [this] {
    const AnalysisState& state = window_.State();
    // The selection is an index into the points, which may have been replaced since it was made;
    // one past the end is ignored.
    if (!decorations_.Selected || *decorations_.Selected >= state.PointList().size()) return;
    SetMaskedLines(window_, {state.Points->LineOf(*decorations_.Selected)}, true);
  });
  row->addWidget(mask_);
  masked_ = new QListWidget(this);
  masked_->setObjectName(QStringLiteral("MaskedPoints"));
  masked_->setAccessibleName(QStringLiteral("Masked points"));
  masked_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  masked_->setMaximumHeight(masked_->fontMetrics().lineSpacing() * 5);
  row->addWidget(masked_, 1);
  restore_ = new QPushButton(QStringLiteral("&Restore"), this);
  restore_->setObjectName(QStringLiteral("RestorePoints"));
  restore_->setToolTip(QStringLiteral("Take the chosen masked points back (all of them when none is chosen)"));
  connect(restore_, &QPushButton::clicked, this, [this] {
    std::vector<std::int64_t> lines;
    for (QListWidgetItem* item : masked_->selectedItems()) lines.push_back(item->data(Qt::UserRole).toLongLong());
    if (lines.empty()) lines = window_.State().MaskedLines;
    SetMaskedLines(window_, lines, false);
  });
  row->addWidget(restore_);
  layout->addLayout(row);
  CloseWithKeys(this);
  ResizeWithinScreen(this, QSize(640, 720));
  // Runs last, since it writes to view_, masked_, restore_ and mask_, which must exist by now.
  Refresh();
}

// An index out of range gives an empty text, which mouseMoveEvent takes as a reason to hide the
// tip. The binary search needs MaskedLines in ascending order, here as in Refresh.
QString LocationMapWindow::DescribePoint(std::size_t index) const {
  const AnalysisState& state = window_.State();
  if (index >= state.PointList().size()) return {};
  const SamplePoint& p = state.PointList()[index];
  const std::int64_t line = state.Points->LineOf(index);
  const bool masked = std::binary_search(state.MaskedLines.begin(), state.MaskedLines.end(), line);
  if (state.Points->HasElevation()) {
    const SampleSet& all = *state.Points;
    // The hole's number is checked against HoleNames, so a number without a name leaves the hole
    // out of the text.
    return QStringLiteral("Line %1%2: x %3, y %4, elevation %5, %6 %7%8")
        .arg(line)
        .arg(all.HasHoles() && all.Holes[index] < all.HoleNames.size() ? QStringLiteral(" (hole %1)").arg(ToQ(all.HoleNames[all.Holes[index]]))
                                                                        : QString())
        .arg(Number(p.X), Number(p.Y), Number(all.ElevationOf(index)), ToQ(state.ParameterName), Number(p.Value))
        .arg(masked ? QStringLiteral(" (masked)") : QString());
  }
  return QStringLiteral("Line %1: x %2, y %3, %4 %5%6")
      .arg(line)
      .arg(Number(p.X), Number(p.Y), ToQ(state.ParameterName), Number(p.Value))
      .arg(masked ? QStringLiteral(" (masked)") : QString());
}

void LocationMapWindow::SelectPoint(std::optional<std::size_t> index) {
  decorations_.Selected = index;
  mask_->setEnabled(index.has_value());
  info_->setText(index ? DescribePoint(*index) : QString());
  view_->update();
}

void LocationMapWindow::ShowPair(std::optional<std::pair<std::size_t, std::size_t>> pair) {
  decorations_.Pair = pair;
  view_->update();
}

// One flag per point, by index; Refresh drops the flags when their number no longer matches the
// points.
void LocationMapWindow::MarkPoints(std::vector<bool> marked) {
  decorations_.Marked = std::move(marked);
  view_->update();
}

// Brings the window in line with the state. The selected point and the pair are checked against
// the new number of points and dropped if past the end; an index that still fits is kept even if
// the points are others, which is why ShowLocationMap clears them itself on DataReset.
void LocationMapWindow::Refresh() {
  const AnalysisState& state = window_.State();
  decorations_.Title = ToQ(state.ParameterName);
  const std::size_t count = state.PointList().size();
  if (decorations_.Selected && *decorations_.Selected >= count) decorations_.Selected.reset();
  if (decorations_.Pair && (decorations_.Pair->first >= count || decorations_.Pair->second >= count)) decorations_.Pair.reset();
  if (decorations_.Marked.size() != count) decorations_.Marked.clear();
  decorations_.Masked.assign(state.MaskedLines.empty() ? 0 : count, false);
  for (std::size_t i = 0; i < decorations_.Masked.size(); ++i) {
    decorations_.Masked[i] = std::binary_search(state.MaskedLines.begin(), state.MaskedLines.end(), state.Points->LineOf(i));
  }
  masked_->clear();
  for (const std::int64_t line : state.MaskedLines) {
    auto* item = new QListWidgetItem(QStringLiteral("Line %1").arg(line), masked_);
    // Restore reads the line number back from here, not from the item's text.
    item->setData(Qt::UserRole, static_cast<qlonglong>(line));
  }
  restore_->setEnabled(!state.MaskedLines.empty());
  mask_->setEnabled(decorations_.Selected.has_value());
  Project();
}

void LocationMapWindow::Project() {
  const AnalysisState& state = window_.State();
  const SampleSet& all = *state.Points;
  const bool in3d = all.HasElevation();
  if (state.FilePath != fileOf_) {
    // Another file starts in the plan.
    fileOf_ = state.FilePath;
    // Without the blocker, setCurrentIndex would call Project again from inside this call. As that
    // skips the slot, the azimuth box is disabled here by hand.
    const QSignalBlocker quiet(viewChoice_);
    viewChoice_->setCurrentIndex(0);
    sectionAzimuth_->setText(QStringLiteral("0"));
    sectionAzimuth_->setEnabled(false);
  }
  viewRow_->setVisible(in3d);
  decorations_.Holes = in3d && all.HasHoles() ? all.Holes : std::vector<std::uint32_t>{};
  decorations_.Elevations = in3d && all.HasHoles() ? all.Elevations : std::vector<double>{};
  section_.clear();
  bool ok = false;
  const double azimuth = sectionAzimuth_->text().trimmed().toDouble(&ok);
  // Any other case, an azimuth that is not a number included, leaves section_ empty, and the plan
  // is shown.
  if (in3d && viewChoice_->currentIndex() == 1 && ok && std::isfinite(azimuth)) {
    const double a = azimuth * 0.017453292519943295769236907684886127134428718885417;
    const double s = std::sin(a), c = std::cos(a);
    section_.reserve(all.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
      const SamplePoint& p = all.Points[i];
      // The first coordinate is the distance along the azimuth, counted clockwise from the Y axis,
      // and the elevation takes the place of Y. A point at X 30, Y 40 lies at 40 for azimuth 0, at
      // 30 for 90 and at about 49.5 for 45. Each sample adds one place, in order, so indices into
      // section_ and Points agree.
      section_.push_back({p.X * s + p.Y * c, all.ElevationOf(i), p.Value});
    }
  }
  const bool section = !section_.empty();
  decorations_.AxisX = section ? QStringLiteral("Along %1\u00B0").arg(ToQ(PlainDegrees(azimuth))) : QString();
  decorations_.AxisY = section ? QStringLiteral("Elevation") : QString();
  // Tells View that its image is out of date even when size, points, masks and title are the same.
  ++projection_;
  view_->update();
}

// Falls back to the plan when the section does not match the points in number, as can happen
// between a change of the state and the next Project. The reference points into section_ or the
// state's samples, so it must not be kept past a change of either.
const std::vector<SamplePoint>& LocationMapWindow::ShownPlaces() const {
  const SampleSet& all = *window_.State().Points;
  return section_.size() == all.size() && all.HasElevation() ? section_ : all.Points;
}

// One map per window, found again by its object name. The signals are connected only when it is
// made, so opening it again does not double them, and with `map` as the context they end with it.
LocationMapWindow* ShowLocationMap(MainWindow& window) {
  auto* map = window.findChild<LocationMapWindow*>(QStringLiteral("LocationMapWindow"), Qt::FindDirectChildrenOnly);
  if (!map) {
    map = new LocationMapWindow(window);
    QObject::connect(&window, &MainWindow::VariogramShown, map, [map] { map->Refresh(); });
    QObject::connect(&window, &MainWindow::ResultsHidden, map, [map] { map->Refresh(); });
    // A point chosen in the old values is no point of the new ones.
    QObject::connect(&window, &MainWindow::DataReset, map, [map] {
      map->SelectPoint(std::nullopt);
      map->ShowPair(std::nullopt);
      map->MarkPoints({});
    });
    QObject::connect(&window, &MainWindow::DataTaken, map, [map] { map->Refresh(); });
  }
  map->Refresh();
  map->show();
  map->raise();
  map->activateWindow();
  return map;
}

// Adds `lines` to the masked ones or takes them out, then brings the analysis along. The mask is
// applied first and the remaining points counted after, so a refusal has to put the old list back.
void SetMaskedLines(CommandWindow& window, const std::vector<std::int64_t>& lines, bool masked) {
  AnalysisState& state = window.State();
  if (window.Running()) return;
  std::vector<std::int64_t> now = state.MaskedLines;
  if (masked) {
    // A line that is already masked can get into `now` twice; what counts below is the list
    // MaskLines leaves in the state.
    now.insert(now.end(), lines.begin(), lines.end());
  } else {
    std::erase_if(now, [&](std::int64_t line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); });
  }
  const std::vector<std::int64_t> before = state.MaskedLines;
  MaskLines(state, now);
  if (state.MaskedLines == before) return;
  if (state.IncludedPoints()->Points.size() < 2) {
    // An analysis needs two points: the mask is not taken.
    MaskLines(state, before);
    window.Services().ShowMessage(QStringLiteral("At least two points must stay in the analysis."), MessageButtons::Ok, kApplicationTitle);
    return;
  }
  // Whether the model was fitted is asked before RunCalculation, while the state still holds the
  // fit of the old points. A nested model counts as fitted while it equals the result of the last
  // nested fit; a model that is not fitted is not fitted again here.
  if (state.IsCalculated) {
    // Everything shown follows: the variogram with its bins, and the fit when the model was fitted.
    const bool fitted = ParametersAreFitted(state) || (state.LastNestedFit && state.Structures && state.LastNestedFit->Fitted == *state.Structures);
    const BinGrid grid = state.Result.Grid;
    if (RunCalculation(window, grid) && fitted) {
      window.Run(WindowCommand::FitModel);
    }
  }
  if (auto* map = window.Views().findChild<LocationMapWindow*>(QStringLiteral("LocationMapWindow"), Qt::FindDirectChildrenOnly)) {
    map->Refresh();
  }
  window.Notify(WindowEvent::MasksChanged);
}

}  // namespace kardelo
