/*
 * Tests a variogram map, a square of lag cells centred on (0, 0), mostly by comparing it with
 * results found another way. MapCases supplies point sets with their grids; EveryOrderedPair bins
 * them by a plain double loop, Mapped runs the engine, and ExpectOracleMap compares the two cell
 * by cell within a relative 1e-12. Where kernels, thread counts or opposite cells must agree, the
 * tests compare the bits of the doubles instead. Small point sets worked by hand cover rounding,
 * repeated locations, minimum pair counts and overflow. The remaining tests cover grid checks, the
 * memory limit, cancellation, progress and the CSV text.
 */
#include "core/engine/VariogramMap.h"

#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <cmath>
#include <map>
#include <random>
#include <sstream>
#include <stop_token>
#include <thread>

#include "core/formats/MapCsv.h"
#include "core/state/Memory.h"
#include "core/engine/detail/PairKernels.h"

namespace kardelo {
namespace {

// Scalar goes in without a check and the packed kernels only where the processor has them, so
// loops over this list run at least once on any machine.
std::vector<PairKernel> EveryKernel() {
  std::vector<PairKernel> kernels{PairKernel::Scalar};
  for (const PairKernel k : {PairKernel::Sse2, PairKernel::Avx2, PairKernel::Avx512}) {
    if (KernelAvailable(k)) kernels.push_back(k);
  }
  return kernels;
}

// Runs the engine with a forced kernel and thread count and unwraps the result. A refused run is
// recorded as a non-fatal failure and gives a default map, so the caller goes on; tests that walk
// Cells assert its size first.
VariogramMap Mapped(const std::vector<SamplePoint>& points, const MapGrid& grid, Estimator estimator = Estimator::Classical,
                    PairKernel kernel = PairKernel::Auto, unsigned threads = 0) {
  EngineSettings settings;
  settings.Kernel = kernel;
  settings.Threads = threads;
  // The two empty arguments are the progress callback and the stop token: these runs report
  // nothing and cannot be cancelled.
  Outcome<VariogramMap> run = CalculateVariogramMap(points, grid, estimator, {}, {}, settings);
  EXPECT_TRUE(run) << run.Problem;
  return run ? std::move(*run) : VariogramMap{};
}

// Every ordered pair i != j, no strips, no symmetry: an independent oracle.
// The lag is x_j - x_i; std::lround rounds the quotient's halves away from
// zero. Sums in long double.
struct OracleCell {
  // Counts ordered pairs, so two points at one place add 2 to the centre cell, while two points
  // apart add 1 to each of two opposite cells.
  std::int64_t pairs = 0;
  // Sums of dz² and of √|dz|, both gathered in one pass so that the same oracle serves both
  // estimators.
  long double squares = 0, roots = 0;
};
// The result is sparse: a cell that no pair falls in has no entry, and readers must take a missing
// key as zero pairs.
std::map<std::pair<long, long>, OracleCell> EveryOrderedPair(const std::vector<SamplePoint>& points, const MapGrid& grid) {
  std::map<std::pair<long, long>, OracleCell> cells;
  for (std::size_t i = 0; i < points.size(); ++i) {
    for (std::size_t j = 0; j < points.size(); ++j) {
      if (i == j) continue;
      // Divides by the cell size and does not multiply by its reciprocal, since the two can round
      // to different lags when a quotient lies next to a half. The engine must give the cells of
      // the division even when it is told to use the reciprocal.
      const long a = std::lround((points[j].X - points[i].X) / grid.CellSize);
      const long b = std::lround((points[j].Y - points[i].Y) / grid.CellSize);
      // A pair is dropped when either axis is out of reach. With cells of 2 and 2 lags, a
      // separation of 5 gives 2.5, rounds to 3 and is left out, not put in the edge cell.
      if (std::labs(a) > grid.Lags || std::labs(b) > grid.Lags) continue;
      // Widening one operand before the subtraction makes the difference itself long double, so no
      // rounding to double enters the sums.
      const long double dz = static_cast<long double>(points[j].Value) - points[i].Value;
      OracleCell& cell = cells[{a, b}];
      ++cell.pairs;
      cell.squares += dz * dz;
      cell.roots += std::sqrt(std::fabs(dz));
    }
  }
  return cells;
}

// Needs at least one pair, since both formulas divide by n. In the centre cell n counts both
// orderings: that leaves the classical value as it is, sums and n doubling together, but changes
// Cressie-Hawkins through the 0.494 / n term.
long double OracleSemivariance(const OracleCell& cell, Estimator estimator) {
  const long double n = cell.pairs;
  if (estimator == Estimator::Classical) return cell.squares / (2 * n);
  const long double mean_root = cell.roots / n;
  return 0.5L * mean_root * mean_root * mean_root * mean_root / (0.457L + 0.494L / n);
}

void ExpectOracleMap(const VariogramMap& map, const std::map<std::pair<long, long>, OracleCell>& expected) {
  ASSERT_EQ(map.Cells.size(), static_cast<std::size_t>(map.Side() * map.Side()));
  long double largest = 0;
  for (std::int32_t b = -map.Grid.Lags; b <= map.Grid.Lags; ++b) {
    for (std::int32_t a = -map.Grid.Lags; a <= map.Grid.Lags; ++a) {
      SCOPED_TRACE(testing::Message() << "cell (" << a << ", " << b << ")");
      const MapCell& got = map.At(a, b);
      const auto found = expected.find({a, b});
      // A cell missing from the oracle must still exist in the map, with a count of zero.
      const std::int64_t pairs = found == expected.end() ? 0 : found->second.pairs;
      ASSERT_EQ(got.Pairs, pairs);
      // A semivariance must be present exactly when the count reaches the minimum, and an empty
      // cell has none whatever the minimum is.
      ASSERT_EQ(got.Semivariance.has_value(), pairs >= std::max<std::int64_t>(1, map.Grid.MinPairs));
      // Also guards the next line: a semivariance here means at least one pair, so found is a real
      // entry and not end().
      if (!got.Semivariance) continue;
      const long double want = OracleSemivariance(found->second, map.Estimate);
      largest = std::max(largest, want);
      // The tolerance is relative, so a cell whose values are all equal (want = 0) must come out
      // as exactly 0.
      EXPECT_LE(std::fabs(*got.Semivariance - want), 1e-12 * want) << *got.Semivariance << " against " << static_cast<double>(want);
    }
  }
  // The maximum covers only cells that have a semivariance, as largest does; with no such cell
  // both must be 0.
  EXPECT_LE(std::fabs(map.MaxSemivariance - largest), 1e-12 * largest);
}

std::vector<SamplePoint> Uniform(int n, double side, std::uint64_t seed, double offset = 0) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> coord(0, side);
  std::normal_distribution<double> value(50, 10);
  std::vector<SamplePoint> points;
  // A braced list is evaluated from left to right, so the draws go x, y, value in a fixed order
  // and a seed gives the same points on each call.
  for (int i = 0; i < n; ++i) points.push_back({offset + coord(rng), offset + coord(rng), value(rng)});
  return points;
}

// Points on whole coordinates with whole values, repeated locations among
// them: with an even cell size, every odd separation is exactly half a cell
// off a cell centre.
std::vector<SamplePoint> IntegerGrid(int n, int side, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::uniform_int_distribution<int> coord(0, side), value(0, 20);
  std::vector<SamplePoint> points;
  for (int i = 0; i < n; ++i) points.push_back({double(coord(rng)), double(coord(rng)), double(value(rng))});
  return points;
}

// The grid is written as cell size, lags each way, smallest number of pairs.
struct MapCase {
  std::string name;
  std::vector<SamplePoint> points;
  MapGrid grid;
};

std::vector<MapCase> MapCases() {
  std::vector<MapCase> cases;
  cases.push_back({"uniform", Uniform(1500, 1000, 1), {25, 12, 1}});
  // A separation of 1 gives the quotient 0.5 and goes to lag 1; 3 gives 1.5 and goes to lag 2.
  // Every odd separation therefore tests the rounding of halves.
  cases.push_back({"integer grid, half-cell lags everywhere", IntegerGrid(1200, 40, 2), {2, 6, 1}});
  // With cells of 1 the whole separations divide exactly, so each lag sits on a cell centre and no
  // half occurs.
  cases.push_back({"integer grid, cells of one with odd lags", IntegerGrid(600, 30, 3), {1, 9, 1}});
  std::vector<SamplePoint> clustered = Uniform(300, 10000, 4);
  // A dense patch from 4950 to 5050 on both axes, in the middle of the sparse square of 10000.
  const std::vector<SamplePoint> cluster = Uniform(1200, 100, 5, 4950);
  clustered.insert(clustered.end(), cluster.begin(), cluster.end());
  cases.push_back({"clustered, at least 3 pairs a cell", clustered, {4, 15, 3}});
  cases.push_back({"far from the origin", Uniform(800, 500, 6, 1e7), {20, 10, 1}});
  std::vector<SamplePoint> row;
  // All y are equal, so only cells with b = 0 get pairs. Steps of 0.25 are exact in binary, and
  // with cells of 0.5 every odd number of steps lands on a half.
  for (int i = 0; i < 400; ++i) row.push_back({i * 0.25, 3.0, double(i % 7)});
  cases.push_back({"one row: lags on the axis only", row, {0.5, 20, 1}});
  cases.push_back({"one lag", Uniform(500, 100, 7), {10, 1, 1}});
  // Multiples of 0.7 (not exact in binary) with cells of 1.4: every
  // quotient lies within a rounding error of a whole number or a half, and
  // for some lags (16.1, 24.5, ...) the product with 1 / 1.4 rounds to
  // another lag than the quotient.
  std::vector<SamplePoint> sevenths = IntegerGrid(900, 60, 8);
  for (SamplePoint& p : sevenths) p = {p.X * 0.7, p.Y * 0.7, p.Value};
  cases.push_back({"multiples of 0.7, cells of 1.4: quotients on halves", sevenths, {1.4, 15, 1}});
  return cases;
}

TEST(CalculateVariogramMap, AgreesWithEveryOrderedPairOnEveryKernel) {
  for (const MapCase& c : MapCases()) {
    SCOPED_TRACE(c.name);
    // Computed once per case, because the pairs and both sums depend on neither the estimator, the
    // kernel nor the way of dividing.
    const auto expected = EveryOrderedPair(c.points, c.grid);
    for (const Estimator estimator : {Estimator::Classical, Estimator::CressieHawkins}) {
      for (const PairKernel kernel : EveryKernel()) {
        for (const detail::Quotients quotients : {detail::Quotients::Division, detail::Quotients::Reciprocal}) {
          SCOPED_TRACE(KernelName(kernel) + (estimator == Estimator::Classical ? ", classical" : ", Cressie-Hawkins") +
                       (quotients == detail::Quotients::Division ? ", quotients by division" : ", by the reciprocal"));
          // Must be a named object that lives until Mapped has returned; a temporary would end
          // before the run began.
          const detail::QuotientsScope forced(quotients);
          const VariogramMap map = Mapped(c.points, c.grid, estimator, kernel);
          EXPECT_EQ(map.Grid, c.grid);
          EXPECT_EQ(map.Estimate, estimator);
          ExpectOracleMap(map, expected);
        }
      }
    }
  }
}

struct LagCase {
  double dx, dy;
  std::optional<MapCellIndex> cell;  // of the lag (dx, dy); the other ordering has the opposite
};

TEST(CalculateVariogramMap, RoundsHalfCellLagsAwayFromZero) {
  // Cells of 2, lags -2..2: the map covers lags in (-5, 5) each way.
  const MapGrid grid{2, 2, 1};
  // The quotient is the lag over 2: 1 gives 0.5 and goes to 1, 0.999 gives 0.4995 and goes to 0,
  // 4.999 gives 2.4995 and stays in cell 2, while 5 gives 2.5, rounds to 3 and is off the map. In
  // the last case only dy is too large, which is enough.
  const LagCase cases[] = {
      {1, 1, MapCellIndex{1, 1}},     {-1, 1, MapCellIndex{-1, 1}}, {1, -1, MapCellIndex{1, -1}}, {3, 0, MapCellIndex{2, 0}},
      {0, -3, MapCellIndex{0, -2}},   {0.999, 1.001, MapCellIndex{0, 1}}, {4.999, -4.999, MapCellIndex{2, -2}},
      {5, 0, std::nullopt},           {0, -5, std::nullopt},        {-4.999, 5.5, std::nullopt},
  };
  for (const LagCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "lag (" << c.dx << ", " << c.dy << ")");
    EXPECT_EQ(MapCellOf(grid, c.dx, c.dy), c.cell);
    // Two points of that lag: one pair in each ordering, at the two cells.
    const std::vector<SamplePoint> points = {{10, 20, 1}, {10 + c.dx, 20 + c.dy, 4}};
    const VariogramMap map = Mapped(points, grid);
    std::int64_t total = 0;
    for (const MapCell& cell : map.Cells) total += cell.Pairs;
    // A lag outside the map must leave every cell at zero, which shows that the pair was not
    // clamped into an edge cell.
    EXPECT_EQ(total, c.cell ? 2 : 0);
    if (!c.cell) continue;
    // No case here rounds to (0, 0), so these are two different cells with one pair each; in the
    // centre both orderings would meet in one cell.
    for (const MapCellIndex at : {*c.cell, MapCellIndex{-c.cell->A, -c.cell->B}}) {
      EXPECT_EQ(map.At(at.A, at.B).Pairs, 1);
      // Compares the optional itself with the number, so a missing semivariance fails the test and
      // is never dereferenced.
      EXPECT_EQ(map.At(at.A, at.B).Semivariance, 4.5);  // 3² / 2
    }
  }
}

