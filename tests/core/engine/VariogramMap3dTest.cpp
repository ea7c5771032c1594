/*
 * Checks CalculateVariogramMap for sample sets with elevations, over horizontal and vertical
 * section planes, and the direction MapDirectionOf gives for a lag on such a plane. Random point
 * sets are binned a second time by a slow double loop, and the map must agree with it cell by
 * cell. A small hand-placed layout covers pairs that fall exactly on cell and thickness limits.
 * The remaining tests compare planes that must give equal maps, and cover refused input and
 * cancellation.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "core/engine/VariogramMap.h"

namespace kardelo {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Builds n points in a 40 by 40 square with elevations from -15 to 15. Points and Elevations grow
// together, so index i means the same sample in both. The draws follow a fixed order (X, Y, value,
// then elevation), so changing that order changes the data a seed gives.
SampleSet Scattered3d(unsigned seed, std::size_t n) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> place(0.0, 40.0), height(-15.0, 15.0), value(0.0, 10.0);
  SampleSet s;
  for (std::size_t i = 0; i < n; ++i) {
    s.Points.push_back({place(random), place(random), value(random)});
    s.Elevations.push_back(height(random));
  }
  return s;
}

// Every ordered pair, its lag on the plane by sines and cosines of radians,
// its cell by rounding each quotient, the thickness tested on the offset.
struct Sums {
  std::int64_t Pairs = 0;
  double SumSquares = 0.0;
};
// Returns side * side cells row by row, with the highest row lag first and column lags rising from
// -Lags. A pair is visited in both directions, so a cell and its opposite through the centre get
// equal counts, and the centre cell counts a pair twice.
std::vector<Sums> BruteForce(const SampleSet& s, const MapGrid& grid, const MapPlane& plane) {
  const std::int32_t side = 2 * grid.Lags + 1;
  std::vector<Sums> cells(static_cast<std::size_t>(side * side));
  const double a = plane.Azimuth * kPi / 180.0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    for (std::size_t j = 0; j < s.size(); ++j) {
      // A sample paired with itself would add a zero difference to the centre cell and pull its
      // mean down.
      if (i == j) continue;
      const double dx = s.Points[j].X - s.Points[i].X, dy = s.Points[j].Y - s.Points[i].Y, dz = s.Elevations[j] - s.Elevations[i];
      double u = dx, v = dy, off = dz;
      if (plane.Kind == MapPlaneKind::Section) {
        // Azimuth runs clockwise from north: at 0 the lag along the section is dy and the offset
        // is dx, at 90 they are dx and -dy. The row axis of a section is the elevation difference.
        u = dx * std::sin(a) + dy * std::cos(a);
        v = dz;
        off = dx * std::cos(a) - dy * std::sin(a);
      }
      // Thickness limits the offset on each side of the plane, and an offset equal to it still
      // counts.
      if (plane.Thickness && std::fabs(off) > *plane.Thickness) continue;
      const double qa = u / grid.CellSize, qb = v / grid.CellSize;
      // The limit itself is excluded because std::round goes away from zero: with 6 lags a
      // quotient of 6.5 would become 7, outside the grid. This keeps the index below in range.
      if (std::fabs(qa) >= grid.Lags + 0.5 || std::fabs(qb) >= grid.Lags + 0.5) continue;
      const auto ca = static_cast<std::int32_t>(std::round(qa)), cb = static_cast<std::int32_t>(std::round(qb));
      // With 6 lags side is 13, so cell (1, -1) is at (6 + 1) * 13 + 1 + 6 = 98 and its opposite
      // (-1, 1) at 70. The two add up to 168, the last index, which is why the opposite of k is
      // size - 1 - k.
      Sums& cell = cells[static_cast<std::size_t>((grid.Lags - cb) * side + ca + grid.Lags)];
      const double dv = s.Points[j].Value - s.Points[i].Value;
      cell.Pairs += 1;
      cell.SumSquares += dv * dv;
    }
  }
  return cells;
}

// Covers sections with and without a thickness and at azimuths in different quadrants, plus a
// horizontal slab where the thickness applies to the elevation difference.
TEST(VariogramMap3d, EachPlaneHoldsWhatABruteForceLoopFinds) {
  const SampleSet s = Scattered3d(9, 300);
  const MapGrid grid{4.0, 6, 1};
  const MapPlane planes[] = {
      {MapPlaneKind::Section, 30.0, std::nullopt},
      {MapPlaneKind::Section, 120.0, 3.0},
      {MapPlaneKind::Section, 250.0, 5.0},
      {MapPlaneKind::Horizontal, 0.0, 2.0},
  };
  for (const MapPlane& plane : planes) {
    SCOPED_TRACE(std::to_string(static_cast<int>(plane.Kind)) + " " + std::to_string(plane.Azimuth));
    const Outcome<VariogramMap> map = CalculateVariogramMap(s, grid, Estimator::Classical, plane);
    ASSERT_TRUE(map) << map.Problem;
    EXPECT_EQ(map->Plane, plane);
    const std::vector<Sums> want = BruteForce(s, grid, plane);
    ASSERT_EQ(map->Cells.size(), want.size());
    std::int64_t total = 0;
    for (std::size_t k = 0; k < want.size(); ++k) {
      SCOPED_TRACE(k);
      EXPECT_EQ(map->Cells[k].Pairs, want[k].Pairs);
      total += want[k].Pairs;
      // A cell without pairs must carry no semivariance at all, rather than a zero.
      if (want[k].Pairs == 0) {
        EXPECT_FALSE(map->Cells[k].Semivariance);
        continue;
      }
      ASSERT_TRUE(map->Cells[k].Semivariance);
      // The classical estimate is the sum of squared differences over twice the pair count. The
      // tolerance allows for the two sides adding the squares in a different order.
      EXPECT_NEAR(*map->Cells[k].Semivariance, want[k].SumSquares / (2.0 * static_cast<double>(want[k].Pairs)), 1e-9);
      // Point-symmetric to the last bit.
      EXPECT_EQ(map->Cells[k].Semivariance, map->Cells[want.size() - 1 - k].Semivariance);
    }
    // Guards against a pass in which nearly every cell is empty on both sides.
    EXPECT_GT(total, 1000);
  }
}

// Six points whose pairs lie on the edges of cells and of the thickness, in
// a section along north (along = dy, off the plane = dx): columns 2 wide,
// rows 0.5 high, 2 lags each way. The cells with pairs, by
// scripts/map-section-oracle.py; every other cell is empty.
SampleSet EdgeLayout() {
  SampleSet s;
  // Each row is x, y, elevation, value.
  const double rows[][4] = {{0, 0, 0, 1}, {0, 1, -0.25, 3}, {1, 2, -0.75, 6}, {-1.5, 3, -1, 2}, {0.5, 5, -1.25, 10}, {0, 0, -1.25, 4}};
  for (const auto& r : rows) {
    s.Points.push_back({r[0], r[1], r[3]});
    s.Elevations.push_back(r[2]);
  }
  return s;
}

TEST(VariogramMap3d, ASectionsRowsTakeTheirOwnHeight) {
  // One expected cell: a is the column lag, b the row lag with up positive, and gamma the
  // classical semivariance.
  struct Cell {
    std::int32_t a, b;
    std::int64_t pairs;
    double gamma;
  };
  // Cell (1, -1) at thickness 1 holds P0 -> P1 and P1 -> P2, with value differences 2 and 3, so
  // gamma is (4 + 9) / (2 * 2) = 3.25. Entries come in opposite pairs (a, b) and (-a, -b) with
  // equal numbers, because each pair is also counted reversed.
  const struct {
    const char* name;
    std::optional<double> thickness;
    std::vector<Cell> cells;
  } cases[] = {
      // P0 -> P1: along 1 and dz -0.25, both half a cell, round away to (1, -1);
      // P0 -> P5: dz -1.25 is 2.5 rows, outside; P1 -> P2 and P2 -> P5 lie exactly 1 off.
      {"thickness 1", 1.0,
       {{-2, 2, 1, 24.5}, {-1, 2, 1, 12.5}, {1, 2, 1, 0.5}, {-2, 1, 1, 8}, {-1, 1, 2, 3.25}, {1, 1, 1, 2},
        {-1, -1, 1, 2}, {1, -1, 2, 3.25}, {2, -1, 1, 8}, {-1, -2, 1, 0.5}, {1, -2, 1, 12.5}, {2, -2, 1, 24.5}}},
      {"every pair", std::nullopt,
       {{-2, 2, 2, 12.5}, {-1, 2, 2, 6.5}, {1, 2, 1, 0.5}, {-2, 1, 1, 8}, {-1, 1, 4, 11.625}, {1, 1, 1, 2}, {2, 1, 1, 2},
        {-2, -1, 1, 2}, {-1, -1, 1, 2}, {1, -1, 4, 11.625}, {2, -1, 1, 8}, {-1, -2, 1, 0.5}, {1, -2, 2, 6.5}, {2, -2, 2, 12.5}}},
  };
  const SampleSet s = EdgeLayout();
  const MapGrid grid{2.0, 2, 1};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const MapPlane plane{.Kind = MapPlaneKind::Section, .Azimuth = 0.0, .Thickness = c.thickness, .VerticalCell = 0.5};
    const Outcome<VariogramMap> map = CalculateVariogramMap(s, grid, Estimator::Classical, plane);
    ASSERT_TRUE(map) << map.Problem;
    EXPECT_EQ(map->RowSize(), 0.5);
    // Rows and columns scale separately: two rows down is -2 * 0.5, while two columns back is -2 *
    // 2.0.
    EXPECT_EQ(map->RowLagOf(-2), -1.0);
    EXPECT_EQ(map->LagOf(-2), -4.0);
    // Counts start at zero and only the listed cells are filled in, so the loop over the whole map
    // below also proves that unlisted cells are empty.
    std::vector<std::int64_t> want(map->Cells.size(), 0);
    for (const Cell& cell : c.cells) {
      SCOPED_TRACE(std::to_string(cell.a) + ", " + std::to_string(cell.b));
      want[map->Index(cell.a, cell.b)] = cell.pairs;
      ASSERT_TRUE(map->At(cell.a, cell.b).Semivariance);
      EXPECT_DOUBLE_EQ(*map->At(cell.a, cell.b).Semivariance, cell.gamma);
    }
    for (std::size_t k = 0; k < want.size(); ++k) EXPECT_EQ(map->Cells[k].Pairs, want[k]) << "cell " << k;
  }
  // Rows as high as the columns are wide are the section without a height, bit for bit.
  const MapPlane plain{.Kind = MapPlaneKind::Section, .Azimuth = 0.0};
  const MapPlane same{.Kind = MapPlaneKind::Section, .Azimuth = 0.0, .VerticalCell = 2.0};
  const Outcome<VariogramMap> a = CalculateVariogramMap(s, grid, Estimator::Classical, plain);
  const Outcome<VariogramMap> b = CalculateVariogramMap(s, grid, Estimator::Classical, same);
  ASSERT_TRUE(a && b);
  for (std::size_t k = 0; k < a->Cells.size(); ++k) {
    EXPECT_EQ(a->Cells[k].Pairs, b->Cells[k].Pairs);
    EXPECT_EQ(a->Cells[k].Semivariance, b->Cells[k].Semivariance);
  }
  // With rows 2 high an elevation difference under 1 stays in row 0. P5 -> P1 differs by exactly
  // 1, half a row, so it rounds out of this row, while P5 -> P2 at 0.5 stays.
  EXPECT_EQ(a->At(-1, 0).Pairs, 7);  // the oracle's rows 2 high
  // The horizontal plane has no rows of their own.
  const Outcome<VariogramMap> flat = CalculateVariogramMap(s, grid, Estimator::Classical, MapPlane{.VerticalCell = 0.5});
  ASSERT_TRUE(flat);
  // The vertical cell of 0.5 is accepted but has no effect here: the row size remains the grid's
  // cell size.
  EXPECT_EQ(flat->RowSize(), 2.0);
}

TEST(VariogramMap3d, AnUnequalSectionMatchesABruteForceLoop) {
  // Many points: rows a quarter of the columns' width, with and without a thickness.
  const SampleSet s = Scattered3d(21, 250);
  const MapGrid grid{4.0, 5, 1};
  for (const std::optional<double> thickness : {std::optional<double>{}, std::optional<double>{4.0}}) {
    const MapPlane plane{.Kind = MapPlaneKind::Section, .Azimuth = 75.0, .Thickness = thickness, .VerticalCell = 1.0};
    const Outcome<VariogramMap> map = CalculateVariogramMap(s, grid, Estimator::Classical, plane);
    ASSERT_TRUE(map) << map.Problem;
    // The brute force on elevations scaled by 4 in rows 4 high is the same binning.
    SampleSet scaled = s;
    // A difference dz in rows 1 high gives the same quotient as 4 * dz in rows 4 high. Multiplying
    // by 4 is exact in binary floating point, so no pair shifts across a cell edge. The thickness
    // needs no scaling, since a section's offset depends on x and y only.
    for (double& z : scaled.Elevations) z *= 4.0;
    const std::vector<Sums> want = BruteForce(scaled, grid, MapPlane{MapPlaneKind::Section, 75.0, thickness});
    std::int64_t total = 0;
    for (std::size_t k = 0; k < want.size(); ++k) {
      EXPECT_EQ(map->Cells[k].Pairs, want[k].Pairs) << "cell " << k;
      total += want[k].Pairs;
      if (want[k].Pairs > 0 && map->Cells[k].Semivariance) {
        EXPECT_NEAR(*map->Cells[k].Semivariance, want[k].SumSquares / (2.0 * static_cast<double>(want[k].Pairs)), 1e-9);
      }
    }
    EXPECT_GT(total, 500);
  }
}

// A default plane must give exactly the map of the overload that takes points without elevations,
// so elevations may not influence it. Semivariances are compared for equality, not within a
// tolerance.
TEST(VariogramMap3d, TheHorizontalProjectionIsThePlansMap) {
  const SampleSet s = Scattered3d(4, 200);
  const MapGrid grid{5.0, 5, 1};
  const Outcome<VariogramMap> plan = CalculateVariogramMap(s.Points, grid, Estimator::CressieHawkins);
  const Outcome<VariogramMap> projected = CalculateVariogramMap(s, grid, Estimator::CressieHawkins, MapPlane{});
  ASSERT_TRUE(plan && projected);
  ASSERT_EQ(plan->Cells.size(), projected->Cells.size());
  for (std::size_t k = 0; k < plan->Cells.size(); ++k) {
    EXPECT_EQ(plan->Cells[k].Pairs, projected->Cells[k].Pairs);
    EXPECT_EQ(plan->Cells[k].Semivariance, projected->Cells[k].Semivariance);
  }
  // A thickness that holds every pair is the projection too.
  const Outcome<VariogramMap> thick = CalculateVariogramMap(s, grid, Estimator::Classical, MapPlane{MapPlaneKind::Horizontal, 0, 100.0});
  const Outcome<VariogramMap> all = CalculateVariogramMap(s, grid, Estimator::Classical, MapPlane{});
  // Elevations span at most 30, so a thickness of 100 excludes no pair.
  ASSERT_TRUE(thick && all);
  for (std::size_t k = 0; k < all->Cells.size(); ++k) EXPECT_EQ(thick->Cells[k].Pairs, all->Cells[k].Pairs);
}

TEST(VariogramMap3d, AClickTakesTheDirectionWithItsDip) {
  const MapPlane flat{};
  const MapPlane along30{MapPlaneKind::Section, 30.0, std::nullopt};
  const MapPlane along210{MapPlaneKind::Section, 210.0, std::nullopt};
  // A lag and its reverse are one direction, reported here with an azimuth below 180 and a dip
  // that is negative downwards along that azimuth. A vertical lag gives -90 whether it points up
  // or down, and a zero lag has no direction.
  const struct {
    MapPlane plane;
    double u, v;
    std::optional<MapDirection> want;
  } cases[] = {
      {flat, 0, 0, std::nullopt},
      {flat, 1, 1, MapDirection{45, 0}},
      {flat, -1, -1, MapDirection{45, 0}},
      {flat, -1, 0, MapDirection{90, 0}},
      {along30, 1, -1, MapDirection{30, -45}},
      {along30, -1, 1, MapDirection{30, -45}},  // the same lag reversed
      {along30, 2, 0, MapDirection{30, 0}},
      {along30, 0, -3, MapDirection{30, -90}},
      {along30, 0, 3, MapDirection{30, -90}},
      {along210, 1, -1, MapDirection{30, 45}},  // down along 210 is up along 30
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.plane.Azimuth) + ": " + std::to_string(c.u) + ", " + std::to_string(c.v));
    const std::optional<MapDirection> got = MapDirectionOf(c.plane, c.u, c.v);
    // Both sides must agree on whether there is a direction before either is dereferenced; the
    // zero lag then has nothing more to compare.
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (!got) continue;
    EXPECT_NEAR(got->Azimuth, c.want->Azimuth, 1e-12);
    EXPECT_NEAR(got->Dip, c.want->Dip, 1e-12);
  }
}

// Refused are a NaN azimuth, a zero thickness, a row height that is not finite and positive, and a
// grid without lags.
TEST(VariogramMap3d, RefusesAPlaneItCannotMap) {
  const SampleSet s = Scattered3d(1, 20);
  const MapGrid grid{5.0, 5, 1};
  EXPECT_FALSE(CalculateVariogramMap(s, grid, Estimator::Classical, MapPlane{MapPlaneKind::Section, NAN, std::nullopt}));
  EXPECT_FALSE(CalculateVariogramMap(s, grid, Estimator::Classical, MapPlane{MapPlaneKind::Section, 10, 0.0}));
  for (const double height : {0.0, -1.0, double(NAN), double(INFINITY)}) {
    const Outcome<VariogramMap> map = CalculateVariogramMap(s, grid, Estimator::Classical, MapPlane{.Kind = MapPlaneKind::Section, .VerticalCell = height});
    ASSERT_FALSE(map);
    // The message must name the vertical cell, so a refusal for some other reason does not pass.
    EXPECT_NE(map.Problem.find("vertical cell"), std::string::npos) << map.Problem;
  }
  EXPECT_FALSE(CalculateVariogramMap(s, MapGrid{5.0, 0, 1}, Estimator::Classical, MapPlane{MapPlaneKind::Section, 10, 1.0}));
  // Stop is requested before the call, so the outcome is cancelled without depending on timing.
  // The plane and grid are valid here, which keeps this apart from the refusals above.
  std::stop_source stopped;
  stopped.request_stop();
  EXPECT_TRUE(CalculateVariogramMap(s, grid, Estimator::Classical, MapPlane{MapPlaneKind::Section, 10, 1.0}, {}, stopped.get_token()).Cancelled);
}

}  // namespace
}  // namespace kardelo
