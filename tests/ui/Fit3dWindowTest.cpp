// The window's anisotropic fit on points with an elevation: Fit Model fits
// one 3-D anisotropy to the directions with their dips, each direction's
// curve follows the 3-D model along its unit vector, and Copy Model copies
// the 3-D model. The expected figures are those of
// scripts/fit3d-batch-oracle.sh (a scipy multi-start search on the same
// bins: field3d.csv's v1, bins of 20 to 200, eight gamv directions), of
// kardelo-batch on the same file and options, and of
// scripts/win3d-cv-oracle.sh (the batch's --cv, checked there by gstat's
// krige.cv). The fit runs off the window's thread: a test waits for it.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cmath>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/models/Anisotropy3d.h"
#include "ui/commands/Fit3dCommand.h"
#include "ui/commands/OpenCommand.h"
#include "ui/dialogs/ModelStructuresDialog.h"
#include "ui/windows/CrossValidationWindow.h"
#include "tests/ui/GuiTestSupport.h"

namespace kardelo {
namespace {

using testing::WindowFixture;

// Opens field3d.csv (x, y, elevation z, v1) with bins of 20 to 200 and
// calculates it in the directions (azimuth, dip) given.
void OpenField(WindowFixture& f, const std::vector<std::pair<double, double>>& azimuthsAndDips) {
  const std::string path = std::string(KARDELO_SOURCE_DIR) + "/tests/core/data/field3d.csv";
  ImportChoice choice{{0, 1, 3}, {}};
  choice.Columns.Elevation = 2;
  f.Services.ImportAnswers.push_back(choice);
  f.Services.TextAnswers = {QStringLiteral("v1"), QStringLiteral("20"), QStringLiteral("200")};
  f.Services.MessageAnswers = {Answer::Yes};
  ASSERT_TRUE(OpenSampleFile(*f.Window, {QString::fromStdString(path), QStringLiteral("field3d.csv")}));
  ASSERT_TRUE(f.State.Points->HasElevation());
  VariogramOptions directions;
  for (const auto& [azimuth, dip] : azimuthsAndDips) {
    directions.Azimuths.push_back(azimuth);
    directions.Dips.push_back(DirectionDip{dip});
  }
  f.Services.DirectionAnswers.push_back(directions);
  f.Find<QAction>(QStringLiteral("Directions"))->trigger();
  f.Find<QAction>(QStringLiteral("Calculate"))->trigger();
  ASSERT_TRUE(f.State.IsCalculated);
  ASSERT_EQ(f.State.Result.Directions.size(), azimuthsAndDips.size());
}

// The eight gamv directions of the batch's oracle.
const double kAz[] = {0, 45, 90, 135, 0, 45, 135, 90}, kDip[] = {0, 0, 0, 0, -90, -45, -45, -30};

std::vector<std::pair<double, double>> EightDirections() {
  std::vector<std::pair<double, double>> eight;
  for (int i = 0; i < 8; ++i) eight.emplace_back(kAz[i], kDip[i]);
  return eight;
}

// Fit Model, and the wait for its answer on the window's thread.
void FitAndWait(WindowFixture& f) {
  f.Find<QAction>(QStringLiteral("FitModel"))->trigger();
  auto* job = f.Window->findChild<Fit3dJob*>(QStringLiteral("Fit3dJob"));
  ASSERT_NE(job, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([job] { return !job->Busy(); }, 120000));
}

// One spherical structure from (0.1, 1, 100), its anisotropy fitted in 3-D.
ModelStructuresChoice SphereToFit() {
  ModelStructuresChoice sph;
  sph.Model = VariogramModel{0.1, {{Model::Spherical, 1.0, 100.0, std::nullopt}}, Anisotropy{0.0, 1.0}};
  sph.FitAnisotropy = true;
  sph.InDepth = AnisotropyInDepth{};
  return sph;
}

std::string LastMessage(const WindowFixture& f) {
  const auto calls = f.Services.CallsOf(QStringLiteral("ShowMessage"));
  return calls.empty() ? std::string() : calls.back().Text.toStdString();
}

TEST(Fit3dWindow, FitModelFitsThe3dAnisotropyDrawsEachDirectionAndCopiesIt) {
  WindowFixture f;
  const double* az = kAz;
  const double* dip = kDip;
  OpenField(f, EightDirections());
  if (HasFatalFailure()) return;

  ModelStructuresChoice sph;
  sph.Model = VariogramModel{0.1, {{Model::Spherical, 1.0, 100.0, std::nullopt}}, Anisotropy{0.0, 1.0}};
  sph.FitAnisotropy = true;
  f.Services.StructureAnswers.push_back(sph);
  f.Find<QAction>(QStringLiteral("ModelStructures"))->trigger();
  f.Services.Calls.clear();
  FitAndWait(f);
  if (HasFatalFailure()) return;
  const VariogramModel3d* fitted = f.State.Model3d();
  ASSERT_NE(fitted, nullptr) << LastMessage(f);
  EXPECT_NEAR(fitted->Model.Nugget, 0.2424736, 2e-6);
  ASSERT_EQ(fitted->Model.Structures.size(), 1u);
  EXPECT_NEAR(fitted->Model.Structures[0].PartialSill, 0.75474541, 2e-6);
  EXPECT_NEAR(fitted->Model.Structures[0].Range, 131.9318, 2e-3);
  EXPECT_NEAR(fitted->Anis.Ang1, 18.844511, 1e-3);
  EXPECT_NEAR(fitted->Anis.Ang2, -31.019492, 1e-3);
  EXPECT_NEAR(fitted->Anis.Ang3, 177.75785, 1e-3);
  EXPECT_NEAR(fitted->Anis.Anis1, 0.50837814, 1e-6);
  EXPECT_NEAR(fitted->Anis.Anis2, 0.36840936, 1e-6);
  ASSERT_EQ(f.Services.CallsOf(QStringLiteral("ShowMessage")).size(), 1u);
  EXPECT_TRUE(f.Services.CallsOf(QStringLiteral("ShowMessage")).back().Text.startsWith(QStringLiteral("The 3-D anisotropy: ang1 18.84")));

  // Each direction's curve: the nugget plus the spherical rise at the
  // anisotropic distance, written out here from the rotation's rows.
  ASSERT_EQ(f.State.DirectionCurves.size(), 8u);
  const double p = (90 - fitted->Anis.Ang1) * M_PI / 180, q = -fitted->Anis.Ang2 * M_PI / 180, t = fitted->Anis.Ang3 * M_PI / 180;
  for (int i = 0; i < 8; ++i) {
    const double u[3] = {std::sin(az[i] * M_PI / 180) * std::cos(dip[i] * M_PI / 180), std::cos(az[i] * M_PI / 180) * std::cos(dip[i] * M_PI / 180),
                         std::sin(dip[i] * M_PI / 180)};
    const CurvePoint& point = f.State.DirectionCurves[static_cast<std::size_t>(i)][30];  // 60 from the origin
    const double h = point.Distance;
    const double r1 = std::cos(q) * std::cos(p) * u[0] + std::cos(q) * std::sin(p) * u[1] - std::sin(q) * u[2];
    const double r2 = ((-std::cos(t) * std::sin(p) + std::sin(t) * std::sin(q) * std::cos(p)) * u[0] +
                       (std::cos(t) * std::cos(p) + std::sin(t) * std::sin(q) * std::sin(p)) * u[1] + std::sin(t) * std::cos(q) * u[2]) /
                      fitted->Anis.Anis1;
    const double r3 = ((std::sin(t) * std::sin(p) + std::cos(t) * std::sin(q) * std::cos(p)) * u[0] +
                       (-std::sin(t) * std::cos(p) + std::cos(t) * std::sin(q) * std::sin(p)) * u[1] + std::cos(t) * std::cos(q) * u[2]) /
                      fitted->Anis.Anis2;
    const double d = h * std::sqrt(r1 * r1 + r2 * r2 + r3 * r3) / fitted->Model.Structures[0].Range;
    const double rise = d < 1 ? 1.5 * d - 0.5 * d * d * d : 1.0;
    EXPECT_NEAR(point.Semivariance, fitted->Model.Nugget + fitted->Model.Structures[0].PartialSill * rise, 1e-12) << "direction " << i;
  }

  f.Find<QAction>(QStringLiteral("CopyModelGstat"))->trigger();
  const QString copied = QGuiApplication::clipboard()->text();
  EXPECT_TRUE(copied.contains(QStringLiteral("anis = c(18.84"))) << copied.toStdString();
  EXPECT_TRUE(copied.contains(QStringLiteral(", 328.98"))) << "the dip in gstat's [0, 360): " << copied.toStdString();

  // Other structures leave the fitted ones, and with them the 3-D model.
  sph.FitAnisotropy = false;
  f.Services.StructureAnswers.push_back(sph);
  f.Find<QAction>(QStringLiteral("ModelStructures"))->trigger();
  EXPECT_EQ(f.State.Model3d(), nullptr);
  EXPECT_TRUE(f.State.DirectionCurves.empty());
}

// Two horizontal directions tell the major range and anis1 only: the
// dialog's azimuth, held by its Hold box, is ang1; ang2 and ang3 are held
// at 0 and anis2 at 1, and the message names them.
TEST(Fit3dWindow, WhatTheDirectionsCannotTellIsHeldAndNamed) {
  WindowFixture f;
  OpenField(f, {{0, 0}, {90, 0}});
  if (HasFatalFailure()) return;
  ModelStructuresChoice sph;
  sph.Model = VariogramModel{0.1, {{Model::Spherical, 1.0, 100.0, std::nullopt}}, Anisotropy{30.0, 1.0}};
  sph.FitAnisotropy = true;
  sph.Holds.Azimuth = true;
  f.Services.StructureAnswers.push_back(sph);
  f.Find<QAction>(QStringLiteral("ModelStructures"))->trigger();
  f.Services.Calls.clear();
  FitAndWait(f);
  if (HasFatalFailure()) return;
  const VariogramModel3d* fitted = f.State.Model3d();
  ASSERT_NE(fitted, nullptr);
  EXPECT_EQ(fitted->Anis.Ang1, 30.0);
  EXPECT_EQ(fitted->Anis.Ang2, 0.0);
  EXPECT_EQ(fitted->Anis.Ang3, 0.0);
  EXPECT_EQ(fitted->Anis.Anis2, 1.0);
  EXPECT_LT(fitted->Anis.Anis1, 1.0);
  ASSERT_EQ(f.Services.CallsOf(QStringLiteral("ShowMessage")).size(), 1u);
  EXPECT_TRUE(f.Services.CallsOf(QStringLiteral("ShowMessage")).back().Text.contains(QStringLiteral("Held: ang1=30 (held in the dialog), ang2=0 (undetermined by the directions), "
                                                                                         "ang3=0 (undetermined by the directions), anis2=1 (undetermined by the directions).")))
      << f.Services.CallsOf(QStringLiteral("ShowMessage")).back().Text.toStdString();
}


// The dialog of a 3-D file shows the five numbers at six digits and gives
// back what its boxes say; a 2-D file's dialog has none of the 3-D boxes
// and its original texts.
TEST(Fit3dWindow, TheDialogOfA3dFileHoldsTheFiveNumbersAndA2dFileKeepsItsOwn) {
  WindowFixture f;
  ModelStructuresChoice current = SphereToFit();
  current.Model.Anis = Anisotropy{18.844511, 0.50837814};
  current.InDepth->Ang2 = -31.019492;
  current.InDepth->Ang3 = 177.75785;
  current.InDepth->Anis2 = 0.36840936;
  current.InDepth->Holds.HoldAng3 = true;
  QStringList shown;
  bool tilt_held = false;
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    for (const char* name : {"StructuresAzimuth", "StructuresDip", "StructuresTilt", "StructuresRatio", "StructuresVertical"}) {
      auto* box = dialog->findChild<QLineEdit*>(QString::fromLatin1(name));
      ASSERT_NE(box, nullptr) << name;
      shown << box->text();
    }
    tilt_held = dialog->findChild<QCheckBox*>(QStringLiteral("HoldTilt"))->isChecked();
    QTest::keyClick(dialog->findChild<QCheckBox*>(QStringLiteral("HoldDip")), Qt::Key_Space);
    auto* vertical = dialog->findChild<QLineEdit*>(QStringLiteral("StructuresVertical"));
    vertical->clear();
    QTest::keyClicks(vertical, QStringLiteral("0.25"));
    QTest::mouseClick(dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
  });
  const std::optional<ModelStructuresChoice> chosen = RunModelStructuresDialog(f.Window.get(), current, true, 100, false);
  EXPECT_EQ(shown, (QStringList{QStringLiteral("18.8445"), QStringLiteral("-31.0195"), QStringLiteral("177.758"), QStringLiteral("0.508378"),
                                QStringLiteral("0.368409")}));
  EXPECT_TRUE(tilt_held);
  ASSERT_TRUE(chosen.has_value());
  ASSERT_TRUE(chosen->Model.Anis.has_value());
  ASSERT_TRUE(chosen->InDepth.has_value());
  EXPECT_EQ(WholeAnisotropy(*chosen->Model.Anis, *chosen->InDepth), (Anisotropy3d{18.8445, -31.0195, 177.758, 0.508378, 0.25}));
  EXPECT_TRUE(chosen->FitAnisotropy);
  EXPECT_TRUE(chosen->InDepth->Holds.HoldAng2);
  EXPECT_TRUE(chosen->InDepth->Holds.HoldAng3);
  EXPECT_FALSE(chosen->InDepth->Holds.HoldAnis2);
  EXPECT_FALSE(chosen->InDepth->Holds.DownholeNugget);