TEST(CalculateVariogramMap, CountsEachRepeatedLocationTwiceInTheCentre) {
  // Three points at one place, z = 0, 1, 3: three unordered pairs, six
  // ordered ones, with dz² 1, 9, 4 each way: 28 / 12. Cressie-Hawkins with
  // n = 6: 0.5 (2 (1 + √3 + √2) / 6)⁴ / (0.457 + 0.494 / 6).
  const std::vector<SamplePoint> points = {{5, 5, 0}, {5, 5, 1}, {5, 5, 3}, {100, 100, 0}};
  const MapGrid grid{1, 3, 1};
  const VariogramMap classical = Mapped(points, grid);
  EXPECT_EQ(classical.At(0, 0).Pairs, 6);
  EXPECT_DOUBLE_EQ(*classical.At(0, 0).Semivariance, 28.0 / 12);
  EXPECT_DOUBLE_EQ(classical.MaxSemivariance, 28.0 / 12);
  const VariogramMap robust = Mapped(points, grid, Estimator::CressieHawkins);
  const double mean_root = 2 * (1 + std::sqrt(3.0) + std::sqrt(2.0)) / 6;
  // This is the check that tells six ordered pairs from three unordered ones: the classical value
  // is the same for both (28 / 12 = 14 / 6), but 0.494 / 6 differs from 0.494 / 3.
  EXPECT_NEAR(*robust.At(0, 0).Semivariance, 0.5 * std::pow(mean_root, 4) / (0.457 + 0.494 / 6), 1e-14);
}

