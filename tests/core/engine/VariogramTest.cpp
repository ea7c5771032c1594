#include "core/engine/Variogram.h"

#include <gtest/gtest.h>

#include <iostream>

#include <cmath>
#include <random>
#include <atomic>
#include <stop_token>
#include <thread>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/state/Memory.h"
#include "core/reading/SampleReader.h"
#include "core/engine/detail/PairKernels.h"

namespace kardelo {
namespace {

struct AdjustCase {
  double bin, max;
  std::int64_t count;
  double adjusted;
};

// The classes are as many as cover the maximum asked for: an exact
// multiple of the width (within 1e-9 of it) gets no extra class, and the
// grid never stops short of the maximum.
TEST(AdjustBinSettings, CoversTheMaximumWithWholeClasses) {
  const double meuse_max = 1596.6226;  // gstat's default cutoff for meuse, a third of the diagonal
  const double meuse_width = meuse_max / 15;  // and its default width
  const AdjustCase cases[] = {
      // whole widths and maxima: ceil(max / width)
      {10, 95, 10, 100},
      {10, 100, 10, 100},
      {7, 3, 1, 7},
      {2, 2, 1, 2},
      // non-integer widths: exact multiples stay exact
      {2.5, 5, 2, 5},
      {0.3, 3, 10, 3},
      {0.25, 1, 4, 1},
      {0.2, 2, 10, 2},
      {0.1, 0.3, 3, 0.3},
      {meuse_width, meuse_max, 15, meuse_max},
      // and a maximum between multiples gets the class that reaches it
      {2.5, 11, 5, 12.5},
      {2.5, 10.4, 5, 12.5},
      {99.6, 200, 3, 298.8},
      {3.5, 10, 3, 10.5},
      {0.5, 2.2, 5, 2.5},
      {0.1, 0.05, 1, 0.1},
      {1, 0.4, 1, 1},
  };
  for (const AdjustCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "(" << c.bin << ", " << c.max << ")");
    const BinSettings s = AdjustBinSettings(c.bin, c.max);
    EXPECT_EQ(s.BinCount, c.count);
    EXPECT_NEAR(s.MaxDistance, c.adjusted, 1e-12 * c.adjusted);
    EXPECT_GE(s.MaxDistance * (1 + 1e-9), c.max);
  }
}

// Suggestions are round widths (1, 2, 2.5 or 5 times a power of ten) and a
// whole number of them, worked by hand from the diagonal of the extent.
TEST(SuggestBinSettings, RoundWidthsAndAWholeNumberOfThem) {
  const struct {
    std::vector<SamplePoint> points;
    double width, max;
  } cases[] = {
      {{{0, 0, 1}, {370, 0, 2}}, 50, 200},        // 37 -> 50 (nearer than 25 on a log scale); 185 -> 4 widths
      {{{0, 0, 1}, {6.7, 0, 2}}, 0.5, 3.5},       // 0.67 -> 0.5; 3.35 -> 7 widths
      {{{0, 0, 1}, {3, 4, 2}}, 0.5, 2.5},         // diagonal 5
      {{{0, 0, 1}, {600, 800, 2}, {10, 10, 3}}, 100, 500},
      {{{0, 0, 1}, {2.2, 2.2, 2}}, 0.25, 1.5},    // km: 0.311 -> 0.25; 1.556 -> 6 widths
      {{{5, 5, 1}, {5, 5, 2}}, 0, 0},             // one place
      {{}, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.points.size() << " points, width " << c.width);
    const SuggestedBins s = SuggestBinSettings(c.points);
    EXPECT_NEAR(s.BinInterval, c.width, 1e-12 * c.width);
    EXPECT_NEAR(s.MaxDistance, c.max, 1e-12 * c.max);
  }
}

TEST(AdjustBinSettings, HugeQuotientsSaturateAboveTheLimit) {
  EXPECT_GT(AdjustBinSettings(1e-300, 1e300).BinCount, kMaxBinCount);
  EXPECT_GT(AdjustBinSettings(1, 1e300).BinCount, kMaxBinCount);
}

// Points sorted by x (the straightforward loop needs that order) and the
// classes of a confirmed calculation.
struct Survey {
  std::vector<SamplePoint> Points;
  BinGrid Grid;
};

std::vector<SamplePoint> SortedPoints(std::vector<SamplePoint> points) {
  SampleSet set;
  set.Points = std::move(points);
  return SortedByX(set).Points;
}

Survey Configured(std::vector<SamplePoint> points, double interval, double max_distance) {
  return {SortedPoints(std::move(points)), MakeBinGrid(interval, AdjustBinSettings(interval, max_distance))};
}

Variogram Calculate(const Survey& setup, const VariogramOptions& options = {}, unsigned threads = 0,
                    PairKernel kernel = PairKernel::Auto) {
  EngineSettings settings;
  settings.Threads = threads;
  settings.Kernel = kernel;
  Outcome<Variogram> run = CalculateVariogram(setup.Points, setup.Grid, options, {}, {}, settings);
  EXPECT_TRUE(run) << run.Problem;
  return run ? std::move(*run) : Variogram{};
}

TEST(CalculateVariogram, ThreePointExample) {
  const Variogram state = Calculate(Configured({{0, 0, 1}, {3, 4, 3}, {6, 8, 7}}, 5, 10));
  ASSERT_EQ(state.Bins.size(), 3u);
  EXPECT_EQ(state.Bins[0].PairCount, 0);
  EXPECT_EQ(state.Bins[1].PairCount, 0);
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
    const Variogram state = Calculate(Configured(points, 10, 50));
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
  const Variogram state = Calculate(Configured({{0, 0, 0}, {0, 0, 2}, {20, 0, 0}, {10, 0, 4}}, 10, 20));
  EXPECT_EQ(state.Bins[1].PairCount, 1);  // the duplicate
  EXPECT_EQ(state.Bins[1].Semivariance, 2);
  EXPECT_EQ(state.Bins[2].PairCount, 3);  // 10 apart: (0,10) twice and (10,20)
  EXPECT_EQ(state.Bins[2].MeanDistance, 10);
}

TEST(CalculateVariogram, SeparationJustBelowTheMaximumStaysInTheLastBin) {
  // d / 0.7 rounds up to 5 for the double just below 3.5 = 5 * 0.7.
  const double d = std::nextafter(3.5, 0.0);
  ASSERT_EQ(d / 0.7, 5.0);
  const Survey setup = Configured({{0, 0, 0}, {d, 0, 1}}, 0.7, 3.5);
  ASSERT_EQ(setup.Grid.BinCount, 5);
  const Variogram state = Calculate(setup);
  EXPECT_EQ(state.Bins[5].PairCount, 1);
  EXPECT_EQ(state.Bins.size(), 6u);
}

TEST(CalculateVariogram, ZeroBinsFailNowhere) {
  const Survey setup{SortedPoints({{0, 0, 0}, {0.1, 0, 1}}), MakeBinGrid(1, BinSettings{0, 0.0})};
  ASSERT_EQ(setup.Grid.BinCount, 0);
  const Variogram state = Calculate(setup);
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
      const int k = std::min(bins, static_cast<int>(std::floor(d / interval)) + 1);
      out[k].PairCount++;
      out[k].SumDistance += d;
      out[k].SumSquaredDifference += (points[i].Value - points[j].Value) * (points[i].Value - points[j].Value);
    }
  }
  return out;
}

