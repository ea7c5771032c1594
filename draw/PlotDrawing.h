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
#include <optional>
#include <vector>

#include "core/state/AnalysisState.h"

namespace kardelo {

// Where a point in plot units lands on a target of `size` pixels. The frame
// (0 and 100) lies one pixel inside each edge, so its 2-pixel lines show whole.
QPointF PlotToPixel(QPointF unit, QSizeF size);

// Grid (dotted, width 1), frame (solid, width 2) and one filled circle of
// radius 0.5 x units of the designed plot (growing with a larger plot up to
// twice that) per bin that has pairs, outlined with width 2 on the
// screen and 1 on paper; each direction's points in its own marker (the
// legend is painted over the curves by PaintLegend); and, with
// state.ShownDeclusteredVariance, a dash-dot line across the plot at that variance
// (the sill to expect), unless it lies above the plot. Draws nothing while
// state.Result.Grid.BinCount is 0.
void PaintPlotBackground(QPainter& painter, QSizeF size, const AnalysisState& state, const QColor& ink, bool forPrint);

// The colour of direction `series`'s markers (0-based).
QColor DirectionColour(std::size_t series);
// Paints direction `series`'s marker (0-based) centred at `centre`, `radius` its size.
void PaintDirectionMarker(QPainter& painter, QPointF centre, double radius, std::size_t series);
// Direction i of `options` as the legend names it: "45°", or "0°/-90°"
// (azimuth and dip) when any direction of `options` has a dip.
QString DirectionName(const VariogramOptions& options, std::size_t i);

// The model curve in plot units: Curve[0..i-1] up to the first sample above
// twice the axis top. Empty while state.Result.Grid.BinCount is 0.
std::vector<QPointF> ModelCurveInPlotUnits(const AnalysisState& state);

// `curve` in plot units, as ModelCurveInPlotUnits takes state.Curve.
std::vector<QPointF> CurveInPlotUnits(const AnalysisState& state, const ModelCurve& curve);

// state.DirectionCurves in plot units, and painted each in its direction's colour.
std::vector<std::vector<QPointF>> DirectionCurvesInPlotUnits(const AnalysisState& state);
void PaintDirectionCurves(QPainter& painter, QSizeF size, const std::vector<std::vector<QPointF>>& curves);

// Draws `curve` (plot units) as segments of `width` pixels, clipped to the plot.
void PaintModelCurve(QPainter& painter, QSizeF size, const std::vector<QPointF>& curve, const QColor& ink,
                     Qt::PenStyle style = Qt::SolidLine, double width = 1.0);

// What the model curve (state.Curve) is when the model is anisotropic: the
// model along its major axis, "model, 35.4°" (azimuth at a tenth of a
// degree); nothing for an isotropic model, whose one curve holds in every
// direction. Such a curve is dashed (ModelCurveStyle), so that it is never
// taken for the model of the omnidirectional points.
std::optional<QString> MajorAxisLabel(const AnalysisState& state);
Qt::PenStyle ModelCurveStyle(const AnalysisState& state);

// The legend of a plot with directions or an anisotropic model: its
// entries, box (pixels), rows per column (more than nine entries take two
// columns) and column width. The entries: the omnidirectional points, each
// direction's points (with the model's curve in that direction when the
// model is anisotropic), and the dashed curve of the major axis. It goes
// to the first corner of the plot where it covers no point (upper left,
// upper right, lower right, lower left), else where it covers the fewest.
// `metrics` are those of LegendFont. No entries: no legend.
struct LegendEntry {
  enum class Kind { Points, Direction, DirectionAndCurve, ModelCurve };
  Kind Type = Kind::Points;
  std::size_t Series = 0;  // the direction (0-based)
  QString Text;
};
struct LegendLayout {
  std::vector<LegendEntry> Entries;
  QRectF Box;
  std::size_t Rows = 0;
  double ColumnWidth = 0.0;
};
LegendLayout LayOutLegend(QSizeF size, const AnalysisState& state, const QFontMetricsF& metrics);
// Paints `legend` in LegendFont(painter's font); nothing for no entries.
void PaintLegend(QPainter& painter, QSizeF size, const LegendLayout& legend);
// `base` at about a 28th of the plot's height.
QFont LegendFont(const QFont& base, QSizeF size);

// A shown point's place (pixels) and what hovering it tells: its direction
// when it has one, bin, pairs, mean distance and semivariance.
struct PointDescription {
  QPointF At;
  QString Text;
  std::int32_t Bin = 0;        // 1..BinCount; 0 for a point of a series by hole, which opens no cloud
  std::optional<std::size_t> Direction;  // an index into Result.Directions; none: omnidirectional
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
