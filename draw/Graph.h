#pragma once
// The variogram graph as a whole: the plot (grid, frame, points, curve) and
// its axis value labels, laid out from one computed scale. The window shows
// the labels as its own controls and paints the plot in its plot box; the
// report and the exports paint the whole graph into any QPainter, as vector
// drawing and real text.
//
// Label places are in twips in the surface's coordinates, each label centred
// on its grid line. The y labels (0..10 from the bottom) are right-aligned and
// share one face; they grow to the left into the room the surface gives, and
// turn to scientific form where even the smallest face cannot hold them. The x
// labels are centred and share one face; where they would run together only
// every 2nd, 5th or 10th is written (the others are empty).

#include <QPainter>
#include <QRectF>
#include <QString>
#include <array>

#include "core/state/AnalysisState.h"
#include "draw/TextFit.h"

namespace kardelo {

inline constexpr int kAxisLabels = 11;  // labels 0..10 on each axis

struct AxisLabelLayout {
  QString Text;  // empty: not written
  QRectF Box;    // twips
};

struct GraphLabels {
  double XFace = 8.25;  // points
  double YFace = 8.25;
  std::array<AxisLabelLayout, kAxisLabels> X;
  std::array<AxisLabelLayout, kAxisLabels> Y;
};

// Where a surface has its labels: the designed boxes of label 0 ("0"), whose
// size every label takes (x labels: their top; y labels: their right edge),
// and the room the labels may take, twips.
struct GraphFrame {
  QRectF XLabel0;
  QRectF YLabel0;
  double YRoomLeft = 0.0;
  double XRoomLeft = 0.0;
  double XRoomRight = 0.0;
  // Where the grid lines 0..10 lie in the surface (twips): x from the left,
  // y from the bottom. Each label is centred on its line.
  std::array<double, kAxisLabels> XLines{};
  std::array<double, kAxisLabels> YLines{};
  // The largest face (points): that of the designed plot, larger for a plot
  // that has grown with its window.
  double Face = 8.25;
};

// The grid lines of a plot placed at `plot` (twips) whose pixels are
// `twipsPerPixel` twips, as PlotToPixel puts them: x lines 0..10 from the
// left, y lines 0..10 from the bottom.
void SetGridLines(GraphFrame& frame, const QRectF& plot, double twipsPerPixel);

// The labels of `state` (BinCount > 0) on `frame`, texts measured by `measure` in twips.
GraphLabels LayOutAxisLabels(const AnalysisState& state, const GraphFrame& frame, const MeasureText& measure);

// The graph of the report and the exports: 6180 x 4245 twips, the plot
// 5000 x 3800 at (840, 180), the labels as the window places its own, on
// white, in black. Pens and points are sized as on a 96 dpi screen (a pixel
// is 15 twips).
inline constexpr double kGraphWidthTwips = 6180.0;
inline constexpr double kGraphHeightTwips = 4245.0;
const GraphFrame& PrintGraphFrame();
inline const QRectF kPrintGraphPlot{840, 180, 5000, 3800};

// Paints the graph of `state` scaled into `target` (painter coordinates):
// nothing while BinCount is 0. Vector on vector devices.
void PaintGraph(QPainter& painter, const QRectF& target, const AnalysisState& state);

// The caption of a shown variogram, as the status line says it: "  Zinc ppm Variogram  ".
QString VariogramCaption(const std::string& parameterName);

// A font of the forms at `points`, sized for a painter whose unit is the twip.
QFont TwipsFont(double points);
// Width of `text` in TwipsFont(points), twips.
double TwipsTextWidth(const QString& text, double points);

}  // namespace kardelo
