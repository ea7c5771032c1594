// The AVX-512 kernel of the 3-D engine: eight partners at a time, every
// pair or the pairs between holes, omnidirectionally and in 3-D directions.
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

// The unmasked forms of several packed operations trip a false GCC 12
// warning (an undefined source operand); masked with all lanes they are the same.
constexpr __mmask8 kAll = 0xFF;

__attribute__((target("avx512f"))) inline __m256d Upper(__m512d v) { return _mm512_maskz_extractf64x4_pd(0xF, v, 1); }
__attribute__((target("avx512f"))) inline __m256d Lower(__m512d v) { return _mm512_maskz_extractf64x4_pd(0xF, v, 0); }

// Each direction's constants, broadcast once.
struct Direction8 {
  __m512d PlanSin, PlanCos, PlanCos2, PlanBand, Sin, Cos, Cos2, Band;
  bool Tilted;
};

// Adds add[lane] of each lane in `lanes` to its record: record `at[lane]` from `base`.
__attribute__((target("avx512f"))) inline void AddLanes(BinRecord* base, unsigned lanes, const std::int32_t* at, const __m256d* add) {
  while (lanes) {
    const int lane = __builtin_ctz(lanes);
    lanes &= lanes - 1;
    double* r = &base[at[lane]].SumDistance;
    _mm256_store_pd(r, _mm256_add_pd(_mm256_load_pd(r), add[lane]));
  }
}

