#include "draw/PlotDrawing.h"

#include <cmath>

#include <QFontMetricsF>
#include <QPolygonF>
#include <iterator>

#include "core/NumberFormat.h"
#include "core/Variogram.h"

namespace kardelo {
namespace {

// Segments are clipped to a margin around the plot before they reach
// QPainter: model values can be as large as the double range.
constexpr double kClipLow = -5.0;
constexpr double kClipHigh = 105.0;

// Liang-Barsky clipping of a segment to [kClipLow, kClipHigh]^2; false when
// nothing is left.
bool ClipSegment(QPointF& a, QPointF& b) {
  double t0 = 0.0;
  double t1 = 1.0;
  const double dx = b.x() - a.x();
  const double dy = b.y() - a.y();
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {a.x() - kClipLow, kClipHigh - a.x(), a.y() - kClipLow, kClipHigh - a.y()};
  for (int i = 0; i < 4; ++i) {
    if (p[i] == 0.0) {
      if (q[i] < 0.0) return false;
      continue;
    }
    const double r = q[i] / p[i];
    if (p[i] < 0.0) t0 = std::max(t0, r);
    else t1 = std::min(t1, r);
    if (t0 > t1) return false;
  }
  if (!std::isfinite(t0) || !std::isfinite(t1)) return false;
  const QPointF start = a;
  a = QPointF(start.x() + t0 * dx, start.y() + t0 * dy);
  b = QPointF(start.x() + t1 * dx, start.y() + t1 * dy);
  return std::isfinite(a.x()) && std::isfinite(a.y()) && std::isfinite(b.x()) && std::isfinite(b.y());
}

double PlotX(double distance, double max_distance) { return distance * 100.0 / max_distance; }
double PlotY(double semivariance, double top) { return semivariance * 100.0 / top; }

// Markers of the directions, in order: each its own shape and colour, and
// open and filled shapes take turns, so that they differ in greyscale too.
enum class Shape { TriangleUp, Square, Diamond, TriangleDown, Cross, Plus };
struct Marker {
  Shape Form;
  QColor Colour;
  bool Filled;
};
const Marker kMarkers[] = {
    {Shape::TriangleUp, QColor(0x1f, 0x4e, 0x9c), false}, {Shape::Square, QColor(0xd9, 0x5f, 0x02), true},
    {Shape::Diamond, QColor(0x1b, 0x9e, 0x77), false},    {Shape::TriangleDown, QColor(0x7b, 0x32, 0x94), true},
    {Shape::Cross, QColor(0xc0, 0x1c, 0x28), false},      {Shape::Plus, QColor(0x66, 0x66, 0x66), false},
};

void PaintMarker(QPainter& painter, QPointF centre, double radius, std::size_t series) {
  const Marker& marker = kMarkers[series % std::size(kMarkers)];
  painter.setPen(QPen(marker.Colour, std::max(1.0, radius / 3)));
  painter.setBrush(marker.Filled ? QBrush(marker.Colour) : QBrush(Qt::white));
  const double r = radius * 1.5;
  const double x = centre.x(), y = centre.y();
  switch (marker.Form) {
    case Shape::TriangleUp:
      painter.drawPolygon(QPolygonF({QPointF(x, y - r), QPointF(x + r, y + r * 0.8), QPointF(x - r, y + r * 0.8)}));
      break;
    case Shape::TriangleDown:
      painter.drawPolygon(QPolygonF({QPointF(x, y + r), QPointF(x + r, y - r * 0.8), QPointF(x - r, y - r * 0.8)}));
      break;
    case Shape::Square:
      painter.drawRect(QRectF(x - r * 0.8, y - r * 0.8, r * 1.6, r * 1.6));
      break;
    case Shape::Diamond:
      painter.drawPolygon(QPolygonF({QPointF(x, y - r), QPointF(x + r, y), QPointF(x, y + r), QPointF(x - r, y)}));
      break;
    case Shape::Cross:
      painter.drawLine(QPointF(x - r, y - r), QPointF(x + r, y + r));
      painter.drawLine(QPointF(x - r, y + r), QPointF(x + r, y - r));
      break;
    case Shape::Plus:
      painter.drawLine(QPointF(x - r, y), QPointF(x + r, y));
      painter.drawLine(QPointF(x, y - r), QPointF(x, y + r));
      break;
  }
}

// Each omnidirectional point's pair count, centred above it in a small face;
// a label that would overlap one already written, or leave the plot, is left
// out (bins in order, so the first of two neighbours keeps its label).
void PaintPairCounts(QPainter& painter, QSizeF size, const AnalysisState& state, double top, double radius) {
  if (!state.ShowPairCounts) return;
  QFont font = painter.font();
  font.setPixelSize(std::max(1, static_cast<int>(size.height() / 34)));
  painter.setFont(font);
  painter.setPen(Qt::black);
  const QFontMetricsF metrics(font, painter.device());
  const QRectF plot(PlotToPixel({0, 100}, size), PlotToPixel({100, 0}, size));
  std::vector<QRectF> taken;
  for (std::int32_t k = 1; k <= state.Result.Grid.BinCount && static_cast<std::size_t>(k) < state.Result.Bins.size(); ++k) {
    const LagBin& bin = state.Result.Bins[static_cast<std::size_t>(k)];
    if (bin.PairCount == 0) continue;
    const QPointF unit(PlotX(bin.MeanDistance, state.Result.Grid.MaxDistance), PlotY(bin.Semivariance, top));
    if (!(unit.x() >= 0 && unit.x() <= 100 && unit.y() >= 0 && unit.y() <= 100)) continue;
    const QString text = QString::fromStdString(FormatNumber(static_cast<double>(bin.PairCount), NumberPattern::Whole));
    const QPointF at = PlotToPixel(unit, size);
    const double width = metrics.horizontalAdvance(text) + 2;
    const QRectF box(at.x() - width / 2, at.y() - radius - metrics.height(), width, metrics.height());
    if (!plot.contains(box)) continue;
    bool overlaps = false;
    for (const QRectF& other : taken) overlaps = overlaps || other.intersects(box);
    if (overlaps) continue;
    taken.push_back(box);
    painter.drawText(box, Qt::AlignCenter, text);
  }
}

// Each direction's points, then a small legend in the plot's upper left
// corner (where a variogram rarely has points): the omnidirectional marker
// first, then each direction's with its azimuth.
void PaintDirectionSeries(QPainter& painter, QSizeF size, const AnalysisState& state, double top, double radius) {
  if (state.Result.Directions.empty()) return;
  for (std::size_t i = 0; i < state.Result.Directions.size(); ++i) {
    const std::vector<LagBin>& bins = state.Result.Directions[i].Bins;
    for (std::int32_t k = 1; k <= state.Result.Grid.BinCount && static_cast<std::size_t>(k) < bins.size(); ++k) {
      const LagBin& bin = bins[static_cast<std::size_t>(k)];
      if (bin.PairCount == 0) continue;
      const QPointF unit(PlotX(bin.MeanDistance, state.Result.Grid.MaxDistance), PlotY(bin.Semivariance, top));
      if (!(unit.x() >= kClipLow && unit.x() <= kClipHigh && unit.y() >= kClipLow && unit.y() <= kClipHigh)) continue;
      PaintMarker(painter, PlotToPixel(unit, size), radius, i);
    }
  }
  // The legend: a face of about a 28th of the plot's height.
  QFont font = painter.font();
  font.setPixelSize(std::max(1, static_cast<int>(size.height() / 28)));
  painter.setFont(font);
  const QFontMetricsF metrics(font, painter.device());
  const double line = metrics.height();
  const std::size_t rows = state.Result.Directions.size() + 1;
  double text_width = metrics.horizontalAdvance(QStringLiteral("omnidirectional"));
  for (const DirectionalBins& direction : state.Result.Directions) {
    text_width = std::max(text_width, metrics.horizontalAdvance(QString::fromStdString(PlainDegrees(direction.Azimuth)) + QChar(0x00B0)));
  }
  const QPointF corner = PlotToPixel({2.0, 98.0}, size);
  const QRectF box(corner, QSizeF(line * 1.6 + text_width + line * 0.5, line * static_cast<double>(rows) + line * 0.3));
  painter.setPen(QPen(Qt::black, std::max(1.0, radius / 4)));
  painter.setBrush(Qt::white);
  painter.drawRect(box);
  for (std::size_t row = 0; row < rows; ++row) {
    const QPointF centre(box.left() + line * 0.8, box.top() + line * (static_cast<double>(row) + 0.65));
    QString label;
    if (row == 0) {
      painter.setPen(QPen(Qt::black, 1));
      painter.setBrush(Qt::black);
      painter.drawEllipse(centre, radius, radius);
      label = QStringLiteral("omnidirectional");
    } else {
      PaintMarker(painter, centre, radius, row - 1);
      label = QString::fromStdString(PlainDegrees(state.Result.Directions[row - 1].Azimuth)) + QChar(0x00B0);
    }
    painter.setPen(Qt::black);
    painter.drawText(QRectF(box.left() + line * 1.6, centre.y() - line / 2, text_width + line, line), Qt::AlignLeft | Qt::AlignVCenter,
                     label);
  }
}

}  // namespace

QPointF PlotToPixel(QPointF unit, QSizeF size) {
  return {1.0 + unit.x() / 100.0 * (size.width() - 2.0), 1.0 + (100.0 - unit.y()) / 100.0 * (size.height() - 2.0)};
}

void PaintPlotBackground(QPainter& painter, QSizeF size, const AnalysisState& state, const QColor& ink, bool forPrint) {
  if (state.Result.Grid.BinCount <= 0 || !(state.Result.Grid.MaxDistance > 0)) return;
  painter.save();
  painter.setClipRect(QRectF(QPointF(0, 0), size));
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setBrush(Qt::NoBrush);

  painter.setPen(QPen(ink, 1, Qt::DotLine));
  for (int v = 10; v <= 90; v += 10) {
    painter.drawLine(PlotToPixel({double(v), 0}, size), PlotToPixel({double(v), 100}, size));
    painter.drawLine(PlotToPixel({0, double(v)}, size), PlotToPixel({100, double(v)}, size));
  }

  painter.setPen(QPen(ink, 2, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
  painter.drawRect(QRectF(PlotToPixel({0, 100}, size), PlotToPixel({100, 0}, size)));

  const double top = NiceCeiling(state.Result.MaxSemivariance);
  const double radius = 0.5 / 100.0 * (size.width() - 2.0);
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setPen(QPen(ink, forPrint ? 1 : 2));
  painter.setBrush(Qt::black);
  for (std::int32_t k = 1; k <= state.Result.Grid.BinCount && static_cast<std::size_t>(k) < state.Result.Bins.size(); ++k) {
    const LagBin& bin = state.Result.Bins[static_cast<std::size_t>(k)];
    const QPointF unit(PlotX(bin.MeanDistance, state.Result.Grid.MaxDistance), PlotY(bin.Semivariance, top));
    if (!(unit.x() >= kClipLow && unit.x() <= kClipHigh && unit.y() >= kClipLow && unit.y() <= kClipHigh)) continue;
    painter.drawEllipse(PlotToPixel(unit, size), radius, radius);
  }
  PaintPairCounts(painter, size, state, top, radius);
  PaintDirectionSeries(painter, size, state, top, radius);
  painter.restore();
}

std::vector<QPointF> ModelCurveInPlotUnits(const AnalysisState& state) {
  std::vector<QPointF> points;
  if (state.Result.Grid.BinCount <= 0 || !(state.Result.Grid.MaxDistance > 0)) return points;
  const double top = NiceCeiling(state.Result.MaxSemivariance);
  points.emplace_back(PlotX(state.Curve[0].Distance, state.Result.Grid.MaxDistance), PlotY(state.Curve[0].Semivariance, top));
  for (int i = 1; i <= kCurveSegments; ++i) {
    const CurvePoint& p = state.Curve[static_cast<std::size_t>(i)];
    if (p.Semivariance > 2 * top) break;
    points.emplace_back(PlotX(p.Distance, state.Result.Grid.MaxDistance), PlotY(p.Semivariance, top));
  }
  if (points.size() < 2) points.clear();
  return points;
}

void PaintModelCurve(QPainter& painter, QSizeF size, const std::vector<QPointF>& curve, const QColor& ink) {
  painter.save();
  painter.setClipRect(QRectF(QPointF(0, 0), size));
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setPen(QPen(ink, 1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  for (std::size_t i = 1; i < curve.size(); ++i) {
    QPointF a = curve[i - 1];
    QPointF b = curve[i];
    if (!ClipSegment(a, b)) continue;
    painter.drawLine(PlotToPixel(a, size), PlotToPixel(b, size));
  }
  painter.restore();
}

}  // namespace kardelo
