#include "core/Variogram.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <numeric>
#include <thread>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#define KARDELO_X86_KERNELS 1
#endif

#include "core/detail/VariogramDetail.h"

// The fast engine. Points are put into horizontal strips of a fraction of
// MaxDistance, x-sorted inside each strip. A point is paired with the points
// after it in its own strip and with the points of the strips above it that
// lie within the x window the distance allows at that height, found by binary
// search: each pair of points is looked at once, and only where they can be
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

namespace kardelo {
namespace {

using Clock = std::chrono::steady_clock;

constexpr double kStripsPerMaxDistance = 6.0;
constexpr double kProgressInterval = 0.1;  // seconds between progress calls
constexpr std::uint32_t kProgressBlock = 256;  // points between reports of work done
constexpr double kInlineWork = 2.0e6;      // below this many candidate pairs no threads are started
// Relative widening of a narrowed x window: far above the rounding error of
// the few operations that compute a separation.
constexpr double kWindowMargin = 1e-9;

struct Strips {
  int Reach = 1;                     // strips above a point that can hold partners
  std::vector<std::uint32_t> Start;  // points of strip t: Start[t] .. Start[t + 1]
  std::vector<double> MinY;          // real extent of the points of each strip
  std::vector<double> X, Y, Z;       // points by strip, x-sorted inside a strip
  std::size_t Count() const { return Start.size() - 1; }
  std::uint32_t Size(std::size_t t) const { return Start[t + 1] - Start[t]; }
};

Strips BuildStrips(const std::vector<SamplePoint>& points, double s) {
  Strips strips;
  const std::size_t n = points.size();
  double min_y = points[0].Y, max_y = points[0].Y;
  for (const SamplePoint& p : points) {
    min_y = std::min(min_y, p.Y);
    max_y = std::max(max_y, p.Y);
  }
  // Strips of s/6, made taller until there are not more strips than points.
  const double max_strips = static_cast<double>(n) + 64.0;
  double height = s / kStripsPerMaxDistance;
  double count = 1;
  for (int i = 0; i < 4096; ++i) {
    count = std::floor((max_y - min_y) / height) + 1;
    if (std::isfinite(count) && count <= max_strips) break;
    height *= 2;
  }
  if (!(std::isfinite(count) && count <= max_strips) || !std::isfinite(height)) {
    count = 1;
    height = INFINITY;
  }
  // One strip more than the distance needs: a point within a rounding error of
  // a strip border may sit in the strip next to its true one.
  strips.Reach = static_cast<int>(std::min(std::ceil(s / height), kStripsPerMaxDistance)) + 1;

  const std::size_t strip_count = static_cast<std::size_t>(count);
  auto strip_of = [&](double y) -> std::uint32_t {
    if (!std::isfinite(height)) return 0;
    return static_cast<std::uint32_t>(std::min<double>(count - 1, std::floor((y - min_y) / height)));
  };

  // Counting sort into strips; visiting points in x order keeps each strip x-sorted.
  std::vector<std::uint32_t> order(n);
  std::iota(order.begin(), order.end(), 0u);
  if (!std::is_sorted(points.begin(), points.end(), [](const SamplePoint& a, const SamplePoint& b) { return a.X < b.X; })) {
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return points[a].X < points[b].X; });
  }
  strips.Start.assign(strip_count + 1, 0);
  std::vector<std::uint32_t> strip_index(n);
  for (std::size_t i = 0; i < n; ++i) {
    strip_index[i] = strip_of(points[i].Y);
    ++strips.Start[strip_index[i] + 1];
  }
  std::partial_sum(strips.Start.begin(), strips.Start.end(), strips.Start.begin());
  strips.X.resize(n);
  strips.Y.resize(n);
  strips.Z.resize(n);
  strips.MinY.assign(strip_count, INFINITY);
  std::vector<std::uint32_t> fill(strips.Start.begin(), strips.Start.end() - 1);
  for (std::uint32_t i : order) {
    const SamplePoint& p = points[i];
    const std::uint32_t t = strip_index[i];
    const std::uint32_t at = fill[t]++;
    strips.X[at] = p.X;
    strips.Y[at] = p.Y;
    strips.Z[at] = p.Z;
    strips.MinY[t] = std::min(strips.MinY[t], p.Y);
  }
  return strips;
}

// The bins of one chunk.
struct Accumulator {
  std::vector<std::int64_t> Count;
  std::vector<double> SumDistance;
  std::vector<double> SumSquares;
  explicit Accumulator(std::size_t bins) : Count(bins, 0), SumDistance(bins, 0.0), SumSquares(bins, 0.0) {}
};