template <bool kDirections, bool kHoles>
__attribute__((target("avx512f"))) std::uint32_t Avx512Block3dOf(const Scan3d& scan, std::uint32_t i, std::uint32_t j,
                                                                 std::uint32_t end, double limit, Accumulator& acc) {
  const double* xs = scan.X;
  const double* ys = scan.Y;
  const double* zs = scan.Z;
  const double* vs = scan.Value;
  const double* keys = scan.Key;
  const std::uint32_t* holes = scan.Hole;
  const __m512d pxv = _mm512_set1_pd(xs[i]), pyv = _mm512_set1_pd(ys[i]), pzv = _mm512_set1_pd(zs[i]);
  const __m512d pvv = _mm512_set1_pd(vs[i]), pkv = _mm512_set1_pd(keys[i]), limitv = _mm512_set1_pd(limit);
  const __m256i holev = _mm256_set1_epi32(kHoles ? static_cast<int>(holes[i]) : 0);
  const __m512d s2v = _mm512_set1_pd(scan.S2), sv = _mm512_set1_pd(scan.S), intervalv = _mm512_set1_pd(scan.Interval);
  const __m512d reciprocalv = _mm512_set1_pd(scan.Reciprocal), slackv = _mm512_set1_pd(kQuotientSlack);
  const bool by_reciprocal = scan.Reciprocal != 0;
  const __m512d onev = _mm512_set1_pd(1.0), binsv = _mm512_set1_pd(scan.Bins), zerov = _mm512_setzero_pd();
  // Squares below this take the scalar filing: the root of a smaller one
  // is not the separation, or a direction's tests would scale it.
  const __m512d dumpv = _mm512_set_pd(acc.Dump(7), acc.Dump(6), acc.Dump(5), acc.Dump(4), acc.Dump(3), acc.Dump(2), acc.Dump(1), acc.Dump(0));
  const __m512d floorv = _mm512_set1_pd(kDirections ? kDirectionSquareLow : DBL_MIN);
  const std::size_t directions = kDirections ? scan.Directions.size() : 0;
  Direction8 dir[kMaxDirections];
  for (std::size_t d = 0; d < directions; ++d) {
    const DipTest& t = scan.Directions[d];
    dir[d] = {_mm512_set1_pd(t.Plan.Sin), _mm512_set1_pd(t.Plan.Cos), _mm512_set1_pd(t.Plan.CosSquared),
              _mm512_set1_pd(t.Plan.Band), _mm512_set1_pd(t.Sin),      _mm512_set1_pd(t.Cos),
              _mm512_set1_pd(t.CosSquared), _mm512_set1_pd(t.Band),    t.Tilted};
  }
  BinRecord* records = acc.Records();
  const std::size_t stride = acc.SetStride();
  const bool robust = scan.Robust;
  alignas(64) double dx_[8], dy_[8], dz_[8], dxy2_[8], h2_[8], dv_[8];
  alignas(32) std::int32_t at[8], omni[8];
  for (; j + 8 <= end; j += 8) {
    const __mmask8 beyond =
        _mm512_cmp_pd_mask(_mm512_maskz_sub_pd(kAll, _mm512_loadu_pd(keys + j), pkv), limitv, _CMP_GE_OQ);
    const unsigned stop = beyond;
    if (stop & 1u) return j;  // sorted: every later partner is beyond too
    const __m512d dx = _mm512_maskz_sub_pd(kAll, pxv, _mm512_loadu_pd(xs + j));
    const __m512d dy = _mm512_maskz_sub_pd(kAll, pyv, _mm512_loadu_pd(ys + j));
    const __m512d dz = _mm512_maskz_sub_pd(kAll, pzv, _mm512_loadu_pd(zs + j));
    const __m512d dxy2 = _mm512_maskz_add_pd(kAll, _mm512_maskz_mul_pd(kAll, dx, dx), _mm512_maskz_mul_pd(kAll, dy, dy));
    const __m512d h2 = _mm512_maskz_add_pd(kAll, dxy2, _mm512_maskz_mul_pd(kAll, dz, dz));
    unsigned keep = static_cast<unsigned>(_mm512_mask_cmp_pd_mask(static_cast<__mmask8>(~beyond), h2, s2v, _CMP_LT_OQ));
    if constexpr (kHoles) {
      const __m256i same = _mm256_cmpeq_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(holes + j)), holev);
      keep &= ~static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(same)));
    }
    if (keep) {
      __mmask8 packed = _mm512_cmp_pd_mask(h2, floorv, _CMP_GE_OQ);
      if constexpr (kDirections) {
        // A pair with no horizontal separation passes the plan's tests unscaled.
        const __mmask8 flat = _mm512_cmp_pd_mask(dx, zerov, _CMP_EQ_OQ) & _mm512_cmp_pd_mask(dy, zerov, _CMP_EQ_OQ);
        packed &= flat | _mm512_cmp_pd_mask(dxy2, floorv, _CMP_GE_OQ);
      }
      if ((packed & keep) != keep) {
        // Pair by pair, in order: with one copy of the bins the lanes share records.
        _mm512_store_pd(dx_, dx);
        _mm512_store_pd(dy_, dy);
        _mm512_store_pd(dz_, dz);
        _mm512_store_pd(dxy2_, dxy2);
        _mm512_store_pd(h2_, h2);
        _mm512_store_pd(dv_, _mm512_maskz_sub_pd(kAll, pvv, _mm512_loadu_pd(vs + j)));
        for (unsigned left = keep; left;) {
          const int lane = __builtin_ctz(left);
          left &= left - 1;
          const std::size_t copy = acc.LaneOf(j + static_cast<std::uint32_t>(lane));
          AddPair3d(scan, dx_[lane], dy_[lane], dz_[lane], dxy2_[lane], h2_[lane], dv_[lane], copy, acc.Records(0, copy), acc);
        }
        if (stop) return j + static_cast<std::uint32_t>(__builtin_ctz(stop));
        continue;
      }
      const __m512d h = _mm512_maskz_sqrt_pd(kAll, h2);
      const unsigned kept = keep & static_cast<unsigned>(_mm512_cmp_pd_mask(h, sv, _CMP_LT_OQ));
      if (kept) {
        // Bin min(trunc(q), Bins - 1) + 1, or Bins from q >= Bins, plus the offset of the lane's copy.
        __m512d q;
        if (by_reciprocal) {
          // The product, unless a kept lane's lies too near a whole number (kQuotientSlack).
          q = _mm512_maskz_mul_pd(kAll, h, reciprocalv);
          const __m512d off = _mm512_abs_pd(
              _mm512_maskz_sub_pd(kAll, q, _mm512_maskz_roundscale_pd(kAll, q, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC)));
          if (_mm512_mask_cmp_pd_mask(static_cast<__mmask8>(kept), off, _mm512_maskz_mul_pd(kAll, q, slackv), _CMP_NGT_UQ)) {
            q = _mm512_maskz_div_pd(kAll, h, intervalv);
          }
        } else {
          q = _mm512_maskz_div_pd(kAll, h, intervalv);
        }
        const __m512d whole =
            _mm512_maskz_roundscale_pd(kAll, _mm512_maskz_min_pd(kAll, q, binsv), _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
        const __m512d k = _mm512_maskz_add_pd(kAll, _mm512_maskz_min_pd(kAll, _mm512_maskz_add_pd(kAll, whole, onev), binsv),
                                              _mm512_loadu_pd(acc.LaneOffsets(j)));
        _mm256_store_si256(reinterpret_cast<__m256i*>(at), _mm512_maskz_cvttpd_epi32(kAll, k));
        // The omnidirectional adds of every lane, those not kept to their copy's dump record.
        const __m512d dumps = _mm512_maskz_add_pd(kAll, dumpv, _mm512_loadu_pd(acc.LaneOffsets(j)));
        _mm256_store_si256(reinterpret_cast<__m256i*>(omni),
                           _mm512_maskz_cvttpd_epi32(kAll, _mm512_mask_blend_pd(static_cast<__mmask8>(kept), dumps, k)));
        const __m512d dv = _mm512_maskz_sub_pd(kAll, pvv, _mm512_loadu_pd(vs + j));
        const __m512d dv2 = _mm512_maskz_mul_pd(kAll, dv, dv);
        const __m512d root = robust ? _mm512_maskz_sqrt_pd(kAll, _mm512_abs_pd(dv)) : _mm512_setzero_pd();
        // Each lane's record add {h, dv², 1, root}, made in registers: the
        // 128-bit blocks {h, dv²} and {1, root} of a lane side by side.
        const __m512d t0 = _mm512_maskz_unpacklo_pd(kAll, h, dv2), t1 = _mm512_maskz_unpackhi_pd(kAll, h, dv2);
        const __m512d c0 = _mm512_maskz_unpacklo_pd(kAll, onev, root), c1 = _mm512_maskz_unpackhi_pd(kAll, onev, root);
        const __m512d l02 = _mm512_maskz_shuffle_f64x2(kAll, _mm512_maskz_shuffle_f64x2(kAll, t0, c0, 0x44), _mm512_maskz_shuffle_f64x2(kAll, t0, c0, 0x44), 0xD8);
        const __m512d l46 = _mm512_maskz_shuffle_f64x2(kAll, _mm512_maskz_shuffle_f64x2(kAll, t0, c0, 0xEE), _mm512_maskz_shuffle_f64x2(kAll, t0, c0, 0xEE), 0xD8);
        const __m512d l13 = _mm512_maskz_shuffle_f64x2(kAll, _mm512_maskz_shuffle_f64x2(kAll, t1, c1, 0x44), _mm512_maskz_shuffle_f64x2(kAll, t1, c1, 0x44), 0xD8);
        const __m512d l57 = _mm512_maskz_shuffle_f64x2(kAll, _mm512_maskz_shuffle_f64x2(kAll, t1, c1, 0xEE), _mm512_maskz_shuffle_f64x2(kAll, t1, c1, 0xEE), 0xD8);
        const __m256d add[8] = {Lower(l02), Lower(l13), Upper(l02), Upper(l13), Lower(l46), Lower(l57), Upper(l46), Upper(l57)};
#pragma GCC unroll 8
        for (int lane = 0; lane < 8; ++lane) {
          double* r = &records[omni[lane]].SumDistance;
          _mm256_store_pd(r, _mm256_add_pd(_mm256_load_pd(r), add[lane]));
        }
        for (std::size_t d = 0; d < directions; ++d) {
          const Direction8& t = dir[d];
          // The plan's sector and horizontal bandwidth (every edge inside).
          const __m512d across = _mm512_maskz_sub_pd(kAll, _mm512_maskz_mul_pd(kAll, dx, t.PlanCos), _mm512_maskz_mul_pd(kAll, dy, t.PlanSin));
          const __m512d along = _mm512_maskz_add_pd(kAll, _mm512_maskz_mul_pd(kAll, dx, t.PlanSin), _mm512_maskz_mul_pd(kAll, dy, t.PlanCos));
          __mmask8 in = _mm512_mask_cmp_pd_mask(static_cast<__mmask8>(kept), _mm512_abs_pd(across), t.PlanBand, _CMP_LE_OQ);
          in = _mm512_mask_cmp_pd_mask(in, _mm512_maskz_mul_pd(kAll, along, along), _mm512_maskz_mul_pd(kAll, dxy2, t.PlanCos2), _CMP_GE_OQ);
          if (t.Tilted && in) {
            // The horizontal separation signed by the side of the azimuth,
            // square to it by the sign of dz; then the vertical bandwidth
            // and the dip's cone.
            const __m512d dxy = _mm512_maskz_sqrt_pd(kAll, dxy2);
            const __mmask8 ahead = _mm512_cmp_pd_mask(along, zerov, _CMP_GT_OQ) |
                                   (_mm512_cmp_pd_mask(along, zerov, _CMP_EQ_OQ) & _mm512_cmp_pd_mask(dz, zerov, _CMP_GE_OQ));
            const __m512d s = _mm512_mask_blend_pd(ahead, _mm512_maskz_sub_pd(kAll, zerov, dxy), dxy);
            const __m512d off = _mm512_maskz_sub_pd(kAll, _mm512_maskz_mul_pd(kAll, dz, t.Cos), _mm512_maskz_mul_pd(kAll, s, t.Sin));
            const __m512d c = _mm512_maskz_add_pd(kAll, _mm512_maskz_mul_pd(kAll, s, t.Cos), _mm512_maskz_mul_pd(kAll, dz, t.Sin));
            in = _mm512_mask_cmp_pd_mask(in, _mm512_abs_pd(off), t.Band, _CMP_LE_OQ);
            in = _mm512_mask_cmp_pd_mask(in, _mm512_maskz_mul_pd(kAll, c, c), _mm512_maskz_mul_pd(kAll, h2, t.Cos2), _CMP_GE_OQ);
          }
          if (in) AddLanes(records + (1 + d) * stride, in, at, add);
        }
      }
    }
    if (stop) return j + static_cast<std::uint32_t>(__builtin_ctz(stop));
  }
  return j;
}

}  // namespace

__attribute__((target("avx512f"))) std::uint32_t Avx512Block3d(const Scan3d& scan, std::uint32_t i, std::uint32_t j,
                                                               std::uint32_t end, double limit, Accumulator& acc) {
  const bool directions = !scan.Directions.empty();
  if (scan.Hole) {
    return directions ? Avx512Block3dOf<true, true>(scan, i, j, end, limit, acc)
                      : Avx512Block3dOf<false, true>(scan, i, j, end, limit, acc);
  }
  return directions ? Avx512Block3dOf<true, false>(scan, i, j, end, limit, acc)
                    : Avx512Block3dOf<false, false>(scan, i, j, end, limit, acc);
}

}  // namespace kardelo::detail
