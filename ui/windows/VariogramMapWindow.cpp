/*
 * Shows the variogram map of the main window's points in a window of its own and turns a chosen
 * cell into the directions of a new variogram. Refresh compares points, bins, estimator and plane
 * with those of the last map and, when one differs, starts a background job whose result Take
 * stores and shows. The nested view paints map_ with decorations_ and passes pointer and keys on
 * to DescribeLag and ChooseAxisAt. Directions and the range ellipse are decorations, so changing
 * them repaints without calculating. A null pointsOf_ means that no map, finished or running,
 * counts as current, and the next Refresh calculates one.
 */
#include "ui/windows/VariogramMapWindow.h"

#include <QApplication>
#include <QComboBox>
#include <QSignalBlocker>
#include <QLineEdit>
#include <algorithm>
#include <QHBoxLayout>
#include <QLabel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>
#include <cmath>

#include "core/formats/FileNames.h"
#include "core/formats/NumberFormat.h"
#include "draw/LocaleFormat.h"
#include "report/GraphFile.h"
#include "ui/commands/CalculateCommand.h"
#include "ui/windows/LiveBinning.h"
#include "ui/windows/MainWindow.h"
#include "ui/windows/ViewWindow.h"
#include "ui/Services.h"

namespace kardelo {
namespace {

const QString kMapTitle = QStringLiteral("Variogram Map");

// Magnitudes below about 1e-12 are written as 0, so rounding residue such as 3e-17, or a negative
// zero, does not show up in a lag.
QString Number(double value) {
  if (std::abs(value) < 1e-12 * (1.0 + std::abs(value))) value = 0.0;
  return ToQ(SignificantText(value, 6));
}

// Painting and LagAt must use the same font: both pass it to the map routines, and a pixel has to
// lead back to the lag drawn there.
QFont MapFont() { return QApplication::font(); }

}  // namespace

// The map itself: painted by the one map routine, telling what lies under
// the pointer, and taking a click as the choice of an axis.
class VariogramMapWindow::View : public QWidget {
 public:
  explicit View(VariogramMapWindow& owner) : QWidget(&owner), owner_(owner) {
    setObjectName(QStringLiteral("MapView"));
    // Without tracking, Qt sends move events only while a button is held, and hovering would tell
    // nothing.
    setMouseTracking(true);
    setMinimumSize(320, 300);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setAccessibleName(kMapTitle);
    setFocusPolicy(Qt::StrongFocus);
  }

  // Takes the same rectangle, font and map as paintEvent. Pixels that belong to no lag give an
  // empty optional, which the mouse handlers treat as no cell.
  std::optional<QPointF> LagAt(QPointF pixel) const { return LagAtPixel(QRectF(rect()), MapFont(), owner_.Map(), pixel); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    PaintVariogramMap(painter, QRectF(rect()), owner_.Map(), owner_.Decorations(), MapFont());
  }
  void mouseMoveEvent(QMouseEvent* event) override {
    const std::optional<QPointF> lag = LagAt(event->position());
    const QString text = lag ? owner_.DescribeLag(*lag) : QString();
    owner_.info_->setText(text);
    if (text.isEmpty()) QToolTip::hideText();
    else QToolTip::showText(event->globalPosition().toPoint(), text, this);
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton) return;
    if (const std::optional<QPointF> lag = LagAt(event->position())) owner_.ChooseAxisAt(*lag);
  }
  // From the keyboard: the arrows move a frame from cell to cell (it starts
  // one cell east of the origin), the status line tells the cell as hovering
  // does, and Enter takes its axis as a click does.
  void keyPressEvent(QKeyEvent* event) override {
    const VariogramMap& map = owner_.Map();
    std::optional<std::pair<int, int>>& cursor = owner_.decorations_.CursorCell;
    // With no map there is no cell to move to, so the key goes on to the base class and may still
    // serve the window.
    if (map.Cells.empty()) {
      QWidget::keyPressEvent(event);
      return;
    }
    const int lags = map.Grid.Lags;
    const bool arrow = event->key() == Qt::Key_Left || event->key() == Qt::Key_Right || event->key() == Qt::Key_Up || event->key() == Qt::Key_Down;
    // The first arrow shows the frame where it starts.
    if (arrow && PlaceCursor()) return;
    // Cells run from -lags to lags both ways with the origin at (0, 0); the arrows stop at the
    // edge instead of wrapping. With 10 lags, Right at column 10 stays at 10.
    auto [a, b] = cursor.value_or(std::pair{1, 0});
    switch (event->key()) {
      case Qt::Key_Left: a = std::max(-lags, a - 1); break;
      case Qt::Key_Right: a = std::min(lags, a + 1); break;
      case Qt::Key_Up: b = std::min(lags, b + 1); break;
      case Qt::Key_Down: b = std::max(-lags, b - 1); break;
      case Qt::Key_Return:
      case Qt::Key_Enter:
      case Qt::Key_Space:
        // Without a frame the key is swallowed and no axis is taken.
        if (cursor) owner_.ChooseAxisAt(CursorLag());
        return;
      // Returns before the cursor is written back, so other keys neither create nor move the
      // frame.
      default: QWidget::keyPressEvent(event); return;
    }
    cursor = std::pair{a, b};
    ShowCursor();
  }
  void focusInEvent(QFocusEvent* event) override {
    QWidget::focusInEvent(event);
    PlaceCursor();
  }
  // The frame is dropped with the focus, so the next visit by keyboard starts again one cell east
  // of the origin.
  void focusOutEvent(QFocusEvent* event) override {
    QWidget::focusOutEvent(event);
    owner_.decorations_.CursorCell.reset();
    update();
  }

