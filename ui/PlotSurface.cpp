/*
 * Draws the plot of a surface and fits the value labels of its axes around it. The texts are made
 * first, then one font size per axis is found for all of them, and only then are the labels
 * written and placed. Label 0 of each axis is the fixed point from which the rest are measured.
 */
#include "ui/PlotSurface.h"

#include "core/NumberFormat.h"
#include "ui/LocaleFormat.h"
#include "ui/Twips.h"
#include "ui/WindowFonts.h"
#include "draw/TextFit.h"

namespace kardelo {
namespace {
constexpr double kXLabelStep = 493.0;
constexpr double kYLabelStep = 372.0;
constexpr double kLabelGap = 45.0;  // twips between two x labels' texts
}  // namespace

void DrawPlotBackground(PlotSurface& surface, const AnalysisState& state) {
  if (state.BinCount <= 0) return;
  surface.Plot()->DrawBackground(state);
  // The top of the y axis; the labels divide it into tenths, so a top of 50 makes label 3 read 15.
  const double top = NiceCeiling(state.MaxSemivariance);
  const QRectF x0 = TwipsGeometry(surface.XValue(0));
  const QRectF y0 = TwipsGeometry(surface.YValue(0));

  // The "0" is never written to a label here, but it takes part in the fit.
  QStringList y_texts{QStringLiteral("0")};
  QStringList y_shorter{QStringLiteral("0")};
  QStringList x_texts{QStringLiteral("0")};
  std::vector<double> x_centres{x0.center().x()};
  for (int i = 1; i < kAxisLabels; ++i) {
    y_texts << FormatForDisplay(top * i / 10, state.AxisFormat);
    y_shorter << FormatForDisplay(top * i / 10, "Scientific");
    x_texts << ToQ(NumberText(i * state.MaxDistance / 10));
    // The middle of the label's step: label 2 is centred 2 * 493 + 246.5 = 1232.5 twips from the
    // left of label 0.
    x_centres.push_back(x0.left() + kXLabelStep * i + kXLabelStep / 2);
  }

  const ColumnFit y_fit = FitColumn(y_texts, y_shorter, y0.left(), y0.right(), surface.YLabelRoomLeft(), 8.25, FormTextTwips);
  const QFont y_font = FormFont(y_fit.PointSize);
  const AxisFit x_fit = FitAxisLabels(x_texts, x_centres, kXLabelStep, surface.XLabelRoomLeft(), surface.XLabelRoomRight(),
                                      kLabelGap, 8.25, FormTextTwips);
  const QFont x_font = FormFont(x_fit.PointSize);
  // Label 0 ("0") keeps its place: the others are placed from it.
  surface.YValue(0)->setFont(y_font);
  surface.XValue(0)->setFont(x_font);
  for (int i = 1; i < kAxisLabels; ++i) {
    const auto at = static_cast<std::size_t>(i);
    QLabel* y = surface.YValue(i);
    y->setFont(y_font);
    y->setText((y_fit.Fallback ? y_shorter : y_texts)[i]);
    // The width runs to the right edge of label 0, so a wider column grows only leftwards.
    PlaceInTwips(y, y_fit.Left, y0.top() - kYLabelStep * i, y0.right() - y_fit.Left, y0.height());
    QLabel* x = surface.XValue(i);
    x->setFont(x_font);
    const LabelBox& box = x_fit.Boxes[at];
    x->setText(box.Shown ? x_texts[i] : QString());
    if (box.Shown) PlaceInTwips(x, box.Left, x0.top(), box.Width, x0.height());
    else PlaceInTwips(x, x0.left() + kXLabelStep * i, x0.top(), kXLabelStep, x0.height());
  }
}

void DrawModelCurve(PlotSurface& surface, const AnalysisState& state) {
  // Without bins the print plot gets no curve, while another kind of plot is still passed on to
  // DrawCurve.
  if (state.BinCount <= 0 && surface.Plot()->PlotKind() == VarioPlot::Kind::Print) return;
  surface.Plot()->DrawCurve(state);
}

}  // namespace kardelo
