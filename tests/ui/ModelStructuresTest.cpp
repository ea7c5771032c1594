/*
 * Follows a nested variogram model from the texts of its dialog, through the state, to the drawn
 * curves, the copied text, the fit and the note beside it. Most tests queue the dialog's answer in
 * f.Services.StructureAnswers and then trigger the ModelStructures action, in that order, because
 * the action takes the queued answer; one test operates the real dialog instead. The chosen model
 * lives in f.State.Structures, and Curve, DirectionCurves and the fit note are derived from it.
 * Expected curves come from a separate spherical formula kept here, so they do not rest on the
 * code under test.
 */
#include "ui/commands/StructuresCommand.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <cmath>

#include "ui/windows/LocationMapWindow.h"
#include "ui/dialogs/ModelStructuresDialog.h"
#include "tests/ui/GuiTestSupport.h"

namespace kardelo {
namespace {

using testing::WindowFixture;

// The spherical model with a sill of 1, rising to 1 at the range a and flat beyond it. For h = 30
// and a = 60 it is 0.75 - 0.0625 = 0.6875. The range must not be 0, as it divides by it.
double Spherical(double h, double a) { return h < a ? 1.5 * h / a - 0.5 * std::pow(h / a, 3) : 1.0; }

// A reading holds either a choice or a problem text. The sound texts are read first, then changed
// to add the anisotropy; the faulty ones follow as a table.
TEST(ReadStructureTexts, TakesSoundBoxesAndNamesTheFirstFault) {
  StructureTexts good;
  good.Nugget = QStringLiteral("0.5");
  good.Rows[0] = {QStringLiteral("Spherical"), QStringLiteral("1"), QStringLiteral("300")};
  good.Rows[2] = {QStringLiteral("Gaussian"), QString(), QString()};  // empty: sill 0, the default range
  // 250 is the range given to a structure whose range box is empty. Row 1 has no type and is
  // skipped, so the Gaussian of row 2 becomes the second structure of the model.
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
  // An axis has no sense of direction, so -45 and 135 name the same one: -45 + 180 = 135.
  EXPECT_EQ(read.Choice->Model.Anis, (Anisotropy{135.0, 0.5})) << "azimuths as the same axis in [0, 180)";

  // Each entry has one fault. The messages count rows from 1, so a fault in Rows[1] is reported
  // for structure 2. A typed range of 0 is a fault, unlike an empty box, which takes the default.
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
      {"range bound 0", StructureTexts{QStringLiteral("0"), {{{QStringLiteral("Spherical"), QStringLiteral("1"), QStringLiteral("1")}}}, false, {}, {}, false, false, false, false, QStringLiteral("0")},
       "The bound of the fitted ranges must be a number above 0, or empty."},
      {"ratio above 1", StructureTexts{QStringLiteral("0"), {{{QStringLiteral("Spherical"), QStringLiteral("1"), QStringLiteral("1")}}}, true, QStringLiteral("0"), QStringLiteral("2"), false},
       "The anisotropy ratio must be above 0 and at most 1."},
  };
  for (const auto& c : bad) {
    const StructureReading r = ReadStructureTexts(c.Texts, 100);
    // A faulty text must give no choice at all, not a model with the bad value replaced.
    EXPECT_FALSE(r.Choice.has_value()) << c.Case;
    EXPECT_EQ(r.Problem.toStdString(), std::string(c.Problem)) << c.Case;
  }
}

// Takes one nested model through drawing, the boxes, the note and the clipboard, then shows that
// editing a box gives it up.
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
    // Index 0 is passed over because the model is 0 at distance 0, without the nugget. Every
    // seventh point is enough to catch a wrong structure or sill.
    const double h = f.State.Curve[i].Distance;
    EXPECT_NEAR(f.State.Curve[i].Semivariance, 0.5 + Spherical(h, 30) + 2 * Spherical(h, 90), 1e-12) << h;
  }
  EXPECT_EQ(f.Window->Nugget()->text(), QStringLiteral("0.5"));
  // The Sill box shows 0.5 + 1 + 2 = 3.5, not the partial sill of one structure.
  EXPECT_EQ(f.Window->Sill()->text(), QStringLiteral("3.5")) << "the total sill";
  EXPECT_EQ(f.Text(QStringLiteral("FitLabel")), QStringLiteral("Structures: Sph + Sph"));

  f.Find<QAction>(QStringLiteral("CopyModelGstat"))->trigger();
  // The gstat text nests inside out: the first structure is the innermost vgm call and carries the
  // nugget, and the last one is outermost.
  EXPECT_EQ(QGuiApplication::clipboard()->text().trimmed(), QStringLiteral("vgm(2, \"Sph\", 90, add.to = vgm(1, \"Sph\", 30, nugget = 0.5))"));

  // Typing into a box is the classic model of the boxes again.
  f.Window->Range()->setFocus();
  // With the old text selected, the typed 40 replaces it instead of being added to it.
  f.Window->Range()->selectAll();
  QTest::keyClicks(f.Window->Range(), QStringLiteral("40"));
  // The nested model goes as soon as a key is typed; the box need not be left first.
  EXPECT_FALSE(f.State.Structures.has_value());
  EXPECT_TRUE(f.Text(QStringLiteral("FitLabel")).isEmpty());
}

