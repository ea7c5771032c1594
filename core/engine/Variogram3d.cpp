// The 3-D engine. Every pair, or the pairs between holes, takes the plan's
// walk (detail/PairWalk.h): horizontal strips of a fraction of MaxDistance,
// x-sorted inside each, a point paired with the points of its strip and of
// the strips above it inside the x window the distance allows at that
// height, so that only pairs closer than MaxDistance in the plan are looked
// at; the elevation and the hole of each point ride in columns of their own
// beside the strips', and each pair looked at is kept by its 3-D separation.
// The pairs within holes walk each hole on its own instead: its points
// sorted along the coordinate in which the hole reaches farthest, each
// paired with the points after it until that coordinate alone is
// MaxDistance away.
//
// As in the plan, the work is cut into a fixed number of chunks, each with
// its own bins, merged in chunk order: the result does not depend on the
// threads. Both walks hand each run of partners to a packed kernel
// (detail/PairKernels3d.h: AVX2 or AVX-512, chosen as the plan's are) and
// finish it with the scalar filing; every kernel gives the same bits.

#include "core/engine/Variogram3d.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numeric>
#include <thread>

#include "core/engine/detail/DipTest.h"
#include "core/engine/detail/PairKernels.h"
#include "core/engine/detail/PairKernels3d.h"
#include "core/engine/detail/Variogram3dCount.h"
#include "core/engine/detail/PairWalk.h"
#include "core/engine/detail/Strips.h"
#include "core/engine/detail/VariogramDetail.h"
#include "core/formats/NumberFormat.h"
#include "core/state/Memory.h"

namespace kardelo {
namespace {

using detail::Accumulator;
using detail::BinRecord;
using detail::Strips;

using detail::DipTest;
using detail::MakeDipTest;
using detail::InDipDirection;
using detail::OutsideThePlansSector;

using detail::AddPair3d;
using detail::Scan3d;

// The omnidirectional records of each copy of `acc`, by the partner's index modulo kLanes.
struct OmniRecords {
  BinRecord* Lane[detail::kLanes];
  explicit OmniRecords(Accumulator& acc) {
    for (std::size_t l = 0; l < detail::kLanes; ++l) Lane[l] = acc.Records(0, acc.LaneOf(static_cast<std::uint32_t>(l)));
  }
  BinRecord* Of(std::uint32_t j) const { return Lane[j & (detail::kLanes - 1)]; }
};

Scan3d MakeScan(const BinGrid& grid, const VariogramOptions& options) {
  Scan3d scan;
  scan.S = grid.MaxDistance;
  scan.S2 = grid.MaxDistance * grid.MaxDistance;
  scan.Interval = grid.BinInterval;
  scan.Bins = grid.BinCount;
  scan.Geometric = std::isnormal(scan.S2) && std::isfinite(scan.S2);
  scan.Robust = options.Estimate == Estimator::CressieHawkins;
  for (std::size_t i = 0; i < options.Azimuths.size(); ++i) scan.Directions.push_back(MakeDipTest(DirectionOf(options, i)));
  return scan;
}

// Every pair, or the pairs between holes, on the strips.
class StripEngine {
 public:
  StripEngine(const Strips& strips, const Scan3d& scan, detail::BlockKernel3d block, std::uint32_t width)
      : strips_(strips), scan_(scan), block_(block), width_(width) {}

  // Adds the partners looked at to `visited`.
  void Run(std::size_t first, std::size_t last, const std::vector<double>& work, Accumulator& acc, std::atomic<double>* done,
           const std::stop_token& stop, std::uint64_t& visited) const {
    detail::WalkStrips(
        strips_, first, last, work, done, stop, [this](double gap) { return Window(gap); },
        [this, &acc, &visited](std::uint32_t i, std::uint32_t j, std::uint32_t end, double window) {
          const std::uint64_t looked_at = PairWithRange(i, j, end, window, acc);
          visited += looked_at;
          return looked_at;
        });
  }

