// The fast engine. Points are put into horizontal strips of a fraction of
// MaxDistance, x-sorted inside each strip. A point is paired with the points
// after it in its own strip and with the points of the strips above it that
// lie within the x window the distance allows at that height. The start of
// that window in each strip above only moves forward as the point moves
// right: each pair of points is looked at once, and only where they can be
// closer than MaxDistance.
//
// Work is split into a fixed number of chunks of strips, each with its own
// bins, merged in chunk order: the result does not depend on the number of
// threads or on their timing.
//
// A pair is kept by exactly the test of the straightforward loop,
// |dx| < MaxDistance and sqrt(dx² + dy²) < MaxDistance with the same
// floating-point operations, so pair counts are identical to it. Windows are
// narrowed only with a safety margin and on the points' real extents, never
// on computed strip borders.

#include "core/Variogram.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <numeric>
#include <thread>

#include "core/Memory.h"
#include "core/NumberFormat.h"
#include "core/detail/PairKernels.h"
#include "core/detail/Strips.h"
#include "core/detail/VariogramDetail.h"

namespace kardelo {
namespace {

using Clock = std::chrono::steady_clock;
using detail::Accumulator;
using detail::BinRecord;
using detail::PairScan;
using detail::Strips;

constexpr double kInlineWork = 2.0e6;  // below this many candidate pairs no threads are started
// Partners looked at between two looks at the stop token and two reports of
// work done: a fraction of a millisecond on any kernel, however dense the data.
constexpr std::uint64_t kCheckEvery = std::uint64_t{1} << 16;
// Relative widening of a narrowed x window: far above the rounding error of
// the few operations that compute a separation.
constexpr double kWindowMargin = 1e-9;

void AddWork(std::atomic<double>& done, double amount) {
  double seen = done.load(std::memory_order_relaxed);
  while (!done.compare_exchange_weak(seen, seen + amount, std::memory_order_relaxed)) {
  }
}

class FastEngine {
 public:
  FastEngine(const Strips& strips, const BinGrid& grid, const VariogramOptions& options, PairKernel kernel)
      : strips_(strips) {
    scan_.X = strips.X.data();
    scan_.Y = strips.Y.data();
    scan_.Z = strips.Z.data();
    scan_.S = grid.MaxDistance;
    scan_.S2 = grid.MaxDistance * grid.MaxDistance;
    scan_.Interval = grid.BinInterval;
    scan_.Bins = grid.BinCount;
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

  // Candidate pairs each strip brings, roughly (for chunking and progress).
  std::vector<double> StripWork() const {
    std::vector<double> work(strips_.Count(), 0.0);
    for (std::size_t a = 0; a < strips_.Count(); ++a) {
      const double na = strips_.Size(a);
      double others = na / 2;
      for (std::size_t b = a + 1; b < strips_.Count() && b <= a + static_cast<std::size_t>(strips_.Reach); ++b) others += strips_.Size(b);
      work[a] = na * others + 1.0;
    }
    return work;
  }

  // Bins the pairs of strips [first, last) into `acc`, adding the work done
  // to `done`. Stops early when `stop` is requested.
  void Run(std::size_t first, std::size_t last, const std::vector<double>& work, Accumulator& acc, std::atomic<double>* done,
           const std::stop_token& stop) const {
    const double* xs = strips_.X.data();
    std::uint64_t looked_at = 0;
    for (std::size_t a = first; a < last; ++a) {
      const std::uint32_t begin = strips_.Start[a];
      const std::uint32_t end = strips_.Start[a + 1];
      if (begin == end) continue;
      const std::size_t top = std::min(strips_.Count(), a + 1 + static_cast<std::size_t>(strips_.Reach));
      // For each strip above: a window wide enough for every point of this
      // strip, and the first partner inside it. Points come in x order, so
      // that partner only moves forward.
      int above = 0;
      std::uint32_t from[detail::kMaxReach], until[detail::kMaxReach];
      double reach[detail::kMaxReach], min_y[detail::kMaxReach];
      for (std::size_t b = a + 1; b < top; ++b) {
        if (strips_.Size(b) == 0) continue;
        from[above] = strips_.Start[b];
        until[above] = strips_.Start[b + 1];
        reach[above] = Window(strips_.MinY[b] - strips_.MaxY[a]);
        min_y[above] = strips_.MinY[b];
        ++above;
      }
      const double per_point = work[a] / std::max<double>(1.0, end - begin);
      std::uint32_t reported = begin;
      for (std::uint32_t i = begin; i < end; ++i) {
        looked_at += PairWithRange(i, i + 1, end, scan_.S, acc);  // the rest of its own strip
        const double px = xs[i];
        const double py = strips_.Y[i];
        for (int b = 0; b < above; ++b) {
          std::uint32_t j = from[b];
          while (j < until[b] && px - xs[j] >= reach[b]) ++j;
          from[b] = j;
          looked_at += PairWithRange(i, j, until[b], Window(min_y[b] - py), acc);
        }
        // The stop token and the progress count are looked at by amount of
        // work, not by points: in dense data one point may have a million partners.
        if (looked_at >= kCheckEvery || i + 1 == end) {
          looked_at = 0;
          if (done) AddWork(*done, per_point * (i + 1 - reported));
          reported = i + 1;
          if (stop.stop_requested()) return;
        }
      }
    }
  }

 private:
  // Half-width of the x window for partners at least `gap` above a point.
  // Outside it |dx| >= sqrt(s² - gap²), so the pair is at least s apart; the
  // margin keeps every pair the exact test could keep inside.
  double Window(double gap) const {
    if (!scan_.Geometric || !(gap > 0)) return scan_.S;
    if (gap >= scan_.S) return 0.0;
    return std::min(scan_.S, std::sqrt(scan_.S2 - gap * gap) * (1.0 + kWindowMargin) + scan_.S * kWindowMargin);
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
    const double pz = scan_.Z[i];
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
      detail::AddPair(scan_, d2, dx, dy, pz - scan_.Z[j], acc);
    }
    return j - start + 1;
  }

