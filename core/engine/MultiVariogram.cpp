// The variograms of several variables on the fast engine's pair walk
// (detail/PairWalk.h): the points in x-sorted strips, each pair within the
// maximum distance looked at once and kept by exactly the test of
// CalculateVariogram's scalar filing, then every variable's and every pair
// of variables' sums added to that pair's bin in the same pass.
//
// A bin's record holds a shared count and distance sum for the pairs at
// which every variable is measured at both points (all pairs of a survey
// without gaps), the sums of the products of each direct and cross entry,
// and, for the pairs with gaps, a count and distance sum of each entry's
// own. A survey without gaps therefore pays one count per pair, not one per
// entry. The work is cut into a fixed number of chunks merged in chunk
// order: the sums do not depend on the threads. Two and three variables
// take eight partners at a time on AVX-512 (WideRange, each pair's sums in
// one add) and four on AVX2 (PackedRange), with the same bits.

#include "core/engine/MultiVariogram.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <new>
#include <numeric>
#include <thread>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "core/engine/Variogram3d.h"
#include "core/engine/detail/MultiWalk.h"
#include "core/engine/detail/MultiWalk3d.h"
#include "core/engine/detail/PairKernels.h"
#include "core/engine/detail/PairWalk.h"
#include "core/engine/detail/Strips.h"
#include "core/engine/detail/VariogramDetail.h"
#include "core/formats/NumberFormat.h"
#include "core/state/Memory.h"

namespace kardelo {
namespace {

using detail::Strips;

using detail::ChunkCount;

struct Entry {
  std::size_t First = 0, Second = 0;
  bool Shared = true;  // takes the shared count of the pairs without gaps (false: pseudo-cross)
};

std::vector<Entry> EntriesOf(std::size_t variables, CrossKind cross) {
  std::vector<Entry> entries;
  for (std::size_t i = 0; i < variables; ++i) {
    for (std::size_t j = i; j < variables; ++j) {
      if (i != j && cross == CrossKind::None) continue;
      entries.push_back({i, j, i == j || cross == CrossKind::Cross});
    }
  }
  return entries;
}

// The doubles of one bin's record: the shared count and distance sum, a sum
// per entry, the robust sums per variable, and a count and distance sum per
// entry for the pairs with gaps.
struct Layout {
  std::size_t Entries = 0;
  std::size_t Variables = 0;
  bool Robust = false;
  std::size_t Sum() const { return 2; }
  std::size_t Root() const { return 2 + Entries; }
  std::size_t Count() const { return Root() + (Robust ? Variables : 0); }
  std::size_t Distance() const { return Count() + Entries; }
  // Whole cache lines: with the records' start on a line (LineStart), no
  // record's first eight doubles straddle two lines.
  std::size_t Width() const { return (Distance() + Entries + 7) / 8 * 8; }
};

std::size_t SetCount(const VariogramOptions& options) { return 1 + options.Azimuths.size(); }

// The records of a chunk, from the first cache line of its buffer (which
// holds eight doubles more than the records).
constexpr std::size_t kLineDoubles = 8;
template <typename T>
T* LineStart(T* buffer) {
  const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(buffer);
  return buffer + (kLineDoubles * sizeof(double) - at % (kLineDoubles * sizeof(double))) % (kLineDoubles * sizeof(double)) / sizeof(double);
}

class MultiEngine {
 public:
  MultiEngine(const Strips& strips, const SampleSet& samples, const BinGrid& grid, const VariogramOptions& options,
              const std::vector<Entry>& entries, const Layout& layout, CrossKind cross, bool packed, bool wide)
      : strips_(strips), entries_(entries), layout_(layout), cross_(cross), variables_(samples.VariableCount()) {
    s_ = grid.MaxDistance;
    s2_ = s_ * s_;
    interval_ = grid.BinInterval;
    bins_ = grid.BinCount;
    geometric_ = std::isnormal(s2_) && std::isfinite(s2_);
    for (const double azimuth : options.Azimuths) {
      directions_.push_back(detail::MakeDirectionTest(azimuth, options.Tolerance, options.Bandwidth.value_or(INFINITY)));
    }
    // The values of every variable, point after point in the strips' order.
    const std::size_t n = strips.Index.size();
    values_.resize(n * variables_);
    present_.resize(n);
    for (std::size_t at = 0; at < n; ++at) {
      std::uint32_t mask = 0;
      for (std::size_t v = 0; v < variables_; ++v) {
        const double z = samples.ValueOf(v, strips.Index[at]);
        values_[at * variables_ + v] = z;
        if (!std::isnan(z)) mask |= 1u << v;
      }
      present_[at] = mask;
    }
    // The pseudo-cross-variogram compares values of different variables:
    // each is taken as its deviation from its own mean (over the points at
    // which it is measured), as gstat takes the residuals of its mean.
    if (cross == CrossKind::Pseudo) {
      std::vector<double> sums(variables_, 0.0), counts(variables_, 0.0);
      for (std::size_t at = 0; at < n; ++at) {
        for (std::size_t v = 0; v < variables_; ++v) {
          const double z = values_[at * variables_ + v];
          if (std::isnan(z)) continue;
          sums[v] += z;
          counts[v] += 1;
        }
      }
      centred_ = values_;
      for (std::size_t at = 0; at < n; ++at) {
        for (std::size_t v = 0; v < variables_; ++v) centred_[at * variables_ + v] -= sums[v] / std::max(1.0, counts[v]);
      }
    }
    all_ = variables_ >= 32 ? ~0u : (1u << variables_) - 1;
    lanes_ = detail::LanesFor(static_cast<std::size_t>(bins_));
    plain_ = !layout_.Robust && cross_ != CrossKind::Pseudo;
#if defined(__x86_64__)
    // Two or three variables on AVX2: each variable's values in a column of
    // their own, four partners at a time.
    packed_ = packed && plain_ && geometric_ && (variables_ == 2 || variables_ == 3) && lanes_ == detail::kLanes;
    wide_ = packed_ && wide;
    if (wide_) {
      // What a pair adds to the first eight doubles of its record, by the
      // presence of the variables at both points: all of [1, d, products]
      // without gaps, else the products of the entries measured at both.
      const std::size_t entries = entries_.size();
      for (std::uint32_t both = 0; both <= all_; ++both) {
        std::uint32_t measured = 0;
        for (std::size_t e = 0; e < entries; ++e) {
          const std::uint32_t need = (1u << entries_[e].First) | (1u << entries_[e].Second);
          if ((both & need) == need) measured |= 1u << e;
        }
        const bool full = both == all_;
        head_[both] = static_cast<std::uint16_t>(full ? (1u << (2 + entries)) - 1 : measured << 2);
        tail_[both] = static_cast<std::uint16_t>(full ? 0 : measured | (measured << entries));
      }
    }
    if (packed_) {
      columns_.assign(variables_, std::vector<double>(n));
      for (std::size_t at = 0; at < n; ++at) {
        for (std::size_t v = 0; v < variables_; ++v) columns_[v][at] = values_[at * variables_ + v];
      }
    }
#else
    (void)packed;
    (void)wide;
#endif
  }

