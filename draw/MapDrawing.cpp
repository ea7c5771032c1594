/*
 * Paints a variogram map as a square of coloured cells with directions, a range ellipse, a cursor
 * frame, lag axes and a colour bar, and turns pixels back into lags. LayOutMap supplies the
 * geometry to both painting and LagAtPixel, so a pixel is read correctly only with the target and
 * base font used for painting. Zero lag lies at the centre of the square, and each axis is scaled
 * by its own reach to the outer cell edges. ViridisColour serves the cells and the bar alike,
 * which keeps them comparable.
 */
#include "draw/MapDrawing.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainterPath>
#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "core/formats/NumberFormat.h"
#include "draw/ChartScale.h"
#include "draw/LocaleFormat.h"
#include "draw/PlotDrawing.h"

namespace kardelo {
namespace {

// Viridis at ten even steps (matplotlib's, as R's viridisLite lists them);
// between them the colour is interpolated in sRGB, which stays within a
// step of the full table.
constexpr std::array<unsigned, 10> kViridis = {0x440154, 0x482878, 0x3E4A89, 0x31688E, 0x26828E,
                                               0x1F9E89, 0x35B779, 0x6DCD59, 0xB4DE2C, 0xFDE725};

// The labels' face: a 60th of the shorter side of the target, within reason.
QFont LabelFontFor(const QRectF& target, const QFont& base) { return ChartLabelFont(target, base, 60.0, 28.0); }

// The half-width of the square of cells in lag units: to the outer edges of the outer cells.
double Reach(const VariogramMap& map) { return (map.Grid.Lags + 0.5) * map.Grid.CellSize; }
// The same up and down: a section's rows may be higher or lower than its columns are wide.
double ReachUp(const VariogramMap& map) { return (map.Grid.Lags + 0.5) * map.RowSize(); }

// The lag is taken as a fraction of the reach and stretched over half the square, with y turned
// over because pixels grow downwards. With a reach of 100 and cells 400 wide centred at 300, a lag
// of 50 lands at 400.
QPointF LagToPixel(const QRectF& cells, double reach, double reach_up, QPointF lag) {
  return {cells.center().x() + lag.x() / reach * cells.width() / 2, cells.center().y() - lag.y() / reach_up * cells.height() / 2};
}

// Draws each direction as a solid axis between two dashed tolerance edges, on both sides of the
// centre.
void PaintSectors(QPainter& painter, const QRectF& cells, const MapDecorations& decorations) {
  // Half the diagonal reaches the corners in any direction; the clip below cuts off what sticks
  // out.
  const double radius = std::hypot(cells.width(), cells.height()) / 2;
  const QPointF centre = cells.center();
  // Azimuths run clockwise from north, so the sine goes to x and the cosine, negated for the
  // screen, to y: 90 points straight right.
  auto edge = [&](double azimuth) {
    const double a = azimuth * std::numbers::pi / 180.0;
    return QPointF(centre.x() + radius * std::sin(a), centre.y() - radius * std::cos(a));
  };
  painter.save();
  painter.setClipRect(cells);
  painter.setBrush(Qt::NoBrush);
  const double width = std::max(1.0, cells.width() / 300.0);
  for (std::size_t i = 0; i < decorations.Azimuths.size(); ++i) {
    const double azimuth = decorations.Azimuths[i];
    // At 90 the edges of the two opposite sectors fall on one line, and a wider tolerance would
    // make the sectors overlap.
    const double tolerance = std::min(decorations.Tolerance, 90.0);
    // A direction holds both ways: azimuth 30 is drawn at 30 and at 210.
    for (double way : {0.0, 180.0}) {
      QPainterPath sector;
      sector.moveTo(centre);
      sector.lineTo(edge(azimuth + way - tolerance));
      // The second move starts a separate line, so the two edges are not joined at their outer
      // ends.
      sector.moveTo(centre);
      sector.lineTo(edge(azimuth + way + tolerance));
      QPainterPath axis;
      axis.moveTo(centre);
      axis.lineTo(edge(azimuth + way));
      // A white halo under each line keeps it visible on dark and light cells alike.
      painter.setPen(QPen(Qt::white, width * 3, Qt::SolidLine, Qt::RoundCap));
      painter.drawPath(sector);
      painter.drawPath(axis);
      // The colour follows the position in the list of azimuths, so reordering the list recolours
      // the directions.
      painter.setPen(QPen(DirectionColour(i), width, Qt::DashLine, Qt::RoundCap));
      painter.drawPath(sector);
      painter.setPen(QPen(DirectionColour(i), width * 1.5, Qt::SolidLine, Qt::RoundCap));
      painter.drawPath(axis);
    }
  }
  painter.restore();
}

}  // namespace

// Maps 0 to 1 onto the colour table and mixes the two nearest entries. For t = 0.5 the position is
// 4.5, so entries 4 and 5 are mixed half and half.
QColor ViridisColour(double t) {
  // Written as a negation so that a value that is not a number also becomes 0.
  if (!(t >= 0)) t = 0;
  t = std::min(t, 1.0);
  const double at = t * (kViridis.size() - 1);
  // The cap keeps i + 1 inside the table: t = 1 gives position 9, but i = 8 and f = 1, which is
  // exactly the last entry.
  const std::size_t i = std::min(static_cast<std::size_t>(at), kViridis.size() - 2);
  const double f = at - static_cast<double>(i);
  const QColor a = QColor::fromRgb(static_cast<QRgb>(kViridis[i])), b = QColor::fromRgb(static_cast<QRgb>(kViridis[i + 1]));
  auto mix = [f](int x, int y) { return static_cast<int>(std::lround(x + (y - x) * f)); };
  return {mix(a.red(), b.red()), mix(a.green(), b.green()), mix(a.blue(), b.blue())};
}

// Takes the margins for title, labels and bar off the target and puts the largest square that fits
// in the rest.
MapLayout LayOutMap(const QRectF& target, const QFont& base) {
  MapLayout layout;
  layout.LabelFont = LabelFontFor(target, base);
  const QFontMetricsF metrics(layout.LabelFont);
  const double line = metrics.lineSpacing();
  const double label = metrics.horizontalAdvance(QStringLiteral("-0000000"));
  // Title above; x labels and title below; y labels and title left; the
  // colour bar and its labels right.
  const double top = target.top() + line * 2;
  const double bottom = target.bottom() - line * 2.6;
  const double left = target.left() + label * 0.75 + line * 1.6;
  const double bar_width = std::max(8.0, line);
  const double right = target.right() - label - bar_width - line * 1.8;
  // The shorter side decides, and at least one pixel is kept, so that later divisions by the size
  // do not meet zero.
  const double side = std::max(1.0, std::min(right - left, bottom - top));
  // Spare width is shared left and right while the square stays at the top: a room of 500 x 300
  // gives a side of 300, moved 100 to the right.
  const double x = left + (right - left - side) / 2;
  layout.Cells = QRectF(x, top, side, side);
  // The bar follows the square and not the target's edge, so the two stay together when there is
  // width to spare.
  layout.ColourBar = QRectF(layout.Cells.right() + line * 1.2, top, bar_width, side);
  return layout;
}

// Paints the cells first and the decorations over them, then the axes and the bar. A map without
// cells gets only its title and an empty frame.
void PaintVariogramMap(QPainter& painter, const QRectF& target, const VariogramMap& map, const MapDecorations& decorations,
                       const QFont& base) {
  const MapLayout layout = LayOutMap(target, base);
  painter.save();
  painter.fillRect(target, Qt::white);
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setFont(layout.LabelFont);
  const QFontMetricsF metrics(layout.LabelFont);
  const double line = metrics.lineSpacing();
  painter.setPen(Qt::black);
  painter.drawText(QRectF(target.left(), target.top(), target.width(), line * 1.6), Qt::AlignCenter, decorations.Title);

  const int side = map.Cells.empty() ? 0 : map.Side();
  if (side > 0) {
    // One pixel per cell, scaled without smoothing: each cell stays a square of one colour.
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    // If the largest semivariance is not positive, 1 stands in as the divisor for the cell colours
    // and the top of the bar.
    const double top = map.MaxSemivariance > 0 ? map.MaxSemivariance : 1.0;
    for (int row = 0; row < side; ++row) {
      for (int column = 0; column < side; ++column) {
        // Cells are stored row by row, and row 0 is painted at the top, where the upward lag is
        // largest.
        const MapCell& cell = map.Cells[static_cast<std::size_t>(row) * static_cast<std::size_t>(side) + static_cast<std::size_t>(column)];
        // A cell without a finite value stays transparent and shows the white ground, which sets
        // it apart from a cell of value 0.
        if (cell.Semivariance && std::isfinite(*cell.Semivariance)) {
          image.setPixel(column, row, ViridisColour(*cell.Semivariance / top).rgb());
        }
      }
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(layout.Cells, image);
    PaintSectors(painter, layout.Cells, decorations);
    if (decorations.RangeEllipse && decorations.RangeEllipse->MajorRange > 0) {
      const auto& e = *decorations.RangeEllipse;
      const double reach = Reach(map);
      const double scale = layout.Cells.width() / 2 / reach;  // pixels per unit of lag
      // A state of its own, since the moved and turned axes and the clip must be gone before the
      // cursor and the axes are drawn.
      painter.save();
      painter.setClipRect(layout.Cells);
      // Moving comes before turning, so that the ellipse turns about the centre of the square.
      painter.translate(layout.Cells.center());
      painter.rotate(e.Azimuth);  // clockwise from north, as the screen turns
      painter.setBrush(Qt::NoBrush);
      // Before the turn the major axis points north. A major range of 100, a ratio of 0.5 and 2
      // pixels per lag unit make a box 200 wide and 400 high.
      const QRectF box(-e.Ratio * e.MajorRange * scale, -e.MajorRange * scale, 2 * e.Ratio * e.MajorRange * scale, 2 * e.MajorRange * scale);
      painter.setPen(QPen(Qt::white, std::max(1.0, layout.Cells.width() / 300.0) * 3));
      painter.drawEllipse(box);
      painter.setPen(QPen(Qt::black, std::max(1.0, layout.Cells.width() / 300.0) * 1.5, Qt::DashDotLine));
      painter.drawEllipse(box);
      painter.restore();
    }

    // The keyboard's cell: a white frame with a black one inside, seen on every colour.
    if (decorations.CursorCell) {
      const double cell = map.Grid.CellSize, row = map.RowSize();
      const double reach_of = Reach(map), reach_up = ReachUp(map);
      const auto [ca, cb] = *decorations.CursorCell;
      // Cell numbers count from the centre cell, which is 0, and b counts upwards. Adding a half
      // to cb here gives the upper edge, so this is the top left corner on the screen and the
      // frame has a positive size. With cells 20 wide, column 1 runs from 10 to 30.
      const QPointF low = LagToPixel(layout.Cells, reach_of, reach_up, {(ca - 0.5) * cell, (cb + 0.5) * row});
      const QPointF high = LagToPixel(layout.Cells, reach_of, reach_up, {(ca + 0.5) * cell, (cb - 0.5) * row});
      const QRectF frame(low, high);
      const double width = std::max(1.0, frame.width() / 6);
      painter.setBrush(Qt::NoBrush);
      painter.setPen(QPen(Qt::white, width * 2));
      painter.drawRect(frame);
      painter.setPen(QPen(Qt::black, width));
      painter.drawRect(frame);
    }

    // Lag axes: ticks at steps of 1, 2 or 5, centred on zero.
    // Each axis its own steps: a section's rows may differ from its columns.
    const double reach = Reach(map), reach_up = ReachUp(map);
    const double step = NiceStep(reach, 3);
    painter.setPen(QPen(Qt::black, 1));
    // Starting from a whole multiple of the step makes zero one of the ticks: a reach of 210 with
    // a step of 100 gives -200, -100, 0, 100 and 200. The slack keeps a last tick that rounding
    // has pushed just past the edge.
    for (double v = -std::floor(reach / step) * step; v <= reach * (1 + 1e-12); v += step) {
      const QPointF px = LagToPixel(layout.Cells, reach, reach_up, {v, 0.0});
      const QString text = TickText(v, step);
      painter.drawLine(QPointF(px.x(), layout.Cells.bottom()), QPointF(px.x(), layout.Cells.bottom() + line * 0.3));
      painter.drawText(QRectF(px.x() - line * 4, layout.Cells.bottom() + line * 0.3, line * 8, line), Qt::AlignHCenter | Qt::AlignTop, text);
    }
    const double step_up = NiceStep(reach_up, 3);
    for (double v = -std::floor(reach_up / step_up) * step_up; v <= reach_up * (1 + 1e-12); v += step_up) {
      const QPointF px = LagToPixel(layout.Cells, reach, reach_up, {0.0, v});
      const QString text = TickText(v, step_up);
      painter.drawLine(QPointF(layout.Cells.left() - line * 0.3, px.y()), QPointF(layout.Cells.left(), px.y()));
      painter.drawText(QRectF(target.left(), px.y() - line / 2, layout.Cells.left() - target.left() - line * 0.4, line),
                       Qt::AlignRight | Qt::AlignVCenter, text);
    }
    painter.drawText(QRectF(layout.Cells.left(), layout.Cells.bottom() + line * 1.3, layout.Cells.width(), line * 1.2),
                     Qt::AlignHCenter | Qt::AlignTop, decorations.AxisX.isEmpty() ? QStringLiteral("Lag east (dx)") : decorations.AxisX);
    painter.save();
    painter.translate(target.left() + line * 0.1, layout.Cells.center().y());
    // From here x runs up the screen and y to the right, so the box is given in the square's
    // height and centred on its middle.
    painter.rotate(-90);
    painter.drawText(QRectF(-layout.Cells.height() / 2, 0, layout.Cells.height(), line * 1.2), Qt::AlignHCenter | Qt::AlignTop,
                     decorations.AxisY.isEmpty() ? QStringLiteral("Lag north (dy)") : decorations.AxisY);
    painter.restore();

    // The colour bar, 0 at its foot to the largest semivariance at its head.
    QLinearGradient gradient(layout.ColourBar.bottomLeft(), layout.ColourBar.topLeft());
    // The bar samples the same function as the cells at 21 places, and the gradient fills in
    // between.
    for (int i = 0; i <= 20; ++i) gradient.setColorAt(i / 20.0, ViridisColour(i / 20.0));
    painter.fillRect(layout.ColourBar, gradient);
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(layout.ColourBar);
    const double bar_step = NiceStep(top, 4);
    for (double v = 0; v <= top * (1 + 1e-12); v += bar_step) {
      // The bar is linear from 0: a value of half the top sits at half its height.
      const double y = layout.ColourBar.bottom() - v / top * layout.ColourBar.height();
      painter.drawLine(QPointF(layout.ColourBar.right(), y), QPointF(layout.ColourBar.right() + line * 0.3, y));
      painter.drawText(QRectF(layout.ColourBar.right() + line * 0.4, y - line / 2, target.right() - layout.ColourBar.right(), line),
                       Qt::AlignLeft | Qt::AlignVCenter, TickText(v, bar_step));
    }
    painter.drawText(QRectF(layout.ColourBar.left() - line * 2, layout.ColourBar.bottom() + line * 0.3, layout.ColourBar.width() + line * 4, line),
                     Qt::AlignHCenter | Qt::AlignTop, QStringLiteral("\u03B3"));
  }
  painter.setPen(QPen(Qt::black, 1));
  painter.setBrush(Qt::NoBrush);
  // Drawn last, so that the frame covers the ragged ends of whatever was clipped to the cells.
  painter.drawRect(layout.Cells);
  painter.restore();
}

// The inverse of LagToPixel, with no answer for an empty map or a pixel outside the square.
std::optional<QPointF> LagAtPixel(const QRectF& target, const QFont& base, const VariogramMap& map, QPointF pixel) {
  if (map.Cells.empty()) return std::nullopt;
  const QRectF cells = LayOutMap(target, base).Cells;
  if (!cells.contains(pixel)) return std::nullopt;
  // With cells 400 wide and a reach of 210, a pixel 100 right of the centre gives 100 / 200 * 210
  // = 105.
  return QPointF((pixel.x() - cells.center().x()) / (cells.width() / 2) * Reach(map),
                 -(pixel.y() - cells.center().y()) / (cells.height() / 2) * ReachUp(map));
}

// Gives the direction of a lag from 0 up to but not including 180, so that a lag and its opposite
// get the same azimuth.
std::optional<double> AzimuthOfLag(QPointF lag) {
  // A zero lag has no direction.
  if (lag.x() == 0 && lag.y() == 0) return std::nullopt;
  // The arguments are x before y, which makes the angle count clockwise from north: (1, 0) gives
  // 90.
  double azimuth = std::atan2(lag.x(), lag.y()) * 180.0 / std::numbers::pi;
  // The added turn makes negative angles positive before the remainder is taken: (-1, 0) gives
  // -90, then 270, then 90.
  azimuth = std::fmod(azimuth + 360.0, 180.0);
  if (azimuth >= 180.0) azimuth -= 180.0;
  return azimuth;
}

}  // namespace kardelo