TEST(CalculateVariogram, AgreesWithEveryPairOnRandomPoints) {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> coord(0, 100);
  std::uniform_int_distribution<int> grid(0, 20);
  std::vector<SamplePoint> points;
  for (int i = 0; i < 400; ++i) points.push_back({coord(rng), coord(rng), coord(rng)});
  for (int i = 0; i < 200; ++i) points.push_back({5.0 * grid(rng), 5.0 * grid(rng), coord(rng)});  // ties, edges
  const Variogram state = Calculate(Configured(points, 5, 40));
  const std::vector<LagBin> expected = BruteForce(points, 5, state.Grid.BinCount, state.Grid.MaxDistance);
  for (int k = 1; k <= state.Grid.BinCount; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(state.Bins[k].PairCount, expected[k].PairCount);
    EXPECT_NEAR(state.Bins[k].MeanDistance, expected[k].SumDistance / expected[k].PairCount, 1e-9);
    EXPECT_NEAR(state.Bins[k].Semivariance, expected[k].SumSquaredDifference / (2.0 * expected[k].PairCount), 1e-9);
  }
}

TEST(CalculateVariogramReference, ReportsProgressEveryFiftyRows) {
  std::vector<SamplePoint> points;
  for (int i = 0; i < 151; ++i) points.push_back({static_cast<double>(i), 0, 0});
  const Survey setup = Configured(points, 1, 5);
  int calls = 0;
  double last = -1;
  CalculateVariogramReference(setup.Points, setup.Grid, {}, [&](double remaining) {
    ++calls;
    last = remaining;
  });
  EXPECT_EQ(calls, 3);  // rows 50, 100, 150
  EXPECT_GE(last, 0);

  const Survey fifty = Configured(std::vector<SamplePoint>(points.begin(), points.begin() + 50), 1, 5);
  calls = 0;
  CalculateVariogramReference(fifty.Points, fifty.Grid, {}, [&](double) { ++calls; });
  EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace kardelo

namespace kardelo {
namespace {

// Inputs on which the fast engine must give the bins of the straightforward loop.
struct EngineCase {
  std::string name;
  std::vector<SamplePoint> points;
  double interval;
  double max_distance;
};

std::vector<SamplePoint> Uniform(int n, double side, std::uint64_t seed, double offset = 0) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> coord(0, side);
  std::normal_distribution<double> value(50, 10);
  std::vector<SamplePoint> points;
  for (int i = 0; i < n; ++i) points.push_back({offset + coord(rng), offset + coord(rng), value(rng)});
  return points;
}

std::vector<EngineCase> EngineCases() {
  std::vector<EngineCase> cases;
  cases.push_back({"uniform", Uniform(3000, 1000, 1), 10, 150});
  cases.push_back({"uniform, one bin", Uniform(2000, 1000, 2), 500, 500});
  // Integer grid: many separations exactly on bin edges and at the maximum distance.
  std::vector<SamplePoint> grid;
  for (int x = 0; x < 40; ++x) {
    for (int y = 0; y < 40; ++y) grid.push_back({double(x), double(y), double((x * 7 + y * 3) % 11)});
  }
  cases.push_back({"grid, edges and the maximum exactly", grid, 1, 10});
  // Kept small: with ~10^6 equal separations in a bin, the straightforward
  // loop's own running sum drifts by more than 1e-12.
  std::vector<SamplePoint> duplicates;
  for (int i = 0; i < 400; ++i) duplicates.push_back({double(i % 5), double(i % 3), double(i % 17)});
  cases.push_back({"duplicates", duplicates, 0.5, 3});
  std::vector<SamplePoint> clustered = Uniform(500, 10000, 3);
  const std::vector<SamplePoint> cluster = Uniform(2500, 100, 4, 4950);
  clustered.insert(clustered.end(), cluster.begin(), cluster.end());
  cases.push_back({"clustered", clustered, 5, 60});
  std::vector<SamplePoint> line;
  for (int i = 0; i < 2000; ++i) line.push_back({i * 0.37, 5.0, double(i % 13)});
  cases.push_back({"one row", line, 1, 20});
  std::vector<SamplePoint> column;
  for (int i = 0; i < 2000; ++i) column.push_back({5.0, i * 0.37, double(i % 13)});
  cases.push_back({"one column", column, 1, 20});
  cases.push_back({"far from the origin", Uniform(2000, 1000, 5, 1e12), 10, 100});
  cases.push_back({"tiny scale", Uniform(2000, 1e-6, 6), 1e-8, 1e-7});
  cases.push_back({"huge scale", Uniform(2000, 1e200, 7, -5e199), 1e197, 1e199});
  std::vector<SamplePoint> unsorted = Uniform(1000, 100, 8);
  cases.push_back({"not sorted by x", unsorted, 2, 30});
  cases.push_back({"two points", {{0, 0, 1}, {3, 4, 3}}, 5, 10});
  std::vector<SamplePoint> outlier = Uniform(1000, 100, 9);
  outlier.push_back({1e300, -1e300, 1});
  cases.push_back({"one outlier far away", outlier, 2, 30});
  return cases;
}

void ExpectSameBins(const Variogram& fast, const Variogram& reference) {
  ASSERT_EQ(fast.Bins.size(), reference.Bins.size());
  for (std::size_t k = 0; k < fast.Bins.size(); ++k) {
    SCOPED_TRACE(k);
    const LagBin& a = fast.Bins[k];
    const LagBin& b = reference.Bins[k];
    EXPECT_EQ(a.PairCount, b.PairCount);
    EXPECT_EQ(a.BinDistance, b.BinDistance);
    EXPECT_NEAR(a.MeanDistance, b.MeanDistance, 1e-12 * std::fabs(b.MeanDistance));
    EXPECT_NEAR(a.Semivariance, b.Semivariance, 1e-12 * std::fabs(b.Semivariance));
  }
  EXPECT_NEAR(fast.MaxSemivariance, reference.MaxSemivariance, 1e-12 * reference.MaxSemivariance);
}

TEST(CalculateVariogram, GivesTheBinsOfTheStraightforwardLoop) {
  for (const EngineCase& c : EngineCases()) {
    SCOPED_TRACE(c.name);
    Survey setup = Configured(c.points, c.interval, c.max_distance);
    // The fast engine takes the points in any order; the loop needs its x order.
    const Variogram fast = Calculate(c.name == "not sorted by x" ? Survey{c.points, setup.Grid} : setup);
    const Variogram reference = CalculateVariogramReference(setup.Points, setup.Grid, {});
    std::int64_t pairs = 0;
    for (const LagBin& bin : reference.Bins) pairs += bin.PairCount;
    EXPECT_GT(pairs, 0);
    ExpectSameBins(fast, reference);
  }
}

TEST(CalculateVariogram, EveryPairKernelGivesTheSameBinsBitForBit) {
  // Each kernel this processor has, on every engine case and on both one
  // and two threads, against the scalar kernel.
  std::vector<PairKernel> kernels;
  for (const PairKernel k : {PairKernel::Sse2, PairKernel::Avx2, PairKernel::Avx512}) {
    if (KernelAvailable(k)) kernels.push_back(k);
  }
  std::cout << "[          ] kernels tested beside the scalar one: " << kernels.size() << "\n";
  std::vector<EngineCase> cases = EngineCases();
  cases.push_back({"uniform, large", Uniform(20000, 10000, 9), 100, 1500});
  for (const EngineCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Survey setup = Configured(c.points, c.interval, c.max_distance);
    const Variogram scalar = Calculate(setup, {}, 1, PairKernel::Scalar);
    for (const PairKernel kernel : kernels) {
      for (const unsigned threads : {1u, 2u}) {
        SCOPED_TRACE(KernelName(kernel) + " on " + std::to_string(threads));
        const Variogram other = Calculate(setup, {}, threads, kernel);
        ASSERT_EQ(other.Bins.size(), scalar.Bins.size());
        for (std::size_t k = 0; k < scalar.Bins.size(); ++k) {
          EXPECT_EQ(other.Bins[k].PairCount, scalar.Bins[k].PairCount) << k;
          EXPECT_EQ(other.Bins[k].SumDistance, scalar.Bins[k].SumDistance) << k;
          EXPECT_EQ(other.Bins[k].SumSquaredDifference, scalar.Bins[k].SumSquaredDifference) << k;
        }
      }
    }
  }
}

Survey LargeSurvey() { return Configured(Uniform(40000, 10000, 11), 100, 1500); }

TEST(CalculateVariogram, IsTheSameOnAnyNumberOfThreads) {
  // The same survey on one worker, on two and on seven (more than this
  // machine has cores), and again on all cores: equal bit for bit.
  const Survey survey = LargeSurvey();
  const Variogram one = Calculate(survey, {}, 1);
  for (const unsigned threads : {2u, 7u, 0u, 0u}) {
    SCOPED_TRACE(threads);
    const Variogram other = Calculate(survey, {}, threads);
    ASSERT_EQ(other.Bins.size(), one.Bins.size());
    for (std::size_t k = 0; k < one.Bins.size(); ++k) {
      EXPECT_EQ(other.Bins[k].PairCount, one.Bins[k].PairCount);
      EXPECT_EQ(other.Bins[k].SumDistance, one.Bins[k].SumDistance);
      EXPECT_EQ(other.Bins[k].SumSquaredDifference, one.Bins[k].SumSquaredDifference);
      EXPECT_EQ(other.Bins[k].Semivariance, one.Bins[k].Semivariance);
    }
  }
}

TEST(CalculateVariogram, SumsAgreeWithACompensatedSumToTheLastDigits) {
  // 15,000 points, 15 bins, about 8 million pairs: every pair's distance and
  // squared difference summed in long double with Kahan compensation, which
  // is exact far beyond the double's 16 digits. Separation and bin are those
  // of the program's rule: sqrt(dx² + dy²) and floor(d / w). The survey is
  // sorted by x, so a row stops at the first point MaxDistance away in x.
  const Survey setup = Configured(Uniform(15000, 10000, 5), 100, 1500);
  const Variogram state = Calculate(setup);
  const std::size_t bins = state.Bins.size();
  std::vector<long double> sum_d(bins, 0.0L), carry_d(bins, 0.0L), sum_z(bins, 0.0L), carry_z(bins, 0.0L);
  std::vector<std::int64_t> count(bins, 0);
  auto add = [](long double& sum, long double& carry, long double value) {
    const long double y = value - carry;
    const long double t = sum + y;
    carry = (t - sum) - y;
    sum = t;
  };
  const std::vector<SamplePoint>& p = setup.Points;
  for (std::size_t i = 0; i < p.size(); ++i) {
    for (std::size_t j = i + 1; j < p.size(); ++j) {
      const double dx = p[i].X - p[j].X;
      if (-dx >= state.Grid.MaxDistance) break;  // sorted by x: every later point is farther
      const double dy = p[i].Y - p[j].Y;
      const double d = std::sqrt(dx * dx + dy * dy);
      if (d >= state.Grid.MaxDistance) continue;
      const std::size_t k = std::min<std::size_t>(bins - 1, static_cast<std::size_t>(std::floor(d / state.Grid.BinInterval)) + 1);
      const double dz = p[i].Value - p[j].Value;
      ++count[k];
      add(sum_d[k], carry_d[k], d);
      add(sum_z[k], carry_z[k], static_cast<long double>(dz) * dz);
    }
  }
  for (std::size_t k = 1; k < bins; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(state.Bins[k].PairCount, count[k]);
    EXPECT_LE(std::fabs(state.Bins[k].SumDistance - static_cast<double>(sum_d[k])) / static_cast<double>(sum_d[k]), 1e-13);
    EXPECT_LE(std::fabs(state.Bins[k].SumSquaredDifference - static_cast<double>(sum_z[k])) / static_cast<double>(sum_z[k]), 1e-13);
  }
}

// Every pair of a survey, in no particular order, binned by the program's
// rule (d = sqrt(dx² + dy²) in doubles, class floor(d / w) + 1, the last
// class up to the maximum) and summed in long double with Kahan
// compensation: exact far beyond the double's digits, and independent of
// the order in which the engine meets the pairs.
struct CompensatedBin {
  std::int64_t count = 0;
  long double distance = 0, distance_carry = 0, squares = 0, squares_carry = 0, roots = 0, roots_carry = 0;
};
std::vector<CompensatedBin> CompensatedBins(const std::vector<SamplePoint>& p, const BinGrid& grid) {
  std::vector<CompensatedBin> bins(static_cast<std::size_t>(grid.BinCount) + 1);
  auto add = [](long double& sum, long double& carry, long double value) {
    const long double y = value - carry;
    const long double t = sum + y;
    carry = (t - sum) - y;
    sum = t;
  };
  for (std::size_t i = 0; i < p.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      const double dx = p[i].X - p[j].X, dy = p[i].Y - p[j].Y;
      const double d = std::sqrt(dx * dx + dy * dy);
      if (!(d < grid.MaxDistance)) continue;
      const double quotient = d / grid.BinInterval;
      const std::size_t k = std::min<std::size_t>(static_cast<std::size_t>(grid.BinCount), static_cast<std::size_t>(std::floor(quotient)) + 1);
      const double dz = p[i].Value - p[j].Value;
      CompensatedBin& bin = bins[k];
      ++bin.count;
      add(bin.distance, bin.distance_carry, d);
      add(bin.squares, bin.squares_carry, static_cast<long double>(dz) * dz);
      add(bin.roots, bin.roots_carry, std::sqrt(std::fabs(static_cast<long double>(dz))));
    }
  }
  return bins;
}

struct HardSurvey {
  std::string name;
  std::vector<SamplePoint> points;
  double interval, max_distance;
};

std::vector<HardSurvey> HardSurveys() {
  std::vector<HardSurvey> cases;
  std::mt19937_64 rng(36);
  std::normal_distribution<double> spread(0, 15), value(50, 10);
  std::uniform_real_distribution<double> anywhere(0, 3000);
  std::uniform_int_distribution<int> whole(0, 60), small(0, 30);
  // Five tight clusters (most pairs in the first classes) and a few points between them.
  std::vector<SamplePoint> clusters;
  for (int i = 0; i < 2500; ++i) {
    const double cx = 500.0 * (1 + i % 5), cy = 400.0 * (1 + i % 5);
    clusters.push_back(i % 10 == 0 ? SamplePoint{anywhere(rng), anywhere(rng), value(rng)}
                                   : SamplePoint{cx + spread(rng), cy + spread(rng), value(rng)});
  }
  cases.push_back({"clusters", clusters, 25, 600});
  cases.push_back({"clusters, 600 classes: one copy of the bins", clusters, 1, 600});
  // Whole coordinates: many repeated locations (separation 0, class 1) and
  // separations exactly on class edges (5, 10, 15 from 3-4-5 and 6-8-10
  // triangles and the axes), the maximum of 40 itself among them.
  std::vector<SamplePoint> grid;
  for (int i = 0; i < 2000; ++i) grid.push_back({double(whole(rng)), double(whole(rng)), double(small(rng))});
  cases.push_back({"repeated locations and exact edges", grid, 5, 40});
  // Multiples of 0.7 (not exact in binary) with classes of 0.7: quotients
  // fall within a rounding error of whole numbers everywhere, and for some
  // separations (3.5, 4.9, 7, 9.8, 14) the product with 1 / 0.7 lies on the
  // other side of the whole number than the quotient.
  std::vector<SamplePoint> sevenths;
  for (int i = 0; i < 2000; ++i) sevenths.push_back({whole(rng) * 0.7, whole(rng) * 0.7, value(rng)});
  cases.push_back({"multiples of 0.7, quotients on whole numbers", sevenths, 0.7, 15});
  return cases;
}

TEST(CalculateVariogram, EveryKernelAgreesWithACompensatedSumOnClustersRepeatsAndEdges) {
  std::vector<PairKernel> kernels{PairKernel::Scalar};
  for (const PairKernel k : {PairKernel::Sse2, PairKernel::Avx2, PairKernel::Avx512}) {
    if (KernelAvailable(k)) kernels.push_back(k);
  }
  for (const HardSurvey& c : HardSurveys()) {
    SCOPED_TRACE(c.name);
    const Survey setup = Configured(c.points, c.interval, c.max_distance);
    const std::vector<CompensatedBin> expected = CompensatedBins(c.points, setup.Grid);
    std::int64_t pairs = 0;
    for (const CompensatedBin& bin : expected) pairs += bin.count;
    EXPECT_GT(pairs, 100000);
    EXPECT_GT(expected[1].count, 0);
    // Without directions; with the four sectors of 22.5° that share out the
    // pairs (those on an edge, such as the repeated locations, in two or
    // four); and with sectors of 45°, where nearly every pair is in two.
    // The omnidirectional bins hold the same pairs whatever the directions.
    const VariogramOptions runs[] = {
        {Estimator::CressieHawkins, {}, 22.5, {}},
        {Estimator::CressieHawkins, {0, 45, 90, 135}, 22.5, {}},
        {Estimator::CressieHawkins, {0, 45, 90, 135}, 45, {}},
    };
    for (const VariogramOptions& robust : runs) {
      SCOPED_TRACE(DescribeVariogramOptions(robust));
      const Variogram first = Calculate(setup, robust, 1, PairKernel::Scalar);
      for (const PairKernel kernel : kernels) {
        for (const unsigned threads : {1u, 3u}) {
          for (const detail::Quotients quotients : {detail::Quotients::Division, detail::Quotients::Reciprocal}) {
            SCOPED_TRACE(KernelName(kernel) + " on " + std::to_string(threads) +
                         (quotients == detail::Quotients::Division ? ", quotients by division" : ", by the reciprocal"));
            const detail::QuotientsScope forced(quotients);
            const Variogram got = Calculate(setup, robust, threads, kernel);
            ASSERT_EQ(got.Bins.size(), expected.size());
            for (std::size_t k = 1; k < expected.size(); ++k) {
              SCOPED_TRACE(k);
              const CompensatedBin& want = expected[k];
              const LagBin& bin = got.Bins[k];
              ASSERT_EQ(bin.PairCount, want.count);
              EXPECT_LE(std::fabs(bin.SumDistance - want.distance), 1e-12 * want.distance);
              EXPECT_LE(std::fabs(bin.SumSquaredDifference - want.squares), 1e-12 * want.squares);
              EXPECT_LE(std::fabs(bin.SumRootDifference - want.roots), 1e-12 * want.roots);
              // The same bits on every kernel, thread count and way to the quotients.
              EXPECT_EQ(bin.SumDistance, first.Bins[k].SumDistance);
              EXPECT_EQ(bin.SumSquaredDifference, first.Bins[k].SumSquaredDifference);
              EXPECT_EQ(bin.SumRootDifference, first.Bins[k].SumRootDifference);
              for (std::size_t i = 0; i < robust.Azimuths.size(); ++i) {
                const LagBin& a = got.Directions[i].Bins[k];
                const LagBin& b = first.Directions[i].Bins[k];
                EXPECT_EQ(a.PairCount, b.PairCount) << i;
                EXPECT_EQ(a.SumDistance, b.SumDistance) << i;
                EXPECT_EQ(a.SumSquaredDifference, b.SumSquaredDifference) << i;
                EXPECT_EQ(a.SumRootDifference, b.SumRootDifference) << i;
              }
            }
          }
        }
      }
    }
  }
}

TEST(CalculateVariogram, ReportsProgressOnTheCallingThread) {
  // A run on worker threads with progress asked for at every chance: every
  // call comes on the calling thread, with an estimate that is a time.
  const Survey setup = Configured(Uniform(150000, 10000, 12), 100, 1500);
  const std::thread::id caller = std::this_thread::get_id();
  int calls = 0;
  bool elsewhere = false;
  double smallest = 1e300;
  EngineSettings settings;
  settings.ProgressInterval = 0;
  settings.Threads = 2;
  const Outcome<Variogram> run = CalculateVariogram(setup.Points, setup.Grid, {}, [&](double remaining) {
    ++calls;
    elsewhere = elsewhere || std::this_thread::get_id() != caller;
    smallest = std::min(smallest, remaining);
  }, {}, settings);
  ASSERT_TRUE(run);
  EXPECT_FALSE(elsewhere);
  EXPECT_GE(calls, 1) << "progress asked for at every chance on 170 million pairs";
  EXPECT_GE(smallest, 0);
}

}  // namespace
}  // namespace kardelo

