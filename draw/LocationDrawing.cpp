/*
 * Draws sample places as a coloured map with axes and a colour bar, and finds the point near a
 * pixel. Painting, overlay and search each work out their geometry anew through LayOutLocations,
 * so they agree only when given the same target, points and base font. The mask changes the colour
 * range but not the places. PaintLocations works from the background upwards and ends by calling
 * PaintLocationOverlay, which can also be called alone over a map already painted.
 */
#include "draw/LocationDrawing.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPolygonF>
#include <algorithm>
#include <numeric>
#include <cmath>

#include "core/formats/NumberFormat.h"
#include "draw/ChartScale.h"
#include "draw/LocaleFormat.h"
#include "draw/MapDrawing.h"

namespace kardelo {
namespace {

// Layout and painting both take their font from here, so the margins are reserved with the line
// height the texts are drawn in.
QFont LabelFont(const QRectF& target, const QFont& base) { return ChartLabelFont(target, base, 60.0, 28.0); }

// Above this many points each is a few pixels of an image rather than a drawn circle.
constexpr std::size_t kDrawnPoints = 20000;

}  // namespace

// Pixels grow downwards and y upwards, hence the subtraction from the bottom. With the bottom at
// 400, MinY 0 and Scale 2, y = 50 lands at 300.
QPointF LocationLayout::ToPixel(double x, double y) const {
  return {Plot.left() + (x - MinX) * Scale, Plot.bottom() - (y - MinY) * Scale};
}

// Reserves margins in line heights and label widths, then fits the extent of the points into what
// is left with one scale for both axes. Without points the ranges stay 0 to 1.
LocationLayout LayOutLocations(const QRectF& target, const std::vector<SamplePoint>& points, const QFont& base, const std::vector<bool>& masked) {
  LocationLayout layout;
  const QFontMetricsF metrics(LabelFont(target, base));
  const double line = metrics.lineSpacing();
  // A sample text sets the margin, so the plot does not shift with the length of the actual tick
  // labels.
  const double label = metrics.horizontalAdvance(QStringLiteral("-0000000.0"));
  const QRectF room(target.left() + label + line * 1.8, target.top() + line * 2, 0, 0);
  const double right = target.right() - label - line * 2.5;
  const double bottom = target.bottom() - line * 2.6;
  double min_x = 0, max_x = 1, min_y = 0, max_y = 1, min_z = 0, max_z = 1;
  if (!points.empty()) {
    min_x = max_x = points.front().X;
    min_y = max_y = points.front().Y;
    // The value range cannot start from the first point, which may be masked. If all are masked it
    // stays 0 to 1.
    bool first_z = true;
    for (std::size_t i = 0; i < points.size(); ++i) {
      const SamplePoint& p = points[i];
      // Places count even for masked points, so masking one does not move the map.
      min_x = std::min(min_x, p.X), max_x = std::max(max_x, p.X);
      min_y = std::min(min_y, p.Y), max_y = std::max(max_y, p.Y);
      // The colours span the values that are analysed: a masked outlier does not wash them out.
      if (i < masked.size() && masked[i]) continue;
      min_z = first_z ? p.Value : std::min(min_z, p.Value);
      max_z = first_z ? p.Value : std::max(max_z, p.Value);
      first_z = false;
    }
  }
  // A single point, or points on one straight line along an axis, would give a span of zero and a
  // division by it.
  const double span_x = max_x > min_x ? max_x - min_x : 1.0;
  const double span_y = max_y > min_y ? max_y - min_y : 1.0;
  // At least one pixel, so that a tiny target still gives a positive scale.
  const double width = std::max(1.0, right - room.left());
  const double height = std::max(1.0, bottom - room.top());
  // Equal scales, with a thirtieth of the span spare around the points.
  const double scale = std::min(width / (span_x * 1.0667), height / (span_y * 1.0667));
  // The plot shrinks to the proportions of the data. Spans of 300 x 100 in a room of 640 x 480
  // give a scale of about 2, set by the width, and a plot of about 640 x 213.
  const double plot_w = span_x * 1.0667 * scale, plot_h = span_y * 1.0667 * scale;
  layout.Plot = QRectF(room.left(), room.top(), plot_w, plot_h);
  layout.Scale = scale;
  // MinX and MinY are the plot's edges rather than the smallest coordinates: half of the spare
  // 0.0667 goes to each side. For x from 0 to 300 the left edge is at -9.99.
  layout.MinX = min_x - span_x * 0.0333;
  layout.MinY = min_y - span_y * 0.0333;
  layout.MinZ = min_z;
  // Equal values get a range one wide, 7 to 8 for instance, because the painter divides by it.
  layout.MaxZ = max_z > min_z ? max_z : min_z + 1.0;
  layout.ColourBar = QRectF(layout.Plot.right() + line * 1.2, room.top(), std::max(8.0, line), plot_h);
  return layout;
}

// Sorts the point indices by hole and then by elevation, and links neighbours of the same hole.
// Holes 5, 2, 5, 2 with elevations 10, 30, 20, 40 give (2, 0) for hole 5, which comes first in the
// file, and then (3, 1) for hole 2.
std::vector<std::pair<std::size_t, std::size_t>> HoleTracePieces(const std::vector<std::uint32_t>& holes,
                                                                 const std::vector<double>& elevations, std::size_t count) {
  std::vector<std::pair<std::size_t, std::size_t>> pieces;
  // The test for fewer than two points also keeps count - 1 below from wrapping round at zero.
  if (holes.size() != count || count < 2) return pieces;
  // Each hole's rank by its first point, so that the holes keep the file's order.
  std::vector<std::size_t> first;
  std::vector<std::size_t> rank(count);
  {
    // The sorted distinct hole numbers give each hole a small index, found by binary search.
    std::vector<std::uint32_t> seen(holes.begin(), holes.end());
    std::sort(seen.begin(), seen.end());
    seen.erase(std::unique(seen.begin(), seen.end()), seen.end());
    // The value count means "not met yet", since no point has that index.
    first.assign(seen.size(), count);
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t h = static_cast<std::size_t>(std::lower_bound(seen.begin(), seen.end(), holes[i]) - seen.begin());
      if (first[h] == count) first[h] = i;
      rank[i] = h;
    }
    // The rank becomes the index of the hole's first point. Two holes cannot share one, so equal
    // ranks mean the same hole.
    for (std::size_t i = 0; i < count; ++i) rank[i] = first[rank[i]];
  }
  const bool by_elevation = elevations.size() == count;
  std::vector<std::size_t> order(count);
  std::iota(order.begin(), order.end(), std::size_t{0});
  // The sort must be stable: points of equal elevation, or all points of a hole when there are no
  // elevations, compare equal and keep their given order.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if (rank[a] != rank[b]) return rank[a] < rank[b];
    return by_elevation && elevations[a] > elevations[b];
  });
  pieces.reserve(count - 1);
  for (std::size_t k = 1; k < count; ++k) {
    // A change of hole breaks the line, so a hole of n points yields n - 1 pieces and a single
    // point none.
    if (holes[order[k]] == holes[order[k - 1]]) pieces.emplace_back(order[k - 1], order[k]);
  }
  return pieces;
}

