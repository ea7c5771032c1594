#include "ui/PlotSurface.h"

#include "core/NumberFormat.h"
#include "ui/LocaleFormat.h"
#include "ui/Twips.h"

namespace kardelo {
namespace {
constexpr double kXLabelStep = 493.0;
constexpr double kYLabelStep = 372.0;
}  // namespace

void DrawPlotBackground(PlotSurface& surface, const AnalysisState& state) {
  if (state.BinCount <= 0) return;
  surface.Plot()->DrawBackground(state);
  const double top = NiceCeiling(state.MaxSemivariance);
  const QRectF x0 = TwipsGeometry(surface.XValue(0));
  const QRectF y0 = TwipsGeometry(surface.YValue(0));
  for (int i = 1; i < kAxisLabels; ++i) {
    QLabel* x = surface.XValue(i);
    x->setText(ToQ(NumberText(i * state.MaxDistance / 10)));
    PlaceInTwips(x, x0.left() + kXLabelStep * i, x0.top(), kXLabelStep, x0.height());
    QLabel* y = surface.YValue(i);
    y->setText(FormatForDisplay(top * i / 10, state.AxisFormat));
    PlaceInTwips(y, y0.left(), y0.top() - kYLabelStep * i, y0.width(), y0.height());
  }
}

void DrawModelCurve(PlotSurface& surface, const AnalysisState& state) {
  if (state.BinCount <= 0 && surface.Plot()->PlotKind() == VarioPlot::Kind::Print) return;
  surface.Plot()->DrawCurve(state);
}

}  // namespace kardelo
