// The map engine, on the pair walk of detail/PairWalk.h: the strips,
// chunks, threads, progress and stop of the variogram, with a square
// window. A partner can fall in the map only when |dx| and |dy| are below
// (Lags + ½) CellSize, so the x window is the same for every strip within
// reach, and the strips are cut for that reach.
//
// Each unordered pair is looked at once, as the walk finds it, and filed
// into the cell of its lag as the walk orients it, (a, b). The other
// ordering of the same two points has the lag (-dx, -dy), and its cell is
// exactly (-a, -b): x_i - x_j is the negation of x_j - x_i in floating
// point (rounding to nearest is symmetric), so is its quotient by the cell
// size, and rounding halves away from zero is odd. The same goes for the
// limit test |q| < Lags + ½. Both orderings carry the same dz², so the map
// of ordered pairs is the walk's sums plus their mirror image: cell (a, b)
// adds the sums filed at (a, b) and at (-a, -b), and the centre cell twice
// its own. Those two additions are the same numbers in either order, so
// the map is point-symmetric to the last bit.

#include "core/engine/VariogramMap.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <numeric>
#include <thread>

#include "core/state/Memory.h"
#include "core/formats/NumberFormat.h"
#include "core/engine/detail/MapKernels.h"
#include "core/engine/detail/PairWalk.h"
#include "core/engine/detail/Strips.h"
#include "core/engine/detail/VariogramDetail.h"

namespace kardelo {
namespace {

using detail::Accumulator;
using detail::BinRecord;
using detail::MapScan;
using detail::Strips;

// Relative widening of the window: far above the rounding error of the
// quotient that decides a lag.
constexpr double kWindowMargin = 1e-9;

// Half-width of the square in which a lag may fall in the map: outside it
// |d| / CellSize >= Lags + ½, tested on the rounded quotient itself (the
// quotient is monotone in d), so no lag of the map lies outside. Infinite
// where the product does not resolve that (a cell size near the ends of
// the double range).
double Reach(const MapGrid& grid) {
  const double limit = grid.Lags + 0.5;
  const double reach = limit * grid.CellSize * (1.0 + kWindowMargin);
  return std::isfinite(reach) && reach / grid.CellSize >= limit ? reach : INFINITY;
}

std::size_t CellCount(const MapGrid& grid) {
  const auto side = static_cast<std::size_t>(2 * std::max(0, grid.Lags) + 1);
  return side * side;
}

// A fixed number of chunks, so that the sums never depend on the machine;
// fewer where each chunk's cells take more than about 2 MB.
std::size_t ChunkCount(const MapGrid& grid) { return CellCount(grid) <= 65536 ? 16 : 4; }

class MapEngine {
 public:
  MapEngine(const Strips& strips, const MapGrid& grid, Estimator estimator, PairKernel kernel)
      : strips_(strips), reach_(Reach(grid)) {
    scan_.X = strips.X.data();
    scan_.Y = strips.Y.data();
    scan_.Value = strips.Value.data();
    scan_.Cell = grid.CellSize;
    scan_.Limit = grid.Lags + 0.5;
    scan_.Lags = grid.Lags;
    scan_.Side = 2 * grid.Lags + 1;
    scan_.Robust = estimator == Estimator::CressieHawkins;
    scan_.Reciprocal = detail::QuotientsByReciprocal() ? detail::NormalReciprocal(grid.CellSize) : 0.0;
#if defined(__x86_64__)
    switch (kernel) {
      case PairKernel::Avx512: block_ = detail::Avx512MapBlock; width_ = 8; break;
      case PairKernel::Avx2: block_ = detail::Avx2MapBlock; width_ = 4; break;
      case PairKernel::Sse2: block_ = detail::Sse2MapBlock; width_ = 2; break;
      case PairKernel::Auto:
      case PairKernel::Scalar: break;
    }
#else
    (void)kernel;
#endif
  }

  // Files the pairs of strips [first, last) into `acc`, adding the work
  // done to `done`. Stops early when `stop` is requested.
  void Run(std::size_t first, std::size_t last, const std::vector<double>& work, Accumulator& acc, std::atomic<double>* done,
           const std::stop_token& stop) const {
    detail::WalkStrips(
        strips_, first, last, work, done, stop, [this](double gap) { return gap >= reach_ ? 0.0 : reach_; },
        [this, &acc](std::uint32_t i, std::uint32_t j, std::uint32_t end, double window) {
          return PairWithRange(i, j, end, window, acc);
        });
  }

