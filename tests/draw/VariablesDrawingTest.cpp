#include "draw/VariablesDrawing.h"
#include "draw/PlotDrawing.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QStringList>
#include <cmath>
#include <map>
#include <utility>

namespace kardelo {
namespace {

// Two variables to 500 with three classes each: Cd's values 1.2 to 4.7, the
// cross-variogram's from −2.5 to 1.3 and Ni's from 0.02 to 0.08.
MultiVariogram SmallMatrix() {
  MultiVariogram matrix;
  matrix.Grid.BinInterval = 100.0;
  matrix.Grid.MaxDistance = 500.0;
  matrix.Grid.BinCount = 5;
  matrix.Variables = 2;
  matrix.Names = {"Cd", "Ni"};
  const auto pair = [](std::size_t first, std::size_t second, std::vector<double> gammas) {
    VariablePairVariogram p;
    p.First = first;
    p.Second = second;
    for (std::size_t k = 0; k < gammas.size(); ++k) {
      LagBin bin;
      bin.MeanDistance = 50.0 + 100.0 * static_cast<double>(k);
      bin.Semivariance = gammas[k];
      bin.PairCount = 10;
      p.Result.Bins.push_back(bin);
    }
    LagBin empty;  // an empty class is not part of the scale
    empty.Semivariance = 99.0;
    p.Result.Bins.push_back(empty);
    return p;
  };
  matrix.Pairs = {pair(0, 0, {1.2, 3.4, 4.7}), pair(0, 1, {-2.5, -0.7, 1.3}), pair(1, 1, {0.02, 0.05, 0.08})};
  return matrix;
}

QStringList Texts(const std::vector<VariablesAxisLabel>& labels) {
  QStringList texts;
  for (const VariablesAxisLabel& label : labels) texts << label.Text;
  texts.sort();
  return texts;
}

// By hand: the y scale widens the values (and 0) to a step of 1, 2 or 5 × 10^k at least a third of their span:
// Cd 0..4.7 → step 2, 0..6; the cross-variogram −2.5..1.3 → step 2, −4..2 with 0 inside; Ni 0..0.08 → step 0.05, 0..0.1.
// The x axis runs from 0 to the largest distance, 500, with steps of 200 between where they fit.
TEST(VariablesDrawing, EachPlotWritesTheEndsOfItsScalesInsideItsCellWithoutOverlaps) {
  const MultiVariogram matrix = SmallMatrix();
  const std::map<std::pair<std::size_t, std::size_t>, std::pair<QStringList, std::pair<double, double>>> expected = {
      {{0, 0}, {{QStringLiteral("0"), QStringLiteral("6")}, {0.0, 6.0}}},
      {{0, 1}, {{QStringLiteral("-4"), QStringLiteral("0"), QStringLiteral("2")}, {-4.0, 2.0}}},
      {{1, 1}, {{QStringLiteral("0"), QStringLiteral("0.1")}, {0.0, 0.1}}},
  };
  // The window's smallest view, a larger one, the same at twice the pixels and a report's page in points.
  struct Case {
    double Side;
    qreal Ratio;
    double PointSize;
  };
  for (const Case c : {Case{280, 1.0, 9.0}, Case{600, 1.0, 9.0}, Case{600, 2.0, 9.0}, Case{360, 1.0, 12.0}}) {
    QImage image(static_cast<int>(c.Side * c.Ratio), static_cast<int>(c.Side * c.Ratio), QImage::Format_ARGB32);
    image.setDevicePixelRatio(c.Ratio);
    image.fill(Qt::white);
    QFont font;
    font.setPointSizeF(c.PointSize);
    const QRectF area(0, 0, c.Side, c.Side);
    const QFont label_font = VariablesLabelFont(VariablesCellRect(area, 2, 0, 0), font);
    const QFontMetricsF metrics(font, &image), label_metrics(label_font, &image);
    for (const VariablePairVariogram& pair : matrix.Pairs) {
      SCOPED_TRACE(testing::Message() << c.Side << " px at " << c.Ratio << ", plot " << pair.First << pair.Second);
      const QRectF cell = VariablesCellRect(area, 2, pair.First, pair.Second);
      const VariablesCellLayout layout = LayOutVariablesCell(cell, matrix, pair, nullptr, metrics, label_metrics);
      ASSERT_FALSE(layout.Plot.isEmpty());
      const auto& [y_texts, scale] = expected.at({pair.First, pair.Second});
      EXPECT_EQ(Texts(layout.YLabels), y_texts);
      EXPECT_NEAR(layout.Low, scale.first, 1e-12);
      EXPECT_NEAR(layout.High, scale.second, 1e-12);
      // Both ends always; between them the steps of 200 (a third of 500 made nice) that have room.
      QStringList x_texts = Texts(layout.XLabels);
      x_texts.removeAll(QStringLiteral("200"));
      x_texts.removeAll(QStringLiteral("400"));
      EXPECT_EQ(x_texts, (QStringList{QStringLiteral("0"), QStringLiteral("500")}));
      if (c.Side == 600 && c.PointSize == 9.0) {
        EXPECT_EQ(layout.XLabels.size(), 4u);
      }
      std::vector<QRectF> rects;
      for (const auto* labels : {&layout.XLabels, &layout.YLabels}) {
        for (const VariablesAxisLabel& label : *labels) {
          EXPECT_TRUE(cell.contains(label.Rect)) << label.Text.toStdString();
          EXPECT_GE(label.Rect.width(), label_metrics.horizontalAdvance(label.Text)) << label.Text.toStdString();  // not cut
          EXPECT_FALSE(label.Rect.intersects(layout.Title)) << label.Text.toStdString();
          EXPECT_FALSE(label.Rect.intersects(layout.Plot)) << label.Text.toStdString();
          for (const QRectF& other : rects) EXPECT_FALSE(label.Rect.intersects(other)) << label.Text.toStdString();
          rects.push_back(label.Rect);
        }
      }
      // A value sits at its place on the axis: 0 of x at the frame's left, the top of y at its top.
      for (const VariablesAxisLabel& label : layout.YLabels) {
        if (label.Text == y_texts.back()) {
          EXPECT_NEAR(label.Rect.center().y(), layout.Plot.top(), 1e-9);
        }
      }
    }
    QPainter painter(&image);
    PaintVariablesMatrix(painter, area, matrix, font);
  }
}

TEST(VariablesDrawing, ACellTooSmallForAPlotHasNoAxisValues) {
  const MultiVariogram matrix = SmallMatrix();
  QImage image(40, 40, QImage::Format_ARGB32);
  QFont font;
  font.setPointSizeF(9.0);
  const QFontMetricsF metrics(font, &image);
  const VariablesCellLayout layout = LayOutVariablesCell(QRectF(0, 0, 30, 20), matrix, matrix.Pairs[0], nullptr, metrics, metrics);
  EXPECT_TRUE(layout.Plot.isEmpty());
  EXPECT_TRUE(layout.XLabels.empty());
  EXPECT_TRUE(layout.YLabels.empty());
}

// The key of a matrix with directions names each direction as the main
// plot's legend does: the azimuth alone in the plan, azimuth and dip for
// every direction once any has a dip.
TEST(VariablesDrawing, TheDirectionKeyNamesTheDipsOnceAnyDirectionHasOne) {
  const QChar degree(0x00B0);
  VariogramOptions plan;
  plan.Azimuths = {0, 45};
  EXPECT_EQ(DirectionName(plan, 0), QStringLiteral("0") + degree);
  EXPECT_EQ(DirectionName(plan, 1), QStringLiteral("45") + degree);
  VariogramOptions space = plan;
  space.Dips = {DirectionDip{}, DirectionDip{-90}};
  EXPECT_EQ(DirectionName(space, 0), QStringLiteral("0") + degree + QStringLiteral("/0") + degree);
  EXPECT_EQ(DirectionName(space, 1), QStringLiteral("45") + degree + QStringLiteral("/-90") + degree);
}

}  // namespace
}  // namespace kardelo