  // A set's records are kept in lanes_ copies, the pair with partner j in
  // copy j % lanes_ (as the single-variable engine keeps its bins): the
  // neighbouring partners of a point mostly share a bin, and in one copy
  // each pair's adds would wait for the last pair's. The copies are summed
  // in copy order; which copy a pair takes depends on the pair alone.
  std::size_t LaneSize() const { return (static_cast<std::size_t>(bins_) + 1) * layout_.Width(); }
  std::size_t SetSize() const { return lanes_ * LaneSize(); }
  std::size_t Lanes() const { return lanes_; }

  void Run(std::size_t first, std::size_t last, const std::vector<double>& work, std::vector<double>& acc,
           std::atomic<double>* done, const std::stop_token& stop) const {
    detail::WalkStrips(
        strips_, first, last, work, done, stop, [this](double gap) { return Window(gap); },
        [this, &acc](std::uint32_t i, std::uint32_t j, std::uint32_t end, double window) -> std::uint64_t {
          // Omnidirectional runs of a few variables without robust sums or
          // pseudo-cross terms take a loop made for their number of variables.
          if (plain_ && directions_.empty()) {
            switch (variables_) {
              case 1: return PlainRange<1>(i, j, end, window, acc);
              case 2: return PlainRange<2>(i, j, end, window, acc);
              case 3: return PlainRange<3>(i, j, end, window, acc);
              case 4: return PlainRange<4>(i, j, end, window, acc);
              default: break;
            }
          }
          return PairWithRange(i, j, end, window, acc);
        });
  }

 private:
  double Window(double gap) const {
    return detail::StripWindow(geometric_, s_, s2_, gap);
  }

  std::uint64_t PairWithRange(std::uint32_t i, std::uint32_t j, std::uint32_t end, double window, std::vector<double>& acc) const {
    const double* xs = strips_.X.data();
    const double* ys = strips_.Y.data();
    const double px = xs[i];
    const double py = ys[i];
    const std::uint32_t start = j;
    for (; j < end; ++j) {
      const double dx = px - xs[j];
      if (-dx >= window) break;
      const double dy = py - ys[j];
      const double d2 = dx * dx + dy * dy;
      if (geometric_ && d2 >= s2_) continue;
      const double d = detail::Separation(d2, dx, dy);
      if (d >= s_) continue;
      FilePair(i, j, dx, dy, d2, d, d / interval_, acc);
    }
    return j - start + 1;
  }

