/*
 * Draws the pairs of one variogram bin as distance against half squared difference, or as tail
 * against head value. RangesOf walks the pairs first; the layouts, the density requests and the
 * painters must then be given the same ranges to agree. For a large cloud, the counts made from a
 * density request become an image in PictureOf, which the painters stretch over the request's
 * ranges. The painters recompute their layout from target, ranges and font, so a caller repeating
 * those arguments gets the same ScatterLayout for ToData and PairNear.
 */
#include "draw/CloudDrawing.h"

#include <QFontMetricsF>
#include <QImage>
#include <algorithm>
#include <cmath>
#include <tuple>
#include <utility>
#include <vector>

#include "core/formats/NumberFormat.h"
#include "draw/ChartScale.h"
#include "draw/LocaleFormat.h"
#include "draw/MapDrawing.h"

namespace kardelo {
namespace {

// Layouts and painters both take their font from here, so the label metrics, and with them the
// plot rectangle, come out equal. A target of 800 by 600 gives 600 / 40 = 15 points.
QFont LabelFont(const QRectF& target, const QFont& base) { return ChartLabelFont(target, base, 40.0, 30.0); }

// The frame of a scatter: the plot's rectangle in `area` with room for labels.
QRectF PlotIn(const QRectF& area, const QFont& font) {
  const QFontMetricsF metrics(font);
  const double line = metrics.lineSpacing();
  // A fixed sample text, not the real tick texts, sets the left margin, so the plot rectangle
  // depends on the area and the font alone.
  const double label = metrics.horizontalAdvance(QStringLiteral("-0.00000e+00"));
  // The margins leave 2.6 lines below the plot for ticks, labels and title. The lower limit of 1
  // keeps a tiny area from giving a plot without size, by which ToData would divide.
  return QRectF(area.left() + label * 0.75 + line * 1.4, area.top() + line * 0.8, 0, 0)
      .adjusted(0, 0, std::max(1.0, area.width() - label * 0.75 - line * 2.2), std::max(1.0, area.height() - line * 3.4));
}

// The frame, ticks and titles of a scatter; the y title stands at `titleLeft`.
void PaintAxes(QPainter& painter, const ScatterLayout& layout, const QFont& font, const QString& xTitle, const QString& yTitle,
               double titleLeft) {
  const double line = QFontMetricsF(font).lineSpacing();
  painter.setFont(font);
  painter.setPen(QPen(Qt::black, 1));
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(layout.Plot);
  const double xs = NiceStep(layout.XHigh - layout.XLow, 5);
  // Starts at the first multiple of the step inside the axis. The slack of a billionth of a step
  // keeps the last tick when repeated adding has rounded v slightly past the end.
  for (double v = std::ceil(layout.XLow / xs) * xs; v <= layout.XHigh + xs * 1e-9; v += xs) {
    const double x = layout.ToPixel(v, layout.YLow).x();
    painter.drawLine(QPointF(x, layout.Plot.bottom()), QPointF(x, layout.Plot.bottom() + line * 0.3));
    painter.drawText(QRectF(x - line * 4, layout.Plot.bottom() + line * 0.3, line * 8, line), Qt::AlignHCenter | Qt::AlignTop, TickText(v, xs));
  }
  const double ys = NiceStep(layout.YHigh - layout.YLow, 5);
  for (double v = std::ceil(layout.YLow / ys) * ys; v <= layout.YHigh + ys * 1e-9; v += ys) {
    const double y = layout.ToPixel(layout.XLow, v).y();
    painter.drawLine(QPointF(layout.Plot.left() - line * 0.3, y), QPointF(layout.Plot.left(), y));
    // The label box ends 0.4 lines left of the plot, just clear of the tick, which is 0.3 lines
    // long.
    painter.drawText(QRectF(titleLeft + line * 1.3, y - line / 2, layout.Plot.left() - titleLeft - line * 1.7, line), Qt::AlignRight | Qt::AlignVCenter,
                     TickText(v, ys));
  }
  painter.drawText(QRectF(layout.Plot.left(), layout.Plot.bottom() + line * 1.3, layout.Plot.width(), line * 1.2), Qt::AlignHCenter | Qt::AlignTop,
                   xTitle);
  painter.save();
  // After the turn, x runs up the page from the plot's middle, so the text box is as wide as the
  // plot is high.
  painter.translate(titleLeft + line * 0.1, layout.Plot.center().y());
  painter.rotate(-90);
  painter.drawText(QRectF(-layout.Plot.height() / 2, -line * 0.2, layout.Plot.height(), line * 1.2), Qt::AlignHCenter | Qt::AlignTop, yTitle);
  painter.restore();
}

// The top of a y axis that starts at 0: a cloud whose differences are all 0 gets 1, since ToPixel
// divides by the axis span.
double Largest(double value) { return std::isfinite(value) && value > 0 ? value : 1.0; }

// Draws `picture` over its request's ranges in `layout`, clipped to the plot.
void PaintDensity(QPainter& painter, const ScatterLayout& layout, const DensityPicture& picture) {
  const DensityRequest& r = picture.Request;
  const QPointF low = layout.ToPixel(r.XLow, r.YLow), high = layout.ToPixel(r.XHigh, r.YHigh);
  painter.save();
  painter.setClipRect(layout.Plot);
  // Placed by the request's ranges and not by the plot's, so the cells stay on their data values
  // where the axes reach further. Pixel y grows downwards, hence the top left corner pairs low x
  // with high y.
  painter.drawImage(QRectF(QPointF(low.x(), high.y()), QPointF(high.x(), low.y())), picture.Image);
  painter.restore();
}

// The equal axes of the h-scatterplot: the values with a 25th spare each side.
std::pair<double, double> ValueAxis(const CloudRanges& ranges) {
  double low = ranges.ValueLow, high = ranges.ValueHigh;
  // Equal values, or an empty cloud with both at 0, would give an axis without length. Values from
  // 10 to 35 give a spare of 1 and an axis from 9 to 36.
  if (!(high > low)) high = low + 1;
  const double spare = (high - low) / 25;
  return {low - spare, high + spare};
}

}  // namespace

CloudRanges RangesOf(const PairCloud& cloud) {
  CloudRanges ranges;
  for (const CloudPair& pair : cloud.Pairs) {
    if (std::isfinite(pair.HalfSquaredDifference)) ranges.LargestDifference = std::max(ranges.LargestDifference, pair.HalfSquaredDifference);
  }
  // The values at the ends of the pairs: the points the pairs name.
  bool first = true;
  // A point can end many pairs; the mark makes its value count once. Tail and Head must be valid
  // indices into cloud.Values, as neither lookup checks them.
  std::vector<bool> seen(cloud.Values.size(), false);
  for (const CloudPair& pair : cloud.Pairs) {
    for (const std::uint32_t i : {pair.Tail, pair.Head}) {
      if (seen[i]) continue;
      seen[i] = true;
      const double z = cloud.Values[i];
      // The first value replaces the default 0, which would otherwise stretch a range of 10 to 35
      // down to 0.
      ranges.ValueLow = first ? z : std::min(ranges.ValueLow, z);
      ranges.ValueHigh = first ? z : std::max(ranges.ValueHigh, z);
      first = false;
    }
  }
  return ranges;
}

DensityPicture PictureOf(const CloudDensity& density) {
  DensityPicture picture;
  picture.Request = density.Request;
  const DensityRequest& r = density.Request;
  picture.Image = QImage(r.Columns, r.Rows, QImage::Format_ARGB32);
  picture.Image.fill(Qt::transparent);
  // Counts on a logarithmic scale, so that a few pairs still show.
  const double top = std::log1p(static_cast<double>(std::max<std::int64_t>(1, density.Largest)));
  for (std::int32_t row = 0; row < r.Rows; ++row) {
    for (std::int32_t column = 0; column < r.Columns; ++column) {
      const std::int64_t n = density.At(column, row);
      // Image rows count from the top and density rows from the bottom, hence the flipped row.
      if (n > 0) picture.Image.setPixel(column, r.Rows - 1 - row, ViridisColour(std::log1p(static_cast<double>(n)) / top).rgb());
    }
  }
  return picture;
}

DensityRequest CloudDensityRequest(const PairCloud& cloud, const CloudRanges& ranges, std::int32_t columns, std::int32_t rows) {
  return WholeCloudRequest(cloud, ranges.LargestDifference, columns, rows);
}

DensityRequest HScatterDensityRequest(const CloudRanges& ranges, std::int32_t columns, std::int32_t rows) {
  DensityRequest request;
  request.X = CloudAxis::TailValue;
  request.Y = CloudAxis::HeadValue;
  request.Columns = columns;
  request.Rows = rows;
  // The same axis as in LayOutHScatter, so the picture fills that plot exactly.
  std::tie(request.XLow, request.XHigh) = ValueAxis(ranges);
  request.YLow = request.XLow;
  request.YHigh = request.XHigh;
  return request;
}

QPointF ScatterLayout::ToPixel(double x, double y) const {
  // Values outside the axes are not clamped and land outside the plot. With a plot 400 wide
  // starting at 100 and an axis from 50 to 75, x = 60 maps to 100 + 10 / 25 * 400 = 260.
  return {Plot.left() + (x - XLow) / (XHigh - XLow) * Plot.width(), Plot.bottom() - (y - YLow) / (YHigh - YLow) * Plot.height()};
}

QPointF ScatterLayout::ToData(QPointF pixel) const {
  return {XLow + (pixel.x() - Plot.left()) / Plot.width() * (XHigh - XLow), YLow + (Plot.bottom() - pixel.y()) / Plot.height() * (YHigh - YLow)};
}

ScatterLayout LayOutCloud(const QRectF& target, const PairCloud& cloud, const CloudRanges& ranges, const QFont& base, bool withBoxes) {
  const QFont font = LabelFont(target, base);
  QRectF area = target;
  // PaintPairCloud starts the box plots at the same 0.66 of the width; the two must change
  // together.
  if (withBoxes) area.setWidth(target.width() * 0.66);
  ScatterLayout layout;
  layout.Plot = PlotIn(area, font);
  // Bins count from 1: bin 3 at an interval of 25 spans 50 to 75.
  layout.XLow = (cloud.Bin - 1) * cloud.Grid.BinInterval;
  layout.XHigh = cloud.Bin * cloud.Grid.BinInterval;
  if (!(layout.XHigh > layout.XLow)) layout.XHigh = layout.XLow + 1;
  layout.YLow = 0;
  // The 4 % of headroom keeps the highest finite point off the top edge, where the pairs without a
  // finite difference are drawn.
  layout.YHigh = Largest(ranges.LargestDifference) * 1.04;
  return layout;
}

ScatterLayout LayOutHScatter(const QRectF& target, const CloudRanges& ranges, const QFont& base) {
  const QFont font = LabelFont(target, base);
  ScatterLayout layout;
  const QRectF plot = PlotIn(target, font);
  const double side = std::min(plot.width(), plot.height());
  // A square plot with equal axes puts the 1:1 line at 45 degrees.
  layout.Plot = QRectF(plot.left(), plot.top(), side, side);
  std::tie(layout.XLow, layout.XHigh) = ValueAxis(ranges);
  layout.YLow = layout.XLow;
  layout.YHigh = layout.XHigh;
  return layout;
}

void PaintPairCloud(QPainter& painter, const QRectF& target, const PairCloud& cloud, const CloudRanges& ranges,
                    const DensityPicture* density, const BinBoxPlots* boxes, std::optional<std::size_t> highlighted,
                    std::optional<QRectF> region, const QFont& base) {
  const QFont font = LabelFont(target, base);
  const ScatterLayout layout = LayOutCloud(target, cloud, ranges, base, boxes != nullptr);
  painter.save();
  painter.fillRect(target, Qt::white);
  if (density && !density->Image.isNull()) {
    PaintDensity(painter, layout, *density);
  } else {
    painter.save();
    painter.setClipRect(layout.Plot);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const double radius = std::clamp(layout.Plot.width() / 250.0, 1.2, 4.0);
    painter.setPen(Qt::NoPen);
    // Beyond 5000 pairs the dots become more transparent, so that overlapping ones still show
    // where the cloud is dense.
    painter.setBrush(QColor(0x1f, 0x4e, 0x9c, cloud.Pairs.size() > 5000 ? 60 : 140));
    for (const CloudPair& pair : cloud.Pairs) {
      const double y = std::isfinite(pair.HalfSquaredDifference) ? pair.HalfSquaredDifference : layout.YHigh;
      painter.drawEllipse(layout.ToPixel(pair.Distance, y), radius, radius);
    }
    painter.restore();
  }
  // An index past the last pair draws no ring. The clip is already lifted here, so a ring at the
  // plot's edge stays whole.
  if (highlighted && *highlighted < cloud.Pairs.size()) {
    const CloudPair& pair = cloud.Pairs[*highlighted];
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(0xc0, 0x1c, 0x28), 2));
    const double y = std::isfinite(pair.HalfSquaredDifference) ? pair.HalfSquaredDifference : layout.YHigh;
    painter.drawEllipse(layout.ToPixel(pair.Distance, y), 6, 6);
  }
  if (region) {
    painter.setBrush(QColor(0xc0, 0x1c, 0x28, 30));
    painter.setPen(QPen(QColor(0xc0, 0x1c, 0x28), 1, Qt::DashLine));
    // In data units the rectangle's bottom() is its larger y and so its upper edge on screen;
    // normalized() also accepts corners given the other way round.
    painter.drawRect(QRectF(layout.ToPixel(region->left(), region->bottom()), layout.ToPixel(region->right(), region->top())).normalized());
  }
  painter.setRenderHint(QPainter::Antialiasing, false);
  PaintAxes(painter, layout, font, QStringLiteral("Distance h (bin %1)").arg(cloud.Bin), QStringLiteral("\u00BD (difference)\u00B2"),
            target.left());

  // Entry 0 of Bins is skipped throughout, so an index is also the bin's number, and a list
  // holding only that entry draws nothing.
  if (boxes && boxes->Bins.size() > 1) {
    // One box per bin on a scale of its own: quartiles, median, whiskers.
    ScatterLayout box_layout;
    box_layout.Plot = PlotIn(QRectF(target.left() + target.width() * 0.66, target.top(), target.width() * 0.34, target.height()), font);
    // Each bin gets one unit of axis centred on its number: 5 entries are bins 1 to 4 on an axis
    // from 0.5 to 4.5.
    box_layout.XLow = 0.5;
    box_layout.XHigh = static_cast<double>(boxes->Bins.size()) - 0.5;
    box_layout.YLow = 0;
    double top = 0;
    for (std::size_t k = 1; k < boxes->Bins.size(); ++k) {
      // An infinite whisker is left out of the scale, which it would make useless, and is drawn up
      // to the top of the axis below.
      if (boxes->Bins[k].Count > 0 && std::isfinite(boxes->Bins[k].UpperWhisker)) top = std::max(top, boxes->Bins[k].UpperWhisker);
    }
    box_layout.YHigh = Largest(top) * 1.04;
    painter.save();
    painter.setClipRect(box_layout.Plot);
    // A box takes 60 % of its bin's slot: 4 bins on 200 pixels have slots of 50 and a half width
    // of 15.
    const double half = std::max(1.0, box_layout.Plot.width() / (boxes->Bins.size() - 1) * 0.3);
    for (std::size_t k = 1; k < boxes->Bins.size(); ++k) {
      const BinBox& box = boxes->Bins[k];
      if (box.Count == 0) continue;
      const double x = box_layout.ToPixel(static_cast<double>(k), 0).x();
      const bool current = static_cast<std::int32_t>(k) == cloud.Bin;
      const QColor ink = current ? QColor(0xc0, 0x1c, 0x28) : QColor(0x33, 0x33, 0x33);
      painter.setPen(QPen(ink, current ? 2 : 1));
      painter.setBrush(current ? QColor(0xc0, 0x1c, 0x28, 40) : QColor(0x1f, 0x4e, 0x9c, 40));
      const double q1 = box_layout.ToPixel(0, box.LowerQuartile).y(), q3 = box_layout.ToPixel(0, box.UpperQuartile).y();
      const double lo = box_layout.ToPixel(0, box.LowerWhisker).y(), hi = box_layout.ToPixel(0, std::isfinite(box.UpperWhisker) ? box.UpperWhisker : box_layout.YHigh).y();
      // The whiskers stop at the quartiles, as a line drawn through would show in the translucent
      // box.
      painter.drawLine(QPointF(x, lo), QPointF(x, q1));
      painter.drawLine(QPointF(x, q3), QPointF(x, hi));
      painter.drawRect(QRectF(QPointF(x - half, q3), QPointF(x + half, q1)));
      const double median = box_layout.ToPixel(0, box.Median).y();
      painter.drawLine(QPointF(x - half, median), QPointF(x + half, median));
    }
    // The clip must go before the axes are painted, because their ticks and labels lie outside the
    // plot.
    painter.restore();
    PaintAxes(painter, box_layout, font, QStringLiteral("Bin"), QString(), target.left() + target.width() * 0.66);
  }
  painter.restore();
}