void AddWork(std::atomic<double>& done, double amount) {
  double seen = done.load(std::memory_order_relaxed);
  while (!done.compare_exchange_weak(seen, seen + amount, std::memory_order_relaxed)) {
  }
}

class FastEngine {
 public:
  FastEngine(const AnalysisState& state, const Strips& strips, PairKernel kernel)
      : kernel_(kernel),
        strips_(strips),
        s_(state.MaxDistance),
        interval_(state.BinInterval),
        bins_(state.BinCount),
        s2_(state.MaxDistance * state.MaxDistance),
        geometric_(std::isnormal(s2_) && std::isfinite(s2_)) {}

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

  // Bins the pairs of strips [first, last) into `acc`, adding the work done to `done`.
  void Run(std::size_t first, std::size_t last, const std::vector<double>& work, Accumulator& acc,
           std::atomic<double>* done) const {
    for (std::size_t a = first; a < last; ++a) {
      const std::uint32_t begin = strips_.Start[a];
      const std::uint32_t end = strips_.Start[a + 1];
      const std::size_t top = std::min(strips_.Count(), a + 1 + static_cast<std::size_t>(strips_.Reach));
      // Work is reported every few hundred points, not once per strip: a
      // strip of a large survey can take seconds, and the first estimate
      // should come early.
      const double per_point = work[a] / std::max<double>(1.0, end - begin);
      std::uint32_t reported = begin;
      for (std::uint32_t i = begin; i < end; ++i) {
        PairWithRange(i, i + 1, end, s_, acc);  // the rest of its own strip
        const double py = strips_.Y[i];
        for (std::size_t b = a + 1; b < top; ++b) {
          if (strips_.Size(b) == 0) continue;
          PairWithRange(i, strips_.Start[b], strips_.Start[b + 1], Window(strips_.MinY[b] - py), acc);
        }
        if (done && (i + 1 - reported >= kProgressBlock || i + 1 == end)) {
          AddWork(*done, per_point * (i + 1 - reported));
          reported = i + 1;
        }
      }
    }
  }

 private:
  // Half-width of the x window for partners at least `gap` above a point.
  // Outside it |dx| >= sqrt(s² - gap²), so the pair is at least s apart; the
  // margin keeps every pair the exact test could keep inside.
  double Window(double gap) const {
    if (!geometric_ || !(gap > 0)) return s_;
    if (gap >= s_) return 0.0;
    return std::min(s_, std::sqrt(s2_ - gap * gap) * (1.0 + kWindowMargin) + s_ * kWindowMargin);
  }

  // Point i against points [begin, end) of one strip (x-sorted), within `window` in x.
  void PairWithRange(std::uint32_t i, std::uint32_t begin, std::uint32_t end, double window, Accumulator& acc) const {
    const double* xs = strips_.X.data();
    const double* ys = strips_.Y.data();
    const double px = xs[i];
    // Points far enough to the left are skipped: px - x falls as x grows.
    const double* first = std::partition_point(xs + begin, xs + end, [&](double x) { return px - x >= window; });
    const double py = ys[i];
    const double pz = strips_.Z[i];
    std::uint32_t j = static_cast<std::uint32_t>(first - xs);
#if KARDELO_X86_KERNELS
    // Several partners at a time. Packed subtraction, products, sum, root and
    // quotient round exactly as the scalar ones do, and kept pairs are added
    // lane by lane in order, so nothing changes but the speed.
    if (geometric_) {
      switch (kernel_) {
        case PairKernel::Avx512:
          j = Avx512Block(px, py, pz, j, end, window, acc);
          break;
        case PairKernel::Avx2:
          j = Avx2Block(px, py, pz, j, end, window, acc);
          break;
        case PairKernel::Sse2:
          j = Sse2Block(px, py, pz, j, end, window, acc);
          break;
        case PairKernel::Auto:
        case PairKernel::Scalar:
          break;
      }
    }
#endif
    for (; j < end; ++j) {
      const double dx = px - xs[j];
      // Sorted: every later point is farther to the right. Between the two
      // ends |dx| < window <= s, so the loop's |dx| test always passes here.
      if (-dx >= window) break;
      const double dy = py - ys[j];
      const double d2 = dx * dx + dy * dy;
      // sqrt(s * s) is s and sqrt is monotone: no root for a pair that cannot be kept.
      if (geometric_ && d2 >= s2_) continue;
      AddPair(d2, dx, dy, pz - strips_.Z[j], acc);
    }
  }

#if KARDELO_X86_KERNELS
  // The lanes of one block: `keep` marks the kept pairs; when all of them
  // have a normal d² the packed root and quotient are used, otherwise each
  // kept pair takes AddPair (which goes through hypot where it must).
  void AddLanes(int lanes, unsigned keep, bool all_normal, const double* d, const double* q, const double* dx,
                const double* dy, const double* d2, double pz, const double* zs, Accumulator& acc) const {
    for (int lane = 0; lane < lanes; ++lane) {
      if (!(keep & (1u << lane))) continue;
      if (all_normal) AddKept(d[lane], q[lane], pz - zs[lane], acc);
      else AddPair(d2[lane], dx[lane], dy[lane], pz - zs[lane], acc);
    }
  }