 private:
  // Columns and rows have their own lag functions because a section's rows may differ in height
  // from the width of its columns. Both callers have a cursor set, so the origin is just a
  // fallback.
  QPointF CursorLag() const {
    const auto [a, b] = owner_.decorations_.CursorCell.value_or(std::pair{0, 0});
    return {owner_.Map().LagOf(a), owner_.Map().RowLagOf(b)};
  }
  void ShowCursor() {
    owner_.info_->setText(owner_.DescribeLag(CursorLag()));
    update();
  }

 public:
  // Puts the frame one cell east of the origin when the map is used from
  // the keyboard and has none yet; true when it did.
  bool PlaceCursor() {
    // The focus test keeps the frame off a map that is used from elsewhere; Take also calls this
    // when a map arrives.
    if (owner_.Map().Cells.empty() || owner_.decorations_.CursorCell || !hasFocus()) return false;
    owner_.decorations_.CursorCell = std::pair{1, 0};
    ShowCursor();
    return true;
  }


 private:
  VariogramMapWindow& owner_;
};

// Caps the number of lags and widens the cells to match, so the map still reaches MaxDistance.
// With a cap of 20 and a MaxDistance of 1000, for example, the cells would be 50 wide.
MapGrid ShownMapGrid(const BinGrid& grid) {
  MapGrid map = DefaultMapGrid(grid);
  if (map.Lags > kShownMapLags) {
    map.Lags = kShownMapLags;
    map.CellSize = grid.MaxDistance / kShownMapLags;
  }
  return map;
}