  // The same model on a file in the plan.
  ModelStructuresChoice plan = current;
  plan.InDepth.reset();
  bool any_3d_box = true;
  QString fit_text;
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    any_3d_box = false;
    for (const char* name : {"StructuresDip", "StructuresTilt", "StructuresVertical", "HoldDip", "HoldTilt", "HoldVertical",
                             "StructuresDownholeNugget"}) {
      if (dialog->findChild<QWidget*>(QString::fromLatin1(name))) any_3d_box = true;
    }
    fit_text = dialog->findChild<QCheckBox*>(QStringLiteral("StructuresFitAnisotropy"))->text();
    dialog->reject();
  });
  EXPECT_FALSE(RunModelStructuresDialog(f.Window.get(), plan, true, 100, false).has_value());
  EXPECT_FALSE(any_3d_box);
  EXPECT_EQ(fit_text, QStringLiteral("&Fit the azimuth and ratio to the directions"));
}

// What the 3-D boxes refuse, and the azimuth that stays on the full circle
// in 3-D (a dipping axis at 200 is not the one at 20).
TEST(Fit3dWindow, TheThreeDimensionalBoxesAreReadAndRefusedInWords) {
  const auto texts = [](QString azimuth, QString dip, QString tilt, QString vertical) {
    StructureTexts t;
    t.Rows[0] = {QStringLiteral("Spherical"), QStringLiteral("1"), QStringLiteral("100"), false, false};
    t.Anisotropic = true;
    t.In3d = true;
    t.Azimuth = std::move(azimuth);
    t.Ratio = QStringLiteral("0.5");
    t.Dip = std::move(dip);
    t.Tilt = std::move(tilt);
    t.Vertical = std::move(vertical);
    return t;
  };
  const struct {
    StructureTexts Texts;
    QString Problem;
  } refused[] = {
      {texts("10", "down", "0", "0.5"), QStringLiteral("The dip of the anisotropy must be a number of degrees.")},
      {texts("10", "-30", "x", "0.5"), QStringLiteral("The tilt of the anisotropy must be a number of degrees.")},
      {texts("10", "-30", "0", "0"), QStringLiteral("The vertical anisotropy ratio must be above 0 and at most 1.")},
      {texts("10", "-30", "0", "1.5"), QStringLiteral("The vertical anisotropy ratio must be above 0 and at most 1.")},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.Problem.toStdString());
    const StructureReading reading = ReadStructureTexts(c.Texts, 50);
    EXPECT_FALSE(reading.Choice.has_value());
    EXPECT_EQ(reading.Problem, c.Problem);
  }
  StructureTexts both = texts("10", "-30", "0", "0.5");
  both.HoldNugget = true;
  both.DownholeNugget = true;
  EXPECT_EQ(ReadStructureTexts(both, 50).Problem,
            QStringLiteral("The nugget is either held or taken from the downhole variogram: untick one."));

  const struct {
    QString Typed;
    bool In3d;
    double Azimuth;
  } azimuths[] = {{QStringLiteral("200"), true, 200}, {QStringLiteral("-30"), true, 330}, {QStringLiteral("400"), true, 40},
                  {QStringLiteral("200"), false, 20}, {QStringLiteral("-30"), false, 150}};
  for (const auto& c : azimuths) {
    SCOPED_TRACE(c.Typed.toStdString() + (c.In3d ? " in 3-D" : " in the plan"));
    StructureTexts t = texts(c.Typed, "", "", "");
    t.In3d = c.In3d;
    const StructureReading reading = ReadStructureTexts(t, 50);
    ASSERT_TRUE(reading.Choice.has_value()) << reading.Problem.toStdString();
    EXPECT_DOUBLE_EQ(reading.Choice->Model.Anis->Azimuth, c.Azimuth);
    EXPECT_EQ(reading.Choice->InDepth.has_value(), c.In3d);
    if (c.In3d) {
      EXPECT_EQ(*reading.Choice->InDepth, AnisotropyInDepth{}) << "empty boxes: no dip, no tilt, a vertical ratio of 1";
    }
  }
}

