// The fast engine, on the pair walk of detail/PairWalk.h. Points are put
// into horizontal strips of a fraction of MaxDistance, x-sorted inside each
// strip. A point is paired with the points after it in its own strip and
// with the points of the strips above it that lie within the x window the
// distance allows at that height. The start of that window in each strip
// above only moves forward as the point moves right: each pair of points is
// looked at once, and only where they can be closer than MaxDistance.
//
// Work is split into a fixed number of chunks of strips, each with its own
// bins (in copies by partner, see Accumulator), merged in chunk and copy
// order: the result does not depend on the number of threads, on their
// timing or on the kernel.
//
// A pair is kept by exactly the test of the straightforward loop,
// |dx| < MaxDistance and sqrt(dx² + dy²) < MaxDistance with the same
// floating-point operations, so pair counts are identical to it. Windows are
// narrowed only with a safety margin and on the points' real extents, never
// on computed strip borders.

#include "core/engine/Variogram.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <numeric>
#include <thread>

#include "core/state/Memory.h"
#include "core/formats/NumberFormat.h"
#include "core/engine/detail/PairKernels.h"
#include "core/engine/detail/PairWalk.h"
#include "core/engine/detail/Strips.h"
#include "core/engine/detail/VariogramDetail.h"

namespace kardelo {
namespace {

using detail::Accumulator;
using detail::BinRecord;
using detail::PairScan;
using detail::Strips;

class FastEngine {
 public:
  // `reciprocal`: the packed kernels take quotients by the reciprocal (see kQuotientSlack).
  FastEngine(const Strips& strips, const BinGrid& grid, const VariogramOptions& options, PairKernel kernel, bool reciprocal)
      : strips_(strips) {
    scan_.X = strips.X.data();
    scan_.Y = strips.Y.data();
    scan_.Value = strips.Value.data();
    scan_.S = grid.MaxDistance;
    scan_.S2 = grid.MaxDistance * grid.MaxDistance;
    scan_.Interval = grid.BinInterval;
    scan_.Bins = grid.BinCount;
    scan_.Reciprocal = reciprocal ? detail::NormalReciprocal(grid.BinInterval) : 0.0;
    scan_.Geometric = std::isnormal(scan_.S2) && std::isfinite(scan_.S2);
    scan_.Robust = options.Estimate == Estimator::CressieHawkins;
    for (const double azimuth : options.Azimuths) {
      scan_.Directions.push_back(detail::MakeDirectionTest(azimuth, options.Tolerance, options.Bandwidth.value_or(INFINITY)));
    }
    scan_.Banded = options.Bandwidth.has_value();
    scan_.OnAxes = true;
    for (const detail::DirectionTest& d : scan_.Directions) {
      scan_.Axes.push_back(detail::AxisOf(d));
      scan_.OnAxes = scan_.OnAxes && scan_.Axes.back() != detail::Axis::None;
    }
    scan_.DistinctAxes = scan_.OnAxes && !scan_.Directions.empty();
    for (std::size_t i = 0; i < scan_.Axes.size() && scan_.DistinctAxes; ++i) {
      std::size_t& on_axis = scan_.AxisDirection[static_cast<int>(scan_.Axes[i])];
      scan_.DistinctAxes = on_axis == 0;
      on_axis = 1 + i;
    }
    scan_.NormalFloor = scan_.Directions.empty() ? DBL_MIN : detail::kDirectionSquareLow;
    // The packed kernels test directions on unscaled squares only.
    if (scan_.Geometric && (scan_.Directions.empty() || scan_.S2 <= detail::kDirectionSquareHigh)) {
#if defined(__x86_64__)
      switch (kernel) {
        case PairKernel::Avx512: block_ = detail::Avx512Block; width_ = 8; break;
        case PairKernel::Avx2: block_ = detail::Avx2Block; width_ = 4; break;
        case PairKernel::Sse2: block_ = detail::Sse2Block; width_ = 2; break;
        case PairKernel::Auto:
        case PairKernel::Scalar: break;
      }
#else
      (void)kernel;
#endif
    }
  }