  // PairWithRange for `V` variables, omnidirectional, neither robust nor
  // pseudo-cross: the same pairs, bins and sums in the same order, the
  // filing of a pair without gaps inline.
  template <std::size_t V>
  std::uint64_t PlainRange(std::uint32_t i, std::uint32_t j, std::uint32_t end, double window, std::vector<double>& acc) const {
    const double* xs = strips_.X.data();
    const double* ys = strips_.Y.data();
    const double* zs = values_.data();
    const std::uint32_t* present = present_.data();
    const double px = xs[i];
    const double py = ys[i];
    const double* za = zs + static_cast<std::size_t>(i) * V;
    const std::uint32_t pa = present[i];
    const std::size_t width = layout_.Width(), lane_size = LaneSize();
    double* records = LineStart(acc.data());
    const std::uint32_t start = j;
#if defined(__x86_64__)
    if constexpr (V == 2 || V == 3) {
      if (wide_ && end - j >= 8) j = WideRange<V>(i, j, end, window, acc);
      if (packed_ && end - j >= 4) j = PackedRange<V>(i, j, end, window, acc);
    }
#endif
    for (; j < end; ++j) {
      const double dx = px - xs[j];
      if (-dx >= window) break;
      const double dy = py - ys[j];
      const double d2 = dx * dx + dy * dy;
      if (geometric_ && d2 >= s2_) continue;
      const double d = detail::Separation(d2, dx, dy);
      if (d >= s_) continue;
      const std::size_t k = static_cast<std::size_t>(detail::BinFromQuotient(d / interval_, bins_));
      double* record = records + (j & (lanes_ - 1)) * lane_size + k * width;
      if ((pa & present[j]) == all_) AddFull<V>(za, zs + static_cast<std::size_t>(j) * V, d, record);
      else AddPair(i, j, d, record);
    }
    return j - start + 1;
  }

#if defined(__x86_64__)
  // PlainRange's pairs four partners at a time on AVX2, for two or three
  // variables: the differences, squares, roots, quotients and bins of four
  // partners with the scalar loop's operations (each rounded on its own, so
  // the same pairs in the same bins), and for those without gaps the count,
  // distance and products of the four, turned into one run of four doubles
  // per partner and added to its record; partners with gaps take AddPair.
  // Each partner's record is in the copy of its own index, as in the scalar
  // loop, so every copy adds its pairs in the same order: the same bits.
  // Returns where the scalar loop goes on: after the last whole block, or
  // at a block with a partner beyond the window or a square below the
  // normal range.
  template <std::size_t V>
  __attribute__((target("avx2"))) std::uint32_t PackedRange(std::uint32_t i, std::uint32_t j, std::uint32_t end, double window,
                                                            std::vector<double>& acc) const {
    constexpr std::size_t kSums = 2 + (V == 3 ? 6 : 3);  // count, distance, the products (Cross)
    const std::size_t sums = cross_ == CrossKind::None ? 2 + V : kSums;
    const double* xs = strips_.X.data();
    const double* ys = strips_.Y.data();
    const __m256d px = _mm256_set1_pd(xs[i]);
    const __m256d py = _mm256_set1_pd(ys[i]);
    const __m256d edge = _mm256_set1_pd(-window);
    const __m256d s2 = _mm256_set1_pd(s2_);
    const __m256d s = _mm256_set1_pd(s_);
    const __m256d low = _mm256_set1_pd(DBL_MIN);
    const __m256d interval = _mm256_set1_pd(interval_);
    const __m256d bins = _mm256_set1_pd(static_cast<double>(bins_));
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d zero = _mm256_setzero_pd();
    __m256d za[V];
    for (std::size_t v = 0; v < V; ++v) za[v] = _mm256_set1_pd(columns_[v][i]);
    const __m128i all = _mm_set1_epi32(static_cast<int>(all_));
    const __m128i pa = _mm_set1_epi32(static_cast<int>(present_[i]));
    const std::size_t width = layout_.Width(), lane_size = LaneSize();
    double* records = LineStart(acc.data());
    alignas(32) double d[4];
    alignas(32) std::int32_t k[4];
    alignas(32) double rows[2][4][4];
    for (; j + 4 <= end; j += 4) {
      const __m256d dx = _mm256_sub_pd(px, _mm256_loadu_pd(xs + j));
      if (_mm256_movemask_pd(_mm256_cmp_pd(dx, edge, _CMP_LE_OQ)) != 0) break;  // -dx >= window
      const __m256d dy = _mm256_sub_pd(py, _mm256_loadu_pd(ys + j));
      const __m256d d2 = _mm256_add_pd(_mm256_mul_pd(dx, dx), _mm256_mul_pd(dy, dy));
      const __m256d near = _mm256_cmp_pd(d2, s2, _CMP_LT_OQ);
      if (_mm256_movemask_pd(near) == 0) continue;
      if (_mm256_movemask_pd(_mm256_and_pd(near, _mm256_cmp_pd(d2, low, _CMP_LT_OQ))) != 0) break;  // hypot's range: the scalar loop
      const __m256d root = _mm256_sqrt_pd(d2);
      const int keep = _mm256_movemask_pd(_mm256_and_pd(near, _mm256_cmp_pd(root, s, _CMP_LT_OQ)));
      if (keep == 0) continue;
      const __m256d quotient = _mm256_div_pd(root, interval);
      // BinFromQuotient: the integer part plus one, or the last bin.
      _mm_store_si128(reinterpret_cast<__m128i*>(k), _mm_add_epi32(_mm256_cvttpd_epi32(_mm256_min_pd(quotient, bins)), _mm_set1_epi32(1)));
      const int last = _mm256_movemask_pd(_mm256_cmp_pd(quotient, bins, _CMP_GE_OQ));
      for (int lane = 0; lane < 4; ++lane) {
        if (last & (1 << lane)) k[lane] = bins_;
      }
      _mm256_store_pd(d, root);
      const __m128i both = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(present_.data() + j)), pa);
      const int full = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(both, all)));
      __m256d dz[V];
      for (std::size_t v = 0; v < V; ++v) dz[v] = _mm256_sub_pd(za[v], _mm256_loadu_pd(columns_[v].data() + j));
      // What each partner adds, value by value across the four partners:
      // 1, d, then the products in the order of the entries.
      __m256d add[8] = {one, root, zero, zero, zero, zero, zero, zero};
      if (cross_ == CrossKind::None) {
        for (std::size_t v = 0; v < V; ++v) add[2 + v] = _mm256_mul_pd(dz[v], dz[v]);
      } else {
        std::size_t at = 2;
        for (std::size_t a = 0; a < V; ++a) {
          for (std::size_t b = a; b < V; ++b) add[at++] = _mm256_mul_pd(dz[a], dz[b]);
        }
      }
      // Four values of four partners into four partners' runs of four values.
      for (int g = 0; g < 2; ++g) {
        const __m256d t0 = _mm256_unpacklo_pd(add[4 * g], add[4 * g + 1]);
        const __m256d t1 = _mm256_unpackhi_pd(add[4 * g], add[4 * g + 1]);
        const __m256d t2 = _mm256_unpacklo_pd(add[4 * g + 2], add[4 * g + 3]);
        const __m256d t3 = _mm256_unpackhi_pd(add[4 * g + 2], add[4 * g + 3]);
        _mm256_store_pd(rows[g][0], _mm256_permute2f128_pd(t0, t2, 0x20));
        _mm256_store_pd(rows[g][1], _mm256_permute2f128_pd(t1, t3, 0x20));
        _mm256_store_pd(rows[g][2], _mm256_permute2f128_pd(t0, t2, 0x31));
        _mm256_store_pd(rows[g][3], _mm256_permute2f128_pd(t1, t3, 0x31));
      }
      for (int lane = 0; lane < 4; ++lane) {
        if (!(keep & (1 << lane))) continue;
        const std::uint32_t partner = j + static_cast<std::uint32_t>(lane);
        double* record = records + (partner & (detail::kLanes - 1)) * lane_size + static_cast<std::size_t>(k[lane]) * width;
        if (!(full & (1 << lane))) {
          AddPair(i, partner, d[lane], record);
          continue;
        }
        _mm256_storeu_pd(record, _mm256_add_pd(_mm256_loadu_pd(record), _mm256_load_pd(rows[0][lane])));
        if (sums > 4) _mm256_storeu_pd(record + 4, _mm256_add_pd(_mm256_loadu_pd(record + 4), _mm256_load_pd(rows[1][lane])));
      }
    }
    return j;
  }
