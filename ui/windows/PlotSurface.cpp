#include "ui/windows/PlotSurface.h"

#include <algorithm>

#include "draw/Fonts.h"
#include "ui/Twips.h"

namespace kardelo {

void RedrawPlotBackground(PlotSurface& surface, const AnalysisState& state) {
  const PersistentDrawing persistent(*surface.Plot());
  surface.Plot()->Clear();
  DrawPlotBackground(surface, state);
}

void DrawPlotBackground(PlotSurface& surface, const AnalysisState& state) {
  if (state.Result.Grid.BinCount <= 0) return;
  surface.Plot()->DrawBackground(state);
  // Each label sits on its grid line, wherever the plot's pixels put it, and
  // the face grows with a plot larger than its designed 5000 x 3800 twips,
  // up to a fifth larger.
  VarioPlot* plot = surface.Plot();
  const QRectF twips = TwipsGeometry(plot);
  const double scale_x = std::max(1.0, twips.width() / 5000.0), scale_y = std::max(1.0, twips.height() / 3800.0);
  GraphFrame frame{TwipsGeometry(surface.XValue(0)), TwipsGeometry(surface.YValue(0)), surface.YLabelRoomLeft(),
                   surface.XLabelRoomLeft(), surface.XLabelRoomRight()};
  const QRect pixels = plot->geometry();
  SetGridLines(frame,
               QRectF(PixelsToTwips(pixels.x()), PixelsToTwips(pixels.y()), PixelsToTwips(pixels.width()), PixelsToTwips(pixels.height())),
               PixelsToTwips(1.0));
  frame.Face = 8.25 * std::min(1.2, std::min(scale_x, scale_y));
  const GraphLabels labels = LayOutAxisLabels(state, frame, FormTextTwips);
  const QFont x_font = FormFont(labels.XFace);
  const QFont y_font = FormFont(labels.YFace);
  for (int i = 0; i < kAxisLabels; ++i) {
    const auto at = static_cast<std::size_t>(i);
    QLabel* x = surface.XValue(i);
    QLabel* y = surface.YValue(i);
    x->setFont(x_font);
    y->setFont(y_font);
    if (i == 0) continue;  // "0" keeps its place, on the corner of the frame
    x->setText(labels.X[at].Text);
    y->setText(labels.Y[at].Text);
    const QRectF xb = labels.X[at].Box;
    const QRectF yb = labels.Y[at].Box;
    PlaceInTwips(x, xb.left(), xb.top(), xb.width(), xb.height());
    PlaceInTwips(y, yb.left(), yb.top(), yb.width(), yb.height());
  }
}

void DrawModelCurve(PlotSurface& surface, const AnalysisState& state) { surface.Plot()->DrawCurve(state); }

}  // namespace kardelo