  // Bins the pairs of strips [first, last) into `acc`, adding the work done
  // to `done`. Stops early when `stop` is requested.
  void Run(std::size_t first, std::size_t last, const std::vector<double>& work, Accumulator& acc, std::atomic<double>* done,
           const std::stop_token& stop) const {
    detail::WalkStrips(
        strips_, first, last, work, done, stop, [this](double gap) { return Window(gap); },
        [this, &acc](std::uint32_t i, std::uint32_t j, std::uint32_t end, double window) {
          return PairWithRange(i, j, end, window, acc);
        });
  }

 private:
  // Half-width of the x window for partners at least `gap` above a point.
  // Outside it |dx| >= sqrt(s² - gap²), so the pair is at least s apart; the
  // margin keeps every pair the exact test could keep inside.
  double Window(double gap) const {
    return detail::StripWindow(scan_.Geometric, scan_.S, scan_.S2, gap);
  }

  // Point i against points [j, end) of one strip (x-sorted), from the first
  // that may lie within `window` in x until the first beyond it. Partners
  // before j that are still inside the window (the window of the whole strip
  // is the widest) fail the exact test below, as they must. Returns how many
  // partners it looked at.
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
      // Sorted: every later point is farther to the right. Between the two
      // ends |dx| < window <= s, so the loop's |dx| test always passes here.
      if (-dx >= window) break;
      const double dy = py - ys[j];
      const double d2 = dx * dx + dy * dy;
      // sqrt(s * s) is s and sqrt is monotone: no root for a pair that cannot be kept.
      if (scan_.Geometric && d2 >= scan_.S2) continue;
      detail::AddPair(scan_, d2, dx, dy, pz - scan_.Value[j], acc.LaneOf(j), acc);
    }
    return j - start + 1;
  }

  const Strips& strips_;
  PairScan scan_;
  detail::BlockKernel block_ = nullptr;
  std::uint32_t width_ = 1;
};

using detail::ChunkCount;

}  // namespace

std::string KernelName(PairKernel kernel) {
  switch (kernel) {
    case PairKernel::Auto: return "auto";
    case PairKernel::Scalar: return "scalar";
    case PairKernel::Sse2: return "sse2";
    case PairKernel::Avx2: return "avx2";
    case PairKernel::Avx512: return "avx512";
  }
  return "?";
}

bool KernelAvailable(PairKernel kernel) {
  switch (kernel) {
    case PairKernel::Auto:
    case PairKernel::Scalar:
      return true;
#if defined(__x86_64__)
    case PairKernel::Sse2:
      return __builtin_cpu_supports("sse2");
    case PairKernel::Avx2:
      return __builtin_cpu_supports("avx2");
    case PairKernel::Avx512:
      return __builtin_cpu_supports("avx512f");
#else
    default:
      return false;
#endif
  }
  return false;
}

