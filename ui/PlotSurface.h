#pragma once
// A form that carries a plot box and its axis value labels: the main window
// and the hidden PrintGraph form. The drawing routines work on either.

#include <QLabel>

#include "core/AnalysisState.h"
#include "ui/VarioPlot.h"

namespace kardelo {

inline constexpr int kAxisLabels = 11;  // labels 0..10 on each axis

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

// Grid, frame and points on the surface's plot, and the texts and places of
// the axis labels 1..10 (each x label 493 twips right of the one before,
// each y label 372 twips above). Every label shows whole: the y labels share
// one face and grow to the left, in scientific form where even the smallest
// face cannot hold them; the x labels share one face, and only every 2nd,
// 5th or 10th is written (the others empty) where they would run together.
// Nothing at all while BinCount is 0.
void DrawPlotBackground(PlotSurface& surface, const AnalysisState& state);

// The model curve on the surface's plot (see VarioPlot::DrawCurve).
void DrawModelCurve(PlotSurface& surface, const AnalysisState& state);

}  // namespace kardelo