TEST(CalculateVariogramMap, CellsWithTooFewPairsHaveNoSemivariance) {
  // A(0,0) B(1,0) C(2,0), z 0, 2, 8: lags ±1 hold AB and BC (two pairs each
  // way), lags ±2 hold AC alone. With a minimum of two pairs the cells of
  // AC keep their count and lose their semivariance, which then is not the
  // largest any more.
  const std::vector<SamplePoint> points = {{0, 0, 0}, {1, 0, 2}, {2, 0, 8}};
  const VariogramMap all = Mapped(points, {1, 2, 1});
  EXPECT_EQ(*all.At(2, 0).Semivariance, 32.0);  // 8² / 2
  EXPECT_EQ(all.MaxSemivariance, 32.0);
  const VariogramMap two = Mapped(points, {1, 2, 2});
  EXPECT_EQ(two.At(2, 0).Pairs, 1);
  EXPECT_EQ(two.At(-2, 0).Pairs, 1);
  EXPECT_FALSE(two.At(2, 0).Semivariance);
  EXPECT_EQ(*two.At(1, 0).Semivariance, 10.0);  // (4 + 36) / 4
  EXPECT_EQ(two.MaxSemivariance, 10.0);
  // No two points coincide and a point is not paired with itself, so the centre is empty.
  EXPECT_FALSE(two.At(0, 0).Semivariance) << "no pair at all";
  EXPECT_EQ(two.At(0, 1).Pairs, 0);
}