#endif

#if defined(__x86_64__)
  // PlainRange's pairs eight partners at a time on AVX-512, for two or three
  // variables. The geometry of the eight is PackedRange's (the scalar loop's
  // operations, each rounded on its own: the same pairs in the same bins);
  // then each pair is filed without a branch: its differences as one vector,
  // [1, d, products] as one product of two permutations of it (1·1, d·1 and
  // dzi·dzj: exactly the scalar values), added to the first eight doubles of
  // its record under the mask of what it carries (head_: all of them
  // without gaps, else the products of the entries measured at both
  // points); the count and distance of each such entry (tail_) only in a
  // block with gaps. A partner that is not kept goes to record 0 of its
  // copy, which is never read. The eight partners of a block are in eight
  // different copies, and every copy takes its pairs in the scalar loop's
  // order, adding exactly the scalar loop's terms (a masked-off lane adds
  // nothing): the same bits.
  template <std::size_t V>
  __attribute__((target("avx512f,avx512vl"))) std::uint32_t WideRange(std::uint32_t i, std::uint32_t j, std::uint32_t end, double window,
                                                                     std::vector<double>& acc) const {
    const std::size_t entries = entries_.size();
    const double* xs = strips_.X.data();
    const double* ys = strips_.Y.data();
    const double* zs = values_.data();
    const std::uint32_t* present = present_.data();
    const __m512d px = _mm512_set1_pd(xs[i]);
    const __m512d py = _mm512_set1_pd(ys[i]);
    const __m512d edge = _mm512_set1_pd(-window);
    const __m512d s2 = _mm512_set1_pd(s2_);
    const __m512d s = _mm512_set1_pd(s_);
    const __m512d low = _mm512_set1_pd(DBL_MIN);
    const __m512d interval = _mm512_set1_pd(interval_);
    const __m512d bins = _mm512_set1_pd(static_cast<double>(bins_));
    const __m256i one_i = _mm256_set1_epi32(1);
    const __m256i bins_i = _mm256_set1_epi32(bins_);
    const __m512d one = _mm512_set1_pd(1.0);
    constexpr __mmask8 kValues = (1u << V) - 1;
    const __m512d za = _mm512_maskz_loadu_pd(kValues, zs + static_cast<std::size_t>(i) * V);
    // [1, d, dz...] · [1, 1, dz...] in the order of the entries; source
    // lanes 0..7 are the differences, 8 is 1 and 9 is d.
    __m512i left, right;
    if (cross_ == CrossKind::None) {
      left = V == 3 ? _mm512_set_epi64(0, 0, 0, 2, 1, 0, 9, 8) : _mm512_set_epi64(0, 0, 0, 0, 1, 0, 9, 8);
      right = V == 3 ? _mm512_set_epi64(0, 0, 0, 2, 1, 0, 8, 8) : _mm512_set_epi64(0, 0, 0, 0, 1, 0, 8, 8);
    } else {
      left = V == 3 ? _mm512_set_epi64(2, 1, 1, 0, 0, 0, 9, 8) : _mm512_set_epi64(0, 0, 0, 1, 0, 0, 9, 8);
      right = V == 3 ? _mm512_set_epi64(2, 2, 1, 2, 1, 0, 8, 8) : _mm512_set_epi64(0, 0, 0, 1, 1, 0, 8, 8);
    }
    const __m256i pa = _mm256_set1_epi32(static_cast<int>(present[i]));
    const __m256i all = _mm256_set1_epi32(static_cast<int>(all_));
    const std::size_t width = layout_.Width(), lane_size = LaneSize();
    const std::size_t count = layout_.Count();
    const __mmask8 ones = static_cast<__mmask8>((1u << entries) - 1);  // count lanes of the tail's first eight
    const __mmask8 full = static_cast<__mmask8>(head_[all_]);           // the lanes of [1, d, products]
    double* records = LineStart(acc.data());
    alignas(64) double d[8];
    alignas(32) std::int32_t k[8];
    alignas(32) std::uint32_t both[8];
    alignas(64) std::int64_t at[8];  // each lane's record, from `records`
    // The offset of copy (j + lane) % 8, for j % 8 = 0..7: lanes 0..7 of the vector at j % 8.
    alignas(64) std::int64_t copies[16];
    for (std::size_t c = 0; c < 16; ++c) copies[c] = static_cast<std::int64_t>((c & (detail::kLanes - 1)) * lane_size);
    const __m512i width_v = _mm512_set1_epi64(static_cast<long long>(width));
    for (; j + 8 <= end; j += 8) {
      const __m512d dx = _mm512_sub_pd(px, _mm512_loadu_pd(xs + j));
      // The partners from the first with -dx >= window on are not visited
      // (the strips are x-sorted: all after it are beyond as well); the
      // block's others are, and the scalar loop goes on at that partner.
      const __mmask8 before = static_cast<__mmask8>(~_mm512_cmp_pd_mask(dx, edge, _CMP_LE_OQ));
      if (before == 0) break;
      const bool edge_block = before != 0xFF;
      const std::uint32_t edge_at = j + static_cast<std::uint32_t>(__builtin_popcount(before));
      const __m512d dy = _mm512_sub_pd(py, _mm512_loadu_pd(ys + j));
      const __m512d d2 = _mm512_add_pd(_mm512_mul_pd(dx, dx), _mm512_mul_pd(dy, dy));
      const __mmask8 near = _mm512_mask_cmp_pd_mask(before, d2, s2, _CMP_LT_OQ);
      if (near == 0) {
        if (edge_block) return edge_at;
        continue;
      }
      if (_mm512_mask_cmp_pd_mask(near, d2, low, _CMP_LT_OQ) != 0) break;  // hypot's range: the scalar loop
      const __m512d root = _mm512_maskz_sqrt_pd(0xFF, d2);  // the masked forms: GCC 12 warns of the others' undefined source
      const __mmask8 keep = _mm512_mask_cmp_pd_mask(near, root, s, _CMP_LT_OQ);
      if (keep == 0) {
        if (edge_block) return edge_at;
        continue;
      }
      const __m512d quotient = _mm512_div_pd(root, interval);
      // BinFromQuotient: the integer part plus one, at most the last bin; 0 where not kept.
      const __m256i whole = _mm512_maskz_cvttpd_epi32(keep, _mm512_maskz_min_pd(0xFF, quotient, bins));
      _mm256_store_si256(reinterpret_cast<__m256i*>(k), _mm256_mask_min_epi32(whole, keep, _mm256_add_epi32(whole, one_i), bins_i));
      _mm512_store_pd(d, root);
      _mm512_store_si512(at, _mm512_add_epi64(_mm512_loadu_si512(copies + (j & (detail::kLanes - 1))),
                                              _mm512_maskz_mul_epu32(0xFF, _mm512_maskz_cvtepu32_epi64(0xFF, _mm256_load_si256(reinterpret_cast<const __m256i*>(k))), width_v)));
      const __m256i pb = _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(present + j)), pa);
      _mm256_store_si256(reinterpret_cast<__m256i*>(both), pb);
      const __mmask8 gaps = static_cast<__mmask8>(keep & ~_mm256_cmpeq_epi32_mask(pb, all));
      if (gaps == 0) {
        // Every kept pair has every variable: whole adds of eight doubles,
        // the lanes after the products zero (adding +0 or -0 to a sum that
        // starts at +0 leaves its bits; eight doubles never pass the end of
        // a record, whose width is at least eight).
        for (int lane = 0; lane < 8; ++lane) {
          const std::size_t partner = j + static_cast<std::size_t>(lane);
          double* record = records + at[lane];
          const __m512d dz = _mm512_sub_pd(za, _mm512_maskz_loadu_pd(kValues, zs + partner * V));
          const __m512d extra = _mm512_mask_blend_pd(0x2, one, _mm512_set1_pd(d[lane]));
          const __m512d add = _mm512_mul_pd(_mm512_maskz_permutex2var_pd(full, dz, left, extra), _mm512_permutex2var_pd(dz, right, extra));
          _mm512_storeu_pd(record, _mm512_add_pd(_mm512_loadu_pd(record), add));
        }
        if (edge_block) return edge_at;
        continue;
      }
      for (int lane = 0; lane < 8; ++lane) {
        const std::size_t partner = j + static_cast<std::size_t>(lane);
        double* record = records + at[lane];
        const __m512d dz = _mm512_sub_pd(za, _mm512_maskz_loadu_pd(kValues, zs + partner * V));
        const __m512d extra = _mm512_mask_blend_pd(0x2, one, _mm512_set1_pd(d[lane]));
        const __m512d add = _mm512_mul_pd(_mm512_permutex2var_pd(dz, left, extra), _mm512_permutex2var_pd(dz, right, extra));
        const __mmask8 head = static_cast<__mmask8>(head_[both[lane]]);
        _mm512_mask_storeu_pd(record, head, _mm512_add_pd(_mm512_maskz_loadu_pd(head, record), add));
      }
      // The count and distance of each entry a pair with gaps carries: [1 × entries, d × entries].
      for (int lane = 0; lane < 8; ++lane) {
        if (!(gaps & (1 << lane))) continue;
        double* tail = records + at[lane] + count;
        const unsigned m = tail_[both[lane]];
        const __m512d dv = _mm512_set1_pd(d[lane]);
        const __m512d first = _mm512_mask_blend_pd(ones, dv, one);
        const __mmask8 m1 = static_cast<__mmask8>(m & 0xFF);
        _mm512_mask_storeu_pd(tail, m1, _mm512_add_pd(_mm512_maskz_loadu_pd(m1, tail), first));
        const __mmask8 m2 = static_cast<__mmask8>(m >> 8);
        if (m2 != 0) _mm512_mask_storeu_pd(tail + 8, m2, _mm512_add_pd(_mm512_maskz_loadu_pd(m2, tail + 8), dv));
      }
      if (edge_block) return edge_at;
    }
    return j;
  }