// Opens `file` from the examples as `name` and calculates with bins of
// `bin` up to `max`, through the prompts.
void OpenAndCalculate(WindowFixture& f, const QString& file, const QString& name, const QString& bin, const QString& max) {
  f.Services.FileAnswers.push_back(FileChoice{testing::ExamplePath(file), file});
  // The prompts take these in order: the name is asked by Open, the bin size and the maximum
  // distance by Calculate.
  f.Services.TextAnswers = {name, bin, max};
  f.Services.MessageAnswers = {Answer::Yes};
  f.Find<QAction>(QStringLiteral("Open"))->trigger();
  f.Find<QAction>(QStringLiteral("Calculate"))->trigger();
  // A failed ASSERT leaves just this helper, so a calling test goes on after it.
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
  // The flag is set to a value that differs from the default, so that its reset can be seen below.
  nested.FitAnisotropy = true;
  f.Services.StructureAnswers.push_back(nested);
  f.Find<QAction>(QStringLiteral("ModelStructures"))->trigger();
  ASSERT_TRUE(f.State.Structures.has_value());
  // The fit record and the hold are written by hand, so the test needs no fit to have something
  // that must be cleared.
  f.State.LastNestedFit = NestedFitRecord{nested.Model, Weighting::Pairs, 1.0, std::nullopt};
  f.State.StructureHolds.Nugget = true;

  // A point chosen and one masked on the location map of the old file.
  f.Find<QAction>(QStringLiteral("LocationMap"))->trigger();
  auto* map = f.Window->findChild<LocationMapWindow*>(QStringLiteral("LocationMapWindow"));
  ASSERT_TRUE(map);
  // Masking a line gives new bins of the same file, which must keep the nested model, in contrast
  // to opening another file.
  SetMaskedLines(*f.Window, {5}, true);
  EXPECT_FALSE(f.Window->FitNoteText().isEmpty()) << "new bins of the same model still name its structures";
  // Chosen after the masking, so both are present on the map when the next file is opened.
  map->SelectPoint(7);

  f.Services.FileAnswers.push_back(FileChoice{testing::ExamplePath(QStringLiteral("copper_ore.csv")), QStringLiteral("copper_ore.csv")});
  // Just the name is queued, because this step stops after Open to look at the map before anything
  // is calculated.
  f.Services.TextAnswers = {QStringLiteral("Copper")};
  f.Find<QAction>(QStringLiteral("Open"))->trigger();
  // Before any calculation, the map shows the new file: its name, no mask, no choice.
  EXPECT_EQ(map->Decorations().Title, QStringLiteral("Copper"));
  EXPECT_FALSE(map->Selected().has_value());
  EXPECT_TRUE(map->Decorations().Masked.empty());
  EXPECT_TRUE(f.State.MaskedLines.empty());

  // Calculate is run on its own here, so its two answers and the confirmation are queued now.
  f.Services.TextAnswers = {QStringLiteral("100"), QStringLiteral("1000")};
  f.Services.MessageAnswers = {Answer::Yes};
  f.Find<QAction>(QStringLiteral("Calculate"))->trigger();
  ASSERT_TRUE(f.State.IsCalculated);
  EXPECT_FALSE(f.State.Structures.has_value());
  EXPECT_FALSE(f.State.LastNestedFit.has_value());
  EXPECT_FALSE(f.State.FitAnisotropy);
  EXPECT_FALSE(f.State.StructureHolds.Nugget) << "a hold of the old model is no hold of the next";
  // The curves per direction belong to the old anisotropic model and must go with it.
  EXPECT_TRUE(f.State.DirectionCurves.empty());
  EXPECT_TRUE(f.Text(QStringLiteral("FitLabel")).isEmpty());
  // The curve is the boxes' spherical model, computed here from their texts.
  EXPECT_EQ(f.Window->Model()->currentText(), QStringLiteral("Spherical"));
  // The boxes are the source of the expected curve: whatever default values were chosen, the
  // drawing must agree with the texts the user sees.
  const double nugget = f.Window->Nugget()->text().toDouble();
  const double sill = f.Window->Sill()->text().toDouble();
  const double range = f.Window->Range()->text().toDouble();
  // The reference formula below divides by the range, so the test stops on 0.
  ASSERT_GT(range, 0);
  for (std::size_t i = 1; i < f.State.Curve.size(); i += 9) {
    const double h = f.State.Curve[i].Distance;
    // The Sill box holds the total sill, so the spherical part is sill - nugget. The tolerance
    // grows with the sill because the values are in the units of the data.
    EXPECT_NEAR(f.State.Curve[i].Semivariance, nugget + (sill - nugget) * Spherical(h, range), 1e-9 * sill) << h;
  }
  f.Find<QAction>(QStringLiteral("CopyModelGstat"))->trigger();
  const QString copied = QGuiApplication::clipboard()->text();
  // One structure and no anisotropy in the copied text show that nothing of the nested model is
  // left in it.
  EXPECT_EQ(copied.count(QStringLiteral("\"Sph\"")), 1) << copied.toStdString();
  EXPECT_FALSE(copied.contains(QStringLiteral("anis"))) << copied.toStdString();
}