TEST(CalculateVariogramMap, IsPointSymmetricToTheLastBit) {
  for (const MapCase& c : MapCases()) {
    SCOPED_TRACE(c.name);
    const VariogramMap map = Mapped(c.points, c.grid, Estimator::CressieHawkins);
    for (std::int32_t b = -c.grid.Lags; b <= c.grid.Lags; ++b) {
      for (std::int32_t a = -c.grid.Lags; a <= c.grid.Lags; ++a) {
        const MapCell& one = map.At(a, b);
        const MapCell& other = map.At(-a, -b);
        ASSERT_EQ(one.Pairs, other.Pairs) << a << " " << b;
        ASSERT_EQ(one.Semivariance.has_value(), other.Semivariance.has_value());
        if (one.Semivariance) {
          // Comparing bits is stricter than ==, which takes 0 and -0 as equal.
          ASSERT_EQ(std::bit_cast<std::uint64_t>(*one.Semivariance), std::bit_cast<std::uint64_t>(*other.Semivariance));
        }
      }
    }
  }
}

TEST(CalculateVariogramMap, EveryKernelAndThreadCountGivesTheSameBits) {
  // Enough pairs (about 8 million) that the run starts its worker threads.
  std::vector<SamplePoint> points = Uniform(20000, 10000, 8);
  const std::vector<SamplePoint> grid = IntegerGrid(3000, 300, 9);
  // Whole coordinates packed into one corner add repeated locations and, with cells of 100,
  // separations of 50, 150 and so on that fall exactly on halves.
  points.insert(points.end(), grid.begin(), grid.end());
  for (const Estimator estimator : {Estimator::Classical, Estimator::CressieHawkins}) {
    // The reference is the scalar kernel on one thread. The loop below runs that combination
    // again, so it also checks that a repeated run gives the same bits.
    const VariogramMap scalar = Mapped(points, {100, 15, 1}, estimator, PairKernel::Scalar, 1);
    for (const PairKernel kernel : EveryKernel()) {
      for (const unsigned threads : {1u, 2u, 7u}) {
        SCOPED_TRACE(KernelName(kernel) + " on " + std::to_string(threads));
        const VariogramMap other = Mapped(points, {100, 15, 1}, estimator, kernel, threads);
        ASSERT_EQ(other.Cells.size(), scalar.Cells.size());
        for (std::size_t k = 0; k < scalar.Cells.size(); ++k) {
          ASSERT_EQ(other.Cells[k].Pairs, scalar.Cells[k].Pairs) << k;
          // Semivariances are never negative, so -1 can stand for a missing one: a cell that has a
          // value in only one of the maps fails.
          ASSERT_EQ(std::bit_cast<std::uint64_t>(other.Cells[k].Semivariance.value_or(-1)),
                    std::bit_cast<std::uint64_t>(scalar.Cells[k].Semivariance.value_or(-1)))
              << k;
        }
      }
    }
  }
}