  // Each block returns where the scalar loop goes on: after the last whole
  // block, or at the first partner beyond the window (which ends the run).
  __attribute__((target("sse2"))) std::uint32_t Sse2Block(double px, double py, double pz, std::uint32_t j,
                                                          std::uint32_t end, double window, Accumulator& acc) const {
    const double* xs = strips_.X.data();
    const double* ys = strips_.Y.data();
    const __m128d pxv = _mm_set1_pd(px), pyv = _mm_set1_pd(py), windowv = _mm_set1_pd(window);
    const __m128d s2v = _mm_set1_pd(s2_), normalv = _mm_set1_pd(DBL_MIN), intervalv = _mm_set1_pd(interval_);
    alignas(16) double d[2], q[2], dx_[2], dy_[2], d2_[2];
    for (; j + 2 <= end; j += 2) {
      const __m128d dx = _mm_sub_pd(pxv, _mm_loadu_pd(xs + j));
      const unsigned stop = static_cast<unsigned>(_mm_movemask_pd(_mm_cmpge_pd(_mm_sub_pd(_mm_setzero_pd(), dx), windowv)));
      if (stop & 1u) return j;  // sorted: every later partner is farther still
      const __m128d dy = _mm_sub_pd(pyv, _mm_loadu_pd(ys + j));
      const __m128d d2 = _mm_add_pd(_mm_mul_pd(dx, dx), _mm_mul_pd(dy, dy));
      const unsigned keep = static_cast<unsigned>(_mm_movemask_pd(_mm_cmplt_pd(d2, s2v))) & ~stop & 3u;
      if (keep) {
        const bool all_normal = (static_cast<unsigned>(_mm_movemask_pd(_mm_cmpge_pd(d2, normalv))) & keep) == keep;
        const __m128d root = _mm_sqrt_pd(d2);
        _mm_store_pd(d, root);
        _mm_store_pd(q, _mm_div_pd(root, intervalv));
        _mm_store_pd(dx_, dx);
        _mm_store_pd(dy_, dy);
        _mm_store_pd(d2_, d2);
        AddLanes(2, keep, all_normal, d, q, dx_, dy_, d2_, pz, strips_.Z.data() + j, acc);
      }
      if (stop) return j + static_cast<std::uint32_t>(__builtin_ctz(stop));
    }
    return j;
  }

  __attribute__((target("avx2"))) std::uint32_t Avx2Block(double px, double py, double pz, std::uint32_t j,
                                                          std::uint32_t end, double window, Accumulator& acc) const {
    const double* xs = strips_.X.data();
    const double* ys = strips_.Y.data();
    const __m256d pxv = _mm256_set1_pd(px), pyv = _mm256_set1_pd(py), windowv = _mm256_set1_pd(window);
    const __m256d s2v = _mm256_set1_pd(s2_), normalv = _mm256_set1_pd(DBL_MIN), intervalv = _mm256_set1_pd(interval_);
    alignas(32) double d[4], q[4], dx_[4], dy_[4], d2_[4];
    for (; j + 4 <= end; j += 4) {
      const __m256d dx = _mm256_sub_pd(pxv, _mm256_loadu_pd(xs + j));
      const unsigned stop = static_cast<unsigned>(
          _mm256_movemask_pd(_mm256_cmp_pd(_mm256_sub_pd(_mm256_setzero_pd(), dx), windowv, _CMP_GE_OQ)));
      if (stop & 1u) return j;
      const __m256d dy = _mm256_sub_pd(pyv, _mm256_loadu_pd(ys + j));
      const __m256d d2 = _mm256_add_pd(_mm256_mul_pd(dx, dx), _mm256_mul_pd(dy, dy));
      const unsigned keep = static_cast<unsigned>(_mm256_movemask_pd(_mm256_cmp_pd(d2, s2v, _CMP_LT_OQ))) & ~stop & 15u;
      if (keep) {
        const bool all_normal =
            (static_cast<unsigned>(_mm256_movemask_pd(_mm256_cmp_pd(d2, normalv, _CMP_GE_OQ))) & keep) == keep;
        const __m256d root = _mm256_sqrt_pd(d2);
        _mm256_store_pd(d, root);
        _mm256_store_pd(q, _mm256_div_pd(root, intervalv));
        _mm256_store_pd(dx_, dx);
        _mm256_store_pd(dy_, dy);
        _mm256_store_pd(d2_, d2);
        AddLanes(4, keep, all_normal, d, q, dx_, dy_, d2_, pz, strips_.Z.data() + j, acc);
      }
      if (stop) return j + static_cast<std::uint32_t>(__builtin_ctz(stop));
    }
    return j;
  }