// A 3-D model entered by hand is the state's 3-D model: each direction's
// curve follows it, and the dialog opens again on its five numbers.
TEST(Fit3dWindow, AModelEnteredByHandIsTheThreeDimensionalModel) {
  WindowFixture f;
  OpenField(f, EightDirections());
  if (HasFatalFailure()) return;
  ModelStructuresChoice entered = SphereToFit();
  entered.FitAnisotropy = false;
  entered.Model.Anis = Anisotropy{200.0, 0.5};
  *entered.InDepth = AnisotropyInDepth{-30.0, 10.0, 0.25, {}};
  f.Services.StructureAnswers.push_back(entered);
  f.Find<QAction>(QStringLiteral("ModelStructures"))->trigger();
  EXPECT_FALSE(f.Services.OfferedHoles) << "field3d.csv names no holes";
  const VariogramModel3d* model = f.State.Model3d();
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(model->Anis, (Anisotropy3d{200.0, -30.0, 10.0, 0.5, 0.25}));
  EXPECT_FALSE(model->Model.Anis.has_value()) << "the anisotropy is the 3-D one alone";
  ASSERT_EQ(f.State.DirectionCurves.size(), 8u);
  for (std::size_t i = 0; i < 8; ++i) {
    const CurvePoint& point = f.State.DirectionCurves[i][30];
    const std::array<double, 3> u = DirectionVector(kAz[i], kDip[i]);
    EXPECT_NEAR(point.Semivariance, EvaluateModelAt(*model, point.Distance * u[0], point.Distance * u[1], point.Distance * u[2]), 1e-12)
        << "direction " << i;
  }
  f.Services.StructureAnswers.push_back(std::nullopt);
  f.Find<QAction>(QStringLiteral("ModelStructures"))->trigger();
  ASSERT_FALSE(f.Services.OfferedStructures.empty());
  const ModelStructuresChoice& offered = f.Services.OfferedStructures.back();
  ASSERT_TRUE(offered.Model.Anis.has_value());
  ASSERT_TRUE(offered.InDepth.has_value());
  EXPECT_EQ(WholeAnisotropy(*offered.Model.Anis, *offered.InDepth), model->Anis);

  // Taken back to an isotropic model, there is no 3-D model left.
  ModelStructuresChoice isotropic = entered;
  isotropic.Model.Anis.reset();
  f.Services.StructureAnswers.push_back(isotropic);
  f.Find<QAction>(QStringLiteral("ModelStructures"))->trigger();
  EXPECT_EQ(f.State.Model3d(), nullptr);
  EXPECT_FALSE(f.State.Fitted3d.has_value());
}