TEST(DefaultMapGrid, ReachesAsFarAsTheVariogram) {
  // --bin 10 --max 95 gives 10 classes to 100: cells of 10, lags -10..10.
  EXPECT_EQ(DefaultMapGrid(MakeBinGrid(10, AdjustBinSettings(10, 95))), (MapGrid{10, 10, 1}));
  EXPECT_EQ(DefaultMapGrid(MakeBinGrid(0.3, AdjustBinSettings(0.3, 3))), (MapGrid{0.3, 10, 1}));
}

TEST(MapLagsReaching, TakesTheFewestCellsThatReachTheMaximum) {
  // 500 / 30 is 16.67 and needs 17 cells. In the last case 0.1 * 3 is slightly above 0.3 and the
  // quotient slightly above 3, so a plain ceiling would give 4; the excess from rounding must not
  // add a lag.
  const struct {
    double max, cell;
    std::int64_t lags;
  } cases[] = {{500, 50, 10}, {500, 30, 17}, {3, 0.3, 10}, {1, 3, 1}, {0.1 * 3, 0.1, 3}};
  for (const auto& c : cases) EXPECT_EQ(MapLagsReaching(c.max, c.cell), c.lags) << c.max << " / " << c.cell;
  // This quotient overflows a double, so the result has to end above the limit, where CheckMapGrid
  // refuses it.
  EXPECT_GT(MapLagsReaching(1e300, 1e-300), kMaxMapLags);
}