TEST(ModelStructures, AnAnisotropicModelHasACurveInEachDirection) {
  // Major axis north, minor range half the major: at azimuth 90 a lag h
  // acts as 2h, at 0 as h.
  WindowFixture f;
  testing::FakeCalculation(f.State, 10);
  // The directions are added before the results are shown, and the options and the direction list
  // name the same azimuths in the same order. The directions need no bins, since the curves come
  // from the model.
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
  // One curve for each direction, in the order of the azimuths: index 0 is azimuth 0 and index 1
  // is azimuth 90.
  ASSERT_EQ(f.State.DirectionCurves.size(), 2u);
  for (std::size_t i = 1; i < f.State.Curve.size(); i += 5) {
    const double h = f.State.DirectionCurves[0][i].Distance;
    EXPECT_NEAR(f.State.DirectionCurves[0][i].Semivariance, Spherical(h, 60), 1e-12) << h;
    // With a range of 60, a lag of 30 across the axis acts as 60 and already reaches the sill of
    // 1, while along the axis it gives 0.6875.
    EXPECT_NEAR(f.State.DirectionCurves[1][i].Semivariance, Spherical(2 * h, 60), 1e-12) << h;
  }
}

TEST(ModelStructures, FitModelFindsTheNestedModelBehindExactBins) {
  // Bins that lie on 0.5 + 1 Sph(h, 30) + 2 Sph(h, 90): the fit from other
  // ranges finds it, with a criterion of about 0.
  WindowFixture f;
  // Twenty bins of 10 reach 200, well beyond the longer range of 90, so the bins show the sill as
  // well as both bends.
  testing::FakeCalculation(f.State, 20);
  for (std::size_t k = 1; k < f.State.Result.Bins.size(); ++k) {
    LagBin& bin = f.State.Result.Bins[k];
    bin.PairCount = 50;
    // The model is evaluated at the mean distance, not at the bin's end: the bin of 10 lies at 5,
    // the bin of 20 at 15.
    bin.MeanDistance = bin.BinDistance - 5;
    bin.Semivariance = 0.5 + Spherical(bin.MeanDistance, 30) + 2 * Spherical(bin.MeanDistance, 90);
  }
  // The bins were overwritten by hand, so the maximum has to be set to match: 0.5 + 1 + 2 = 3.5.
  f.State.Result.MaxSemivariance = 3.5;
  testing::ShowResultsOfState(f);
  ModelStructuresChoice start;
  // Both starting ranges are too long and the sills are equal, so the fit must move the ranges and
  // the sills to reach the answer.
  start.Model.Structures = {{Model::Spherical, 1.0, 50.0, std::nullopt}, {Model::Spherical, 1.0, 150.0, std::nullopt}};
  f.Services.StructureAnswers.push_back(start);
  f.Find<QAction>(QStringLiteral("ModelStructures"))->trigger();
  f.Find<QAction>(QStringLiteral("FitModel"))->trigger();
  ASSERT_TRUE(f.State.Structures.has_value());
  // The fit writes its result over the chosen model in the state, which is why the fitted values
  // are read from the same place.
  const VariogramModel& fitted = *f.State.Structures;
  ASSERT_EQ(fitted.Structures.size(), 2u);
  EXPECT_NEAR(fitted.Nugget, 0.5, 1e-6);
  // The fit keeps the order of the structures: the one that started shorter ends as the one of
  // range 30.
  EXPECT_NEAR(fitted.Structures[0].PartialSill, 1.0, 1e-6);
  EXPECT_NEAR(fitted.Structures[0].Range, 30.0, 1e-4);
  EXPECT_NEAR(fitted.Structures[1].PartialSill, 2.0, 1e-6);
  EXPECT_NEAR(fitted.Structures[1].Range, 90.0, 1e-4);
  ASSERT_TRUE(f.State.LastNestedFit.has_value());
  EXPECT_LT(f.State.LastNestedFit->WeightedSS, 1e-12);
  EXPECT_EQ(f.Text(QStringLiteral("FitLabel")), QStringLiteral("Fitted: weights npairs/h2"));
}