 private:
  // Point i against points [j, end) of one strip (x-sorted), from the first
  // that may lie within `window` in x until the first beyond it. Returns how
  // many partners it looked at.
  std::uint64_t PairWithRange(std::uint32_t i, std::uint32_t j, std::uint32_t end, double window, Accumulator& acc) const {
    const double* xs = scan_.X;
    const double* ys = scan_.Y;
    const double px = xs[i];
    const double py = ys[i];
    const double pz = scan_.Value[i];
    const std::uint32_t start = j;
    if (block_ && end - j >= width_) j = block_(scan_, px, py, pz, j, end, window, acc);
    for (; j < end; ++j) {
      const double dx = px - xs[j];
      if (-dx >= window) break;  // sorted: every later point is farther to the right
      detail::AddMapPair(scan_, dx, py - ys[j], pz - scan_.Value[j], acc);
    }
    return j - start + 1;
  }

  const Strips& strips_;
  double reach_;
  MapScan scan_;
  detail::MapBlockKernel block_ = nullptr;
  std::uint32_t width_ = 1;
};

// The cells from the sums of every chunk, added in chunk order and in each
// chunk copy by copy (into the first copy of the first chunk), each with
// its mirror (see the top of this file); MaxSemivariance and the notes.
void FinishMap(VariogramMap& map, std::vector<Accumulator>& chunks) {
  const std::size_t cells = map.Cells.size();
  BinRecord* sums = chunks[0].Records();
  for (std::size_t c = 0; c < chunks.size(); ++c) {
    for (std::size_t lane = c == 0 ? 1 : 0; lane < chunks[c].Lanes(); ++lane) {
      const BinRecord* records = chunks[c].Records(0, lane);
      for (std::size_t k = 0; k < cells; ++k) {
        sums[k].SumSquares += records[k].SumSquares;
        sums[k].Count += records[k].Count;
        sums[k].SumRoots += records[k].SumRoots;
      }
    }
  }
  int overflowing = 0;
  for (std::size_t k = 0; k < cells; ++k) {
    const BinRecord& own = sums[k];
    const BinRecord& mirror = sums[cells - 1 - k];
    LagBin both;
    both.PairCount = static_cast<std::int64_t>(own.Count) + static_cast<std::int64_t>(mirror.Count);
    both.SumSquaredDifference = own.SumSquares + mirror.SumSquares;
    both.SumRootDifference = own.SumRoots + mirror.SumRoots;
    MapCell& cell = map.Cells[k];
    cell.Pairs = both.PairCount;
    if (both.PairCount == 0 || both.PairCount < map.Grid.MinPairs) continue;
    const double semivariance = detail::BinSemivariance(both, map.Estimate);
    cell.Semivariance = semivariance;
    if (!std::isfinite(semivariance)) {
      ++overflowing;
      continue;
    }
    map.MaxSemivariance = std::max(map.MaxSemivariance, semivariance);
  }
  if (overflowing > 0) {
    map.Notes.push_back(
        (overflowing == 1 ? std::string("1 cell has a semivariance") : std::to_string(overflowing) + " cells have semivariances") +
        " beyond the range of numbers (the differences of the values are too large to square); " +
        (overflowing == 1 ? "it is" : "they are") + " left out of the colour scale. Express the values in larger units.");
  }
}

}  // namespace

MapGrid DefaultMapGrid(const BinGrid& grid) { return {grid.BinInterval, grid.BinCount, 1}; }

std::int64_t MapLagsReaching(double maxDistance, double cellSize) {
  constexpr double kSaturated = 1e15;  // far above any map a caller allows
  const double lags = std::ceil(maxDistance / cellSize * (1.0 - 1e-9));
  return lags < kSaturated ? static_cast<std::int64_t>(lags) : static_cast<std::int64_t>(kSaturated);
}

Status CheckMapGrid(const MapGrid& grid) {
  if (!(grid.CellSize > 0) || !std::isfinite(grid.CellSize)) {
    return Status::Failure("The cell size of the map must be a number greater than 0.");
  }
  if (grid.Lags < 1 || grid.Lags > kMaxMapLags) {
    return Status::Failure("The map needs from 1 to " + std::to_string(kMaxMapLags) + " lags each way; " +
                           (grid.Lags < 1 ? "choose a maximum of at least one cell." : "choose larger cells or fewer lags."));
  }
  if (grid.MinPairs < 1) return Status::Failure("The smallest number of pairs of a map cell must be at least 1.");
  return Status::Done();
}

std::optional<MapCellIndex> MapCellOf(const MapGrid& grid, double dx, double dy) { return MapCellOf(grid, grid.CellSize, dx, dy); }

std::optional<MapCellIndex> MapCellOf(const VariogramMap& map, double u, double v) { return MapCellOf(map.Grid, map.RowSize(), u, v); }

std::optional<MapCellIndex> MapCellOf(const MapGrid& grid, double rowSize, double dx, double dy) {
  const double limit = grid.Lags + 0.5;
  const double qx = dx / grid.CellSize, qy = dy / rowSize;
  if (!(std::fabs(qx) < limit && std::fabs(qy) < limit)) return std::nullopt;
  return MapCellIndex{static_cast<std::int32_t>(std::round(qx)), static_cast<std::int32_t>(std::round(qy))};
}

std::size_t VariogramMapMemory(std::size_t points, const MapGrid& grid) {
  const std::size_t cells = CellCount(grid);
  return detail::StripBytes(points) + ChunkCount(grid) * Accumulator::Bytes(cells - 1, 0, 1) + cells * sizeof(MapCell);
}

Outcome<VariogramMap> CalculateVariogramMap(std::span<const SamplePoint> points, const MapGrid& grid, Estimator estimator,
                                            const Progress& progress, std::stop_token stop, const EngineSettings& settings) {
  const detail::Clock::time_point start = detail::Clock::now();
  if (Status mappable = CheckMapGrid(grid); !mappable) return Outcome<VariogramMap>::Failure(std::move(mappable.Problem));
  const Outcome<PairKernel> kernel = ChooseKernel(settings.Kernel);
  if (!kernel) return Outcome<VariogramMap>::Failure(kernel.Problem);

  const std::size_t cells = CellCount(grid);
  const std::size_t needed = VariogramMapMemory(points.size(), grid);
  const std::size_t limit = settings.MemoryLimit > 0 ? settings.MemoryLimit : DefaultMemoryLimit();
  if (needed > limit) {
    return Outcome<VariogramMap>::Failure(
        "This map would need about " + MemoryText(static_cast<double>(needed)) + " of working memory (" +
        FormatNumber(static_cast<double>(cells), NumberPattern::Whole) + " cells, " +
        FormatNumber(static_cast<double>(points.size()), NumberPattern::Whole) + " points); at most " +
        MemoryText(static_cast<double>(limit)) + (settings.MemoryLimit > 0 ? "" : " (half of this computer's memory)") +
        " may be used. Choose larger cells or fewer lags.");
  }

  try {
    VariogramMap map;
    map.Grid = grid;
    map.Estimate = estimator;
    map.Cells.assign(cells, MapCell{});
    if (points.size() < 2) return Outcome<VariogramMap>::Of(std::move(map));

    const unsigned hardware = settings.Threads > 0 ? settings.Threads : std::max(1u, std::thread::hardware_concurrency());
    const Strips strips = detail::BuildStrips(points, Reach(grid), hardware, stop);
    if (stop.stop_requested()) return Outcome<VariogramMap>::Stopped();
    const std::vector<double> work = detail::StripWork(strips);
    const double total_work = std::accumulate(work.begin(), work.end(), 0.0);
    // A large run may have measured a quicker kernel than the one chosen above.
    detail::MeasureKernels(total_work);
    const Outcome<PairKernel> fastest = ChooseKernel(settings.Kernel);
    const MapEngine engine(strips, grid, estimator, fastest ? *fastest : *kernel);

    const std::size_t chunk_count = ChunkCount(grid);
    const std::vector<std::size_t> bounds = detail::ChunkBounds(work, chunk_count);
    std::vector<Accumulator> partial;
    partial.reserve(chunk_count);
    for (std::size_t c = 0; c < chunk_count; ++c) partial.emplace_back(cells - 1, 0, 1);  // one record per cell
    detail::RunChunks(chunk_count, total_work, hardware, progress, settings.ProgressInterval, start, stop,
                      [&](std::size_t c, std::atomic<double>* done) { engine.Run(bounds[c], bounds[c + 1], work, partial[c], done, stop); });
    if (stop.stop_requested()) return Outcome<VariogramMap>::Stopped();

    FinishMap(map, partial);
    if (std::string note = detail::CoordinateResolutionNote(points, grid.CellSize, "cells"); !note.empty()) {
      map.Notes.push_back(std::move(note));
    }
    return Outcome<VariogramMap>::Of(std::move(map));
  } catch (const std::bad_alloc&) {
    return Outcome<VariogramMap>::Failure("There is not enough memory for this map (about " + MemoryText(static_cast<double>(needed)) +
                                          " of working memory). Choose larger cells or fewer lags.");
  }
}

namespace {

// The pairs at most the thickness off the plane, each filed with its mirror:
// the points' coordinates on the plane (u, v) and off it (w).
// A thickness of infinity takes every pair; rows are `row_size` high.
Outcome<VariogramMap> ThinMap(std::span<const SamplePoint> on_plane, std::span<const double> off_plane, const MapGrid& grid,
                              double row_size, Estimator estimator, double thickness, std::stop_token stop) {
  VariogramMap map;
  map.Grid = grid;
  map.Estimate = estimator;
  const std::size_t cells = CellCount(grid);
  map.Cells.assign(cells, MapCell{});
  const std::size_t n = on_plane.size();
  std::vector<std::uint32_t> order(n);
  std::iota(order.begin(), order.end(), std::uint32_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return on_plane[a].X < on_plane[b].X; });
  std::vector<LagBin> sums(cells);
  const double reach = Reach(grid);
  const bool robust = estimator == Estimator::CressieHawkins;
  const auto file = [&](std::int32_t a, std::int32_t b, double dv2, double root) {
    LagBin& bin = sums[map.Index(a, b)];
    bin.PairCount += 1;
    bin.SumSquaredDifference += dv2;
    bin.SumRootDifference += root;
  };
  for (std::size_t k = 0; k < n; ++k) {
    if ((k & 255) == 0 && stop.stop_requested()) return Outcome<VariogramMap>::Stopped();
    const std::uint32_t i = order[k];
    for (std::size_t l = k + 1; l < n; ++l) {
      const std::uint32_t j = order[l];
      const double du = on_plane[j].X - on_plane[i].X;
      if (!(du < reach)) break;
      if (!(std::fabs(off_plane[j] - off_plane[i]) <= thickness)) continue;
      const std::optional<MapCellIndex> cell = MapCellOf(grid, row_size, du, on_plane[j].Y - on_plane[i].Y);
      if (!cell) continue;
      const double dv = on_plane[j].Value - on_plane[i].Value;
      const double root = robust ? detail::RootDifference(dv) : 0.0;
      file(cell->A, cell->B, dv * dv, root);
      file(-cell->A, -cell->B, dv * dv, root);
    }
  }
  int overflowing = 0;
  for (std::size_t k = 0; k < cells; ++k) {
    MapCell& cell = map.Cells[k];
    cell.Pairs = sums[k].PairCount;
    if (cell.Pairs == 0 || cell.Pairs < grid.MinPairs) continue;
    cell.Semivariance = detail::BinSemivariance(sums[k], estimator);
    if (!std::isfinite(*cell.Semivariance)) {
      ++overflowing;
      continue;
    }
    map.MaxSemivariance = std::max(map.MaxSemivariance, *cell.Semivariance);
  }
  if (overflowing > 0) {
    map.Notes.push_back(std::to_string(overflowing) + (overflowing == 1 ? " cell has a semivariance" : " cells have semivariances") +
                        " beyond the range of numbers; left out of the colour scale. Express the values in larger units.");
  }
  return Outcome<VariogramMap>::Of(std::move(map));
}

}  // namespace