VariogramMapWindow::VariogramMapWindow(MainWindow& window) : QWidget(&window, Qt::Window), window_(window) {
  setObjectName(QStringLiteral("VariogramMapWindow"));
  setWindowTitle(kMapTitle);
  // Closing just hides the window, so its map and plane boxes are kept and ShowVariogramMap finds
  // the same object again.
  setAttribute(Qt::WA_DeleteOnClose, false);
  auto* layout = new QVBoxLayout(this);
  // The plane of a map of points with an elevation; hidden for a survey in the plan.
  planeRow_ = new QWidget(this);
  auto* plane_row = new QHBoxLayout(planeRow_);
  plane_row->setContentsMargins(0, 0, 0, 0);
  auto* plane_label = new QLabel(QStringLiteral("&Plane:"), planeRow_);
  plane_ = new QComboBox(planeRow_);
  plane_->setObjectName(QStringLiteral("MapPlane"));
  plane_->addItems({QStringLiteral("Horizontal"), QStringLiteral("Vertical section along azimuth")});
  plane_label->setBuddy(plane_);
  sectionAzimuth_ = new QLineEdit(QStringLiteral("0"), planeRow_);
  sectionAzimuth_->setObjectName(QStringLiteral("MapSectionAzimuth"));
  sectionAzimuth_->setEnabled(false);
  sectionAzimuth_->setMaximumWidth(sectionAzimuth_->fontMetrics().horizontalAdvance(QStringLiteral("0000000000")));
  plane_row->addWidget(plane_label);
  plane_row->addWidget(plane_);
  plane_row->addWidget(sectionAzimuth_);
  plane_row->addWidget(new QLabel(QStringLiteral("\u00B0"), planeRow_));
  // Empty boxes: rows as high as the columns are wide, and every pair projected onto the plane.
  const auto box = [&](const QString& name, const QString& label, const QString& tip) {
    auto* caption = new QLabel(label, planeRow_);
    auto* edit = new QLineEdit(planeRow_);
    edit->setObjectName(name);
    edit->setToolTip(tip);
    edit->setMaximumWidth(edit->fontMetrics().horizontalAdvance(QStringLiteral("0000000000")));
    caption->setBuddy(edit);
    plane_row->addWidget(caption);
    plane_row->addWidget(edit);
    // Runs when Enter is pressed or the box is left, not at each keystroke. Refresh returns early
    // if the plane that results is unchanged.
    connect(edit, &QLineEdit::editingFinished, this, [this] { Refresh(); });
    return edit;
  };
  verticalCell_ = box(QStringLiteral("MapVerticalCell"), QStringLiteral("&Vertical cell:"),
                      QStringLiteral("The height of the section's rows (dz); empty: as wide as its columns."));
  verticalCell_->setEnabled(false);
  thickness_ = box(QStringLiteral("MapThickness"), QStringLiteral("&Thickness:"),
                   QStringLiteral("How far off the plane a pair may lie; empty: every pair, projected onto the plane."));
  plane_row->addStretch(1);
  planeRow_->setVisible(false);
  layout->addWidget(planeRow_);
  // Connected after the items were added: adding the first item changes the index, and Refresh
  // uses widgets that are created further down.
  connect(plane_, &QComboBox::currentIndexChanged, this, [this](int index) {
    sectionAzimuth_->setEnabled(index == 1);
    verticalCell_->setEnabled(index == 1);
    Refresh();
  });
  connect(sectionAzimuth_, &QLineEdit::editingFinished, this, [this] { Refresh(); });
  view_ = new View(*this);
  layout->addWidget(view_, 1);
  info_ = new QLabel(this);
  info_->setObjectName(QStringLiteral("MapCellInfo"));
  info_->setTextFormat(Qt::PlainText);
  // Keeps one line of height while the text is empty, so the map does not change size as the
  // pointer enters and leaves it.
  info_->setMinimumHeight(info_->fontMetrics().lineSpacing());
  layout->addWidget(info_);
  auto* row = new QHBoxLayout;
  status_ = new QLabel(this);
  status_->setObjectName(QStringLiteral("MapStatus"));
  status_->setTextFormat(Qt::PlainText);
  status_->setWordWrap(true);
  row->addWidget(status_, 1);
  save_ = new QPushButton(QStringLiteral("&Save Map As\u2026"), this);
  save_->setObjectName(QStringLiteral("SaveMap"));
  save_->setEnabled(false);
  connect(save_, &QPushButton::clicked, this, [this] { SaveMap(); });
  row->addWidget(save_);
  layout->addLayout(row);
  CloseWithKeys(this);
  ResizeWithinScreen(this, QSize(620, 680));
  // soon_ falls before Refresh runs, so from then on the job alone tells whether work is pending.
  refresh_ = NextTurnTimer(this, [this] {
    soon_ = false;
    Refresh();
  });
}

VariogramMapWindow::~VariogramMapWindow() = default;

// Ends a pause as well, so a Resume that follows does not schedule a second refresh.
void VariogramMapWindow::RefreshSoon() {
  paused_ = false;
  soon_ = true;
  refresh_->start();
}

