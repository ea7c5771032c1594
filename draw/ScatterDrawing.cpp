/*
 * Draws a cross-validation as a square chart of predicted against observed values, and finds which
 * point lies near a given pixel. Painting and picking share no stored state: both derive the plot
 * square and the common axis span afresh from their arguments. A pick therefore matches the
 * picture only when it gets the same target, font and rows as the painting did. One linear mapping
 * places the grid, the 1:1 line and the points, and serves the search too.
 */
#include "draw/ScatterDrawing.h"

#include <QFontMetricsF>
#include <algorithm>
#include <cmath>

#include "core/formats/NumberFormat.h"
#include "draw/ChartScale.h"
#include "draw/LocaleFormat.h"

namespace kardelo {
namespace {

QFont LabelFont(const QRectF& target, const QFont& base) { return ChartLabelFont(target, base, 36.0, 36.0); }

// The common span of both axes: every observed and predicted value, with a
// twentieth of the span spare at each end (a unit around a single value).
struct Span {
  double Low = 0.0, High = 1.0;
};
Span SpanOf(const std::vector<CrossValidationRow>& rows) {
  if (rows.empty()) return {};
  double low = rows.front().Observed, high = low;
  for (const CrossValidationRow& row : rows) {
    low = std::min({low, row.Observed, row.Predicted});
    high = std::max({high, row.Observed, row.Predicted});
  }
  // Values from 2 to 12 give a spare of 0.5 and so the span 1.5 to 12.5. When all are equal the
  // spare is their magnitude, but at least 1, so 50 gives 0 to 100. ToPixel divides by the span,
  // which must not be zero.
  const double spare = high > low ? (high - low) / 20 : std::max(1.0, std::abs(low));
  return {low - spare, high + spare};
}


QPointF ToPixel(const QRectF& plot, const Span& span, double x, double y) {
  const double w = span.High - span.Low;
  return {plot.left() + (x - span.Low) / w * plot.width(), plot.bottom() - (y - span.Low) / w * plot.height()};
}

}  // namespace

QRectF ScatterPlotRect(const QRectF& target, const QFont& base) {
  const QFontMetricsF metrics(LabelFont(target, base));
  const double line = metrics.lineSpacing();
  const double left = target.left() + metrics.horizontalAdvance(QStringLiteral("-0.00000e+00")) * 0.7 + line * 1.5;
  const double top = target.top() + line;
  const double right = target.right() - line;
  const double bottom = target.bottom() - line * 2.8;
  // The shorter free length becomes the side, so that the 1:1 line runs at 45 degrees; what is
  // left over stays to the right or below.
  const double side = std::max(1.0, std::min(right - left, bottom - top));
  return {left, top, side, side};
}

void PaintCrossValidationScatter(QPainter& painter, const QRectF& target, const std::vector<CrossValidationRow>& rows,
                                 const QString& name, const QFont& base, std::optional<std::size_t> selected) {
  const QRectF plot = ScatterPlotRect(target, base);
  const QFont font = LabelFont(target, base);
  const QFontMetricsF metrics(font);
  const double line = metrics.lineSpacing();
  painter.save();
  painter.fillRect(target, Qt::white);
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setFont(font);
  const Span span = SpanOf(rows);
  const double step = NiceStep(span.High - span.Low, 5);
  painter.setPen(QPen(QColor(0xbb, 0xbb, 0xbb), 1, Qt::DotLine));
  // Starts at the first multiple of the step inside the span: from 1.5 with a step of 2,
  // ceil(0.75) * 2 = 2. Both axes have the same ticks, so one point on the diagonal places both
  // grid lines.
  for (double v = std::ceil(span.Low / step) * step; v <= span.High; v += step) {
    const QPointF p = ToPixel(plot, span, v, v);
    painter.setPen(QPen(QColor(0xbb, 0xbb, 0xbb), 1, Qt::DotLine));
    painter.drawLine(QPointF(p.x(), plot.top()), QPointF(p.x(), plot.bottom()));
    painter.drawLine(QPointF(plot.left(), p.y()), QPointF(plot.right(), p.y()));
    painter.setPen(Qt::black);
    const QString text = TickText(v, step);
    painter.drawText(QRectF(p.x() - line * 4, plot.bottom() + line * 0.2, line * 8, line), Qt::AlignHCenter | Qt::AlignTop, text);
    painter.drawText(QRectF(target.left(), p.y() - line / 2, plot.left() - target.left() - line * 0.3, line), Qt::AlignRight | Qt::AlignVCenter,
                     text);
  }
  painter.setPen(Qt::black);
  painter.drawText(QRectF(plot.left(), plot.bottom() + line * 1.3, plot.width(), line * 1.2), Qt::AlignHCenter | Qt::AlignTop,
                   QStringLiteral("Observed ") + name);
  painter.save();
  // With the origin at mid-height and the axes turned, the text rectangle's width runs along the
  // plot's height and the title reads upwards.
  painter.translate(target.left(), plot.center().y());
  painter.rotate(-90);
  painter.drawText(QRectF(-plot.height() / 2, 0, plot.height(), line * 1.2), Qt::AlignHCenter | Qt::AlignTop, QStringLiteral("Predicted ") + name);
  painter.restore();

  painter.setClipRect(plot);
  painter.setPen(QPen(QColor(0x66, 0x66, 0x66), 1.5, Qt::DashLine));
  painter.drawLine(ToPixel(plot, span, span.Low, span.Low), ToPixel(plot, span, span.High, span.High));
  const double radius = std::clamp(plot.width() / 160.0, 2.0, 6.0);
  painter.setPen(QPen(QColor(0x1f, 0x4e, 0x9c), 1));
  painter.setBrush(QColor(0x1f, 0x4e, 0x9c, 90));
  for (const CrossValidationRow& row : rows) painter.drawEllipse(ToPixel(plot, span, row.Observed, row.Predicted), radius, radius);
  // Painted after the other points so that none hides it; an index past the end is ignored.
  if (selected && *selected < rows.size()) {
    painter.setPen(QPen(QColor(0xc0, 0x1c, 0x28), 2));
    painter.setBrush(QColor(0xc0, 0x1c, 0x28));
    painter.drawEllipse(ToPixel(plot, span, rows[*selected].Observed, rows[*selected].Predicted), radius * 1.8, radius * 1.8);
  }
  painter.setClipping(false);
  painter.setPen(QPen(Qt::black, 1));
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(plot);
  painter.restore();
}

// Scans the rows while shrinking the reach to the best distance so far. A point exactly at `reach`
// still counts, and of equally near points the later row wins, which is also the one painted on
// top.
std::optional<std::size_t> ScatterRowAt(const QRectF& target, const QFont& base, const std::vector<CrossValidationRow>& rows,
                                        QPointF pixel, double reach) {
  const QRectF plot = ScatterPlotRect(target, base);
  const Span span = SpanOf(rows);
  std::optional<std::size_t> best;
  double nearest = reach;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const QPointF p = ToPixel(plot, span, rows[i].Observed, rows[i].Predicted);
    const double d = std::hypot(p.x() - pixel.x(), p.y() - pixel.y());
    if (d <= nearest) {
      nearest = d;
      best = i;
    }
  }
  return best;
}

}  // namespace kardelo
