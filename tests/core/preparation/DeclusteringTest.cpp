/*
 * Checks that crowded samples are weighted down, either by how many share a grid cell or by the
 * area of the polygon around each one, with weights that average 1. Expected numbers are worked by
 * hand, taken from a separate script, or computed here by cutting a rectangle with bisectors.
 * Small sets go in through Of or ClusteredSet, and ExpectWeights compares the returned list by
 * position, so sample order matters. Other tests cover the cell-size curve, the choice of method,
 * refusals, and a stop, which ends the work without a message.
 */
#include "core/preparation/Declustering.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <random>
#include <stop_token>
#include <vector>

#include "core/state/AnalysisState.h"
#include "core/preparation/Preparation.h"
#include "tests/core/preparation/ClusteredSet.h"

namespace kardelo {
namespace {

using testing::ClusteredSet;

// Keeps the points in the order given, which the expected weights rely on: weight i belongs to
// point i.
SampleSet Of(std::vector<SamplePoint> points) {
  SampleSet s;
  s.Points = std::move(points);
  return s;
}

// The ASSERTs leave only this helper, not the test that called it, so later checks in that test
// still run. The size is compared first because the loop indexes both lists. A tolerance of 0
// demands exact equality.
void ExpectWeights(const Outcome<std::vector<double>>& got, const std::vector<double>& expected, double tolerance) {
  ASSERT_TRUE(got) << got.Problem;
  ASSERT_EQ(got->size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR((*got)[i], expected[i], tolerance) << "sample " << i;
}

TEST(CellDeclusteringWeights, ByHand) {
  // Cells of 4 from (0, 0), one origin: (0, 0) and (0.1, 0) share a cell,
  // (5, 5) is alone: 1/2, 1/2, 1 over their sum 2, then a mean of 1.
  ExpectWeights(CellDeclusteringWeights(Of({{0, 0, 1}, {0.1, 0, 2}, {5, 5, 3}}), 4, 1), {0.75, 0.75, 1.5}, 1e-15);
  // Cells larger than the extent: one cell, equal weights.
  ExpectWeights(CellDeclusteringWeights(Of({{0, 0, 1}, {0.1, 0, 2}, {5, 5, 3}}), 100, 5), {1, 1, 1}, 1e-15);
  // One sample.
  ExpectWeights(CellDeclusteringWeights(Of({{3, 4, 1}}), 1, 5), {1}, 0);
}

TEST(CellDeclusteringWeights, ClusteredSetAgainstADirectLoop) {
  // With one origin and cells of 2.5, the six crowded samples share one cell and the other six are
  // alone, so seven cells are occupied. A lone sample gets 12/7 = 1.714 and a crowded one a sixth
  // of that, 0.286.
  const SampleSet set = ClusteredSet();
  // scripts/value-statistics-oracle.py, cell_weights().
  ExpectWeights(CellDeclusteringWeights(set, 2.5, 1),
                {1.7142857142857142, 1.7142857142857142, 1.7142857142857142, 1.7142857142857142, 1.7142857142857142,
                 0.28571428571428564, 0.28571428571428564, 0.28571428571428564, 0.28571428571428564, 0.28571428571428564,
                 0.28571428571428564, 1.7142857142857142},
                1e-14);
  // With five origins the shifted grid lines split the crowd in different ways, so its six weights
  // no longer agree, while the lone samples stay equal. The twelve weights still sum to 12.
  ExpectWeights(CellDeclusteringWeights(set, 2.5, 5),
                {1.5523809523809524, 1.5523809523809524, 1.5523809523809524, 1.5523809523809524, 1.5523809523809524,
                 0.6059523809523811, 0.33095238095238105, 0.4809523809523811, 0.33095238095238105, 0.40595238095238106,
                 0.530952380952381, 1.5523809523809524},
                1e-14);
  // The sample at (9.5, 9.5) gets less than the other sparse ones. Over the three origins it
  // averages (1.714 + 1.5 + 0.343) / 3 = 1.186, the last term from a grid where it shares its cell
  // with four crowded samples.
  ExpectWeights(CellDeclusteringWeights(set, 4.0, 3),
                {1.6428571428571428, 1.6428571428571428, 1.6428571428571428, 1.1857142857142857, 1.6428571428571428,
                 0.4809523809523809, 0.3095238095238095, 0.4809523809523809, 0.3095238095238095, 0.7095238095238096,
                 0.3095238095238095, 1.6428571428571428},
                1e-14);
}

TEST(CellDeclusteringCurve, MeansAndThePick) {
  const SampleSet set = ClusteredSet();
  // The range is smallest size, largest size and count, both ends included: ten sizes from 0.5 to
  // 5 are (5 - 0.5) / 9 = 0.5 apart. The final 4 is the number of origins.
  const Outcome<DeclusteringCurve> curve = CellDeclusteringCurve(set, {0.5, 5.0, 10}, 4);
  ASSERT_TRUE(curve) << curve.Problem;
  const double means[] = {22.86363636363636,  19.970833333333335, 18.0625,           16.643973214285715, 16.320535714285715,
                          16.889285714285712, 15.771130952380952, 14.978794642857139, 15.669642857142856, 15.154761904761903};
  ASSERT_EQ(curve->Means.size(), 10u);
  for (std::size_t k = 0; k < 10; ++k) {
    EXPECT_NEAR(curve->CellSizes[k], 0.5 + 0.5 * k, 1e-14);
    EXPECT_NEAR(curve->Means[k], means[k], 1e-12) << k;
  }
  // The unweighted mean is 279 / 12 = 23.25, which a double holds exactly, so no tolerance is
  // needed.
  EXPECT_EQ(curve->NaiveMean, 23.25);
  // The rich zone was sampled densely: the minimum mean, at 4.0.
  EXPECT_EQ(PickCellSize(*curve, DeclusteringPick::MinimumMean), 7u);
  // The largest mean, 22.86, is at the smallest size, 0.5, where few samples share a cell and the
  // result stays close to the unweighted mean.
  EXPECT_EQ(PickCellSize(*curve, DeclusteringPick::MaximumMean), 0u);
  // Equal extremes: the smallest size.
  const DeclusteringCurve flat{{1, 2, 3}, {5, 4, 4}, 5};
  // The lowest mean, 4, occurs at sizes 2 and 3; the pick is index 1, the smaller of them.
  EXPECT_EQ(PickCellSize(flat, DeclusteringPick::MinimumMean), 1u);
  EXPECT_EQ(PickCellSize(flat, DeclusteringPick::MaximumMean), 0u);

  const CellSizeRange defaults = DefaultCellSizes(set);  // extent 9 (x 0.5..9.5)
  // The default range runs from a fiftieth of the extent to half of it.
  EXPECT_NEAR(defaults.Smallest, 9.0 / 50, 1e-15);
  EXPECT_NEAR(defaults.Largest, 4.5, 1e-15);
  EXPECT_EQ(defaults.Count, 25);
  // A single sample has no extent, and half of 0 would be a cell size that CellDeclusteringWeights
  // refuses. The default is 0.5 instead.
  EXPECT_EQ(DefaultCellSizes(Of({{2, 2, 1}})).Largest, 0.5);
}

TEST(CellDeclustering, Refusals) {
  const SampleSet set = ClusteredSet();
  EXPECT_EQ(CellDeclusteringWeights(Of({}), 1).Problem, "There are no samples to decluster.");
  EXPECT_EQ(CellDeclusteringWeights(set, 0).Problem, "The cell size must be a finite number above 0.");
  EXPECT_EQ(CellDeclusteringWeights(set, INFINITY).Problem, "The cell size must be a finite number above 0.");
  EXPECT_EQ(CellDeclusteringWeights(set, 1, 0).Problem, "The number of cell origins must be from 1 to 100.");
  // The extent divided by the cell size is 1e300 / 1e-300 = 1e600, far beyond the range of a
  // double, so cells could not be numbered.
  EXPECT_EQ(CellDeclusteringWeights(Of({{0, 0, 1}, {1e300, 0, 1}}), 1e-300).Problem,
            "The cell size 1e-300 is too small for the extent of the samples.");
  EXPECT_EQ(CellDeclusteringWeights(Of({{0, 0, 1}, {NAN, 0, 1}}), 1).Problem,
            "The sample of line 2 has a coordinate that is not a finite number.");
  // Three bad ranges: the smallest size above the largest, a size of 0, and a count of 0. Only the
  // refusal is checked here, not its wording.
  EXPECT_FALSE(CellDeclusteringCurve(set, {2, 1, 5}));
  EXPECT_FALSE(CellDeclusteringCurve(set, {0, 1, 5}));
  EXPECT_FALSE(CellDeclusteringCurve(set, {1, 2, 0}));
}

TEST(PolygonalWeights, ByHand) {
  // A 2 x 2 lattice in its own bounding rectangle [1, 3]^2: four equal
  // quarters. In the region [0, 4]^2 also four equal squares.
  const SampleSet lattice = Of({{1, 1, 0}, {3, 1, 0}, {1, 3, 0}, {3, 3, 0}});
  // Without a region the polygons are cut off at the samples' bounding rectangle, so these samples
  // sit on its corners.
  ExpectWeights(PolygonalWeights(lattice), {1, 1, 1, 1}, 1e-14);
  ExpectWeights(PolygonalWeights(lattice, Rectangle{0, 0, 4, 4}), {1, 1, 1, 1}, 1e-14);
  // On [0, 4] x [0, 1]: points at x = 0, 1, 4 own [0, .5], [.5, 2.5], [2.5, 4]:
  // areas .5, 2, 1.5 of 4, times 3.
  ExpectWeights(PolygonalWeights(Of({{0, 0.5, 0}, {1, 0.5, 0}, {4, 0.5, 0}}), Rectangle{0, 0, 4, 1}), {0.375, 1.5, 1.125}, 1e-14);
  // The lattice far out and large, and tiny: the same weights.
  for (const double unit : {1e150, 1e-150}) {
    // Weights are ratios of areas, so the unit must cancel out. The region's area is 1.6e301 for
    // the large unit and 1.6e-299 for the small one, both close to the limits of a double, where
    // multiplying two areas would overflow or vanish.
    ExpectWeights(PolygonalWeights(Of({{unit, unit, 0}, {3 * unit, unit, 0}, {unit, 3 * unit, 0}, {3 * unit, 3 * unit, 0}}),
                                   Rectangle{0, 0, 4 * unit, 4 * unit}),
                  {1, 1, 1, 1}, 1e-14);
  }
  // The width, 3.4e308, is more than a double can hold, so a plain XMax - XMin would be infinite.
  // The two halves must still come out equal.
  ExpectWeights(PolygonalWeights(Of({{-1.7e308, 0, 0}, {1.7e308, 0, 0}}), Rectangle{-1.7e308, -1, 1.7e308, 1}), {1, 1}, 1e-14);
  // Two samples at one place share its polygon.
  ExpectWeights(PolygonalWeights(Of({{1, 1, 0}, {3, 1, 0}, {1, 1, 5}}), Rectangle{0, 0, 4, 2}), {0.75, 1.5, 0.75}, 1e-14);
}

TEST(PolygonalWeights, ClusteredSetAgainstARaster) {
  // A 2000 x 2000 raster of nearest samples (the oracle script): each
  // pixel's area to within a few pixels along the polygon's edges.
  const SampleSet set = ClusteredSet();
  // The bounding rectangle is 9 x 9, so a weight w stands for an area of 81 w / 12. The sample at
  // (3, 7), with 2.943, owns about 19.9 of the 81.
  ExpectWeights(PolygonalWeights(set),
                {1.0410240000000002, 0.8485140000000001, 0.46287000000000006, 0.557748, 2.082456, 1.050126, 0.04345199999999999,
                 1.0310130000000002, 0.143325, 0.782331, 1.014486, 2.942655},
                2e-3);
  // Here the area is 120 for twelve samples, so a weight is the polygon's area over 10: the 1.5 of
  // the sample at (0.5, 9.5) is an area of 15.
  ExpectWeights(PolygonalWeights(set, Rectangle{0, 0, 10, 12}),
                {1.03434, 0.8764770000000001, 1.5, 1.6143809999999996, 1.625136, 0.708816, 0.029364, 0.729771, 0.096714,
                 0.656961, 0.7944689999999999, 2.3335709999999996},
                2e-3);
}

// The area of the part of `box` nearer to points[i] than to any other
// point, by cutting with every bisector (no neighbour search).
double BruteForceArea(const std::vector<SamplePoint>& points, std::size_t i, const Rectangle& box) {
  // The corners go round the box in order, because both the cutting and the area sum treat
  // neighbours in the list as edges.
  std::vector<std::pair<double, double>> poly{{box.XMin, box.YMin}, {box.XMax, box.YMin}, {box.XMax, box.YMax}, {box.XMin, box.YMax}};
  const SamplePoint& p = points[i];
  for (std::size_t j = 0; j < points.size(); ++j) {
    // Another point at the same place would give ax = ay = c = 0 and cut nothing, so both would be
    // credited with the whole polygon. The helper therefore suits distinct points only.
    if (j == i) continue;
    const SamplePoint& q = points[j];
    // Keep |v - p|^2 <= |v - q|^2, a linear inequality a.v <= c.
    const double ax = 2 * (q.X - p.X), ay = 2 * (q.Y - p.Y);
    // For p = (0, 0) and q = (2, 0) this gives a = (4, 0) and c = 4, so 4x <= 4 keeps the side up
    // to the midpoint x = 1.
    const double c = q.X * q.X + q.Y * q.Y - p.X * p.X - p.Y * p.Y;
    std::vector<std::pair<double, double>> kept;
    for (std::size_t k = 0; k < poly.size(); ++k) {
      const auto [x0, y0] = poly[k];
      const auto [x1, y1] = poly[(k + 1) % poly.size()];
      const double f0 = ax * x0 + ay * y0 - c, f1 = ax * x1 + ay * y1 - c;
      // A corner exactly on the bisector is kept here, and the strict test below then adds no
      // crossing for it, so it does not appear twice.
      if (f0 <= 0) kept.emplace_back(x0, y0);
      // The edge crosses the bisector where f reaches 0, at the fraction f0 / (f0 - f1) along it:
      // f0 = -1 and f1 = 3 give a quarter of the way. Opposite signs mean the divisor cannot be 0.
      if (f0 * f1 < 0) kept.emplace_back(x0 + (x1 - x0) * f0 / (f0 - f1), y0 + (y1 - y0) * f0 / (f0 - f1));
    }
    // The next bisector cuts what this one left. The shape stays convex, so one pass round its
    // edges is enough each time.
    poly = kept;
  }
  // The shoelace sum gives twice the signed area; for a unit square it is 2. An empty polygon
  // skips the loop, and with it the remainder by a size of 0, and gives 0.
  double twice = 0;
  for (std::size_t k = 0; k < poly.size(); ++k) {
    twice += poly[k].first * poly[(k + 1) % poly.size()].second - poly[(k + 1) % poly.size()].first * poly[k].second;
  }
  return std::abs(twice) / 2;
}

TEST(PolygonalWeights, NeighbourSearchAgainstEveryBisector) {
  // Uniform points, and a dense cluster in one corner with a few far
  // points, where the polygons of the sparse points reach far across the
  // buckets of the neighbour search.
  std::mt19937 random(7);
  // The standard fixes the generator's numbers for a seed but not how this distribution turns them
  // into doubles, so the points may differ between standard libraries. The comparison does not
  // depend on particular points.
  std::uniform_real_distribution<double> u(0.0, 1.0);
  const Rectangle box{0, 0, 100, 50};
  std::vector<SamplePoint> uniform, clustered{{99, 49, 0}, {50, 1, 0}, {2, 48, 0}};
  for (int i = 0; i < 400; ++i) uniform.push_back({100 * u(random), 50 * u(random), 0});
  for (int i = 0; i < 400; ++i) clustered.push_back({5 * u(random), 5 * u(random), 0});
  for (const auto* points : {&uniform, &clustered}) {
    const Outcome<std::vector<double>> w = PolygonalWeights(Of(*points), box);
    ASSERT_TRUE(w) << w.Problem;
    for (std::size_t i = 0; i < points->size(); ++i) {
      // 5000 is the box's area, 100 x 50. Multiplying by the number of points over it turns an
      // area into a weight of mean 1: among 400 points, an area of 12.5 weighs 1.
      const double expected = BruteForceArea(*points, i, box) * static_cast<double>(points->size()) / 5000;
      // The tolerance is absolute for weights up to 1 and relative above, since the far points of
      // the clustered set own very large polygons.
      ASSERT_NEAR((*w)[i], expected, 1e-9 * std::max(1.0, expected)) << "point " << i;
    }
  }
}

TEST(PolygonalWeights, Refusals) {
  EXPECT_EQ(PolygonalWeights(Of({})).Problem, "There are no samples to decluster.");
  EXPECT_EQ(PolygonalWeights(Of({{0, 0, 1}, {5, 0, 1}})).Problem,
            "The samples lie at one place or on a line parallel to an axis, so their bounding rectangle has no area: give a region "
            "for the polygons.");
  EXPECT_EQ(PolygonalWeights(Of({{0, 0, 1}, {5, 1, 1}}), Rectangle{0, 0, 4, 4}).Problem,
            "The sample of line 2 lies outside the region of the polygons: the region must hold every sample.");
  EXPECT_EQ(PolygonalWeights(Of({{0, 0, 1}}), Rectangle{0, 0, 0, 4}).Problem,
            "The region of the polygons must be a rectangle of finite corners, its minimum x and y below its maximum ones.");
  // Both samples are at one place and no region is given, so there is no area to divide.
  EXPECT_FALSE(PolygonalWeights(Of({{1, 1, 1}, {1, 1, 2}})));
  // One sample owns the whole region, and its weight is exactly 1.
  ExpectWeights(PolygonalWeights(Of({{1, 1, 1}}), Rectangle{0, 0, 2, 2}), {1}, 0);
  // A line of samples within a region is fine: strips.
  ExpectWeights(PolygonalWeights(Of({{0, 0, 1}, {4, 0, 1}}), Rectangle{0, -1, 4, 1}), {1, 1}, 1e-14);
  // A stop asked for ends the polygons, and the preparation that asked for them, as stopped.
  std::stop_source stop;
  // The stop is requested before the call, so the outcome depends on no timing or second thread.
  stop.request_stop();
  const Outcome<std::vector<double>> stopped = PolygonalWeights(Of({{0, 0, 1}, {4, 1, 1}, {2, 3, 5}}), std::nullopt, stop.get_token());
  // Cancelled with an empty Problem is how a caller tells a stop from a refusal, which has a
  // message to show.
  EXPECT_TRUE(stopped.Cancelled);
  EXPECT_EQ(stopped.Problem, "");
  Preparation polygons;
  polygons.Declustering.Method = DeclusteringMethod::Polygon;
  EXPECT_TRUE(PrepareSamples(Of({{0, 0, 1}, {4, 1, 1}, {2, 3, 5}}), polygons, stop.get_token()).Cancelled);
}

TEST(DeclusteringChoice, DispatchAndDescription) {
  const SampleSet set = ClusteredSet();
  // The default choice succeeds with an empty list, meaning no weights, rather than a list of
  // ones.
  EXPECT_TRUE(DeclusteringWeights(set, {})->empty());
  EXPECT_EQ(*DeclusteringWeights(set, {DeclusteringMethod::Cell, 2.5, 5, {}}), *CellDeclusteringWeights(set, 2.5, 5));
  // The cell size of 0 would be refused for cells; with polygons it plays no part.
  EXPECT_EQ(*DeclusteringWeights(set, {DeclusteringMethod::Polygon, 0, 5, {}}), *PolygonalWeights(set));
  EXPECT_EQ(DescribeDeclustering({DeclusteringMethod::Cell, 25, 5, {}}), "cell declustering, cells of 25 (5 origins)");
  EXPECT_EQ(DescribeDeclustering({DeclusteringMethod::Polygon, 0, 5, {}}), "polygonal declustering within the points' bounding rectangle");
  EXPECT_EQ(DescribeDeclustering({DeclusteringMethod::Polygon, 0, 5, Rectangle{0, 0, 260, 300}}),
            "polygonal declustering within x 0..260, y 0..300");
  EXPECT_EQ(DescribeDeclustering({}), "");
  // Names and methods must convert both ways without loss.
  for (const DeclusteringMethod m : {DeclusteringMethod::None, DeclusteringMethod::Cell, DeclusteringMethod::Polygon}) {
    EXPECT_EQ(DeclusteringMethodFromName(DeclusteringMethodName(m)), m);
  }
  EXPECT_EQ(DeclusteringPickFromName("maximum"), DeclusteringPick::MaximumMean);
  EXPECT_FALSE(DeclusteringPickFromName("median"));
}

TEST(DeclusteringChoice, ANewFileForgetsIt) {
  // A cell size or a region is in the old file's coordinates; the
  // transform, a choice of method, stays.
  AnalysisState state;
  // Fields are set away from their defaults first, so the checks after the reset show what was
  // cleared and what was kept.
  state.Prepare.Transform.Kind = TransformKind::NormalScores;
  state.Prepare.Declustering = {DeclusteringMethod::Cell, 25, 5, {}};
  state.ShownDeclusteredVariance = 3.5;
  state.ShownScoreTable = NormalScoreTable{{1, 2}, {-0.67, 0.67}};
  ResetForNewFile(state);
  EXPECT_FALSE(state.ShownScoreTable);
  EXPECT_FALSE(state.Prepare.Declustering.Any());
  EXPECT_FALSE(state.ShownDeclusteredVariance);
  EXPECT_EQ(state.Prepare.Transform.Kind, TransformKind::NormalScores);
}

}  // namespace
}  // namespace kardelo