// Does nothing when no work is running or waiting: a finished map stays, and Resume then has
// nothing to restart. A second call during a pause leaves paused_ set.
void VariogramMapWindow::Pause() {
  if (!job_.Busy() && !soon_) return;
  refresh_->stop();
  soon_ = false;
  job_.Drop();
  pointsOf_ = nullptr;  // calculated again when it resumes
  paused_ = true;
}

void VariogramMapWindow::Resume() {
  if (!paused_) return;
  paused_ = false;
  // A hidden window starts nothing here; ShowVariogramMap refreshes it when it is opened again.
  if (isVisible()) RefreshSoon();
}

// The job is dropped first so that its result cannot fill the emptied map. The null pointsOf_ is
// enough to make the next Refresh calculate, whatever the estimator kept from before.
void VariogramMapWindow::Clear() {
  job_.Drop();
  refresh_->stop();
  soon_ = false;
  map_ = VariogramMap{};
  pointsOf_ = nullptr;
  gridOf_ = BinGrid{};
  planeOf_ = MapPlane{};
  save_->setEnabled(false);
  info_->clear();
  status_->setText(QStringLiteral("No variogram calculated."));
  UpdateDecorations();
}

// Chooses between three cases: other points or no variogram clear the window, changed bins or
// estimator stop a running job, and otherwise the map stays on view. A finished map of old bins
// therefore remains until a new one replaces it.
void VariogramMapWindow::OnResultsHidden() {
  const AnalysisState& state = window_.State();
  // Another file: its map is not this one.
  if (!state.IsCalculated || state.Result.Grid.BinCount == 0 || state.AnalysedSamples().get() != pointsOf_) {
    Clear();
  } else if (job_.Busy() && !(state.Result.Grid == gridOf_ && state.Result.Options.Estimate == estimatorOf_)) {
    // New bins: the map in progress is of the old ones. Stopped at once; the new one starts when they are shown.
    job_.Drop();
    pointsOf_ = nullptr;
  }
}

// Brings everything drawn over the cells in line with the analysis and the present map, then
// repaints. It starts no calculation, which lets ModelChanged call it directly.
void VariogramMapWindow::UpdateDecorations() {
  const AnalysisState& state = window_.State();
  // The keyboard's cell stays within the map it is on.
  if (map_.Cells.empty()) {
    decorations_.CursorCell.reset();
  } else if (decorations_.CursorCell) {
    const int lags = map_.Grid.Lags;
    // A new map may have fewer lags: a frame at (12, -3) moves to (10, -3) on a map of 10 lags.
    decorations_.CursorCell = std::pair{std::clamp(decorations_.CursorCell->first, -lags, lags), std::clamp(decorations_.CursorCell->second, -lags, lags)};
  }
  decorations_.Title = ToQ(state.ParameterName).trimmed();
  // A parameter named Cd gives "Cd Variogram Map"; a blank name leaves the bare title.
  decorations_.Title += decorations_.Title.isEmpty() ? kMapTitle : QStringLiteral(" ") + kMapTitle;
  // A section has no sectors of azimuths to draw.
  const bool section = map_.Plane.Kind == MapPlaneKind::Section && !map_.Cells.empty();
  decorations_.Azimuths = state.IsCalculated && !section ? state.Result.Options.Azimuths : std::vector<double>{};
  decorations_.AxisX = section ? QStringLiteral("Lag along %1\u00B0").arg(ToQ(PlainDegrees(map_.Plane.Azimuth))) : QString();
  decorations_.AxisY = section ? QStringLiteral("Lag up (dz)") : QString();
  decorations_.Tolerance = state.Result.Options.Tolerance;
  // The range ellipse of an anisotropic model, at its longest range.
  decorations_.RangeEllipse.reset();
  const VariogramModel model = state.CurrentModel();
  if (state.IsCalculated && !section && model.Anis && !model.Structures.empty()) {
    double longest = 0.0;
    // The structures share one azimuth and ratio, so one ellipse serves for the model. Ranges of
    // 120 and 400 give an ellipse of 400.
    for (const Structure& s : model.Structures) longest = std::max(longest, s.Range);
    decorations_.RangeEllipse = MapDecorations::Ellipse{longest, model.Anis->Azimuth, model.Anis->Ratio};
  }
  view_->update();
}