#endif

  // A kept pair (d < s) into its bin of the omnidirectional set and of every direction it belongs to.
  void FilePair(std::uint32_t i, std::uint32_t j, double dx, double dy, double d2, double d, double quotient, std::vector<double>& acc) const {
    const std::size_t k = static_cast<std::size_t>(detail::BinFromQuotient(quotient, bins_));
    double* base = LineStart(acc.data()) + (j & (lanes_ - 1)) * LaneSize() + k * layout_.Width();
    AddPair(i, j, d, base);
    for (std::size_t t = 0; t < directions_.size(); ++t) {
      if (detail::InDirection(directions_[t], dx, dy, d2)) AddPair(i, j, d, base + (1 + t) * SetSize());
    }
  }


  // A pair at which every variable is measured, of a run with neither the
  // robust sums nor pseudo-cross terms, for `V` variables: the shared count
  // and distance and every entry's product, unrolled. The same sums in the
  // same order as AddPair's general path.
  template <std::size_t V>
  void AddFull(const double* za, const double* zb, double d, double* record) const {
    double dz[V];
    for (std::size_t v = 0; v < V; ++v) dz[v] = za[v] - zb[v];
    record[0] += 1.0;
    record[1] += d;
    double* sums = record + 2;
    if (cross_ == CrossKind::None) {
      for (std::size_t v = 0; v < V; ++v) sums[v] += dz[v] * dz[v];
      return;
    }
    for (std::size_t i = 0; i < V; ++i) {
      for (std::size_t j = i; j < V; ++j) *sums++ += dz[i] * dz[j];
    }
  }

  void AddPair(std::uint32_t a, std::uint32_t b, double d, double* record) const {
    const double* za = values_.data() + static_cast<std::size_t>(a) * variables_;
    const double* zb = values_.data() + static_cast<std::size_t>(b) * variables_;
    if (plain_ && (present_[a] & present_[b]) == all_) {
      switch (variables_) {
        case 1: return AddFull<1>(za, zb, d, record);
        case 2: return AddFull<2>(za, zb, d, record);
        case 3: return AddFull<3>(za, zb, d, record);
        case 4: return AddFull<4>(za, zb, d, record);
        default: break;
      }
    }
    double dz[kMaxVariables];
    for (std::size_t v = 0; v < variables_; ++v) dz[v] = za[v] - zb[v];
    const bool full = (present_[a] & present_[b]) == all_;
    const std::size_t count = layout_.Count(), distance = layout_.Distance();
    if (full) {
      record[0] += 1.0;
      record[1] += d;
    }
    for (std::size_t e = 0; e < entries_.size(); ++e) {
      const Entry& entry = entries_[e];
      if (!entry.Shared) continue;
      if (full) {
        record[2 + e] += dz[entry.First] * dz[entry.Second];
      } else if (!std::isnan(dz[entry.First]) && !std::isnan(dz[entry.Second])) {
        record[2 + e] += dz[entry.First] * dz[entry.Second];
        record[count + e] += 1.0;
        record[distance + e] += d;
      }
    }
    if (layout_.Robust) {
      for (std::size_t v = 0; v < variables_; ++v) {
        if (!std::isnan(dz[v])) record[layout_.Root() + v] += detail::RootDifference(dz[v]);
      }
    }
    if (cross_ == CrossKind::Pseudo) {
      const double* ca = centred_.data() + static_cast<std::size_t>(a) * variables_;
      const double* cb = centred_.data() + static_cast<std::size_t>(b) * variables_;
      for (std::size_t e = 0; e < entries_.size(); ++e) {
        const Entry& entry = entries_[e];
        if (entry.Shared) continue;
        for (const double t : {ca[entry.First] - cb[entry.Second], cb[entry.First] - ca[entry.Second]}) {
          if (std::isnan(t)) continue;
          record[2 + e] += t * t;
          record[count + e] += 1.0;
          record[distance + e] += d;
        }
      }
    }
  }

  const Strips& strips_;
  const std::vector<Entry>& entries_;
  Layout layout_;
  CrossKind cross_;
  std::size_t variables_;
  std::vector<double> values_;
  std::vector<double> centred_;  // pseudo-cross only: values less their variable's mean
  std::vector<std::uint32_t> present_;
  std::uint32_t all_ = 0;
  double s_ = 0, s2_ = 0, interval_ = 0;
  std::int32_t bins_ = 0;
  bool geometric_ = false;
  std::vector<detail::DirectionTest> directions_;
  std::size_t lanes_ = 1;
  bool plain_ = false;
  bool packed_ = false;                       // PackedRange takes PlainRange's blocks of four partners
  bool wide_ = false;                         // WideRange takes PlainRange's blocks of eight partners (AVX-512)
  std::uint16_t head_[8] = {}, tail_[8] = {};  // wide_: the lanes each pair adds, by the variables at both points
  std::vector<std::vector<double>> columns_;  // packed_: each variable's values in the strips' order
};

