#pragma once
// The variogram cloud of one bin, its box plots beside it, and the
// h-scatterplot: one routine each for the screen and for files.

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QRectF>
#include <QString>
#include <optional>

#include "core/engine/BinBoxPlots.h"
#include "core/engine/CloudDensity.h"
#include "core/engine/PairCloud.h"

namespace kardelo {

// Where a scatter of two cloud axes goes in `target` and how data map to
// pixels (y upwards).
struct ScatterLayout {
  QRectF Plot;
  double XLow = 0, XHigh = 1, YLow = 0, YHigh = 1;
  QPointF ToPixel(double x, double y) const;
  QPointF ToData(QPointF pixel) const;
};

// The ranges a cloud is drawn over: one walk over its pairs, made once per
// cloud (with the pairs, in the background), not at each paint.
struct CloudRanges {
  double LargestDifference = 0.0;  // the largest finite half squared difference
  double ValueLow = 0.0;           // the smallest and largest value at either end
  double ValueHigh = 0.0;
};
CloudRanges RangesOf(const PairCloud& cloud);

// The cloud: distance against half the squared difference, over the bin's
// edges and from 0 to the largest finite value. The left three quarters of
// `target` when `boxes` are drawn beside it.
ScatterLayout LayOutCloud(const QRectF& target, const PairCloud& cloud, const CloudRanges& ranges, const QFont& base, bool withBoxes);

// The h-scatterplot: tail value against head value, on equal axes.
ScatterLayout LayOutHScatter(const QRectF& target, const CloudRanges& ranges, const QFont& base);

// A cloud too large to draw pair by pair, as a picture of its density: the
// counts of `Density` one pixel a cell, row 0 at the bottom, on a
// logarithmic viridis scale (the fullest cell at its top, an empty cell
// transparent). Made with the pairs, in the background; painting it is
// one scaled image.
struct DensityPicture {
  DensityRequest Request;
  QImage Image;
};
DensityPicture PictureOf(const CloudDensity& density);

// The density requests that fill the plot of LayOutCloud and of
// LayOutHScatter: cells of distance by half squared difference over the
// bin (WholeCloudRequest), and of tail by head value over the scatter's
// equal axes.
DensityRequest CloudDensityRequest(const PairCloud& cloud, const CloudRanges& ranges, std::int32_t columns, std::int32_t rows);
DensityRequest HScatterDensityRequest(const CloudRanges& ranges, std::int32_t columns, std::int32_t rows);

// Paints the cloud (as points, or as `density` when given), the pair
// `highlighted` (an index into cloud.Pairs) ringed, `region` (data units)
// outlined, and, when `boxes` is given, a box plot per bin to the right with
// the cloud's bin marked.
void PaintPairCloud(QPainter& painter, const QRectF& target, const PairCloud& cloud, const CloudRanges& ranges,
                    const DensityPicture* density, const BinBoxPlots* boxes, std::optional<std::size_t> highlighted,
                    std::optional<QRectF> region, const QFont& base);

// Paints the h-scatterplot of the cloud's pairs (as points, or as `density`
// when given) with the 1:1 line.
void PaintHScatter(QPainter& painter, const QRectF& target, const PairCloud& cloud, const CloudRanges& ranges,
                   const DensityPicture* density, std::optional<std::size_t> highlighted, const QString& name, const QFont& base);

// The pair nearest `pixel` in `layout` on the axes (x, y), within `reach`
// pixels; none when none is.
std::optional<std::size_t> PairNear(const ScatterLayout& layout, const PairCloud& cloud, CloudAxis x, CloudAxis y, QPointF pixel,
                                    double reach);

}  // namespace kardelo