// Holding ang2 at -20 keeps it and fits the rest as kardelo-batch's
// --fit --anisotropy --hold ang2=-20 on the same bins.
TEST(Fit3dWindow, AHeldDipIsKeptAndTheRestFittedAsTheBatchFitsThem) {
  WindowFixture f;
  OpenField(f, EightDirections());
  if (HasFatalFailure()) return;
  ModelStructuresChoice sph = SphereToFit();
  sph.InDepth->Ang2 = -20.0;
  sph.InDepth->Holds.HoldAng2 = true;
  f.Services.StructureAnswers.push_back(sph);
  f.Find<QAction>(QStringLiteral("ModelStructures"))->trigger();
  f.Services.Calls.clear();
  FitAndWait(f);
  if (HasFatalFailure()) return;
  const VariogramModel3d* fitted = f.State.Model3d();
  ASSERT_NE(fitted, nullptr) << LastMessage(f);
  EXPECT_EQ(fitted->Anis.Ang2, -20.0);
  EXPECT_NEAR(fitted->Model.Nugget, 0.24083140581922274, 2e-6);
  EXPECT_NEAR(fitted->Model.Structures[0].PartialSill, 0.75601861713005114, 2e-6);
  EXPECT_NEAR(fitted->Model.Structures[0].Range, 103.41484978426837, 2e-3);
  EXPECT_NEAR(fitted->Anis.Ang1, 30.528266581045099, 1e-3);
  EXPECT_NEAR(fitted->Anis.Ang3, 6.25058094971223, 1e-3);
  EXPECT_NEAR(fitted->Anis.Anis1, 0.63016788818952219, 1e-6);
  EXPECT_NEAR(fitted->Anis.Anis2, 0.47004033286109614, 1e-6);
  EXPECT_NE(LastMessage(f).find("Held: ang2=-20 (held in the dialog)."), std::string::npos) << LastMessage(f);
  EXPECT_TRUE(f.State.StructureHolds3d.HoldAng2) << "the fit keeps what it holds for the next one";
}

