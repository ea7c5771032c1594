// The window's anisotropic fit on points with an elevation: Fit Model fits
// one 3-D anisotropy to the directions with their dips, each direction's
// curve follows the 3-D model along its unit vector, and Copy Model copies
// the 3-D model. The expected figures are those of
// scripts/fit3d-batch-oracle.sh (a scipy multi-start search on the same
// bins: field3d.csv's v1, bins of 20 to 200, eight gamv directions).

#include <gtest/gtest.h>

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <cmath>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/models/Anisotropy3d.h"
#include "ui/commands/OpenCommand.h"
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

TEST(Fit3dWindow, FitModelFitsThe3dAnisotropyDrawsEachDirectionAndCopiesIt) {
  WindowFixture f;
  const double az[] = {0, 45, 90, 135, 0, 45, 135, 90}, dip[] = {0, 0, 0, 0, -90, -45, -45, -30};
  std::vector<std::pair<double, double>> eight;
  for (int i = 0; i < 8; ++i) eight.emplace_back(az[i], dip[i]);
  OpenField(f, eight);
  if (HasFatalFailure()) return;

  ModelStructuresChoice sph;
  sph.Model = VariogramModel{0.1, {{Model::Spherical, 1.0, 100.0, std::nullopt}}, Anisotropy{0.0, 1.0}};
  sph.FitAnisotropy = true;
  f.Services.StructureAnswers.push_back(sph);
  f.Find<QAction>(QStringLiteral("ModelStructures"))->trigger();
  f.Services.Calls.clear();
  f.Find<QAction>(QStringLiteral("FitModel"))->trigger();
  const VariogramModel3d* fitted = f.State.Model3d();
  ASSERT_NE(fitted, nullptr) << (f.Services.CallsOf(QStringLiteral("ShowMessage")).empty()
                                     ? std::string()
                                     : f.Services.CallsOf(QStringLiteral("ShowMessage")).back().Text.toStdString());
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
  f.Find<QAction>(QStringLiteral("FitModel"))->trigger();
  const VariogramModel3d* fitted = f.State.Model3d();
  ASSERT_NE(fitted, nullptr);
  EXPECT_EQ(fitted->Anis.Ang1, 30.0);
  EXPECT_EQ(fitted->Anis.Ang2, 0.0);
  EXPECT_EQ(fitted->Anis.Ang3, 0.0);
  EXPECT_EQ(fitted->Anis.Anis2, 1.0);
  EXPECT_LT(fitted->Anis.Anis1, 1.0);
  ASSERT_EQ(f.Services.CallsOf(QStringLiteral("ShowMessage")).size(), 1u);
  EXPECT_TRUE(f.Services.CallsOf(QStringLiteral("ShowMessage")).back().Text.contains(QStringLiteral("Held: ang1, ang2, ang3, anis2.")))
      << f.Services.CallsOf(QStringLiteral("ShowMessage")).back().Text.toStdString();
}

}  // namespace
}  // namespace kardelo