  __attribute__((target("avx512f"))) std::uint32_t Avx512Block(double px, double py, double pz, std::uint32_t j,
                                                              std::uint32_t end, double window, Accumulator& acc) const {
    const double* xs = strips_.X.data();
    const double* ys = strips_.Y.data();
    const __m512d pxv = _mm512_set1_pd(px), pyv = _mm512_set1_pd(py), windowv = _mm512_set1_pd(window);
    const __m512d s2v = _mm512_set1_pd(s2_), normalv = _mm512_set1_pd(DBL_MIN), intervalv = _mm512_set1_pd(interval_);
    alignas(64) double d[8], q[8], dx_[8], dy_[8], d2_[8];
    for (; j + 8 <= end; j += 8) {
      const __m512d dx = _mm512_sub_pd(pxv, _mm512_loadu_pd(xs + j));
      const unsigned stop = _mm512_cmp_pd_mask(_mm512_sub_pd(_mm512_setzero_pd(), dx), windowv, _CMP_GE_OQ);
      if (stop & 1u) return j;
      const __m512d dy = _mm512_sub_pd(pyv, _mm512_loadu_pd(ys + j));
      const __m512d d2 = _mm512_add_pd(_mm512_mul_pd(dx, dx), _mm512_mul_pd(dy, dy));
      const unsigned keep = _mm512_cmp_pd_mask(d2, s2v, _CMP_LT_OQ) & ~stop & 255u;
      if (keep) {
        const bool all_normal = (_mm512_cmp_pd_mask(d2, normalv, _CMP_GE_OQ) & keep) == keep;
        const __m512d root = _mm512_maskz_sqrt_pd(0xFF, d2);  // the unmasked form trips a false GCC 12 warning
        _mm512_store_pd(d, root);
        _mm512_store_pd(q, _mm512_div_pd(root, intervalv));
        _mm512_store_pd(dx_, dx);
        _mm512_store_pd(dy_, dy);
        _mm512_store_pd(d2_, d2);
        AddLanes(8, keep, all_normal, d, q, dx_, dy_, d2_, pz, strips_.Z.data() + j, acc);
      }
      if (stop) return j + static_cast<std::uint32_t>(__builtin_ctz(stop));
    }
    return j;
  }
#endif

  // A pair whose squared separation passed the d² test.
  void AddPair(double d2, double dx, double dy, double dz, Accumulator& acc) const {
    const double d = detail::Separation(d2, dx, dy);
    AddKept(d, d / interval_, dz, acc);
  }

  // A pair with its separation d and d / interval.
  void AddKept(double d, double quotient, double dz, Accumulator& acc) const {
    if (d >= s_) return;
    const std::size_t k = static_cast<std::size_t>(detail::BinFromQuotient(quotient, bins_));
    acc.Count[k] += 1;
    acc.SumDistance[k] += d;
    acc.SumSquares[k] += dz * dz;
  }

  PairKernel kernel_;
  const Strips& strips_;
  double s_;
  double interval_;
  std::int32_t bins_;
  double s2_;
  bool geometric_;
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

}  // namespace

