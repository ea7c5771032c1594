#pragma once
// The drawing of the variogram plot, shared by the screen plot, the print
// plot and so the report: one routine for every device.
//
// Plot units: x runs 0..100 from left to right, y 0..100 from bottom to top.
// A value is placed at x = distance * 100 / MaxDistance and
// y = semivariance * 100 / top, with top = NiceCeiling(MaxSemivariance).
// Pen widths are in the target's pixels (1 or 2); anything outside the plot
// is clipped.

#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QRectF>
#include <QString>
#include <QPointF>
#include <QSizeF>
#include <vector>

#include "core/AnalysisState.h"

namespace kardelo {

// Where a point in plot units lands on a target of `size` pixels. The frame
// (0 and 100) lies one pixel inside each edge, so its 2-pixel lines show whole.
QPointF PlotToPixel(QPointF unit, QSizeF size);

// Grid (dotted, width 1), frame (solid, width 2) and one filled circle of
// radius 0.5 x units of the designed plot (growing with a larger plot up to
// twice that) per bin that has pairs, outlined with width 2 on the
// screen and 1 on paper; each direction's points in its own marker and a
// legend where it covers no point. Draws nothing while
// state.Result.Grid.BinCount is 0.
void PaintPlotBackground(QPainter& painter, QSizeF size, const AnalysisState& state, const QColor& ink, bool forPrint);

// The colour of direction `series`'s markers (0-based).
QColor DirectionColour(std::size_t series);

// The model curve in plot units: Curve[0..i-1] up to the first sample above
// twice the axis top. Empty while state.Result.Grid.BinCount is 0.
std::vector<QPointF> ModelCurveInPlotUnits(const AnalysisState& state);

// `curve` in plot units, as ModelCurveInPlotUnits takes state.Curve.
std::vector<QPointF> CurveInPlotUnits(const AnalysisState& state, const ModelCurve& curve);

// state.DirectionCurves in plot units, and painted each in its direction's colour.
std::vector<std::vector<QPointF>> DirectionCurvesInPlotUnits(const AnalysisState& state);
void PaintDirectionCurves(QPainter& painter, QSizeF size, const std::vector<std::vector<QPointF>>& curves);

// Draws `curve` (plot units) as solid segments of width 1, clipped to the plot.
void PaintModelCurve(QPainter& painter, QSizeF size, const std::vector<QPointF>& curve, const QColor& ink);

// The legend of a plot with directions: its box (pixels), rows per column
// (more than eight directions take two columns) and column width. It goes
// to the first corner of the plot where it covers no point (upper left,
// upper right, lower right, lower left), else where it covers the fewest.
// `metrics` are those of LegendFont.
struct LegendLayout {
  QRectF Box;
  std::size_t Rows = 0;
  double ColumnWidth = 0.0;
};
LegendLayout LayOutLegend(QSizeF size, const AnalysisState& state, const QFontMetricsF& metrics);
// `base` at about a 28th of the plot's height.
QFont LegendFont(const QFont& base, QSizeF size);

// A shown point's place (pixels) and what hovering it tells: its direction
// when it has one, bin, pairs, mean distance and semivariance.
struct PointDescription {
  QPointF At;
  QString Text;
  std::int32_t Bin = 0;        // 1..BinCount
  std::int32_t Direction = -1;  // an index into Result.Directions; -1: omnidirectional
};
std::vector<PointDescription> DescribePoints(QSizeF size, const AnalysisState& state);

// A pair count written beside its point, pixels.
struct PairCountLabel {
  QRectF Box;
  QString Text;
};

// Where each omnidirectional point's pair count goes (with Show Pair Counts
// on): above the point, else below, right or left of it, wherever it
// touches no point, no other count, no segment of `curve` (plot units)
// nor the legend, and stays in the plot; a count with no such place is left
// out. Texts are measured in PairCountFont(base) on `device`.
std::vector<PairCountLabel> LayOutPairCounts(QSizeF size, const AnalysisState& state, const std::vector<QPointF>& curve,
                                             const QFont& base, QPaintDevice* device);
// The face of the pair counts on a plot of `size` pixels: `base` at about a
// 34th of the plot's height.
QFont PairCountFont(const QFont& base, QSizeF size);
void PaintPairCounts(QPainter& painter, QSizeF size, const std::vector<PairCountLabel>& labels);

}  // namespace kardelo
