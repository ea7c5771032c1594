#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <cmath>

#include "core/models/Models.h"
#include "core/formats/NumberFormat.h"
#include "tests/ui/GuiTestSupport.h"
#include "ui/commands/ModelCommand.h"
#include "draw/PlotDrawing.h"
#include "ui/Twips.h"

namespace kardelo {
namespace {

using testing::WindowFixture;

// One bin at mean distance 50 and semivariance 150, with MaxDistance 100:
// the axis top is NiceCeiling(150) = 200, so the point sits at (50, 75).
void OnePointAt50And150(AnalysisState& state) {
  testing::FakeCalculation(state, 1);
  state.Result.Grid.BinInterval = 100;
  state.Result.Grid.MaxDistance = 100;
  state.Result.Bins[1] = {100, 50, 150, 50, 300, 0, 1};
  state.Result.MaxSemivariance = 150;
}

bool Dark(QRgb pixel) { return qAlpha(pixel) > 200 && qGray(pixel) < 80; }

void Redraw(WindowFixture& f) { testing::ShowResultsOfState(f); }

TEST(VarioPlot, PointLandsAtItsPlotUnits) {
  WindowFixture f;
  OnePointAt50And150(f.State);
  Redraw(f);
  const QImage image = f.Window->Plot()->PersistentImage();
  const QPointF at = PlotToPixel({50, 75}, f.Window->Plot()->size());
  EXPECT_NEAR(at.x(), 166.5, 1e-9);
  EXPECT_NEAR(at.y(), 63.75, 1e-9);
  EXPECT_TRUE(Dark(image.pixel(166, 63)));
  EXPECT_TRUE(Dark(image.pixel(167, 64)));
  EXPECT_EQ(qAlpha(image.pixel(160, 70)), 0) << "nothing drawn away from the point and the grid";
  EXPECT_EQ(qAlpha(image.pixel(172, 58)), 0);
  // The frame: two pixels on every edge.
  EXPECT_TRUE(Dark(image.pixel(0, 120)));
  EXPECT_TRUE(Dark(image.pixel(1, 120)));
  EXPECT_TRUE(Dark(image.pixel(image.width() - 1, 120)));
  EXPECT_TRUE(Dark(image.pixel(120, image.height() - 1)));
}

TEST(VarioPlot, AxisLabelsFollowTheScale) {
  WindowFixture f;
  OnePointAt50And150(f.State);
  Redraw(f);
  for (int i = 1; i <= 10; ++i) {
    EXPECT_EQ(f.Window->XValue(i)->text(), QStringLiteral(" %1").arg(10 * i));
    EXPECT_EQ(f.Window->YValue(i)->text(), QString::number(20 * i));
  }
  // Each label is centred on its grid line: at the designed size the plot
  // is 333 x 253 pixels at (280, 108), 15 twips each, and its lines lie one
  // pixel inside the frame's edges.
  for (int i = 1; i <= 10; ++i) {
    EXPECT_NEAR(TwipsGeometry(f.Window->XValue(i)).center().x(), (280 + 1 + 33.1 * i) * 15, 1e-6) << i;
    EXPECT_NEAR(TwipsGeometry(f.Window->YValue(i)).center().y(), (108 + 1 + 25.1 * (10 - i)) * 15, 1e-6) << i;
  }

  // With no bins nothing is drawn and the labels keep their texts.
  f.State.Result.Grid.BinCount = 0;
  f.State.Result.Grid.MaxDistance = 0;
  Redraw(f);
  EXPECT_EQ(f.Window->XValue(10)->text(), QStringLiteral(" 100"));
  const QImage image = f.Window->Plot()->PersistentImage();
  EXPECT_EQ(qAlpha(image.pixel(0, 120)), 0);
}

TEST(VarioPlot, SubnormalSemivariancesAreScaledAndDrawn) {
  // z = 0 and 1e-155 a pair apart: γ = (1e-155)² / 2 = 5e-311, a subnormal
  // double; the axis top is 6e-311 and the point sits at 5/6 of the height.
  WindowFixture f;
  OnePointAt50And150(f.State);
  f.State.Result.Bins[1].Semivariance = 5e-311;
  f.State.Result.MaxSemivariance = 5e-311;
  ChooseNumberFormats(f.State);
  Redraw(f);
  EXPECT_EQ(f.Window->YValue(10)->text(), QStringLiteral("6.00E-311"));
  EXPECT_EQ(f.Window->YValue(5)->text(), QStringLiteral("3.00E-311"));
  const QPointF at = PlotToPixel({50, 100.0 * 5 / 6}, f.Window->Plot()->size());
  EXPECT_TRUE(Dark(f.Window->Plot()->PersistentImage().pixel(at.toPoint())));
}

TEST(VarioPlot, CurveThatPassesTwiceTheTopIsCutThere) {
  WindowFixture f;
  OnePointAt50And150(f.State);
  Redraw(f);
  // Power: 0.5 a^2 h^2 passes 400 = 2 x top first at h = 60 for a^2 = 0.225.
  f.Find<QComboBox>(QStringLiteral("Model"))->setCurrentIndex(3);
  f.Find<QLineEdit>(QStringLiteral("Nugget"))->setText(QStringLiteral("0"));
  f.Find<QLineEdit>(QStringLiteral("Range"))->setText(QString::number(std::sqrt(0.225), 'g', 17));
  ComputeModelCurve(*f.Window);
  const std::vector<QPointF>& curve = f.Window->Plot()->OverlayCurve();
  ASSERT_EQ(curve.size(), 60u) << "segments 1..59";
  EXPECT_NEAR(curve.back().x(), 59, 1e-9);
  EXPECT_LE(f.State.Curve[59].Semivariance, 400);
  EXPECT_GT(f.State.Curve[60].Semivariance, 400);
}

TEST(VarioPlot, ModelChangeLeavesThePersistentLayerAlone) {
  WindowFixture f;
  testing::ShowFakeResults(f, 10);
  auto* model = f.Find<QComboBox>(QStringLiteral("Model"));
  f.Find<QLineEdit>(QStringLiteral("Nugget"))->setText(QStringLiteral("5"));
  f.Find<QLineEdit>(QStringLiteral("Sill"))->setText(QStringLiteral("90"));
  f.Find<QLineEdit>(QStringLiteral("Range"))->setText(QStringLiteral("60"));
  ComputeModelCurve(*f.Window);
  const QImage before = f.Window->Plot()->PersistentImage().copy();
  const std::vector<QPointF> spherical = f.Window->Plot()->OverlayCurve();
  const QImage shown_before = f.Window->Plot()->grab().toImage();

  model->setCurrentIndex(2);
  emit model->activated(2);
  EXPECT_EQ(f.State.ModelName, Model::Gaussian);
  EXPECT_EQ(f.Window->Plot()->PersistentImage(), before);
  EXPECT_NE(f.Window->Plot()->OverlayCurve(), spherical);
  EXPECT_NE(f.Window->Plot()->grab().toImage(), shown_before) << "the new curve is on screen";
}


}  // namespace
}  // namespace kardelo