// Operates the real dialog with keys and clicks and reads the choice it returns. Rows are counted
// from 1 in the box names and from 0 in the holds, so HoldSill1 sets PartialSill[0] and HoldRange2
// sets Range[1].
TEST(ModelStructures, TheDialogHoldsWhatItsBoxesTickAndBoundsTheRanges) {
  WindowFixture f;
  ModelStructuresChoice current;
  current.Model.Nugget = 0.1;
  current.Model.Structures = {{Model::Spherical, 0.5, 60.0, std::nullopt}, {Model::Exponential, 1.0, 300.0, std::nullopt}};
  current.Model.Anis = Anisotropy{35.410688163227555, 0.5};
  current.FitAnisotropy = true;
  QString azimuth_text;
  // Starts as true, so the check below also fails if the code that reads the box never ran.
  bool ratio_hold_enabled = true;
  // Queued before the dialog is opened, because the call that opens it does not return until it is
  // closed. The function then runs in the dialog's own event loop.
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    azimuth_text = dialog->findChild<QLineEdit*>(QStringLiteral("StructuresAzimuth"))->text();
    for (const char* name : {"HoldNugget", "HoldRange2", "HoldSill1", "HoldAzimuth"}) {
      auto* box = dialog->findChild<QCheckBox*>(QString::fromLatin1(name));
      ASSERT_NE(box, nullptr) << name;
      // Space toggles the check box that has the focus, as it does for a user.
      box->setFocus();
      QTest::keyClick(box, Qt::Key_Space);
    }
    // Not fitting the anisotropy holds it whole: its hold boxes are off.
    auto* fit = dialog->findChild<QCheckBox*>(QStringLiteral("StructuresFitAnisotropy"));
    QTest::keyClick(fit, Qt::Key_Space);
    ratio_hold_enabled = dialog->findChild<QCheckBox*>(QStringLiteral("HoldRatio"))->isEnabled();
    // The second press turns the fitting on again. The choice must then have FitAnisotropy set,
    // and the azimuth hold ticked earlier must still be there.
    QTest::keyClick(fit, Qt::Key_Space);
    auto* bound = dialog->findChild<QLineEdit*>(QStringLiteral("StructuresRangeMax"));
    QTest::keyClicks(bound, QStringLiteral("900"));
    QTest::mouseClick(dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
  });
  const std::optional<ModelStructuresChoice> chosen = RunModelStructuresDialog(f.Window.get(), current, true, 100, false);
  // 35.410688 is shown as 35.4, so the box shows a rounded form of the stored value.
  EXPECT_EQ(azimuth_text, QStringLiteral("35.4")) << "the azimuth to a tenth of a degree";
  EXPECT_FALSE(ratio_hold_enabled);
  ASSERT_TRUE(chosen.has_value());
  EXPECT_TRUE(chosen->Holds.Nugget);
  EXPECT_TRUE(chosen->Holds.PartialSill[0]);
  EXPECT_FALSE(chosen->Holds.PartialSill[1]);
  EXPECT_FALSE(chosen->Holds.Range[0]);
  EXPECT_TRUE(chosen->Holds.Range[1]);
  EXPECT_TRUE(chosen->Holds.Azimuth);
  EXPECT_FALSE(chosen->Holds.Ratio);
  EXPECT_EQ(chosen->Holds.RangeMax, 900.0);
  EXPECT_TRUE(chosen->FitAnisotropy);
}