Status CheckMapPlane(const MapPlane& plane) {
  if (!std::isfinite(plane.Azimuth)) return Status::Failure("The azimuth of the map's section must be a number.");
  if (plane.Thickness && !(*plane.Thickness > 0 && std::isfinite(*plane.Thickness))) {
    return Status::Failure("The thickness of the map's plane must be a number greater than 0.");
  }
  if (plane.VerticalCell && !(*plane.VerticalCell > 0 && std::isfinite(*plane.VerticalCell))) {
    return Status::Failure("The vertical cell size of the map's section must be a number greater than 0.");
  }
  return Status::Done();
}

std::optional<MapDirection> MapDirectionOf(const MapPlane& plane, double u, double v) {
  constexpr double kDegrees = 57.295779513082320876798154814105170332405472466564;
  if (u == 0 && v == 0) return std::nullopt;
  if (plane.Kind == MapPlaneKind::Horizontal) return MapDirection{NormalAzimuth(std::atan2(u, v) * kDegrees), 0.0};
  // (A, δ) and (A + 180, −δ) are one direction: a lag backwards along A
  // is the forward one reversed.
  if (u < 0) {
    u = -u;
    v = -v;
  }
  if (u == 0) return MapDirection{NormalAzimuth(plane.Azimuth), -90.0};
  const double dip = std::atan2(v, u) * kDegrees;
  const double azimuth = NormalAzimuth(plane.Azimuth);
  // NormalAzimuth may have turned A by 180, which turns the dip over.
  double sin_a = 0, cos_a = 1, sin_n = 0, cos_n = 1;
  detail::SinCosDegrees(plane.Azimuth, sin_a, cos_a);
  detail::SinCosDegrees(azimuth, sin_n, cos_n);
  return MapDirection{azimuth, sin_a * sin_n + cos_a * cos_n < 0 ? -dip : dip};
}