// The downhole switch takes the nugget from the pairs within holes, as
// kardelo-batch's --downhole-nugget on drillholes.csv (its oracle,
// scripts/downhole-nugget-oracle.py: 0.1110314168).
TEST(Fit3dWindow, TheDownholeSwitchTakesTheNuggetOfThePairsWithinHoles) {
  WindowFixture f;
  const std::string path = std::string(KARDELO_SOURCE_DIR) + "/tests/core/data/drillholes.csv";
  ImportChoice choice{{1, 2, 4}, {}};
  choice.Columns.Elevation = 3;
  choice.Columns.Hole = 0;
  f.Services.ImportAnswers.push_back(choice);
  f.Services.TextAnswers = {QStringLiteral("value"), QStringLiteral("4"), QStringLiteral("40")};
  f.Services.MessageAnswers = {Answer::Yes};
  ASSERT_TRUE(OpenSampleFile(*f.Window, {QString::fromStdString(path), QStringLiteral("drillholes.csv")}));
  ASSERT_TRUE(f.State.Points->HasHoles());
  VariogramOptions directions;
  directions.Azimuths = {0, 90, 0};
  directions.Dips = {DirectionDip{0}, DirectionDip{0}, DirectionDip{-90}};
  f.Services.DirectionAnswers.push_back(directions);
  f.Find<QAction>(QStringLiteral("Directions"))->trigger();
  f.Find<QAction>(QStringLiteral("Calculate"))->trigger();
  ASSERT_TRUE(f.State.IsCalculated);

  ModelStructuresChoice sph = SphereToFit();
  sph.InDepth->Holds.DownholeNugget = true;
  f.Services.StructureAnswers.push_back(sph);
  f.Find<QAction>(QStringLiteral("ModelStructures"))->trigger();
  EXPECT_TRUE(f.Services.OfferedHoles);
  f.Services.Calls.clear();
  FitAndWait(f);
  if (HasFatalFailure()) return;
  const VariogramModel3d* fitted = f.State.Model3d();
  ASSERT_NE(fitted, nullptr) << LastMessage(f);
  EXPECT_NEAR(fitted->Model.Nugget, 0.1110314168, 1e-8);
  EXPECT_NE(LastMessage(f).find("is the downhole variogram's, held"), std::string::npos) << LastMessage(f);
  // North, east and the vertical free both ratios; the message names what was held, as the batch does.
  EXPECT_NE(LastMessage(f).find("Held: ang1=0 (undetermined by the directions), ang2=0 (undetermined by the directions), "
                                "ang3=0 (undetermined by the directions)."),
            std::string::npos)
      << LastMessage(f);
}

