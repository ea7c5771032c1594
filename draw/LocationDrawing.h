#pragma once
// The location map: the sample places, each coloured by its value in the
// viridis colour map with a colour bar, on equal axes; a selected point
// ringed, a selected pair joined by a line, masked points drawn as grey
// crosses, points chosen in another view ringed in orange. One routine for the screen and for files.

#include <QFont>
#include <QPainter>
#include <QRectF>
#include <QString>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "core/reading/Samples.h"

namespace kardelo {

struct LocationDecorations {
  QString Title;                       // e.g. "Zinc ppm"
  std::optional<std::size_t> Selected;  // an index into the points
  std::optional<std::pair<std::size_t, std::size_t>> Pair;
  std::vector<bool> Masked;             // per point; empty: none masked
  std::vector<bool> Marked;             // per point, chosen in another view and ringed; empty: none
  // The drillhole of each point (SampleSet::Holes); empty: none. Each
  // hole's points are joined by its trace in order down the hole (see
  // HoleTracePieces), each piece coloured by the mean value of its two
  // ends, under the points.
  std::vector<std::uint32_t> Holes;
  // The elevation of each point (SampleSet::Elevations), which orders the
  // traces; empty: the file's order.
  std::vector<double> Elevations;
  QString AxisX, AxisY;  // the axes' names; empty: "x" and "y" (a section names its own)
};

// Where the map goes in `target`: the plot (equal scales on x and y) and the
// colour bar, and how places map to pixels.
struct LocationLayout {
  QRectF Plot;
  QRectF ColourBar;
  double MinX = 0, MinY = 0, Scale = 1;  // pixel = Plot.left + (x - MinX) * Scale, and y upwards
  double MinZ = 0, MaxZ = 1;
  QPointF ToPixel(double x, double y) const;
};
// The colours span the values of the points not `masked` (per point; empty: none).
LocationLayout LayOutLocations(const QRectF& target, const std::vector<SamplePoint>& points, const QFont& base,
                               const std::vector<bool>& masked);

// The map with every decoration: PaintLocations without the marked points,
// the pair and the selection, then PaintLocationOverlay.
void PaintLocations(QPainter& painter, const QRectF& target, const std::vector<SamplePoint>& points, const LocationDecorations& decorations,
                    const QFont& base);
// Only what changes as the user points: the marked points, the pair and the
// selection, over a map painted in the same target (so that a view keeps
// the rest, costly for many points, in an image).
void PaintLocationOverlay(QPainter& painter, const QRectF& target, const std::vector<SamplePoint>& points,
                          const LocationDecorations& decorations, const QFont& base);

// The pieces of the holes' traces as (from, to) point indices, in drawn
// order: hole by hole in the order of their first points, each hole's
// points by elevation from the top down (ties, and every point when
// `elevations` does not have one per point, in the order given). Empty when
// `holes` does not have one per point of `count`.
std::vector<std::pair<std::size_t, std::size_t>> HoleTracePieces(const std::vector<std::uint32_t>& holes,
                                                                 const std::vector<double>& elevations, std::size_t count);

// The point nearest `pixel` within `reach` pixels; none when no point is.
std::optional<std::size_t> LocationAt(const QRectF& target, const QFont& base, const std::vector<SamplePoint>& points, QPointF pixel,
                                      double reach);

}  // namespace kardelo