namespace {

// The time one run of `kernel` on `strips` takes, in seconds.
double RunTime(const Strips& strips, const BinGrid& grid, PairKernel kernel, bool reciprocal) {
  const FastEngine engine(strips, grid, {}, kernel, reciprocal);
  const std::vector<double> work = detail::StripWork(strips);
  Accumulator acc(static_cast<std::size_t>(grid.BinCount), 0, detail::LanesFor(static_cast<std::size_t>(grid.BinCount)));
  const detail::Clock::time_point start = detail::Clock::now();
  engine.Run(0, strips.Count(), work, acc, nullptr, {});
  return std::chrono::duration<double>(detail::Clock::now() - start).count();
}

struct Fastest {
  PairKernel Kernel = PairKernel::Scalar;
  bool Reciprocal = true;
};

// The widest kernel, and quotients by the reciprocal, unless the other
// choice is faster, measured on 500 points of a square of 1,000 with a
// maximum of 2,000: every one of the 124,750 pairs is kept, in long runs
// of partners, so that the kernels' own speeds are compared rather than
// the walk's. AVX-512 is left for AVX2 only where AVX2 is faster by more
// than 5%, the reciprocal for the division where that is faster by more
// than 3% (a busy machine's timings wander by a few per cent). On some
// processors the wider registers share one slow divider and square root,
// or lower the clock, and gain nothing; on others the divider is quick and
// the reciprocal's check costs more than it saves. About 2-3 ms, once.
Fastest MeasureFastest() {
  Fastest fastest;
  std::vector<PairKernel> kernels;
  for (const PairKernel kernel : {PairKernel::Avx512, PairKernel::Avx2}) {
    if (KernelAvailable(kernel)) kernels.push_back(kernel);
  }
  if (kernels.empty()) {
    fastest.Kernel = KernelAvailable(PairKernel::Sse2) ? PairKernel::Sse2 : PairKernel::Scalar;
    return fastest;
  }
  fastest.Kernel = kernels.front();
  std::vector<SamplePoint> points(500);
  std::uint64_t state = 20270103;
  const auto next = [&state] {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(state >> 11) * 0x1p-53;
  };
  for (SamplePoint& p : points) p = {next() * 1000.0, next() * 1000.0, next() * 100.0};
  const BinGrid grid{100.0, 2000.0, 20};
  try {
    const Strips strips = detail::BuildStrips(points, grid.MaxDistance, 1, {});
    // Each choice in turn, so that a busy moment of the machine meets them all.
    double times[2][2] = {{INFINITY, INFINITY}, {INFINITY, INFINITY}};
    for (int round = 0; round < 3; ++round) {
      for (std::size_t k = 0; k < kernels.size(); ++k) {
        for (const bool reciprocal : {false, true}) {
          double& best = times[k][reciprocal ? 1 : 0];
          best = std::min(best, RunTime(strips, grid, kernels[k], reciprocal));
        }
      }
    }
    std::size_t k = 0;
    if (kernels.size() == 2 && std::min(times[1][0], times[1][1]) * 1.05 < std::min(times[0][0], times[0][1])) k = 1;
    fastest.Kernel = kernels[k];
    fastest.Reciprocal = !(times[k][0] * 1.03 < times[k][1]);
  } catch (const std::bad_alloc&) {
  }
  return fastest;
}

// The choice: measured once a large run has asked for it (MeasureKernels),
// before that the widest kernel with quotients by the reciprocal.
std::atomic<bool> measured{false};

const Fastest& MeasuredFastest() {
  static const Fastest fastest = MeasureFastest();
  return fastest;
}

Fastest CurrentFastest() {
  if (measured.load()) return MeasuredFastest();
  Fastest widest;
  for (const PairKernel kernel : {PairKernel::Sse2, PairKernel::Avx2, PairKernel::Avx512}) {
    if (KernelAvailable(kernel)) widest.Kernel = kernel;
  }
  return widest;
}

}  // namespace

namespace detail {
namespace {
std::atomic<Quotients> forced_quotients{Quotients::Measured};
}  // namespace

void SetQuotients(Quotients quotients) { forced_quotients.store(quotients); }

bool QuotientsByReciprocal() {
  switch (forced_quotients.load()) {
    case Quotients::Division: return false;
    case Quotients::Reciprocal: return true;
    case Quotients::Measured: break;
  }
  return CurrentFastest().Reciprocal;
}

void MeasureKernels(double work) {
  if (work < kMeasureFrom || measured.load()) return;
  MeasuredFastest();
  measured.store(true);
}
}  // namespace detail

PairKernel BestKernel() { return CurrentFastest().Kernel; }

Outcome<PairKernel> ChooseKernel(PairKernel requested) {
  PairKernel kernel = requested;
  std::string source = "The " + KernelName(requested) + " pair kernel";
  if (requested == PairKernel::Auto) {
    const char* named = std::getenv("KARDELO_KERNEL");
    if (!named || !*named) return Outcome<PairKernel>::Of(BestKernel());
    const std::string name = named;
    kernel = PairKernel::Auto;
    for (const PairKernel k : {PairKernel::Scalar, PairKernel::Sse2, PairKernel::Avx2, PairKernel::Avx512}) {
      if (KernelName(k) == name) kernel = k;
    }
    if (kernel == PairKernel::Auto) {
      return Outcome<PairKernel>::Failure("KARDELO_KERNEL=" + name + " names no pair kernel (scalar, sse2, avx2 or avx512).");
    }
    source = "KARDELO_KERNEL=" + name;
  }
  if (!KernelAvailable(kernel)) {
    return Outcome<PairKernel>::Failure(source + ": this processor cannot run the " + KernelName(kernel) + " kernel.");
  }
  return Outcome<PairKernel>::Of(kernel);
}