// Resets the plane boxes for another file, updates the decorations, and calculates a map only if
// its inputs changed. Safe to call repeatedly, as the boxes, the timer and ShowVariogramMap do.
void VariogramMapWindow::Refresh() {
  const AnalysisState& state = window_.State();
  if (state.FilePath != fileOf_) {
    // Another file starts in the horizontal plane.
    fileOf_ = state.FilePath;
    // Without the blocker, setting the index would call Refresh from inside itself. The blocked
    // handler also enables and disables the section's boxes, so that is done by hand below.
    const QSignalBlocker quiet(plane_);
    plane_->setCurrentIndex(0);
    sectionAzimuth_->setText(QStringLiteral("0"));
    sectionAzimuth_->setEnabled(false);
    verticalCell_->clear();
    verticalCell_->setEnabled(false);
    thickness_->clear();
  }
  planeRow_->setVisible(state.AnalysedSamples()->HasElevation());
  // Comes before the early return, so new directions are drawn even when the map itself is still
  // current.
  UpdateDecorations();
  if (!state.IsCalculated || state.Result.Grid.BinCount == 0) {
    Clear();
    return;
  }
  const Estimator estimator = state.Result.Options.Estimate;
  const MapPlane plane = ChosenPlane();
  // Directions and tolerance are left out of the comparison because the calculation does not
  // receive them.
  if (state.AnalysedSamples().get() == pointsOf_ && state.Result.Grid == gridOf_ && estimator == estimatorOf_ && plane == planeOf_) return;

  // A new map: the one running is dropped, its answer ignored, its worker not waited for.
  pointsOf_ = state.AnalysedSamples().get();
  gridOf_ = state.Result.Grid;
  estimatorOf_ = estimator;
  planeOf_ = plane;
  save_->setEnabled(false);
  status_->setText(QStringLiteral("Calculating the map\u2026"));
  const SharedSamples points = state.AnalysedSamples();
  const MapGrid grid = ShownMapGrid(state.Result.Grid);
  const EngineSettings engine = window_.Engine();
  // The worker gets copies of its inputs and touches no widget; the result comes back through
  // Take.
  job_.Start([points, grid, estimator, engine, plane](std::stop_token stop, const BackgroundRuns::Notify&) {
        return CalculateVariogramMap(*points, grid, estimator, plane, {}, stop, engine);
      },
      [this](Outcome<VariogramMap> outcome) { Take(std::move(outcome)); });
}

void VariogramMapWindow::Take(Outcome<VariogramMap> outcome) {
  if (!outcome) {
    map_ = VariogramMap{};
    // Forgets the inputs, so the next Refresh tries again even if nothing has changed. Saving
    // stays disabled, as Refresh left it.
    pointsOf_ = nullptr;
    status_->setText(outcome.Problem.empty() ? QStringLiteral("The map was stopped.") : ToQ(outcome.Problem));
    view_->update();
    return;
  }
  map_ = std::move(*outcome);
  QString status = QStringLiteral("Cells %1 wide, %2 lags each way; %3 estimator. Click the map to take an axis as the directions.")
                       .arg(Number(map_.Grid.CellSize))
                       .arg(map_.Grid.Lags)
                       .arg(map_.Estimate == Estimator::CressieHawkins ? QStringLiteral("Cressie-Hawkins") : QStringLiteral("classical"));
  // Rows of another height are added to the sentence: "Cells 50 wide, 10 lags" becomes "Cells 50
  // wide and 5 high, 10 lags".
  if (map_.RowSize() != map_.Grid.CellSize) {
    status.replace(QStringLiteral(" wide,"), QStringLiteral(" wide and %1 high,").arg(Number(map_.RowSize())));
  }
  for (const std::string& note : map_.Notes) status += QStringLiteral(" ") + ToQ(note);
  status_->setText(status);
  save_->setEnabled(true);
  UpdateDecorations();  // the keyboard's frame stays within the new map
  // The view may have had the focus before there were cells to frame, so the frame is offered
  // again now.
  view_->PlaceCursor();
  view_->update();
}