// Adds entry e's sums of `set` of every chunk, in chunk order, to `series`.
void AddSet(std::vector<LagBin>& series, const std::vector<std::vector<double>>& chunks, std::size_t set, std::size_t lanes,
            std::size_t laneSize, const Layout& layout, const Entry& entry, std::size_t e, std::size_t variable) {
  std::vector<double> counts(series.size(), 0.0);
  for (const std::vector<double>& acc : chunks) {
    for (std::size_t lane = 0; lane < lanes; ++lane) {
    for (std::size_t k = 1; k < series.size(); ++k) {
      const double* record = LineStart(acc.data()) + (set * lanes + lane) * laneSize + k * layout.Width();
      LagBin& bin = series[k];
      if (entry.Shared) {
        counts[k] += record[0];
        bin.SumDistance += record[1];
      }
      counts[k] += record[layout.Count() + e];
      bin.SumDistance += record[layout.Distance() + e];
      bin.SumSquaredDifference += record[2 + e];
      if (layout.Robust) bin.SumRootDifference += record[layout.Root() + variable];
    }
    }
  }
  for (std::size_t k = 1; k < series.size(); ++k) series[k].PairCount = static_cast<std::int64_t>(counts[k]);
}

std::string NameOf(const MultiVariogram& result, std::size_t v) {
  return v < result.Names.size() && !result.Names[v].empty() ? result.Names[v] : "variable " + std::to_string(v + 1);
}

}  // namespace

