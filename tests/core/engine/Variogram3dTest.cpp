#include "core/engine/Variogram3d.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <stop_token>

#include "core/engine/detail/PairKernels.h"
#include "tests/support/GamvDirection.h"
#include "tests/support/DrillholeRows.h"

namespace kardelo {
namespace {

BinGrid Grid(double interval, double max) { return MakeBinGrid(interval, AdjustBinSettings(interval, max)); }

struct Point3 {
  double X, Y, Z, Value;
  std::uint32_t Hole = 0;
};

SampleSet Survey(const std::vector<Point3>& points, bool holes = true) {
  SampleSet set;
  for (const Point3& p : points) {
    set.Points.push_back({p.X, p.Y, p.Value});
    set.Elevations.push_back(p.Z);
    if (holes) set.Holes.push_back(p.Hole);
  }
  if (holes) {
    std::uint32_t count = 0;
    for (const std::uint32_t h : set.Holes) count = std::max(count, h + 1);
    for (std::uint32_t h = 0; h < count; ++h) set.HoleNames.push_back("H" + std::to_string(h));
  }
  return set;
}

Variogram Calculate(const SampleSet& set, const BinGrid& grid, const VariogramOptions& options, unsigned threads = 0,
                    PairKernel kernel = PairKernel::Auto) {
  EngineSettings settings;
  settings.Threads = threads;
  settings.Kernel = kernel;
  Outcome<Variogram> run = CalculateVariogram3d(set, grid, options, {}, {}, settings);
  EXPECT_TRUE(run) << run.Problem;
  return run ? std::move(*run) : Variogram{};
}

// The kernels this processor has, the scalar one first.
std::vector<PairKernel> Kernels() {
  std::vector<PairKernel> kernels{PairKernel::Scalar};
  for (const PairKernel k : {PairKernel::Avx2, PairKernel::Avx512}) {
    if (KernelAvailable(k)) kernels.push_back(k);
  }
  return kernels;
}

std::int64_t Pairs(const std::vector<LagBin>& bins) {
  std::int64_t n = 0;
  for (const LagBin& b : bins) n += b.PairCount;
  return n;
}

using testing::Own;  // one direction, gamv's six numbers

// A vertical hole of ten samples 1 m apart, value = depth: every pair is
// downhole, the pair k apart has dv = k, so bin k + 1 ([k, k + 1)) holds
// 10 - k pairs at distance k with semivariance k² / 2.
TEST(Variogram3d, AVerticalHoleIsAllDownholeAndNothingHorizontal) {
  std::vector<Point3> hole;
  for (int i = 0; i < 10; ++i) hole.push_back({5, 5, 100.0 - i, static_cast<double>(i)});
  VariogramOptions options;
  options.Azimuths = {0, 37};
  // Straight down at any azimuth (the horizontal tests pass a pair with no
  // horizontal separation), and horizontal within 22.5 degrees.
  options.Dips = {Own(90, INFINITY, -90, 10, INFINITY), DirectionDip{}};
  const Variogram v = Calculate(Survey(hole), Grid(1, 10), options);
  for (int k = 1; k <= 9; ++k) {
    SCOPED_TRACE(k);
    for (const std::vector<LagBin>* series : {&v.Bins, &v.Directions[0].Bins}) {
      const LagBin& bin = (*series)[static_cast<std::size_t>(k) + 1];
      EXPECT_EQ(bin.PairCount, 10 - k);
      EXPECT_DOUBLE_EQ(bin.MeanDistance, k);
      EXPECT_DOUBLE_EQ(bin.Semivariance, k * k / 2.0);
    }
  }
  EXPECT_EQ(Pairs(v.Bins), 45);
  EXPECT_EQ(Pairs(v.Directions[1].Bins), 0) << "a vertical pair is 90 degrees from a horizontal direction";
  EXPECT_EQ(v.Bins[1].PairCount, 0);
}

// Two vertical holes 5 m apart in the plan (3, 4): the pairs within each
// hole, the pairs between them, and all of them, counted by hand.
TEST(Variogram3d, PairsWithinAndBetweenHolesShareOutEveryPair) {
  std::vector<Point3> points;
  for (int i = 0; i < 6; ++i) points.push_back({0, 0, -2.0 * i, 1.0 * i, 0});
  for (int i = 0; i < 4; ++i) points.push_back({3, 4, -2.0 * i - 1, 10.0 + i, 1});
  const BinGrid grid = Grid(2, 20);
  VariogramOptions options;
  const Variogram all = Calculate(Survey(points), grid, options);
  options.Pairs = HolePairs::WithinHoles;
  const Variogram within = Calculate(Survey(points), grid, options);
  options.Pairs = HolePairs::BetweenHoles;
  const Variogram between = Calculate(Survey(points), grid, options);
  EXPECT_EQ(Pairs(within.Bins), 15 + 6);
  EXPECT_EQ(Pairs(between.Bins), 6 * 4);
  EXPECT_EQ(Pairs(all.Bins), 45);
  // Within: hole 1 has pairs 2 m apart (5), 4 m (4), ...; hole 2 adds 2 m (3), 4 m (2), 6 m (1).
  EXPECT_EQ(within.Bins[2].PairCount, 5 + 3);   // [2, 4)
  EXPECT_EQ(within.Bins[6].PairCount, 1);       // [10, 12): hole 1's ends
  // Between: |dz| = 1 (8 pairs, √26 ≈ 5.10 apart) and |dz| = 3 (7 pairs, √34 ≈ 5.83) fill [4, 6).
  EXPECT_EQ(between.Bins[3].PairCount, 15);
  for (std::size_t k = 1; k < all.Bins.size(); ++k) {
    EXPECT_EQ(all.Bins[k].PairCount, within.Bins[k].PairCount + between.Bins[k].PairCount) << k;
  }
  // A hole's points need not come together, nor in order along the hole.
  std::vector<Point3> shuffled = points;
  std::mt19937 rng(7);
  std::shuffle(shuffled.begin(), shuffled.end(), rng);
  options.Pairs = HolePairs::WithinHoles;
  const Variogram again = Calculate(Survey(shuffled), grid, options);
  for (std::size_t k = 1; k < within.Bins.size(); ++k) EXPECT_EQ(again.Bins[k].PairCount, within.Bins[k].PairCount) << k;
}

struct EdgeCase {
  const char* what;
  Point3 b;  // the second point; the first is at the origin
  double tolerance, bandh, dip, dtol, bandv;
  bool kept;
};

// Every tolerance and bandwidth is a closed edge: a pair exactly on it is
// in the direction, a pair just beyond it is not. Azimuth 0 (north) each time.
TEST(Variogram3d, APairOnAnEdgeIsInsideAndJustBeyondIsOutside) {
  const double beyond = std::nextafter(2.0, 3.0);
  const EdgeCase cases[] = {
      {"azimuth tolerance 45, pair at 45", {1, 1, 0, 1}, 45, INFINITY, 0, 90, INFINITY, true},
      {"azimuth tolerance 45, pair beyond", {1.0000001, 1, 0, 1}, 45, INFINITY, 0, 90, INFINITY, false},
      {"horizontal bandwidth 2, pair 2 off the line", {2, 5, 0, 1}, 90, 2, 0, 90, INFINITY, true},
      {"horizontal bandwidth 2, pair beyond", {beyond, 5, 0, 1}, 90, 2, 0, 90, INFINITY, false},
      {"dip tolerance 45, pair rising at 45", {0, 3, 3, 1}, 22.5, INFINITY, 0, 45, INFINITY, true},
      {"dip tolerance 45, pair falling at 45", {0, 3, -3, 1}, 22.5, INFINITY, 0, 45, INFINITY, true},
      {"dip tolerance 45, pair beyond", {0, 3, 3.0000001, 1}, 22.5, INFINITY, 0, 45, INFINITY, false},
      {"vertical bandwidth 2, pair 2 above the line", {0, 5, 2, 1}, 22.5, INFINITY, 0, 90, 2, true},
      {"vertical bandwidth 2, pair beyond", {0, 5, beyond, 1}, 22.5, INFINITY, 0, 90, 2, false},
      // Dip -45 north: the axis (0, √½, -√½). A pair 3 north and 3 down is on it;
      // 3 south and 3 down lies on the other side, 90 degrees off.
      {"dip -45, pair on its axis", {0, 3, -3, 1}, 22.5, INFINITY, -45, 10, INFINITY, true},
      {"dip -45, pair on the other side", {0, -3, -3, 1}, 22.5, INFINITY, -45, 10, INFINITY, false},
      // The vertical bandwidth measured square to the dipping axis: a pair 4
      // north, 4 down lies on it; lifted by 2 it lies 2·cos 45 = √2 off.
      {"dip -45, vertical bandwidth 1.5 holds √2", {0, 4, -2, 1}, 22.5, INFINITY, -45, 90, 1.5, true},
      {"dip -45, vertical bandwidth 1.4 does not", {0, 4, -2, 1}, 22.5, INFINITY, -45, 90, 1.4, false},
      // Square to the azimuth (tolerance 90 lets it through), the pair takes
      // the side of its rise: 3 east and 3 up is at 45 degrees to dip 45.
      {"square to the azimuth, rising", {3, 0, 3, 1}, 90, INFINITY, 45, 1, INFINITY, true},
      {"square to the azimuth, reversed", {-3, 0, -3, 1}, 90, INFINITY, 45, 1, INFINITY, true},
      {"no separation at all", {0, 0, 0, 1}, 1, 0.5, 60, 1, 0.5, true},
  };
  for (const EdgeCase& c : cases) {
    SCOPED_TRACE(c.what);
    for (const bool reversed : {false, true}) {
      std::vector<Point3> points = {{0, 0, 0, 0}, c.b};
      if (reversed) std::swap(points[0], points[1]);
      VariogramOptions options;
      options.Azimuths = {0};
      options.Dips = {Own(c.tolerance, c.bandh, c.dip, c.dtol, c.bandv)};
      const Variogram v = Calculate(Survey(points), Grid(1, 10), options);
      EXPECT_EQ(Pairs(v.Bins), 1);
      EXPECT_EQ(Pairs(v.Directions[0].Bins), c.kept ? 1 : 0) << (reversed ? "reversed" : "");
    }
  }
}

// A direction and its reverse (azimuth + 180, dip negated) are one axis:
// the same bins, bit for bit; and the same once normalised.
TEST(Variogram3d, ADirectionAndItsReverseAreTheSame) {
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> u(0, 50);
  std::vector<Point3> points;
  for (int i = 0; i < 400; ++i) points.push_back({u(rng), u(rng), u(rng) - 25, u(rng)});
  VariogramOptions options;
  options.Azimuths = {120, 300, 75, 255};
  options.Dips = {Own(30, 12, -60, 20, 8), Own(30, 12, 60, 20, 8), Own(20, INFINITY, -33, 25, INFINITY),
                  Own(20, INFINITY, 33, 25, INFINITY)};
  const Variogram v = Calculate(Survey(points, false), Grid(5, 40), options);
  for (std::size_t k = 1; k < v.Bins.size(); ++k) {
    EXPECT_EQ(v.Directions[0].Bins[k].PairCount, v.Directions[1].Bins[k].PairCount);
    EXPECT_EQ(v.Directions[0].Bins[k].SumSquaredDifference, v.Directions[1].Bins[k].SumSquaredDifference);
    EXPECT_EQ(v.Directions[2].Bins[k].PairCount, v.Directions[3].Bins[k].PairCount);
  }
  EXPECT_GT(Pairs(v.Directions[0].Bins), 100);
  EXPECT_EQ(RepeatedDirection(options), "The directions 120 dip -60 and 300 dip 60 are the same axis; give each direction once.");
  NormaliseAzimuths(options);
  EXPECT_EQ(options.Azimuths, (std::vector<double>{120, 120, 75, 75}));
  EXPECT_EQ(options.Dips[1].Dip, -60);
  EXPECT_EQ(options.Dips[3].Dip, -33);
  VariogramOptions distinct;
  distinct.Azimuths = {120, 300};
  distinct.Dips = {Own(30, 12, -60, 20, 8), Own(30, 12, -60, 20, 8)};
  EXPECT_EQ(RepeatedDirection(distinct), "") << "120 down and 300 down are two directions";
}

// The survey of scripts/drillhole-survey.py against the pair loop of
// scripts/gamv-pairs-oracle.py, which follows gamv's tests literally with
// divisions and cosines; its cases, by name.
struct OracleCase {
  Estimator estimate;
  HolePairs pairs;
  std::vector<double> azimuths;
  std::vector<DirectionDip> dips;
};

SampleSet ReadDrillholes() {
  SampleSet set;
  std::map<std::string, std::uint32_t> holes;
  for (const testing::DrillholeRow& row : testing::DrillholeRows()) {
    const auto found = holes.try_emplace(row.Hole, static_cast<std::uint32_t>(holes.size())).first;
    if (found->second == set.HoleNames.size()) set.HoleNames.push_back(row.Hole);
    set.Points.push_back({row.X, row.Y, row.Value});
    set.Elevations.push_back(row.Z);
    set.Holes.push_back(found->second);
  }
  return set;
}

// The survey's variograms with `kernel` against the oracle's table.
void ExpectGamvsRules(PairKernel kernel) {
  SCOPED_TRACE(KernelName(kernel));
  const SampleSet survey = ReadDrillholes();
  ASSERT_EQ(survey.size(), 293u);
  const DirectionDip horizontal = Own(22.5, 20, 0, 22.5, 10);
  const DirectionDip inclined = Own(30, INFINITY, -60, 20, 15);
  std::map<std::string, OracleCase> cases = {
      {"omni", {Estimator::Classical, HolePairs::All, {}, {}}},
      {"horizontal", {Estimator::Classical, HolePairs::All, {30}, {horizontal}}},
      {"inclined", {Estimator::Classical, HolePairs::All, {120}, {inclined}}},
      {"two", {Estimator::Classical, HolePairs::All, {30, 120}, {horizontal, inclined}}},
      {"reverse", {Estimator::Classical, HolePairs::All, {300}, {Own(30, INFINITY, 60, 20, 15)}}},
      {"downhole", {Estimator::Classical, HolePairs::WithinHoles, {0}, {Own(90, INFINITY, -90, 15, INFINITY)}}},
      {"between", {Estimator::Classical, HolePairs::BetweenHoles, {0}, {Own(45, INFINITY, 0, 10, 5)}}},
      {"robust", {Estimator::CressieHawkins, HolePairs::All, {30}, {horizontal}}},
  };
  // The shared tolerances stand for a direction's own where it has none.
  cases["horizontal"].dips = {DirectionDip{}};
  std::map<std::string, Variogram> results;
  for (const auto& [name, c] : cases) {
    VariogramOptions options;
    options.Estimate = c.estimate;
    options.Pairs = c.pairs;
    options.Azimuths = c.azimuths;
    options.Dips = c.dips;
    if (name == "horizontal") {
      options.Tolerance = 22.5;
      options.Bandwidth = 20;
      options.DipTolerance = 22.5;
      options.VerticalBandwidth = 10;
    }
    results[name] = Calculate(survey, Grid(5, 60), options, 0, kernel);
  }
  std::ifstream in(std::string(KARDELO_SOURCE_DIR) + "/tests/core/data/drillholes-gamv.csv");
  std::string line;
  std::getline(in, line);
  std::map<std::string, std::int64_t> oracle_pairs;
  int rows = 0;
  while (std::getline(in, line)) {
    std::stringstream fields(line);
    std::string name, series, bin, pairs, mean, gamma;
    for (std::string* f : {&name, &series, &bin, &pairs, &mean, &gamma}) std::getline(fields, *f, ',');
    SCOPED_TRACE(line);
    ASSERT_TRUE(results.contains(name));
    const Variogram& v = results[name];
    const std::vector<LagBin>& bins = series == "omni" ? v.Bins : v.Directions.at(std::stoul(series)).Bins;
    const std::size_t k = static_cast<std::size_t>(std::lround(std::stod(bin) / 5));
    EXPECT_EQ(bins[k].PairCount, std::stoll(pairs));
    EXPECT_NEAR(bins[k].MeanDistance, std::stod(mean), 1e-12 * std::stod(mean));
    EXPECT_NEAR(bins[k].Semivariance, std::stod(gamma), 1e-12 * std::stod(gamma));
    oracle_pairs[name + "/" + series] += std::stoll(pairs);
    ++rows;
  }
  EXPECT_EQ(rows, 174);
  // No bin the oracle leaves out holds a pair here.
  for (const auto& [name, v] : results) {
    EXPECT_EQ(Pairs(v.Bins), oracle_pairs[name + "/omni"]) << name;
    for (std::size_t i = 0; i < v.Directions.size(); ++i) {
      EXPECT_EQ(Pairs(v.Directions[i].Bins), oracle_pairs[name + "/" + std::to_string(i)]) << name;
    }
  }
}

TEST(Variogram3d, AgreesWithGamvsRulesOnADrillholeSurveyOnEveryKernel) {
  for (const PairKernel kernel : Kernels()) ExpectGamvsRules(kernel);
}

// The same survey against R's gstat (scripts/gstat-3d-oracle.R), where its
// conventions are gamv's: no bandwidths, horizontal and vertical directions
// (gstat's beta is the dip for a dip up; its vertical test differs for
// oblique ones), its classes (lower, upper] moved one ulp down.
TEST(Variogram3d, AgreesWithGstatWhereItsConventionsAreGamvs) {
  const SampleSet survey = ReadDrillholes();
  const std::map<std::string, OracleCase> cases = {
      {"omni", {Estimator::Classical, HolePairs::All, {}, {}}},
      {"horizontal", {Estimator::Classical, HolePairs::All, {30}, {Own(22.5, INFINITY, 0, 22.5, INFINITY)}}},
      {"flat", {Estimator::Classical, HolePairs::All, {120}, {Own(30, INFINITY, 0, 5, INFINITY)}}},
      {"vertical", {Estimator::Classical, HolePairs::All, {0}, {Own(90, INFINITY, 90, 15, INFINITY)}}},
      {"robust", {Estimator::CressieHawkins, HolePairs::All, {30}, {Own(22.5, INFINITY, 0, 22.5, INFINITY)}}},
  };
  std::map<std::string, Variogram> results;
  for (const auto& [name, c] : cases) {
    VariogramOptions options;
    options.Estimate = c.estimate;
    options.Azimuths = c.azimuths;
    options.Dips = c.dips;
    results[name] = Calculate(survey, Grid(5, 60), options);
  }
  std::ifstream in(std::string(KARDELO_SOURCE_DIR) + "/tests/core/data/drillholes-gstat.csv");
  std::string line;
  std::getline(in, line);
  std::map<std::string, std::int64_t> oracle_pairs;
  while (std::getline(in, line)) {
    std::stringstream fields(line);
    std::string name, series, bin, pairs, mean, gamma;
    for (std::string* f : {&name, &series, &bin, &pairs, &mean, &gamma}) std::getline(fields, *f, ',');
    SCOPED_TRACE(line);
    ASSERT_TRUE(results.contains(name));
    const Variogram& v = results[name];
    const std::vector<LagBin>& bins = series == "omni" ? v.Bins : v.Directions.at(0).Bins;
    const std::size_t k = static_cast<std::size_t>(std::lround(std::stod(bin) / 5));
    EXPECT_EQ(bins[k].PairCount, std::stoll(pairs));
    EXPECT_NEAR(bins[k].MeanDistance, std::stod(mean), 1e-12 * std::stod(mean));
    EXPECT_NEAR(bins[k].Semivariance, std::stod(gamma), 1e-12 * std::stod(gamma));
    oracle_pairs[name] += std::stoll(pairs);
  }
  for (const auto& [name, v] : results) {
    EXPECT_EQ(Pairs(name == "omni" ? v.Bins : v.Directions[0].Bins), oracle_pairs[name]) << name;
  }
}

// Large enough to start worker threads: the same bits on one thread and on many.
TEST(Variogram3d, IsTheSameOnAnyNumberOfThreads) {
  std::mt19937_64 rng(5);
  std::uniform_real_distribution<double> u(0, 1000);
  std::vector<Point3> points;
  for (int i = 0; i < 30000; ++i) points.push_back({u(rng), u(rng), u(rng) / 4, u(rng), static_cast<std::uint32_t>(i / 50)});
  const SampleSet set = Survey(points);
  for (const HolePairs pairs : {HolePairs::All, HolePairs::WithinHoles, HolePairs::BetweenHoles}) {
    VariogramOptions options;
    options.Pairs = pairs;
    options.Azimuths = {45};
    options.Dips = {Own(30, 40, -30, 30, 40)};
    const Variogram one = Calculate(set, Grid(10, 120), options, 1);
    EngineSettings settings;
    settings.Threads = 7;
    settings.ProgressInterval = 0;
    std::vector<double> reports;
    const Outcome<Variogram> run =
        CalculateVariogram3d(set, Grid(10, 120), options, [&](double days) { reports.push_back(days); }, {}, settings);
    ASSERT_TRUE(run);
    const Variogram& many = *run;
    if (pairs != HolePairs::WithinHoles) {  // the holes hold too few pairs to start threads
      ASSERT_FALSE(reports.empty()) << "a long run reports progress";
      EXPECT_EQ(reports.back(), 0.0) << "and ends with nothing remaining";
      // Asked to stop from the calling thread's progress call, while the workers bin.
      std::stop_source stop;
      const Outcome<Variogram> stopped =
          CalculateVariogram3d(set, Grid(10, 120), options, [&](double) { stop.request_stop(); }, stop.get_token(), settings);
      EXPECT_TRUE(stopped.Cancelled);
      EXPECT_FALSE(stopped);
    }
    for (std::size_t k = 1; k < one.Bins.size(); ++k) {
      EXPECT_EQ(one.Bins[k].PairCount, many.Bins[k].PairCount);
      EXPECT_EQ(one.Bins[k].SumDistance, many.Bins[k].SumDistance);
      EXPECT_EQ(one.Directions[0].Bins[k].SumSquaredDifference, many.Directions[0].Bins[k].SumSquaredDifference);
    }
    // Each kernel on the worker threads, against the scalar one on the calling thread.
    const Variogram scalar = Calculate(set, Grid(10, 120), options, 1, PairKernel::Scalar);
    for (const PairKernel kernel : Kernels()) {
      SCOPED_TRACE(KernelName(kernel));
      const Variogram other = Calculate(set, Grid(10, 120), options, 7, kernel);
      for (std::size_t k = 1; k < scalar.Bins.size(); ++k) {
        EXPECT_EQ(scalar.Bins[k].PairCount, other.Bins[k].PairCount);
        EXPECT_EQ(scalar.Bins[k].SumDistance, other.Bins[k].SumDistance);
        EXPECT_EQ(scalar.Bins[k].SumSquaredDifference, other.Bins[k].SumSquaredDifference);
        EXPECT_EQ(scalar.Directions[0].Bins[k].PairCount, other.Directions[0].Bins[k].PairCount);
        EXPECT_EQ(scalar.Directions[0].Bins[k].SumSquaredDifference, other.Directions[0].Bins[k].SumSquaredDifference);
      }
    }
  }
}

// Points in the plan through the 3-D engine (elevation 0) pair as the plan's
// engine does; through CalculateVariogram on the set they take the plan's
// engine itself, the same bits.
TEST(Variogram3d, PointsInThePlanPairAsThePlansEngineDoes) {
  std::mt19937_64 rng(3);
  std::uniform_real_distribution<double> u(0, 100);
  SampleSet set;
  for (int i = 0; i < 2000; ++i) set.Points.push_back({u(rng), u(rng), u(rng)});
  VariogramOptions options;
  options.Azimuths = {0, 60, 135};
  options.Bandwidth = 15;
  const BinGrid grid = Grid(4, 40);
  const Outcome<Variogram> plan = CalculateVariogram(std::span<const SamplePoint>(set.Points), grid, options);
  const Outcome<Variogram> dispatched = CalculateVariogram(set, grid, options);
  const Outcome<Variogram> walked = CalculateVariogram3d(set, grid, options);
  ASSERT_TRUE(plan && dispatched && walked);
  for (std::size_t k = 1; k < plan->Bins.size(); ++k) {
    EXPECT_EQ(plan->Bins[k].SumSquaredDifference, dispatched->Bins[k].SumSquaredDifference);
    EXPECT_EQ(plan->Bins[k].PairCount, walked->Bins[k].PairCount);
    EXPECT_NEAR(plan->Bins[k].Semivariance, walked->Bins[k].Semivariance, 1e-12 * plan->Bins[k].Semivariance);
    for (std::size_t d = 0; d < 3; ++d) EXPECT_EQ(plan->Directions[d].Bins[k].PairCount, walked->Directions[d].Bins[k].PairCount);
  }
  // A dip goes to the 3-D engine, which needs the elevations for it; the plan's engine refuses it.
  options.Dips = {Own(22.5, 15, -30, 20, INFINITY), DirectionDip{}, DirectionDip{}};
  EXPECT_FALSE(FitsThePlan(options));
  EXPECT_EQ(CalculateVariogram(set, grid, options).Problem,
            "A direction with a dip needs the elevation of each point: choose the elevation column.");
  EXPECT_FALSE(CalculateVariogram(std::span<const SamplePoint>(set.Points), grid, options));
}

TEST(Variogram3d, RefusesWhatItCannotCalculate) {
  const auto check = [](auto change) {
    VariogramOptions options;
    options.Azimuths = {0, 90};
    options.Dips = {DirectionDip{}, DirectionDip{}};
    change(options);
    return CheckVariogramOptions(options);
  };
  EXPECT_EQ(check([](VariogramOptions&) {}), "");
  EXPECT_EQ(check([](VariogramOptions& o) { o.Dips.pop_back(); }), "Each direction needs its dip: 1 dips for 2 directions.");
  EXPECT_EQ(check([](VariogramOptions& o) { o.Dips[1].Dip = -91; }), "A dip must be an angle from -90 to 90 degrees.");
  EXPECT_EQ(check([](VariogramOptions& o) { o.Dips[1].Dip = NAN; }), "A dip must be an angle from -90 to 90 degrees.");
  EXPECT_EQ(check([](VariogramOptions& o) { o.DipTolerance = 0; }), "The dip tolerance must be greater than 0 and at most 90 degrees.");
  EXPECT_EQ(check([](VariogramOptions& o) { o.Dips[0].DipTolerance = 91; }),
            "The dip tolerance must be greater than 0 and at most 90 degrees.");
  EXPECT_EQ(check([](VariogramOptions& o) { o.VerticalBandwidth = -1; }), "The vertical bandwidth must be greater than 0.");
  EXPECT_EQ(check([](VariogramOptions& o) { o.Dips[0].Bandwidth = INFINITY; }), "The bandwidth must be greater than 0.");
  EXPECT_EQ(check([](VariogramOptions& o) { o.Dips[0].Tolerance = 0; }),
            "The angular tolerance must be greater than 0 and at most 90 degrees.");

  SampleSet plan;
  plan.Points = {{0, 0, 1}, {1, 1, 2}};
  VariogramOptions options;
  options.Pairs = HolePairs::WithinHoles;
  EXPECT_EQ(CheckSampleOptions(plan, options), "Pairs within holes need the hole of each point: choose the hole column.");
  options.Pairs = HolePairs::BetweenHoles;
  EXPECT_EQ(CalculateVariogram(plan, Grid(1, 5), options).Problem,
            "Pairs between holes need the hole of each point: choose the hole column.");
  plan.Elevations = {0, NAN};
  EXPECT_EQ(CheckSampleOptions(plan, {}), "Every point needs an elevation that is a finite number.");
}

TEST(Variogram3d, DirectionsResolveTheirOwnAndTheSharedSettings) {
  VariogramOptions options;
  options.Azimuths = {10, 20};
  options.Tolerance = 15;
  options.Bandwidth = 7;
  options.Dips = {DirectionDip{}, Own(40, INFINITY, -50, 5, 3)};
  Direction3d first = DirectionOf(options, 0);
  EXPECT_EQ(first, (Direction3d{10, 0, 15, 7.0, 15, {}})) << "no dip tolerance anywhere: the azimuth tolerance";
  options.DipTolerance = 12;
  options.VerticalBandwidth = 2;
  first = DirectionOf(options, 0);
  EXPECT_EQ(first, (Direction3d{10, 0, 15, 7.0, 12, 2.0}));
  EXPECT_EQ(DirectionOf(options, 1), (Direction3d{20, -50, 40, 7.0, 5, 3.0})) << "its own bandwidth unset: the shared one";
  EXPECT_EQ(DescribeVariogramOptions(options),
            "Directions 10\u00B0, 20\u00B0 dip -50\u00B0 (\u00B140\u00B0, dip \u00B15\u00B0, vertical bandwidth 3) "
            "(tolerance \u00B115\u00B0, bandwidth 7, dip tolerance \u00B112\u00B0, vertical bandwidth 2)");
  options.Pairs = HolePairs::WithinHoles;
  options.Azimuths.clear();
  options.Dips.clear();
  EXPECT_EQ(DescribeVariogramOptions(options), "pairs within holes");
}

TEST(Variogram3d, StopsAndRefusesBeyondItsMemory) {
  std::vector<Point3> points;
  for (int i = 0; i < 100; ++i) points.push_back({1.0 * i, 0, 0, 1.0 * i});
  std::stop_source stop;
  stop.request_stop();
  EXPECT_TRUE(CalculateVariogram3d(Survey(points), Grid(1, 50), {}, {}, stop.get_token()).Cancelled);
  EngineSettings settings;
  settings.MemoryLimit = 1000;
  const Outcome<Variogram> refused = CalculateVariogram3d(Survey(points), Grid(1, 50), {}, {}, {}, settings);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.Problem.find("50 bins in 1 series, 100 points"), std::string::npos) << refused.Problem;
}

// Surveys that send pairs down every road of the packed kernels and of the
// scalar filing they hand pairs to.
struct HardSurvey3d {
  std::string name;
  std::vector<Point3> points;
  double interval, max_distance;
  // The long-double table decides every pair as the doubles do: no
  // separation lies within rounding of a class edge unless exactly on it.
  bool exact = true;
};

std::vector<HardSurvey3d> HardSurveys3d() {
  std::vector<HardSurvey3d> cases;
  std::mt19937_64 rng(303);
  // Whole coordinates in a small block: many repeated locations,
  // separations exactly on class edges (3-4-5, 2-3-6-7, the axes) and on the
  // maximum, pairs exactly on the edges of tolerances of 30, 45 and 60
  // degrees and of whole bandwidths.
  std::uniform_int_distribution<int> xy(0, 16), z(0, 8), value(0, 30), hole(0, 24);
  std::vector<Point3> whole;
  for (int i = 0; i < 1500; ++i) {
    whole.push_back({double(xy(rng)), double(xy(rng)), double(z(rng)), double(value(rng)), std::uint32_t(hole(rng))});
  }
  cases.push_back({"whole coordinates: repeats and edges", whole, 2, 12});
  // Four tight clusters, every ninth point a second sample at the location
  // of the one before it (in another hole).
  std::normal_distribution<double> spread(0, 4), lift(0, 2), grade(50, 10);
  std::vector<Point3> clusters;
  for (int i = 0; i < 1600; ++i) {
    const int c = i % 4;
    Point3 p{100.0 * c + spread(rng), 80.0 * c + spread(rng), 10.0 * c + lift(rng), grade(rng), std::uint32_t(i / 40)};
    if (i % 9 == 8) p = {clusters.back().X, clusters.back().Y, clusters.back().Z, grade(rng), std::uint32_t(40 + i % 7)};
    clusters.push_back(p);
  }
  cases.push_back({"clusters with repeated points", clusters, 1.5, 30});
  // 300 classes: one copy of the bins, whose records the lanes of a block share.
  cases.push_back({"clusters, 300 classes", clusters, 0.1, 30});
  // Vertical holes sampled every metre from whole collars: the pairs of a
  // hole have no horizontal separation.
  std::vector<Point3> vertical;
  for (std::uint32_t h = 0; h < 49; ++h) {
    for (int k = 0; k < 30; ++k) vertical.push_back({10.0 * (h % 7), 10.0 * (h / 7), -1.0 * k, grade(rng), h});
  }
  cases.push_back({"vertical holes", vertical, 2, 25});
  // Multiples of 0.7 (not exact in binary) with classes of 0.7: quotients
  // within a rounding error of whole numbers everywhere, and for some
  // separations the product with 1 / 0.7 on the other side of the whole
  // number than the quotient. Too near the edges for the table.
  std::vector<Point3> sevenths;
  for (int i = 0; i < 1500; ++i) sevenths.push_back({0.7 * xy(rng), 0.7 * xy(rng), 0.7 * z(rng), grade(rng), std::uint32_t(hole(rng))});
  cases.push_back({"multiples of 0.7, quotients on whole numbers", sevenths, 0.7, 8.4, false});
  return cases;
}

struct Binning3d {
  std::string name;
  Estimator estimate;
  std::vector<double> azimuths;
  std::vector<DirectionDip> dips;
};

std::vector<Binning3d> Binnings3d() {
  return {
      {"omnidirectional", Estimator::Classical, {}, {}},
      {"omnidirectional, robust", Estimator::CressieHawkins, {}, {}},
      // Edges a whole-coordinate pair can lie on; the third direction holds
      // every pair, so the others overlap it.
      {"directions with exact edges",
       Estimator::Classical,
       {0, 90, 0, 270},
       {Own(45, 3, 0, 45, 2), Own(60, INFINITY, -90, 45, INFINITY), Own(90, INFINITY, 0, 90, INFINITY), Own(30, 2, 0, 60, 1)}},
      {"oblique directions, robust",
       Estimator::CressieHawkins,
       {30, 120},
       {Own(22.5, 20, -60, 20, 10), Own(25, INFINITY, 45, 15, INFINITY)}},
      // Whole-coordinate pairs due east or west are square to the azimuth:
      // each takes the side of its rise, or the dip's cone misses half of them.
      {"square to the azimuth", Estimator::Classical, {0}, {Own(90, INFINITY, 45, 10, 3)}},
  };
}

// sin and cos of an angle in degrees in long double, exact where they are
// 0, ±1/2 or ±1.
void ExactSinCos(double degrees, long double& sine, long double& cosine) {
  const long double turn = std::fmod(std::fmod(static_cast<long double>(degrees), 360.0L) + 360.0L, 360.0L);
  const struct {
    long double angle, sine, cosine;
  } exact[] = {{0, 0, 1},       {30, 0.5L, -2},  {60, -2, 0.5L},  {90, 1, 0},        {120, -2, -0.5L}, {150, 0.5L, -2},
               {180, 0, -1},    {210, -0.5L, -2}, {240, -2, -0.5L}, {270, -1, 0},      {300, -2, 0.5L},  {330, -0.5L, -2}};
  const long double r = turn * 3.14159265358979323846264338327950288L / 180.0L;
  sine = std::sin(r);
  cosine = std::cos(r);
  for (const auto& e : exact) {
    if (turn == e.angle) {
      if (e.sine != -2) sine = e.sine;
      if (e.cosine != -2) cosine = e.cosine;
    }
  }
}

// cos² of a tolerance, exact at 30, 45, 60 and 90 degrees.
long double CosSquared(double degrees) {
  if (degrees == 30) return 0.75L;
  if (degrees == 45) return 0.5L;
  if (degrees == 60) return 0.25L;
  if (degrees >= 90) return 0;
  const long double c = std::cos(static_cast<long double>(degrees) * 3.14159265358979323846264338327950288L / 180.0L);
  return c * c;
}

// One series of the reference: counts and Kahan-compensated long double sums.
struct ReferenceBin {
  std::int64_t count = 0;
  long double sums[3] = {0, 0, 0}, carries[3] = {0, 0, 0};  // distance, dv², |dv|^½
  void Add(long double h, long double dv) {
    const long double values[3] = {h, dv * dv, std::sqrt(std::fabs(dv))};
    for (int s = 0; s < 3; ++s) {
      const long double y = values[s] - carries[s];
      const long double t = sums[s] + y;
      carries[s] = (t - sums[s]) - y;
      sums[s] = t;
    }
    ++count;
  }
};

// Every pair of the survey in a plain double loop, tested in long double
// with gamv's rules as they read: the azimuth's sector and horizontal
// bandwidth in the plan (no horizontal separation passes), the pair's
// horizontal separation signed by the side of the azimuth (square to it, by
// the rise), the dip's cone and the vertical bandwidth square to the
// dipping axis, every edge inside; class floor(h / w) + 1, the last one up
// to the maximum. Series 0 is omnidirectional, 1 + i direction i.
std::vector<std::vector<ReferenceBin>> ReferenceTable(const std::vector<Point3>& p, const BinGrid& grid, const Binning3d& b,
                                                      HolePairs pairs) {
  struct Axis {
    long double sa, ca, plan2, bandh, sd, cd, dip2, bandv;
  };
  std::vector<Axis> axes;
  for (std::size_t i = 0; i < b.azimuths.size(); ++i) {
    const DirectionDip& d = b.dips[i];
    Axis a{};
    ExactSinCos(b.azimuths[i], a.sa, a.ca);
    ExactSinCos(d.Dip, a.sd, a.cd);
    a.plan2 = CosSquared(*d.Tolerance);
    a.dip2 = CosSquared(*d.DipTolerance);
    a.bandh = d.Bandwidth ? *d.Bandwidth : INFINITY;
    a.bandv = d.VerticalBandwidth ? *d.VerticalBandwidth : INFINITY;
    axes.push_back(a);
  }
  std::vector<std::vector<ReferenceBin>> table(1 + axes.size(), std::vector<ReferenceBin>(grid.BinCount + 1));
  for (std::size_t i = 0; i < p.size(); ++i) {
    for (std::size_t j = i + 1; j < p.size(); ++j) {
      if (pairs == HolePairs::WithinHoles && p[i].Hole != p[j].Hole) continue;
      if (pairs == HolePairs::BetweenHoles && p[i].Hole == p[j].Hole) continue;
      const long double dx = static_cast<long double>(p[i].X) - p[j].X, dy = static_cast<long double>(p[i].Y) - p[j].Y;
      const long double dz = static_cast<long double>(p[i].Z) - p[j].Z;
      const long double dxy2 = dx * dx + dy * dy, h2 = dxy2 + dz * dz, h = std::sqrt(h2);
      if (!(h < grid.MaxDistance)) continue;
      const std::size_t k = std::min<std::size_t>(grid.BinCount, static_cast<std::size_t>(std::floor(h / grid.BinInterval)) + 1);
      const long double dv = static_cast<long double>(p[i].Value) - p[j].Value;
      table[0][k].Add(h, dv);
      for (std::size_t a = 0; a < axes.size(); ++a) {
        const Axis& t = axes[a];
        const long double along = dx * t.sa + dy * t.ca, across = dx * t.ca - dy * t.sa;
        if (std::fabs(across) > t.bandh || along * along < dxy2 * t.plan2) continue;
        const long double dxy = std::sqrt(dxy2);
        const long double s = along > 0 || (along == 0 && dz >= 0) ? dxy : -dxy;
        const long double c = s * t.cd + dz * t.sd, off = dz * t.cd - s * t.sd;
        if (std::fabs(off) > t.bandv || c * c < h2 * t.dip2) continue;
        table[1 + a][k].Add(h, dv);
      }
    }
  }
  return table;
}

const std::vector<LagBin>& Series(const Variogram& v, std::size_t s) { return s == 0 ? v.Bins : v.Directions[s - 1].Bins; }

// Every kernel on one and three threads, with quotients by division and by
// the reciprocal, gives the scalar kernel's bits, and those are the
// reference's counts and, within 1e-12, its sums.
TEST(Variogram3d, EveryKernelIsTheScalarBitsAndAgreesWithACompensatedTable) {
  for (const HardSurvey3d& survey : HardSurveys3d()) {
    const SampleSet set = Survey(survey.points);
    const BinGrid grid = Grid(survey.interval, survey.max_distance);
    for (const Binning3d& binning : Binnings3d()) {
      for (const HolePairs pairs : {HolePairs::All, HolePairs::WithinHoles, HolePairs::BetweenHoles}) {
        SCOPED_TRACE(survey.name + ", " + binning.name + ", pairs " + std::to_string(static_cast<int>(pairs)));
        VariogramOptions options;
        options.Estimate = binning.estimate;
        options.Azimuths = binning.azimuths;
        options.Dips = binning.dips;
        options.Pairs = pairs;
        const Variogram scalar = Calculate(set, grid, options, 1, PairKernel::Scalar);
        const auto table = ReferenceTable(survey.points, grid, binning, pairs);
        ASSERT_EQ(scalar.Directions.size() + 1, table.size());
        std::int64_t kept = 0;
        for (std::size_t s = 0; s < table.size() && survey.exact; ++s) {
          for (std::size_t k = 1; k < table[s].size(); ++k) {
            SCOPED_TRACE("series " + std::to_string(s) + ", bin " + std::to_string(k));
            const LagBin& bin = Series(scalar, s)[k];
            const ReferenceBin& want = table[s][k];
            ASSERT_EQ(bin.PairCount, want.count);
            const double got[3] = {bin.SumDistance, bin.SumSquaredDifference, bin.SumRootDifference};
            for (int q = 0; q < 3; ++q) {
              if (q == 2 && binning.estimate != Estimator::CressieHawkins) continue;
              EXPECT_LE(std::fabs(got[q] - want.sums[q]), 1e-12L * std::fabs(want.sums[q])) << q;
            }
            if (s == 0) kept += want.count;
          }
        }
        EXPECT_TRUE(kept > 0 || !survey.exact);
        EXPECT_GT(Pairs(scalar.Bins), 0);
        for (const PairKernel kernel : Kernels()) {
          for (const auto& [threads, quotients] : {std::pair{1u, detail::Quotients::Division}, std::pair{1u, detail::Quotients::Reciprocal},
                                                   std::pair{3u, detail::Quotients::Reciprocal}}) {
            SCOPED_TRACE(KernelName(kernel) + " on " + std::to_string(threads) + ", quotients " +
                         (quotients == detail::Quotients::Division ? "by division" : "by the reciprocal"));
            const detail::QuotientsScope forced(quotients);
            const Variogram other = Calculate(set, grid, options, threads, kernel);
            for (std::size_t s = 0; s < table.size(); ++s) {
              for (std::size_t k = 1; k < table[s].size(); ++k) {
                const LagBin& a = Series(scalar, s)[k];
                const LagBin& b = Series(other, s)[k];
                ASSERT_EQ(a.PairCount, b.PairCount) << s << " " << k;
                ASSERT_EQ(a.SumDistance, b.SumDistance) << s << " " << k;
                ASSERT_EQ(a.SumSquaredDifference, b.SumSquaredDifference) << s << " " << k;
                ASSERT_EQ(a.SumRootDifference, b.SumRootDifference) << s << " " << k;
              }
            }
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace kardelo