// Cross-validation kriges with the 3-D model and says so: the figures of
// kardelo-batch's --cv --neighbours 16 after the same fit
// (scripts/win3d-cv-oracle.sh, which gstat's krige.cv matches).
TEST(Fit3dWindow, CrossValidationKrigesWithTheThreeDimensionalModel) {
  WindowFixture f;
  OpenField(f, EightDirections());
  if (HasFatalFailure()) return;
  f.Services.StructureAnswers.push_back(SphereToFit());
  f.Find<QAction>(QStringLiteral("ModelStructures"))->trigger();
  FitAndWait(f);
  if (HasFatalFailure()) return;
  ASSERT_NE(f.State.Model3d(), nullptr);
  f.Window->CrossValidationNeighbours().Nearest = 16;
  f.Find<QAction>(QStringLiteral("CrossValidate"))->trigger();
  auto* cv = f.Window->findChild<CrossValidationWindow*>(QStringLiteral("CrossValidationWindow"));
  ASSERT_NE(cv, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([cv] { return !cv->Busy(); }, 60000));
  ASSERT_EQ(cv->Rows().size(), 1200u);
  const struct {
    std::int64_t Line;
    double Predicted, Variance;
  } rows[] = {{2, 0.30568583505745139, 0.75796182533506617},
              {3, -0.23865720215137265, 0.55025913132322357},
              {4, 0.15795865531365638, 0.50529653867279178}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Line);
    const auto found = std::find_if(cv->Rows().begin(), cv->Rows().end(), [&](const CrossValidationRow& r) { return r.Line == row.Line; });
    ASSERT_NE(found, cv->Rows().end());
    // The batch's fit and the window's agree to the fit's tolerance, not to the last bit.
    EXPECT_NEAR(found->Predicted, row.Predicted, 1e-5);
    EXPECT_NEAR(found->Variance, row.Variance, 1e-5);
  }
  ASSERT_TRUE(f.State.LastCrossValidation.has_value());
  EXPECT_NEAR(f.State.LastCrossValidation->Results.Summary.Rmse, 0.71483389500295547, 1e-6);
  EXPECT_EQ(f.State.LastCrossValidation->Anis3d, f.State.Model3d()->Anis);
  const QString about = cv->findChild<QLabel*>(QStringLiteral("CrossValidationAbout"))->text();
  EXPECT_TRUE(about.contains(QStringLiteral("with the 3-D model: ")) && about.contains(QStringLiteral("3-D anisotropy ang1 18.84")))
      << about.toStdString();
}

