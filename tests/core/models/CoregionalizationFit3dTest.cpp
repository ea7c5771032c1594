// Fitting a coregionalization with one 3-D anisotropy to exact directional
// bins, and what the fit refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <utility>

#include "core/models/Coregionalization.h"

namespace kardelo {
namespace {

struct Truth {
  double Ang1 = 20, Anis1 = 0.5, Anis2 = 0.25;  // ang2 = ang3 = 0: the major axis horizontal
};

// Two variables: nugget [0.1 0.02; 0.02 0.3], Spherical 40 [1 0.6; 0.6 0.8].
// Each direction's bins from the formula by hand: with the tilt and roll 0
// the lag h along (azimuth az, dip) has the components h cos(dip) cos(az -
// ang1) on the major axis, h cos(dip) sin(az - ang1) on the second and
// h sin(dip) on the vertical; the structure sees the root of the sum of
// their squares, each divided by its ratio.
CoregionalizationData ExactBins(const Truth& t, const std::vector<std::pair<double, double>>& directions) {
  const double nugget[2][2] = {{0.1, 0.02}, {0.02, 0.3}};
  const double sill[2][2] = {{1, 0.6}, {0.6, 0.8}};
  const double deg = std::numbers::pi / 180;
  const auto sph = [](double r) { return r >= 1 ? 1.0 : 1.5 * r - 0.5 * r * r * r; };
  CoregionalizationData data;
  data.Variables = {"A", "B"};
  for (const auto& [i, j] : {std::pair{0, 0}, std::pair{0, 1}, std::pair{1, 1}}) {
    PairVariogram pv{i, j, {}};
    pv.Bins.Grid.BinCount = 8;
    pv.Bins.Grid.MaxDistance = 45;
    for (const auto& [az, dip] : directions) {
      pv.Bins.Options.Azimuths.push_back(az);
      pv.Bins.Options.Dips.push_back(DirectionDip{dip});
      DirectionalBins dv;
      dv.Azimuth = az;
      dv.Bins.resize(9);
      const double a = std::cos(dip * deg) * std::cos((az - t.Ang1) * deg);
      const double b = std::cos(dip * deg) * std::sin((az - t.Ang1) * deg) / t.Anis1;
      const double c = std::sin(dip * deg) / t.Anis2;
      const double stretch = std::sqrt(a * a + b * b + c * c);
      for (int k = 1; k <= 8; ++k) {
        LagBin& bin = dv.Bins[static_cast<std::size_t>(k)];
        bin.MeanDistance = 5.0 * k;
        bin.PairCount = 20 + k;
        bin.Semivariance = nugget[i][j] + sill[i][j] * sph(5.0 * k * stretch / 40);
      }
      pv.Bins.Directions.push_back(dv);
    }
    data.Pairs.push_back(pv);
  }
  return data;
}

const std::vector<std::pair<double, double>> kFour = {{0, 0}, {90, 0}, {0, -90}, {45, -30}};

LmcOptions ThreeD() {
  LmcOptions o;
  o.FitAnisotropy = true;
  o.ThreeD = true;
  return o;
}

TEST(CoregionalizationFit3d, RecoversTheAnisotropyRangesAndMatricesOfExactBins) {
  const LmcFitResult fit = FitCoregionalization(ExactBins({}, kFour), {Model::Spherical}, ThreeD());
  ASSERT_TRUE(fit.Ok) << fit.Note;
  ASSERT_TRUE(fit.Fitted.Anis3d.has_value());
  const Anisotropy3d& a = *fit.Fitted.Anis3d;
  EXPECT_LT(fit.WeightedSS, 1e-12);
  // Four axes tell the major range and three numbers: the ratios and the azimuth.
  EXPECT_FALSE(fit.Held3d[0]);
  EXPECT_TRUE(fit.Held3d[1]);
  EXPECT_TRUE(fit.Held3d[2]);
  EXPECT_FALSE(fit.Held3d[3]);
  EXPECT_FALSE(fit.Held3d[4]);
  EXPECT_NEAR(a.Ang1, 20, 1e-6);
  EXPECT_EQ(a.Ang2, 0);
  EXPECT_EQ(a.Ang3, 0);
  EXPECT_NEAR(a.Anis1, 0.5, 1e-6);
  EXPECT_NEAR(a.Anis2, 0.25, 1e-6);
  ASSERT_EQ(fit.Fitted.Structures.size(), 1u);
  EXPECT_NEAR(fit.Fitted.Structures[0].Range, 40, 1e-6);
  EXPECT_NEAR(fit.Fitted.Structures[0].Sills.At(0, 1), 0.6, 1e-6);
  EXPECT_NEAR(fit.Fitted.Nugget.At(1, 1), 0.3, 1e-6);
  EXPECT_NE(fit.Note.find("held: ang2=0 (undetermined by the directions), ang3=0 (undetermined by the directions)"), std::string::npos)
      << fit.Note;
  // The criterion as a user sums it agrees.
  EXPECT_LT(CoregionalizationCriterion(ExactBins({}, kFour), fit.Fitted, ThreeD()), 1e-12);
}

TEST(CoregionalizationFit3d, AUsersHoldKeepsItsValueAndTheOthersAreFitted) {
  LmcOptions o = ThreeD();
  o.Hold3d[0] = true;
  o.Start3d.Ang1 = 20;
  const LmcFitResult fit = FitCoregionalization(ExactBins({}, kFour), {Model::Spherical}, o);
  ASSERT_TRUE(fit.Ok) << fit.Note;
  EXPECT_LT(fit.WeightedSS, 1e-12);
  EXPECT_EQ(fit.Fitted.Anis3d->Ang1, 20);
  EXPECT_NEAR(fit.Fitted.Anis3d->Anis1, 0.5, 1e-6);
  EXPECT_NEAR(fit.Fitted.Anis3d->Anis2, 0.25, 1e-6);
  EXPECT_NE(fit.Note.find("ang1=20 (--hold)"), std::string::npos) << fit.Note;
}

TEST(CoregionalizationFit3d, Refusals) {
  {
    LmcOptions o = ThreeD();
    o.Start3d.Anis2 = 0;
    const LmcFitResult fit = FitCoregionalization(ExactBins({}, kFour), {Model::Spherical}, o);
    EXPECT_FALSE(fit.Ok);
    EXPECT_NE(fit.Note.find("ratio must lie in (0, 1]"), std::string::npos) << fit.Note;
  }
  {
    LmcOptions o = ThreeD();
    o.FixedAzimuth = 30;
    const LmcFitResult fit = FitCoregionalization(ExactBins({}, kFour), {Model::Spherical}, o);
    EXPECT_FALSE(fit.Ok);
    EXPECT_NE(fit.Note.find("five numbers"), std::string::npos) << fit.Note;
  }
  {
    CoregionalizationData data = ExactBins({}, kFour);
    data.Pairs[1].Bins.Options.Dips[3].Dip = -20;
    const LmcFitResult fit = FitCoregionalization(data, {Model::Spherical}, ThreeD());
    EXPECT_FALSE(fit.Ok);
    EXPECT_NE(fit.Note.find("same directions"), std::string::npos) << fit.Note;
  }
  {
    const LmcFitResult fit = FitCoregionalization(ExactBins({}, {{0, 0}}), {Model::Spherical}, ThreeD());
    EXPECT_FALSE(fit.Ok);
    EXPECT_NE(fit.Note.find("at least two directions"), std::string::npos) << fit.Note;
  }
}

}  // namespace
}  // namespace kardelo