TEST(CheckMapGrid, RefusesWhatCannotBeMappedWithAReason) {
  const struct {
    MapGrid grid;
    std::string problem;
  } cases[] = {
      {{1, 1, 1}, ""},
      {{1e-300, kMaxMapLags, 1000}, ""},
      {{1e300, 1, 1}, ""},
      {{0, 10, 1}, "The cell size of the map must be a number greater than 0."},
      {{-2, 10, 1}, "The cell size of the map must be a number greater than 0."},
      {{NAN, 10, 1}, "The cell size of the map must be a number greater than 0."},
      {{INFINITY, 10, 1}, "The cell size of the map must be a number greater than 0."},
      {{1, 0, 1}, "The map needs from 1 to 1000 lags each way; choose a maximum of at least one cell."},
      {{1, kMaxMapLags + 1, 1}, "The map needs from 1 to 1000 lags each way; choose larger cells or fewer lags."},
      {{1, 10, 0}, "The smallest number of pairs of a map cell must be at least 1."},
  };
  for (const auto& c : cases) {
    const Status mappable = CheckMapGrid(c.grid);
    EXPECT_EQ(static_cast<bool>(mappable), c.problem.empty());
    EXPECT_EQ(mappable.Problem, c.problem);
    // Valid grids stop here; only refused ones go on, to show that the calculation itself gives
    // the same reason as the check.
    if (c.problem.empty()) continue;
    const Outcome<VariogramMap> run = CalculateVariogramMap(Uniform(10, 10, 10), c.grid, Estimator::Classical);
    EXPECT_EQ(run.Problem, c.problem);
  }
}

TEST(CalculateVariogramMap, RefusesARunBeyondItsMemoryAndNamesTheFigure) {
  // 1000 lags: 2001² cells of 32 bytes in each of 4 chunks, about 512 MB.
  const MapGrid grid{1, 1000, 1};
  const std::size_t needed = VariogramMapMemory(300, grid);
  // 2001² is 4,004,001 cells; times 32 bytes times 4 chunks that is 512,512,128 bytes, just above
  // this bound.
  EXPECT_GT(needed, 512'000'000u);
  EXPECT_LT(needed, 800'000'000u);
  EngineSettings settings;
  settings.MemoryLimit = 100'000'000;
  const Outcome<VariogramMap> refused = CalculateVariogramMap(Uniform(300, 500, 11), grid, Estimator::Classical, {}, {}, settings);
  ASSERT_FALSE(refused);
  // A refusal carries a Problem and is not marked as cancelled; a stopped run is the reverse.
  EXPECT_FALSE(refused.Cancelled);
  EXPECT_EQ(refused.Problem, "This map would need about " + MemoryText(static_cast<double>(needed)) +
                                 " of working memory (4,004,001 cells, 300 points); at most 100 MB may be used. "
                                 "Choose larger cells or fewer lags.");
}