// Bins in directions 30 and 120 that lie on nugget 0.1 + Sph(1, 60) with
// the anisotropy (30°, 0.5).
void TwoDirectionsOfAnAnisotropicModel(WindowFixture& f) {
  testing::FakeCalculation(f.State, 20);
  f.State.Result.Options.Azimuths = {30, 120};
  for (const double azimuth : {30.0, 120.0}) {
    // Each direction starts from its own copy of the overall bins, so changing one leaves the
    // other and the overall bins alone.
    DirectionalBins direction{azimuth, f.State.Result.Bins};
    // Azimuth 30 is the major axis, where distances count as they are. At 120, right across it,
    // the ratio 0.5 makes a distance count double.
    const double stretch = azimuth == 30.0 ? 1.0 : 2.0;
    for (std::size_t k = 1; k < direction.Bins.size(); ++k) {
      LagBin& bin = direction.Bins[k];
      bin.PairCount = 50;
      // At a mean distance of 25 this gives about 0.689 along 30 and, with 25 acting as 50, about
      // 1.061 along 120.
      bin.Semivariance = 0.1 + Spherical(bin.MeanDistance * stretch, 60);
    }
    f.State.Result.Directions.push_back(direction);
  }
  // The total sill of the model, 0.1 + 1, set by hand because the bins were.
  f.State.Result.MaxSemivariance = 1.1;
  testing::ShowResultsOfState(f);
}

