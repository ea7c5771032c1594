#pragma once
// The variogram map: the semivariance over a square grid of lag vectors,
// from every ordered pair of points, in one pass over the pairs as the
// variogram takes. It shows anisotropy: the direction in which the
// semivariance grows slowest is the direction of greatest continuity.

#include <cstdint>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

#include "core/engine/BinGrid.h"
#include "core/Outcome.h"
#include "core/reading/Samples.h"
#include "core/engine/Variogram.h"
#include "core/engine/VariogramOptions.h"

namespace kardelo {

// Maps with more lags than this each way are refused: (2 * 1000 + 1)² cells
// is already four million, far more than a screen or a table can show.
inline constexpr std::int32_t kMaxMapLags = 1000;

// The cells of a map. The ordered pair (i, j), i != j, has the lag vector
// (dx, dy) = (x_j - x_i, y_j - y_i), and falls in cell (a, b) with
// a = round(dx / CellSize) and b = round(dy / CellSize), the quotients
// being the doubles and halves rounded away from zero (GSLIB's varmap
// rule), when both lie in -Lags..Lags: a lag within half a cell of the
// square [-Lags, Lags]² CellSize. Cell (a, b) is centred on the lag
// (a * CellSize, b * CellSize).
struct MapGrid {
  double CellSize = 0.0;      // > 0 and finite
  std::int32_t Lags = 0;      // 1..kMaxMapLags
  std::int64_t MinPairs = 1;  // >= 1: a cell with fewer pairs has no semivariance
  bool operator==(const MapGrid&) const = default;
};

// The map a variogram's classes suggest: cells one class wide, and as many
// lags each way as there are classes (MaxDistance / BinInterval), so that
// the map reaches as far as the variogram. Lags may exceed kMaxMapLags.
MapGrid DefaultMapGrid(const BinGrid& grid);

// Lags each way of cells `cellSize` wide that reach `maxDistance` (both > 0
// and finite): the smallest whole number whose multiple of the cell size is
// not below it, with a relative tolerance of 1e-9, so that (500, 50) gives
// 10 and (500, 30) gives 17. Saturates far above kMaxMapLags.
std::int64_t MapLagsReaching(double maxDistance, double cellSize);

// Whether `grid` can be calculated; a failure says what is wrong (a cell
// size not above 0 or not finite, lags outside 1..kMaxMapLags, a minimum
// below one pair) in one sentence.
Status CheckMapGrid(const MapGrid& grid);

// The plane a map of points with elevations lies in. Horizontal: the cells
// over (dx, dy), as above. A vertical section along an azimuth A (degrees
// clockwise from north): the cells over (du, dz), du = dx·sin A + dy·cos A
// the separation along A and dz the vertical one (up); column a is du in
// cells of the grid's size, row b is dz in cells of VerticalCell (the
// grid's size unless set: drillholes are often far denser down the hole
// than across), by the same rounding, up at the top.
//
// Which pairs: by default every pair, projected onto the plane (the plan's
// lag of a pair whatever its dz; the section's whatever its offset across
// A), so that a survey in the plan maps horizontally exactly as before and
// every pair counts somewhere. With a Thickness t only the pairs at most t
// off the plane: |dz| <= t in the horizontal plane, |dx·cos A − dy·sin A|
// <= t across a section. (GSLIB's varmap bins lag vectors in 3-D cells,
// nx, ny, nz lags each way; its horizontal slice at the z lag 0 holds the
// pairs with |dz| below half its vertical cell, a Thickness of dzlag / 2
// here. The projection is the default because drillhole composites seldom
// share an elevation: a thin slice would leave most cells empty.)
enum class MapPlaneKind { Horizontal, Section };
struct MapPlane {
  MapPlaneKind Kind = MapPlaneKind::Horizontal;
  double Azimuth = 0.0;             // of a section's horizontal axis
  std::optional<double> Thickness = std::nullopt;  // > 0 when set; none: every pair
  // A section's row height (dz per row), > 0 when set; none: the grid's
  // CellSize. The horizontal plane ignores it.
  std::optional<double> VerticalCell = std::nullopt;
  bool operator==(const MapPlane&) const = default;
};

// One cell of a map.
struct MapCell {
  // Ordered pairs: an unordered pair counts once here and once in the
  // mirrored cell (-a, -b), and twice in the centre cell (0, 0).
  std::int64_t Pairs = 0;
  // The estimator's semivariance over those pairs, n being Pairs (see
  // Estimator); none where Pairs < MinPairs.
  std::optional<double> Semivariance;
};

// The result of one map calculation. The map is point-symmetric: cells
// (a, b) and (-a, -b) are the same, bit for bit.
struct VariogramMap {
  MapGrid Grid;
  Estimator Estimate = Estimator::Classical;
  MapPlane Plane;  // the plane it was made in (horizontal for a map of points in the plan)
  // Side() * Side() cells as an image shows them, north up: row by row from
  // b = +Lags down to b = -Lags, each row from a = -Lags to a = +Lags (see
  // Index). Empty before the first calculation.
  std::vector<MapCell> Cells;
  // Largest finite semivariance over the cells that have one, 0 when none:
  // a colour scale runs from 0 to it.
  double MaxSemivariance = 0.0;
  // What the user should know about these numbers (cells whose sums
  // overflow, coordinates beyond the resolution of the cells), one sentence each.
  std::vector<std::string> Notes;

