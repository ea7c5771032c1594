/*
 * Lays out, paints and hit-tests three charts: a histogram, a normal probability plot and the
 * declustered mean against cell size. For each, one layout step turns the target, the picture and
 * the font into a plot rectangle and axis limits, and both the painter and the pixel lookup start
 * from it. A lookup thus agrees with the screen only if it is given the same three arguments. The
 * painters draw their data clipped to the plot, lift the clip, and then let a common routine add
 * grid, labels, titles and frame. On a log axis the limits and ticks are held as log10 values,
 * while bars and points come in as plain values.
 */
#include "draw/StatisticsDrawing.h"

#include <QFontMetricsF>
#include <QPolygonF>
#include <algorithm>
#include <cmath>
#include <functional>

#include "draw/ChartScale.h"

namespace kardelo {
namespace {

// The labels shrink with a small picture, never above the face of the window's own texts.
QFont LabelFont(const QRectF& target, const QFont& base) {
  // A font set in pixels reports a point size of -1, so 9 is passed for it; a base of 4 points is
  // raised to 6.
  return ChartLabelFont(target, base, 36.0, base.pointSizeF() > 0 ? std::max(6.0, base.pointSizeF()) : 9.0);
}

const QColor kBar(0x1f, 0x4e, 0x9c), kChosen(0xd9, 0x5f, 0x02), kGridInk(0xbb, 0xbb, 0xbb), kLineInk(0xc0, 0x1c, 0x28);

// The plot inside `target`, with room left for labels as wide as
// `labelSample` and for the titles under and beside it.
QRectF PlotRect(const QRectF& target, const QFont& base, const QString& labelSample) {
  const QFontMetricsF metrics(LabelFont(target, base));
  const double line = metrics.lineSpacing();
  const double left = target.left() + metrics.horizontalAdvance(labelSample) + line * 1.8;
  const double top = target.top() + line;
  const double right = target.right() - line * 1.5;
  const double bottom = target.bottom() - line * 2.8;
  // Width and height stay at least 1, however small the target, because hit tests and ToData
  // divide by them or rely on a plot that has an inside.
  return {left, top, std::max(1.0, right - left), std::max(1.0, bottom - top)};
}

// The ticks of an axis over [low, high]: nice steps, or on a log axis (ends
// given as log10) the powers of ten, with 2 and 5 times them over fewer
// than three decades. Each is its place on the axis and its label.
struct Tick {
  double At;
  QString Text;
};
// Returns no ticks for an empty, reversed or non-finite range. The limit of 100 ends the loops on
// extreme ranges.
std::vector<Tick> Ticks(double low, double high, bool log, int count) {
  std::vector<Tick> ticks;
  if (!(high > low) || !std::isfinite(low) || !std::isfinite(high)) return ticks;
  if (!log) {
    const double step = NiceStep(high - low, count);
    // Repeated adding can push the last tick slightly past `high`; the billionth of a step lets it
    // through all the same.
    for (double v = std::ceil(low / step) * step; v <= high + step * 1e-9 && ticks.size() < 100; v += step) ticks.push_back({v, TickText(v, step)});
    return ticks;
  }
  const bool fine = high - low < 3.0;
  // Starts at the power of ten at or below `low`, since 2 or 5 times it may still be on the axis.
  // From 0.3 to 2.1 (about 2 to 126) the ticks are 2, 5, 10, 20, 50 and 100; 1 and 200 fall
  // outside.
  for (double decade = std::floor(low); decade <= std::ceil(high) && ticks.size() < 100; decade += 1.0) {
    for (const double m : {1.0, 2.0, 5.0}) {
      if (m != 1.0 && !fine) continue;
      const double at = decade + std::log10(m);
      const double value = std::pow(10.0, at);
      if (at >= low - 1e-12 && at <= high + 1e-12) ticks.push_back({at, TickText(value, value, 6)});
    }
  }
  return ticks;
}

// Frame, grid lines and tick labels of a plot, and its two titles.
struct AxisTicks {
  // ToX and ToY take a tick's At, which on a log axis is already a log10, and not the plain value.
  // The painters fill them with lambdas that refer to their local layout, so the struct must not
  // outlive it.
  std::vector<Tick> X, Y;
  std::function<double(double)> ToX, ToY;
};
// Must run with clipping off, since labels and titles lie outside the plot. It leaves its font,
// pen, brush and render hint set on the painter; the callers undo that with their own save and
// restore. The frame comes last so that it covers the ends of the grid lines.
void PaintFrame(QPainter& painter, const QRectF& target, const QRectF& plot, const AxisTicks& axes, const QString& xTitle,
                const QString& yTitle, const QFont& font) {
  const double line = QFontMetricsF(font).lineSpacing();
  painter.setFont(font);
  painter.setRenderHint(QPainter::Antialiasing, false);
  for (const Tick& tick : axes.X) {
    const double x = axes.ToX(tick.At);
    painter.setPen(QPen(kGridInk, 1, Qt::DotLine));
    painter.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
    painter.setPen(Qt::black);
    painter.drawText(QRectF(x - line * 4, plot.bottom() + line * 0.2, line * 8, line), Qt::AlignHCenter | Qt::AlignTop, tick.Text);
  }
  for (const Tick& tick : axes.Y) {
    const double y = axes.ToY(tick.At);
    painter.setPen(QPen(kGridInk, 1, Qt::DotLine));
    painter.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
    painter.setPen(Qt::black);
    painter.drawText(QRectF(target.left(), y - line / 2, plot.left() - target.left() - line * 0.3, line), Qt::AlignRight | Qt::AlignVCenter,
                     tick.Text);
  }
  painter.setPen(Qt::black);
  painter.drawText(QRectF(plot.left(), plot.bottom() + line * 1.3, plot.width(), line * 1.2), Qt::AlignHCenter | Qt::AlignTop, xTitle);
  painter.save();
  painter.translate(target.left(), plot.center().y());
  painter.rotate(-90);
  painter.drawText(QRectF(-plot.height() / 2, 0, plot.height(), line * 1.2), Qt::AlignHCenter | Qt::AlignTop, yTitle);
  painter.restore();
  painter.setPen(QPen(Qt::black, 1));
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(plot);
}

// One zero, negative or non-finite value is enough to refuse the log axis, and so is an empty
// list. The layouts then fall back to a linear axis, so Log in a layout can differ from the
// LogAxis asked for.
bool UsableLog(const std::vector<double>& values) {
  return !values.empty() && std::all_of(values.begin(), values.end(), [](double v) { return v > 0 && std::isfinite(v); });
}

double Axis(double value, bool log) { return log ? std::log10(value) : value; }

// The standard normal quantiles of the cumulative percents the probability
// axis is labelled with (Φ⁻¹ of 0.01 %, 0.1 %, 1 %, 5 %, 10 %, 25 %, 50 %
// and their mirrors, to seven digits).
struct PercentTick {
  double Z;
  const char* Text;
};
constexpr PercentTick kPercentTicks[] = {
    {-3.719016, "0.01"}, {-3.090232, "0.1"}, {-2.326348, "1"},   {-1.644854, "5"},   {-1.281552, "10"},   {-0.6744898, "25"}, {0.0, "50"},
    {0.6744898, "75"},   {1.281552, "90"},   {1.644854, "95"},   {2.326348, "99"},   {3.090232, "99.9"}, {3.719016, "99.99"},
};

}  // namespace

// The histogram.

double HistogramLayout::ToX(double value) const {
  // Takes the plain value and applies the log itself, as Low and High are already in axis units.
  // With Low 0 and High 2 on a log axis, the value 10 lands halfway across.
  return Plot.left() + (Axis(value, Log) - Low) / (High - Low) * Plot.width();
}
double HistogramLayout::ToY(double height) const { return Plot.bottom() - height / Top * Plot.height(); }

HistogramLayout LayOutHistogram(const QRectF& target, const HistogramPicture& picture, const QFont& base) {
  HistogramLayout layout;
  layout.Plot = PlotRect(target, base, QStringLiteral("00.0 %"));
  layout.Log = picture.LogAxis && UsableLog(picture.Edges);
  if (picture.Edges.size() >= 2) {
    layout.Low = Axis(picture.Edges.front(), layout.Log);
    layout.High = Axis(picture.Edges.back(), layout.Log);
  }
  // Fewer than two edges, or edges that coincide, could leave a range of zero width, by which ToX
  // divides.
  if (!(layout.High > layout.Low)) layout.High = layout.Low + 1.0;
  const double tallest = picture.Heights.empty() ? 0.0 : *std::max_element(picture.Heights.begin(), picture.Heights.end());
  const double step = NiceStep(tallest > 0 ? tallest : 1.0, 5);
  // Rounds the tallest bar up to a whole step: 0.23 with a step of 0.05 gives 4.6 steps, so 5, and
  // a top of 0.25. The 1e-9 keeps a bar that exactly fills its steps from gaining another through
  // rounding, and one step is the least, so that ToY never divides by zero when all heights are 0.
  layout.Top = std::max(step, std::ceil(tallest / step - 1e-9) * step);
  return layout;
}

void PaintHistogram(QPainter& painter, const QRectF& target, const HistogramPicture& picture, const QFont& base) {
  const HistogramLayout layout = LayOutHistogram(target, picture, base);
  const QFont font = LabelFont(target, base);
  painter.save();
  painter.fillRect(target, Qt::white);
  AxisTicks axes;
  axes.X = Ticks(layout.Low, layout.High, layout.Log, 6);
  const double step = NiceStep(layout.Top, 5);
  // Heights are fractions of one, so value and step are multiplied by 100 for the label: 0.05 is
  // written as 5 percent.
  for (double v = 0; v <= layout.Top * (1 + 1e-9); v += step) axes.Y.push_back({v, TickText(v * 100, step * 100) + QStringLiteral(" %")});
  // Works on axis units; layout.ToX would take the logarithm of the ticks a second time.
  axes.ToX = [&](double at) { return layout.Plot.left() + (at - layout.Low) / (layout.High - layout.Low) * layout.Plot.width(); };
  axes.ToY = [&](double h) { return layout.ToY(h); };
  painter.setClipRect(layout.Plot);
  painter.setRenderHint(QPainter::Antialiasing, false);
  // Bar i lies between edges i and i + 1, so there is one bar fewer than edges. The test for no
  // edges keeps the unsigned subtraction from wrapping round.
  const std::size_t bars = std::min(picture.Heights.size(), picture.Edges.size() > 0 ? picture.Edges.size() - 1 : 0);
  for (std::size_t i = 0; i < bars; ++i) {
    // Chosen may be shorter than Heights; bars beyond its end count as not chosen.
    const bool chosen = i < picture.Chosen.size() && picture.Chosen[i];
    const double left = layout.ToX(picture.Edges[i]), right = layout.ToX(picture.Edges[i + 1]);
    const QRectF bar(QPointF(left, layout.ToY(picture.Heights[i])), QPointF(right, layout.Plot.bottom()));
    painter.fillRect(bar, chosen ? kChosen : kBar);
    painter.setPen(QPen(Qt::white, 1));
    painter.drawLine(QPointF(right, bar.top()), QPointF(right, bar.bottom()));
  }
  painter.setClipping(false);
  PaintFrame(painter, target, layout.Plot, axes, picture.Title, picture.YTitle, font);
  painter.restore();
}

// The whole column of a bar counts, also the space above it, so that low bars can still be hit. On
// an edge shared by two bars the left one wins.
std::optional<std::size_t> HistogramBarAt(const QRectF& target, const HistogramPicture& picture, const QFont& base, QPointF pixel) {
  const HistogramLayout layout = LayOutHistogram(target, picture, base);
  if (!layout.Plot.contains(pixel)) return std::nullopt;
  const std::size_t bars = std::min(picture.Heights.size(), picture.Edges.size() > 0 ? picture.Edges.size() - 1 : 0);
  for (std::size_t i = 0; i < bars; ++i) {
    if (pixel.x() >= layout.ToX(picture.Edges[i]) && pixel.x() <= layout.ToX(picture.Edges[i + 1])) return i;
  }
  return std::nullopt;
}

// The probability plot.

QPointF ProbabilityLayout::ToPixel(double value, double score) const {
  return {Plot.left() + (Axis(value, Log) - Low) / (High - Low) * Plot.width(), Plot.bottom() - (score - ZLow) / (ZHigh - ZLow) * Plot.height()};
}

// The inverse of ToPixel: x is the plain value, with the log undone, and y the score. Nothing is
// clamped, so a pixel outside the plot gives values beyond the axis limits.
QPointF ProbabilityLayout::ToData(QPointF pixel) const {
  const double at = Low + (pixel.x() - Plot.left()) / Plot.width() * (High - Low);
  return {Log ? std::pow(10.0, at) : at, ZLow + (Plot.bottom() - pixel.y()) / Plot.height() * (ZHigh - ZLow)};
}

ProbabilityLayout LayOutProbability(const QRectF& target, const ProbabilityPicture& picture, const QFont& base) {
  ProbabilityLayout layout;
  layout.Plot = PlotRect(target, base, QStringLiteral("99.99"));
  layout.Log = picture.LogAxis && UsableLog(picture.Values);
  if (!picture.Values.empty()) {
    // Takes the ends of the list as its extremes, so Values must be in ascending order. On a log
    // axis 10 to 1000 becomes 1 to 3, and with a twentieth spare at each end 0.9 to 3.1.
    const double low = Axis(picture.Values.front(), layout.Log), high = Axis(picture.Values.back(), layout.Log);
    const double spare = high > low ? (high - low) / 20 : std::max(1.0, std::abs(low));
    layout.Low = low - spare;
    layout.High = high + spare;
  }
  // At least the 0.6 % to 99.4 % of a few values, and every point.
  for (const double z : picture.Scores) {
    // An infinite score would stretch the axis without limit and leave no usable scale.
    if (!std::isfinite(z)) continue;
    layout.ZLow = std::min(layout.ZLow, z - 0.2);
    layout.ZHigh = std::max(layout.ZHigh, z + 0.2);
  }
  layout.ZLow = std::min(layout.ZLow, -2.5);
  layout.ZHigh = std::max(layout.ZHigh, 2.5);
  return layout;
}

void PaintProbability(QPainter& painter, const QRectF& target, const ProbabilityPicture& picture, const QFont& base) {
  const ProbabilityLayout layout = LayOutProbability(target, picture, base);
  const QFont font = LabelFont(target, base);
  painter.save();
  painter.fillRect(target, Qt::white);
  AxisTicks axes;
  axes.X = Ticks(layout.Low, layout.High, layout.Log, 6);
  for (const PercentTick& tick : kPercentTicks) {
    if (tick.Z >= layout.ZLow && tick.Z <= layout.ZHigh) axes.Y.push_back({tick.Z, QString::fromLatin1(tick.Text)});
  }
  axes.ToX = [&](double at) { return layout.Plot.left() + (at - layout.Low) / (layout.High - layout.Low) * layout.Plot.width(); };
  axes.ToY = [&](double z) { return layout.Plot.bottom() - (z - layout.ZLow) / (layout.ZHigh - layout.ZLow) * layout.Plot.height(); };
  painter.setClipRect(layout.Plot);
  painter.setRenderHint(QPainter::Antialiasing, true);
  // LineMean and LineDeviation are in axis units, so log10 on a log axis. If the log axis was
  // asked for but refused, they would not fit the linear one, and the line is left out.
  if (layout.Log == picture.LogAxis && picture.LineMean && picture.LineDeviation && *picture.LineDeviation > 0) {
    // z = (x - mean) / deviation, at both ends of the quantile axis.
    const auto at = [&](double z) {
      const double x = *picture.LineMean + z * *picture.LineDeviation;
      // ToPixel takes the log again, hence the power of ten: mean 1.5, deviation 0.5 and z = 2
      // give x = 2.5, passed on as about 316.
      return layout.ToPixel(layout.Log ? std::pow(10.0, x) : x, z);
    };
    painter.setPen(QPen(kLineInk, 1.5, Qt::DashLine));
    painter.drawLine(at(layout.ZLow), at(layout.ZHigh));
  }
  const double radius = std::clamp(layout.Plot.width() / 180.0, 2.0, 5.0);
  const std::size_t n = std::min(picture.Values.size(), picture.Scores.size());
  // Of many points only one per pixel is drawn: the rest would cover it.
  const auto paint = [&](bool chosen) {
    painter.setPen(QPen(chosen ? kChosen : kBar, 1));
    painter.setBrush(chosen ? QBrush(kChosen) : QBrush(QColor(0x1f, 0x4e, 0x9c, 90)));
    QPoint last(-1000000, -1000000);
    for (std::size_t i = 0; i < n; ++i) {
      if (chosen != (i < picture.Chosen.size() && picture.Chosen[i])) continue;
      const QPointF p = layout.ToPixel(picture.Values[i], picture.Scores[i]);
      const QPoint cell = p.toPoint();
      // Compares only with the point drawn just before in this pass, which suffices because
      // neighbours in sorted order fall on the same pixel. Up to 2000 points all are drawn, and
      // their translucent fills add up.
      if (n > 2000 && cell == last) continue;
      last = cell;
      painter.drawEllipse(p, chosen ? radius * 1.4 : radius, chosen ? radius * 1.4 : radius);
    }
  };
  paint(false);
  // A second pass, so that chosen points lie over the others.
  paint(true);
  if (picture.Region) {
    // Region holds plain values across and scores upwards. Since pixels grow downwards, the mapped
    // corners come out upside down, and normalized() puts them in order for drawing.
    const QRectF r(layout.ToPixel(picture.Region->left(), picture.Region->top()), layout.ToPixel(picture.Region->right(), picture.Region->bottom()));
    painter.setPen(QPen(Qt::black, 1, Qt::DashLine));
    painter.setBrush(QColor(0xd9, 0x5f, 0x02, 40));
    painter.drawRect(r.normalized());
  }
  painter.setClipping(false);
  PaintFrame(painter, target, layout.Plot, axes, picture.Title, QStringLiteral("Cumulative %"), font);
  painter.restore();
}

// Compares squared distances, so `reach` is squared as well. A point exactly at `reach` counts,
// and of equally near points the one with the higher index wins.
std::optional<std::size_t> ProbabilityPointAt(const QRectF& target, const ProbabilityPicture& picture, const QFont& base, QPointF pixel,
                                              double reach) {
  const ProbabilityLayout layout = LayOutProbability(target, picture, base);
  std::optional<std::size_t> best;
  double nearest = reach * reach;
  const std::size_t n = std::min(picture.Values.size(), picture.Scores.size());
  for (std::size_t i = 0; i < n; ++i) {
    const QPointF d = layout.ToPixel(picture.Values[i], picture.Scores[i]) - pixel;
    const double squared = d.x() * d.x() + d.y() * d.y();
    if (squared <= nearest) {
      nearest = squared;
      best = i;
    }
  }
  return best;
}

// Works in data units and needs no layout: `region` has plain values across and scores upwards, as
// ToData returns them. It may be spanned from any corner; from (5, 1) to (2, -1) it takes values 2
// to 5 and scores -1 to 1, borders included. The indices come out ascending.
std::vector<std::size_t> ProbabilityPointsIn(const ProbabilityPicture& picture, const QRectF& region) {
  const QRectF r = region.normalized();
  std::vector<std::size_t> inside;
  const std::size_t n = std::min(picture.Values.size(), picture.Scores.size());
  for (std::size_t i = 0; i < n; ++i) {
    const double v = picture.Values[i], z = picture.Scores[i];
    if (v >= r.left() && v <= r.right() && z >= r.top() && z <= r.bottom()) inside.push_back(i);
  }
  return inside;
}

// The declustered mean against the cell size.

namespace {

struct DeclusteringScale {
  QRectF Plot;
  double XLow = 0, XHigh = 1, YLow = 0, YHigh = 1;
  QPointF ToPixel(double size, double mean) const {
    return {Plot.left() + (size - XLow) / (XHigh - XLow) * Plot.width(), Plot.bottom() - (mean - YLow) / (YHigh - YLow) * Plot.height()};
  }
};

// The plain mean takes part in the y range so that its dashed line stays in view. Sizes must
// ascend, as the last one sets the right end: 200 gives an axis from 0 to 210. Means from 4 to 5
// give 3.9 to 5.1; a single mean of 50 gives 45 to 55.
DeclusteringScale ScaleOf(const QRectF& target, const DeclusteringPicture& picture, const QFont& base) {
  DeclusteringScale scale;
  scale.Plot = DeclusteringPlotRect(target, base);
  std::vector<double> means;
  for (const double m : picture.Means) {
    if (std::isfinite(m)) means.push_back(m);
  }
  if (picture.PlainMean && std::isfinite(*picture.PlainMean)) means.push_back(*picture.PlainMean);
  if (!picture.Sizes.empty()) {
    scale.XLow = 0.0;
    scale.XHigh = picture.Sizes.back() > 0 ? picture.Sizes.back() * 1.05 : 1.0;
  }
  if (!means.empty()) {
    const auto [low, high] = std::minmax_element(means.begin(), means.end());
    const double spare = *high > *low ? (*high - *low) / 10 : std::max(1.0, std::abs(*low) / 10);
    scale.YLow = *low - spare;
    scale.YHigh = *high + spare;
  }
  return scale;
}

}  // namespace

// Depends on target and font only, so the plot stays in place while the means change.
QRectF DeclusteringPlotRect(const QRectF& target, const QFont& base) { return PlotRect(target, base, QStringLiteral("-0000.00")); }

void PaintDeclustering(QPainter& painter, const QRectF& target, const DeclusteringPicture& picture, const QFont& base) {
  const DeclusteringScale scale = ScaleOf(target, picture, base);
  const QFont font = LabelFont(target, base);
  painter.save();
  painter.fillRect(target, Qt::white);
  AxisTicks axes;
  axes.X = Ticks(scale.XLow, scale.XHigh, false, 6);
  axes.Y = Ticks(scale.YLow, scale.YHigh, false, 5);
  // Each axis needs one coordinate of ToPixel; the 0 for the other has no effect on it.
  axes.ToX = [&](double v) { return scale.ToPixel(v, 0).x(); };
  axes.ToY = [&](double v) { return scale.ToPixel(0, v).y(); };
  painter.setClipRect(scale.Plot);
  painter.setRenderHint(QPainter::Antialiasing, true);
  if (picture.PlainMean && std::isfinite(*picture.PlainMean)) {
    painter.setPen(QPen(QColor(0x66, 0x66, 0x66), 1, Qt::DashLine));
    const double y = scale.ToPixel(0, *picture.PlainMean).y();
    painter.drawLine(QPointF(scale.Plot.left(), y), QPointF(scale.Plot.right(), y));
  }
  const std::size_t n = std::min(picture.Sizes.size(), picture.Means.size());
  QPolygonF curve;
  for (std::size_t i = 0; i < n; ++i) {
    // A size without a finite mean is skipped and the line joins its neighbours: with sizes 10, 20
    // and 30 and no mean at 20, it runs straight from 10 to 30.
    if (std::isfinite(picture.Means[i])) curve << scale.ToPixel(picture.Sizes[i], picture.Means[i]);
  }
  painter.setPen(QPen(kBar, 1.5));
  painter.drawPolyline(curve);
  const double radius = std::clamp(scale.Plot.width() / 200.0, 2.0, 4.0);
  painter.setBrush(kBar);
  for (const QPointF& p : curve) painter.drawEllipse(p, radius, radius);
  // Chosen indexes Sizes and Means, not `curve`, which is shorter when means were skipped.
  if (picture.Chosen && *picture.Chosen < n && std::isfinite(picture.Means[*picture.Chosen])) {
    const QPointF p = scale.ToPixel(picture.Sizes[*picture.Chosen], picture.Means[*picture.Chosen]);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(kChosen, 2.5));
    painter.drawEllipse(p, radius * 2.5, radius * 2.5);
  }
  painter.setClipping(false);
  PaintFrame(painter, target, scale.Plot, axes, picture.XTitle, picture.YTitle, font);
  painter.restore();
}

// Only the horizontal distance decides, so a click at any height in the plot selects the nearest
// size. Between two equally near sizes the earlier one wins; outside the plot, or without sizes,
// there is no result.
std::optional<std::size_t> DeclusteringSizeAt(const QRectF& target, const DeclusteringPicture& picture, const QFont& base, QPointF pixel) {
  const DeclusteringScale scale = ScaleOf(target, picture, base);
  if (!scale.Plot.contains(pixel)) return std::nullopt;
  std::optional<std::size_t> best;
  double nearest = 0;
  const std::size_t n = std::min(picture.Sizes.size(), picture.Means.size());
  for (std::size_t i = 0; i < n; ++i) {
    const double d = std::abs(scale.ToPixel(picture.Sizes[i], 0).x() - pixel.x());
    if (!best || d < nearest) {
      nearest = d;
      best = i;
    }
  }
  return best;
}

}  // namespace kardelo
