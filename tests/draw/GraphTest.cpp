#include "draw/Graph.h"

#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <cmath>

#include "core/models/Models.h"
#include "core/formats/NumberFormat.h"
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
  // Centred on their grid lines: the plot of 5000 x 3800 twips at (840,
  // 180) is 333⅓ x 253⅓ pixels of 15 twips, its lines one pixel inside the
  // frame: x line i at 840 + 15 + 15·(331⅓)·i/10, y line i at 180 + 15 +
  // 15·(251⅓)·(10 − i)/10.
  for (int i = 0; i <= 10; ++i) {
    const auto at = static_cast<std::size_t>(i);
    EXPECT_NEAR(labels.X[at].Box.center().x(), 855 + 497.0 * i, 1e-6) << i;
    EXPECT_NEAR(labels.Y[at].Box.center().y(), 195 + 377.0 * (10 - i), 1e-6) << i;
  }
}

TEST(PaintGraph, PointsCurveAndFrameLandWhereTheScalePutsThem) {
  // One bin at mean distance 50 and semivariance 150 with MaxDistance 100:
  // top 200, so the point sits at (50, 75); a flat Linear curve at 20 lies
  // at 10 plot units.
  AnalysisState state;
  testing::FakeCalculation(state, 1);
  state.Result.Grid.BinInterval = 100;
  state.Result.Grid.MaxDistance = 100;
  state.Result.Bins[1] = {100, 50, 150, 50, 300, 0, 1};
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

namespace kardelo {
namespace {

// A variogram of `bins` points (10k - 5, 10k) and a Linear model γ = 1.1 h
// that runs just above them, through the places where their counts would go
// first.
AnalysisState CrowdedWithCurve(int bins) {
  AnalysisState state;
  testing::FakeCalculation(state, bins);
  state.ShowPairCounts = true;
  state.ModelName = Model::Linear;
  state.NuggetValue = 0;
  state.RangeValue = std::sqrt(2.2);  // ½a²h = 1.1 h
  EvaluateModelCurve(state);
  return state;
}

bool MeetsPolyline(const QRectF& box, const std::vector<QPointF>& line) {
  // Samples each segment finely: a crossing shows as a sample inside the box.
  for (std::size_t i = 1; i < line.size(); ++i) {
    for (int t = 0; t <= 200; ++t) {
      const QPointF p = line[i - 1] + (line[i] - line[i - 1]) * (t / 200.0);
      if (box.contains(p)) return true;
    }
  }
  return false;
}

TEST(PairCounts, NeverTouchTheCurveThePointsTheLegendOrEachOther) {
  const QSizeF size(412, 316);
  QImage device(1, 1, QImage::Format_RGB32);
  for (const int bins : {10, 40, 300}) {
    SCOPED_TRACE(bins);
    AnalysisState state = CrowdedWithCurve(bins);
    state.Result.Options.Azimuths = {0, 90};
    state.Result.Directions = {{0, state.Result.Bins}, {90, state.Result.Bins}};
    for (LagBin& bin : state.Result.Directions[1].Bins) bin.Semivariance *= 0.5;
    const std::vector<QPointF> curve = ModelCurveInPlotUnits(state);
    ASSERT_GT(curve.size(), 2u);
    std::vector<QPointF> line;
    for (const QPointF& unit : curve) line.push_back(PlotToPixel(unit, size));
    const std::vector<PairCountLabel> labels = LayOutPairCounts(size, state, curve, QFont(), &device);
    if (bins == 10) {
      EXPECT_GE(labels.size(), 5u) << "room for most counts beside ten points";
    }
    const QRectF legend = LayOutLegend(size, state, QFontMetricsF(LegendFont(QFont(), size), &device)).Box;
    for (std::size_t i = 0; i < labels.size(); ++i) {
      const QRectF& box = labels[i].Box;
      EXPECT_FALSE(MeetsPolyline(box, line)) << labels[i].Text.toStdString();
      EXPECT_FALSE(box.intersects(legend)) << labels[i].Text.toStdString();
      EXPECT_TRUE(QRectF(QPointF(0, 0), size).contains(box));
      for (const PointDescription& point : DescribePoints(size, state)) EXPECT_FALSE(box.contains(point.At));
      for (std::size_t j = i + 1; j < labels.size(); ++j) EXPECT_FALSE(box.intersects(labels[j].Box));
    }
  }
}

TEST(DirectionLegend, GoesWhereItCoversNoPoint) {
  const QSizeF size(412, 316);
  QImage device(1, 1, QImage::Format_RGB32);
  const QFontMetricsF metrics(LegendFont(QFont(), size), &device);
  AnalysisState state;
  testing::FakeCalculation(state, 10);  // points from the lower left to the upper right
  state.Result.Options.Azimuths = {0};
  state.Result.Directions = {{0, state.Result.Bins}};
  // A point in the upper left corner: the legend leaves that corner.
  state.Result.Directions[0].Bins[1].Semivariance = 0.95 * NiceCeiling(state.Result.MaxSemivariance);
  const LegendLayout legend = LayOutLegend(size, state, metrics);
  EXPECT_GT(legend.Box.left(), size.width() / 2) << "the upper right corner is free";
  EXPECT_LT(legend.Box.top(), size.height() / 2);
  for (const PointDescription& point : DescribePoints(size, state)) EXPECT_FALSE(legend.Box.contains(point.At));

  // Sixteen directions take two columns of nine rows.
  state.Result.Options.Azimuths.clear();
  state.Result.Directions.clear();
  for (int i = 0; i < 16; ++i) {
    state.Result.Options.Azimuths.push_back(11.25 * i);
    state.Result.Directions.push_back({11.25 * i, state.Result.Bins});
  }
  const LegendLayout sixteen = LayOutLegend(size, state, metrics);
  EXPECT_EQ(sixteen.Rows, 9u);
  EXPECT_NEAR(sixteen.Box.width(), 2 * sixteen.ColumnWidth, 1e-9);
  EXPECT_LT(sixteen.Box.height(), size.height() / 2);
}

// A horizontal and a vertical direction at one azimuth are told apart by
// their dips; directions in the plan are named by azimuth alone, as always.
TEST(DirectionLegend, NamesTheDipOfDirectionsIn3d) {
  const QSizeF size(412, 316);
  QImage device(1, 1, QImage::Format_RGB32);
  const QFontMetricsF metrics(LegendFont(QFont(), size), &device);
  AnalysisState state;
  testing::FakeCalculation(state, 10);
  state.Result.Options.Azimuths = {0, 0};
  state.Result.Directions = {{0, state.Result.Bins}, {0, state.Result.Bins}};
  const auto names = [&] {
    std::vector<QString> texts;
    for (const LegendEntry& entry : LayOutLegend(size, state, metrics).Entries) texts.push_back(entry.Text);
    return texts;
  };
  const QString degree(QChar(0x00B0));
  EXPECT_EQ(names(), (std::vector<QString>{QStringLiteral("omnidirectional"), "0" + degree, "0" + degree}));
  state.Result.Options.Dips = {{0.0}, {-90.0}};
  EXPECT_EQ(names(), (std::vector<QString>{QStringLiteral("omnidirectional"), "0" + degree + "/0" + degree, "0" + degree + "/-90" + degree}));
}

TEST(PlotPoints, EmptyBinsAreNotShownAndEachShownPointTellsItsNumbers) {
  AnalysisState state;
  testing::FakeCalculation(state, 4);  // bins of 10: mean distances 5, 15, 25, 35
  state.Result.Bins[2] = LagBin{20, 0, 0, 0, 0, 0, 0};  // empty
  state.Result.Bins[3].PairCount = 1234;
  const std::vector<PointDescription> points = DescribePoints(QSizeF(400, 300), state);
  ASSERT_EQ(points.size(), 3u);
  EXPECT_EQ(points[1].Text, QStringLiteral("Bin 30: 1,234 pairs\nh = 25, \u03B3 = 30"));
  QImage image(400, 300, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  PaintPlotBackground(painter, QSizeF(400, 300), state, Qt::black, false);
  painter.end();
  // Nothing at the origin, where an empty bin's zeros would put a point.
  const QPointF origin = PlotToPixel({0, 0}, QSizeF(400, 300));
  EXPECT_EQ(qGray(image.pixel((origin + QPointF(4, -4)).toPoint())) < 100 && qAlpha(image.pixel((origin + QPointF(4, -4)).toPoint())) > 0,
            false);
}

}  // namespace
}  // namespace kardelo

namespace kardelo {
namespace {

// An anisotropic model's one curve is that of its major axis: the legend
// says so and never lets it pass for the model of the omnidirectional
// points; each direction gets the model's curve in its own colour.
TEST(DirectionLegend, EachCurveIsLabelledForWhatItIs) {
  const QSizeF size(412, 316);
  QImage device(1, 1, QImage::Format_RGB32);
  const QFontMetricsF metrics(LegendFont(QFont(), size), &device);
  AnalysisState state;
  testing::FakeCalculation(state, 10);
  state.Result.Options.Azimuths = {0, 90};
  state.Result.Directions = {{0, state.Result.Bins}, {90, state.Result.Bins}};
  VariogramModel model;
  model.Nugget = 1;
  model.Structures = {{Model::Spherical, 50, 60, std::nullopt}, {Model::Exponential, 30, 200, std::nullopt}};

  // Isotropic: one solid curve for every series, no entry of its own.
  state.Structures = model;
  EvaluateModelCurve(state);
  LegendLayout legend = LayOutLegend(size, state, metrics);
  ASSERT_EQ(legend.Entries.size(), 3u);
  EXPECT_EQ(legend.Entries[0].Text, QStringLiteral("omnidirectional"));
  EXPECT_EQ(legend.Entries[1].Type, LegendEntry::Kind::Direction);
  EXPECT_EQ(ModelCurveStyle(state), Qt::SolidLine);
  EXPECT_FALSE(MajorAxisLabel(state));

  // Anisotropic along 35.44°: a dashed curve named for its axis, and one
  // curve per direction, each paired with its own points.
  model.Anis = Anisotropy{35.44, 0.5};
  state.Structures = model;
  EvaluateModelCurve(state);
  ASSERT_EQ(state.DirectionCurves.size(), 2u);
  legend = LayOutLegend(size, state, metrics);
  ASSERT_EQ(legend.Entries.size(), 4u);
  EXPECT_EQ(legend.Entries[0].Type, LegendEntry::Kind::Points);
  EXPECT_EQ(legend.Entries[0].Text, QStringLiteral("omnidirectional"));
  for (std::size_t i = 1; i <= 2; ++i) {
    EXPECT_EQ(legend.Entries[i].Type, LegendEntry::Kind::DirectionAndCurve);
    EXPECT_EQ(legend.Entries[i].Series, i - 1);
  }
  EXPECT_EQ(legend.Entries[1].Text, QStringLiteral("0\u00B0"));
  EXPECT_EQ(legend.Entries[2].Text, QStringLiteral("90\u00B0"));
  EXPECT_EQ(legend.Entries[3].Type, LegendEntry::Kind::ModelCurve);
  EXPECT_EQ(legend.Entries[3].Text, QStringLiteral("model, 35.4\u00B0"));
  EXPECT_EQ(ModelCurveStyle(state), Qt::DashLine);
  // The curve across the major axis rises faster: the 90° curve is not the 0° one.
  EXPECT_GT(state.DirectionCurves[1][10].Semivariance, state.DirectionCurves[0][10].Semivariance);

  // Without directions the legend still names the one curve.
  state.Result.Options.Azimuths.clear();
  state.Result.Directions.clear();
  EvaluateModelCurve(state);
  legend = LayOutLegend(size, state, metrics);
  ASSERT_EQ(legend.Entries.size(), 2u);
  EXPECT_EQ(legend.Entries[1].Text, QStringLiteral("model, 35.4\u00B0"));
  for (const PointDescription& point : DescribePoints(size, state)) EXPECT_FALSE(legend.Box.contains(point.At));
}

}  // namespace
}  // namespace kardelo