// Describes the centre of the cell under the lag, not the exact position, for instance "dx 100, dy
// 100 (azimuth 45°): 12 pairs, γ 0.8". Outside the cells the text is empty, which the view takes
// as the sign to hide its tooltip.
QString VariogramMapWindow::DescribeLag(QPointF lag) const {
  const std::optional<MapCellIndex> index = MapCellOf(map_, lag.x(), lag.y());
  if (!index || map_.Cells.empty()) return {};
  const MapCell& cell = map_.At(index->A, index->B);
  const QPointF centre(map_.LagOf(index->A), map_.RowLagOf(index->B));
  QString text;
  if (map_.Plane.Kind == MapPlaneKind::Section) {
    // Along the section's azimuth and up; the direction with its dip.
    text = QStringLiteral("along %1, dz %2").arg(Number(centre.x()), Number(centre.y()));
    // A centre without a direction is told by its two lags alone.
    if (const std::optional<MapDirection> d = MapDirectionOf(map_.Plane, centre.x(), centre.y())) {
      text += QStringLiteral(" (azimuth %1\u00B0, dip %2\u00B0)")
                  .arg(ToQ(PlainDegrees(std::round(d->Azimuth * 10) / 10)), ToQ(PlainDegrees(std::round(d->Dip * 10) / 10)));
    }
  } else {
    text = QStringLiteral("dx %1, dy %2").arg(Number(centre.x()), Number(centre.y()));
    if (const std::optional<double> azimuth = AzimuthOfLag(centre)) {
      // Rounded to a tenth as in ChooseAxisAt, so 33.69 is told as 33.7, the value a click starts
      // from.
      text += QStringLiteral(" (azimuth %1\u00B0)").arg(ToQ(PlainDegrees(std::round(*azimuth * 10) / 10)));
    }
  }
  text += QStringLiteral(": %1 pair%2").arg(cell.Pairs).arg(cell.Pairs == 1 ? QString() : QStringLiteral("s"));
  // A cell without a semivariance still tells its number of pairs.
  if (cell.Semivariance) text += QStringLiteral(", \u03B3 %1").arg(Number(*cell.Semivariance));
  return text;
}

// Writes the chosen axis and the one at right angles to it into the analysis options, then
// recalculates the variogram on the present bins. Nothing is changed when the cell has no
// direction, a calculation is running or no variogram is shown.
void VariogramMapWindow::ChooseAxisAt(QPointF lag) {
  // The axis of the clicked cell's centre, as hovering it tells.
  const std::optional<MapCellIndex> cell = MapCellOf(map_, lag.x(), lag.y());
  if (!cell || map_.Cells.empty()) return;
  if (map_.Plane.Kind == MapPlaneKind::Section) {
    // The clicked direction with its dip, and the one at right angles to it in the section.
    const std::optional<MapDirection> d = MapDirectionOf(map_.Plane, map_.LagOf(cell->A), map_.RowLagOf(cell->B));
    AnalysisState& state = window_.State();
    if (!d || window_.Running() || !state.IsCalculated || state.Result.Grid.BinCount == 0) return;
    const double dip = std::round(d->Dip * 10) / 10;
    const double azimuth = std::round(d->Azimuth * 10) / 10;
    // (A, δ ± 90) is the same axis either way; the one within [-90, 90].
    const double across = dip < 0 ? dip + 90.0 : dip - 90.0;
    // Azimuths and dips go together by position: both directions lie in the section and differ in
    // dip alone.
    state.Options.Azimuths = {azimuth, azimuth};
    state.Options.Dips = {DirectionDip{dip}, DirectionDip{across}};
    RunCalculation(window_, state.Result.Grid);
    return;
  }
  const std::optional<double> azimuth = AzimuthOfLag(QPointF(map_.LagOf(cell->A), map_.RowLagOf(cell->B)));
  AnalysisState& state = window_.State();
  if (!azimuth || window_.Running() || !state.IsCalculated || state.Result.Grid.BinCount == 0) return;
  // To a tenth of a degree: a pointer is no finer than that.
  const double major = NormalAzimuth(std::round(*azimuth * 10) / 10);
  // A click at 33.69 gives 33.7 and, a right angle further, 123.7. NormalAzimuth is applied after
  // the addition too, since adding 90 can leave the range it keeps.
  state.Options.Azimuths = {major, NormalAzimuth(major + 90.0)};
  // Horizontal directions in 3-D: the dips of a section's click would no longer match them.
  if (state.AnalysedSamples()->HasElevation()) state.Options.Dips.clear();
  const BinGrid grid = state.Result.Grid;
  RunCalculation(window_, grid);
}