  // Cells along each side: 2 Lags + 1.
  std::int32_t Side() const { return 2 * Grid.Lags + 1; }
  // Where cell (a, b) is in Cells; a and b in -Lags..Lags.
  std::size_t Index(std::int32_t a, std::int32_t b) const {
    return static_cast<std::size_t>(Grid.Lags - b) * static_cast<std::size_t>(Side()) + static_cast<std::size_t>(a + Grid.Lags);
  }
  const MapCell& At(std::int32_t a, std::int32_t b) const { return Cells[Index(a, b)]; }
  // The centre of column a (dx): a * CellSize.
  double LagOf(std::int32_t a) const { return a * Grid.CellSize; }
  // The height of a row: a section's VerticalCell, else CellSize.
  double RowSize() const { return Plane.Kind == MapPlaneKind::Section && Plane.VerticalCell ? *Plane.VerticalCell : Grid.CellSize; }
  // The centre of row b (dy, or a section's dz): b * RowSize().
  double RowLagOf(std::int32_t b) const { return b * RowSize(); }
};

// Cell (a, b) of the lag (dx, dy) by the rule of MapGrid, for a pointer on
// an image of the map; none outside the map.
struct MapCellIndex {
  std::int32_t A = 0, B = 0;
  bool operator==(const MapCellIndex&) const = default;
};
std::optional<MapCellIndex> MapCellOf(const MapGrid& grid, double dx, double dy);
// The same with rows `rowSize` high (> 0) instead of CellSize.
std::optional<MapCellIndex> MapCellOf(const MapGrid& grid, double rowSize, double dx, double dy);
// The cell of `map` (its rows' height included) under the lag (u, v).
std::optional<MapCellIndex> MapCellOf(const VariogramMap& map, double u, double v);

// Maps every ordered pair of `points` (in any order) into `grid`'s cells,
// with `estimator`. The grid must pass CheckMapGrid.
//
// Runs as CalculateVariogram does, on the same strips, kernels (chosen by
// settings.Kernel and KARDELO_KERNEL alike) and threads: the cost grows
// with the pairs inside the square of the map, long runs use every core
// and report `progress` on the calling thread (and 0 at the end), a
// requested `stop` ends the run within a fraction of a millisecond's work
// per thread (the outcome is Cancelled), and a run whose working memory
// would exceed the limit is refused before it allocates. The result is the
// same bits from run to run, on any machine, on any number of threads and
// with any kernel.
Outcome<VariogramMap> CalculateVariogramMap(std::span<const SamplePoint> points, const MapGrid& grid, Estimator estimator,
                                            const Progress& progress = {}, std::stop_token stop = {},
                                            const EngineSettings& settings = {});


// Whether `plane` can be mapped: an azimuth that is a finite number, a
// thickness and a vertical cell above 0; a failure says which in one sentence.
Status CheckMapPlane(const MapPlane& plane);

// The 3-D direction of the lag (u, v) of a map in `plane` ((dx, dy) or
// (du, dz)), for a click on a cell: azimuth in [0, 180) clockwise from
// north and dip in degrees (negative down), as VariogramOptions takes them;
// none at the centre (0, 0). A horizontal lag has dip 0; in a section a
// lag straight down or up has the section's azimuth and dip -90.
struct MapDirection {
  double Azimuth = 0.0;
  double Dip = 0.0;
  bool operator==(const MapDirection&) const = default;
};
std::optional<MapDirection> MapDirectionOf(const MapPlane& plane, double u, double v);

// The map of `samples` in `plane`: for points without elevations in the
// horizontal plane (or any points in it without a thickness), exactly
// CalculateVariogramMap(samples.Points, ...); a section without a
// thickness is the same engine on the points (du, z). With a thickness,
// or a section's VerticalCell other than the grid's CellSize, every pair within MaxLag along the plane's first axis is looked at on
// one thread, stop honoured between points; the same cells, symmetry and
// rounding rule. A section of points without elevations maps dz = 0.
Outcome<VariogramMap> CalculateVariogramMap(const SampleSet& samples, const MapGrid& grid, Estimator estimator, const MapPlane& plane,
                                            const Progress& progress = {}, std::stop_token stop = {},
                                            const EngineSettings& settings = {});

// The working memory CalculateVariogramMap takes for these inputs, bytes.
std::size_t VariogramMapMemory(std::size_t points, const MapGrid& grid);

}  // namespace kardelo