  const Strips& strips_;
  PairScan scan_;
  detail::BlockKernel block_ = nullptr;
  std::uint32_t width_ = 1;
};

// Splits strips into `chunks` consecutive ranges of about equal work.
std::vector<std::size_t> ChunkBounds(const std::vector<double>& work, std::size_t chunks) {
  const double total = std::accumulate(work.begin(), work.end(), 0.0);
  std::vector<std::size_t> bounds{0};
  double running = 0;
  std::size_t next = 1;
  for (std::size_t c = 0; c < work.size() && next < chunks; ++c) {
    running += work[c];
    if (running >= total * static_cast<double>(next) / static_cast<double>(chunks)) {
      bounds.push_back(c + 1);
      ++next;
    }
  }
  while (bounds.size() < chunks + 1) bounds.push_back(work.size());
  bounds.back() = work.size();
  return bounds;
}

// A fixed number of chunks, so that the sums never depend on the machine;
// fewer where each chunk's bins are large.
std::size_t ChunkCount(const BinGrid& grid) { return grid.BinCount <= 10000 ? 16 : 4; }

// Adds the sums of `set` of every chunk, in chunk order, to `series`.
void AddSet(std::vector<LagBin>& series, const std::vector<Accumulator>& chunks, std::size_t set) {
  for (const Accumulator& acc : chunks) {
    const BinRecord* records = acc.Records(set);
    for (std::size_t k = 1; k < series.size(); ++k) {
      const BinRecord& record = records[k];
      LagBin& bin = series[k];
      bin.PairCount += static_cast<std::int64_t>(record.Count);
      bin.SumDistance += record.SumDistance;
      bin.SumSquaredDifference += record.SumSquares;
      bin.SumRootDifference += record.SumRoots;
    }
  }
}

// A note when the coordinates are so large that their doubles cannot
// resolve separations at the scale of the bins.
void NoteCoordinateResolution(std::span<const SamplePoint> points, Variogram& variogram) {
  double largest = 0;
  for (const SamplePoint& p : points) largest = std::max({largest, std::fabs(p.X), std::fabs(p.Y)});
  if (!std::isfinite(largest) || largest == 0) return;
  const double resolution = std::nextafter(largest, INFINITY) - largest;
  if (resolution * 100 <= variogram.Grid.BinInterval) return;
  variogram.Notes.push_back("Coordinates as large as " + SignificantText(largest, 6) + " are stored to steps of " +
                            SignificantText(resolution, 6) + ", too coarse for bins " +
                            SignificantText(variogram.Grid.BinInterval, 6) +
                            " wide: separations are rounded. Subtract an origin (such as the smallest x and y) from the "
                            "coordinates.");
}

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

PairKernel BestKernel() {
  for (const PairKernel kernel : {PairKernel::Avx512, PairKernel::Avx2, PairKernel::Sse2}) {
    if (KernelAvailable(kernel)) return kernel;
  }
  return PairKernel::Scalar;
}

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
  return detail::StripBytes(points) + ChunkCount(grid) * Accumulator::Bytes(bins, options.Azimuths.size()) +
         (bins + 1) * (1 + options.Azimuths.size()) * sizeof(LagBin);
}

Outcome<Variogram> CalculateVariogram(std::span<const SamplePoint> points, const BinGrid& grid, const VariogramOptions& options,
                                      const Progress& progress, std::stop_token stop, const EngineSettings& settings) {
  const Clock::time_point start = Clock::now();
  if (std::string problem = CheckVariogramOptions(options); !problem.empty()) return Outcome<Variogram>::Failure(problem);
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
    const FastEngine engine(strips, grid, options, *kernel);
    const std::vector<double> work = engine.StripWork();
    const double total_work = std::accumulate(work.begin(), work.end(), 0.0);

    const std::size_t chunk_count = ChunkCount(grid);
    const std::vector<std::size_t> bounds = ChunkBounds(work, chunk_count);
    std::vector<Accumulator> partial;
    partial.reserve(chunk_count);
    for (std::size_t c = 0; c < chunk_count; ++c) partial.emplace_back(bins - 1, options.Azimuths.size());

    const std::size_t workers = total_work < kInlineWork ? 0 : std::min<std::size_t>(hardware, chunk_count);
    if (workers == 0) {
      for (std::size_t c = 0; c < chunk_count; ++c) engine.Run(bounds[c], bounds[c + 1], work, partial[c], nullptr, stop);
    } else {
      std::atomic<std::size_t> next_chunk{0};
      std::atomic<double> done{0.0};
      std::mutex mutex;
      std::condition_variable finished;
      std::size_t running = workers;
      std::exception_ptr failure;
      {
        std::vector<std::jthread> threads;
        threads.reserve(workers);
        for (std::size_t t = 0; t < workers; ++t) {
          threads.emplace_back([&] {
            try {
              for (std::size_t c; (c = next_chunk.fetch_add(1)) < chunk_count;) {
                engine.Run(bounds[c], bounds[c + 1], work, partial[c], &done, stop);
              }
            } catch (...) {
              std::lock_guard<std::mutex> lock(mutex);
              failure = std::current_exception();
            }
            std::lock_guard<std::mutex> lock(mutex);
            if (--running == 0) finished.notify_one();
          });
        }
        // The calling thread reports progress while the workers bin.
        std::unique_lock<std::mutex> lock(mutex);
        const auto interval = std::chrono::duration<double>(settings.ProgressInterval > 0 ? settings.ProgressInterval : 1e-3);
        while (!finished.wait_for(lock, interval, [&] { return running == 0; })) {
          const double so_far = done.load(std::memory_order_relaxed);
          if (!progress || so_far <= 0 || stop.stop_requested()) continue;
          const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
          const double remaining = elapsed / so_far * std::max(0.0, total_work - so_far);
          lock.unlock();
          progress(remaining / detail::kSecondsPerDay);
          lock.lock();
        }
      }
      if (failure) std::rethrow_exception(failure);
      // A long run ends with its last estimate: nothing remains.
      if (progress && !stop.stop_requested()) progress(0.0);
    }
    if (stop.stop_requested()) return Outcome<Variogram>::Stopped();

    // Each series from its own set, chunk by chunk in order: the
    // omnidirectional bins are summed exactly as in a run without directions.
    AddSet(variogram.Bins, partial, 0);
    for (std::size_t i = 0; i < variogram.Directions.size(); ++i) AddSet(variogram.Directions[i].Bins, partial, 1 + i);
    detail::FinishBins(variogram);
    NoteCoordinateResolution(points, variogram);
    return Outcome<Variogram>::Of(std::move(variogram));
  } catch (const std::bad_alloc&) {
    return Outcome<Variogram>::Failure("There is not enough memory for this calculation (about " +
                                       MemoryText(static_cast<double>(needed)) +
                                       " of working memory). Choose a larger bin interval, a smaller maximum distance or fewer directions.");
  }
}

}  // namespace kardelo
