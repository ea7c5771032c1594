#pragma once
// A form that carries a plot box and its axis value labels as controls.

#include <QLabel>

#include "core/state/AnalysisState.h"
#include "draw/Graph.h"
#include "ui/windows/VarioPlot.h"

namespace kardelo {

class PlotSurface {
 public:
  virtual ~PlotSurface() = default;
  virtual VarioPlot* Plot() = 0;
  virtual QLabel* XValue(int i) = 0;
  virtual QLabel* YValue(int i) = 0;
  // Room the axis labels may grow into, twips in the form: the y labels
  // (right-aligned) leftwards as far as YLabelRoomLeft, the x labels between
  // the two x limits.
  virtual double YLabelRoomLeft() const = 0;
  virtual double XLabelRoomLeft() const = 0;
  virtual double XLabelRoomRight() const = 0;
};

// Grid, frame and points on the surface's plot, and the texts, faces and
// places of its axis labels as LayOutAxisLabels gives them. Nothing at all
// while BinCount is 0.
void DrawPlotBackground(PlotSurface& surface, const AnalysisState& state);

// The plot's persistent layer cleared and drawn again from `state` (bins,
// pair-count switch, directions), as DrawPlotBackground draws it.
void RedrawPlotBackground(PlotSurface& surface, const AnalysisState& state);

// The model curve on the surface's plot (see VarioPlot::DrawCurve).
void DrawModelCurve(PlotSurface& surface, const AnalysisState& state);

}  // namespace kardelo
