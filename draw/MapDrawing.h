#pragma once
// The drawing of a variogram map, one routine for the screen and for files:
// the cells as an image in the viridis colour map (north up, empty cells
// left blank), the lag axes, a colour bar in the data's units, and the
// directions of the shown variogram as sectors over the map.

#include <QColor>
#include <QFont>
#include <QPainter>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <optional>
#include <utility>
#include <vector>

#include "core/engine/VariogramMap.h"

namespace kardelo {

// The viridis colour map at t in [0, 1] (clamped): dark purple at 0,
// yellow at 1, lightness rising evenly, so that it reads in greyscale and
// for the colour-blind.
QColor ViridisColour(double t);

// What is drawn over and around the cells.
struct MapDecorations {
  QString Title;                 // above the map, e.g. "Zinc ppm Variogram Map"
  std::vector<double> Azimuths;  // degrees clockwise from north: a sector each, both ways
  // The axes' names; empty: "Lag east (dx)" and "Lag north (dy)" (a section names its own).
  QString AxisX, AxisY;
  double Tolerance = 22.5;       // half the opening of each sector, degrees
  // The range ellipse of an anisotropic model: its major range along
  // Azimuth and Ratio times it across.
  struct Ellipse {
    double MajorRange = 0.0;
    double Azimuth = 0.0;
    double Ratio = 1.0;
  };
  std::optional<Ellipse> RangeEllipse;
  // The keyboard's cell, (a, b) lags east and north of the origin, outlined
  // over the cells; none when the map is not used from the keyboard.
  std::optional<std::pair<int, int>> CursorCell;
};

// Where the parts of a map drawn into `target` go: the square of cells,
// the colour bar beside it, and the font of the labels.
struct MapLayout {
  QRectF Cells;
  QRectF ColourBar;
  QFont LabelFont;
};
MapLayout LayOutMap(const QRectF& target, const QFont& base);

// Paints `map` with `decorations` into `target` on a white ground. A map
// without cells draws the frame and the title alone.
void PaintVariogramMap(QPainter& painter, const QRectF& target, const VariogramMap& map, const MapDecorations& decorations,
                       const QFont& base);

// The lag vector (dx, dy), or a section's (du, dz) in its rows' height, under
// `pixel` when `map` is drawn into `target`;
// none outside the square of cells.
std::optional<QPointF> LagAtPixel(const QRectF& target, const QFont& base, const VariogramMap& map, QPointF pixel);

// The axis of a lag vector as an azimuth in [0, 180), degrees clockwise from
// north: (1, 1) -> 45, (1, -1) -> 135, (0, -1) -> 0. None for (0, 0).
std::optional<double> AzimuthOfLag(QPointF lag);

}  // namespace kardelo