const VariablePairVariogram* MultiVariogram::Find(std::size_t i, std::size_t j) const {
  if (i > j) std::swap(i, j);
  for (const VariablePairVariogram& pair : Pairs) {
    if (pair.First == i && pair.Second == j) return &pair;
  }
  return nullptr;
}

std::string CrossKindName(CrossKind cross) {
  switch (cross) {
    case CrossKind::Cross: return "cross-variogram";
    case CrossKind::Pseudo: return "pseudo-cross-variogram";
    case CrossKind::None: return "direct variograms only";
  }
  return "?";
}

namespace {

std::size_t WalkMemory(std::size_t points, std::size_t variables, const BinGrid& grid, const VariogramOptions& options, CrossKind cross) {
  const std::size_t bins = static_cast<std::size_t>(std::max(0, grid.BinCount)) + 1;
  const std::size_t entries = EntriesOf(variables, cross).size();
  const Layout layout{entries, variables, options.Estimate == Estimator::CressieHawkins};
  // The values by point, and a second table: centred (pseudo-cross) or in columns (the packed loop).
  const std::size_t tables = 2;
  return detail::StripBytes(points) + points * (tables * variables * sizeof(double) + sizeof(std::uint32_t)) +
         ChunkCount(grid) * (SetCount(options) * detail::LanesFor(bins - 1) * bins * layout.Width() + kLineDoubles) * sizeof(double) +
         entries * SetCount(options) * bins * sizeof(LagBin);
}

}  // namespace

std::size_t VariogramsMemory(std::size_t points, std::size_t variables, const BinGrid& grid, const VariogramOptions& options,
                             CrossKind cross) {
  return variables <= 1 ? VariogramMemory(points, grid, options) : WalkMemory(points, variables, grid, options, cross);
}

namespace {

// Whether the plan's walk takes `samples` with `options`: points without an
// elevation, and directions and pairs the plan's engine takes.
bool InThePlan(const SampleSet& samples, const VariogramOptions& options) {
  return !samples.HasElevation() && FitsThePlan(options);
}

std::size_t MemoryFor(const SampleSet& samples, const BinGrid& grid, const VariogramOptions& options, CrossKind cross) {
  const std::size_t variables = samples.VariableCount();
  if (InThePlan(samples, options)) return WalkMemory(samples.size(), variables, grid, options, cross);
  return detail::Sums3dMemory(samples.size(), variables, EntriesOf(variables, cross).size(), grid, options);
}

}  // namespace

Outcome<MultiVariogram> CalculateVariograms(const SampleSet& samples, const BinGrid& grid, const VariogramOptions& options,
                                            CrossKind cross, const Progress& progress, std::stop_token stop,
                                            const EngineSettings& settings) {
  const std::size_t variables = samples.VariableCount();
  MultiVariogram result;
  result.Grid = grid;
  result.Options = options;
  result.Cross = cross;
  result.Variables = variables;
  for (std::size_t v = 0; v < variables; ++v) result.Names.push_back(v < samples.ValueNames.size() ? samples.ValueNames[v] : "");

  if (variables == 1) {
    Outcome<Variogram> one = InThePlan(samples, options)
                                 ? CalculateVariogram(std::span<const SamplePoint>(samples.Points), grid, options, progress, stop, settings)
                                 : CalculateVariogram3d(samples, grid, options, progress, stop, settings);
    if (one.Cancelled) return Outcome<MultiVariogram>::Stopped();
    if (!one) return Outcome<MultiVariogram>::Failure(one.Problem);
    VariablePairVariogram pair;
    pair.Result = std::move(*one);
    for (const LagBin& bin : pair.Result.Bins) pair.Pairs += bin.PairCount;
    result.Pairs.push_back(std::move(pair));
    return Outcome<MultiVariogram>::Of(std::move(result));
  }
  return detail::WalkVariograms(samples, grid, options, cross, progress, stop, settings);
}