// Paints from back to front: title, traces, points, axes, colour bar, then the overlay. Later
// steps cover earlier ones, so their order decides what stays visible.
void PaintLocations(QPainter& painter, const QRectF& target, const std::vector<SamplePoint>& points, const LocationDecorations& decorations,
                    const QFont& base) {
  const LocationLayout layout = LayOutLocations(target, points, base, decorations.Masked);
  const QFont font = LabelFont(target, base);
  const QFontMetricsF metrics(font);
  const double line = metrics.lineSpacing();
  painter.save();
  painter.fillRect(target, Qt::white);
  painter.setFont(font);
  painter.setPen(Qt::black);
  painter.drawText(QRectF(target.left(), target.top(), target.width(), line * 1.6), Qt::AlignCenter, decorations.Title);
  // Without points only the white ground and the title remain; the painter's state must still be
  // given back.
  if (points.empty()) {
    painter.restore();
    return;
  }
  const auto colour = [&](double z) { return ViridisColour((z - layout.MinZ) / (layout.MaxZ - layout.MinZ)); };  // clamped at both ends
  // Points beyond the end of a shorter mask count as not masked.
  const auto masked = [&](std::size_t i) { return i < decorations.Masked.size() && decorations.Masked[i]; };
  painter.setRenderHint(QPainter::Antialiasing, true);
  // A plot 600 pixels wide gives a radius of 4; the limits take hold below 225 and above 900. The
  // overlay repeats this formula so that its rings fit the circles.
  const double radius = std::clamp(layout.Plot.width() / 150.0, 1.5, 6.0);
  if (decorations.Holes.size() == points.size()) {
    // The holes' traces, under their points; a masked end leaves its pieces grey.
    painter.setClipRect(layout.Plot);
    for (const auto& [from, to] : HoleTracePieces(decorations.Holes, decorations.Elevations, points.size())) {
      // A piece between the values 10 and 30 takes the colour of 20.
      const QColor c = masked(from) || masked(to) ? QColor(0x99, 0x99, 0x99) : colour((points[from].Value + points[to].Value) / 2);
      painter.setPen(QPen(c, std::max(1.5, radius * 0.8), Qt::SolidLine, Qt::RoundCap));
      painter.drawLine(layout.ToPixel(points[from].X, points[from].Y), layout.ToPixel(points[to].X, points[to].Y));
    }
    // The tick labels and axis names lie outside the plot and would be cut off by the clip.
    painter.setClipping(false);
  }
  if (points.size() > kDrawnPoints) {
    // Many points: pixels of an image, the largest value on top where they meet.
    const QSize size(std::max(1, static_cast<int>(layout.Plot.width())), std::max(1, static_cast<int>(layout.Plot.height())));
    QImage image(size, QImage::Format_ARGB32);
    // Transparent, so that the traces already painted show between the dots.
    image.fill(Qt::transparent);
    std::vector<std::size_t> order(points.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return points[a].Value < points[b].Value; });
    for (const std::size_t i : order) {
      // The image has its own origin at the plot's corner, so that corner is subtracted.
      const QPointF p = layout.ToPixel(points[i].X, points[i].Y) - layout.Plot.topLeft();
      const int cx = static_cast<int>(p.x()), cy = static_cast<int>(p.y());
      const QRgb rgb = masked(i) ? qRgb(0x99, 0x99, 0x99) : colour(points[i].Value).rgb();
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
          // Each point covers 3 x 3 pixels, and near the border part of that square falls outside
          // the image.
          if (cx + dx >= 0 && cy + dy >= 0 && cx + dx < size.width() && cy + dy < size.height()) image.setPixel(cx + dx, cy + dy, rgb);
        }
      }
    }
    painter.drawImage(layout.Plot.topLeft(), image);
  } else {
    painter.setPen(QPen(QColor(0x33, 0x33, 0x33), 0.5));
    for (std::size_t i = 0; i < points.size(); ++i) {
      const QPointF p = layout.ToPixel(points[i].X, points[i].Y);
      if (masked(i)) {
        painter.setPen(QPen(QColor(0x88, 0x88, 0x88), 1.5));
        painter.drawLine(p + QPointF(-radius, -radius), p + QPointF(radius, radius));
        painter.drawLine(p + QPointF(-radius, radius), p + QPointF(radius, -radius));
        // The cross changed the pen, so the outline for the following circles is set again.
        painter.setPen(QPen(QColor(0x33, 0x33, 0x33), 0.5));
        continue;
      }
      painter.setBrush(colour(points[i].Value));
      painter.drawEllipse(p, radius, radius);
    }
  }
  // Axes in the places' units.
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setPen(QPen(Qt::black, 1));
  // Without this the frame would be filled with the last point's colour and hide the map.
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(layout.Plot);
  // Undoes ToPixel to get the coordinates at the plot's edges, spare margin included.
  const double x_low = layout.MinX, x_high = layout.MinX + layout.Plot.width() / layout.Scale;
  const double y_low = layout.MinY, y_high = layout.MinY + layout.Plot.height() / layout.Scale;
  // One step from the longer side serves both axes, so that ticks are equally far apart on each.
  const double step = NiceStep(std::max(x_high - x_low, y_high - y_low), 5);
  // Starts at the first multiple of the step inside the plot: a low edge of 120 with a step of 50
  // gives 150.
  for (double v = std::ceil(x_low / step) * step; v <= x_high; v += step) {
    const double x = layout.ToPixel(v, 0).x();
    painter.drawLine(QPointF(x, layout.Plot.bottom()), QPointF(x, layout.Plot.bottom() + line * 0.3));
    painter.drawText(QRectF(x - line * 5, layout.Plot.bottom() + line * 0.3, line * 10, line), Qt::AlignHCenter | Qt::AlignTop, TickText(v, step, 8));
  }
  for (double v = std::ceil(y_low / step) * step; v <= y_high; v += step) {
    const double y = layout.ToPixel(0, v).y();
    painter.drawLine(QPointF(layout.Plot.left() - line * 0.3, y), QPointF(layout.Plot.left(), y));
    painter.drawText(QRectF(target.left(), y - line / 2, layout.Plot.left() - target.left() - line * 0.4, line), Qt::AlignRight | Qt::AlignVCenter,
                     TickText(v, step, 8));
  }
  painter.drawText(QRectF(layout.Plot.left(), layout.Plot.bottom() + line * 1.3, layout.Plot.width(), line * 1.2), Qt::AlignHCenter | Qt::AlignTop,
                   decorations.AxisX.isEmpty() ? QStringLiteral("x") : decorations.AxisX);
  painter.save();
  // After the turn the painter's x runs up the screen from the plot's middle and its y runs right
  // from the target's edge, so the box below is centred on the plot's height.
  painter.translate(target.left(), layout.Plot.center().y());
  painter.rotate(-90);
  painter.drawText(QRectF(-layout.Plot.height() / 2, 0, layout.Plot.height(), line * 1.2), Qt::AlignHCenter | Qt::AlignTop,
                   decorations.AxisY.isEmpty() ? QStringLiteral("y") : decorations.AxisY);
  painter.restore();

  QLinearGradient gradient(layout.ColourBar.bottomLeft(), layout.ColourBar.topLeft());
  for (int i = 0; i <= 20; ++i) gradient.setColorAt(i / 20.0, ViridisColour(i / 20.0));
  painter.fillRect(layout.ColourBar, gradient);
  painter.drawRect(layout.ColourBar);
  const double z_step = NiceStep(layout.MaxZ - layout.MinZ, 4);
  // Adding steps gathers rounding: three steps of 0.1 make 0.30000000000000004, which the slack
  // still lets in at a top of 0.3. The tiny addend does the same for a top of zero.
  for (double v = std::ceil(layout.MinZ / z_step) * z_step; v <= layout.MaxZ * (1 + 1e-12) + 1e-300; v += z_step) {
    const double y = layout.ColourBar.bottom() - (v - layout.MinZ) / (layout.MaxZ - layout.MinZ) * layout.ColourBar.height();
    painter.drawLine(QPointF(layout.ColourBar.right(), y), QPointF(layout.ColourBar.right() + line * 0.3, y));
    painter.drawText(QRectF(layout.ColourBar.right() + line * 0.4, y - line / 2, target.right() - layout.ColourBar.right(), line),
                     Qt::AlignLeft | Qt::AlignVCenter, TickText(v, z_step, 8));
  }
  painter.restore();
  // Called after the restore, so the overlay starts from the caller's painter state and not from
  // the settings made here.
  PaintLocationOverlay(painter, target, points, decorations, base);
}