TEST(ModelStructures, OnTwoDirectionsFitModelHoldsTheAzimuthFitsTheRatioAndSaysSo) {
  // Two directions (a click on the map gives two) cannot tell the azimuth
  // from the ratio: the first direction's azimuth is held, the ratio fitted.
  WindowFixture f;
  TwoDirectionsOfAnAnisotropicModel(f);
  // Applied without the dialog. It starts from azimuth 0 and ratio 1, which is isotropic, so
  // neither of the expected values is there beforehand.
  ApplyModelStructures(*f.Window, VariogramModel{0.0, {{Model::Spherical, 1.0, 50.0, std::nullopt}}, Anisotropy{0.0, 1.0}}, true);
  // Cleared so that the messages counted below are those of the fit alone.
  f.Services.Calls.clear();
  FitModelStructures(*f.Window);
  ASSERT_TRUE(f.State.Structures.has_value());
  const VariogramModel& fitted = *f.State.Structures;
  ASSERT_TRUE(fitted.Anis.has_value());
  // Compared exactly because the value is held, not fitted: it is taken from the first direction
  // and replaces the starting azimuth of 0.
  EXPECT_EQ(fitted.Anis->Azimuth, 30.0);
  EXPECT_NEAR(fitted.Anis->Ratio, 0.5, 1e-6);
  EXPECT_NEAR(fitted.Structures[0].Range, 60.0, 1e-4);
  EXPECT_NEAR(fitted.Nugget, 0.1, 1e-6);
  // The note, which the label shows whole or cut at a word with the rest in its tooltip.
  EXPECT_EQ(f.Window->FitNoteText(), QStringLiteral("Fitted: weights npairs/h2, azimuth 30\u00B0 held"));
  QStringList messages;
  for (const auto& call : f.Services.Calls) {
    if (call.Kind == QStringLiteral("ShowMessage")) messages << call.Text;
  }
  // The message is indexed below, and the user should be told once, not several times.
  ASSERT_EQ(messages.size(), 1);
  EXPECT_EQ(messages[0], QStringLiteral("Two directions cannot tell the azimuth and the ratio apart: the azimuth was held at 30\u00B0 (the "
                                        "first direction's) and the ratio fitted, 0.5. Calculate three or more directions to fit both."));
}

// With the ratio held, the azimuth is the one free part of the anisotropy, so it can be fitted
// even on two directions. This is the reverse of the test above, where neither was held.
TEST(ModelStructures, FitModelKeepsTheHeldValuesOfTheDialog) {
  WindowFixture f;
  TwoDirectionsOfAnAnisotropicModel(f);
  ModelStructuresChoice start;
  // The held values differ from those behind the bins, nugget 0.25 against 0.1 and ratio 0.7
  // against 0.5, so a fit that ignored the holds would move them.
  start.Model = VariogramModel{0.25, {{Model::Spherical, 1.0, 50.0, std::nullopt}}, Anisotropy{35.410688163227555, 0.7}};
  start.FitAnisotropy = true;
  start.Holds.Nugget = true;
  start.Holds.Ratio = true;
  f.Services.StructureAnswers.push_back(start);
  f.Find<QAction>(QStringLiteral("ModelStructures"))->trigger();
  // The tooltip gives the azimuth to a tenth of a degree, although the model keeps all its digits.
  EXPECT_TRUE(f.Window->FitNoteLabel()->toolTip().contains(QStringLiteral("anisotropy 35.4\u00B0")))
      << f.Window->FitNoteLabel()->toolTip().toStdString();
  FitModelStructures(*f.Window);
  ASSERT_TRUE(f.State.Structures.has_value());
  // Exact comparisons, since a held value must come through the fit unchanged and not merely stay
  // close.
  EXPECT_EQ(f.State.Structures->Nugget, 0.25);
  EXPECT_EQ(f.State.Structures->Anis->Ratio, 0.7);
  EXPECT_NE(f.State.Structures->Anis->Azimuth, 35.410688163227555) << "the azimuth is fitted";
  EXPECT_EQ(f.State.StructureHolds, start.Holds) << "the holds stay for the next fit";
  // After the fit the starting azimuth must not show up in the tooltip with more digits than a
  // tenth.
  EXPECT_FALSE(f.Window->FitNoteLabel()->toolTip().contains(QStringLiteral("35.41")));
}

}  // namespace
}  // namespace kardelo
