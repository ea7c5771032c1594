/*
 * Checks how a bin width and maximum distance become whole classes, and how point pairs are sorted
 * into those classes. Configured prepares a state in the order the calculation needs: points
 * sorted by X, then the adjusted grid. CalculateVariogram then fills Bins and MaxSemivariance in
 * that state. Small layouts are worked by hand, and a random one is compared with BruteForce,
 * which shares no code with the calculation.
 */
#include "core/Variogram.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "core/SampleReader.h"

namespace kardelo {
namespace {

struct AdjustCase {
  double bin, max;
  std::int64_t count;
  double adjusted;
};

TEST(AdjustBinSettings, RoundsTheMaximumToWholeClasses) {
  // Neither a plain ceiling nor rounding to nearest: 11 / 2.5 = 4.4 gives 5 classes, but 10.4 /
  // 2.5 = 4.16 gives 4, so the adjusted maximum can be below the one asked for. A quotient of 0.4
  // gives no class at all.
  const AdjustCase cases[] = {
      {10, 95, 10, 100},  {1, 0.4, 0, 0},     {10, 100, 10, 100}, {2.5, 11, 5, 12.5},
      {2.5, 10.4, 4, 10}, {3.5, 10, 3, 10.5}, {0.3, 3, 10, 3},    {0.5, 2.2, 5, 2.5},
      {0.25, 1, 4, 1},    {0.1, 0.05, 1, 0.1}, {7, 3, 1, 7},
  };
  for (const AdjustCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "(" << c.bin << ", " << c.max << ")");
    const BinSettings s = AdjustBinSettings(c.bin, c.max);
    EXPECT_EQ(s.BinCount, c.count);
    EXPECT_DOUBLE_EQ(s.MaxDistance, c.adjusted);
  }
}

TEST(AdjustBinSettings, HugeQuotientsSaturateAboveTheLimit) {
  // The quotient overflows to infinity, and converting that to an integer is undefined in C++, so
  // the count must be capped first and still compare above the limit.
  EXPECT_GT(AdjustBinSettings(1e-300, 1e300).BinCount, kMaxBinCount);
  EXPECT_GT(AdjustBinSettings(1, 1e300).BinCount, kMaxBinCount);
}

AnalysisState Configured(std::vector<SamplePoint> points, double interval, double max_distance) {
  AnalysisState state;
  state.Points = std::move(points);
  SortPointsByX(state);
  const BinSettings s = AdjustBinSettings(interval, max_distance);
  state.BinInterval = interval;
  // Narrowing to 32 bits is fine for the counts used here, at most 8; a saturated count must not
  // come this way.
  state.BinCount = static_cast<std::int32_t>(s.BinCount);
  // The adjusted maximum, not the one passed in, so it agrees with BinCount.
  state.MaxDistance = s.MaxDistance;
  return state;
}

TEST(CalculateVariogram, ThreePointExample) {
  // The separations are 5, 5 and 10. A bin includes its lower edge, so 5 / 5 + 1 puts two pairs in
  // bin 2; the pair at 10 reaches the maximum and is left out. The semivariance is (2² + 4²) /
  // (2·2) = 5.
  AnalysisState state = Configured({{0, 0, 1}, {3, 4, 3}, {6, 8, 7}}, 5, 10);
  CalculateVariogram(state);
  ASSERT_EQ(state.Bins.size(), 3u);
  EXPECT_EQ(state.Bins[0].PairCount, 0);
  EXPECT_EQ(state.Bins[1].PairCount, 0);
  // BinDistance is the upper edge of the bin, and is set even when the bin has no pairs.
  EXPECT_EQ(state.Bins[1].BinDistance, 5);
  EXPECT_EQ(state.Bins[2].PairCount, 2);
  EXPECT_EQ(state.Bins[2].BinDistance, 10);
  EXPECT_EQ(state.Bins[2].MeanDistance, 5);
  EXPECT_EQ(state.Bins[2].Semivariance, 5);
  EXPECT_EQ(state.MaxSemivariance, 5);
}

TEST(CalculateVariogram, NoPairsGiveEmptyBins) {
  const std::vector<std::vector<SamplePoint>> inputs = {
      {}, {{1, 1, 1}}, {{0, 0, 1}, {100, 0, 5}, {200, 0, 9}}};
  for (const auto& points : inputs) {
    AnalysisState state = Configured(points, 10, 50);
    CalculateVariogram(state);
    // Five classes plus the unused slot 0.
    ASSERT_EQ(state.Bins.size(), 6u);
    for (const LagBin& bin : state.Bins) {
      EXPECT_EQ(bin.PairCount, 0);
      EXPECT_EQ(bin.Semivariance, 0);
    }
    EXPECT_EQ(state.MaxSemivariance, 0);
  }
}

TEST(CalculateVariogram, DuplicatesGoToBinOneAndTheUpperEdgeIsExcluded) {
  // (0,0) twice; a pair at exactly MaxDistance in x only; a pair exactly on
  // the edge between bins 1 and 2.
  AnalysisState state = Configured({{0, 0, 0}, {0, 0, 2}, {20, 0, 0}, {10, 0, 4}}, 10, 20);
  // Of the six pairs, the two that are 20 apart are counted nowhere, which leaves 1 + 3.
  CalculateVariogram(state);
  EXPECT_EQ(state.Bins[1].PairCount, 1);  // the duplicate
  EXPECT_EQ(state.Bins[1].Semivariance, 2);
  EXPECT_EQ(state.Bins[2].PairCount, 3);  // 10 apart: (0,10) twice and (10,20)
  EXPECT_EQ(state.Bins[2].MeanDistance, 10);
}

TEST(CalculateVariogram, SeparationJustBelowTheMaximumStaysInTheLastBin) {
  // d / 0.7 rounds up to 5 for the double just below 3.5 = 5 * 0.7.
  const double d = std::nextafter(3.5, 0.0);
  // Guards the premise: without this rounding the test would pass without reaching the edge case.
  ASSERT_EQ(d / 0.7, 5.0);
  AnalysisState state = Configured({{0, 0, 0}, {d, 0, 1}}, 0.7, 3.5);
  ASSERT_EQ(state.BinCount, 5);
  CalculateVariogram(state);
  // floor(5.0) + 1 would be bin 6, past the end, so the index has to be held at the last bin.
  EXPECT_EQ(state.Bins[5].PairCount, 1);
  EXPECT_EQ(state.Bins.size(), 6u);
}

TEST(CalculateVariogram, ZeroBinsFailNowhere) {
  // The maximum becomes 0 along with the count, so even the pair 0.1 apart has no bin to go to.
  AnalysisState state = Configured({{0, 0, 0}, {0.1, 0, 1}}, 1, 0.4);
  ASSERT_EQ(state.BinCount, 0);
  CalculateVariogram(state);
  EXPECT_EQ(state.Bins.size(), 1u);
  EXPECT_EQ(state.MaxSemivariance, 0);
}

// Every pair, no sort, no early exit: an independent oracle.
std::vector<LagBin> BruteForce(const std::vector<SamplePoint>& points, double interval, int bins, double max_distance) {
  std::vector<LagBin> out(static_cast<std::size_t>(bins) + 1);
  for (std::size_t i = 0; i < points.size(); ++i) {
    for (std::size_t j = 0; j < points.size(); ++j) {
      if (j <= i) continue;
      const double d = std::hypot(points[i].X - points[j].X, points[i].Y - points[j].Y);
      if (d >= max_distance) continue;
      // The same hold at the last bin as the calculation needs when d / interval rounds up to a
      // whole number.
      const int k = std::min(bins, static_cast<int>(std::floor(d / interval)) + 1);
      // Only counts and sums are filled in; the caller derives the means and semivariances.
      out[k].PairCount++;
      out[k].SumDistance += d;
      out[k].SumSquaredDifference += (points[i].Z - points[j].Z) * (points[i].Z - points[j].Z);
    }
  }
  return out;
}

TEST(CalculateVariogram, AgreesWithEveryPairOnRandomPoints) {
  // The seed fixes the engine's sequence, but the distributions may differ between standard
  // libraries, so results are compared with the oracle and not with stored numbers.
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> coord(0, 100);
  std::uniform_int_distribution<int> grid(0, 20);
  std::vector<SamplePoint> points;
  for (int i = 0; i < 400; ++i) points.push_back({coord(rng), coord(rng), coord(rng)});
  // Multiples of the bin width, so that separations fall exactly on bin edges and X values repeat.
  for (int i = 0; i < 200; ++i) points.push_back({5.0 * grid(rng), 5.0 * grid(rng), coord(rng)});  // ties, edges
  AnalysisState state = Configured(points, 5, 40);
  CalculateVariogram(state);
  const std::vector<LagBin> expected = BruteForce(points, 5, state.BinCount, state.MaxDistance);
  for (int k = 1; k <= state.BinCount; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(state.Bins[k].PairCount, expected[k].PairCount);
    // Relies on each bin holding a pair: with none, the expected value would be 0/0 and the
    // comparison would fail.
    EXPECT_NEAR(state.Bins[k].MeanDistance, expected[k].SumDistance / expected[k].PairCount, 1e-9);
    EXPECT_NEAR(state.Bins[k].Semivariance, expected[k].SumSquaredDifference / (2.0 * expected[k].PairCount), 1e-9);
  }
}

TEST(CalculateVariogram, ReportsProgressEveryFiftyRows) {
  std::vector<SamplePoint> points;
  // Rows count from 0, so 151 points are the fewest that reach row 150.
  for (int i = 0; i < 151; ++i) points.push_back({static_cast<double>(i), 0, 0});
  AnalysisState state = Configured(points, 1, 5);
  int calls = 0;
  // Starts below 0, so the later check fails if the callback never sets it.
  double last = -1;
  CalculateVariogram(state, [&](double remaining) {
    ++calls;
    last = remaining;
  });
  EXPECT_EQ(calls, 3);  // rows 50, 100, 150
  EXPECT_GE(last, 0);

  // With 50 points the last row is 49, one short of the first report.
  state = Configured(std::vector<SamplePoint>(points.begin(), points.begin() + 50), 1, 5);
  calls = 0;
  CalculateVariogram(state, [&](double) { ++calls; });
  EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace kardelo
