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
#include <QPainter>
#include <QPointF>
#include <QSizeF>
#include <vector>

#include "core/AnalysisState.h"

namespace kardelo {

// Where a point in plot units lands on a target of `size` pixels. The frame
// (0 and 100) lies one pixel inside each edge, so its 2-pixel lines show whole.
QPointF PlotToPixel(QPointF unit, QSizeF size);

// Grid (dotted, width 1), frame (solid, width 2) and one filled circle of
// radius 0.5 x units per bin, outlined with width 2 on the screen and 1 on
// paper. Draws nothing while state.Result.Grid.BinCount is 0.
void PaintPlotBackground(QPainter& painter, QSizeF size, const AnalysisState& state, const QColor& ink, bool forPrint);

// The model curve in plot units: Curve[0..i-1] up to the first sample above
// twice the axis top. Empty while state.Result.Grid.BinCount is 0.
std::vector<QPointF> ModelCurveInPlotUnits(const AnalysisState& state);

// Draws `curve` (plot units) as solid segments of width 1, clipped to the plot.
void PaintModelCurve(QPainter& painter, QSizeF size, const std::vector<QPointF>& curve, const QColor& ink);

}  // namespace kardelo
