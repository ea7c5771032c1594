/*
 * Turns a variogram result into axis labels and paints the whole graph in a coordinate system
 * whose unit is the twip. The label layout reads the grid line positions held in the frame, so
 * SetGridLines must have filled them first. PaintGraph nests two scales, twips for the whole and
 * screen pixels for the plot, and leaves the inner one before it writes labels. Labels are
 * measured with the same font that later draws them.
 */
#include "draw/Graph.h"

#include <QFontMetricsF>
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/formats/NumberFormat.h"
#include "draw/Fonts.h"
#include "draw/LocaleFormat.h"
#include "draw/PlotDrawing.h"
#include "draw/Twips.h"

namespace kardelo {
namespace {

constexpr double kLabelGap = 45.0;  // twips between two x labels' texts
constexpr double kTwipsPerScreenPixel = 15.0;

}  // namespace

// Builds the texts of both axes, lets the fitting functions choose face, width and form, then
// places each text on its grid line.
GraphLabels LayOutAxisLabels(const AnalysisState& state, const GraphFrame& frame, const MeasureText& measure) {
  const double top = NiceCeiling(state.Result.MaxSemivariance);
  const QRectF& x0 = frame.XLabel0;
  const QRectF& y0 = frame.YLabel0;

  // Label 0 is a plain "0" in either form, so the loop starts at 1.
  QStringList y_texts{QStringLiteral("0")};
  QStringList y_shorter{QStringLiteral("0")};
  QStringList x_texts{QStringLiteral("0")};
  std::vector<double> x_centres{frame.XLines[0]};
  for (int i = 1; i < kAxisLabels; ++i) {
    // With a top of 50, label 3 reads 15. Both lists must keep the same order, as one index later
    // reads either.
    y_texts << FormatForDisplay(top * i / 10, state.AxisFormat);
    y_shorter << FormatForDisplay(top * i / 10, NumberPattern::Scientific);
    x_texts << ToQ(LengthText(i * state.Result.Grid.MaxDistance / 10));
    x_centres.push_back(frame.XLines[static_cast<std::size_t>(i)]);
  }
  // A label's box is as wide as the space between two lines (at least the
  // designed one's): the texts stay centred on their lines within it.
  const double x_step = (frame.XLines[kAxisLabels - 1] - frame.XLines[0]) / (kAxisLabels - 1);
  const double x_width = std::max(x0.width(), x_step);
  const ColumnFit y_fit = FitColumn(y_texts, y_shorter, y0.left(), y0.right(), frame.YRoomLeft, frame.Face, measure);
  const AxisFit x_fit =
      FitAxisLabels(x_texts, x_centres, x_width, frame.XRoomLeft, frame.XRoomRight, kLabelGap, frame.Face, measure);

  GraphLabels labels;
  labels.XFace = x_fit.PointSize;
  labels.YFace = y_fit.PointSize;
  for (int i = 0; i < kAxisLabels; ++i) {
    const auto at = static_cast<std::size_t>(i);
    const double y_top = frame.YLines[at] - y0.height() / 2;
    // The fallback form is taken by the whole column at once. Label 0 keeps its designed box,
    // while the others stretch left to the fitted edge.
    labels.Y[at] = {i == 0 ? y_texts[0] : (y_fit.Fallback ? y_shorter : y_texts)[i],
                    QRectF(i == 0 ? y0.left() : y_fit.Left, y_top, y0.right() - (i == 0 ? y0.left() : y_fit.Left), y0.height())};
    const LabelBox& box = x_fit.Boxes[at];
    // A label left out still gets a box on its line, only its text is empty.
    labels.X[at] = box.Shown ? AxisLabelLayout{x_texts[i], QRectF(box.Left, x0.top(), box.Width, x0.height())}
                             : AxisLabelLayout{QString(), QRectF(x_centres[at] - x_width / 2, x0.top(), x_width, x0.height())};
  }
  return labels;
}

void SetGridLines(GraphFrame& frame, const QRectF& plot, double twipsPerPixel) {
  const QSizeF pixels = plot.size() / twipsPerPixel;
  for (int i = 0; i < kAxisLabels; ++i) {
    // The points lie on the diagonal, so one call yields both the x and the y line: i = 3 asks for
    // (30, 30).
    const QPointF at = PlotToPixel(QPointF(10.0 * i, 10.0 * i), pixels) * twipsPerPixel;
    frame.XLines[static_cast<std::size_t>(i)] = plot.left() + at.x();
    frame.YLines[static_cast<std::size_t>(i)] = plot.top() + at.y();
  }
}

// Built at the first call and shared afterwards. The right room ends at 6180 - 15 = 6165 twips.
const GraphFrame& PrintGraphFrame() {
  static const GraphFrame frame = [] {
    GraphFrame made{QRectF(600, 4020, 495, 255), QRectF(60, 3840, 735, 255), 15.0, 15.0, kGraphWidthTwips - 15.0};
    SetGridLines(made, kPrintGraphPlot, kTwipsPerScreenPixel);
    return made;
  }();
  return frame;
}

QString VariogramCaption(const std::string& parameterName) {
  return QStringLiteral("  ") + ToQ(parameterName) + QStringLiteral(" Variogram  ");
}

QFont TwipsFont(double points) {
  QFont font = FormFont(points);
  // A twip is a 20th of a point, so 8.25 points become 165 units.
  font.setPixelSize(static_cast<int>(std::lround(points * kTwipsPerPoint)));
  // Hinting would fit the glyphs to whole pixels and upset widths that are scaled later.
  font.setHintingPreference(QFont::PreferNoHinting);
  return font;
}

double TwipsTextWidth(const QString& text, double points) {
  return QFontMetricsF(TwipsFont(points)).horizontalAdvance(text);
}

void PaintGraph(QPainter& painter, const QRectF& target, const AnalysisState& state) {
  // The negated test also turns away a distance that is not a number.
  if (state.Result.Grid.BinCount <= 0 || !(state.Result.Grid.MaxDistance > 0)) return;
  painter.save();
  painter.translate(target.topLeft());
  painter.scale(target.width() / kGraphWidthTwips, target.height() / kGraphHeightTwips);

  // Inside this block a unit is 15 twips, so the plot measures about 333 x 253 pixels.
  painter.save();
  painter.translate(kPrintGraphPlot.topLeft());
  painter.scale(kTwipsPerScreenPixel, kTwipsPerScreenPixel);
  const QSizeF size = kPrintGraphPlot.size() / kTwipsPerScreenPixel;
  PaintPlotBackground(painter, size, state, Qt::black, true);
  // Computed once, so that the pair counts are laid out against the very curve that is drawn.
  const std::vector<QPointF> curve = ModelCurveInPlotUnits(state);
  PaintModelCurve(painter, size, curve, Qt::black, ModelCurveStyle(state));
  PaintDirectionCurves(painter, size, DirectionCurvesInPlotUnits(state));
  PaintPairCounts(painter, size, LayOutPairCounts(size, state, curve, painter.font(), painter.device()));
  PaintLegend(painter, size, LayOutLegend(size, state, QFontMetricsF(LegendFont(painter.font(), size), painter.device())));
  painter.restore();

  const GraphLabels labels = LayOutAxisLabels(state, PrintGraphFrame(), TwipsTextWidth);
  painter.setPen(Qt::black);
  painter.setFont(TwipsFont(labels.YFace));
  for (const AxisLabelLayout& label : labels.Y) painter.drawText(label.Box, Qt::AlignRight | Qt::AlignVCenter, label.Text);
  painter.setFont(TwipsFont(labels.XFace));
  for (const AxisLabelLayout& label : labels.X) painter.drawText(label.Box, Qt::AlignHCenter | Qt::AlignTop, label.Text);
  painter.restore();
}

}  // namespace kardelo