 private:
  // Half-width of the x window for partners at least `gap` above a point in
  // the plan; the 3-D separation is never below the plan's.
  double Window(double gap) const {
    return detail::StripWindow(scan_.Geometric, scan_.S, scan_.S2, gap);
  }

  std::uint64_t PairWithRange(std::uint32_t i, std::uint32_t j, std::uint32_t end, double window, Accumulator& acc) const {
    const Scan3d& s = scan_;
    const std::uint32_t start = j;
    if (block_ && end - j >= width_) j = block_(s, i, j, end, window, acc);
    const double px = s.X[i], py = s.Y[i], pz = s.Z[i], pv = s.Value[i];
    const OmniRecords omni(acc);
    for (; j < end; ++j) {
      const double dx = px - s.X[j];
      if (-dx >= window) break;  // x-sorted: every later partner is farther to the right
      const double dy = py - s.Y[j];
      const double dz = pz - s.Z[j];
      const double dxy2 = dx * dx + dy * dy;
      const double h2 = dxy2 + dz * dz;
      if (s.Geometric && h2 >= s.S2) continue;
      if (s.Hole && s.Hole[i] == s.Hole[j]) continue;
      AddPair3d(s, dx, dy, dz, dxy2, h2, pv - s.Value[j], acc.LaneOf(j), omni.Of(j), acc);
    }
    return j - start + 1;
  }

