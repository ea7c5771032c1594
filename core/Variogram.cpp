#include "core/Variogram.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <numeric>
#include <thread>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#define KARDELO_X86_KERNELS 1
#endif

#include "core/NumberFormat.h"
#include "core/detail/VariogramDetail.h"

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

namespace kardelo {
namespace {

using Clock = std::chrono::steady_clock;

constexpr double kStripsPerMaxDistance = 6.0;
constexpr double kProgressInterval = 0.1;  // seconds between progress calls
constexpr std::uint32_t kProgressBlock = 256;  // points between reports of work done
constexpr double kInlineWork = 2.0e6;      // below this many candidate pairs no threads are started
constexpr std::size_t kParallelBuild = 200000;  // points from which strips are built on several threads
// Relative widening of a narrowed x window: far above the rounding error of
// the few operations that compute a separation.
constexpr double kWindowMargin = 1e-9;

// A column of doubles that is not zeroed when made: every value is written
// before it is read, and zeroing a large survey's columns costs more than
// filling them.
class Column {
 public:
  void Allocate(std::size_t n) { values_ = std::make_unique_for_overwrite<double[]>(n); }
  const double* data() const { return values_.get(); }
  double& operator[](std::size_t i) { return values_[i]; }
  double operator[](std::size_t i) const { return values_[i]; }

 private:
  std::unique_ptr<double[]> values_;
};

struct Strips {
  int Reach = 1;                     // strips above a point that can hold partners
  std::vector<std::uint32_t> Start;  // points of strip t: Start[t] .. Start[t + 1]
  std::vector<double> MinY, MaxY;    // real extent of the points of each strip
  Column X, Y, Z;                    // points by strip, x-sorted inside a strip
  std::size_t Count() const { return Start.size() - 1; }
  std::uint32_t Size(std::size_t t) const { return Start[t + 1] - Start[t]; }
};

Strips BuildStrips(const std::vector<SamplePoint>& points, double s, unsigned threads) {
  Strips strips;
  const std::size_t n = points.size();
  double min_x = points[0].X, max_x = points[0].X, min_y = points[0].Y, max_y = points[0].Y;
  for (const SamplePoint& p : points) {
    min_x = std::min(min_x, p.X);
    max_x = std::max(max_x, p.X);
    min_y = std::min(min_y, p.Y);
    max_y = std::max(max_y, p.Y);
  }
  // Thin strips narrow the windows, but every strip a point reaches costs a
  // visit: where a point has few partners on average (a maximum distance
  // small for the density) fewer, taller strips are quicker.
  const double partners = static_cast<double>(n) * s * s * 1.6 / ((max_x - min_x) * (max_y - min_y));
  const double per_max_distance = !(partners < 64) ? kStripsPerMaxDistance : partners >= 16 ? 3.0 : partners >= 4 ? 2.0 : 1.0;
  // Strips of s/6 (or taller, as above), made taller until there are not
  // more strips than points.
  const double max_strips = static_cast<double>(n) + 64.0;
  double height = s / per_max_distance;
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

  // Counting sort into strips, in the points' order; then each strip is put
  // in x order, ties kept in the points' order (a sort on x and position),
  // strips on several threads for a large survey. The points need not be
  // sorted, and none is copied more than once.
  strips.Start.assign(strip_count + 1, 0);
  std::vector<std::uint32_t> strip_index(n);
  for (std::size_t i = 0; i < n; ++i) {
    strip_index[i] = strip_of(points[i].Y);
    ++strips.Start[strip_index[i] + 1];
  }
  std::partial_sum(strips.Start.begin(), strips.Start.end(), strips.Start.begin());
  std::vector<std::uint32_t> order(n);
  {
    std::vector<std::uint32_t> fill(strips.Start.begin(), strips.Start.end() - 1);
    for (std::size_t i = 0; i < n; ++i) order[fill[strip_index[i]]++] = static_cast<std::uint32_t>(i);
  }
  strip_index = {};
  const bool sorted =
      std::is_sorted(points.begin(), points.end(), [](const SamplePoint& a, const SamplePoint& b) { return a.X < b.X; });
  strips.X.Allocate(n);
  strips.Y.Allocate(n);
  strips.Z.Allocate(n);
  strips.MinY.assign(strip_count, INFINITY);
  strips.MaxY.assign(strip_count, -INFINITY);
  const auto fill_strips = [&](std::size_t first, std::size_t last) {
    std::vector<std::pair<double, std::uint32_t>> keys;
    for (std::size_t t = first; t < last; ++t) {
      const std::uint32_t begin = strips.Start[t], end = strips.Start[t + 1];
      if (!sorted) {
        keys.clear();
        for (std::uint32_t at = begin; at < end; ++at) keys.emplace_back(points[order[at]].X, order[at]);
        std::sort(keys.begin(), keys.end());
        for (std::uint32_t at = begin; at < end; ++at) order[at] = keys[at - begin].second;
      }
      for (std::uint32_t at = begin; at < end; ++at) {
        const SamplePoint& p = points[order[at]];
        strips.X[at] = p.X;
        strips.Y[at] = p.Y;
        strips.Z[at] = p.Z;
        strips.MinY[t] = std::min(strips.MinY[t], p.Y);
        strips.MaxY[t] = std::max(strips.MaxY[t], p.Y);
      }
    }
  };
  const std::size_t workers = n < kParallelBuild ? 1 : std::min<std::size_t>(threads, 8);
  if (workers <= 1) {
    fill_strips(0, strip_count);
  } else {
    // Consecutive ranges of strips with about equal numbers of points.
    std::vector<std::thread> helpers;
    std::size_t first = 0;
    for (std::size_t w = 1; w <= workers; ++w) {
      std::size_t last = first;
      const std::size_t goal = n * w / workers;
      while (last < strip_count && (strips.Start[last + 1] <= goal || w == workers)) ++last;
      if (w == workers) last = strip_count;
      if (w < workers) helpers.emplace_back(fill_strips, first, last);
      else fill_strips(first, last);
      first = last;
    }
    for (std::thread& helper : helpers) helper.join();
  }
  return strips;
}

// The bins of one chunk: one 32-byte record per bin, so that a kept pair is
// one packed add {d, dz², 1, 0}. Record 0 is never used (bins count from 1);
// the records after the last bin take the lanes of a block that are not
// kept, so the packed kernels add every lane without a branch. The records
// fill whole cache lines of their own: chunks on different threads never
// share one.
constexpr std::size_t kDumpRecords = 8;

struct alignas(32) BinRecord {
  double SumDistance;
  double SumSquares;
  double Count;     // exact as a double up to 2^53 pairs
  double SumRoots;  // Σ|dz|^½, for the robust estimator only (else 0)
};

// One set of records for the omnidirectional bins and one per direction.
class Accumulator {
 public:
  Accumulator(std::size_t records, std::size_t sets) : size_(records) {
    const std::size_t bytes = (size_ * sets * sizeof(BinRecord) + kLine - 1) / kLine * kLine;
    records_.reset(static_cast<BinRecord*>(std::aligned_alloc(kLine, bytes)));
    if (!records_) throw std::bad_alloc();
    std::fill(records_.get(), records_.get() + size_ * sets, BinRecord{0, 0, 0, 0});
  }
  // Set 0: the omnidirectional bins; set 1 + i: direction i.
  BinRecord* Records(std::size_t set = 0) const { return records_.get() + set * size_; }
  std::size_t SetSize() const { return size_; }
  // The dump record of `lane`: one per lane, so that the unkept lanes of a
  // block do not wait on each other's adds.
  double Dump(int lane) const { return static_cast<double>(size_ - kDumpRecords + static_cast<std::size_t>(lane)); }