std::size_t VariogramMemory(std::size_t points, const BinGrid& grid, const VariogramOptions& options) {
  const std::size_t bins = static_cast<std::size_t>(std::max(0, grid.BinCount));
  return detail::StripBytes(points) + ChunkCount(grid) * Accumulator::Bytes(bins, options.Azimuths.size(), detail::LanesFor(bins), detail::ByClassFor(bins)) +
         (bins + 1) * (1 + options.Azimuths.size()) * sizeof(LagBin);
}

Outcome<Variogram> CalculateVariogram(std::span<const SamplePoint> points, const BinGrid& grid, const VariogramOptions& options,
                                      const Progress& progress, std::stop_token stop, const EngineSettings& settings) {
  const detail::Clock::time_point start = detail::Clock::now();
  if (std::string problem = CheckVariogramOptions(options); !problem.empty()) return Outcome<Variogram>::Failure(problem);
  if (!FitsThePlan(options)) {
    return Outcome<Variogram>::Failure(
        "Dips, tolerances of a direction's own and pairs by hole are calculated on the whole survey, with its elevations and holes.");
  }
  const Outcome<PairKernel> kernel = ChooseKernel(settings.Kernel);
  if (!kernel) return Outcome<Variogram>::Failure(kernel.Problem);

  const std::size_t needed = VariogramMemory(points.size(), grid, options);
  const std::size_t limit = settings.MemoryLimit > 0 ? settings.MemoryLimit : DefaultMemoryLimit();
  if (needed > limit) {
    return Outcome<Variogram>::Failure(
        "This calculation would need about " + MemoryText(static_cast<double>(needed)) + " of working memory (" +
        FormatNumber(static_cast<double>(grid.BinCount), NumberPattern::Whole) + " bins in " +
        std::to_string(1 + options.Azimuths.size()) + " series, " +
        FormatNumber(static_cast<double>(points.size()), NumberPattern::Whole) + " points); at most " +
        MemoryText(static_cast<double>(limit)) + (settings.MemoryLimit > 0 ? "" : " (half of this computer's memory)") +
        " may be used. Choose a larger bin interval, a smaller maximum distance or fewer directions.");
  }

  try {
    Variogram variogram = detail::EmptyVariogram(grid, options);
    const std::size_t bins = variogram.Bins.size();
    if (!CanBin(grid) || points.size() < 2) {
      detail::FinishBins(variogram);
      return Outcome<Variogram>::Of(std::move(variogram));
    }

    const unsigned hardware = settings.Threads > 0 ? settings.Threads : std::max(1u, std::thread::hardware_concurrency());
    const Strips strips = detail::BuildStrips(points, grid.MaxDistance, hardware, stop);
    if (stop.stop_requested()) return Outcome<Variogram>::Stopped();
    const std::vector<double> work = detail::StripWork(strips);
    const double total_work = std::accumulate(work.begin(), work.end(), 0.0);
    // A large run may have measured a quicker kernel than the one chosen above.
    detail::MeasureKernels(total_work);
    const Outcome<PairKernel> fastest = ChooseKernel(settings.Kernel);
    const FastEngine engine(strips, grid, options, fastest ? *fastest : *kernel, detail::QuotientsByReciprocal());

    const std::size_t chunk_count = ChunkCount(grid);
    const std::vector<std::size_t> bounds = detail::ChunkBounds(work, chunk_count);
    std::vector<Accumulator> partial;
    partial.reserve(chunk_count);
    for (std::size_t c = 0; c < chunk_count; ++c) partial.emplace_back(bins - 1, options.Azimuths.size(), detail::LanesFor(bins - 1), detail::ByClassFor(bins - 1));
    detail::RunChunks(chunk_count, total_work, hardware, progress, settings.ProgressInterval, start, stop,
                      [&](std::size_t c, std::atomic<double>* done) { engine.Run(bounds[c], bounds[c + 1], work, partial[c], done, stop); });
    if (stop.stop_requested()) return Outcome<Variogram>::Stopped();

    detail::FinishFromChunks(variogram, partial, points, grid.BinInterval);
    return Outcome<Variogram>::Of(std::move(variogram));
  } catch (const std::bad_alloc&) {
    return Outcome<Variogram>::Failure(
        detail::CalculationMemoryFailure(needed, "a larger bin interval, a smaller maximum distance or fewer directions"));
  }
}

}  // namespace kardelo