  const Strips& strips_;
  const Scan3d& scan_;
  detail::BlockKernel3d block_;
  std::uint32_t width_;
};

// The points of each hole together, sorted along the coordinate in which
// the hole reaches farthest.
struct HoleColumns {
  std::vector<double> X, Y, Z, Value;
  std::vector<double> Along;           // the sort coordinate of each point
  std::vector<std::uint32_t> Start;    // hole t: Start[t] .. Start[t + 1]
};

HoleColumns ByHole(const SampleSet& samples) {
  const std::size_t n = samples.size();
  std::uint32_t holes = 0;
  for (const std::uint32_t h : samples.Holes) holes = std::max(holes, h + 1);
  HoleColumns c;
  c.Start.assign(static_cast<std::size_t>(holes) + 1, 0);
  for (const std::uint32_t h : samples.Holes) ++c.Start[h + 1];
  std::partial_sum(c.Start.begin(), c.Start.end(), c.Start.begin());
  std::vector<std::uint32_t> order(n);
  {
    std::vector<std::uint32_t> fill(c.Start.begin(), c.Start.end() - 1);
    for (std::size_t i = 0; i < n; ++i) order[fill[samples.Holes[i]]++] = static_cast<std::uint32_t>(i);
  }
  c.X.resize(n);
  c.Y.resize(n);
  c.Z.resize(n);
  c.Value.resize(n);
  c.Along.resize(n);
  std::vector<std::pair<double, std::uint32_t>> keys;
  for (std::size_t t = 0; t + 1 < c.Start.size(); ++t) {
    const std::uint32_t begin = c.Start[t], end = c.Start[t + 1];
    if (begin == end) continue;
    double low[3] = {INFINITY, INFINITY, INFINITY}, high[3] = {-INFINITY, -INFINITY, -INFINITY};
    for (std::uint32_t at = begin; at < end; ++at) {
      const SamplePoint& p = samples.Points[order[at]];
      const double v[3] = {p.X, p.Y, samples.ElevationOf(order[at])};
      for (int a = 0; a < 3; ++a) {
        low[a] = std::min(low[a], v[a]);
        high[a] = std::max(high[a], v[a]);
      }
    }
    int axis = 0;
    for (int a = 1; a < 3; ++a) {
      if (high[a] - low[a] > high[axis] - low[axis]) axis = a;
    }
    keys.clear();
    for (std::uint32_t at = begin; at < end; ++at) {
      const SamplePoint& p = samples.Points[order[at]];
      const double v[3] = {p.X, p.Y, samples.ElevationOf(order[at])};
      keys.emplace_back(v[axis], order[at]);
    }
    std::sort(keys.begin(), keys.end());
    for (std::uint32_t at = begin; at < end; ++at) {
      const std::uint32_t i = keys[at - begin].second;
      c.X[at] = samples.Points[i].X;
      c.Y[at] = samples.Points[i].Y;
      c.Z[at] = samples.ElevationOf(i);
      c.Value[at] = samples.Points[i].Value;
      c.Along[at] = keys[at - begin].first;
    }
  }
  return c;
}

// Candidate pairs of each hole, roughly (n² / 2), for chunking and progress.
std::vector<double> HoleWork(const HoleColumns& c) {
  std::vector<double> work(c.Start.size() - 1);
  for (std::size_t t = 0; t < work.size(); ++t) {
    const double n = c.Start[t + 1] - c.Start[t];
    work[t] = n * n / 2 + 1;
  }
  return work;
}

// The pairs within holes [first, last).
void RunHoles(const HoleColumns& c, const Scan3d& scan, detail::BlockKernel3d block, std::uint32_t width, std::size_t first,
              std::size_t last, const std::vector<double>& work, Accumulator& acc, std::atomic<double>* done,
              const std::stop_token& stop, std::uint64_t& visited) {
  const OmniRecords omni(acc);
  std::uint64_t looked_at = 0;
  for (std::size_t t = first; t < last; ++t) {
    const std::uint32_t begin = c.Start[t], end = c.Start[t + 1];
    for (std::uint32_t i = begin; i < end; ++i) {
      const double px = c.X[i], py = c.Y[i], pz = c.Z[i], pv = c.Value[i], pa = c.Along[i];
      std::uint32_t j = i + 1;
      if (block && end - j >= width) j = block(scan, i, j, end, scan.S, acc);
      for (; j < end; ++j) {
        // Sorted along: the separation is at least this coordinate's.
        if (c.Along[j] - pa >= scan.S) break;
        const double dx = px - c.X[j], dy = py - c.Y[j], dz = pz - c.Z[j];
        const double dxy2 = dx * dx + dy * dy;
        const double h2 = dxy2 + dz * dz;
        if (scan.Geometric && h2 >= scan.S2) continue;
        AddPair3d(scan, dx, dy, dz, dxy2, h2, pv - c.Value[j], acc.LaneOf(j), omni.Of(j), acc);
      }
      looked_at += j - i;
      visited += j - i;
      if (looked_at >= detail::kCheckEvery) {
        looked_at = 0;
        if (stop.stop_requested()) return;
      }
    }
    if (done) detail::AddWork(*done, work[t]);
  }
}

using detail::ChunkCount;

}  // namespace

VariogramOptions OptionsForSamples(VariogramOptions options, const SampleSet& samples) {
  if (!samples.HasElevation()) {
    options.Dips.clear();
    options.DipTolerance.reset();
    options.VerticalBandwidth.reset();
  }
  if (!samples.HasHoles()) options.Pairs = HolePairs::All;
  return options;
}

std::string CheckSampleOptions(const SampleSet& samples, const VariogramOptions& options) {
  if (samples.HasElevation() && samples.Elevations.size() != samples.size()) {
    return "The survey has " + std::to_string(samples.Elevations.size()) + " elevations for " + std::to_string(samples.size()) +
           " points.";
  }
  for (const double z : samples.Elevations) {
    if (!std::isfinite(z)) return "Every point needs an elevation that is a finite number.";
  }
  if (options.Pairs != HolePairs::All) {
    if (!samples.HasHoles()) {
      return std::string("Pairs ") + (options.Pairs == HolePairs::WithinHoles ? "within" : "between") +
             " holes need the hole of each point: choose the hole column.";
    }
    if (samples.Holes.size() != samples.size()) {
      return "The survey names the holes of " + std::to_string(samples.Holes.size()) + " of its " + std::to_string(samples.size()) +
             " points.";
    }
    for (const std::uint32_t h : samples.Holes) {
      if (h >= samples.HoleNames.size()) return "A point names a hole that the survey does not list.";
    }
  }
  if (!samples.HasElevation()) {
    for (const DirectionDip& d : options.Dips) {
      if (d.Dip != 0) return "A direction with a dip needs the elevation of each point: choose the elevation column.";
    }
  }
  return {};
}

std::size_t Variogram3dMemory(std::size_t points, const BinGrid& grid, const VariogramOptions& options) {
  const std::size_t bins = static_cast<std::size_t>(std::max(0, grid.BinCount));
  // The strips and the columns beside them, or the holes' columns and their sort.
  const std::size_t walk = std::max(detail::StripBytes(points) + points * (sizeof(double) + sizeof(std::uint32_t)),
                                    points * (5 * sizeof(double) + 2 * sizeof(std::uint32_t) + 16));
  return walk + ChunkCount(grid) * Accumulator::Bytes(bins, options.Azimuths.size(), detail::LanesFor(bins)) +
         (bins + 1) * (1 + options.Azimuths.size()) * sizeof(LagBin);
}

Outcome<Variogram> CalculateVariogram3d(const SampleSet& samples, const BinGrid& grid, const VariogramOptions& options,
                                        const Progress& progress, std::stop_token stop, const EngineSettings& settings) {
  std::uint64_t visited = 0;
  return detail::CalculateVariogram3dCounting(samples, grid, options, progress, stop, settings, visited);
}

namespace detail {

Outcome<Variogram> CalculateVariogram3dCounting(const SampleSet& samples, const BinGrid& grid, const VariogramOptions& options,
                                                const Progress& progress, std::stop_token stop, const EngineSettings& settings,
                                                std::uint64_t& visited) {
  const detail::Clock::time_point start = detail::Clock::now();
  if (std::string problem = CheckVariogramOptions(options); !problem.empty()) return Outcome<Variogram>::Failure(problem);
  if (std::string problem = CheckSampleOptions(samples, options); !problem.empty()) return Outcome<Variogram>::Failure(problem);
  const Outcome<PairKernel> kernel = ChooseKernel(settings.Kernel);
  if (!kernel) return Outcome<Variogram>::Failure(kernel.Problem);

  const std::size_t n = samples.size();
  const std::size_t needed = Variogram3dMemory(n, grid, options);
  const std::size_t limit = settings.MemoryLimit > 0 ? settings.MemoryLimit : DefaultMemoryLimit();
  if (needed > limit) {
    return Outcome<Variogram>::Failure(
        "This calculation would need about " + MemoryText(static_cast<double>(needed)) + " of working memory (" +
        FormatNumber(static_cast<double>(grid.BinCount), NumberPattern::Whole) + " bins in " +
        std::to_string(1 + options.Azimuths.size()) + " series, " + FormatNumber(static_cast<double>(n), NumberPattern::Whole) +
        " points); at most " + MemoryText(static_cast<double>(limit)) +
        (settings.MemoryLimit > 0 ? "" : " (half of this computer's memory)") +
        " may be used. Choose a larger bin interval, a smaller maximum distance or fewer directions.");
  }

  try {
    Variogram variogram = detail::EmptyVariogram(grid, options);
    const std::size_t bins = variogram.Bins.size();
    if (!CanBin(grid) || n < 2) {
      detail::FinishBins(variogram);
      return Outcome<Variogram>::Of(std::move(variogram));
    }
    const unsigned hardware = settings.Threads > 0 ? settings.Threads : std::max(1u, std::thread::hardware_concurrency());
    Scan3d scan = MakeScan(grid, options);
    scan.Reciprocal = detail::QuotientsByReciprocal() ? detail::NormalReciprocal(grid.BinInterval) : 0.0;
    // The packed kernels test directions on unscaled squares only.
    detail::BlockKernel3d block = nullptr;
    std::uint32_t width = 1;
    if (scan.Geometric && (scan.Directions.empty() || (scan.S2 <= detail::kDirectionSquareHigh && scan.Directions.size() <= kMaxDirections))) {
#if defined(__x86_64__)
      switch (*kernel) {
        case PairKernel::Avx512: block = detail::Avx512Block3d; width = 8; break;
        case PairKernel::Avx2: block = detail::Avx2Block3d; width = 4; break;
        case PairKernel::Sse2:
        case PairKernel::Auto:
        case PairKernel::Scalar: break;
      }
#endif
    }
    const std::size_t chunk_count = ChunkCount(grid);
    std::vector<Accumulator> partial;
    std::vector<std::uint64_t> looked_at(chunk_count, 0);
    partial.reserve(chunk_count);
    for (std::size_t c = 0; c < chunk_count; ++c) partial.emplace_back(bins - 1, options.Azimuths.size(), detail::LanesFor(bins - 1));

    if (options.Pairs == HolePairs::WithinHoles) {
      const HoleColumns holes = ByHole(samples);
      if (stop.stop_requested()) return Outcome<Variogram>::Stopped();
      const std::vector<double> work = HoleWork(holes);
      Scan3d hole_scan = scan;
      hole_scan.X = holes.X.data();
      hole_scan.Y = holes.Y.data();
      hole_scan.Z = holes.Z.data();
      hole_scan.Value = holes.Value.data();
      hole_scan.Key = holes.Along.data();
      const double total_work = std::accumulate(work.begin(), work.end(), 0.0);
      const std::vector<std::size_t> bounds = detail::ChunkBounds(work, chunk_count);
      detail::RunChunks(chunk_count, total_work, hardware, progress, settings.ProgressInterval, start, stop,
                        [&](std::size_t c, std::atomic<double>* done) {
                          RunHoles(holes, hole_scan, block, width, bounds[c], bounds[c + 1], work, partial[c], done, stop,
                                   looked_at[c]);
                        });
    } else {
      const Strips strips = detail::BuildStrips(samples.Points, grid.MaxDistance, hardware, stop);
      if (stop.stop_requested()) return Outcome<Variogram>::Stopped();
      // The elevation (and for the pairs between holes the hole) of each point, in the strips' order.
      detail::Column z;
      z.Allocate(n);
      std::vector<std::uint32_t> hole;
      for (std::size_t at = 0; at < n; ++at) z[at] = samples.ElevationOf(strips.Index[at]);
      if (options.Pairs == HolePairs::BetweenHoles) {
        hole.resize(n);
        for (std::size_t at = 0; at < n; ++at) hole[at] = samples.Holes[strips.Index[at]];
        scan.Hole = hole.data();
      }
      scan.X = strips.X.data();
      scan.Y = strips.Y.data();
      scan.Z = z.data();
      scan.Value = strips.Value.data();
      scan.Key = strips.X.data();
      const std::vector<double> work = detail::StripWork(strips);
      const double total_work = std::accumulate(work.begin(), work.end(), 0.0);
      const std::vector<std::size_t> bounds = detail::ChunkBounds(work, chunk_count);
      const StripEngine engine(strips, scan, block, width);
      detail::RunChunks(chunk_count, total_work, hardware, progress, settings.ProgressInterval, start, stop,
                        [&](std::size_t c, std::atomic<double>* done) { engine.Run(bounds[c], bounds[c + 1], work, partial[c], done, stop, looked_at[c]);
                        });
    }
    if (stop.stop_requested()) return Outcome<Variogram>::Stopped();
    visited = std::accumulate(looked_at.begin(), looked_at.end(), std::uint64_t{0});

    detail::FinishFromChunks(variogram, partial, samples.Points, grid.BinInterval);
    return Outcome<Variogram>::Of(std::move(variogram));
  } catch (const std::bad_alloc&) {
    return Outcome<Variogram>::Failure(
        detail::CalculationMemoryFailure(needed, "a larger bin interval, a smaller maximum distance or fewer directions"));
  }
}

}  // namespace detail

Outcome<Variogram> CalculateVariogram(const SampleSet& samples, const BinGrid& grid, const VariogramOptions& options,
                                      const Progress& progress, std::stop_token stop, const EngineSettings& settings) {
  if (!samples.HasElevation() && FitsThePlan(options)) {
    return CalculateVariogram(std::span<const SamplePoint>(samples.Points), grid, options, progress, stop, settings);
  }
  return CalculateVariogram3d(samples, grid, options, progress, stop, settings);
}

}  // namespace kardelo