 private:
  static constexpr std::size_t kLine = 64;
  struct Free {
    void operator()(BinRecord* p) const { std::free(p); }
  };
  std::size_t size_;
  std::unique_ptr<BinRecord, Free> records_;
};

void AddWork(std::atomic<double>& done, double amount) {
  double seen = done.load(std::memory_order_relaxed);
  while (!done.compare_exchange_weak(seen, seen + amount, std::memory_order_relaxed)) {
  }
}

// Strips a point may find partners in, above its own.
constexpr int kMaxReach = static_cast<int>(kStripsPerMaxDistance) + 1;

class FastEngine {
 public:
  FastEngine(const AnalysisState& state, const Strips& strips, PairKernel kernel)
      : kernel_(kernel),
        strips_(strips),
        s_(state.MaxDistance),
        interval_(state.BinInterval),
        bins_(state.BinCount),
        s2_(state.MaxDistance * state.MaxDistance),
        geometric_(std::isnormal(s2_) && std::isfinite(s2_)),
        robust_(state.Options.Estimate == Estimator::CressieHawkins) {
    for (const double azimuth : state.Options.Azimuths) {
      directions_.push_back(detail::MakeDirectionTest(azimuth, state.Options.Tolerance,
                                                      state.Options.Bandwidth.value_or(INFINITY)));
    }
    // The packed kernels test directions on unscaled squares only.
    packed_ = geometric_ && (directions_.empty() || s2_ <= detail::kDirectionSquareHigh);
    banded_ = state.Options.Bandwidth.has_value();
    normal_floor_ = directions_.empty() ? DBL_MIN : detail::kDirectionSquareLow;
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

  // Bins the pairs of strips [first, last) into `acc`, adding the work done to `done`.
  void Run(std::size_t first, std::size_t last, const std::vector<double>& work, Accumulator& acc,
           std::atomic<double>* done, const std::stop_token& cancel) const {
    const double* xs = strips_.X.data();
    for (std::size_t a = first; a < last; ++a) {
      const std::uint32_t begin = strips_.Start[a];
      const std::uint32_t end = strips_.Start[a + 1];
      if (begin == end) continue;
      const std::size_t top = std::min(strips_.Count(), a + 1 + static_cast<std::size_t>(strips_.Reach));
      // For each strip above: a window wide enough for every point of this
      // strip, and the first partner inside it. Points come in x order, so
      // that partner only moves forward.
      int above = 0;
      std::uint32_t from[kMaxReach], stop[kMaxReach];
      double reach[kMaxReach], min_y[kMaxReach];
      for (std::size_t b = a + 1; b < top; ++b) {
        if (strips_.Size(b) == 0) continue;
        from[above] = strips_.Start[b];
        stop[above] = strips_.Start[b + 1];
        reach[above] = Window(strips_.MinY[b] - strips_.MaxY[a]);
        min_y[above] = strips_.MinY[b];
        ++above;
      }
      // Work is reported every few hundred points, not once per strip: a
      // strip of a large survey can take seconds, and the first estimate
      // should come early.
      const double per_point = work[a] / std::max<double>(1.0, end - begin);
      std::uint32_t reported = begin;
      for (std::uint32_t i = begin; i < end; ++i) {
        PairWithRange(i, i + 1, end, s_, acc);  // the rest of its own strip
        const double px = xs[i];
        const double py = strips_.Y[i];
        for (int b = 0; b < above; ++b) {
          std::uint32_t j = from[b];
          while (j < stop[b] && px - xs[j] >= reach[b]) ++j;
          from[b] = j;
          PairWithRange(i, j, stop[b], Window(min_y[b] - py), acc);
        }
        if (i + 1 - reported >= kProgressBlock || i + 1 == end) {
          if (done) AddWork(*done, per_point * (i + 1 - reported));
          reported = i + 1;
          if (cancel.stop_requested()) return;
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

  // Point i against points [j, end) of one strip (x-sorted), from the first
  // that may lie within `window` in x until the first beyond it. Partners
  // before j that are still inside the window (the window of the whole strip
  // is the widest) fail the exact test below, as they must.
  void PairWithRange(std::uint32_t i, std::uint32_t j, std::uint32_t end, double window, Accumulator& acc) const {
    const double* xs = strips_.X.data();
    const double* ys = strips_.Y.data();
    const double px = xs[i];
    const double py = ys[i];
    const double pz = strips_.Z[i];
#if KARDELO_X86_KERNELS
    // Several partners at a time. Packed subtraction, products, sum, root and
    // quotient round exactly as the scalar ones do, and every lane is added
    // to its record in order, so nothing changes but the speed.
    if (packed_) {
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
  // A block with a kept pair whose d² is not a normal number (a repeated
  // location, or a separation whose square underflows): each kept pair takes
  // AddPair, which goes through hypot where it must.
  void AddLanesOneByOne(int lanes, unsigned keep, const double* dx, const double* dy, const double* d2, double pz,
                        const double* zs, Accumulator& acc) const {
    for (int lane = 0; lane < lanes; ++lane) {
      if (keep & (1u << lane)) AddPair(d2[lane], dx[lane], dy[lane], pz - zs[lane], acc);
    }
  }

  // Adds {d, dz², 1, root} to a record: `pair` holds {d, dz²} and `count`
  // {1, root}, or is null for {1, 0}.
  __attribute__((target("avx2"))) static void AddRecord(BinRecord& record, const double* pair, const double* count) {
    double* r = &record.SumDistance;
    const __m128d upper = count ? _mm_load_pd(count) : _mm_set_pd(0.0, 1.0);
    const __m256d add = _mm256_set_m128d(upper, _mm_load_pd(pair));
    _mm256_store_pd(r, _mm256_add_pd(_mm256_load_pd(r), add));
  }

  // Each block returns where the scalar loop goes on: after the last whole
  // block, or at the first partner beyond the window (which ends the run).
  __attribute__((target("sse2"))) std::uint32_t Sse2Block(double px, double py, double pz, std::uint32_t j,
                                                          std::uint32_t end, double window, Accumulator& acc) const {
    const double* xs = strips_.X.data();
    const double* ys = strips_.Y.data();
    const double* zs = strips_.Z.data();
    BinRecord* records = acc.Records();
    const __m128d pxv = _mm_set1_pd(px), pyv = _mm_set1_pd(py), pzv = _mm_set1_pd(pz), windowv = _mm_set1_pd(window);
    const __m128d s2v = _mm_set1_pd(s2_), sv = _mm_set1_pd(s_), normalv = _mm_set1_pd(normal_floor_);
    const __m128d intervalv = _mm_set1_pd(interval_), onev = _mm_set1_pd(1.0), binsv = _mm_set1_pd(bins_);
    const __m128d dumpv = _mm_set_pd(acc.Dump(1), acc.Dump(0)), signv = _mm_set1_pd(-0.0);
    alignas(16) double dx_[2], dy_[2], d2_[2];
    alignas(16) std::int32_t bin[4];
    for (; j + 2 <= end; j += 2) {
      const __m128d dx = _mm_sub_pd(pxv, _mm_loadu_pd(xs + j));
      const __m128d beyond = _mm_cmpge_pd(_mm_sub_pd(_mm_setzero_pd(), dx), windowv);
      const unsigned stop = static_cast<unsigned>(_mm_movemask_pd(beyond));
      if (stop & 1u) return j;  // sorted: every later partner is farther still
      const __m128d dy = _mm_sub_pd(pyv, _mm_loadu_pd(ys + j));
      const __m128d d2 = _mm_add_pd(_mm_mul_pd(dx, dx), _mm_mul_pd(dy, dy));
      const __m128d below = _mm_andnot_pd(beyond, _mm_cmplt_pd(d2, s2v));
      const unsigned keep = static_cast<unsigned>(_mm_movemask_pd(below));
      if (keep) {
        // With directions, the older kernels hand the kept pairs to AddPair.
        if (!directions_.empty() || (static_cast<unsigned>(_mm_movemask_pd(_mm_cmpge_pd(d2, normalv))) & keep) != keep) {
          _mm_store_pd(dx_, dx);
          _mm_store_pd(dy_, dy);
          _mm_store_pd(d2_, d2);
          AddLanesOneByOne(2, keep, dx_, dy_, d2_, pz, zs + j, acc);
        } else {
          const __m128d d = _mm_sqrt_pd(d2);
          const __m128d kept = _mm_and_pd(below, _mm_cmplt_pd(d, sv));
          // min(trunc(d / w) + 1, bins); the lanes not kept go to their dump records.
          const __m128d q = _mm_div_pd(d, intervalv);
          __m128d k = _mm_min_pd(_mm_add_pd(_mm_cvtepi32_pd(_mm_cvttpd_epi32(_mm_min_pd(q, binsv))), onev), binsv);
          k = _mm_or_pd(_mm_and_pd(kept, k), _mm_andnot_pd(kept, dumpv));
          _mm_store_si128(reinterpret_cast<__m128i*>(bin), _mm_cvttpd_epi32(k));
          const __m128d dz = _mm_sub_pd(pzv, _mm_loadu_pd(zs + j));
          const __m128d dz2 = _mm_mul_pd(dz, dz);
          const __m128d root = robust_ ? _mm_sqrt_pd(_mm_andnot_pd(signv, dz)) : _mm_setzero_pd();
          alignas(16) double pairs[4], counts[4];
          _mm_store_pd(pairs, _mm_unpacklo_pd(d, dz2));
          _mm_store_pd(pairs + 2, _mm_unpackhi_pd(d, dz2));
          _mm_store_pd(counts, _mm_unpacklo_pd(onev, root));
          _mm_store_pd(counts + 2, _mm_unpackhi_pd(onev, root));
          for (int lane = 0; lane < 2; ++lane) {
            double* r = &records[bin[lane]].SumDistance;
            _mm_store_pd(r, _mm_add_pd(_mm_load_pd(r), _mm_load_pd(pairs + 2 * lane)));
            _mm_store_pd(r + 2, _mm_add_pd(_mm_load_pd(r + 2), _mm_load_pd(counts + 2 * lane)));
          }
        }
      }
      if (stop) return j + static_cast<std::uint32_t>(__builtin_ctz(stop));
    }
    return j;
  }

  __attribute__((target("avx2"))) std::uint32_t Avx2Block(double px, double py, double pz, std::uint32_t j,
                                                          std::uint32_t end, double window, Accumulator& acc) const {
    const double* xs = strips_.X.data();
    const double* ys = strips_.Y.data();
    const double* zs = strips_.Z.data();
    BinRecord* records = acc.Records();
    const __m256d pxv = _mm256_set1_pd(px), pyv = _mm256_set1_pd(py), pzv = _mm256_set1_pd(pz);
    const __m256d windowv = _mm256_set1_pd(window), s2v = _mm256_set1_pd(s2_), sv = _mm256_set1_pd(s_);
    const __m256d normalv = _mm256_set1_pd(normal_floor_), intervalv = _mm256_set1_pd(interval_);
    const __m256d onev = _mm256_set1_pd(1.0), binsv = _mm256_set1_pd(bins_);
    const __m256d dumpv = _mm256_set_pd(acc.Dump(3), acc.Dump(2), acc.Dump(1), acc.Dump(0)), signv = _mm256_set1_pd(-0.0);
    const __m256d countv = _mm256_set_pd(0.0, 1.0, 0.0, 0.0);
    alignas(32) double dx_[4], dy_[4], d2_[4], pairs[8], counts[8];
    alignas(16) std::int32_t bin[4];
    for (; j + 4 <= end; j += 4) {
      const __m256d dx = _mm256_sub_pd(pxv, _mm256_loadu_pd(xs + j));
      const __m256d beyond = _mm256_cmp_pd(_mm256_sub_pd(_mm256_setzero_pd(), dx), windowv, _CMP_GE_OQ);
      const unsigned stop = static_cast<unsigned>(_mm256_movemask_pd(beyond));
      if (stop & 1u) return j;
      const __m256d dy = _mm256_sub_pd(pyv, _mm256_loadu_pd(ys + j));
      const __m256d d2 = _mm256_add_pd(_mm256_mul_pd(dx, dx), _mm256_mul_pd(dy, dy));
      const __m256d below = _mm256_andnot_pd(beyond, _mm256_cmp_pd(d2, s2v, _CMP_LT_OQ));
      const unsigned keep = static_cast<unsigned>(_mm256_movemask_pd(below));
      if (keep) {
        if (!directions_.empty() || (static_cast<unsigned>(_mm256_movemask_pd(_mm256_cmp_pd(d2, normalv, _CMP_GE_OQ))) & keep) != keep) {
          _mm256_store_pd(dx_, dx);
          _mm256_store_pd(dy_, dy);
          _mm256_store_pd(d2_, d2);
          AddLanesOneByOne(4, keep, dx_, dy_, d2_, pz, zs + j, acc);
        } else {
          const __m256d d = _mm256_sqrt_pd(d2);
          const __m256d kept = _mm256_and_pd(below, _mm256_cmp_pd(d, sv, _CMP_LT_OQ));
          const __m256d q = _mm256_div_pd(d, intervalv);
          const __m256d whole = _mm256_round_pd(_mm256_min_pd(q, binsv), _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
          const __m256d k = _mm256_blendv_pd(dumpv, _mm256_min_pd(_mm256_add_pd(whole, onev), binsv), kept);
          _mm_store_si128(reinterpret_cast<__m128i*>(bin), _mm256_cvttpd_epi32(k));
          const __m256d dz = _mm256_sub_pd(pzv, _mm256_loadu_pd(zs + j));
          const __m256d dz2 = _mm256_mul_pd(dz, dz);
          _mm256_store_pd(pairs, _mm256_unpacklo_pd(d, dz2));      // d0 s0 d2 s2
          _mm256_store_pd(pairs + 4, _mm256_unpackhi_pd(d, dz2));  // d1 s1 d3 s3
          if (!robust_) {
#pragma GCC unroll 4
            for (int lane = 0; lane < 4; ++lane) {
              const double* pair = pairs + (lane & 1) * 4 + (lane >> 1) * 2;
              double* r = &records[bin[lane]].SumDistance;
              const __m256d add = _mm256_insertf128_pd(countv, _mm_load_pd(pair), 0);
              _mm256_store_pd(r, _mm256_add_pd(_mm256_load_pd(r), add));
            }
          } else {
            const __m256d root = _mm256_sqrt_pd(_mm256_andnot_pd(signv, dz));
            _mm256_store_pd(counts, _mm256_unpacklo_pd(onev, root));
            _mm256_store_pd(counts + 4, _mm256_unpackhi_pd(onev, root));
            for (int lane = 0; lane < 4; ++lane) {
              const int at = (lane & 1) * 4 + (lane >> 1) * 2;
              AddRecord(records[bin[lane]], pairs + at, counts + at);
            }
          }
        }
      }
      if (stop) return j + static_cast<std::uint32_t>(__builtin_ctz(stop));
    }
    return j;
  }

  __attribute__((target("avx512f"))) std::uint32_t Avx512Block(double px, double py, double pz, std::uint32_t j,
                                                              std::uint32_t end, double window, Accumulator& acc) const {
    const double* xs = strips_.X.data();
    const double* ys = strips_.Y.data();
    const double* zs = strips_.Z.data();
    BinRecord* records = acc.Records();
    const __m512d pxv = _mm512_set1_pd(px), pyv = _mm512_set1_pd(py), pzv = _mm512_set1_pd(pz);
    const __m512d windowv = _mm512_set1_pd(window), s2v = _mm512_set1_pd(s2_), sv = _mm512_set1_pd(s_);
    const __m512d normalv = _mm512_set1_pd(normal_floor_), intervalv = _mm512_set1_pd(interval_);
    const __m512d onev = _mm512_set1_pd(1.0), binsv = _mm512_set1_pd(bins_);
    const __m512d dumpv = _mm512_set_pd(acc.Dump(7), acc.Dump(6), acc.Dump(5), acc.Dump(4), acc.Dump(3), acc.Dump(2),
                                        acc.Dump(1), acc.Dump(0));
    const __m256d countv = _mm256_set_pd(0.0, 1.0, 0.0, 0.0);
    // The unmasked forms of several packed operations trip a false GCC 12
    // warning (an undefined source operand); masked with all lanes they are the same.
    constexpr __mmask8 kAll = 0xFF;
    alignas(64) double dx_[8], dy_[8], d2_[8], pairs[16], counts[16];
    alignas(32) std::int32_t bin[8];
    for (; j + 8 <= end; j += 8) {
      const __m512d dx = _mm512_sub_pd(pxv, _mm512_loadu_pd(xs + j));
      const __mmask8 stop = _mm512_cmp_pd_mask(_mm512_sub_pd(_mm512_setzero_pd(), dx), windowv, _CMP_GE_OQ);
      if (stop & 1u) return j;
      const __m512d dy = _mm512_sub_pd(pyv, _mm512_loadu_pd(ys + j));
      const __m512d d2 = _mm512_add_pd(_mm512_mul_pd(dx, dx), _mm512_mul_pd(dy, dy));
      const __mmask8 keep = _mm512_mask_cmp_pd_mask(static_cast<__mmask8>(~stop), d2, s2v, _CMP_LT_OQ);
      if (keep) {
        if ((_mm512_cmp_pd_mask(d2, normalv, _CMP_GE_OQ) & keep) != keep) {
          _mm512_store_pd(dx_, dx);
          _mm512_store_pd(dy_, dy);
          _mm512_store_pd(d2_, d2);
          AddLanesOneByOne(8, keep, dx_, dy_, d2_, pz, zs + j, acc);
        } else {
          const __m512d d = _mm512_maskz_sqrt_pd(kAll, d2);
          const __mmask8 kept = _mm512_mask_cmp_pd_mask(keep, d, sv, _CMP_LT_OQ);
          const __m512d q = _mm512_div_pd(d, intervalv);
          const __m512d whole = _mm512_maskz_roundscale_pd(kAll, _mm512_maskz_min_pd(kAll, q, binsv), _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
          const __m512d k = _mm512_mask_blend_pd(kept, dumpv, _mm512_maskz_min_pd(kAll, _mm512_add_pd(whole, onev), binsv));
          _mm256_store_si256(reinterpret_cast<__m256i*>(bin), _mm512_maskz_cvttpd_epi32(kAll, k));
          const __m512d dz = _mm512_sub_pd(pzv, _mm512_loadu_pd(zs + j));
          const __m512d dz2 = _mm512_mul_pd(dz, dz);
          _mm512_store_pd(pairs, _mm512_maskz_unpacklo_pd(kAll, d, dz2));      // d0 s0 d2 s2 d4 s4 d6 s6
          _mm512_store_pd(pairs + 8, _mm512_maskz_unpackhi_pd(kAll, d, dz2));  // d1 s1 d3 s3 ...
          if (!robust_ && directions_.empty()) {
#pragma GCC unroll 8
            for (int lane = 0; lane < 8; ++lane) {
              const double* pair = pairs + (lane & 1) * 8 + (lane >> 1) * 2;
              double* r = &records[bin[lane]].SumDistance;
              const __m256d add = _mm256_insertf128_pd(countv, _mm_load_pd(pair), 0);
              _mm256_store_pd(r, _mm256_add_pd(_mm256_load_pd(r), add));
            }
          } else {
            if (robust_) {
              const __m512d root = _mm512_maskz_sqrt_pd(kAll, _mm512_abs_pd(dz));
              _mm512_store_pd(counts, _mm512_maskz_unpacklo_pd(kAll, onev, root));
              _mm512_store_pd(counts + 8, _mm512_maskz_unpackhi_pd(kAll, onev, root));
            }
            // Each lane's first direction, and whether any lane is in a second one.
            __m512d first = _mm512_setzero_pd();
            unsigned seen = 0, twice = 0;
            if (!directions_.empty()) {
              // Every direction shares the tolerance, so d² cos² t is one product.
              const __m512d reach = _mm512_mul_pd(d2, _mm512_set1_pd(directions_[0].CosSquared));
              for (std::size_t i = 0; i < directions_.size(); ++i) {
                const detail::DirectionTest& t = directions_[i];
                // On an axis (sin or cos 0, the other ±1) the projection is ±dy
                // or ±dx exactly, as the full formula gives it; its square is the same.
                const __m512d along = t.Sin == 0   ? dy
                                      : t.Cos == 0 ? dx
                                                   : _mm512_add_pd(_mm512_mul_pd(dx, _mm512_set1_pd(t.Sin)),
                                                                   _mm512_mul_pd(dy, _mm512_set1_pd(t.Cos)));
                __mmask8 near = kept;
                if (banded_) {
                  const __m512d across =
                      _mm512_sub_pd(_mm512_mul_pd(dx, _mm512_set1_pd(t.Cos)), _mm512_mul_pd(dy, _mm512_set1_pd(t.Sin)));
                  near = _mm512_mask_cmp_pd_mask(kept, _mm512_abs_pd(across), _mm512_set1_pd(t.Band), _CMP_LE_OQ);
                }
                const __mmask8 in = _mm512_mask_cmp_pd_mask(near, _mm512_mul_pd(along, along), reach, _CMP_GE_OQ);
                twice |= in & seen;
                first = _mm512_mask_blend_pd(static_cast<__mmask8>(in & ~seen), first,
                                             _mm512_set1_pd(static_cast<double>(1 + i) * static_cast<double>(acc.SetSize())));
                seen |= in;
              }
            }
            if (twice) {
              // Overlapping sectors: lane by lane, as AddPair files them.
              _mm512_store_pd(dx_, dx);
              _mm512_store_pd(dy_, dy);
              _mm512_store_pd(d2_, d2);
              AddLanesOneByOne(8, keep, dx_, dy_, d2_, pz, zs + j, acc);
            } else {
              // One add per lane: to its bin in the set of its direction, or
              // of no direction (where the unkept lanes have their dump records).
              alignas(32) std::int32_t at_record[8];
              _mm256_store_si256(reinterpret_cast<__m256i*>(at_record), _mm512_maskz_cvttpd_epi32(kAll, _mm512_add_pd(first, k)));
#pragma GCC unroll 8
              for (int lane = 0; lane < 8; ++lane) {
                const int at = (lane & 1) * 8 + (lane >> 1) * 2;
                AddRecord(records[at_record[lane]], pairs + at, robust_ ? counts + at : nullptr);
              }
            }
          }
        }
      }
      if (stop) return j + static_cast<std::uint32_t>(__builtin_ctz(stop));
    }
    return j;
  }
#endif

  // A pair whose squared separation passed the d² test. With directions the
  // pair goes to the set of the first direction it belongs to (or of none),
  // and to the "further" set of every other; the omnidirectional bins are the
  // sum of the first sets and the set of none, so each pair costs one add
  // unless sectors overlap.
  void AddPair(double d2, double dx, double dy, double dz, Accumulator& acc) const {
    const double d = detail::Separation(d2, dx, dy);
    if (d >= s_) return;
    const std::size_t k = static_cast<std::size_t>(detail::BinFromQuotient(d / interval_, bins_));
    const double root = robust_ ? detail::RootDifference(dz) : 0.0;
    std::size_t set = 0;
    for (std::size_t i = 0; i < directions_.size(); ++i) {
      if (!detail::InDirection(directions_[i], dx, dy, d2)) continue;
      if (set == 0) set = 1 + i;
      else AddTo(acc.Records(1 + directions_.size() + i)[k], d, dz * dz, root);
    }
    AddTo(acc.Records(set)[k], d, dz * dz, root);
  }

  static void AddTo(BinRecord& record, double d, double dz2, double root) {
    record.SumDistance += d;
    record.SumSquares += dz2;
    record.Count += 1;
    record.SumRoots += root;
  }

  PairKernel kernel_;
  const Strips& strips_;
  double s_;
  double interval_;
  std::int32_t bins_;
  double s2_;
  bool geometric_;
  bool robust_;
  std::vector<detail::DirectionTest> directions_;
  bool packed_ = false;
  bool banded_ = false;
  double normal_floor_ = DBL_MIN;  // squares below it take AddPair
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

std::string PlainDegrees(double degrees) {
  char buffer[64];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, degrees + 0.0);
  return ec == std::errc() ? std::string(buffer, end) : std::string("?");
}

std::string DescribeVariogramOptions(const VariogramOptions& options) {
  std::string text;
  if (!options.Azimuths.empty()) {
    text = options.Azimuths.size() == 1 ? "Direction " : "Directions ";
    for (std::size_t i = 0; i < options.Azimuths.size(); ++i) {
      text += (i > 0 ? ", " : "") + PlainDegrees(options.Azimuths[i]) + "\u00B0";
    }
    text += " (tolerance \u00B1" + PlainDegrees(options.Tolerance) + "\u00B0";
    if (options.Bandwidth) text += ", bandwidth " + SignificantText(*options.Bandwidth, 6);
    text += ")";
  }
  if (options.Estimate == Estimator::CressieHawkins) text += std::string(text.empty() ? "" : "; ") + "Cressie-Hawkins estimator";
  return text;
}

std::string CheckVariogramOptions(const VariogramOptions& options) {
  if (options.Azimuths.size() > kMaxDirections) {
    return "At most " + std::to_string(kMaxDirections) + " directions can be calculated at once.";
  }
  for (const double azimuth : options.Azimuths) {
    if (!std::isfinite(azimuth) || std::fabs(azimuth) > 1e6) return "A direction must be an angle in degrees.";
  }
  if (!(options.Tolerance > 0 && options.Tolerance <= 90)) {
    return "The angular tolerance must be greater than 0 and at most 90 degrees.";
  }
  if (options.Bandwidth && !(*options.Bandwidth > 0 && std::isfinite(*options.Bandwidth))) {
    return "The bandwidth must be greater than 0.";
  }
  return {};
}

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

bool CalculateVariogram(AnalysisState& state, const ProgressCallback& progress, unsigned threads, PairKernel kernel,
                        std::stop_token stop) {
  const Clock::time_point start = Clock::now();
  const std::int32_t bin_count = state.BinCount > 0 ? state.BinCount : 0;
  const std::size_t bins = static_cast<std::size_t>(bin_count) + 1;
  state.Bins.assign(bins, LagBin{});
  state.BinnedWith = state.Options;
  state.Directions.clear();
  for (const double azimuth : state.Options.Azimuths) state.Directions.push_back({azimuth, std::vector<LagBin>(bins)});
  if (!detail::CanBin(state) || state.Points.size() < 2 || !(state.MaxDistance > 0)) {
    detail::FinishBins(state);
    return true;
  }

  const unsigned hardware = threads > 0 ? threads : std::max(1u, std::thread::hardware_concurrency());
  const Strips strips = BuildStrips(state.Points, state.MaxDistance, hardware);
  if (kernel == PairKernel::Auto || !KernelAvailable(kernel)) kernel = BestKernel();
  const FastEngine engine(state, strips, kernel);
  const std::vector<double> work = engine.StripWork();
  const double total_work = std::accumulate(work.begin(), work.end(), 0.0);

  // A fixed number of chunks, so that the sums never depend on the machine.
  const std::size_t chunk_count = bins <= 10001 ? 16 : 4;
  const std::vector<std::size_t> bounds = ChunkBounds(work, chunk_count);
  std::vector<Accumulator> partial;
  partial.reserve(chunk_count);
  for (std::size_t c = 0; c < chunk_count; ++c) partial.emplace_back(bins + kDumpRecords, 1 + 2 * state.Directions.size());  // record 0, the bins and the dump records

  const std::size_t workers = total_work < kInlineWork ? 0 : std::min<std::size_t>(hardware, chunk_count);
  if (workers == 0) {
    for (std::size_t c = 0; c < chunk_count; ++c) engine.Run(bounds[c], bounds[c + 1], work, partial[c], nullptr, stop);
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
        for (std::size_t c; (c = next_chunk.fetch_add(1)) < chunk_count;) engine.Run(bounds[c], bounds[c + 1], work, partial[c], &done, stop);
        std::lock_guard<std::mutex> lock(mutex);
        if (--running == 0) finished.notify_one();
      });
    }
    // The calling thread reports progress while the workers bin.
    {
      std::unique_lock<std::mutex> lock(mutex);
      while (!finished.wait_for(lock, std::chrono::duration<double>(kProgressInterval), [&] { return running == 0; })) {
        const double so_far = done.load(std::memory_order_relaxed);
        if (!progress || so_far <= 0 || stop.stop_requested()) continue;
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        const double remaining = elapsed / so_far * std::max(0.0, total_work - so_far);
        lock.unlock();
        progress(remaining / detail::kSecondsPerDay);
        lock.lock();
      }
    }
    for (std::thread& t : threads) t.join();
  }

  // Chunk by chunk, in order; within a chunk the sets in a fixed order: the
  // omnidirectional bins from the set of no direction and the first-direction
  // sets, each direction from its first and its further set.
  const std::size_t directions = state.Directions.size();
  const auto add_set = [&](std::vector<LagBin>& series, const Accumulator& acc, std::size_t set) {
    for (std::size_t k = 1; k < bins; ++k) {
      const BinRecord& record = acc.Records(set)[k];
      LagBin& bin = series[k];
      bin.PairCount += static_cast<std::int64_t>(record.Count);
      bin.SumDistance += record.SumDistance;
      bin.SumSquaredDifference += record.SumSquares;
      bin.SumRootDifference += record.SumRoots;
    }
  };
  if (stop.stop_requested()) return false;
  for (const Accumulator& acc : partial) {
    for (std::size_t set = 0; set <= directions; ++set) add_set(state.Bins, acc, set);
    for (std::size_t i = 0; i < directions; ++i) {
      add_set(state.Directions[i].Bins, acc, 1 + i);
      add_set(state.Directions[i].Bins, acc, 1 + directions + i);
    }
  }
  detail::FinishBins(state);
  return true;
}

}  // namespace kardelo
