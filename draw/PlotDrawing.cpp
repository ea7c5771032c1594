#include "draw/PlotDrawing.h"

#include <cmath>

#include "core/NumberFormat.h"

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

}  // namespace

QPointF PlotToPixel(QPointF unit, QSizeF size) {
  return {1.0 + unit.x() / 100.0 * (size.width() - 2.0), 1.0 + (100.0 - unit.y()) / 100.0 * (size.height() - 2.0)};
}

void PaintPlotBackground(QPainter& painter, QSizeF size, const AnalysisState& state, const QColor& ink, bool forPrint) {
  if (state.BinCount <= 0 || !(state.MaxDistance > 0)) return;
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

  const double top = NiceCeiling(state.MaxSemivariance);
  const double radius = 0.5 / 100.0 * (size.width() - 2.0);
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setPen(QPen(ink, forPrint ? 1 : 2));
  painter.setBrush(Qt::black);
  for (std::int32_t k = 1; k <= state.BinCount && static_cast<std::size_t>(k) < state.Bins.size(); ++k) {
    const LagBin& bin = state.Bins[static_cast<std::size_t>(k)];
    const QPointF unit(PlotX(bin.MeanDistance, state.MaxDistance), PlotY(bin.Semivariance, top));
    if (!(unit.x() >= kClipLow && unit.x() <= kClipHigh && unit.y() >= kClipLow && unit.y() <= kClipHigh)) continue;
    painter.drawEllipse(PlotToPixel(unit, size), radius, radius);
  }
  painter.restore();
}

std::vector<QPointF> ModelCurveInPlotUnits(const AnalysisState& state) {
  std::vector<QPointF> points;
  if (state.BinCount <= 0 || !(state.MaxDistance > 0)) return points;
  const double top = NiceCeiling(state.MaxSemivariance);
  points.emplace_back(PlotX(state.Curve[0].Distance, state.MaxDistance), PlotY(state.Curve[0].Semivariance, top));
  for (int i = 1; i <= kCurveSegments; ++i) {
    const CurvePoint& p = state.Curve[static_cast<std::size_t>(i)];
    if (p.Semivariance > 2 * top) break;
    points.emplace_back(PlotX(p.Distance, state.MaxDistance), PlotY(p.Semivariance, top));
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
