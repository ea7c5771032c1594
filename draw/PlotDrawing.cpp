/*
 * Turns the state of a variogram analysis into a plot: grid, frame, experimental points, model
 * curves, legend and pair counts. Values are first scaled to plot units, 0 to 100 on both axes
 * with y upwards, and PlotToPixel alone maps these to pixels, so whatever is drawn or described
 * for one size lines up. Laying out is kept apart from painting: LayOutLegend and LayOutPairCounts
 * choose boxes, and PaintLegend and PaintPairCounts draw into them, which needs the same size and
 * base font in both steps. Pair counts are laid out around the points, the curve and the legend's
 * box. One table of markers, indexed by series, ties points, curves and legend entries together.
 */
#include "draw/PlotDrawing.h"

#include <cmath>

#include <QFontMetricsF>
#include <QLineF>
#include <QPolygonF>
#include <algorithm>
#include <iterator>
#include <numbers>
#include <optional>

#include "core/formats/NumberFormat.h"
#include "core/engine/Variogram.h"
#include "core/engine/VariogramOptions.h"

namespace kardelo {
namespace {

// Segments are clipped to a margin around the plot before they reach
// QPainter: model values can be as large as the double range.
constexpr double kClipLow = -5.0;
// The margin of 5 units lets a line run out past the frame before it is cut, so that its end is
// not seen inside the plot.
constexpr double kClipHigh = 105.0;

// Liang-Barsky clipping of a segment to [kClipLow, kClipHigh]^2; false when
// nothing is left.
bool ClipSegment(QPointF& a, QPointF& b) {
  // t0 and t1 bound the part of a + t * (b - a) still inside, and each of the four edges can only
  // narrow it. For a = (50, 50) and b = (50, 250), the upper edge gives r = 55 / 200 = 0.275, so b
  // becomes (50, 105).
  double t0 = 0.0;
  double t1 = 1.0;
  const double dx = b.x() - a.x();
  const double dy = b.y() - a.y();
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {a.x() - kClipLow, kClipHigh - a.x(), a.y() - kClipLow, kClipHigh - a.y()};
  for (int i = 0; i < 4; ++i) {
    // Parallel to this edge: the segment is either wholly on the outer side of it, and is dropped,
    // or the edge does not limit it. Dividing by p here would give an infinity or NaN.
    if (p[i] == 0.0) {
      if (q[i] < 0.0) return false;
      continue;
    }
    const double r = q[i] / p[i];
    // A negative p means the segment comes in across this edge and moves its start; a positive one
    // means it leaves and moves its end.
    if (p[i] < 0.0) t0 = std::max(t0, r);
    else t1 = std::min(t1, r);
    if (t0 > t1) return false;
  }
  if (!std::isfinite(t0) || !std::isfinite(t1)) return false;
  // Both new ends are measured from the old start, so it is kept before a is overwritten.
  const QPointF start = a;
  a = QPointF(start.x() + t0 * dx, start.y() + t0 * dy);
  b = QPointF(start.x() + t1 * dx, start.y() + t1 * dy);
  // Differences that overflow, or coordinates that are not finite, end up here as NaN or infinity
  // (0 * infinity is NaN), and the segment is dropped instead of drawn. The ends have already been
  // overwritten by then, so a caller must not use them after false.
  return std::isfinite(a.x()) && std::isfinite(a.y()) && std::isfinite(b.x()) && std::isfinite(b.y());
}

// Share of the axis in percent: a distance of 30 with a maximum of 120 gives 25. The callers check
// that the maximum is above zero before they divide by it.
double PlotX(double distance, double max_distance) { return distance * 100.0 / max_distance; }
double PlotY(double semivariance, double top) { return semivariance * 100.0 / top; }

// Markers of the directions, in order: sixteen, each its own pair of shape
// and colour, open and filled shapes taking turns so that they differ in
// greyscale too. The second eight repeat the colours of the first with other
// shapes and the other fill.
enum class Shape { TriangleUp, Square, Diamond, TriangleDown, Cross, Plus, TriangleLeft, TriangleRight, Pentagon, Hexagon, Star };
// How one series looks. An open marker is filled with white, not left transparent, so lines
// beneath do not show through it.
struct Marker {
  Shape Form;
  QColor Colour;
  // Without effect for Cross, Plus and Star, which are drawn as lines and have no area to fill.
  bool Filled;
};
// These must stay above kMarkers, which copies them when it is initialised.
const QColor kBlue(0x1f, 0x4e, 0x9c), kOrange(0xd9, 0x5f, 0x02), kGreen(0x1b, 0x9e, 0x77), kPurple(0x7b, 0x32, 0x94),
    kRed(0xc0, 0x1c, 0x28), kGrey(0x66, 0x66, 0x66), kBrown(0x8c, 0x51, 0x0a), kTeal(0x01, 0x66, 0x5e);
// The position in this table is the series number used by points, curves and legend alike, so
// reordering it changes all three together.
const Marker kMarkers[kMaxDirections] = {
    {Shape::TriangleUp, kBlue, false},    {Shape::Square, kOrange, true},        {Shape::Diamond, kGreen, false},
    {Shape::TriangleDown, kPurple, true}, {Shape::Cross, kRed, false},           {Shape::Plus, kGrey, false},
    {Shape::Pentagon, kBrown, true},      {Shape::TriangleLeft, kTeal, false},   {Shape::Hexagon, kBlue, true},
    {Shape::TriangleRight, kOrange, false}, {Shape::TriangleUp, kGreen, true},   {Shape::Pentagon, kPurple, false},
    {Shape::Star, kRed, false},           {Shape::Square, kGrey, false},         {Shape::Diamond, kBrown, true},
    {Shape::Hexagon, kTeal, false},
};

// The corners of a regular polygon, clockwise on the screen, with `turn` in radians. With turn 0
// the first corner is straight above the centre, since y grows downwards in pixels; a hexagon
// turned by pi / 6 has a flat edge on top.
QPolygonF Regular(QPointF centre, double r, int corners, double turn) {
  QPolygonF polygon;
  for (int i = 0; i < corners; ++i) {
    const double a = turn + 2 * std::numbers::pi * i / corners;
    polygon << QPointF(centre.x() + r * std::sin(a), centre.y() - r * std::cos(a));
  }
  return polygon;
}

// Sets the painter's pen and brush and leaves them so; a caller that needs its own must save and
// restore them. A series past the end of the table starts again at its first marker.
void PaintMarker(QPainter& painter, QPointF centre, double radius, std::size_t series) {
  const Marker& marker = kMarkers[series % std::size(kMarkers)];
  painter.setPen(QPen(marker.Colour, std::max(1.0, radius / 3)));
  painter.setBrush(marker.Filled ? QBrush(marker.Colour) : QBrush(Qt::white));
  // The shapes reach 1.5 radii from the centre. LayOutPairCounts and LayOutLegend keep clear of
  // points by the same factor, so a change here has to be made there too.
  const double r = radius * 1.5;
  const double x = centre.x(), y = centre.y();
  switch (marker.Form) {
    case Shape::TriangleUp:
      painter.drawPolygon(QPolygonF({QPointF(x, y - r), QPointF(x + r, y + r * 0.8), QPointF(x - r, y + r * 0.8)}));
      break;
    case Shape::TriangleDown:
      painter.drawPolygon(QPolygonF({QPointF(x, y + r), QPointF(x + r, y - r * 0.8), QPointF(x - r, y - r * 0.8)}));
      break;
    case Shape::TriangleLeft:
      painter.drawPolygon(QPolygonF({QPointF(x - r, y), QPointF(x + r * 0.8, y - r), QPointF(x + r * 0.8, y + r)}));
      break;
    case Shape::TriangleRight:
      painter.drawPolygon(QPolygonF({QPointF(x + r, y), QPointF(x - r * 0.8, y - r), QPointF(x - r * 0.8, y + r)}));
      break;
    case Shape::Square:
      painter.drawRect(QRectF(x - r * 0.8, y - r * 0.8, r * 1.6, r * 1.6));
      break;
    case Shape::Diamond:
      painter.drawPolygon(QPolygonF({QPointF(x, y - r), QPointF(x + r, y), QPointF(x, y + r), QPointF(x - r, y)}));
      break;
    case Shape::Pentagon:
      painter.drawPolygon(Regular(centre, r, 5, 0));
      break;
    case Shape::Hexagon:
      painter.drawPolygon(Regular(centre, r, 6, std::numbers::pi / 6));
      break;
    case Shape::Cross:
      painter.drawLine(QPointF(x - r, y - r), QPointF(x + r, y + r));
      painter.drawLine(QPointF(x - r, y + r), QPointF(x + r, y - r));
      break;
    case Shape::Plus:
      painter.drawLine(QPointF(x - r, y), QPointF(x + r, y));
      painter.drawLine(QPointF(x, y - r), QPointF(x, y + r));
      break;
    case Shape::Star:
      // Three strokes 60 degrees apart: 0.5 and 0.87 are the cosine and sine of 60 degrees, so the
      // strokes are equally long.
      painter.drawLine(QPointF(x - r, y), QPointF(x + r, y));
      painter.drawLine(QPointF(x - r * 0.5, y - r * 0.87), QPointF(x + r * 0.5, y + r * 0.87));
      painter.drawLine(QPointF(x - r * 0.5, y + r * 0.87), QPointF(x + r * 0.5, y - r * 0.87));
      break;
  }
}

// Where every shown point of `state` lands on a target of `size` pixels:
// the omnidirectional points, then each direction's; empty bins have none.
std::vector<QPointF> PointPixels(QSizeF size, const AnalysisState& state) {
  std::vector<QPointF> points;
  const double top = NiceCeiling(state.Result.MaxSemivariance);
  const auto add = [&](const std::vector<LagBin>& bins) {
    // Bins are read from index 1, as in the other loops over them here, and both the grid's count
    // and the vector's length bound the loop, so a shorter vector is not read past its end.
    for (std::int32_t k = 1; k <= state.Result.Grid.BinCount && static_cast<std::size_t>(k) < bins.size(); ++k) {
      const LagBin& bin = bins[static_cast<std::size_t>(k)];
      if (bin.PairCount == 0) continue;
      const QPointF unit(PlotX(bin.MeanDistance, state.Result.Grid.MaxDistance), PlotY(bin.Semivariance, top));
      // Only points inside the frame count. The painting code is wider by the clip margin, so a
      // marker centred just outside the frame can still show its edge without being counted here.
      if (unit.x() >= 0 && unit.x() <= 100 && unit.y() >= 0 && unit.y() <= 100) points.push_back(PlotToPixel(unit, size));
    }
  };
  add(state.Result.Bins);
  for (const DirectionalBins& direction : state.Result.Directions) add(direction.Bins);
  for (const HoleSeries& series : state.ShownHoleSeries) add(series.Bins);
  return points;
}

// The designed plot, pixels at 1x: markers and small texts keep their size
// against it as the plot grows, up to a limit, so that a large plot shows
// its points more clearly without the legend taking it over.
constexpr double kDesignedPlotWidth = 5000.0 / 15.0;
constexpr double kDesignedPlotHeight = 3800.0 / 15.0;
// The smaller of the two ratios, so a plot stretched in one direction alone does not get larger
// markers: twice the designed width at the designed height still gives 1.
double Growth(QSizeF size) { return std::min(size.width() / kDesignedPlotWidth, size.height() / kDesignedPlotHeight); }

// Half a unit of x on the designed plot, growing with the plot to twice that.
double MarkerRadius(QSizeF size) {
  // The width less 2 is what PlotToPixel spreads the 100 units over, so this is half a unit in
  // pixels.
  const double designed = 0.5 / 100.0 * (size.width() - 2.0);
  // On the designed plot this gives about 1.66 pixels. Twice as large both ways gives about 3.31,
  // and a still larger plot stays there. Below the designed size the first term wins and the
  // markers shrink with the plot.
  return std::min(designed, 0.5 / 100.0 * (kDesignedPlotWidth - 2.0) * std::max(1.0, std::min(2.0, Growth(size))));
}

// A face of `fraction` of the plot's height, growing with the plot to a fifth more than on the designed plot.
int SmallFacePixels(QSizeF size, double fraction) {
  // For a fraction of 1/28 the designed plot gives 9.05, so 9 pixels. A plot of 600 by 400 has a
  // growth of 1.58, held to 1.2, and gets 10 pixels where its height alone would give 14.
  const double designed = kDesignedPlotHeight * fraction * std::max(1.0, std::min(1.2, Growth(size)));
  // At least 1, because QFont does not accept a pixel size of zero, which a very small plot would
  // otherwise give.
  return std::max(1, static_cast<int>(std::min(size.height() * fraction, designed)));
}

// Whether the segment a-b passes through `box`.
bool SegmentMeetsBox(QPointF a, QPointF b, const QRectF& box) {
  // A segment that lies wholly inside crosses no edge, so the ends have to be tested before the
  // edges.
  if (box.contains(a) || box.contains(b)) return true;
  const QLineF segment(a, b);
  const QLineF edges[] = {{box.topLeft(), box.topRight()},
                          {box.topRight(), box.bottomRight()},
                          {box.bottomRight(), box.bottomLeft()},
                          {box.bottomLeft(), box.topLeft()}};
  for (const QLineF& edge : edges) {
    // Bounded means that the two segments themselves cross; lines that would meet only when
    // extended do not count.
    if (segment.intersects(edge, nullptr) == QLineF::BoundedIntersection) return true;
  }
  return false;
}

// The marker of the series by hole `i`: those after the directions'.
std::size_t HoleSeriesMarker(const AnalysisState& state, std::size_t i) { return (state.Result.Directions.size() + i) % kMaxDirections; }

// "downhole", "between holes".
QString HoleSeriesName(const HoleSeries& series) {
  return series.Pairs == HolePairs::WithinHoles ? QStringLiteral("downhole") : QStringLiteral("between holes");
}

// Each direction's points, each in its own marker, then each series by hole's.
void PaintDirectionSeries(QPainter& painter, QSizeF size, const AnalysisState& state, double top, double radius) {
  const std::size_t directions = state.Result.Directions.size();
  // Directions and series by hole share one loop: indices from `directions` on belong to the
  // series by hole.
  for (std::size_t i = 0; i < directions + state.ShownHoleSeries.size(); ++i) {
    const std::vector<LagBin>& bins = i < directions ? state.Result.Directions[i].Bins : state.ShownHoleSeries[i - directions].Bins;
    // The numbering goes on after the directions: with three directions the second series by hole
    // gets marker 4. LayOutLegend takes its numbers from the same function, so the legend shows
    // the marker drawn here.
    const std::size_t marker = i < directions ? i : HoleSeriesMarker(state, i - directions);
    for (std::int32_t k = 1; k <= state.Result.Grid.BinCount && static_cast<std::size_t>(k) < bins.size(); ++k) {
      const LagBin& bin = bins[static_cast<std::size_t>(k)];
      if (bin.PairCount == 0) continue;
      const QPointF unit(PlotX(bin.MeanDistance, state.Result.Grid.MaxDistance), PlotY(bin.Semivariance, top));
      // Written as a negated test so that a NaN, which fails every comparison, is skipped along
      // with values far off the plot.
      if (!(unit.x() >= kClipLow && unit.x() <= kClipHigh && unit.y() >= kClipLow && unit.y() <= kClipHigh)) continue;
      PaintMarker(painter, PlotToPixel(unit, size), radius, marker);
    }
  }
}

// An azimuth at a tenth of a degree, without a ".0": "35.4°", "90°".
QString AzimuthLabel(double azimuth) {
  QString text = QString::fromStdString(FormatFixed(azimuth, 1));
  if (text.endsWith(QLatin1String(".0"))) text.chop(2);
  return text + QChar(0x00B0);
}

}  // namespace

// From plot units to pixels, with y turned over and a pixel left free on each side, which the
// outer half of the frame's 2-pixel pen needs. For a size of 202 by 102, (0, 100) goes to (1, 1),
// (50, 50) to (101, 51) and (100, 0) to (201, 101).
QPointF PlotToPixel(QPointF unit, QSizeF size) {
  return {1.0 + unit.x() / 100.0 * (size.width() - 2.0), 1.0 + (100.0 - unit.y()) / 100.0 * (size.height() - 2.0)};
}

// Paints from back to front: grid, frame, variance line with its name, omnidirectional points,
// then the other series over them. The model curves are not drawn here but by PaintModelCurve. The
// painter comes back as it was given.
void PaintPlotBackground(QPainter& painter, QSizeF size, const AnalysisState& state, const QColor& ink, bool forPrint) {
  // Without bins or a positive maximum distance there is no scale to divide by, so nothing is
  // painted; the negated test also catches a NaN.
  if (state.Result.Grid.BinCount <= 0 || !(state.Result.Grid.MaxDistance > 0)) return;
  painter.save();
  painter.setClipRect(QRectF(QPointF(0, 0), size));
  // Off for the straight lines of grid and frame, which smoothing would blur over neighbouring
  // pixels; it is turned on again below for the round markers.
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setBrush(Qt::NoBrush);

  painter.setPen(QPen(ink, 1, Qt::DotLine));
  // The lines at 0 and 100 are left to the frame.
  for (int v = 10; v <= 90; v += 10) {
    painter.drawLine(PlotToPixel({double(v), 0}, size), PlotToPixel({double(v), 100}, size));
    painter.drawLine(PlotToPixel({0, double(v)}, size), PlotToPixel({100, double(v)}, size));
  }

  painter.setPen(QPen(ink, 2, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
  painter.drawRect(QRectF(PlotToPixel({0, 100}, size), PlotToPixel({100, 0}, size)));

  // The value at the top of the y axis. Curves, pair counts, the legend's placing and the point
  // descriptions all derive it in the same way, and they match the points only as long as they do.
  const double top = NiceCeiling(state.Result.MaxSemivariance);
  // A variance above the top of the axis is left out, line and name both, and does not stretch the
  // axis.
  if (state.ShownDeclusteredVariance && *state.ShownDeclusteredVariance >= 0 && *state.ShownDeclusteredVariance <= top) {
    // Drawn under the points, which it must not hide.
    painter.setPen(QPen(ink, 1, Qt::DashDotLine));
    const double y = PlotToPixel({0, PlotY(*state.ShownDeclusteredVariance, top)}, size).y();
    const double right = PlotToPixel({100, 0}, size).x();
    painter.drawLine(QPointF(PlotToPixel({0, 0}, size).x(), y), QPointF(right, y));
    // Named at its right end, above the line (below it near the top).
    painter.save();
    painter.setFont(PairCountFont(painter.font(), size));
    // Measured for the painter's own device, so that the widths hold at the resolution of a file
    // or printer as well as on the screen.
    const QFontMetricsF metrics(painter.font(), painter.device());
    const QString name = QStringLiteral("declustered variance ") + QString::fromStdString(SignificantText(*state.ShownDeclusteredVariance, 4));
    const double width = metrics.horizontalAdvance(name) + 4;
    const double left = PlotToPixel({0, 0}, size).x();
    const double above = y - metrics.height() - 1, below = y + 2;
    // At the right end above the line, else where it covers the fewest
    // points: right below, left above, left below (never off the plot).
    std::vector<QPointF> marks;
    const auto add_marks = [&](const std::vector<LagBin>& bins) {
      for (std::size_t k = 1; k < bins.size(); ++k) {
        if (bins[k].PairCount == 0) continue;
        marks.push_back(PlotToPixel({PlotX(bins[k].MeanDistance, state.Result.Grid.MaxDistance), PlotY(bins[k].Semivariance, top)}, size));
      }
    };
    add_marks(state.Result.Bins);
    for (const DirectionalBins& direction : state.Result.Directions) add_marks(direction.Bins);
    for (const HoleSeries& series : state.ShownHoleSeries) add_marks(series.Bins);
    const double radius = MarkerRadius(size);
    const auto covered = [&](const QRectF& box) {
      // Growing the box by a marker's radius makes a point count as covered when its disc would
      // reach into the text, even if its centre lies outside.
      const QRectF grown = box.adjusted(-radius, -radius, radius, radius);
      return std::count_if(marks.begin(), marks.end(), [&](const QPointF& m) { return grown.contains(m); });
    };
    std::optional<QRectF> best;
    std::ptrdiff_t fewest = 0;
    for (const QRectF& box : {QRectF(right - width - 3, above, width, metrics.height()), QRectF(right - width - 3, below, width, metrics.height()),
                              QRectF(left + 3, above, width, metrics.height()), QRectF(left + 3, below, width, metrics.height())}) {
      // Near the top of the plot this rules out both places above the line, near the bottom both
      // below it. If no place is left, the line is drawn without its name.
      if (box.top() < 2 || box.bottom() > size.height() - 2) continue;
      const std::ptrdiff_t count = covered(box);
      // Strictly fewer, so the earlier place wins a tie: with 2, 0, 0 and 1 points covered, the
      // second place, right below, is taken.
      if (!best || count < fewest) {
        best = box;
        fewest = count;
      }
    }
    painter.setPen(ink);
    if (best) painter.drawText(*best, Qt::AlignRight | Qt::AlignVCenter, name);
    painter.restore();
  }
  const double radius = MarkerRadius(size);
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setPen(QPen(ink, forPrint ? 1 : 2));
  painter.setBrush(Qt::black);
  for (std::int32_t k = 1; k <= state.Result.Grid.BinCount && static_cast<std::size_t>(k) < state.Result.Bins.size(); ++k) {
    const LagBin& bin = state.Result.Bins[static_cast<std::size_t>(k)];
    if (bin.PairCount == 0) continue;  // an empty bin has no semivariance to show
    const QPointF unit(PlotX(bin.MeanDistance, state.Result.Grid.MaxDistance), PlotY(bin.Semivariance, top));
    if (!(unit.x() >= kClipLow && unit.x() <= kClipHigh && unit.y() >= kClipLow && unit.y() <= kClipHigh)) continue;
    painter.drawEllipse(PlotToPixel(unit, size), radius, radius);
  }
  // After the omnidirectional points, so that where they overlap the coloured markers stay visible
  // on top of the black discs.
  PaintDirectionSeries(painter, size, state, top, radius);
  painter.restore();
}

std::vector<QPointF> ModelCurveInPlotUnits(const AnalysisState& state) { return CurveInPlotUnits(state, state.Curve); }

// The legend text for a model curve that holds along the major axis only, or none for a model that
// is not anisotropic. Whether there is a label also decides the dashes in ModelCurveStyle and the
// model's entry in LayOutLegend, so the three agree.
std::optional<QString> MajorAxisLabel(const AnalysisState& state) {
  const VariogramModel model = state.CurrentModel();
  if (!model.Anisotropic()) return std::nullopt;
  // The azimuth every stretched structure shares; structures stretched along
  // different axes have no one major axis.
  std::optional<double> azimuth;
  bool shared = true;
  for (const Structure& structure : model.Structures) {
    // A structure's own anisotropy takes the place of the model's, which applies only to
    // structures without one.
    const std::optional<Anisotropy>& anis = structure.Anis ? structure.Anis : model.Anis;
    // With a ratio of 1 the range is the same in all directions, so the azimuth says nothing and
    // must not count as a differing axis. Ratios 0.5 at 30 and 1.0 at 60 still share the axis 30;
    // ratios 0.5 and 0.4 there do not.
    if (!anis || anis->Ratio == 1.0) continue;
    // Compared after NormalAzimuth, so that two azimuths it maps to the same value count as one
    // axis.
    if (azimuth && NormalAzimuth(*azimuth) != NormalAzimuth(anis->Azimuth)) shared = false;
    if (!azimuth) azimuth = anis->Azimuth;
  }
  // No structure gave an axis, yet the model is anisotropic: its own azimuth names the curve, if
  // it has one.
  if (!azimuth && model.Anis) azimuth = model.Anis->Azimuth;
  if (!azimuth || !shared) return QStringLiteral("model, major axes");
  return QStringLiteral("model, ") + AzimuthLabel(NormalAzimuth(*azimuth));
}

// Dashed for a curve that speaks for one axis only, solid for one that holds in every direction.
Qt::PenStyle ModelCurveStyle(const AnalysisState& state) {
  return MajorAxisLabel(state) ? Qt::DashLine : Qt::SolidLine;
}

// A curve that cannot be drawn stays in the result as an empty entry: PaintDirectionCurves colours
// by position, and leaving it out would give later curves the wrong direction's colour.
std::vector<std::vector<QPointF>> DirectionCurvesInPlotUnits(const AnalysisState& state) {
  std::vector<std::vector<QPointF>> curves;
  for (const ModelCurve& curve : state.DirectionCurves) curves.push_back(CurveInPlotUnits(state, curve));
  return curves;
}

void PaintDirectionCurves(QPainter& painter, QSizeF size, const std::vector<std::vector<QPointF>>& curves) {
  for (std::size_t i = 0; i < curves.size(); ++i) PaintModelCurve(painter, size, curves[i], DirectionColour(i));
}

// Scales a curve to plot units, ready for PaintModelCurve. The result is empty when there is no
// scale or when fewer than two points remain, since one point makes no line.
std::vector<QPointF> CurveInPlotUnits(const AnalysisState& state, const ModelCurve& curve) {
  std::vector<QPointF> points;
  if (state.Result.Grid.BinCount <= 0 || !(state.Result.Grid.MaxDistance > 0)) return points;
  const double top = NiceCeiling(state.Result.MaxSemivariance);
  points.emplace_back(PlotX(curve[0].Distance, state.Result.Grid.MaxDistance), PlotY(curve[0].Semivariance, top));
  // The curve holds kCurveSegments + 1 points, so the last index is included.
  for (int i = 1; i <= kCurveSegments; ++i) {
    const CurvePoint& p = curve[static_cast<std::size_t>(i)];
    // The curve ends before its first point above twice the top. With a top of 10, values of 0, 8,
    // 19 and 25 keep the first three; the 19 lies at 190 units and lets the line leave through the
    // frame, where ClipSegment cuts it.
    if (p.Semivariance > 2 * top) break;
    points.emplace_back(PlotX(p.Distance, state.Result.Grid.MaxDistance), PlotY(p.Semivariance, top));
  }
  if (points.size() < 2) points.clear();
  return points;
}

// Takes the curve in plot units and clips each segment before it is mapped to pixels. Solid and
// dashed lines are drawn differently, because dashes start afresh with every separate line. A
// curve of fewer than two points draws nothing.
void PaintModelCurve(QPainter& painter, QSizeF size, const std::vector<QPointF>& curve, const QColor& ink, Qt::PenStyle style,
                     double width) {
  painter.save();
  painter.setClipRect(QRectF(QPointF(0, 0), size));
  painter.setRenderHint(QPainter::Antialiasing, true);
  // Flat caps keep the dashes at their length; round or square ones would reach into the gaps.
  painter.setPen(QPen(ink, width, style, Qt::FlatCap, Qt::RoundJoin));
  if (style == Qt::SolidLine) {
    // The solid curve is drawn as separate lines, which have no joins between them; round caps
    // close the notches where they meet.
    painter.setPen(QPen(ink, width, style, Qt::RoundCap, Qt::RoundJoin));
    for (std::size_t i = 1; i < curve.size(); ++i) {
      // Copies, because ClipSegment moves the ends and the next segment needs the curve's own
      // point.
      QPointF a = curve[i - 1];
      QPointF b = curve[i];
      if (!ClipSegment(a, b)) continue;
      painter.drawLine(PlotToPixel(a, size), PlotToPixel(b, size));
    }
  } else {
    // One path, so that the dashes run on along the whole curve.
    QPolygonF line;
    for (std::size_t i = 1; i < curve.size(); ++i) {
      QPointF a = curve[i - 1];
      QPointF b = curve[i];
      if (!ClipSegment(a, b)) continue;
      const QPointF from = PlotToPixel(a, size), to = PlotToPixel(b, size);
      // A gap, left by a dropped or shortened segment, ends the current path and starts another.
      // QPointF compares approximately, so the rounding in ClipSegment does not break a path where
      // two segments really meet.
      if (line.isEmpty() || line.last() != from) {
        if (line.size() > 1) painter.drawPolyline(line);
        line = QPolygonF({from});
      }
      line << to;
    }
    // The last path has no following gap to trigger its drawing.
    if (line.size() > 1) painter.drawPolyline(line);
  }
  painter.restore();
}

}  // namespace kardelo

namespace kardelo {

// Places the pair counts of the omnidirectional bins, in order of lag: each takes the first free
// of four places around its point, and a count with no free place is left out. Points of the other
// series get no count but are kept clear. `curve` is in plot units, and `base` must be the font
// the painter has when PaintPairCounts is called, or the boxes will not fit the text.
std::vector<PairCountLabel> LayOutPairCounts(QSizeF size, const AnalysisState& state, const std::vector<QPointF>& curve,
                                             const QFont& base, QPaintDevice* device) {
  const QFontMetricsF metrics(PairCountFont(base, size), device);
  std::vector<PairCountLabel> labels;
  if (!state.ShowPairCounts || state.Result.Grid.BinCount <= 0 || !(state.Result.Grid.MaxDistance > 0)) return labels;
  const double top = NiceCeiling(state.Result.MaxSemivariance);
  const double radius = MarkerRadius(size);
  const QRectF plot(PlotToPixel({0, 100}, size), PlotToPixel({100, 0}, size));
  // What a label must not touch: every shown point (with its marker's
  // reach), the curve, and the labels already placed.
  std::vector<QRectF> taken;
  for (const QPointF& p : PointPixels(size, state)) {
    // A square of 3 radii centred on the point, as far as the largest marker shapes reach.
    taken.emplace_back(p.x() - radius * 1.5, p.y() - radius * 1.5, radius * 3, radius * 3);
  }
  // The legend is laid out here as it will be painted, to learn which corner it takes. Without
  // entries it has no box to avoid.
  if (const LegendLayout legend = LayOutLegend(size, state, QFontMetricsF(LegendFont(base, size), device)); !legend.Entries.empty()) {
    taken.push_back(legend.Box);
  }
  std::vector<QPointF> line;
  for (const QPointF& unit : curve) line.push_back(PlotToPixel(unit, size));
  // Whether a box lies wholly within the frame and touches nothing taken. The curve is tested
  // segment by segment, since a rectangle around a steep segment would block much empty space
  // beside it.
  const auto free = [&](const QRectF& box) {
    if (!plot.contains(box)) return false;
    for (const QRectF& other : taken) {
      if (other.intersects(box)) return false;
    }
    for (std::size_t i = 1; i < line.size(); ++i) {
      if (SegmentMeetsBox(line[i - 1], line[i], box)) return false;
    }
    return true;
  };
  for (std::int32_t k = 1; k <= state.Result.Grid.BinCount && static_cast<std::size_t>(k) < state.Result.Bins.size(); ++k) {
    const LagBin& bin = state.Result.Bins[static_cast<std::size_t>(k)];
    if (bin.PairCount == 0) continue;
    const QPointF unit(PlotX(bin.MeanDistance, state.Result.Grid.MaxDistance), PlotY(bin.Semivariance, top));
    if (!(unit.x() >= 0 && unit.x() <= 100 && unit.y() >= 0 && unit.y() <= 100)) continue;
    const QString text = QString::fromStdString(FormatNumber(static_cast<double>(bin.PairCount), NumberPattern::Whole));
    const QPointF at = PlotToPixel(unit, size);
    const double width = metrics.horizontalAdvance(text) + 2;
    const double height = metrics.height();
    // One pixel more than the square reserved around the point itself; without it a label would
    // meet its own point's square. With a radius of 2 the square ends 3 pixels from the centre and
    // the label starts at 4.
    const double gap = radius * 1.5 + 1;
    // Above the point, below it, then to its right and left.
    const QRectF places[] = {QRectF(at.x() - width / 2, at.y() - gap - height, width, height),
                             QRectF(at.x() - width / 2, at.y() + gap, width, height),
                             QRectF(at.x() + gap, at.y() - height / 2, width, height),
                             QRectF(at.x() - gap - width, at.y() - height / 2, width, height)};
    for (const QRectF& box : places) {
      if (!free(box)) continue;
      // Taken from now on, so that the counts of later bins keep clear of this one.
      taken.push_back(box);
      labels.push_back({box, text});
      break;
    }
  }
  return labels;
}

// One description for each point inside the frame, with its pixel position, text, bin and
// direction, in the order omnidirectional, directions, series by hole. It uses the scale and the
// mapping of the painting code, so a position matches the marker drawn at the same size.
std::vector<PointDescription> DescribePoints(QSizeF size, const AnalysisState& state) {
  std::vector<PointDescription> described;
  if (state.Result.Grid.BinCount <= 0 || !(state.Result.Grid.MaxDistance > 0)) return described;
  const double top = NiceCeiling(state.Result.MaxSemivariance);
  // As many decimals as the bin interval calls for, so that bin distances are written alike
  // throughout.
  const int decimals = DecimalsFor(state.Result.Grid.BinInterval);
  const auto add = [&](const std::vector<LagBin>& bins, const QString& series, std::optional<std::size_t> direction) {
    for (std::int32_t k = 1; k <= state.Result.Grid.BinCount && static_cast<std::size_t>(k) < bins.size(); ++k) {
      const LagBin& bin = bins[static_cast<std::size_t>(k)];
      if (bin.PairCount == 0) continue;
      const QPointF unit(PlotX(bin.MeanDistance, state.Result.Grid.MaxDistance), PlotY(bin.Semivariance, top));
      if (!(unit.x() >= 0 && unit.x() <= 100 && unit.y() >= 0 && unit.y() <= 100)) continue;
      // arg() is called on the literal alone, before `series` is put in front, and fills its four
      // places in one pass, so no inserted text is read as a placeholder.
      const QString text = series + QStringLiteral("Bin %1: %2 pairs\nh = %3, \u03B3 = %4")
                                        .arg(QString::fromStdString(FormatFixed(bin.BinDistance, decimals)),
                                             QString::fromStdString(FormatNumber(static_cast<double>(bin.PairCount), NumberPattern::Whole)),
                                             QString::fromStdString(SignificantText(bin.MeanDistance, 6)),
                                             QString::fromStdString(SignificantText(bin.Semivariance, 6)));
      described.push_back({PlotToPixel(unit, size), text, k, direction});
    }
  };
  // No direction together with a bin number stands for an omnidirectional point.
  add(state.Result.Bins, QString(), std::nullopt);
  for (std::size_t d = 0; d < state.Result.Directions.size(); ++d) {
    const DirectionalBins& direction = state.Result.Directions[d];
    add(direction.Bins, QStringLiteral("Direction %1\u00B0\n").arg(QString::fromStdString(PlainDegrees(direction.Azimuth))), d);
  }
  // A bin of a series by hole has no cloud of its own to open: no direction, no bin.
  for (const HoleSeries& series : state.ShownHoleSeries) {
    const std::size_t first = described.size();
    add(series.Bins, QStringLiteral("Pairs %1\n").arg(series.Pairs == HolePairs::WithinHoles ? QStringLiteral("within holes") : QStringLiteral("between holes")),
        std::nullopt);
    // 0 can mark the lack of a bin because the numbering above starts at 1.
    for (std::size_t i = first; i < described.size(); ++i) described[i].Bin = 0;
  }
  return described;
}

// Needed by both LayOutLegend's caller, for the metrics, and PaintLegend; with different fonts the
// text would not fit the box.
QFont LegendFont(const QFont& base, QSizeF size) {
  QFont font = base;
  font.setPixelSize(SmallFacePixels(size, 1.0 / 28));
  return font;
}

// Lists the entries, sizes the box from the widest text and puts it in the corner that covers the
// fewest points. `metrics` must be those of LegendFont for the same size. No entries means that no
// legend is needed.
LegendLayout LayOutLegend(QSizeF size, const AnalysisState& state, const QFontMetricsF& metrics) {
  LegendLayout legend;
  const std::optional<QString> major_axis = MajorAxisLabel(state);
  // With the omnidirectional points alone and a curve valid in every direction there is nothing to
  // tell apart.
  if (state.Result.Directions.empty() && state.ShownHoleSeries.empty() && !major_axis) return legend;
  // The omnidirectional points, each direction's (with its model curve when
  // the model differs between directions), and the model's own curve when
  // it is that of one axis only.
  const bool curves = !state.DirectionCurves.empty();
  legend.Entries.push_back({LegendEntry::Kind::Points, 0, QStringLiteral("omnidirectional")});
  // Directions with a dip are named by azimuth and dip ("0°/-90°"): by the
  // azimuth alone a horizontal and a vertical direction would read alike.
  for (std::size_t i = 0; i < state.Result.Directions.size(); ++i) {
    const QString name = DirectionName(state.Result.Options, i);
    legend.Entries.push_back({curves && i < state.DirectionCurves.size() ? LegendEntry::Kind::DirectionAndCurve : LegendEntry::Kind::Direction,
                              i, name});
  }
  for (std::size_t i = 0; i < state.ShownHoleSeries.size(); ++i) {
    // The series number stored here is that of the marker, not the position among the series by
    // hole, so PaintLegend can use it like a direction's.
    legend.Entries.push_back({LegendEntry::Kind::Direction, HoleSeriesMarker(state, i), HoleSeriesName(state.ShownHoleSeries[i])});
  }
  if (major_axis) legend.Entries.push_back({LegendEntry::Kind::ModelCurve, 0, *major_axis});
  const double radius = MarkerRadius(size);
  const double line = metrics.height();
  const std::size_t entries = legend.Entries.size();
  const std::size_t columns = entries > 9 ? 2 : 1;
  // Rounded up, so that an odd number fits: 11 entries in two columns give (11 + 1) / 2 = 6 rows,
  // filled with 6 and 5.
  legend.Rows = (entries + columns - 1) / columns;
  double text_width = 0.0;
  for (const LegendEntry& entry : legend.Entries) text_width = std::max(text_width, metrics.horizontalAdvance(entry.Text));
  // 2.1 line heights hold the sample and the space around the text. PaintLegend subtracts the same
  // amount to get the text width back, so both must change together.
  legend.ColumnWidth = line * 2.1 + text_width;
  const QSizeF box_size(legend.ColumnWidth * static_cast<double>(columns), line * static_cast<double>(legend.Rows) + line * 0.3);
  const std::vector<QPointF> points = PointPixels(size, state);
  const QPointF upper_left = PlotToPixel({2.0, 98.0}, size), lower_right = PlotToPixel({98.0, 2.0}, size);
  const QPointF corners[] = {upper_left, {lower_right.x() - box_size.width(), upper_left.y()},
                             {lower_right.x() - box_size.width(), lower_right.y() - box_size.height()},
                             {upper_left.x(), lower_right.y() - box_size.height()}};
  // One more than can be covered, so the first corner is accepted in any case and the box is set
  // even when every corner covers points.
  std::size_t fewest = points.size() + 1;
  for (const QPointF& corner : corners) {
    const QRectF candidate(corner, box_size);
    const QRectF reach = candidate.adjusted(-radius * 1.5, -radius * 1.5, radius * 1.5, radius * 1.5);
    const auto covered = static_cast<std::size_t>(std::count_if(points.begin(), points.end(), [&](QPointF p) { return reach.contains(p); }));
    // A tie keeps the earlier corner, in the order upper left, upper right, lower right, lower
    // left.
    if (covered < fewest) {
      fewest = covered;
      legend.Box = candidate;
    }
    if (covered == 0) break;
  }
  return legend;
}

// Draws a legend where LayOutLegend put it. `size` and the painter's font must be those it was
// laid out with. Entries are not empty past the first line, so Rows is at least 1 and can be
// divided by.
void PaintLegend(QPainter& painter, QSizeF size, const LegendLayout& legend) {
  if (legend.Entries.empty()) return;
  painter.save();
  painter.setClipRect(QRectF(QPointF(0, 0), size));
  painter.setRenderHint(QPainter::Antialiasing, true);
  const double radius = MarkerRadius(size);
  const QFont font = LegendFont(painter.font(), size);
  painter.setFont(font);
  const QFontMetricsF metrics(font, painter.device());
  const QRectF& box = legend.Box;
  const double line = metrics.height();
  const double text_width = legend.ColumnWidth - line * 2.1;
  painter.setPen(QPen(Qt::black, std::max(1.0, radius / 4)));
  painter.setBrush(Qt::white);
  painter.drawRect(box);
  for (std::size_t i = 0; i < legend.Entries.size(); ++i) {
    const LegendEntry& entry = legend.Entries[i];
    // Entries run down the first column, then the second: with 6 rows, entry 7 goes to column 1,
    // row 1, both counted from 0.
    const double left = box.left() + legend.ColumnWidth * static_cast<double>(i / legend.Rows);
    // 0.65 puts the text from 0.15 to 1.15 line heights below the top of its row, which shares the
    // box's extra 0.3 evenly between top and bottom.
    const QPointF centre(left + line * 0.8, box.top() + line * (static_cast<double>(i % legend.Rows) + 0.65));
    // Spans 0.2 to 1.4 line heights from the column's left edge, which ends before the text at
    // 1.6.
    const QLineF sample(centre.x() - line * 0.6, centre.y(), centre.x() + line * 0.6, centre.y());
    switch (entry.Type) {
      case LegendEntry::Kind::Points:
        painter.setPen(QPen(Qt::black, 1));
        painter.setBrush(Qt::black);
        painter.drawEllipse(centre, radius, radius);
        break;
      case LegendEntry::Kind::DirectionAndCurve:
        painter.setPen(QPen(DirectionColour(entry.Series), 1));
        // The line first, so that the marker lies over it as it does in the plot.
        painter.drawLine(sample);
        PaintMarker(painter, centre, radius, entry.Series);
        break;
      case LegendEntry::Kind::Direction:
        PaintMarker(painter, centre, radius, entry.Series);
        break;
      case LegendEntry::Kind::ModelCurve:
        painter.setPen(QPen(Qt::black, 1, Qt::DashLine, Qt::FlatCap));
        painter.drawLine(sample);
        break;
    }
    painter.setPen(Qt::black);
    painter.drawText(QRectF(left + line * 1.6, centre.y() - line / 2, text_width + line, line), Qt::AlignLeft | Qt::AlignVCenter, entry.Text);
  }
  painter.restore();
}

// A little smaller than the legend's face: 7 pixels on the designed plot. It also serves the name
// of the declustered variance.
QFont PairCountFont(const QFont& base, QSizeF size) {
  QFont font = base;
  font.setPixelSize(SmallFacePixels(size, 1.0 / 34));
  return font;
}

// Centres each text in the box measured for it; it checks no overlap itself, so labels from an
// earlier size or state have to be laid out again first.
void PaintPairCounts(QPainter& painter, QSizeF size, const std::vector<PairCountLabel>& labels) {
  if (labels.empty()) return;
  painter.save();
  painter.setClipRect(QRectF(QPointF(0, 0), size));
  painter.setFont(PairCountFont(painter.font(), size));
  painter.setPen(Qt::black);
  for (const PairCountLabel& label : labels) painter.drawText(label.Box, Qt::AlignCenter, label.Text);
  painter.restore();
}

// Wraps round the table as PaintMarker does, so a direction's curve has the colour of its points
// for any index.
QColor DirectionColour(std::size_t series) { return kMarkers[series % std::size(kMarkers)].Colour; }

void PaintDirectionMarker(QPainter& painter, QPointF centre, double radius, std::size_t series) { PaintMarker(painter, centre, radius, series); }

// The name of direction `i`, by azimuth alone or by azimuth and dip. The form is chosen for the
// whole set: if one direction dips, a horizontal one is also written with its dip, as "0°/0°"
// beside "0°/-90°".
QString DirectionName(const VariogramOptions& options, std::size_t i) {
  bool dips = false;
  // Looks at every direction, not just at `i`, so that all names in one legend have the same form.
  for (std::size_t k = 0; k < options.Azimuths.size(); ++k) dips = dips || DirectionOf(options, k).Dip != 0;
  const Direction3d direction = DirectionOf(options, i);
  QString name = QString::fromStdString(PlainDegrees(direction.Azimuth)) + QChar(0x00B0);
  if (dips) name += QLatin1Char('/') + QString::fromStdString(PlainDegrees(direction.Dip)) + QChar(0x00B0);
  return name;
}

}  // namespace kardelo