namespace kardelo {
namespace {

// Directions and the robust estimator.

Variogram Binned(std::vector<SamplePoint> points, double interval, double max_distance, const VariogramOptions& options,
                 PairKernel kernel = PairKernel::Auto, unsigned threads = 0) {
  return Calculate(Configured(std::move(points), interval, max_distance), options, threads, kernel);
}

// The unit square A(0,0) B(1,0) C(0,1) D(1,1) with z = 0, 1, 3, 7: pairs AB
// and CD lie east-west (azimuth 90), AC and BD north-south (0), AD on the
// diagonal 45 and BC on 135. One bin [0, 2).
const std::vector<SamplePoint> kSquare = {{0, 0, 0}, {1, 0, 1}, {0, 1, 3}, {1, 1, 7}};

struct DirectionCase {
  const char* name;
  double azimuth, tolerance;
  std::optional<double> bandwidth;
  std::int64_t pairs;
  double semivariance;  // by hand: Σdz² / 2n
};

TEST(Directions, BinTheHandCountedPairsOfASquare) {
  const DirectionCase cases[] = {
      {"north-south: AC (3) and BD (6)", 0, 22.5, {}, 2, (9.0 + 36.0) / 4},
      {"the diagonal: AD (7)", 45, 22.5, {}, 1, 49.0 / 2},
      {"east-west: AB (1) and CD (4)", 90, 22.5, {}, 2, (1.0 + 16.0) / 4},
      {"the other diagonal: BC (2)", 135, 22.5, {}, 1, 4.0 / 2},
      {"azimuth 180 is azimuth 0", 180, 22.5, {}, 2, (9.0 + 36.0) / 4},
      {"a negative azimuth", -45, 22.5, {}, 1, 4.0 / 2},
      {"both diagonals lie on the edges of a 45 sector: closed", 0, 45, {}, 4, (9.0 + 36.0 + 49.0 + 4.0) / 8},
      {"the same at azimuth 90", 90, 45, {}, 4, (1.0 + 16.0 + 49.0 + 4.0) / 8},
      {"a bandwidth of 0.5 leaves the diagonals out", 0, 45, 0.5, 2, (9.0 + 36.0) / 4},
      {"a bandwidth exactly on the diagonals keeps them", 0, 45, 1.0, 4, (9.0 + 36.0 + 49.0 + 4.0) / 8},
      {"tolerance 90 takes every pair", 30, 90, {}, 6, (1.0 + 9.0 + 49.0 + 4.0 + 36.0 + 16.0) / 12},
      {"a narrow sector between the axes holds nothing", 20, 10, {}, 0, 0},
  };
  for (const DirectionCase& c : cases) {
    SCOPED_TRACE(c.name);
    VariogramOptions options;
    options.Azimuths = {c.azimuth};
    options.Tolerance = c.tolerance;
    options.Bandwidth = c.bandwidth;
    for (const PairKernel kernel : {PairKernel::Scalar, PairKernel::Auto}) {
      const Variogram state = Binned(kSquare, 2, 2, options, kernel);
      ASSERT_EQ(state.Directions.size(), 1u);
      EXPECT_EQ(state.Directions[0].Azimuth, c.azimuth);
      EXPECT_EQ(state.Directions[0].Bins[1].PairCount, c.pairs);
      EXPECT_DOUBLE_EQ(state.Directions[0].Bins[1].Semivariance, c.semivariance);
      EXPECT_EQ(state.Bins[1].PairCount, 6) << "the omnidirectional bins stay whole";
    }
  }
}

TEST(Directions, OverlappingSectorsCountAPairInEach) {
  VariogramOptions options;
  options.Azimuths = {0, 90, 45};
  options.Tolerance = 60;
  const Variogram state = Binned(kSquare, 2, 2, options);
  // 0 ± 60: AC, BD, AD, BC. 90 ± 60: AB, CD, AD, BC. 45 ± 60: all but BC (90 away).
  EXPECT_EQ(state.Directions[0].Bins[1].PairCount, 4);
  EXPECT_EQ(state.Directions[1].Bins[1].PairCount, 4);
  EXPECT_EQ(state.Directions[2].Bins[1].PairCount, 5);
}

TEST(Directions, ARepeatedLocationCountsInEveryDirection) {
  // E repeats A: the pair AE (distance 0, dz 10) falls in bin 1 of every
  // direction, a bandwidth included; the other pairs of E follow A's.
  std::vector<SamplePoint> points = kSquare;
  points.push_back({0, 0, 10});
  VariogramOptions options;
  options.Azimuths = {0, 45, 90, 135};
  options.Bandwidth = 0.25;
  const Variogram state = Binned(points, 0.5, 2, options);
  for (const DirectionalBins& direction : state.Directions) {
    SCOPED_TRACE(direction.Azimuth);
    EXPECT_EQ(direction.Bins[1].PairCount, 1);
    EXPECT_DOUBLE_EQ(direction.Bins[1].Semivariance, 100.0 / 2);
    EXPECT_DOUBLE_EQ(direction.Bins[1].MeanDistance, 0.0);
  }
  // Bins of 0.5: separations 1 and sqrt 2 both fall in [1, 1.5). The pairs
  // on a direction's own line keep within any bandwidth.
  EXPECT_EQ(state.Directions[0].Bins[3].PairCount, 3) << "AC, BD and EC";
  EXPECT_EQ(state.Directions[1].Bins[3].PairCount, 2) << "AD and ED";
}

TEST(Estimators, CressieHawkinsFollowsItsFormula) {
  // The north-south pairs of the square: dz 3 and 6, n = 2.
  VariogramOptions options;
  options.Estimate = Estimator::CressieHawkins;
  options.Azimuths = {0};
  for (const PairKernel kernel : {PairKernel::Scalar, PairKernel::Auto}) {
    const Variogram state = Binned(kSquare, 2, 2, options, kernel);
    const double mean_root = (std::sqrt(3.0) + std::sqrt(6.0)) / 2;
    EXPECT_NEAR(state.Directions[0].Bins[1].Semivariance, 0.5 * std::pow(mean_root, 4) / (0.457 + 0.494 / 2), 1e-12);
    // All six pairs: dz 1, 3, 7, 2, 6, 4.
    const double all = (1 + std::sqrt(3.0) + std::sqrt(7.0) + std::sqrt(2.0) + std::sqrt(6.0) + 2) / 6;
    EXPECT_NEAR(state.Bins[1].Semivariance, 0.5 * std::pow(all, 4) / (0.457 + 0.494 / 6), 1e-12);
    EXPECT_EQ(state.Bins[1].PairCount, 6);
  }
}

// Direction of a pair's axis by its angle, independently of the engine's
// test: atan2 in degrees, folded into [0, 180).
bool InSectorByAngle(double dx, double dy, double azimuth, double tolerance) {
  double angle = std::atan2(dx, dy) * 180 / M_PI;  // clockwise from +y
  double off = std::fmod(std::fabs(angle - azimuth), 180.0);
  return std::min(off, 180.0 - off) <= tolerance;
}

TEST(Directions, AgreeWithAStraightforwardLoopOnRandomPoints) {
  // No pair of random points lies within rounding of a sector edge, so the
  // angle test decides each pair as the engine must. Any azimuths, and the
  // four axes of the multiples of 45° (which the kernels test from shared
  // products), with a bandwidth, on every kernel.
  const std::vector<SamplePoint> points = Uniform(1500, 1000, 21);
  const std::vector<std::vector<double>> azimuth_sets = {{0, 30, 45, 90, 135, 160}, {0, 45, 90, 135}, {135, 90}};
  std::vector<PairKernel> kernels{PairKernel::Scalar};
  for (const PairKernel k : {PairKernel::Sse2, PairKernel::Avx2, PairKernel::Avx512}) {
    if (KernelAvailable(k)) kernels.push_back(k);
  }
  for (const std::vector<double>& azimuths : azimuth_sets) {
    VariogramOptions options;
    options.Azimuths = azimuths;
    options.Tolerance = 20;
    options.Bandwidth = 60;
    options.Estimate = Estimator::CressieHawkins;
    for (const PairKernel kernel : kernels) {
      SCOPED_TRACE(DescribeVariogramOptions(options) + " on " + KernelName(kernel));
      const Variogram state = Binned(points, 25, 250, options, kernel);
      for (std::size_t i = 0; i < azimuths.size(); ++i) {
        SCOPED_TRACE(azimuths[i]);
        std::vector<LagBin> expected(state.Bins.size());
        for (std::size_t a = 0; a < points.size(); ++a) {
          for (std::size_t b = a + 1; b < points.size(); ++b) {
            const double dx = points[a].X - points[b].X, dy = points[a].Y - points[b].Y;
            const long double d = std::hypot(static_cast<long double>(dx), static_cast<long double>(dy));
            if (d >= 250 || !InSectorByAngle(dx, dy, azimuths[i], 20)) continue;
            const double rad = azimuths[i] * M_PI / 180;
            if (std::fabs(dx * std::cos(rad) - dy * std::sin(rad)) > 60) continue;
            LagBin& bin = expected[static_cast<std::size_t>(d / 25) + 1];
            bin.PairCount += 1;
            bin.SumDistance += static_cast<double>(d);
            bin.SumRootDifference += std::sqrt(std::fabs(points[a].Value - points[b].Value));
          }
        }
        for (std::size_t k = 1; k < expected.size(); ++k) {
          SCOPED_TRACE(k);
          const LagBin& got = state.Directions[i].Bins[k];
          ASSERT_EQ(got.PairCount, expected[k].PairCount);
          if (got.PairCount == 0) continue;
          EXPECT_NEAR(got.MeanDistance, expected[k].SumDistance / got.PairCount, 1e-12 * got.MeanDistance);
          const double mean_root = expected[k].SumRootDifference / got.PairCount;
          const double robust = 0.5 * std::pow(mean_root, 4) / (0.457 + 0.494 / got.PairCount);
          EXPECT_NEAR(got.Semivariance, robust, 1e-12 * robust);
        }
      }
    }
  }
}

TEST(Directions, FourSectorsOfTwentyTwoAndAHalfDegreesShareOutEveryPair) {
  // Without repeated locations every pair falls in exactly one of 0, 45,
  // 90 and 135 (edges aside, which random points do not hit).
  VariogramOptions options;
  options.Azimuths = {0, 45, 90, 135};
  const Variogram state = Binned(Uniform(5000, 1000, 22), 20, 300, options);
  // The omnidirectional bins are those of a calculation without directions:
  // the same pairs, their sums added in another order.
  const Variogram alone = Binned(Uniform(5000, 1000, 22), 20, 300, {});
  for (std::size_t k = 1; k < state.Bins.size(); ++k) {
    std::int64_t sum = 0;
    for (const DirectionalBins& direction : state.Directions) sum += direction.Bins[k].PairCount;
    EXPECT_EQ(sum, state.Bins[k].PairCount) << k;
    EXPECT_EQ(state.Bins[k].PairCount, alone.Bins[k].PairCount) << k;
    EXPECT_NEAR(state.Bins[k].SumDistance, alone.Bins[k].SumDistance, 1e-12 * alone.Bins[k].SumDistance) << k;
    EXPECT_NEAR(state.Bins[k].SumSquaredDifference, alone.Bins[k].SumSquaredDifference, 1e-12 * alone.Bins[k].SumSquaredDifference) << k;
  }
}

TEST(Directions, EveryKernelAndThreadCountGivesTheSameBitsWithDirections) {
  std::vector<SamplePoint> points = Uniform(20000, 10000, 23);
  for (int i = 0; i < 200; ++i) points.push_back(points[static_cast<std::size_t>(i) * 7]);  // repeated locations
  for (int x = 0; x < 30; ++x) {
    for (int y = 0; y < 30; ++y) points.push_back({4000.0 + x * 10, 4000.0 + y * 10, double((x * 7 + y) % 13)});  // grid edges
  }
  // Any azimuths; the axes of the multiples of 45° (which the packed
  // kernels test from shared products), opposite azimuths among them; and
  // the two axes alone, classical and without a bandwidth.
  const VariogramOptions sets[] = {
      {Estimator::CressieHawkins, {0, 45, 90, 135, 22.5}, 45, 400.0},
      {Estimator::CressieHawkins, {0, 45, 90, 135, 180, 315}, 45, 400.0},
      {Estimator::Classical, {90, 0}, 22.5, {}},
  };
  for (const VariogramOptions& options : sets) {
  SCOPED_TRACE(DescribeVariogramOptions(options));
  const Variogram scalar = Binned(points, 100, 1500, options, PairKernel::Scalar, 1);
  // The omnidirectional bins hold the pairs of a run without directions,
  // their sums added in another order (by the pairs' directions).
  const Variogram alone = Binned(points, 100, 1500, {options.Estimate, {}, 22.5, {}}, PairKernel::Scalar, 1);
  for (std::size_t k = 0; k < alone.Bins.size(); ++k) {
    ASSERT_EQ(scalar.Bins[k].PairCount, alone.Bins[k].PairCount) << k;
    ASSERT_NEAR(scalar.Bins[k].SumDistance, alone.Bins[k].SumDistance, 1e-12 * alone.Bins[k].SumDistance) << k;
    ASSERT_NEAR(scalar.Bins[k].SumSquaredDifference, alone.Bins[k].SumSquaredDifference, 1e-12 * alone.Bins[k].SumSquaredDifference) << k;
    ASSERT_NEAR(scalar.Bins[k].SumRootDifference, alone.Bins[k].SumRootDifference, 1e-12 * alone.Bins[k].SumRootDifference) << k;
  }
  for (const PairKernel kernel : {PairKernel::Sse2, PairKernel::Avx2, PairKernel::Avx512}) {
    if (!KernelAvailable(kernel)) continue;
    for (const unsigned threads : {1u, 2u}) {
      SCOPED_TRACE(KernelName(kernel) + " on " + std::to_string(threads));
      const Variogram other = Binned(points, 100, 1500, options, kernel, threads);
      for (std::size_t i = 0; i <= options.Azimuths.size(); ++i) {
        const std::vector<LagBin>& a = i == 0 ? scalar.Bins : scalar.Directions[i - 1].Bins;
        const std::vector<LagBin>& b = i == 0 ? other.Bins : other.Directions[i - 1].Bins;
        for (std::size_t k = 0; k < a.size(); ++k) {
          ASSERT_EQ(a[k].PairCount, b[k].PairCount) << i << " " << k;
          ASSERT_EQ(a[k].SumDistance, b[k].SumDistance) << i << " " << k;
          ASSERT_EQ(a[k].SumSquaredDifference, b[k].SumSquaredDifference) << i << " " << k;
          ASSERT_EQ(a[k].SumRootDifference, b[k].SumRootDifference) << i << " " << k;
        }
      }
    }
  }
  }
}

TEST(Directions, ExtremeScalesDecideAsAtOrdinaryOnes) {
  // The square scaled by 2^±600: the same pairs in the same directions, the
  // squares of the separations far beyond the double range.
  for (const double scale : {0x1p600, 0x1p-600}) {
    SCOPED_TRACE(scale);
    std::vector<SamplePoint> points;
    for (const SamplePoint& p : kSquare) points.push_back({p.X * scale, p.Y * scale, p.Value});
    VariogramOptions options;
    options.Azimuths = {0, 45, 90};
    options.Tolerance = 45;
    const Variogram state = Binned(points, 2 * scale, 2 * scale, options);
    EXPECT_EQ(state.Bins[1].PairCount, 6);
    EXPECT_EQ(state.Directions[0].Bins[1].PairCount, 4);
    EXPECT_EQ(state.Directions[1].Bins[1].PairCount, 5) << "AD, and on the edges AB, CD, AC and BD";
    EXPECT_EQ(state.Directions[2].Bins[1].PairCount, 4);
  }
}

TEST(CheckVariogramOptions, RefusesWhatCannotBeCalculated) {
  const struct {
    VariogramOptions options;
    bool ok;
  } cases[] = {
      {{}, true},
      {{Estimator::Classical, {0, 45}, 90, {}}, true},
      {{Estimator::Classical, {0}, 0, {}}, false},
      {{Estimator::Classical, {0}, 90.5, {}}, false},
      {{Estimator::Classical, {0}, -10, {}}, false},
      {{Estimator::Classical, {0}, 22.5, 0.0}, false},
      {{Estimator::Classical, {0}, 22.5, -1.0}, false},
      {{Estimator::Classical, {NAN}, 22.5, {}}, false},
      {{Estimator::Classical, {INFINITY}, 22.5, {}}, false},
      {{Estimator::Classical, std::vector<double>(kMaxDirections + 1, 0.0), 22.5, {}}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(CheckVariogramOptions(c.options).empty(), c.ok);
}

}  // namespace
}  // namespace kardelo

namespace kardelo {
namespace {

TEST(CalculateVariogram, StopsWhenAskedFromAnotherThread) {
  // About 2.5 billion pairs: minutes of work, stopped at its first progress report.
  const Survey setup = Configured(Uniform(200000, 10000, 31), 100, 2000);
  std::stop_source stop;
  std::atomic<bool> started{false};
  std::jthread canceller([&] {
    while (!started.load()) std::this_thread::yield();
    stop.request_stop();
  });
  EngineSettings two;
  two.Threads = 2;
  const Outcome<Variogram> run = CalculateVariogram(setup.Points, setup.Grid, {}, [&](double) { started = true; }, stop.get_token(), two);
  EXPECT_FALSE(run);
  EXPECT_TRUE(run.Cancelled);
  EXPECT_TRUE(run.Problem.empty());

  // Asked before the start: no work at all; without a request: the whole run.
  const Survey small = Configured(Uniform(3000, 1000, 32), 10, 150);
  std::stop_source early;
  early.request_stop();
  EXPECT_TRUE(CalculateVariogram(small.Points, small.Grid, {}, {}, early.get_token()).Cancelled);
  EXPECT_TRUE(CalculateVariogram(small.Points, small.Grid, {}));
}

TEST(CalculateVariogram, StopsInDenseDataWhereOnePointHasMillionsOfPartners) {
  // 300,000 points in a square of 10: every pair is within the maximum
  // distance, so each point has up to 300,000 partners (45 billion pairs in
  // all). The stop is looked at by pairs, not by points.
  std::mt19937_64 rng(33);
  std::uniform_real_distribution<double> coord(0, 10);
  std::vector<SamplePoint> dense(300000);
  for (SamplePoint& p : dense) p = {coord(rng), coord(rng), coord(rng)};
  const Survey setup{dense, MakeBinGrid(1, AdjustBinSettings(1, 20))};
  std::stop_source stop;
  std::atomic<bool> started{false};
  std::jthread canceller([&] {
    while (!started.load()) std::this_thread::yield();
    stop.request_stop();
  });
  const Outcome<Variogram> run =
      CalculateVariogram(setup.Points, setup.Grid, {}, [&](double) { started = true; }, stop.get_token());
  EXPECT_TRUE(run.Cancelled);
}

TEST(CalculateVariogram, RefusesARunBeyondItsMemoryAndNamesTheFigure) {
  // 100,000 bins and 15 directions: each of 4 chunks keeps 17 series of
  // 100,009 records of 32 bytes (217.6 MB), besides the points and bins.
  std::vector<double> azimuths;
  for (int i = 0; i < 15; ++i) azimuths.push_back(12.0 * i);
  const VariogramOptions options{Estimator::Classical, azimuths, 5, {}};
  const Survey setup = Configured(Uniform(300, 500, 34), 0.005, 500);
  ASSERT_EQ(setup.Grid.BinCount, 100000);
  const std::size_t needed = VariogramMemory(300, setup.Grid, options);
  EXPECT_GT(needed, 217'000'000u);
  EXPECT_LT(needed, 320'000'000u);
  EngineSettings settings;
  settings.MemoryLimit = 100'000'000;
  const Outcome<Variogram> refused = CalculateVariogram(setup.Points, setup.Grid, options, {}, {}, settings);
  ASSERT_FALSE(refused);
  EXPECT_FALSE(refused.Cancelled);
  EXPECT_EQ(refused.Problem, "This calculation would need about " + MemoryText(static_cast<double>(needed)) +
                                 " of working memory (100,000 bins in 16 series, 300 points); at most 100 MB may be used. "
                                 "Choose a larger bin interval, a smaller maximum distance or fewer directions.");
  settings.MemoryLimit = needed;
  EXPECT_TRUE(CalculateVariogram(setup.Points, setup.Grid, options, {}, {}, settings));
}

TEST(CalculateVariogram, RunningOutOfMemoryIsAnAnswerNotACrash) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer reserves more address space than the limit allows";
#else
  // In a child process limited to 200 MB of address space, a run whose bins
  // need more (100,000 bins in 16 series) is allowed by the estimate but
  // cannot get its memory: the child reports the outcome, it does not die.
  std::vector<double> azimuths;
  for (int i = 0; i < 15; ++i) azimuths.push_back(12.0 * i);
  const VariogramOptions options{Estimator::Classical, azimuths, 5, {}};
  const Survey survey = Configured(Uniform(300, 500, 35), 0.005, 500);
  int channel[2];
  ASSERT_EQ(pipe(channel), 0);
  const pid_t child = fork();
  if (child == 0) {
    rlimit limit{200u << 20, 200u << 20};
    setrlimit(RLIMIT_AS, &limit);
    EngineSettings settings;
    settings.MemoryLimit = std::size_t{1} << 40;
    settings.Threads = 2;
    const Outcome<Variogram> run = CalculateVariogram(survey.Points, survey.Grid, options, {}, {}, settings);
    const std::string answer = run ? "calculated" : run.Problem;
    (void)!write(channel[1], answer.data(), answer.size());
    _exit(0);
  }
  close(channel[1]);
  std::string answer;
  char buffer[512];
  for (ssize_t got; (got = read(channel[0], buffer, sizeof buffer)) > 0;) answer.append(buffer, static_cast<std::size_t>(got));
  close(channel[0]);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child ended by a signal";
  EXPECT_EQ(answer.rfind("There is not enough memory for this calculation (about ", 0), 0u) << answer;
#endif
}

TEST(ChooseKernel, TakesTheEnvironmentAndRefusesWhatTheProcessorLacks) {
  const char* before = std::getenv("KARDELO_KERNEL");
  const std::string saved = before ? before : "";
  setenv("KARDELO_KERNEL", "scalar", 1);
  EXPECT_EQ(*ChooseKernel(), PairKernel::Scalar);
  setenv("KARDELO_KERNEL", "mmx", 1);
  EXPECT_EQ(ChooseKernel().Problem, "KARDELO_KERNEL=mmx names no pair kernel (scalar, sse2, avx2 or avx512).");
  for (const PairKernel kernel : {PairKernel::Sse2, PairKernel::Avx2, PairKernel::Avx512}) {
    setenv("KARDELO_KERNEL", KernelName(kernel).c_str(), 1);
    const Outcome<PairKernel> chosen = ChooseKernel();
    if (KernelAvailable(kernel)) {
      EXPECT_EQ(*chosen, kernel);
    } else {
      EXPECT_EQ(chosen.Problem, "KARDELO_KERNEL=" + KernelName(kernel) + ": this processor cannot run the " + KernelName(kernel) +
                                    " kernel.");
    }
  }
  unsetenv("KARDELO_KERNEL");
  EXPECT_EQ(*ChooseKernel(), BestKernel());
  EXPECT_EQ(*ChooseKernel(PairKernel::Scalar), PairKernel::Scalar);
  if (!saved.empty()) setenv("KARDELO_KERNEL", saved.c_str(), 1);
}

TEST(CalculateVariogram, OverflowingSumsAndCoarseCoordinatesGetANote) {
  // z of 1e200: every squared difference is beyond the double range.
  const Variogram huge = Binned({{0, 0, 0}, {1, 0, 1e200}, {5, 0, 1}, {5.5, 0, 2}}, 1, 2, {});
  EXPECT_TRUE(std::isinf(huge.Bins[2].Semivariance));
  EXPECT_EQ(huge.MaxSemivariance, 0.5) << "the axis is scaled from the finite bins";
  ASSERT_EQ(huge.Notes.size(), 1u);
  EXPECT_EQ(huge.Notes[0], "1 bin has a semivariance beyond the range of numbers (the differences of the values are too large "
                           "to square); it is left out of the plot and the fit. Express the values in larger units.");
  // Coordinates about 1e15 are stored to steps of 0.125: bins of 0.1 cannot be told apart.
  const Variogram coarse = Binned({{1e15, 1e15, 0}, {1e15 + 0.1, 1e15, 1}, {1e15 + 0.3, 1e15, 1}}, 0.1, 1, {});
  ASSERT_EQ(coarse.Notes.size(), 1u);
  EXPECT_NE(coarse.Notes[0].find("stored to steps of 0.125"), std::string::npos) << coarse.Notes[0];
  EXPECT_TRUE(Binned({{1e6, 1e6, 0}, {1e6 + 0.1, 1e6, 1}}, 0.1, 1, {}).Notes.empty());
}

}  // namespace
}  // namespace kardelo
