#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <tuple>

#include "core/engine/PairCloud.h"
#include "core/engine/Variogram3d.h"

namespace kardelo {
namespace {

constexpr double kPi = 3.14159265358979323846;
double Radians(double degrees) { return degrees * kPi / 180.0; }

// (i, j) ascending, the distance and the half squared difference.
using Row = std::tuple<std::uint32_t, std::uint32_t, double, double>;

// Every pair i < j, by angles as gamv states its tests: the horizontal
// angle between the pair and the azimuth from atan2, the offsets from the
// azimuth's line and the dip's line, and the angle between the pair and
// the dipping axis from its cosine (a division by the length).
std::vector<Row> BruteForce(const SampleSet& s, const BinGrid& grid, std::int32_t bin, const VariogramOptions& options,
                            std::optional<std::size_t> direction) {
  std::vector<Row> rows;
  for (std::uint32_t i = 0; i < s.size(); ++i) {
    for (std::uint32_t j = i + 1; j < s.size(); ++j) {
      if (s.HasHoles() && options.Pairs == HolePairs::WithinHoles && s.Holes[i] != s.Holes[j]) continue;
      if (s.HasHoles() && options.Pairs == HolePairs::BetweenHoles && s.Holes[i] == s.Holes[j]) continue;
      const double dx = s.Points[j].X - s.Points[i].X, dy = s.Points[j].Y - s.Points[i].Y, dz = s.Elevations[j] - s.Elevations[i];
      const double h = std::sqrt(dx * dx + dy * dy + dz * dz);
      if (!(h < grid.MaxDistance)) continue;
      const std::int32_t k = std::min<std::int32_t>(grid.BinCount, static_cast<std::int32_t>(std::floor(h / grid.BinInterval)) + 1);
      if (k != bin) continue;
      if (direction && h > 0) {
        const Direction3d d = DirectionOf(options, *direction);
        const double a = Radians(d.Azimuth), dip = Radians(d.Dip);
        const double dxy = std::hypot(dx, dy);
        if (dxy > 0) {
          double angle = std::fabs(std::atan2(dx, dy) - a) * 180.0 / kPi;
          angle = std::fmod(angle, 180.0);
          angle = std::min(angle, 180.0 - angle);
          if (angle > d.Tolerance) continue;
          if (d.Bandwidth && std::fabs(dx * std::cos(a) - dy * std::sin(a)) > *d.Bandwidth) continue;
        }
        const double along = dx * std::sin(a) + dy * std::cos(a);
        const double s_signed = along >= 0 ? dxy : -dxy;
        const double cosine = std::fabs(s_signed * std::cos(dip) + dz * std::sin(dip)) / h;
        if (cosine < std::cos(Radians(d.DipTolerance))) continue;
        if (d.VerticalBandwidth && std::fabs(dz * std::cos(dip) - s_signed * std::sin(dip)) > *d.VerticalBandwidth) continue;
      }
      const double dv = s.Points[i].Value - s.Points[j].Value;
      rows.emplace_back(i, j, h, 0.5 * dv * dv);
    }
  }
  return rows;
}

// Holes of points along inclined lines with scattered values, and a few
// points between them.
SampleSet Drillholes(unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> place(0.0, 60.0), angle(0.0, 360.0), dip(-85.0, -40.0), value(-2.0, 5.0);
  SampleSet s;
  for (std::uint32_t hole = 0; hole < 6; ++hole) {
    const double x = place(random), y = place(random), a = Radians(angle(random)), d = Radians(dip(random));
    s.HoleNames.push_back("H" + std::to_string(hole));
    for (int k = 0; k < 25; ++k) {
      const double depth = 1.3 * k + 0.5;
      s.Points.push_back({x + depth * std::cos(d) * std::sin(a), y + depth * std::cos(d) * std::cos(a), value(random)});
      s.Elevations.push_back(50.0 + depth * std::sin(d));
      s.Holes.push_back(hole);
    }
  }
  return s;
}

TEST(PairCloud3d, ListsWhatABruteForceLoopAndTheEngineFind) {
  const SampleSet s = Drillholes(5);
  const BinGrid grid{4.0, 30.0, 8};  // the last bin [28, 30)
  VariogramOptions options;
  options.Azimuths = {30.0, 120.0, 200.0};
  options.Tolerance = 25.0;
  options.Dips = {{-60.0, {}, {}, 20.0, 6.0}, {0.0, 90.0, 10.0, 15.0, {}}, {-89.0, 90.0, {}, 12.0, {}}};
  std::size_t listed[4] = {};  // over the pair choices, by direction
  for (const HolePairs pairs : {HolePairs::All, HolePairs::WithinHoles, HolePairs::BetweenHoles}) {
    options.Pairs = pairs;
    const Outcome<Variogram> engine = CalculateVariogram(s, grid, options);
    ASSERT_TRUE(engine) << engine.Problem;
    for (std::optional<std::size_t> direction : {std::optional<std::size_t>{}, std::optional<std::size_t>{0}, std::optional<std::size_t>{1},
                                                 std::optional<std::size_t>{2}}) {
      for (std::int32_t bin = 1; bin <= grid.BinCount; ++bin) {
        SCOPED_TRACE("pairs " + std::to_string(static_cast<int>(pairs)) + ", direction " +
                     (direction ? std::to_string(*direction) : std::string("omni")) + ", bin " + std::to_string(bin));
        const Outcome<PairCloud> cloud = CalculatePairCloud(s, grid, bin, options, direction);
        ASSERT_TRUE(cloud) << cloud.Problem;
        std::vector<CloudPair> got = cloud->Pairs;
        SortByPoints(got);
        const std::vector<Row> want = BruteForce(s, grid, bin, options, direction);
        ASSERT_EQ(got.size(), want.size());
        for (std::size_t r = 0; r < got.size(); ++r) {
          EXPECT_EQ(got[r].I(), std::get<0>(want[r]));
          EXPECT_EQ(got[r].J(), std::get<1>(want[r]));
          EXPECT_NEAR(got[r].Distance, std::get<2>(want[r]), 1e-12);
          EXPECT_DOUBLE_EQ(got[r].HalfSquaredDifference, std::get<3>(want[r]));
        }
        const std::vector<LagBin>& bins = direction ? engine->Directions[*direction].Bins : engine->Bins;
        EXPECT_EQ(static_cast<std::int64_t>(got.size()), bins[static_cast<std::size_t>(bin)].PairCount);
        if (direction) {
          EXPECT_EQ(cloud->Dip, options.Dips[*direction].Dip);
        }
        listed[direction ? *direction + 1 : 0] += got.size();
      }
    }
  }
  // Every direction holds pairs for the comparison to mean something.
  for (const std::size_t count : listed) EXPECT_GT(count, 0u);
  // The same on one thread as on several, pair for pair.
  options.Pairs = HolePairs::All;
  EngineSettings one;
  one.Threads = 1;
  EXPECT_EQ(CalculatePairCloud(s, grid, 3, options, 0, {}, one)->Pairs, CalculatePairCloud(s, grid, 3, options, 0)->Pairs);
}

// The head is the end further along the dipping axis: down the hole for a
// downward dip; (α + 180, −δ) is the same direction with the same heads.
TEST(PairCloud3d, HeadsLieAlongTheDippingAxis) {
  SampleSet s;
  s.Points = {{0, 0, 1.0}, {0, 0, 5.0}, {3, 0, 2.0}};
  s.Elevations = {0.0, -2.0, 0.0};
  const BinGrid grid{10.0, 10.0, 1};
  VariogramOptions down;
  down.Azimuths = {0.0};
  down.Tolerance = 90.0;
  down.Dips = {{-90.0, {}, {}, 10.0, {}}};
  const Outcome<PairCloud> cloud = CalculatePairCloud(s, grid, 1, down, 0);
  ASSERT_TRUE(cloud) << cloud.Problem;
  ASSERT_EQ(cloud->Pairs.size(), 1u);
  EXPECT_EQ(cloud->Pairs[0].Tail, 0u);
  EXPECT_EQ(cloud->Pairs[0].Head, 1u);  // the lower point
  EXPECT_EQ(cloud->Pairs[0].Distance, 2.0);
  EXPECT_EQ(cloud->Pairs[0].HalfSquaredDifference, 8.0);
  VariogramOptions turned = down;
  turned.Azimuths = {180.0};
  turned.Dips = {{90.0, {}, {}, 10.0, {}}};
  EXPECT_EQ(CalculatePairCloud(s, grid, 1, turned, 0)->Pairs, cloud->Pairs);
  // Omnidirectionally: the larger x, then y, then the higher point.
  const Outcome<PairCloud> omni = CalculatePairCloud(s, grid, 1, down);
  ASSERT_TRUE(omni);
  std::vector<CloudPair> pairs = omni->Pairs;
  SortByPoints(pairs);
  ASSERT_EQ(pairs.size(), 3u);
  EXPECT_EQ(std::make_pair(pairs[0].Tail, pairs[0].Head), std::make_pair(1u, 0u));
  EXPECT_EQ(std::make_pair(pairs[1].Tail, pairs[1].Head), std::make_pair(0u, 2u));
  EXPECT_EQ(pairs[1].Distance, 3.0);
  EXPECT_NEAR(pairs[2].Distance, std::sqrt(13.0), 1e-15);
}

// A survey in the plan with options the plan's engine takes is the plan's
// cloud exactly; pairs by hole without holes are refused as the engine does.
TEST(PairCloud3d, ThePlanIsThePlansCloudAndRefusalsAreTheEngines) {
  SampleSet plan;
  std::mt19937 random(3);
  std::uniform_real_distribution<double> place(0.0, 50.0);
  for (int i = 0; i < 200; ++i) plan.Points.push_back({place(random), place(random), place(random)});
  const BinGrid grid{5.0, 25.0, 5};
  VariogramOptions options;
  options.Azimuths = {45.0};
  const Outcome<PairCloud> a = CalculatePairCloud(plan, grid, 2, options, 0);
  const Outcome<PairCloud> b = CalculatePairCloud(std::span<const SamplePoint>(plan.Points), grid, 2, options, 0);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->Pairs, b->Pairs);
  options.Pairs = HolePairs::WithinHoles;
  const Outcome<PairCloud> refused = CalculatePairCloud(plan, grid, 2, options, 0);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.Problem, CheckSampleOptions(plan, options));
  EXPECT_FALSE(CalculatePairCloud(Drillholes(1), grid, 9, {}, std::nullopt));  // no bin 9
  EngineSettings tight;
  tight.MemoryLimit = 1000;
  const Outcome<PairCloud> big = CalculatePairCloud(Drillholes(1), grid, 2, {}, std::nullopt, {}, tight);
  ASSERT_FALSE(big);
  EXPECT_NE(big.Problem.find("Choose a narrower bin interval"), std::string::npos) << big.Problem;
}

}  // namespace
}  // namespace kardelo
