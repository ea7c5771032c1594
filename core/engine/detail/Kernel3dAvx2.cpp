// The AVX2 kernel of the 3-D engine: four partners at a time, every pair
// or the pairs between holes, omnidirectionally and in 3-D directions.
//
// Packed subtractions, products, sums, roots and quotients round exactly as
// the scalar ones do, each direction's tests are the scalar ones operation
// for operation, and each lane is added to the records of its own copy (a
// partner's copy is fixed by its index), so nothing changes but the speed.

#include <immintrin.h>

#include <cfloat>

#include "core/engine/detail/PairKernels3d.h"

namespace kardelo::detail {
namespace {

// Each direction's constants, broadcast once.
struct Direction4 {
  __m256d PlanSin, PlanCos, PlanCos2, PlanBand, Sin, Cos, Cos2, Band;
  bool Tilted;
};

// Adds {h, dv², 1, root} of each lane in `lanes` to its record: record
// `at[lane]` from `base`.
__attribute__((target("avx2"))) inline void AddLanes(BinRecord* base, unsigned lanes, const std::int32_t* at, const __m256d* add) {
  while (lanes) {
    const int lane = __builtin_ctz(lanes);
    lanes &= lanes - 1;
    double* r = &base[at[lane]].SumDistance;
    _mm256_store_pd(r, _mm256_add_pd(_mm256_load_pd(r), add[lane]));
  }
}

template <bool kDirections, bool kHoles>
__attribute__((target("avx2"))) std::uint32_t Avx2Block3dOf(const Scan3d& scan, std::uint32_t i, std::uint32_t j,
                                                            std::uint32_t end, double limit, Accumulator& acc) {
  const double* xs = scan.X;
  const double* ys = scan.Y;
  const double* zs = scan.Z;
  const double* vs = scan.Value;
  const double* keys = scan.Key;
  const std::uint32_t* holes = scan.Hole;
  const __m256d pxv = _mm256_set1_pd(xs[i]), pyv = _mm256_set1_pd(ys[i]), pzv = _mm256_set1_pd(zs[i]);
  const __m256d pvv = _mm256_set1_pd(vs[i]), pkv = _mm256_set1_pd(keys[i]), limitv = _mm256_set1_pd(limit);
  const __m128i holev = _mm_set1_epi32(kHoles ? static_cast<int>(holes[i]) : 0);
  const __m256d s2v = _mm256_set1_pd(scan.S2), sv = _mm256_set1_pd(scan.S), intervalv = _mm256_set1_pd(scan.Interval);
  const __m256d onev = _mm256_set1_pd(1.0), binsv = _mm256_set1_pd(scan.Bins), zerov = _mm256_setzero_pd();
  const __m256d signv = _mm256_set1_pd(-0.0);
  const __m256d reciprocalv = _mm256_set1_pd(scan.Reciprocal), slackv = _mm256_set1_pd(kQuotientSlack);
  const bool by_reciprocal = scan.Reciprocal != 0;
  // Squares below this take the scalar filing: the root of a smaller one
  // is not the separation, or a direction's tests would scale it.
  const __m256d dumpv = _mm256_set_pd(acc.Dump(3), acc.Dump(2), acc.Dump(1), acc.Dump(0));
  const __m256d floorv = _mm256_set1_pd(kDirections ? kDirectionSquareLow : DBL_MIN);
  const std::size_t directions = kDirections ? scan.Directions.size() : 0;
  Direction4 dir[kMaxDirections];
  for (std::size_t d = 0; d < directions; ++d) {
    const DipTest& t = scan.Directions[d];
    dir[d] = {_mm256_set1_pd(t.Plan.Sin), _mm256_set1_pd(t.Plan.Cos), _mm256_set1_pd(t.Plan.CosSquared),
              _mm256_set1_pd(t.Plan.Band), _mm256_set1_pd(t.Sin),      _mm256_set1_pd(t.Cos),
              _mm256_set1_pd(t.CosSquared), _mm256_set1_pd(t.Band),    t.Tilted};
  }
  BinRecord* records = acc.Records();
  const std::size_t stride = acc.SetStride();
  const bool robust = scan.Robust;
  alignas(32) double dx_[4], dy_[4], dz_[4], dxy2_[4], h2_[4], dv_[4];
  alignas(16) std::int32_t at[4], omni[4];
  for (; j + 4 <= end; j += 4) {
    const __m256d beyond = _mm256_cmp_pd(_mm256_sub_pd(_mm256_loadu_pd(keys + j), pkv), limitv, _CMP_GE_OQ);
    const unsigned stop = static_cast<unsigned>(_mm256_movemask_pd(beyond));
    if (stop & 1u) return j;  // sorted: every later partner is beyond too
    const __m256d dx = _mm256_sub_pd(pxv, _mm256_loadu_pd(xs + j));
    const __m256d dy = _mm256_sub_pd(pyv, _mm256_loadu_pd(ys + j));
    const __m256d dz = _mm256_sub_pd(pzv, _mm256_loadu_pd(zs + j));
    const __m256d dxy2 = _mm256_add_pd(_mm256_mul_pd(dx, dx), _mm256_mul_pd(dy, dy));
    const __m256d h2 = _mm256_add_pd(dxy2, _mm256_mul_pd(dz, dz));
    unsigned keep = static_cast<unsigned>(_mm256_movemask_pd(_mm256_andnot_pd(beyond, _mm256_cmp_pd(h2, s2v, _CMP_LT_OQ))));
    if constexpr (kHoles) {
      const __m128i same = _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(holes + j)), holev);
      keep &= ~static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(same)));
    }
    if (keep) {
      __m256d packed = _mm256_cmp_pd(h2, floorv, _CMP_GE_OQ);
      if constexpr (kDirections) {
        // A pair with no horizontal separation passes the plan's tests unscaled.
        const __m256d flat = _mm256_and_pd(_mm256_cmp_pd(dx, zerov, _CMP_EQ_OQ), _mm256_cmp_pd(dy, zerov, _CMP_EQ_OQ));
        packed = _mm256_and_pd(packed, _mm256_or_pd(flat, _mm256_cmp_pd(dxy2, floorv, _CMP_GE_OQ)));
      }
      if ((static_cast<unsigned>(_mm256_movemask_pd(packed)) & keep) != keep) {
        // Pair by pair, in order: with one copy of the bins the lanes share records.
        _mm256_store_pd(dx_, dx);
        _mm256_store_pd(dy_, dy);
        _mm256_store_pd(dz_, dz);
        _mm256_store_pd(dxy2_, dxy2);
        _mm256_store_pd(h2_, h2);
        _mm256_store_pd(dv_, _mm256_sub_pd(pvv, _mm256_loadu_pd(vs + j)));
        for (unsigned left = keep; left;) {
          const int lane = __builtin_ctz(left);
          left &= left - 1;
          const std::size_t copy = acc.LaneOf(j + static_cast<std::uint32_t>(lane));
          AddPair3d(scan, dx_[lane], dy_[lane], dz_[lane], dxy2_[lane], h2_[lane], dv_[lane], copy, acc.Records(0, copy), acc);
        }
        if (stop) return j + static_cast<std::uint32_t>(__builtin_ctz(stop));
        continue;
      }
      const __m256d h = _mm256_sqrt_pd(h2);
      const unsigned kept = keep & static_cast<unsigned>(_mm256_movemask_pd(_mm256_cmp_pd(h, sv, _CMP_LT_OQ)));
      if (kept) {
        // Bin min(trunc(q), Bins - 1) + 1, or Bins from q >= Bins, plus the offset of the lane's copy.
        __m256d q;
        if (by_reciprocal) {
          // The product, unless a kept lane's lies too near a whole number (kQuotientSlack).
          q = _mm256_mul_pd(h, reciprocalv);
          const __m256d off = _mm256_andnot_pd(signv, _mm256_sub_pd(q, _mm256_round_pd(q, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC)));
          const unsigned near = static_cast<unsigned>(_mm256_movemask_pd(_mm256_cmp_pd(off, _mm256_mul_pd(q, slackv), _CMP_NGT_UQ)));
          if (near & kept) q = _mm256_div_pd(h, intervalv);
        } else {
          q = _mm256_div_pd(h, intervalv);
        }
        const __m256d whole = _mm256_round_pd(_mm256_min_pd(q, binsv), _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
        const __m256d k = _mm256_add_pd(_mm256_min_pd(_mm256_add_pd(whole, onev), binsv), _mm256_loadu_pd(acc.LaneOffsets(j)));
        _mm_store_si128(reinterpret_cast<__m128i*>(at), _mm256_cvttpd_epi32(k));
        // The omnidirectional adds of every lane, those not kept to their copy's dump record.
        const __m256d kept_lanes = _mm256_castsi256_pd(_mm256_cmpgt_epi64(
            _mm256_and_si256(_mm256_set1_epi64x(kept), _mm256_set_epi64x(8, 4, 2, 1)), _mm256_setzero_si256()));
        const __m256d dumps = _mm256_add_pd(dumpv, _mm256_loadu_pd(acc.LaneOffsets(j)));
        _mm_store_si128(reinterpret_cast<__m128i*>(omni), _mm256_cvttpd_epi32(_mm256_blendv_pd(dumps, k, kept_lanes)));
        const __m256d dv = _mm256_sub_pd(pvv, _mm256_loadu_pd(vs + j));
        const __m256d dv2 = _mm256_mul_pd(dv, dv);
        const __m256d root = robust ? _mm256_sqrt_pd(_mm256_andnot_pd(signv, dv)) : zerov;
        const __m256d pairs_lo = _mm256_unpacklo_pd(h, dv2), pairs_hi = _mm256_unpackhi_pd(h, dv2);
        const __m256d counts_lo = _mm256_unpacklo_pd(onev, root), counts_hi = _mm256_unpackhi_pd(onev, root);
        const __m256d add[4] = {_mm256_permute2f128_pd(pairs_lo, counts_lo, 0x20), _mm256_permute2f128_pd(pairs_hi, counts_hi, 0x20),
                                _mm256_permute2f128_pd(pairs_lo, counts_lo, 0x31), _mm256_permute2f128_pd(pairs_hi, counts_hi, 0x31)};
#pragma GCC unroll 4
        for (int lane = 0; lane < 4; ++lane) {
          double* r = &records[omni[lane]].SumDistance;
          _mm256_store_pd(r, _mm256_add_pd(_mm256_load_pd(r), add[lane]));
        }
        for (std::size_t d = 0; d < directions; ++d) {
          const Direction4& t = dir[d];
          // The plan's sector and horizontal bandwidth (every edge inside).
          const __m256d across = _mm256_sub_pd(_mm256_mul_pd(dx, t.PlanCos), _mm256_mul_pd(dy, t.PlanSin));
          const __m256d along = _mm256_add_pd(_mm256_mul_pd(dx, t.PlanSin), _mm256_mul_pd(dy, t.PlanCos));
          __m256d in = _mm256_and_pd(_mm256_cmp_pd(_mm256_andnot_pd(signv, across), t.PlanBand, _CMP_LE_OQ),
                                     _mm256_cmp_pd(_mm256_mul_pd(along, along), _mm256_mul_pd(dxy2, t.PlanCos2), _CMP_GE_OQ));
          if (t.Tilted && (static_cast<unsigned>(_mm256_movemask_pd(in)) & kept)) {
            // The horizontal separation signed by the side of the azimuth,
            // square to it by the sign of dz; then the vertical bandwidth
            // and the dip's cone.
            const __m256d dxy = _mm256_sqrt_pd(dxy2);
            const __m256d ahead = _mm256_or_pd(_mm256_cmp_pd(along, zerov, _CMP_GT_OQ),
                                               _mm256_and_pd(_mm256_cmp_pd(along, zerov, _CMP_EQ_OQ), _mm256_cmp_pd(dz, zerov, _CMP_GE_OQ)));
            const __m256d s = _mm256_blendv_pd(_mm256_xor_pd(dxy, signv), dxy, ahead);
            const __m256d off = _mm256_sub_pd(_mm256_mul_pd(dz, t.Cos), _mm256_mul_pd(s, t.Sin));
            const __m256d c = _mm256_add_pd(_mm256_mul_pd(s, t.Cos), _mm256_mul_pd(dz, t.Sin));
            in = _mm256_and_pd(in, _mm256_and_pd(_mm256_cmp_pd(_mm256_andnot_pd(signv, off), t.Band, _CMP_LE_OQ),
                                                 _mm256_cmp_pd(_mm256_mul_pd(c, c), _mm256_mul_pd(h2, t.Cos2), _CMP_GE_OQ)));
          }
          const unsigned inside = kept & static_cast<unsigned>(_mm256_movemask_pd(in));
          if (inside) AddLanes(records + (1 + d) * stride, inside, at, add);
        }
      }
    }
    if (stop) return j + static_cast<std::uint32_t>(__builtin_ctz(stop));
  }
  return j;
}

}  // namespace

__attribute__((target("avx2"))) std::uint32_t Avx2Block3d(const Scan3d& scan, std::uint32_t i, std::uint32_t j, std::uint32_t end,
                                                          double limit, Accumulator& acc) {
  const bool directions = !scan.Directions.empty();
  if (scan.Hole) {
    return directions ? Avx2Block3dOf<true, true>(scan, i, j, end, limit, acc) : Avx2Block3dOf<false, true>(scan, i, j, end, limit, acc);
  }
  return directions ? Avx2Block3dOf<true, false>(scan, i, j, end, limit, acc) : Avx2Block3dOf<false, false>(scan, i, j, end, limit, acc);
}

}  // namespace kardelo::detail