// Another file opened while a fit runs: its result is dropped, the new
// file has no 3-D model and Cancel Fit is off again.
TEST(Fit3dWindow, AFileOpenedDuringAFitDropsItsResult) {
  WindowFixture f;
  OpenField(f, EightDirections());
  if (HasFatalFailure()) return;
  f.Services.StructureAnswers.push_back(SphereToFit());
  f.Find<QAction>(QStringLiteral("ModelStructures"))->trigger();
  f.Services.Calls.clear();
  f.Find<QAction>(QStringLiteral("FitModel"))->trigger();
  auto* job = f.Window->findChild<Fit3dJob*>(QStringLiteral("Fit3dJob"));
  ASSERT_NE(job, nullptr);
  EXPECT_TRUE(job->Busy());
  EXPECT_TRUE(f.Find<QAction>(QStringLiteral("CancelFit"))->isEnabled());

  const std::string path = std::string(KARDELO_SOURCE_DIR) + "/tests/core/data/drillholes.csv";
  ImportChoice choice{{1, 2, 4}, {}};
  choice.Columns.Elevation = 3;
  f.Services.ImportAnswers.push_back(choice);
  f.Services.TextAnswers = {QStringLiteral("value"), QStringLiteral("4"), QStringLiteral("40")};
  f.Services.MessageAnswers = {Answer::Yes};
  ASSERT_TRUE(OpenSampleFile(*f.Window, {QString::fromStdString(path), QStringLiteral("drillholes.csv")}));
  EXPECT_FALSE(job->Busy());
  EXPECT_FALSE(f.Find<QAction>(QStringLiteral("CancelFit"))->isEnabled());
  // The new file's variogram, its run's loop handling whatever the old fit posted.
  f.Find<QAction>(QStringLiteral("Calculate"))->trigger();
  ASSERT_TRUE(f.State.IsCalculated);
  EXPECT_FALSE(f.State.Fitted3d.has_value());
  EXPECT_FALSE(f.State.Structures.has_value());
  for (const auto& call : f.Services.CallsOf(QStringLiteral("ShowMessage"))) {
    EXPECT_FALSE(call.Text.startsWith(QStringLiteral("The 3-D anisotropy"))) << call.Text.toStdString();
  }
}

