#include "ui/StructuresCommand.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <cmath>

#include "ui/ModelStructuresDialog.h"
#include "tests/ui/GuiTestSupport.h"

namespace kardelo {
namespace {

using testing::WindowFixture;

double Spherical(double h, double a) { return h < a ? 1.5 * h / a - 0.5 * std::pow(h / a, 3) : 1.0; }

TEST(ReadStructureTexts, TakesSoundBoxesAndNamesTheFirstFault) {
  StructureTexts good;
  good.Nugget = QStringLiteral("0.5");
  good.Rows[0] = {QStringLiteral("Spherical"), QStringLiteral("1"), QStringLiteral("300")};
  good.Rows[2] = {QStringLiteral("Gaussian"), QString(), QString()};  // empty: sill 0, the default range
  StructureReading read = ReadStructureTexts(good, 250);
  ASSERT_TRUE(read.Choice.has_value()) << read.Problem.toStdString();
  const VariogramModel& m = read.Choice->Model;
  EXPECT_EQ(m.Nugget, 0.5);
  ASSERT_EQ(m.Structures.size(), 2u);
  EXPECT_EQ(m.Structures[0], (Structure{Model::Spherical, 1.0, 300.0, std::nullopt}));
  EXPECT_EQ(m.Structures[1], (Structure{Model::Gaussian, 0.0, 250.0, std::nullopt}));
  EXPECT_FALSE(m.Anis.has_value());

  good.Anisotropic = true;
  good.Azimuth = QStringLiteral("-45");
  good.Ratio = QStringLiteral("0.5");
  read = ReadStructureTexts(good, 250);
  ASSERT_TRUE(read.Choice.has_value());
  EXPECT_EQ(read.Choice->Model.Anis, (Anisotropy{135.0, 0.5})) << "azimuths as the same axis in [0, 180)";

  const struct {
    const char* Case;
    StructureTexts Texts;
    const char* Problem;
  } bad[] = {
      {"no structure", StructureTexts{QStringLiteral("1"), {}, false, {}, {}, false}, "Choose the type of at least one structure."},
      {"negative nugget", StructureTexts{QStringLiteral("-1"), {{{QStringLiteral("Spherical"), QStringLiteral("1"), QStringLiteral("1")}}}, false, {}, {}, false},
       "The nugget must be a number not below 0."},
      {"zero range", StructureTexts{QStringLiteral("0"), {{{}, {QStringLiteral("Exponential"), QStringLiteral("1"), QStringLiteral("0")}}}, false, {}, {}, false},
       "The range of structure 2 must be a number above 0."},
      {"Power nests not", StructureTexts{QStringLiteral("0"), {{{QStringLiteral("Power"), QStringLiteral("1"), QStringLiteral("1")}}}, false, {}, {}, false},
       "Structure 1 must be Spherical, Exponential or Gaussian."},
      {"ratio above 1", StructureTexts{QStringLiteral("0"), {{{QStringLiteral("Spherical"), QStringLiteral("1"), QStringLiteral("1")}}}, true, QStringLiteral("0"), QStringLiteral("2"), false},
       "The anisotropy ratio must be above 0 and at most 1."},
  };
  for (const auto& c : bad) {
    const StructureReading r = ReadStructureTexts(c.Texts, 100);
    EXPECT_FALSE(r.Choice.has_value()) << c.Case;
    EXPECT_EQ(r.Problem.toStdString(), std::string(c.Problem)) << c.Case;
  }
}

TEST(ModelStructures, ANestedModelIsDrawnCopiedAndLeftByTypingInABox) {
  WindowFixture f;
  testing::ShowFakeResults(f, 10);  // bins of 10 up to 100
  ModelStructuresChoice nested;
  nested.Model.Nugget = 0.5;
  nested.Model.Structures = {{Model::Spherical, 1.0, 30.0, std::nullopt}, {Model::Spherical, 2.0, 90.0, std::nullopt}};
  f.Services.StructureAnswers.push_back(nested);
  f.Find<QAction>(QStringLiteral("ModelStructures"))->trigger();
  ASSERT_TRUE(f.State.Structures.has_value());
  // The curve is the sum of the structures: at each sampled distance,
  // 0.5 + 1 Sph(h, 30) + 2 Sph(h, 90) (and 0 at h = 0).
  for (std::size_t i = 1; i < f.State.Curve.size(); i += 7) {
    const double h = f.State.Curve[i].Distance;
    EXPECT_NEAR(f.State.Curve[i].Semivariance, 0.5 + Spherical(h, 30) + 2 * Spherical(h, 90), 1e-12) << h;
  }
  EXPECT_EQ(f.Window->Nugget()->text(), QStringLiteral("0.5"));
  EXPECT_EQ(f.Window->Sill()->text(), QStringLiteral("3.5")) << "the total sill";
  EXPECT_EQ(f.Text(QStringLiteral("FitLabel")), QStringLiteral("Structures: Sph + Sph"));

  f.Find<QAction>(QStringLiteral("CopyModelGstat"))->trigger();
  EXPECT_EQ(QGuiApplication::clipboard()->text().trimmed(), QStringLiteral("vgm(2, \"Sph\", 90, add.to = vgm(1, \"Sph\", 30, nugget = 0.5))"));

  // Typing into a box is the classic model of the boxes again.
  f.Window->Range()->setFocus();
  f.Window->Range()->selectAll();
  QTest::keyClicks(f.Window->Range(), QStringLiteral("40"));
  EXPECT_FALSE(f.State.Structures.has_value());
  EXPECT_TRUE(f.Text(QStringLiteral("FitLabel")).isEmpty());
}

// Opens `file` from the examples as `name` and calculates with bins of
// `bin` up to `max`, through the prompts.
void OpenAndCalculate(WindowFixture& f, const QString& file, const QString& name, const QString& bin, const QString& max) {
  f.Services.FileAnswers.push_back(FileChoice{testing::ExamplePath(file), file});
  f.Services.TextAnswers = {name, bin, max};
  f.Services.MessageAnswers = {kAnswerYes};
  f.Find<QAction>(QStringLiteral("Open"))->trigger();
  f.Find<QAction>(QStringLiteral("Calculate"))->trigger();
  ASSERT_TRUE(f.State.IsCalculated);
}

// A nested anisotropic model of one file is no model of the next: after
// Open and Calculate, the boxes, the curve, Copy Model and the state all
// describe the boxes' default model.
TEST(ModelStructures, ANestedModelGoesWithItsFile) {
  WindowFixture f;
  OpenAndCalculate(f, QStringLiteral("zinc_soil.txt"), QStringLiteral("Zinc"), QStringLiteral("100"), QStringLiteral("700"));
  ModelStructuresChoice nested;
  nested.Model.Nugget = 100;
  nested.Model.Structures = {{Model::Spherical, 500.0, 150.0, std::nullopt}, {Model::Spherical, 900.0, 600.0, std::nullopt}};
  nested.Model.Anis = Anisotropy{35.0, 0.5};
  nested.FitAnisotropy = true;
  f.Services.StructureAnswers.push_back(nested);
  f.Find<QAction>(QStringLiteral("ModelStructures"))->trigger();
  ASSERT_TRUE(f.State.Structures.has_value());
  f.State.LastNestedFit = NestedFitRecord{nested.Model, "npairs", 1.0, std::nullopt};

  OpenAndCalculate(f, QStringLiteral("copper_ore.csv"), QStringLiteral("Copper"), QStringLiteral("100"), QStringLiteral("1000"));
  EXPECT_FALSE(f.State.Structures.has_value());
  EXPECT_FALSE(f.State.LastNestedFit.has_value());
  EXPECT_FALSE(f.State.FitAnisotropy);
  EXPECT_TRUE(f.State.DirectionCurves.empty());
  EXPECT_TRUE(f.Text(QStringLiteral("FitLabel")).isEmpty());
  // The curve is the boxes' spherical model, computed here from their texts.
  EXPECT_EQ(f.Window->Model()->currentText(), QStringLiteral("Spherical"));
  const double nugget = f.Window->Nugget()->text().toDouble();
  const double sill = f.Window->Sill()->text().toDouble();
  const double range = f.Window->Range()->text().toDouble();
  ASSERT_GT(range, 0);
  for (std::size_t i = 1; i < f.State.Curve.size(); i += 9) {
    const double h = f.State.Curve[i].Distance;
    EXPECT_NEAR(f.State.Curve[i].Semivariance, nugget + (sill - nugget) * Spherical(h, range), 1e-9 * sill) << h;
  }
  f.Find<QAction>(QStringLiteral("CopyModelGstat"))->trigger();
  const QString copied = QGuiApplication::clipboard()->text();
  EXPECT_EQ(copied.count(QStringLiteral("\"Sph\"")), 1) << copied.toStdString();
  EXPECT_FALSE(copied.contains(QStringLiteral("anis"))) << copied.toStdString();
}

TEST(ModelStructures, AnAnisotropicModelHasACurveInEachDirection) {
  // Major axis north, minor range half the major: at azimuth 90 a lag h
  // acts as 2h, at 0 as h.
  WindowFixture f;
  testing::FakeCalculation(f.State, 10);
  f.State.Result.Options.Azimuths = {0, 90};
  f.State.Result.Directions.resize(2);
  f.State.Result.Directions[0].Azimuth = 0;
  f.State.Result.Directions[1].Azimuth = 90;
  testing::ShowResultsOfState(f);
  ModelStructuresChoice anisotropic;
  anisotropic.Model.Structures = {{Model::Spherical, 1.0, 60.0, std::nullopt}};
  anisotropic.Model.Anis = Anisotropy{0.0, 0.5};
  f.Services.StructureAnswers.push_back(anisotropic);
  f.Find<QAction>(QStringLiteral("ModelStructures"))->trigger();
  ASSERT_EQ(f.State.DirectionCurves.size(), 2u);
  for (std::size_t i = 1; i < f.State.Curve.size(); i += 5) {
    const double h = f.State.DirectionCurves[0][i].Distance;
    EXPECT_NEAR(f.State.DirectionCurves[0][i].Semivariance, Spherical(h, 60), 1e-12) << h;
    EXPECT_NEAR(f.State.DirectionCurves[1][i].Semivariance, Spherical(2 * h, 60), 1e-12) << h;
  }
}

TEST(ModelStructures, FitModelFindsTheNestedModelBehindExactBins) {
  // Bins that lie on 0.5 + 1 Sph(h, 30) + 2 Sph(h, 90): the fit from other
  // ranges finds it, with a criterion of about 0.
  WindowFixture f;
  testing::FakeCalculation(f.State, 20);
  for (std::size_t k = 1; k < f.State.Result.Bins.size(); ++k) {
    LagBin& bin = f.State.Result.Bins[k];
    bin.PairCount = 50;
    bin.MeanDistance = bin.BinDistance - 5;
    bin.Semivariance = 0.5 + Spherical(bin.MeanDistance, 30) + 2 * Spherical(bin.MeanDistance, 90);
  }
  f.State.Result.MaxSemivariance = 3.5;
  testing::ShowResultsOfState(f);
  ModelStructuresChoice start;
  start.Model.Structures = {{Model::Spherical, 1.0, 50.0, std::nullopt}, {Model::Spherical, 1.0, 150.0, std::nullopt}};
  f.Services.StructureAnswers.push_back(start);
  f.Find<QAction>(QStringLiteral("ModelStructures"))->trigger();
  f.Find<QAction>(QStringLiteral("FitModel"))->trigger();
  ASSERT_TRUE(f.State.Structures.has_value());
  const VariogramModel& fitted = *f.State.Structures;
  ASSERT_EQ(fitted.Structures.size(), 2u);
  EXPECT_NEAR(fitted.Nugget, 0.5, 1e-6);
  EXPECT_NEAR(fitted.Structures[0].PartialSill, 1.0, 1e-6);
  EXPECT_NEAR(fitted.Structures[0].Range, 30.0, 1e-4);
  EXPECT_NEAR(fitted.Structures[1].PartialSill, 2.0, 1e-6);
  EXPECT_NEAR(fitted.Structures[1].Range, 90.0, 1e-4);
  ASSERT_TRUE(f.State.LastNestedFit.has_value());
  EXPECT_LT(f.State.LastNestedFit->WeightedSS, 1e-12);
  EXPECT_EQ(f.Text(QStringLiteral("FitLabel")), QStringLiteral("Fitted: weights npairs/h2"));
}

}  // namespace
}  // namespace kardelo