void PaintHScatter(QPainter& painter, const QRectF& target, const PairCloud& cloud, const CloudRanges& ranges,
                   const DensityPicture* density, std::optional<std::size_t> highlighted, const QString& name, const QFont& base) {
  const QFont font = LabelFont(target, base);
  const ScatterLayout layout = LayOutHScatter(target, ranges, base);
  painter.save();
  painter.fillRect(target, Qt::white);
  // This inner save holds the clip and the smoothing; its restore comes before PaintAxes, whose
  // labels need the space around the plot.
  painter.save();
  painter.setClipRect(layout.Plot);
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setPen(QPen(QColor(0x66, 0x66, 0x66), 1.5, Qt::DashLine));
  // Drawn before the pairs, so that they lie on top of the line.
  painter.drawLine(layout.ToPixel(layout.XLow, layout.YLow), layout.ToPixel(layout.XHigh, layout.YHigh));
  const double radius = std::clamp(layout.Plot.width() / 250.0, 1.2, 4.0);
  painter.setPen(Qt::NoPen);
  if (density && !density->Image.isNull()) {
    painter.setRenderHint(QPainter::Antialiasing, false);
    PaintDensity(painter, layout, *density);
    painter.setRenderHint(QPainter::Antialiasing, true);
  } else {
    painter.setBrush(QColor(0x1f, 0x4e, 0x9c, cloud.Pairs.size() > 5000 ? 50 : 140));
    for (const CloudPair& pair : cloud.Pairs) painter.drawEllipse(layout.ToPixel(cloud.TailValue(pair), cloud.HeadValue(pair)), radius, radius);
  }
  if (highlighted && *highlighted < cloud.Pairs.size()) {
    const CloudPair& pair = cloud.Pairs[*highlighted];
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(0xc0, 0x1c, 0x28), 2));
    painter.drawEllipse(layout.ToPixel(cloud.TailValue(pair), cloud.HeadValue(pair)), 6, 6);
  }
  painter.restore();
  PaintAxes(painter, layout, font, QStringLiteral("Tail ") + name, QStringLiteral("Head ") + name, target.left());
  painter.restore();
}

std::optional<std::size_t> PairNear(const ScatterLayout& layout, const PairCloud& cloud, CloudAxis x, CloudAxis y, QPointF pixel, double reach) {
  std::optional<std::size_t> best;
  // Squared distances spare the root. With a reach of 5 the limit is 25, and a pair 3 across and 4
  // down is just accepted.
  double nearest = reach * reach;
  for (std::size_t i = 0; i < cloud.Pairs.size(); ++i) {
    double yv = CloudValue(cloud, cloud.Pairs[i], y);
    // Matches PaintPairCloud, which draws such a pair at the top edge, so it can be picked where
    // it is seen.
    if (!std::isfinite(yv)) yv = layout.YHigh;
    const QPointF p = layout.ToPixel(CloudValue(cloud, cloud.Pairs[i], x), yv) - pixel;
    const double d = p.x() * p.x() + p.y() * p.y();
    // Of pairs equally near, the last one wins, which is also the one painted on top.
    if (d <= nearest) {
      nearest = d;
      best = i;
    }
  }
  return best;
}

}  // namespace kardelo