BinSettings AdjustBinSettings(double binInterval, double maxDistance) {
  constexpr double kSaturatedCount = 1e15;  // keeps counts representable; callers refuse anything this large
  auto count_from = [&](double value) {
    if (!(value < kSaturatedCount)) return static_cast<std::int64_t>(kSaturatedCount);
    return static_cast<std::int64_t>(value);
  };
  const double whole_interval = std::nearbyint(binInterval);  // default rounding: halves to even
  std::int64_t count = 0;
  if (whole_interval == 0.0) {
    const double quotient = maxDistance / binInterval;
    count = count_from(std::ceil(quotient * (1.0 - 1e-9)));
  } else {
    const double remainder = std::fmod(std::nearbyint(maxDistance), whole_interval);
    const std::int64_t whole_classes = count_from(std::floor(maxDistance / binInterval));
    count = remainder != 0.0 ? whole_classes + 1 : whole_classes;
  }
  return {count, static_cast<double>(count) * binInterval};
}

void ConfigureBins(AnalysisState& state, double binInterval, const BinSettings& adjusted) {
  state.BinInterval = binInterval;
  state.BinCount = static_cast<std::int32_t>(adjusted.BinCount);
  state.MaxDistance = adjusted.MaxDistance;
}

bool KernelAvailable(PairKernel kernel) {
  switch (kernel) {
    case PairKernel::Auto:
    case PairKernel::Scalar:
      return true;
#if KARDELO_X86_KERNELS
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

void CalculateVariogram(AnalysisState& state, const ProgressCallback& progress, unsigned threads, PairKernel kernel) {
  const Clock::time_point start = Clock::now();
  const std::int32_t bin_count = state.BinCount > 0 ? state.BinCount : 0;
  const std::size_t bins = static_cast<std::size_t>(bin_count) + 1;
  state.Bins.assign(bins, LagBin{});
  if (!detail::CanBin(state) || state.Points.size() < 2 || !(state.MaxDistance > 0)) {
    detail::FinishBins(state);
    return;
  }

  const Strips strips = BuildStrips(state.Points, state.MaxDistance);
  if (kernel == PairKernel::Auto || !KernelAvailable(kernel)) kernel = BestKernel();
  const FastEngine engine(state, strips, kernel);
  const std::vector<double> work = engine.StripWork();
  const double total_work = std::accumulate(work.begin(), work.end(), 0.0);

  // A fixed number of chunks, so that the sums never depend on the machine.
  const std::size_t chunk_count = bins <= 10001 ? 16 : 4;
  const std::vector<std::size_t> bounds = ChunkBounds(work, chunk_count);
  std::vector<Accumulator> partial(chunk_count, Accumulator(bins));

  const unsigned hardware = threads > 0 ? threads : std::max(1u, std::thread::hardware_concurrency());
  const std::size_t workers = total_work < kInlineWork ? 0 : std::min<std::size_t>(hardware, chunk_count);
  if (workers == 0) {
    for (std::size_t c = 0; c < chunk_count; ++c) engine.Run(bounds[c], bounds[c + 1], work, partial[c], nullptr);
  } else {
    std::atomic<std::size_t> next_chunk{0};
    std::atomic<double> done{0.0};
    std::mutex mutex;
    std::condition_variable finished;
    std::size_t running = workers;
    std::vector<std::thread> threads;
    threads.reserve(workers);
    for (std::size_t t = 0; t < workers; ++t) {
      threads.emplace_back([&] {
        for (std::size_t c; (c = next_chunk.fetch_add(1)) < chunk_count;) engine.Run(bounds[c], bounds[c + 1], work, partial[c], &done);
        std::lock_guard<std::mutex> lock(mutex);
        if (--running == 0) finished.notify_one();
      });
    }
    // The calling thread reports progress while the workers bin.
    {
      std::unique_lock<std::mutex> lock(mutex);
      while (!finished.wait_for(lock, std::chrono::duration<double>(kProgressInterval), [&] { return running == 0; })) {
        const double so_far = done.load(std::memory_order_relaxed);
        if (!progress || so_far <= 0) continue;
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        const double remaining = elapsed / so_far * std::max(0.0, total_work - so_far);
        lock.unlock();
        progress(remaining / detail::kSecondsPerDay);
        lock.lock();
      }
    }
    for (std::thread& t : threads) t.join();
  }

  for (const Accumulator& acc : partial) {
    for (std::size_t k = 1; k < bins; ++k) {
      LagBin& bin = state.Bins[k];
      bin.PairCount += acc.Count[k];
      bin.SumDistance += acc.SumDistance[k];
      bin.SumSquaredDifference += acc.SumSquares[k];
    }
  }
  detail::FinishBins(state);
}

}  // namespace kardelo
