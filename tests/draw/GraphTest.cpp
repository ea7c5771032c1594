#include "draw/Graph.h"

#include <gtest/gtest.h>

#include <QImage>

#include "core/Models.h"
#include "draw/PlotDrawing.h"
#include "tests/support/FakeStates.h"

namespace kardelo {
namespace {

// Where a label's text lies, twips: centred x labels, right-aligned y labels.
QRectF XText(const AxisLabelLayout& label, double face) {
  const double width = TwipsTextWidth(label.Text, face);
  return {label.Box.center().x() - width / 2, label.Box.top(), width, label.Box.height()};
}
QRectF YText(const AxisLabelLayout& label, double face) {
  const double width = TwipsTextWidth(label.Text, face);
  return {label.Box.right() - width, label.Box.top(), width, label.Box.height()};
}

TEST(LayOutAxisLabels, ThePrintGraphShowsEveryLabelWholeAtAnyMagnitude) {
  for (const testing::Magnitude& m : testing::RealMagnitudes()) {
    SCOPED_TRACE(m.Name);
    AnalysisState state;
    testing::FakeCalculation(state, m);
    const GraphLabels labels = LayOutAxisLabels(state, PrintGraphFrame(), TwipsTextWidth);
    EXPECT_GE(labels.XFace, 6.5);
    EXPECT_GE(labels.YFace, 6.5);
    std::vector<QRectF> texts;
    for (const AxisLabelLayout& label : labels.X) {
      if (label.Text.isEmpty()) continue;
      EXPECT_LE(TwipsTextWidth(label.Text, labels.XFace), label.Box.width()) << label.Text.toStdString();
      texts.push_back(XText(label, labels.XFace));
    }
    for (const AxisLabelLayout& label : labels.Y) {
      EXPECT_LE(TwipsTextWidth(label.Text, labels.YFace), label.Box.width()) << label.Text.toStdString();
      texts.push_back(YText(label, labels.YFace));
    }
    const QRectF graph(0, 0, kGraphWidthTwips, kGraphHeightTwips);
    for (std::size_t i = 0; i < texts.size(); ++i) {
      EXPECT_TRUE(graph.contains(texts[i].adjusted(0, 0, 0, -texts[i].height() / 2))) << i;
      EXPECT_FALSE(texts[i].intersects(kPrintGraphPlot)) << i;
      for (std::size_t j = i + 1; j < texts.size(); ++j) EXPECT_FALSE(texts[i].intersects(texts[j])) << i << " " << j;
    }
  }
}

TEST(LayOutAxisLabels, TextsAndPlacesFollowTheScale) {
  AnalysisState state;
  testing::FakeCalculation(state, 10);  // MaxDistance 100, semivariance up to 100: top 200
  const GraphLabels labels = LayOutAxisLabels(state, PrintGraphFrame(), TwipsTextWidth);
  EXPECT_EQ(labels.XFace, 8.25);
  EXPECT_EQ(labels.YFace, 8.25);
  for (int i = 1; i <= 10; ++i) {
    const auto at = static_cast<std::size_t>(i);
    EXPECT_EQ(labels.X[at].Text, QStringLiteral(" %1").arg(10 * i));
    EXPECT_EQ(labels.Y[at].Text, QString::number(20 * i));
  }
  EXPECT_EQ(labels.X[10].Box.left(), 600 + 4930);
  EXPECT_EQ(labels.Y[10].Box.top(), 3840 - 3720);
}

TEST(PaintGraph, PointsCurveAndFrameLandWhereTheScalePutsThem) {
  // One bin at mean distance 50 and semivariance 150 with MaxDistance 100:
  // top 200, so the point sits at (50, 75); a flat Linear curve at 20 lies
  // at 10 plot units.
  AnalysisState state;
  testing::FakeCalculation(state, 1);
  state.Result.Grid.BinInterval = 100;
  state.Result.Grid.MaxDistance = 100;
  state.Result.Bins[1] = {100, 50, 150, 50, 300, 1};
  state.Result.MaxSemivariance = 150;
  state.ModelName = Model::Linear;
  state.NuggetValue = 20;
  state.RangeValue = 0;
  EvaluateModelCurve(state);

  // One image pixel per 15 twips: the plot's pixels are those of the screen plot.
  QImage image(412, 283, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  PaintGraph(painter, QRectF(0, 0, 412, 283), state);
  painter.end();
  const QPointF plot = kPrintGraphPlot.topLeft() / 15.0;
  const QSizeF size = kPrintGraphPlot.size() / 15.0;
  auto gray = [&](QPointF unit) { return qGray(image.pixel((PlotToPixel(unit, size) + plot).toPoint())); };
  EXPECT_LT(gray({50, 75}), 80);
  EXPECT_LT(gray({30, 10}), 160);
  EXPECT_LT(gray({0, 50}), 80);  // the frame
  EXPECT_EQ(gray({25, 40}), 255);
  EXPECT_EQ(image.pixel(5, 5), qRgb(255, 255, 255));

  // Nothing at all before a calculation.
  state.Result.Grid.BinCount = 0;
  image.fill(Qt::white);
  painter.begin(&image);
  PaintGraph(painter, QRectF(0, 0, 412, 283), state);
  painter.end();
  EXPECT_EQ(gray({0, 50}), 255);
}

}  // namespace
}  // namespace kardelo
