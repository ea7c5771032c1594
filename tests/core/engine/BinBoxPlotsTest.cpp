#include "core/engine/BinBoxPlots.h"
#include "core/engine/PairCloud.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace kardelo {
namespace {

TEST(BoxOf, QuartilesWhiskersAndOutliersByHand) {
  // Type 7: h = (n − 1) p, x[floor h] + frac(h) (x[floor h + 1] − x[floor h]).
  struct Case {
    const char* name;
    std::vector<double> values;  // in no order
    BinBox box;
  } cases[] = {
      // n = 5: h = 1, 2, 3; IQR 2, fences −1 and 7: 100 lies out.
      {"five with an outlier", {100, 3, 1, 4, 2}, {5, 1, 2, 3, 4, 100, 1, 4, 1}},
      // n = 4: h = 0.75, 1.5, 2.25: 1.75, 2.5, 3.25; fences −0.5 and 5.5.
      {"four", {4, 1, 3, 2}, {4, 1, 1.75, 2.5, 3.25, 4, 1, 4, 0}},
      // n = 2: h = 0.25, 0.5, 0.75 on 0..10.
      {"two", {10, 0}, {2, 0, 2.5, 5, 7.5, 10, 0, 10, 0}},
      {"one", {7}, {1, 7, 7, 7, 7, 7, 7, 7, 0}},
      {"none", {}, {}},
      // n = 8: h = 1.75 (1 + 0.75·1), 3.5 (2 + 0.5·8), 5.25 (10 + 0.25·0);
      // IQR 10 − 1.75 = 8.25 -> fences −10.625 and 22.375: −20 and 30 lie out.
      {"both sides", {30, 1, 2, 10, 10, -20, 10, 2}, {8, -20, 1.75, 6, 10, 30, 1, 10, 2}},
      // An overflowed square: the upper quartile is infinite, no fence above.
      {"infinite", {1, 2, INFINITY, INFINITY}, {4, 1, 1.75, INFINITY, INFINITY, INFINITY, 1, INFINITY, 0}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(BoxOf(c.values), c.box);
  }
}

// The quantile of type 7 from a full sort: the oracle for the selections.
double SortedQuantile(const std::vector<double>& sorted, double p) {
  const double h = static_cast<double>(sorted.size() - 1) * p;
  const std::size_t f = static_cast<std::size_t>(std::floor(h));
  if (f + 1 >= sorted.size()) return sorted[f];
  return sorted[f] + (h - static_cast<double>(f)) * (sorted[f + 1] - sorted[f]);
}

TEST(CalculateBinBoxPlots, EachBinsBoxIsThatOfThePairsOfAPlainLoop) {
  std::mt19937 random(11);
  std::uniform_real_distribution<double> place(0.0, 60.0), value(0.0, 9.0);
  std::vector<SamplePoint> points;
  for (int i = 0; i < 300; ++i) points.push_back({place(random), place(random), value(random)});
  const BinGrid grid = MakeBinGrid(6.0, AdjustBinSettings(6.0, 30.0));
  VariogramOptions options;
  options.Azimuths = {60.0};
  options.Tolerance = 30.0;
  for (const std::optional<std::size_t> direction : {std::optional<std::size_t>{}, std::optional<std::size_t>{0}}) {
    SCOPED_TRACE(direction ? "direction 60" : "omnidirectional");
    const Outcome<BinBoxPlots> plots = CalculateBinBoxPlots(points, grid, options, direction);
    ASSERT_TRUE(plots) << plots.Problem;
    ASSERT_EQ(plots->Bins.size(), 6u);
    std::vector<std::vector<double>> by_bin(6);
    for (std::size_t i = 0; i < points.size(); ++i) {
      for (std::size_t j = i + 1; j < points.size(); ++j) {
        const double dx = points[i].X - points[j].X, dy = points[i].Y - points[j].Y;
        const double d = std::sqrt(dx * dx + dy * dy);
        if (!(d < grid.MaxDistance)) continue;
        if (direction) {
          const double angle = std::fmod(std::atan2(dx, dy) * 180.0 / 3.14159265358979323846 + 360.0, 180.0);
          if (std::min(std::fabs(angle - 60.0), 180.0 - std::fabs(angle - 60.0)) > 30.0) continue;
        }
        const double dz = points[i].Value - points[j].Value;
        by_bin[static_cast<std::size_t>(std::floor(d / grid.BinInterval)) + 1].push_back(0.5 * dz * dz);
      }
    }
    for (std::size_t k = 1; k < 6; ++k) {
      SCOPED_TRACE(k);
      std::vector<double>& v = by_bin[k];
      std::sort(v.begin(), v.end());
      const BinBox& box = plots->Bins[k];
      ASSERT_EQ(box.Count, static_cast<std::int64_t>(v.size()));
      ASSERT_FALSE(v.empty());
      EXPECT_EQ(box.Minimum, v.front());
      EXPECT_EQ(box.Maximum, v.back());
      EXPECT_DOUBLE_EQ(box.LowerQuartile, SortedQuantile(v, 0.25));
      EXPECT_DOUBLE_EQ(box.Median, SortedQuantile(v, 0.5));
      EXPECT_DOUBLE_EQ(box.UpperQuartile, SortedQuantile(v, 0.75));
      // The fence from the full sort's quartiles, not from the ones under test.
      const double fence = SortedQuantile(v, 0.75) + 1.5 * (SortedQuantile(v, 0.75) - SortedQuantile(v, 0.25));
      EXPECT_EQ(box.Outliers, std::count_if(v.begin(), v.end(), [&](double x) { return x > fence; }));
      EXPECT_EQ(box.UpperWhisker, *std::prev(std::upper_bound(v.begin(), v.end(), fence)));
    }
  }
}

TEST(CalculateBinBoxPlots, BeyondTheMemoryLimitItIsRefused) {
  std::vector<SamplePoint> points(300, SamplePoint{1.0, 1.0, 0.0});
  EngineSettings settings;
  settings.MemoryLimit = 100000;
  const Outcome<BinBoxPlots> plots =
      CalculateBinBoxPlots(points, MakeBinGrid(10.0, AdjustBinSettings(10.0, 50.0)), {}, std::nullopt, {}, settings);
  EXPECT_FALSE(plots);
  EXPECT_NE(plots.Problem.find("The bins hold 44,850 pairs"), std::string::npos) << plots.Problem;
}

// In 3-D every bin's box comes from one walk over all the bins; each must
// be the box of that bin's own pair cloud, with dips, bandwidths and pairs
// by hole, and also where the bins' values together exceed the budget and
// the boxes are made one bin at a time.
TEST(CalculateBinBoxPlots, InThreeDimensionsEachBoxIsThatOfItsBinsCloud) {
  std::mt19937 random(5);
  std::uniform_real_distribution<double> place(0.0, 40.0), depth(-20.0, 0.0), value(0.0, 9.0);
  std::uniform_int_distribution<std::uint32_t> hole(0, 11);
  SampleSet samples;
  for (int i = 0; i < 700; ++i) {
    samples.Points.push_back({place(random), place(random), value(random)});
    samples.Elevations.push_back(depth(random));
    samples.Holes.push_back(hole(random));
  }
  for (int h = 0; h < 12; ++h) samples.HoleNames.push_back("H" + std::to_string(h));
  // A repeated location: a pair at separation 0, in the first bin.
  samples.Points.push_back(samples.Points[0]);
  samples.Elevations.push_back(samples.Elevations[0]);
  samples.Holes.push_back(3);
  const BinGrid grid = MakeBinGrid(2.5, AdjustBinSettings(2.5, 40.0));
  VariogramOptions options;
  options.Azimuths = {30.0, 0.0};
  DirectionDip dipping;
  dipping.Dip = -45;
  dipping.DipTolerance = 30;
  dipping.Tolerance = 40;
  dipping.VerticalBandwidth = 8;
  DirectionDip flat;
  flat.Tolerance = 90;
  flat.Bandwidth = 10;
  flat.DipTolerance = 20;
  options.Dips = {dipping, flat};
  bool one_at_a_time = false;
  for (const HolePairs pairs : {HolePairs::All, HolePairs::WithinHoles, HolePairs::BetweenHoles}) {
    options.Pairs = pairs;
    for (const std::optional<std::size_t> direction : {std::optional<std::size_t>{}, std::optional<std::size_t>{0}, std::optional<std::size_t>{1}}) {
      SCOPED_TRACE("pairs " + std::to_string(static_cast<int>(pairs)) + (direction ? ", direction " + std::to_string(*direction) : ", omni"));
      std::vector<BinBox> expected(grid.BinCount + 1);
      std::int64_t total = 0, largest = 0;
      for (std::int32_t k = 1; k <= grid.BinCount; ++k) {
        const Outcome<PairCloud> cloud = CalculatePairCloud(samples, grid, k, options, direction);
        ASSERT_TRUE(cloud) << cloud.Problem;
        std::vector<double> values;
        for (const CloudPair& p : cloud->Pairs) values.push_back(p.HalfSquaredDifference);
        expected[k] = BoxOf(values);
        total += static_cast<std::int64_t>(values.size());
        largest = std::max<std::int64_t>(largest, static_cast<std::int64_t>(values.size()));
      }
      ASSERT_GT(largest, 0);
      // A budget for the largest bin's cloud alone, below all the bins' values.
      EngineSettings tight;
      tight.MemoryLimit = PairCloudMemory(samples.size(), largest) + samples.size() * sizeof(std::uint32_t) + 1024;
      std::vector<EngineSettings> budgets{EngineSettings{}};
      if (static_cast<std::size_t>(total) * sizeof(double) > tight.MemoryLimit) budgets.push_back(tight);
      one_at_a_time = one_at_a_time || budgets.size() > 1;
      for (const EngineSettings& settings : budgets) {
        SCOPED_TRACE(settings.MemoryLimit > 0 ? "one bin at a time" : "one walk");
        const Outcome<BinBoxPlots> plots = CalculateBinBoxPlots(samples, grid, options, direction, {}, settings);
        ASSERT_TRUE(plots) << plots.Problem;
        ASSERT_EQ(plots->Bins.size(), expected.size());
        for (std::size_t k = 1; k < expected.size(); ++k) EXPECT_EQ(plots->Bins[k], expected[k]) << k;
      }
    }
  }
  EXPECT_TRUE(one_at_a_time) << "no case was too large for one walk";
}

}  // namespace
}  // namespace kardelo
