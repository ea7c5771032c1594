/*
 * Checks the listing of the point pairs that fall in one distance bin, whole or in parts, and what
 * is drawn from it: selections in a rectangle, density grids and, in 3-D, box plots. The random
 * surveys go both to the engine and to a plain double loop. RowsOf brings a cloud into point order
 * and ExpectSameRows compares it with the loop's rows position by position, so both sides must be
 * ordered by lower index, then higher. Hand-made clouds with known places serve the rectangle and
 * density tests. Refusals are checked by their exact message or by the telling part of it.
 */
#include "core/engine/PairCloud.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <stop_token>
#include <tuple>

#include "core/engine/BinBoxPlots.h"
#include "core/engine/CloudDensity.h"
#include "core/state/Memory.h"

namespace kardelo {
namespace {

// A pair as the oracle sees it: the two indices ascending, the distance
// and the half squared difference.
using Row = std::tuple<std::uint32_t, std::uint32_t, double, double>;

// Every pair i < j, no strips: an independent oracle. The bin is the
// integer part of d / w plus one, the last bin taking what rounds onto its
// upper edge below the maximum. The direction: the angle between the
// pair's axis and the azimuth, from atan2, at most the tolerance, and the
// offset from the azimuth's line at most the bandwidth.
std::vector<Row> BruteForce(const std::vector<SamplePoint>& p, const BinGrid& grid, std::int32_t bin, const VariogramOptions& options,
                            std::optional<std::size_t> direction) {
  // Taken from a literal because standard C++ has no M_PI; both the azimuth and the angle between
  // axes are converted with it.
  constexpr double kPi = 3.14159265358979323846;
  std::vector<Row> rows;
  // With i rising outside and j rising inside, the rows come out in point order by themselves.
  // ExpectSameRows relies on that, since nothing sorts them afterwards.
  for (std::uint32_t i = 0; i < p.size(); ++i) {
    for (std::uint32_t j = i + 1; j < p.size(); ++j) {
      const double dx = p[j].X - p[i].X, dy = p[j].Y - p[i].Y;
      const double d = std::sqrt(dx * dx + dy * dy);
      // Written as a negated "less than", so a pair exactly at the maximum is dropped, and so
      // would be a distance that is not a number.
      if (!(d < grid.MaxDistance)) continue;
      // With bins of 7, a distance of 14 gives floor(2) + 1 = 3, so a lower edge belongs to the
      // bin above it. The cap matters when d is just under the maximum and d / w rounds up to the
      // bin count, which would otherwise give a bin one past the last.
      const std::int32_t k = std::min<std::int32_t>(grid.BinCount, static_cast<std::int32_t>(std::floor(d / grid.BinInterval)) + 1);
      if (k != bin) continue;
      // Two points at one location have no axis: atan2(0, 0) is 0 and would count as due north.
      // Skipping the tests keeps such a pair in a direction whatever its azimuth.
      if (direction && d > 0) {
        const double azimuth = options.Azimuths[*direction] * kPi / 180.0;
        double angle = std::fabs(std::atan2(dx, dy) - azimuth) * 180.0 / kPi;  // atan2(dx, dy): clockwise from north
        // A pair is an axis without a sense, so half turns are removed. Azimuth 120 and a pair
        // pointing to 290 degrees, which atan2 gives as -70: the difference is 190, the remainder
        // 10, the same as for the pair taken the other way round.
        angle = std::fmod(angle, 180.0);
        // The remainder can still lie on the far side of the axis: azimuth 0 and a pair at 175
        // degrees leave 175, which is really 5 degrees off.
        angle = std::min(angle, 180.0 - angle);
        if (angle > options.Tolerance) continue;
        // The cross product of the separation with the azimuth's unit vector (sin, cos) is the
        // distance off its line. For azimuth 0 it is just dx, the pair's offset to the east.
        if (options.Bandwidth && std::fabs(dx * std::cos(azimuth) - dy * std::sin(azimuth)) > *options.Bandwidth) continue;
      }
      const double dz = p[i].Value - p[j].Value;
      rows.emplace_back(i, j, d, 0.5 * dz * dz);
    }
  }
  return rows;
}

// Returns n + 2 points, and n must be at least 6 because points 3 and 5 are read back for the
// ties. The fixed seed makes a failure repeatable, and the braces fix the order of the draws: x,
// y, then value.
std::vector<SamplePoint> RandomSurvey(std::size_t n, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> place(0.0, 100.0), value(-5.0, 20.0);
  std::vector<SamplePoint> points;
  for (std::size_t i = 0; i < n; ++i) points.push_back({place(random), place(random), value(random)});
  // A repeated location and a repeated x: ties the walk must not lose.
  points.push_back(points[3]);
  // Shares only its x with point 5, so a walk ordered by x meets two equal keys at different
  // places.
  points.push_back({points[5].X, 50.0, 1.0});
  return points;
}

std::vector<Row> RowsOf(const PairCloud& cloud, const std::vector<SamplePoint>& points) {
  // A copy, because the cloud is const and its pairs must be sorted here. Comparing through this
  // function therefore says nothing about the order in which the engine listed them.
  std::vector<CloudPair> pairs = cloud.Pairs;
  SortByPoints(pairs);
  std::vector<Row> rows;
  for (const CloudPair& pair : pairs) {
    // The two values are those of its two ends.
    EXPECT_EQ(cloud.TailValue(pair), points[pair.Tail].Value);
    EXPECT_EQ(cloud.HeadValue(pair), points[pair.Head].Value);
    rows.emplace_back(pair.I(), pair.J(), pair.Distance, pair.HalfSquaredDifference);
  }
  return rows;
}

void ExpectSameRows(const std::vector<Row>& got, const std::vector<Row>& want) {
  // A fatal check, since the loop below indexes both lists by the same r. It leaves only this
  // helper, so a calling test goes on after it.
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t r = 0; r < got.size(); ++r) {
    SCOPED_TRACE(r);
    EXPECT_EQ(std::get<0>(got[r]), std::get<0>(want[r]));
    EXPECT_EQ(std::get<1>(got[r]), std::get<1>(want[r]));
    // Distances and differences may differ by a few units in the last place (four, in GoogleTest's
    // comparison), while the indices above must match exactly.
    EXPECT_DOUBLE_EQ(std::get<2>(got[r]), std::get<2>(want[r]));
    EXPECT_DOUBLE_EQ(std::get<3>(got[r]), std::get<3>(want[r]));
  }
}

// The cloud is held against two independent results: its size against the count in the variogram's
// bin, and its rows against the plain loop.
TEST(PairCloud, EveryBinHoldsThePairsOfAPlainLoopAndTheEnginesCount) {
  const std::vector<SamplePoint> points = RandomSurvey(400, 7);
  const BinGrid grid = MakeBinGrid(7.0, AdjustBinSettings(7.0, 40.0));
  struct Case {
    const char* name;
    VariogramOptions options;
    // An index into the azimuths counted from 0, so the 1 in the second case picks 30 degrees from
    // {0, 30}. Empty means pairs in all directions.
    std::optional<std::size_t> direction;
  } cases[] = {
      {"omnidirectional", {}, std::nullopt},
      {"azimuth 30 tolerance 20", {Estimator::Classical, {0.0, 30.0}, 20.0, std::nullopt}, 1},
      {"azimuth 120 tolerance 15 bandwidth 4", {Estimator::Classical, {120.0}, 15.0, 4.0}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome<Variogram> variogram = CalculateVariogram(points, grid, c.options);
    ASSERT_TRUE(variogram);
    // A reference into the variogram, which must outlive the loops below. A directional case has
    // to be compared with its own series, as the omnidirectional one counts pairs the direction
    // leaves out.
    const std::vector<LagBin>& bins = c.direction ? variogram->Directions[*c.direction].Bins : variogram->Bins;
    for (unsigned threads : {1u, 2u}) {
      // Bins are numbered from 1 and index the series directly, so element 0 is not read here.
      for (std::int32_t bin = 1; bin <= grid.BinCount; ++bin) {
        SCOPED_TRACE(testing::Message() << "bin " << bin << ", threads " << threads);
        EngineSettings settings;
        settings.Threads = threads;
        const Outcome<PairCloud> cloud = CalculatePairCloud(points, grid, bin, c.options, c.direction, {}, settings);
        ASSERT_TRUE(cloud) << cloud.Problem;
        EXPECT_EQ(static_cast<std::int64_t>(cloud->Pairs.size()), bins[static_cast<std::size_t>(bin)].PairCount);
        ExpectSameRows(RowsOf(*cloud, points), BruteForce(points, grid, bin, c.options, c.direction));
      }
    }
  }
}

TEST(PairCloudParts, PartsFollowOneAnotherInPointOrderAndHoldThePairsOfAPlainLoop) {
  const std::vector<SamplePoint> points = RandomSurvey(400, 11);
  const BinGrid grid = MakeBinGrid(7.0, AdjustBinSettings(7.0, 40.0));
  // The same sector and bandwidth as the narrowest case of the test above: within 15 degrees of
  // azimuth 120 and at most 4 off its line.
  const VariogramOptions directional{Estimator::Classical, {120.0}, 15.0, 4.0};
  const struct {
    const char* name;
    VariogramOptions options;
    std::optional<std::size_t> direction;
    // The byte budget given to the plan for one part. The 1 in the third case is less than a
    // single pair, which pushes the plan towards a part for each point.
    std::size_t partBytes;
    std::size_t parts;  // at least
  } cases[] = {
      {"one part", {}, std::nullopt, std::size_t{1} << 30, 1},
      {"parts of 100 pairs", {}, std::nullopt, 100 * sizeof(CloudPair), 10},
      {"a part a point", {}, std::nullopt, 1, 300},
      {"a direction, parts of 50 pairs", directional, 0, 50 * sizeof(CloudPair), 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Row> want = BruteForce(points, grid, 3, c.options, c.direction);
    const Outcome<PairCloudParts> plan = PairCloudParts::Plan(points, grid, 3, c.options, c.direction, c.partBytes);
    ASSERT_TRUE(plan) << plan.Problem;
    // The plan must know its total before a part has been listed, so this is checked ahead of the
    // calls to Part.
    EXPECT_EQ(plan->PairCount(), static_cast<std::int64_t>(want.size()));
    EXPECT_GE(plan->PartCount(), c.parts);
    std::vector<Row> got;
    for (std::size_t k = 0; k < plan->PartCount(); ++k) {
      const Outcome<PairCloud> part = plan->Part(k);
      ASSERT_TRUE(part) << part.Problem;
      // A budget smaller than one pair cannot be kept by a part that holds one, so the size limit
      // is only tested for the larger budgets.
      if (c.partBytes > sizeof(CloudPair)) {
        EXPECT_LE(part->Pairs.size() * sizeof(CloudPair), c.partBytes);
      }
      // In order already: each part sorted, and the parts one after another.
      for (const CloudPair& pair : part->Pairs) got.emplace_back(pair.I(), pair.J(), pair.Distance, pair.HalfSquaredDifference);
    }
    // The parts were joined as they came, without RowsOf and its sort, so a part out of order or a
    // pair listed in two parts fails here.
    ExpectSameRows(got, want);
  }
  // A bad bin is refused when the plan is made, with the message that CalculatePairCloud gives for
  // its own bad bins.
  EXPECT_EQ(PairCloudParts::Plan(points, grid, 99, {}, std::nullopt, 1000).Problem, "There is no bin 99: the bins are numbered 1 to 6.");
}

TEST(PairCloud, ALongWalkOnTwoThreadsListsThePairsOfOneThreadInTheSameOrder) {
  // Long enough (millions of candidate pairs) for the walk to start threads.
  const std::vector<SamplePoint> points = RandomSurvey(3000, 13);
  // The survey has 3,002 points, hence 3002 · 3001 / 2 = 4,504,501 pairs before the distance limit
  // is applied.
  const BinGrid grid = MakeBinGrid(10.0, AdjustBinSettings(10.0, 150.0));
  EngineSettings one, two;
  one.Threads = 1;
  two.Threads = 2;
  const Outcome<PairCloud> alone = CalculatePairCloud(points, grid, 3, {}, std::nullopt, {}, one);
  const Outcome<PairCloud> shared = CalculatePairCloud(points, grid, 3, {}, std::nullopt, {}, two);
  ASSERT_TRUE(alone && shared);
  // Compared unsorted, so the order of the listing counts too. Given this equality, checking one
  // of the two clouds against the plain loop is enough.
  EXPECT_EQ(alone->Pairs, shared->Pairs);
  ExpectSameRows(RowsOf(*shared, points), BruteForce(points, grid, 3, {}, std::nullopt));
}

TEST(PairCloud, ABinIsClosedBelowAndOpenAbove) {
  // Bins of 5 to 10, points on a line at 0, 4.9, 5, 9.999 and 10.
  const std::vector<SamplePoint> points = {{0, 0, 0}, {4.9, 0, 1}, {5, 0, 3}, {9.999, 0, 4}, {10, 0, 6}};
  const BinGrid grid = MakeBinGrid(5.0, AdjustBinSettings(5.0, 10.0));
  const Outcome<PairCloud> cloud = CalculatePairCloud(points, grid, 2);
  ASSERT_TRUE(cloud);
  // The oracle has the same edge rule as the engine, so a shared mistake would pass here; the list
  // by hand below checks the rule without it.
  ExpectSameRows(RowsOf(*cloud, points), BruteForce(points, grid, 2, {}, std::nullopt));
  // By hand, 5 <= d < 10: 0-2 (5), 0-3 (9.999), 1-3 (5.099), 1-4 (5.1), 2-4 (5);
  // not 0-4 (10, the maximum) nor 2-3 (4.999).
  const std::vector<Row> rows = RowsOf(*cloud, points);
  // The loop below reads five rows, so a shorter list must end the test first.
  ASSERT_EQ(rows.size(), 5u);
  const std::pair<std::uint32_t, std::uint32_t> want[] = {{0, 2}, {0, 3}, {1, 3}, {1, 4}, {2, 4}};
  for (std::size_t r = 0; r < 5; ++r) EXPECT_EQ(std::pair(std::get<0>(rows[r]), std::get<1>(rows[r])), want[r]);
}

// From point 0, point 1 lies at 45 degrees and point 2 at 135. Points 1 and 2 are due north and
// south of each other, 45 degrees from both azimuths and so outside the tolerance of 10. That
// leaves exactly one pair in each direction.
TEST(PairCloud, TheHeadIsTheEndFurtherAlongTheDirection) {
  const std::vector<SamplePoint> points = {{0, 0, 1}, {1, 1, 2}, {1, -1, 3}};
  const BinGrid grid = MakeBinGrid(10.0, AdjustBinSettings(10.0, 10.0));
  VariogramOptions options;
  options.Azimuths = {45.0, 135.0};
  options.Tolerance = 10.0;
  const Outcome<PairCloud> north_east = CalculatePairCloud(points, grid, 1, options, 0);
  ASSERT_TRUE(north_east);
  ASSERT_EQ(north_east->Pairs.size(), 1u);
  // Along azimuth 45 the step from point 0 to point 1 projects to +√2, so point 1 is the head.
  EXPECT_EQ(north_east->Pairs[0].Tail, 0u);
  EXPECT_EQ(north_east->Pairs[0].Head, 1u);
  const Outcome<PairCloud> south_east = CalculatePairCloud(points, grid, 1, options, 1);
  ASSERT_TRUE(south_east);
  ASSERT_EQ(south_east->Pairs.size(), 1u);
  EXPECT_EQ(south_east->Pairs[0].Tail, 0u);
  EXPECT_EQ(south_east->Pairs[0].Head, 2u);
}

TEST(PairCloud, BadRequestsAreRefusedWithAReason) {
  const std::vector<SamplePoint> points = RandomSurvey(50, 3);
  const BinGrid grid = MakeBinGrid(10.0, AdjustBinSettings(10.0, 50.0));
  VariogramOptions two;
  two.Azimuths = {0.0, 90.0};
  struct Case {
    std::int32_t bin;
    VariogramOptions options;
    // Counted from 0, while the message counts from 1: asking for index 2 of two azimuths reads
    // "there is no direction 3".
    std::optional<std::size_t> direction;
    std::string problem;
  } cases[] = {
      {0, {}, std::nullopt, "There is no bin 0: the bins are numbered 1 to 5."},
      {6, {}, std::nullopt, "There is no bin 6: the bins are numbered 1 to 5."},
      {1, {}, 0, "This calculation has no directions."},
      {1, two, 2, "This calculation has 2 directions; there is no direction 3."},
  };
  for (const Case& c : cases) {
    const Outcome<PairCloud> cloud = CalculatePairCloud(points, grid, c.bin, c.options, c.direction);
    EXPECT_FALSE(cloud);
    EXPECT_EQ(cloud.Problem, c.problem);
  }
}

TEST(PairCloud, ACloudBeyondTheMemoryLimitIsRefusedWithItsSize) {
  std::vector<SamplePoint> points(300, SamplePoint{1.0, 1.0, 0.0});  // 44,850 pairs at distance 0, all in bin 1
  const BinGrid grid = MakeBinGrid(10.0, AdjustBinSettings(10.0, 50.0));
  EngineSettings settings;
  // The pairs alone need 44,850 · 24 = 1,076,400 bytes, more than ten times this limit.
  settings.MemoryLimit = 100000;
  const Outcome<PairCloud> cloud = CalculatePairCloud(points, grid, 1, {}, std::nullopt, {}, settings);
  EXPECT_FALSE(cloud);
  EXPECT_NE(cloud.Problem.find("Bin 1 holds 44,850 pairs"), std::string::npos) << cloud.Problem;
  EXPECT_NE(cloud.Problem.find("at most 100 kB may be used"), std::string::npos) << cloud.Problem;
  // The same points under the same limit are accepted for an empty bin, so the refusal has to
  // follow from the pairs the bin holds and not from the size of the survey.
  EXPECT_TRUE(CalculatePairCloud(points, grid, 2, {}, std::nullopt, {}, settings)) << "bin 2 is empty";
  // 44,850 pairs of 24 bytes and 300 values of 8 (1.08 MB) fit a budget of 1.2 MB.
  settings.MemoryLimit = 1200000;
  const Outcome<PairCloud> listed = CalculatePairCloud(points, grid, 1, {}, std::nullopt, {}, settings);
  ASSERT_TRUE(listed) << listed.Problem;
  EXPECT_EQ(listed->Pairs.size(), 44850u);
  // Without a limit of its own a cloud keeps to its 2 GB budget.
  EXPECT_EQ(CloudMemoryLimit({}), std::min<std::size_t>(std::size_t{2} << 30, DefaultMemoryLimit()));
}

TEST(PairCloud, AStopRequestedBeforehandCancels) {
  const std::vector<SamplePoint> points = RandomSurvey(2000, 5);
  std::stop_source stop;
  stop.request_stop();
  const Outcome<PairCloud> cloud = CalculatePairCloud(points, MakeBinGrid(10.0, AdjustBinSettings(10.0, 50.0)), 1, {}, std::nullopt,
                                                      stop.get_token());
  // The flag tells a stop apart from a refusal, since the outcome is false in both cases.
  EXPECT_TRUE(cloud.Cancelled);
  EXPECT_FALSE(cloud);
}

// A cloud made by hand: pairs at (distance, half squared difference).
PairCloud HandCloud(const std::vector<std::pair<double, double>>& at) {
  PairCloud cloud;
  // One-wide bins up to 2, so bin 2 runs from 1 to 2. The distances passed in are not checked
  // against it, which lets a test place a pair outside on purpose.
  cloud.Grid = MakeBinGrid(1.0, AdjustBinSettings(1.0, 2.0));
  cloud.Bin = 2;
  std::uint32_t i = 0;
  for (const auto& [d, g] : at) {
    CloudPair pair;
    // Tails count up from 0 while heads count down from 100. Below 50 pairs the tail stays the
    // lower index, so the order of the list is point order and a pair's tail tells its position in
    // the list.
    pair.Tail = i;
    pair.Head = 100 - i;
    pair.Distance = d;
    pair.HalfSquaredDifference = g;
    cloud.Pairs.push_back(pair);
    ++i;
  }
  return cloud;
}

// Two of the five pairs fall outside: (2, 1) is too far right and too low, and (1.2, 9) is too
// high.
TEST(PairsInRectangle, KeepsThePairsInsideTheClosedRectangleInPointOrder) {
  const PairCloud cloud = HandCloud({{1.5, 4.0}, {1.0, 2.0}, {2.0, 1.0}, {1.2, 9.0}, {1.9, 3.0}});
  const std::vector<CloudPair> inside =
      PairsInRectangle(cloud, CloudAxis::Distance, 1.0, 1.9, CloudAxis::HalfSquaredDifference, 2.0, 4.0);
  ASSERT_EQ(inside.size(), 3u);
  EXPECT_EQ(inside[0].Tail, 0u);  // (1.5, 4): on the top edge
  EXPECT_EQ(inside[1].Tail, 1u);  // (1, 2): on the corner
  EXPECT_EQ(inside[2].Tail, 4u);  // (1.9, 3): on the right edge
  // Ends given in reverse select nothing; they are not swapped.
  EXPECT_TRUE(PairsInRectangle(cloud, CloudAxis::Distance, 1.9, 1.0, CloudAxis::HalfSquaredDifference, 0, 10).empty());
}

TEST(CloudDensity, CountsEachPairInTheCellOfItsPlace) {
  // Cells of 0.5 by 2 over [1, 2] x [0, 4]; the last column and row are closed.
  const PairCloud cloud = HandCloud({{1.0, 0.0}, {1.49, 1.9}, {1.5, 2.0}, {2.0, 4.0}, {2.0, 4.0}, {2.01, 1.0}, {1.2, INFINITY}});
  DensityRequest request;
  request.XLow = 1.0;
  request.XHigh = 2.0;
  request.YLow = 0.0;
  request.YHigh = 4.0;
  request.Columns = 2;
  request.Rows = 2;
  const Outcome<CloudDensity> density = CalculateCloudDensity(cloud, request);
  // By hand, the column is (x - 1) / 0.5 and the row y / 2, both rounded down. (1.49, 1.9) goes to
  // column 0, row 0 and (1.5, 2) to column 1, row 1. The two pairs at (2, 4) would get column 2
  // and row 2 and are taken into the last cell instead. With the two outside, 2 + 3 + 2 accounts
  // for the seven pairs.
  ASSERT_TRUE(density) << density.Problem;
  EXPECT_EQ(density->At(0, 0), 2);
  EXPECT_EQ(density->At(1, 0), 0);
  EXPECT_EQ(density->At(0, 1), 0);
  EXPECT_EQ(density->At(1, 1), 3);
  EXPECT_EQ(density->Largest, 3);
  EXPECT_EQ(density->Outside, 2);  // beyond the distance range, and the infinite difference

  // The range asked for stops at distance 2 although a pair lies at 2.01, and at 4 although one
  // difference is infinite: a stray distance or an infinity must not stretch the grid.
  const DensityRequest whole = WholeCloudRequest(cloud, 8, 4);
  EXPECT_EQ(whole.XLow, 1.0);
  EXPECT_EQ(whole.XHigh, 2.0);
  EXPECT_EQ(whole.YLow, 0.0);
  EXPECT_EQ(whole.YHigh, 4.0);
  EXPECT_EQ(whole.Columns, 8);
  EXPECT_EQ(whole.Rows, 4);
}

TEST(CloudDensity, BadRequestsAreRefused) {
  const PairCloud cloud = HandCloud({{1.0, 1.0}});
  const std::string ranges = "A density grid needs finite ranges, each with its low end below its high end.";
  const std::string cells = "A density grid has 1 to 4096 cells each way.";
  struct Case {
    double x_low, x_high, y_low, y_high;
    std::int32_t columns, rows;
    std::string problem;
  } cases[] = {
      {1, 1, 0, 1, 10, 10, ranges},        {2, 1, 0, 1, 10, 10, ranges}, {0, 1, 0, INFINITY, 10, 10, ranges},
      {0, 1, NAN, 1, 10, 10, ranges},      {0, 1, 0, 1, 0, 10, cells},   {0, 1, 0, 1, 10, 4097, cells},
      {-1e308, 1e308, 0, 1, 10, 10, "A density grid's ranges must be narrower than the largest number."},
  };
  // The cases run through an empty range, a reversed one, an infinite and a NaN end, then too few
  // columns and too many rows. In the last case both ends are finite, but the width of 2e308
  // overflows a double to infinity.
  for (const Case& c : cases) {
    DensityRequest request;
    request.XLow = c.x_low;
    request.XHigh = c.x_high;
    request.YLow = c.y_low;
    request.YHigh = c.y_high;
    request.Columns = c.columns;
    request.Rows = c.rows;
    const Outcome<CloudDensity> density = CalculateCloudDensity(cloud, request);
    EXPECT_FALSE(density);
    EXPECT_EQ(density.Problem, c.problem);
  }
}

}  // namespace
}  // namespace kardelo

namespace kardelo {
namespace {

// In 3-D the parts hold, in point order, the pairs a plain loop over every
// pair finds in the bin at the 3-D distance (random points in a box,
// parts of a few pairs each), with the heads of the whole 3-D cloud.
TEST(PairCloudParts, In3dThePartsHoldTheBinsPairsOfAPlainLoop) {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> place(0, 20), value(0, 5);
  SampleSet samples;
  for (int i = 0; i < 60; ++i) {
    samples.Points.push_back({place(random), place(random), value(random)});
    samples.Elevations.push_back(place(random) / 2);
  }
  // Filled in by hand, so the three fields must agree: 5 bins of 3 reach exactly 15.
  BinGrid grid;
  grid.BinInterval = 3;
  grid.BinCount = 5;
  grid.MaxDistance = 15;
  std::vector<std::tuple<std::uint32_t, std::uint32_t, double>> want;
  for (std::uint32_t i = 0; i < samples.size(); ++i) {
    for (std::uint32_t j = i + 1; j < samples.size(); ++j) {
      const double dx = samples.Points[i].X - samples.Points[j].X, dy = samples.Points[i].Y - samples.Points[j].Y;
      const double dz = samples.Elevations[i] - samples.Elevations[j];
      const double h = std::sqrt(dx * dx + dy * dy + dz * dz);
      // Bin 3 at a width of 3 is [6, 9), closed below and open above.
      if (h >= 6 && h < 9) want.emplace_back(i, j, h);
    }
  }
  // Guards the test itself: with only a handful of pairs, the check for more than three parts
  // below would mean little.
  ASSERT_GT(want.size(), 20u);
  const Outcome<PairCloud> whole = CalculatePairCloud(samples, grid, 3);
  ASSERT_TRUE(whole) << whole.Problem;
  std::vector<CloudPair> whole_pairs = whole->Pairs;
  // Sorted into point order so that it can be compared by position with the parts, which are
  // joined without sorting.
  SortByPoints(whole_pairs);
  const Outcome<PairCloudParts> parts = PairCloudParts::Plan(samples, grid, 3, {}, std::nullopt, 5 * sizeof(CloudPair));
  ASSERT_TRUE(parts) << parts.Problem;
  EXPECT_EQ(parts->PairCount(), static_cast<std::int64_t>(want.size()));
  EXPECT_GT(parts->PartCount(), 3u);
  std::vector<CloudPair> listed;
  for (std::size_t k = 0; k < parts->PartCount(); ++k) {
    const Outcome<PairCloud> part = parts->Part(k);
    ASSERT_TRUE(part) << part.Problem;
    listed.insert(listed.end(), part->Pairs.begin(), part->Pairs.end());
  }
  ASSERT_EQ(listed.size(), want.size());
  for (std::size_t k = 0; k < want.size(); ++k) {
    EXPECT_EQ(listed[k].I(), std::get<0>(want[k]));
    EXPECT_EQ(listed[k].J(), std::get<1>(want[k]));
    EXPECT_NEAR(listed[k].Distance, std::get<2>(want[k]), 1e-12);
    // Equality with the whole cloud is exact and covers the choice of tail and head, which the
    // plain loop does not work out.
    EXPECT_EQ(listed[k], whole_pairs[k]);
  }
  // A survey in the plan takes the plan's walk, the very pairs of the call on its points.
  SampleSet plan = samples;
  // Without elevations the set is a survey in the plan, and the 3-D distances no longer apply.
  plan.Elevations.clear();
  // Sixty points make at most 1,770 pairs, about 42 kB at 24 bytes each, so a budget of 1 MiB
  // leaves a single part to compare.
  const Outcome<PairCloudParts> in_plan = PairCloudParts::Plan(plan, grid, 3, {}, std::nullopt, 1 << 20);
  const Outcome<PairCloudParts> on_points = PairCloudParts::Plan(plan.Points, grid, 3, {}, std::nullopt, 1 << 20);
  ASSERT_TRUE(in_plan && on_points);
  ASSERT_EQ(in_plan->PartCount(), 1u);
  EXPECT_EQ(in_plan->Part(0)->Pairs, on_points->Part(0)->Pairs);
}

}  // namespace
}  // namespace kardelo

namespace kardelo {
namespace {

// In 3-D each bin's box is that of the half squared differences a plain
// loop finds in the bin at the 3-D distance.
TEST(BinBoxPlots, In3dEachBinsBoxIsThatOfAPlainLoopsPairs) {
  std::mt19937 random(11);
  std::uniform_real_distribution<double> place(0, 20), value(0, 5);
  SampleSet samples;
  for (int i = 0; i < 50; ++i) {
    samples.Points.push_back({place(random), place(random), value(random)});
    samples.Elevations.push_back(place(random));
  }
  BinGrid grid;
  grid.BinInterval = 4;
  grid.BinCount = 4;
  grid.MaxDistance = 16;
  // Five lists for four bins: element 0 stays empty so that the index is the bin number, as in the
  // engine's result.
  std::vector<std::vector<double>> want(5);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    for (std::size_t j = i + 1; j < samples.size(); ++j) {
      const double dx = samples.Points[i].X - samples.Points[j].X, dy = samples.Points[i].Y - samples.Points[j].Y;
      const double dz = samples.Elevations[i] - samples.Elevations[j];
      const double h = std::sqrt(dx * dx + dy * dy + dz * dz);
      const double dv = samples.Points[i].Value - samples.Points[j].Value;
      // The cast drops the fraction: h = 9.5 gives 2 + 1 = bin 3. As h is below 16, the quotient
      // stays under 4 and the index never passes 4.
      if (h < 16) want[static_cast<std::size_t>(h / 4) + 1].push_back(0.5 * dv * dv);
    }
  }
  const Outcome<BinBoxPlots> boxes = CalculateBinBoxPlots(samples, grid);
  ASSERT_TRUE(boxes) << boxes.Problem;
  ASSERT_EQ(boxes->Bins.size(), 5u);
  for (std::size_t k = 1; k <= 4; ++k) {
    SCOPED_TRACE("bin " + std::to_string(k));
    // Enough pairs for quartiles to mean something, and front() and back() below need a list that
    // is not empty.
    ASSERT_GT(want[k].size(), 10u);
    std::vector<double> sorted = want[k];
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(boxes->Bins[k].Count, static_cast<std::int64_t>(sorted.size()));
    EXPECT_EQ(boxes->Bins[k].Minimum, sorted.front());
    EXPECT_EQ(boxes->Bins[k].Maximum, sorted.back());
    // BoxOf gets the differences in the loop's order, not the sorted copy, and the whole box must
    // match exactly.
    EXPECT_EQ(boxes->Bins[k], BoxOf(want[k]));
  }
  // In the plan: the plan's call on the points.
  SampleSet plan = samples;
  plan.Elevations.clear();
  // Exact equality again: without elevations the call on the set must give the same boxes as the
  // call on its bare points.
  EXPECT_EQ(CalculateBinBoxPlots(plan, grid)->Bins, CalculateBinBoxPlots(plan.Points, grid)->Bins);
}

}  // namespace
}  // namespace kardelo