MapPlane VariogramMapWindow::ChosenPlane() const {
  MapPlane plane;
  // The row also reads as invisible while the whole window is hidden, so the points are asked as
  // well before its boxes are ignored.
  if (!planeRow_->isVisible() && !window_.State().AnalysedSamples()->HasElevation()) return plane;
  // A box that is not a number reaches the calculation as -1, which it refuses in words.
  const auto size = [](const QLineEdit* edit) -> std::optional<double> {
    const QString text = edit->text().trimmed();
    if (text.isEmpty()) return std::nullopt;
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok && std::isfinite(value) ? value : -1.0;
  };
  // The thickness applies to both planes, so it is read before the horizontal plane returns;
  // azimuth and vertical cell belong to the section.
  plane.Thickness = size(thickness_);
  if (plane_->currentIndex() != 1) return plane;
  bool ok = false;
  const double azimuth = sectionAzimuth_->text().trimmed().toDouble(&ok);
  if (!ok || !std::isfinite(azimuth)) return plane;
  plane.Kind = MapPlaneKind::Section;
  plane.Azimuth = azimuth;
  plane.VerticalCell = size(verticalCell_);
  return plane;
}

// Paints the map anew at a fixed layout size and the chosen scale, so the window's size does not
// affect the file. Cancelling the choice writes nothing.
void VariogramMapWindow::SaveMap() {
  UiServices& services = window_.Services();
  const std::string name = window_.State().ParameterName.empty() ? std::string("variogram") : window_.State().ParameterName;
  const std::optional<GraphFileChoice> choice = services.ChooseGraphFile(ToQ(SuggestedFileName(name + " map", "png")));
  if (!choice) return;
  // Copied after the choice is made, so the file shows the map held at that moment, and the frame
  // can be removed without touching the window.
  const VariogramMap map = map_;
  MapDecorations decorations = decorations_;
  decorations.CursorCell.reset();  // the keyboard's frame is the window's, not the file's
  const QString problem = WritePaintedFile(choice->Path, QStringLiteral("the map"), QSize(640, 600), decorations.Title, choice->Scale,
                                           [&](QPainter& painter, const QRectF& target) {
                                             PaintVariogramMap(painter, target, map, decorations, MapFont());
                                           });
  if (!problem.isEmpty()) services.ShowMessage(problem, MessageButtons::Ok, kApplicationTitle);
  else services.FileSaved(QStringLiteral("Save Map As"), choice->Path);
}

// Keeps one map window per main window. The signals are connected only when it is created;
// connecting at each opening would run every handler several times.
void ShowVariogramMap(MainWindow& window) {
  auto* map = window.findChild<VariogramMapWindow*>(QStringLiteral("VariogramMapWindow"), Qt::FindDirectChildrenOnly);
  if (!map) {
    map = new VariogramMapWindow(window);
    QObject::connect(&window, &MainWindow::VariogramShown, map, [map] {
      // A hidden map skips new variograms; the Refresh at the end of this function catches up when
      // it is shown again.
      if (map->isVisible()) map->RefreshSoon();
    });
    QObject::connect(&window, &MainWindow::ResultsHidden, map, [map] { map->OnResultsHidden(); });
    // While live binning is under way the map stops its work and takes it up again once the bins
    // settle, instead of starting a map for each passing set of bins.
    if (auto* live = window.findChild<LiveBinning*>(QStringLiteral("LiveBinning"))) {
      QObject::connect(live, &LiveBinning::Started, map, [map] { map->Pause(); });
      QObject::connect(live, &LiveBinning::Settled, map, [map] { map->Resume(); });
    }
    // The model changes the ellipse but not the cells, so redrawing the decorations is enough.
    QObject::connect(&window, &MainWindow::ModelChanged, map, [map] { map->UpdateDecorations(); });
  }
  map->show();
  map->raise();
  map->activateWindow();
  map->Refresh();
}

}  // namespace kardelo