void PaintLocationOverlay(QPainter& painter, const QRectF& target, const std::vector<SamplePoint>& points,
                          const LocationDecorations& decorations, const QFont& base) {
  // Returns before the layout, which walks through all the points, when there is nothing to draw.
  if (points.empty() || (decorations.Marked.empty() && !decorations.Pair && !decorations.Selected)) return;
  const LocationLayout layout = LayOutLocations(target, points, base, decorations.Masked);
  const double radius = std::clamp(layout.Plot.width() / 150.0, 1.5, 6.0);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  if (!decorations.Marked.empty()) {
    const QColor orange(0xd9, 0x5f, 0x02);
    if (points.size() > kDrawnPoints) {
      // Many points: each marked one a square dot, drawn in one call.
      QPolygonF dots;
      // Both lengths are checked, as the marks may be fewer than the points.
      for (std::size_t i = 0; i < points.size() && i < decorations.Marked.size(); ++i) {
        if (decorations.Marked[i]) dots << layout.ToPixel(points[i].X, points[i].Y);
      }
      painter.setPen(QPen(orange, 3.0, Qt::SolidLine, Qt::SquareCap));
      painter.drawPoints(dots);
    } else {
      painter.setBrush(Qt::NoBrush);
      painter.setPen(QPen(orange, 2.0));
      for (std::size_t i = 0; i < points.size() && i < decorations.Marked.size(); ++i) {
        if (decorations.Marked[i]) painter.drawEllipse(layout.ToPixel(points[i].X, points[i].Y), radius * 1.8, radius * 1.8);
      }
    }
  }
  // If either index is past the end, the whole pair is left out.
  if (decorations.Pair && decorations.Pair->first < points.size() && decorations.Pair->second < points.size()) {
    const QPointF a = layout.ToPixel(points[decorations.Pair->first].X, points[decorations.Pair->first].Y);
    const QPointF b = layout.ToPixel(points[decorations.Pair->second].X, points[decorations.Pair->second].Y);
    // The wider white line goes first and leaves a rim of one pixel on each side of the red one.
    painter.setPen(QPen(Qt::white, 4));
    painter.drawLine(a, b);
    painter.setPen(QPen(QColor(0xc0, 0x1c, 0x28), 2));
    painter.drawLine(a, b);
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(a, radius * 2, radius * 2);
    painter.drawEllipse(b, radius * 2, radius * 2);
  }
  if (decorations.Selected && *decorations.Selected < points.size()) {
    const QPointF p = layout.ToPixel(points[*decorations.Selected].X, points[*decorations.Selected].Y);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Qt::white, 4));
    // The rings have different sizes so that they can surround one point together: a radius of 4
    // gives 7.2 for a mark, 8 for a pair's end and 10 for the selection.
    painter.drawEllipse(p, radius * 2.5, radius * 2.5);
    painter.setPen(QPen(QColor(0xc0, 0x1c, 0x28), 2));
    painter.drawEllipse(p, radius * 2.5, radius * 2.5);
  }
  painter.restore();
}

// Compares the pixel with every point in turn, so the cost grows with their number.
std::optional<std::size_t> LocationAt(const QRectF& target, const QFont& base, const std::vector<SamplePoint>& points, QPointF pixel,
                                      double reach) {
  // An empty mask will do, because the mask affects only the colours and not where points lie.
  const LocationLayout layout = LayOutLocations(target, points, base, {});
  std::optional<std::size_t> best;
  // Distances are compared squared, which spares the root. With a reach of 8, a point 6 and 5
  // pixels away counts, as 61 is below 64.
  double nearest = reach * reach;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const QPointF p = layout.ToPixel(points[i].X, points[i].Y) - pixel;
    const double d = p.x() * p.x() + p.y() * p.y();
    // Equality lets a point exactly at the reach count, and gives a tie to the later index, the
    // one on top where circles are drawn in order.
    if (d <= nearest) {
      nearest = d;
      best = i;
    }
  }
  return best;
}

}  // namespace kardelo