// Cancel Fit stops a fit (three structures: a second's search, stopped
// at once): the model stays as it was and nothing is said.
TEST(Fit3dWindow, CancelFitLeavesTheModelAsItWas) {
  WindowFixture f;
  OpenField(f, EightDirections());
  if (HasFatalFailure()) return;
  ModelStructuresChoice three = SphereToFit();
  three.Model.Structures = {{Model::Spherical, 0.4, 40.0, std::nullopt},
                            {Model::Exponential, 0.3, 100.0, std::nullopt},
                            {Model::Gaussian, 0.3, 150.0, std::nullopt}};
  f.Services.StructureAnswers.push_back(three);
  f.Find<QAction>(QStringLiteral("ModelStructures"))->trigger();
  const std::optional<VariogramModel3d> entered = f.State.Fitted3d;
  ASSERT_TRUE(entered.has_value());
  f.Services.Calls.clear();
  f.Find<QAction>(QStringLiteral("FitModel"))->trigger();
  EXPECT_EQ(f.Text(QStringLiteral("FitLabel")), QStringLiteral("Fitting in 3-D\u2026"));
  f.Find<QAction>(QStringLiteral("CancelFit"))->trigger();
  auto* job = f.Window->findChild<Fit3dJob*>(QStringLiteral("Fit3dJob"));
  ASSERT_NE(job, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([job] { return !job->Busy(); }, 120000));
  EXPECT_EQ(f.State.Fitted3d, entered);
  EXPECT_TRUE(f.Services.CallsOf(QStringLiteral("ShowMessage")).empty()) << LastMessage(f);
  EXPECT_EQ(f.Text(QStringLiteral("FitLabel")), QStringLiteral("Structures: Sph + Exp + Gau"));
  EXPECT_FALSE(f.Find<QAction>(QStringLiteral("CancelFit"))->isEnabled());
}

// What the fit started from decides whether its answer is taken: any
// other points, grid, directions or model since then, and it is not.
TEST(Fit3dWindow, AFitsAnswerIsTakenOnlyForTheStateItStartedFrom) {
  AnalysisState state;
  state.IsCalculated = true;
  state.Analysed = state.Points;
  state.Result.Grid = BinGrid{20, 200, 10};
  state.Result.Options.Azimuths = {0, 90};
  state.Structures = VariogramModel{0.1, {{Model::Spherical, 1.0, 100.0, std::nullopt}}, std::nullopt};
  state.Fitted3d = VariogramModel3d{*state.Structures, Anisotropy3d{10, -20, 0, 0.5, 0.5}};
  state.FitAnisotropy = true;
  const Fit3dStart started = Fit3dStart::Of(state);
  EXPECT_TRUE(started.StillShown(state));
  const struct {
    const char* What;
    void (*Change)(AnalysisState&);
  } changes[] = {
      {"another file's points", [](AnalysisState& s) { s.Points = std::make_shared<const SampleSet>(); }},
      {"other analysed values", [](AnalysisState& s) { s.Analysed = std::make_shared<const SampleSet>(); }},
      {"another grid", [](AnalysisState& s) { s.Result.Grid.MaxDistance = 180; }},
      {"other directions", [](AnalysisState& s) { s.Result.Options.Azimuths = {0, 45}; }},
      {"other structures", [](AnalysisState& s) { s.Structures->Nugget = 0.2; }},
      {"another 3-D model", [](AnalysisState& s) { s.Fitted3d->Anis.Ang2 = -30; }},
      {"other holds", [](AnalysisState& s) { s.StructureHolds3d.HoldAng3 = true; }},
      {"the anisotropy no longer fitted", [](AnalysisState& s) { s.FitAnisotropy = false; }},
      {"no variogram", [](AnalysisState& s) { s.IsCalculated = false; }},
  };
  for (const auto& c : changes) {
    SCOPED_TRACE(c.What);
    AnalysisState changed = state;
    c.Change(changed);
    EXPECT_FALSE(started.StillShown(changed));
  }
}

}  // namespace
}  // namespace kardelo
