#include "core/models/NestedFit3d.h"

#include "core/engine/Variogram3d.h"

#include <gtest/gtest.h>

#include <stop_token>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace kardelo {
namespace {

// The bins of scripts/fit3d-oracle.py --make: a known model (nugget 0.2,
// Sph 1 (120), ang1 40, ang2 -20, ang3 30, anis1 0.5, anis2 0.3) in eight
// gamv directions, each value perturbed by up to 4 %. `keep` picks
// directions by index (all when empty).
Variogram OracleBins(const std::vector<int>& keep = {}) {
  std::ifstream in(std::string(KARDELO_SOURCE_DIR) + "/tests/core/data/fit3d-bins.csv");
  EXPECT_TRUE(in);
  std::string line;
  std::getline(in, line);
  std::vector<std::pair<double, double>> directions;
  std::vector<std::vector<LagBin>> bins;
  while (std::getline(in, line)) {
    std::stringstream fields(line);
    std::string az, dip, h, g, n;
    for (std::string* f : {&az, &dip, &h, &g, &n}) std::getline(fields, *f, ',');
    const std::pair<double, double> direction{std::stod(az), std::stod(dip)};
    if (directions.empty() || directions.back() != direction) {
      directions.push_back(direction);
      bins.push_back({LagBin{}});
    }
    LagBin bin;
    bin.MeanDistance = std::stod(h);
    bin.Semivariance = std::stod(g);
    bin.PairCount = std::stoll(n);
    bins.back().push_back(bin);
  }
  Variogram v;
  v.Grid.BinCount = static_cast<std::int32_t>(bins.front().size() - 1);
  v.Grid.MaxDistance = 160;
  for (std::size_t d = 0; d < directions.size(); ++d) {
    if (!keep.empty() && std::find(keep.begin(), keep.end(), static_cast<int>(d)) == keep.end()) continue;
    v.Options.Azimuths.push_back(directions[d].first);
    v.Options.Dips.push_back({directions[d].second});
    v.Directions.push_back({directions[d].first, bins[d]});
  }
  return v;
}

VariogramModel Shape(Model type) {
  VariogramModel m;
  m.Structures.push_back({type, 0, 0, std::nullopt});
  return m;
}

// An axis's direction up to its sign: the angle between two axes, degrees.
double AxisAngle(const std::array<double, 3>& a, const std::array<double, 3>& b) {
  return std::acos(std::min(1.0, std::fabs(a[0] * b[0] + a[1] * b[1] + a[2] * b[2]))) * 180 / M_PI;
}

std::array<double, 3> Axis(const Anisotropy3d& anis, int row) {
  Anisotropy3d unscaled = anis;
  unscaled.Anis1 = unscaled.Anis2 = 1;
  return RotationMatrix(unscaled)[static_cast<std::size_t>(row)];
}

// The independent search of scripts/fit3d-oracle.py (SciPy: L-BFGS-B from
// 400 random starts over all eight parameters, sills included, then
// Nelder-Mead from the best 20) met at best this weighted sum.
constexpr double kOracleBest = 0.00521813739614;

TEST(FitNestedModel3d, ReachesTheIndependentSearchAndRecoversTheModel) {
  const Variogram v = OracleBins();
  const NestedFit3dResult fit = FitNestedModel3d(v, Shape(Model::Spherical));
  ASSERT_TRUE(fit.Ok) << fit.Note;
  EXPECT_EQ(fit.BinsUsed, 160);
  EXPECT_EQ(fit.DirectionAxes, 8);
  EXPECT_EQ(fit.Undetermined, AnisotropyFlags{});
  EXPECT_EQ(fit.Held, AnisotropyFlags{});
  EXPECT_LE(fit.WeightedSS, kOracleBest * (1 + 1e-9));
  // The criterion of the fitted model, evaluated afresh, is the one reported.
  EXPECT_NEAR(NestedCriterion3d(v, fit.Fitted), fit.WeightedSS, 1e-9 * fit.WeightedSS);
  // The known model, under 4 % perturbation: its parameters come back.
  const Anisotropy3d truth{40, -20, 30, 0.5, 0.3};
  EXPECT_NEAR(fit.Fitted.Model.Nugget, 0.2, 0.03);
  EXPECT_NEAR(fit.Fitted.Model.Structures[0].PartialSill, 1.0, 0.05);
  EXPECT_NEAR(fit.Fitted.Model.Structures[0].Range, 120, 6);
  EXPECT_NEAR(fit.Fitted.Anis.Anis1, 0.5, 0.03);
  EXPECT_NEAR(fit.Fitted.Anis.Anis2, 0.3, 0.03);
  for (int row = 0; row < 3; ++row) EXPECT_LT(AxisAngle(Axis(fit.Fitted.Anis, row), Axis(truth, row)), 4.0) << row;
  EXPECT_GE(NestedCriterion3d(v, {fit.Fitted.Model, truth}), fit.WeightedSS);
  EXPECT_GE(fit.BasinsRefined, 1);
  // Another basin is reported, and it is worse.
  ASSERT_TRUE(fit.NextBasinSS);
  EXPECT_GT(*fit.NextBasinSS, fit.WeightedSS * 1.01);
}

// A second structure can only lower the sum (its sill may be 0): the
// nested search must find at least the one-structure optimum.
TEST(FitNestedModel3d, ASecondStructureNeverFitsWorse) {
  const Variogram v = OracleBins();
  VariogramModel two = Shape(Model::Spherical);
  two.Structures.push_back({Model::Exponential, 0, 0, std::nullopt});
  const NestedFit3dResult fit = FitNestedModel3d(v, two);
  ASSERT_TRUE(fit.Ok) << fit.Note;
  ASSERT_EQ(fit.Fitted.Model.Structures.size(), 2u);
  EXPECT_LE(fit.WeightedSS, kOracleBest * (1 + 1e-6));
  EXPECT_NEAR(NestedCriterion3d(v, fit.Fitted), fit.WeightedSS, 1e-9 * fit.WeightedSS);
}

// The mean variogram of the 24 realisations of scripts/field3d-survey.py
// (1200 points in a 400 x 400 x 80 box; nugget 0.1 + Sph 0.9 (120) with
// ang1 30, ang2 -20, ang3 0, anis1 0.5, anis2 0.25) in fourteen directions.
// (With the six horizontal ones, one along the major axis and the vertical
// alone, a longer ellipsoid pointing where no direction looks fits these
// bins better: a direction sees only the extent along it.)
Variogram SimulatedFieldVariogram() {
  std::ifstream in(std::string(KARDELO_SOURCE_DIR) + "/tests/core/data/field3d.csv");
  EXPECT_TRUE(in);
  std::string line;
  std::getline(in, line);
  constexpr int kRealisations = 24;
  std::vector<SampleSet> sets(kRealisations);
  while (std::getline(in, line)) {
    std::stringstream fields(line);
    std::string x, y, z, v;
    std::getline(fields, x, ',');
    std::getline(fields, y, ',');
    std::getline(fields, z, ',');
    for (SampleSet& set : sets) {
      std::getline(fields, v, ',');
      set.Points.push_back({std::stod(x), std::stod(y), std::stod(v)});
      set.Elevations.push_back(std::stod(z));
    }
  }
  VariogramOptions options;
  // Six horizontal directions, six down at 45 degrees all round, one along
  // the major axis and the vertical: every axis of the ellipsoid lies near
  // a direction that sees its extent.
  options.Azimuths = {0, 30, 60, 90, 120, 150, 0, 60, 120, 180, 240, 300, 30, 0};
  for (int i = 0; i < 6; ++i) options.Dips.push_back({0});
  for (int i = 0; i < 6; ++i) options.Dips.push_back({-45, std::nullopt, std::nullopt, 10.0});
  options.Dips.push_back({-20});  // along the major axis
  // Narrow dip tolerances: the vertical ranges are short, and a pair 20
  // degrees off the horizontal would see mostly the vertical structure.
  options.DipTolerance = 5;
  options.VerticalBandwidth = 5;
  DirectionDip down{-90};
  down.Tolerance = 90;
  down.DipTolerance = 15;
  down.Bandwidth = 10;
  down.VerticalBandwidth = 1e9;
  options.Dips.push_back(down);
  BinGrid grid;
  grid.BinInterval = 12;
  grid.MaxDistance = 180;
  grid.BinCount = 15;
  Variogram mean;
  for (const SampleSet& set : sets) {
    Outcome<Variogram> v = CalculateVariogram3d(set, grid, options);
    EXPECT_TRUE(v) << v.Problem;
    if (!v) return mean;
    if (mean.Directions.empty()) {
      mean = *v;
      for (DirectionalBins& d : mean.Directions) {
        for (LagBin& b : d.Bins) b.Semivariance /= kRealisations;
      }
      continue;
    }
    for (std::size_t d = 0; d < mean.Directions.size(); ++d) {
      for (std::size_t k = 0; k < mean.Directions[d].Bins.size(); ++k) {
        mean.Directions[d].Bins[k].Semivariance += v->Directions[d].Bins[k].Semivariance / kRealisations;
      }
    }
  }
  return mean;
}

TEST(FitNestedModel3d, RecoversTheModelOfASimulatedField) {
  const Variogram v = SimulatedFieldVariogram();
  ASSERT_EQ(v.Directions.size(), 14u);
  NestedFit3dOptions options;
  options.Weights = Weighting::Pairs;
  options.MinPairs = 30;
  const NestedFit3dResult fit = FitNestedModel3d(v, Shape(Model::Spherical), options);
  ASSERT_TRUE(fit.Ok) << fit.Note;
  // Found: nugget 0.146, Sph 0.835 (116.9), ang1 28.0, ang2 -20.5,
  // ang3 1.3, anis1 0.515, anis2 0.272; every axis within 2 degrees.
  const Anisotropy3d truth{30, -20, 0, 0.5, 0.25};
  EXPECT_NEAR(fit.Fitted.Model.Nugget, 0.1, 0.06);
  EXPECT_NEAR(fit.Fitted.Model.TotalSill(), 1.0, 0.05);
  EXPECT_NEAR(fit.Fitted.Model.Structures[0].Range, 120, 12);
  EXPECT_NEAR(fit.Fitted.Anis.Anis1, 0.5, 0.05);
  EXPECT_NEAR(fit.Fitted.Anis.Anis2, 0.25, 0.05);
  for (int row = 0; row < 3; ++row) EXPECT_LT(AxisAngle(Axis(fit.Fitted.Anis, row), Axis(truth, row)), 6.0) << row;
  EXPECT_EQ(fit.Undetermined, AnisotropyFlags{});
}

// The downhole variogram's nugget, held: a variogram whose omnidirectional
// bins are 0.3 + 0.7 Sph(h / 50) exactly gives the nugget 0.3.
TEST(FitNestedModel3d, TakesTheNuggetFromTheDownholeVariogramWhenAsked) {
  Variogram downhole;
  downhole.Grid.BinCount = 20;
  downhole.Grid.MaxDistance = 100;
  downhole.Bins.resize(21);
  for (int k = 1; k <= 20; ++k) {
    const double h = 5.0 * k - 2.5, x = std::min(h / 50, 1.0);
    downhole.Bins[static_cast<std::size_t>(k)].MeanDistance = h;
    downhole.Bins[static_cast<std::size_t>(k)].Semivariance = 0.3 + 0.7 * (1.5 * x - 0.5 * x * x * x);
    downhole.Bins[static_cast<std::size_t>(k)].PairCount = 100;
  }
  NestedFit3dOptions options;
  options.DownholeForNugget = &downhole;
  const NestedFit3dResult fit = FitNestedModel3d(OracleBins(), Shape(Model::Spherical), options);
  ASSERT_TRUE(fit.Ok) << fit.Note;
  ASSERT_TRUE(fit.DownholeNugget);
  EXPECT_NEAR(*fit.DownholeNugget, 0.3, 1e-6);
  EXPECT_EQ(fit.Fitted.Model.Nugget, *fit.DownholeNugget);
  EXPECT_NE(fit.Note.find("downhole"), std::string::npos);
  // Held away from the optimum's 0.203, the sum can only be larger.
  EXPECT_GT(fit.WeightedSS, kOracleBest);
}

TEST(FitNestedModel3d, FewDirectionsHoldWhatTheyCannotDetermine) {
  // Four directions on distinct axes: three of the five determined; the
  // tilt and the dip are held at the values given.
  NestedFit3dOptions options;
  options.Start = {0, -20, 30, 1, 1};
  const NestedFit3dResult four = FitNestedModel3d(OracleBins({0, 1, 2, 4}), Shape(Model::Spherical), options);
  ASSERT_TRUE(four.Ok) << four.Note;
  EXPECT_EQ(four.DirectionAxes, 4);
  EXPECT_EQ(four.Undetermined, (AnisotropyFlags{false, true, true, false, false}));
  EXPECT_EQ(four.Held, four.Undetermined);
  EXPECT_EQ(four.Fitted.Anis.Ang2, -20);
  EXPECT_EQ(four.Fitted.Anis.Ang3, 30);
  EXPECT_NE(four.Note.find("ang2, ang3"), std::string::npos) << four.Note;
  // Horizontal directions alone say nothing of the vertical: anis2, ang2
  // and ang3 held whatever their number.
  const NestedFit3dResult flat = FitNestedModel3d(OracleBins({0, 1, 2, 3}), Shape(Model::Spherical));
  ASSERT_TRUE(flat.Ok) << flat.Note;
  EXPECT_EQ(flat.Undetermined, (AnisotropyFlags{false, true, true, false, true}));
  EXPECT_EQ(flat.Fitted.Anis.Anis2, 1.0);
  // A user's hold is not counted as undetermined, and frees nothing else.
  options.Hold[static_cast<std::size_t>(AnisotropyParameter::Ang1)] = true;
  options.Start.Ang1 = 40;
  const NestedFit3dResult held = FitNestedModel3d(OracleBins({0, 1, 2, 4}), Shape(Model::Spherical), options);
  ASSERT_TRUE(held.Ok) << held.Note;
  EXPECT_EQ(held.Undetermined, (AnisotropyFlags{false, false, true, false, false}));
  EXPECT_EQ(held.Fitted.Anis.Ang1, 40);
}

// Which numbers a set of directions frees, by the geometry of their axes
// (worked by hand from the ranges along each axis; scripts/
// fit3d-identifiable-oracle.py finds the same with numpy's SVD rank).
TEST(FitNestedModel3d, TheDirectionsGeometryDecidesWhatIsFree) {
  using P = AnisotropyParameter;
  const auto flags = [](std::initializer_list<P> ps) {
    AnisotropyFlags f{};
    for (const P p : ps) f[static_cast<std::size_t>(p)] = true;
    return f;
  };
  const struct {
    const char* what;
    std::vector<std::pair<double, double>> directions;  // azimuth, dip
    Anisotropy3d start;
    AnisotropyFlags held;
    AnisotropyFlags undetermined;
  } cases[] = {
      // The drillhole set: each axis shows one axis of the ellipsoid, so
      // the three ranges are the major range and the two ratios; turning
      // the ellipsoid moves no range to first order.
      {"north, east, vertical", {{0, 0}, {90, 0}, {0, -90}}, {}, {}, flags({P::Ang1, P::Ang2, P::Ang3})},
      // Opposite directions and the vertical both ways are one axis each.
      {"the same axes twice", {{0, 0}, {180, 0}, {90, 0}, {0, -90}, {0, 90}}, {}, {}, flags({P::Ang1, P::Ang2, P::Ang3})},
      // Along a held azimuth of 30 the two ratios still take the ranges.
      {"drillholes, azimuth given", {{0, 0}, {90, 0}, {0, -90}}, {30, 0, 0, 1, 1}, {}, flags({P::Ang1, P::Ang2, P::Ang3})},
      // Horizontal axes show the horizontal ellipse: three numbers.
      {"four horizontal", {{0, 0}, {45, 0}, {90, 0}, {135, 0}}, {}, {}, flags({P::Ang2, P::Ang3, P::Anis2})},
      {"two horizontal", {{0, 0}, {90, 0}}, {}, {}, flags({P::Ang1, P::Ang2, P::Ang3, P::Anis2})},
      // Eight axes, some oblique in every vertical plane: all five.
      {"eight", {{0, 0}, {45, 0}, {90, 0}, {135, 0}, {0, -90}, {45, -45}, {135, -45}, {90, -30}}, {}, {}, AnisotropyFlags{}},
      // Dipping directions only: four axes, three numbers; the first to
      // raise the rank are the ratios and the azimuth.
      {"dipping", {{0, -30}, {90, -30}, {45, -60}, {0, -90}}, {}, {}, flags({P::Ang2, P::Ang3})},
      // An axis oblique in the north-vertical plane shows the dip, in the
      // east-vertical plane the tilt.
      {"drillholes and 0/-45", {{0, 0}, {90, 0}, {0, -90}, {0, -45}}, {}, {}, flags({P::Ang1, P::Ang3})},
      {"drillholes and 90/-45", {{0, 0}, {90, 0}, {0, -90}, {90, -45}}, {}, {}, flags({P::Ang1, P::Ang2})},
      // The user's holds win and are not undetermined; the axis they free goes to the next that moves a range.
      {"four, ang1 held", {{0, 0}, {45, 0}, {90, 0}, {0, -90}}, {40, -20, 30, 1, 1}, flags({P::Ang1}), flags({P::Ang3})},
      {"four horizontal, anis1 held", {{0, 0}, {45, 0}, {90, 0}, {135, 0}}, {0, 0, 0, 0.5, 1}, flags({P::Anis1}), flags({P::Ang2, P::Ang3, P::Anis2})},
      // Held ratios of a sphere: no angle moves any range.
      {"a sphere held", {{0, 0}, {45, 0}, {0, -90}, {45, -45}}, {}, flags({P::Anis1, P::Anis2}), flags({P::Ang1, P::Ang2, P::Ang3})},
      {"everything held", {{0, 0}}, {}, flags({P::Ang1, P::Ang2, P::Ang3, P::Anis1, P::Anis2}), AnisotropyFlags{}},
      {"one direction", {{30, -10}}, {}, {}, flags({P::Ang1, P::Ang2, P::Ang3, P::Anis1, P::Anis2})},
      {"no direction", {}, {}, {}, flags({P::Ang1, P::Ang2, P::Ang3, P::Anis1, P::Anis2})},
  };
  for (const auto& c : cases) {
    std::vector<std::array<double, 3>> units;
    for (const auto& [azimuth, dip] : c.directions) units.push_back(DirectionVector(azimuth, dip));
    EXPECT_EQ(UndeterminedParameters(units, c.held, c.start), c.undetermined) << c.what;
  }
}

// Bins of nugget 0.1 + Sph 1 (120) with ang1 = ang2 = ang3 = 0, anis1 0.55
// and anis2 0.25, evaluated exactly along north, east and the vertical:
// there the model is 0.1 + Sph(h / 120), Sph(h / 66) and Sph(h / 30).
// The fit frees the two ratios and gives the model back.
TEST(FitNestedModel3d, TheDrillholeDirectionsGiveBackBothRatios) {
  const struct {
    double azimuth, dip, range;
  } axes[] = {{0, 0, 120}, {90, 0, 66}, {0, -90, 30}};
  Variogram v;
  v.Grid.BinCount = 30;
  v.Grid.MaxDistance = 200;
  for (const auto& axis : axes) {
    std::vector<LagBin> bins(1);
    for (int k = 1; k <= 30; ++k) {
      // Each axis sampled closely within its own range and beyond.
      const double h = axis.range * 1.6 * (k - 0.5) / 30, x = std::min(h / axis.range, 1.0);
      LagBin bin;
      bin.MeanDistance = h;
      bin.Semivariance = 0.1 + (1.5 * x - 0.5 * x * x * x);
      bin.PairCount = 100;
      bins.push_back(bin);
    }
    v.Options.Azimuths.push_back(axis.azimuth);
    v.Options.Dips.push_back({axis.dip});
    v.Directions.push_back({axis.azimuth, bins});
  }
  const NestedFit3dResult fit = FitNestedModel3d(v, Shape(Model::Spherical));
  ASSERT_TRUE(fit.Ok) << fit.Note;
  EXPECT_EQ(fit.DirectionAxes, 3);
  EXPECT_EQ(fit.Undetermined, (AnisotropyFlags{true, true, true, false, false}));
  EXPECT_NE(fit.Note.find("determine the major range and anis1, anis2; they cannot tell ang1, ang2, ang3 besides"), std::string::npos)
      << fit.Note;
  EXPECT_NEAR(fit.Fitted.Model.Nugget, 0.1, 1e-6);
  ASSERT_EQ(fit.Fitted.Model.Structures.size(), 1u);
  EXPECT_NEAR(fit.Fitted.Model.Structures[0].PartialSill, 1.0, 1e-6);
  EXPECT_NEAR(fit.Fitted.Model.Structures[0].Range, 120, 1e-6 * 120);
  EXPECT_NEAR(fit.Fitted.Anis.Anis1, 0.55, 1e-6);
  EXPECT_NEAR(fit.Fitted.Anis.Anis2, 0.25, 1e-6);
  EXPECT_EQ(fit.Fitted.Anis.Ang1, 0);
  EXPECT_EQ(fit.Fitted.Anis.Ang2, 0);
  EXPECT_EQ(fit.Fitted.Anis.Ang3, 0);
  EXPECT_LT(fit.WeightedSS, 1e-12);
}

TEST(FitNestedModel3d, WhatCannotBeFittedIsSaid) {
  const Variogram v = OracleBins();
  EXPECT_FALSE(FitNestedModel3d(v, VariogramModel{}).Ok);
  EXPECT_FALSE(FitNestedModel3d(v, Shape(Model::Power)).Ok);
  NestedFit3dOptions bad;
  bad.Start.Anis1 = 2;
  EXPECT_FALSE(FitNestedModel3d(v, Shape(Model::Spherical), bad).Ok);
  Variogram none = v;
  none.Directions.clear();
  none.Options.Azimuths.clear();
  none.Options.Dips.clear();
  const NestedFit3dResult fit = FitNestedModel3d(none, Shape(Model::Spherical));
  EXPECT_FALSE(fit.Ok);
  EXPECT_FALSE(fit.Note.empty());
}

// A stop asked for ends the fit with nothing fitted; the same bins and
// shape unstopped fit as ever.
TEST(FitNestedModel3d, AStopAskedForEndsItWithNothingFitted) {
  const Variogram v = OracleBins();
  std::stop_source stop;
  stop.request_stop();
  NestedFit3dOptions stopped;
  stopped.Stop = stop.get_token();
  const NestedFit3dResult fit = FitNestedModel3d(v, Shape(Model::Spherical), stopped);
  EXPECT_FALSE(fit.Ok);
  EXPECT_TRUE(fit.Stopped);
  EXPECT_EQ(fit.Note, "The fit was stopped.");
  EXPECT_TRUE(fit.Fitted.Model.Structures.empty());
  const NestedFit3dResult unstopped = FitNestedModel3d(v, Shape(Model::Spherical));
  EXPECT_TRUE(unstopped.Ok);
  EXPECT_FALSE(unstopped.Stopped);
}

}  // namespace
}  // namespace kardelo
