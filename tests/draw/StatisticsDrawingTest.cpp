#include "draw/StatisticsDrawing.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include "core/formats/NumberFormat.h"
#include "draw/PlotDrawing.h"
#include "tests/support/FakeStates.h"

namespace kardelo {
namespace {

// The share of the pixels of row `y` (within the plot's frame) that are dark.
double DarkShare(const QImage& image, int y) {
  int dark = 0, all = 0;
  for (int x = 10; x < image.width() - 10; ++x, ++all) dark += qGray(image.pixel(x, y)) < 128;
  return static_cast<double>(dark) / all;
}

QImage PaintedBackground(const AnalysisState& state, QSize size) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  PaintPlotBackground(painter, QSizeF(size), state, Qt::black, true);
  return image;
}

TEST(PaintPlotBackground, DrawsTheDeclusteredVarianceAcrossThePlot) {
  // A variance a quarter of the axis' top lies a quarter up the plot, on no grid line.
  AnalysisState state;
  testing::FakeCalculation(state, 10);
  const double top = NiceCeiling(state.Result.MaxSemivariance);
  ASSERT_GT(top, 0.0);
  const QSize size(402, 302);
  const int row = static_cast<int>(std::lround(PlotToPixel({0, 25}, QSizeF(size)).y()));
  EXPECT_LT(DarkShare(PaintedBackground(state, size), row), 0.05) << "no weights, no line";
  state.ShownDeclusteredVariance = top / 4;
  EXPECT_GT(DarkShare(PaintedBackground(state, size), row), 0.4) << "a dash-dot line is mostly ink";
  // Above the axis' top it is left out rather than drawn on the frame.
  state.ShownDeclusteredVariance = top * 2.5;
  const QImage above = PaintedBackground(state, size);
  state.ShownDeclusteredVariance.reset();
  EXPECT_EQ(above, PaintedBackground(state, size));
}

TEST(Histogram, BarsAndPixelsMatchOnLinearAndLogAxes) {
  HistogramPicture picture;
  picture.Edges = {1, 10, 100, 1000};
  picture.Heights = {0.25, 0.5, 0.25};
  const QRectF target(0, 0, 600, 400);
  const QFont font = QGuiApplication::font();
  // Linear: 10 lies a hundredth of the way (9 / 999) along the plot.
  HistogramLayout layout = LayOutHistogram(target, picture, font);
  EXPECT_NEAR(layout.ToX(10), layout.Plot.left() + 9.0 / 999.0 * layout.Plot.width(), 1e-9);
  // Log: each decade a third of the plot; the middle of the plot is sqrt(1000).
  picture.LogAxis = true;
  layout = LayOutHistogram(target, picture, font);
  EXPECT_NEAR(layout.ToX(10), layout.Plot.left() + layout.Plot.width() / 3, 1e-9);
  EXPECT_NEAR(layout.ToX(std::sqrt(1000.0)), layout.Plot.center().x(), 1e-9);
  // The height axis rises to a nice step above the tallest bar.
  EXPECT_NEAR(layout.Top, 0.5, 1e-12);
  const struct {
    double Value;
    std::optional<std::size_t> Bar;
  } cases[] = {{3, 0}, {30, 1}, {300, 2}, {999, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Value);
    EXPECT_EQ(HistogramBarAt(target, picture, font, QPointF(layout.ToX(c.Value), layout.Plot.center().y())), c.Bar);
  }
  EXPECT_EQ(HistogramBarAt(target, picture, font, QPointF(layout.Plot.left() - 5, layout.Plot.center().y())), std::nullopt);
  // A value of 0 has no place on a log axis: the histogram is drawn linear.
  picture.Edges.front() = 0;
  EXPECT_FALSE(LayOutHistogram(target, picture, font).Log);
}

TEST(ProbabilityPlot, PixelsAndDataRoundTripAndARegionHoldsItsPoints) {
  ProbabilityPicture picture;
  picture.Values = {1, 10, 100};
  picture.Scores = {-1, 0, 1};
  picture.LogAxis = true;
  const QRectF target(0, 0, 500, 400);
  const ProbabilityLayout layout = LayOutProbability(target, picture, QGuiApplication::font());
  ASSERT_TRUE(layout.Log);
  // Equal steps on a log axis: 10 halfway between 1 and 100.
  EXPECT_NEAR(layout.ToPixel(10, 0).x(), (layout.ToPixel(1, 0).x() + layout.ToPixel(100, 0).x()) / 2, 1e-9);
  const QPointF back = layout.ToData(layout.ToPixel(42, 0.3));
  EXPECT_NEAR(back.x(), 42, 1e-9);
  EXPECT_NEAR(back.y(), 0.3, 1e-12);
  EXPECT_EQ(ProbabilityPointsIn(picture, QRectF(QPointF(5, -0.5), QPointF(200, 2))), (std::vector<std::size_t>{1, 2}));
  EXPECT_EQ(ProbabilityPointAt(target, picture, QGuiApplication::font(), layout.ToPixel(100, 1) + QPointF(2, 2), 6), std::size_t{2});
  EXPECT_EQ(ProbabilityPointAt(target, picture, QGuiApplication::font(), layout.ToPixel(30, -1), 6), std::nullopt);
}

}  // namespace
}  // namespace kardelo