namespace detail {

Outcome<MultiVariogram> WalkVariograms(const SampleSet& samples, const BinGrid& grid, const VariogramOptions& options, CrossKind cross,
                                       const Progress& progress, std::stop_token stop, const EngineSettings& settings) {
  const detail::Clock::time_point start = detail::Clock::now();
  const std::size_t variables = samples.VariableCount();
  MultiVariogram result;
  result.Grid = grid;
  result.Options = options;
  result.Cross = cross;
  result.Variables = variables;
  for (std::size_t v = 0; v < variables; ++v) result.Names.push_back(v < samples.ValueNames.size() ? samples.ValueNames[v] : "");
  if (variables > kMaxVariables) {
    return Outcome<MultiVariogram>::Failure("One calculation takes at most " + std::to_string(kMaxVariables) + " variables; " +
                                            std::to_string(variables) + " were given.");
  }
  for (const std::vector<double>& values : samples.MoreValues) {
    if (values.size() != samples.size()) {
      return Outcome<MultiVariogram>::Failure("A variable has " + std::to_string(values.size()) + " values for " +
                                              std::to_string(samples.size()) + " points.");
    }
  }
  if (std::string problem = CheckVariogramOptions(options); !problem.empty()) return Outcome<MultiVariogram>::Failure(problem);
  const bool plan = InThePlan(samples, options);
  if (!plan) {
    if (std::string problem = CheckSampleOptions(samples, options); !problem.empty()) return Outcome<MultiVariogram>::Failure(problem);
  }
  const bool robust = options.Estimate == Estimator::CressieHawkins;
  if (robust && cross != CrossKind::None) {
    return Outcome<MultiVariogram>::Failure(
        "The Cressie-Hawkins estimator is defined for direct variograms only, not for cross-variograms: take the classical "
        "estimator, or ask for the direct variograms alone.");
  }

  const std::vector<Entry> entries = EntriesOf(variables, cross);
  const Layout layout{entries.size(), variables, robust};
  const std::size_t needed = MemoryFor(samples, grid, options, cross);
  const std::size_t limit = settings.MemoryLimit > 0 ? settings.MemoryLimit : DefaultMemoryLimit();
  if (needed > limit) {
    return Outcome<MultiVariogram>::Failure(
        "This calculation would need about " + MemoryText(static_cast<double>(needed)) + " of working memory (" +
        FormatNumber(static_cast<double>(grid.BinCount), NumberPattern::Whole) + " bins, " + std::to_string(entries.size()) +
        " variograms in " + std::to_string(SetCount(options)) + " series, " +
        FormatNumber(static_cast<double>(samples.size()), NumberPattern::Whole) + " points); at most " +
        MemoryText(static_cast<double>(limit)) + (settings.MemoryLimit > 0 ? "" : " (half of this computer's memory)") +
        " may be used. Choose a larger bin interval, a smaller maximum distance, fewer directions or fewer variables.");
  }

  try {
    for (const Entry& entry : entries) {
      VariablePairVariogram pair;
      pair.First = entry.First;
      pair.Second = entry.Second;
      pair.Result = detail::EmptyVariogram(grid, options);
      result.Pairs.push_back(std::move(pair));
    }
    if (CanBin(grid) && samples.size() >= 2 && !plan) {
      const unsigned hardware = settings.Threads > 0 ? settings.Threads : std::max(1u, std::thread::hardware_concurrency());
      if (!detail::AddSums3d(samples, grid, options, cross, result.Pairs, hardware, progress, settings.ProgressInterval, start, stop)) {
        return Outcome<MultiVariogram>::Stopped();
      }
    } else if (CanBin(grid) && samples.size() >= 2) {
      const unsigned hardware = settings.Threads > 0 ? settings.Threads : std::max(1u, std::thread::hardware_concurrency());
      const Strips strips = detail::BuildStrips(samples.Points, grid.MaxDistance, hardware, stop);
      if (stop.stop_requested()) return Outcome<MultiVariogram>::Stopped();
      const std::vector<double> work = detail::StripWork(strips);
      const double total_work = std::accumulate(work.begin(), work.end(), 0.0);
      const Outcome<PairKernel> kernel = ChooseKernel(settings.Kernel);
      if (!kernel) return Outcome<MultiVariogram>::Failure(kernel.Problem);
      const bool packed = *kernel == PairKernel::Avx2 || *kernel == PairKernel::Avx512;
      const MultiEngine engine(strips, samples, grid, options, entries, layout, cross, packed, *kernel == PairKernel::Avx512);
      const std::size_t chunk_count = ChunkCount(grid);
      const std::vector<std::size_t> bounds = detail::ChunkBounds(work, chunk_count);
      std::vector<std::vector<double>> partial(chunk_count, std::vector<double>(SetCount(options) * engine.SetSize() + kLineDoubles, 0.0));
      detail::RunChunks(chunk_count, total_work, hardware, progress, settings.ProgressInterval, start, stop,
                        [&](std::size_t c, std::atomic<double>* done) { engine.Run(bounds[c], bounds[c + 1], work, partial[c], done, stop); });
      if (stop.stop_requested()) return Outcome<MultiVariogram>::Stopped();
      for (std::size_t e = 0; e < entries.size(); ++e) {
        Variogram& v = result.Pairs[e].Result;
        AddSet(v.Bins, partial, 0, engine.Lanes(), engine.LaneSize(), layout, entries[e], e, entries[e].First);
        for (std::size_t t = 0; t < v.Directions.size(); ++t) {
          AddSet(v.Directions[t].Bins, partial, 1 + t, engine.Lanes(), engine.LaneSize(), layout, entries[e], e, entries[e].First);
        }
      }
    }
    bool gaps = false;
    for (const std::vector<double>& values : samples.MoreValues) {
      gaps = gaps || std::any_of(values.begin(), values.end(), [](double z) { return std::isnan(z); });
    }
    for (const SamplePoint& p : samples.Points) gaps = gaps || std::isnan(p.Value);
    for (VariablePairVariogram& pair : result.Pairs) {
      detail::FinishBins(pair.Result);
      for (const LagBin& bin : pair.Result.Bins) pair.Pairs += bin.PairCount;
      for (std::string& note : pair.Result.Notes) result.Notes.push_back(std::move(note));
      pair.Result.Notes.clear();
    }
    if (gaps) {
      std::string note = "The variables are not all measured at every point, so the variograms use different pairs:";
      for (std::size_t e = 0; e < result.Pairs.size(); ++e) {
        const VariablePairVariogram& pair = result.Pairs[e];
        const bool terms = cross == CrossKind::Pseudo && pair.First != pair.Second;
        note += (e == 0 ? " " : ", ") + NameOf(result, pair.First) +
                (pair.First == pair.Second ? "" : (terms ? " ~ " : " x ") + NameOf(result, pair.Second)) + ": " +
                FormatNumber(static_cast<double>(pair.Pairs), NumberPattern::Whole) +
                (terms ? (pair.Pairs == 1 ? " term" : " terms") : (pair.Pairs == 1 ? " pair" : " pairs"));
      }
      result.Notes.push_back(note + ".");
    }
    if (std::string note = detail::CoordinateResolutionNote(samples.Points, grid.BinInterval, "bins"); !note.empty()) {
      result.Notes.push_back(std::move(note));
    }
    return Outcome<MultiVariogram>::Of(std::move(result));
  } catch (const std::bad_alloc&) {
    return Outcome<MultiVariogram>::Failure(detail::CalculationMemoryFailure(
        needed, "a larger bin interval, a smaller maximum distance, fewer directions or fewer variables"));
  }
}

}  // namespace detail
}  // namespace kardelo