Outcome<VariogramMap> CalculateVariogramMap(const SampleSet& samples, const MapGrid& grid, Estimator estimator, const MapPlane& plane,
                                            const Progress& progress, std::stop_token stop, const EngineSettings& settings) {
  if (Status usable = CheckMapPlane(plane); !usable) return Outcome<VariogramMap>::Failure(std::move(usable.Problem));
  const auto with_plane = [&](Outcome<VariogramMap> map) {
    if (map) map->Plane = plane;
    return map;
  };
  if (plane.Kind == MapPlaneKind::Horizontal && (!plane.Thickness || !samples.HasElevation())) {
    return with_plane(CalculateVariogramMap(samples.Points, grid, estimator, progress, stop, settings));
  }
  if (Status mappable = CheckMapGrid(grid); !mappable) return Outcome<VariogramMap>::Failure(std::move(mappable.Problem));
  double sin_a = 0, cos_a = 1;
  detail::SinCosDegrees(plane.Azimuth, sin_a, cos_a);
  try {
    // The points on the plane, (u, v), and their offsets off it.
    std::vector<SamplePoint> on_plane(samples.size());
    std::vector<double> off_plane(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
      const SamplePoint& p = samples.Points[i];
      if (plane.Kind == MapPlaneKind::Horizontal) {
        on_plane[i] = p;
        off_plane[i] = samples.ElevationOf(i);
      } else {
        on_plane[i] = {p.X * sin_a + p.Y * cos_a, samples.ElevationOf(i), p.Value};
        off_plane[i] = p.X * cos_a - p.Y * sin_a;
      }
    }
    // Rows as high as the columns are wide: the parallel engine.
    const double row_size = plane.Kind == MapPlaneKind::Section && plane.VerticalCell ? *plane.VerticalCell : grid.CellSize;
    if (!plane.Thickness && row_size == grid.CellSize) {
      return with_plane(CalculateVariogramMap(on_plane, grid, estimator, progress, stop, settings));
    }
    const std::size_t needed = VariogramMapMemory(samples.size(), grid) + samples.size() * (sizeof(SamplePoint) + 12) +
                               CellCount(grid) * sizeof(LagBin);
    const std::size_t limit = settings.MemoryLimit > 0 ? settings.MemoryLimit : DefaultMemoryLimit();
    if (needed > limit) {
      return Outcome<VariogramMap>::Failure("This map would need about " + MemoryText(static_cast<double>(needed)) +
                                            " of working memory; at most " + MemoryText(static_cast<double>(limit)) +
                                            " may be used. Choose larger cells or fewer lags.");
    }
    Outcome<VariogramMap> map = ThinMap(on_plane, off_plane, grid, row_size, estimator, plane.Thickness.value_or(INFINITY), stop);
    if (progress && map) progress(0.0);
    return with_plane(std::move(map));
  } catch (const std::bad_alloc&) {
    return Outcome<VariogramMap>::Failure("There is not enough memory for this map. Choose larger cells or fewer lags.");
  }
}

}  // namespace kardelo