TEST(CalculateVariogramMap, StopsWhenAskedAndReportsProgressOnTheCallingThread) {
  // 300,000 points in a square of 10 inside the map: 9 × 10^10 ordered
  // pairs, minutes of work, stopped at its first progress report.
  std::mt19937_64 rng(12);
  std::uniform_real_distribution<double> coord(0, 10);
  std::vector<SamplePoint> dense(300000);
  for (SamplePoint& p : dense) p = {coord(rng), coord(rng), coord(rng)};
  // The stop source and the flag are declared before the thread that uses them by reference, so
  // they are destroyed only after the jthread has been joined.
  std::stop_source stop;
  std::atomic<bool> started{false};
  // Waits for the first progress report before asking for the stop, so the request arrives while
  // the run is at work. The test depends on that report: without one this loop would not end and
  // the join would wait for it.
  std::jthread canceller([&] {
    while (!started.load()) std::this_thread::yield();
    stop.request_stop();
  });
  const std::thread::id caller = std::this_thread::get_id();
  // A plain bool is enough as long as the callback runs on the calling thread, which is what the
  // test checks; started is atomic because the canceller reads it.
  bool off_thread = false;
  EngineSettings settings;
  // An interval of 0 asks for a report at every chance, so the first one comes early.
  settings.ProgressInterval = 0;
  settings.Threads = 2;
  const Outcome<VariogramMap> run = CalculateVariogramMap(
      dense, {1, 12, 1}, Estimator::Classical,
      [&](double remaining) {
        off_thread = off_thread || std::this_thread::get_id() != caller;
        EXPECT_GE(remaining, 0);
        started = true;
      },
      stop.get_token(), settings);
  EXPECT_TRUE(run.Cancelled);
  EXPECT_TRUE(run.Problem.empty());
  EXPECT_FALSE(off_thread);

  // A stop requested before the call must also end as cancelled, even with no progress callback.
  std::stop_source early;
  early.request_stop();
  EXPECT_TRUE(CalculateVariogramMap(Uniform(3000, 1000, 13), {10, 15, 1}, Estimator::Classical, {}, early.get_token()).Cancelled);
}

TEST(CalculateVariogramMap, FewPointsGiveAnEmptyMapAndOverflowGetsANote) {
  for (const std::vector<SamplePoint>& points : {std::vector<SamplePoint>{}, std::vector<SamplePoint>{{1, 1, 1}}}) {
    const VariogramMap map = Mapped(points, {1, 2, 1});
    // Two lags each way make 5 × 5 cells, all present even without a pair.
    ASSERT_EQ(map.Cells.size(), 25u);
    for (const MapCell& cell : map.Cells) EXPECT_EQ(cell.Pairs, 0);
    EXPECT_EQ(map.MaxSemivariance, 0);
  }
  // z of 1e200 at B: the squared differences of its pairs (lags ±1 and ±2)
  // are beyond the double range; the colour scale comes from AC at ±3.
  const VariogramMap huge = Mapped({{0, 0, 0}, {1, 0, 1e200}, {3, 0, 1}}, {1, 3, 1});
  // An overflowing cell keeps a semivariance of infinity; it is not treated like a cell with too
  // few pairs.
  EXPECT_TRUE(std::isinf(*huge.At(1, 0).Semivariance));
  EXPECT_TRUE(std::isinf(*huge.At(-2, 0).Semivariance));
  EXPECT_EQ(huge.MaxSemivariance, 0.5);
  ASSERT_EQ(huge.Notes.size(), 1u);
  EXPECT_EQ(huge.Notes[0], "4 cells have semivariances beyond the range of numbers (the differences of the values are too large "
                           "to square); they are left out of the colour scale. Express the values in larger units.");
}

TEST(WriteMapCsv, WritesRowsFromTheTopAndLeavesEmptyCellsBlank) {
  // A(0,0) B(1,0) C(2,0), z 0, 2, 8, cells of 1.5 and one lag each way: AB
  // and BC (lag 1 → cell 1) and AC (lag 2 → cell 1) share the cells (±1, 0).
  const VariogramMap map = Mapped({{0, 0, 0}, {1, 0, 2}, {2, 0, 8}}, {1.5, 1, 1});
  std::ostringstream out;
  WriteMapCsv(map, out);
  // dx and dy are the cell centres, lag times 1.5, with dy falling from row to row and dx rising
  // within a row. An empty cell keeps its line with a count of 0 and nothing after the last comma.
  // The semivariance has enough digits to read the same double back.
  EXPECT_EQ(out.str(),
            "dx,dy,pairs,semivariance\n"
            "-1.5,1.5,0,\n"
            "0,1.5,0,\n"
            "1.5,1.5,0,\n"
            "-1.5,0,3,17.333333333333332\n"  // (4 + 36 + 64) / 6
            "0,0,0,\n"
            "1.5,0,3,17.333333333333332\n"
            "-1.5,-1.5,0,\n"
            "0,-1.5,0,\n"
            "1.5,-1.5,0,\n");
}

}  // namespace
}  // namespace kardelo
