// The AVX-512 pair kernels: eight partners at a time, for the variogram
// (directions included) and for the map.
//
// Packed subtraction, products, sum, root and quotient round exactly as the
// scalar ones do, and every lane is added to its records in order, so
// nothing changes but the speed.

#include <immintrin.h>

#include "core/engine/detail/MapKernels.h"
#include "core/engine/detail/PairKernels.h"

namespace kardelo::detail {
namespace {

// The upper and lower 256 bits. The unmasked extraction and cast trip the
// same false GCC 12 warning as the operations below; masked with all lanes
// they are the same.
__attribute__((target("avx512f"))) inline __m256d Upper(__m512d v, int) { return _mm512_maskz_extractf64x4_pd(0xF, v, 1); }
__attribute__((target("avx512f"))) inline __m256d Lower(__m512d v) { return _mm512_maskz_extractf64x4_pd(0xF, v, 0); }

}  // namespace

// The kernel with or without directions: without, the compiler keeps no
// direction constants in registers.
template <bool kWithDirections>
__attribute__((target("avx512f"))) inline std::uint32_t Avx512BlockOf(const PairScan& scan, double px, double py, double pz,
                                                        std::uint32_t j, std::uint32_t end, double window,
                                                        Accumulator& acc) {
  const double* xs = scan.X;
  const double* ys = scan.Y;
  const double* zs = scan.Value;
  BinRecord* records = acc.Records();
  const std::size_t directions = kWithDirections ? scan.Directions.size() : 0;
  const __m512d pxv = _mm512_set1_pd(px), pyv = _mm512_set1_pd(py), pzv = _mm512_set1_pd(pz);
  const __m512d windowv = _mm512_set1_pd(window), s2v = _mm512_set1_pd(scan.S2), sv = _mm512_set1_pd(scan.S);
  const __m512d normalv = _mm512_set1_pd(scan.NormalFloor), intervalv = _mm512_set1_pd(scan.Interval);
  const __m512d onev = _mm512_set1_pd(1.0), binsv = _mm512_set1_pd(scan.Bins);
  const __m512d dumpv = _mm512_set_pd(acc.Dump(7), acc.Dump(6), acc.Dump(5), acc.Dump(4), acc.Dump(3), acc.Dump(2),
                                      acc.Dump(1), acc.Dump(0));
  const __m512d nonev = _mm512_set1_pd(static_cast<double>(acc.NoneSet() * acc.SetStride()));
  const __m256d countv = _mm256_set_pd(0.0, 1.0, 0.0, 0.0);
  // The unmasked forms of several packed operations trip a false GCC 12
  // warning (an undefined source operand); masked with all lanes they are the same.
  constexpr __mmask8 kAll = 0xFF;
  alignas(64) double dx_[8], dy_[8], d2_[8], pairs[16];
  alignas(32) std::int32_t bin[8], at[8];
  // Each direction's constants, broadcast once. Unkept lanes may take a
  // direction's set: their bin is a dump record, which every set has.
  __m512d sinv[kMaxDirections], cosv[kMaxDirections], setv[kMaxDirections];
  bool diagonals = false;
  for (std::size_t i = 0; i < directions; ++i) {
    sinv[i] = _mm512_set1_pd(scan.Directions[i].Sin);
    cosv[i] = _mm512_set1_pd(scan.Directions[i].Cos);
    setv[i] = _mm512_set1_pd(static_cast<double>((1 + i) * acc.SetStride()));
    diagonals = diagonals || (scan.OnAxes && scan.Axes[i] >= Axis::Diagonal);
  }
  // Every direction shares the tolerance and the bandwidth.
  const __m512d cos2v = _mm512_set1_pd(directions > 0 ? scan.Directions[0].CosSquared : 1.0);
  const __m512d bandv = _mm512_set1_pd(directions > 0 ? scan.Directions[0].Band : 0.0);
  const __m512d halfv = _mm512_set1_pd(scan.HalfRoot);
  const __m512d reciprocalv = _mm512_set1_pd(scan.Reciprocal), slackv = _mm512_set1_pd(kQuotientSlack);
  __m512d axisv[4];  // the set of each axis's direction (DistinctAxes)
  for (int a = 0; a < 4; ++a) axisv[a] = _mm512_set1_pd(static_cast<double>(scan.AxisDirection[a] * acc.SetStride()));
  // The run's settings as locals: the records' stores could alias the scan's
  // fields, which the loop would otherwise read again after every store.
  const bool robust = scan.Robust;
  const bool on_axes = scan.OnAxes;
  const bool banded = scan.Banded;
  const bool distinct_axes = scan.DistinctAxes;
  const bool by_reciprocal = scan.Reciprocal != 0;
  const bool by_class = acc.ByClass();
  const bool axis_has[4] = {scan.AxisDirection[0] != 0, scan.AxisDirection[1] != 0, scan.AxisDirection[2] != 0,
                             scan.AxisDirection[3] != 0};
  for (; j + 8 <= end; j += 8) {
    const __m512d dx = _mm512_sub_pd(pxv, _mm512_loadu_pd(xs + j));
    const __mmask8 stop = _mm512_cmp_pd_mask(_mm512_sub_pd(_mm512_setzero_pd(), dx), windowv, _CMP_GE_OQ);
    if (stop & 1u) return j;  // sorted: every later partner is farther still
    const __m512d dy = _mm512_sub_pd(pyv, _mm512_loadu_pd(ys + j));
    const __m512d dxx = _mm512_mul_pd(dx, dx), dyy = _mm512_mul_pd(dy, dy);
    const __m512d d2 = _mm512_add_pd(dxx, dyy);
    const __mmask8 keep = _mm512_mask_cmp_pd_mask(static_cast<__mmask8>(~stop), d2, s2v, _CMP_LT_OQ);
    if (!keep) {
      if (stop) return j + static_cast<std::uint32_t>(__builtin_ctz(stop));
      continue;
    }
    if ((_mm512_cmp_pd_mask(d2, normalv, _CMP_GE_OQ) & keep) != keep) {
      _mm512_store_pd(dx_, dx);
      _mm512_store_pd(dy_, dy);
      _mm512_store_pd(d2_, d2);
      AddLanesOneByOne(scan, 8, keep, dx_, dy_, d2_, pz, zs, j, acc);
    } else {
      const __m512d d = _mm512_maskz_sqrt_pd(kAll, d2);
      const __mmask8 kept = _mm512_mask_cmp_pd_mask(keep, d, sv, _CMP_LT_OQ);
      // Each lane's first direction, and whether a lane is in a second one.
      __m512d first = nonev;
      unsigned twice = 0;
      if (directions > 0) {
        // Every direction shares the tolerance, so d² cos² t is one product.
        const __m512d reach = _mm512_mul_pd(d2, cos2v);
        __mmask8 m0 = 0, m1 = 0, m2 = 0, m3 = 0;  // in each axis's sector
        if (on_axes) {
          // The four axes' tests, made once and shared by their directions.
          m0 = _mm512_mask_cmp_pd_mask(kept, dyy, reach, _CMP_GE_OQ);
          m1 = _mm512_mask_cmp_pd_mask(kept, dxx, reach, _CMP_GE_OQ);
          __m512d diagonal = _mm512_setzero_pd(), anti = _mm512_setzero_pd();
          if (diagonals) {
            const __m512d a = _mm512_mul_pd(dx, halfv), b = _mm512_mul_pd(dy, halfv);
            diagonal = _mm512_add_pd(a, b);
            anti = _mm512_sub_pd(a, b);
            m2 = _mm512_mask_cmp_pd_mask(kept, _mm512_mul_pd(diagonal, diagonal), reach, _CMP_GE_OQ);
            m3 = _mm512_mask_cmp_pd_mask(kept, _mm512_mul_pd(anti, anti), reach, _CMP_GE_OQ);
          }
          if (banded) {
            m0 = _mm512_mask_cmp_pd_mask(m0, _mm512_abs_pd(dx), bandv, _CMP_LE_OQ);
            m1 = _mm512_mask_cmp_pd_mask(m1, _mm512_abs_pd(dy), bandv, _CMP_LE_OQ);
            if (diagonals) {
              m2 = _mm512_mask_cmp_pd_mask(m2, _mm512_abs_pd(anti), bandv, _CMP_LE_OQ);
              m3 = _mm512_mask_cmp_pd_mask(m3, _mm512_abs_pd(diagonal), bandv, _CMP_LE_OQ);
            }
          }
        }
        if (distinct_axes) {
          // At most one direction on each axis: a lane in two axes' sectors
          // is in two directions; otherwise its one direction is that of its axis.
          unsigned seen = 0;
          const __mmask8 axis_in[4] = {m0, m1, m2, m3};
#pragma GCC unroll 4
          for (int a = 0; a < 4; ++a) {
            if (!axis_has[a]) continue;
            twice |= axis_in[a] & seen;
            seen |= axis_in[a];
            first = _mm512_mask_blend_pd(axis_in[a], first, axisv[a]);
          }
        } else {
          const __mmask8 in_axis[4] = {m0, m1, m2, m3};
          unsigned seen = 0;
          for (std::size_t i = 0; i < directions; ++i) {
            __mmask8 in;
            if (on_axes) {
              in = in_axis[static_cast<int>(scan.Axes[i])];
            } else {
              const __m512d along = _mm512_add_pd(_mm512_mul_pd(dx, sinv[i]), _mm512_mul_pd(dy, cosv[i]));
              __mmask8 near = kept;
              if (banded) {
                const __m512d across = _mm512_sub_pd(_mm512_mul_pd(dx, cosv[i]), _mm512_mul_pd(dy, sinv[i]));
                near = _mm512_mask_cmp_pd_mask(kept, _mm512_abs_pd(across), bandv, _CMP_LE_OQ);
              }
              in = _mm512_mask_cmp_pd_mask(near, _mm512_mul_pd(along, along), reach, _CMP_GE_OQ);
            }
            twice |= in & seen;
            first = _mm512_mask_blend_pd(static_cast<__mmask8>(in & ~seen), first, setv[i]);
            seen |= in;
          }
        }
      }
      if (twice) {
        // Overlapping sectors: pair by pair, as the scalar filing adds them.
        _mm512_store_pd(dx_, dx);
        _mm512_store_pd(dy_, dy);
        _mm512_store_pd(d2_, d2);
        AddLanesOneByOne(scan, 8, keep, dx_, dy_, d2_, pz, zs, j, acc);
      } else {
        __m512d q;
        if (by_reciprocal) {
          // The product, unless a kept lane's lies too near a whole number (kQuotientSlack).
          q = _mm512_mul_pd(d, reciprocalv);
          const __m512d off = _mm512_abs_pd(_mm512_sub_pd(q, _mm512_maskz_roundscale_pd(kAll, q, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC)));
          if (_mm512_mask_cmp_pd_mask(kept, off, _mm512_mul_pd(q, slackv), _CMP_NGT_UQ)) q = _mm512_div_pd(d, intervalv);
        } else {
          q = _mm512_div_pd(d, intervalv);
        }
        const __m512d whole = _mm512_maskz_roundscale_pd(kAll, _mm512_maskz_min_pd(kAll, q, binsv), _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
        // Each lane's record in its copy (PairKernels.h): the bin plus the copy's offset.
        const __m512d k = _mm512_add_pd(_mm512_mask_blend_pd(kept, dumpv, _mm512_maskz_min_pd(kAll, _mm512_add_pd(whole, onev), binsv)),
                                        _mm512_loadu_pd(acc.LaneOffsets(j)));
        _mm256_store_si256(reinterpret_cast<__m256i*>(bin), _mm512_maskz_cvttpd_epi32(kAll, k));
        const __m512d dz = _mm512_sub_pd(pzv, _mm512_loadu_pd(zs + j));
        const __m512d dz2 = _mm512_mul_pd(dz, dz);
        if (!robust && directions == 0) {
          _mm512_store_pd(pairs, _mm512_maskz_unpacklo_pd(kAll, d, dz2));      // d0 s0 d2 s2 d4 s4 d6 s6
          _mm512_store_pd(pairs + 8, _mm512_maskz_unpackhi_pd(kAll, d, dz2));  // d1 s1 d3 s3 ...
#pragma GCC unroll 8
          for (int lane = 0; lane < 8; ++lane) {
            const double* pair = pairs + (lane & 1) * 8 + (lane >> 1) * 2;
            double* r = &records[bin[lane]].SumDistance;
            const __m256d add = _mm256_insertf128_pd(countv, _mm_load_pd(pair), 0);
            _mm256_store_pd(r, _mm256_add_pd(_mm256_load_pd(r), add));
          }
        } else if (!robust) {
          // The same with directions: an add to the lane's bin in the set
          // of its direction (or of none, where the unkept lanes have their
          // dump records), and by pair one to its omnidirectional bin.
          _mm256_store_si256(reinterpret_cast<__m256i*>(at), _mm512_maskz_cvttpd_epi32(kAll, _mm512_add_pd(first, k)));
          _mm512_store_pd(pairs, _mm512_maskz_unpacklo_pd(kAll, d, dz2));
          _mm512_store_pd(pairs + 8, _mm512_maskz_unpackhi_pd(kAll, d, dz2));
          if (!by_class) {
#pragma GCC unroll 8
            for (int lane = 0; lane < 8; ++lane) {
              const double* pair = pairs + (lane & 1) * 8 + (lane >> 1) * 2;
              double* r = &records[bin[lane]].SumDistance;
              _mm256_store_pd(r, _mm256_add_pd(_mm256_load_pd(r), _mm256_insertf128_pd(countv, _mm_load_pd(pair), 0)));
            }
          }
#pragma GCC unroll 8
          for (int lane = 0; lane < 8; ++lane) {
            const double* pair = pairs + (lane & 1) * 8 + (lane >> 1) * 2;
            const __m256d add = _mm256_insertf128_pd(countv, _mm_load_pd(pair), 0);
            double* s = &records[at[lane]].SumDistance;
            _mm256_store_pd(s, _mm256_add_pd(_mm256_load_pd(s), add));
          }
        } else {
          // Each lane's record add {d, dz², 1, root}, made in registers: the
          // 128-bit blocks {d, dz²} and {1, root} of a lane side by side.
          const __m512d root = robust ? _mm512_maskz_sqrt_pd(kAll, _mm512_abs_pd(dz)) : _mm512_setzero_pd();
          const __m512d t0 = _mm512_maskz_unpacklo_pd(kAll, d, dz2), t1 = _mm512_maskz_unpackhi_pd(kAll, d, dz2);
          const __m512d c0 = _mm512_maskz_unpacklo_pd(kAll, onev, root), c1 = _mm512_maskz_unpackhi_pd(kAll, onev, root);
          // Blocks 0, 1 of t and c, then 2, 3; reordered t, c, t, c: two lanes each.
          const __m512d l02 = _mm512_maskz_shuffle_f64x2(kAll, _mm512_maskz_shuffle_f64x2(kAll, t0, c0, 0x44), _mm512_maskz_shuffle_f64x2(kAll, t0, c0, 0x44), 0xD8);
          const __m512d l46 = _mm512_maskz_shuffle_f64x2(kAll, _mm512_maskz_shuffle_f64x2(kAll, t0, c0, 0xEE), _mm512_maskz_shuffle_f64x2(kAll, t0, c0, 0xEE), 0xD8);
          const __m512d l13 = _mm512_maskz_shuffle_f64x2(kAll, _mm512_maskz_shuffle_f64x2(kAll, t1, c1, 0x44), _mm512_maskz_shuffle_f64x2(kAll, t1, c1, 0x44), 0xD8);
          const __m512d l57 = _mm512_maskz_shuffle_f64x2(kAll, _mm512_maskz_shuffle_f64x2(kAll, t1, c1, 0xEE), _mm512_maskz_shuffle_f64x2(kAll, t1, c1, 0xEE), 0xD8);
          const __m256d add[8] = {Lower(l02), Lower(l13), Upper(l02, 1),
                                  Upper(l13, 1), Lower(l46), Lower(l57),
                                  Upper(l46, 1), Upper(l57, 1)};
          if (directions == 0) {
#pragma GCC unroll 8
            for (int lane = 0; lane < 8; ++lane) {
              double* r = &records[bin[lane]].SumDistance;
              _mm256_store_pd(r, _mm256_add_pd(_mm256_load_pd(r), add[lane]));
            }
          } else {
            // An add to the lane's bin in the set of its direction (or of
            // none, where the unkept lanes have their dump records), and by
            // pair one to its omnidirectional bin.
            _mm256_store_si256(reinterpret_cast<__m256i*>(at), _mm512_maskz_cvttpd_epi32(kAll, _mm512_add_pd(first, k)));
            if (!by_class) {
#pragma GCC unroll 8
              for (int lane = 0; lane < 8; ++lane) {
                double* r = &records[bin[lane]].SumDistance;
                _mm256_store_pd(r, _mm256_add_pd(_mm256_load_pd(r), add[lane]));
              }
            }
#pragma GCC unroll 8
            for (int lane = 0; lane < 8; ++lane) {
              double* s = &records[at[lane]].SumDistance;
              _mm256_store_pd(s, _mm256_add_pd(_mm256_load_pd(s), add[lane]));
            }
          }
        }
      }
    }
    if (stop) return j + static_cast<std::uint32_t>(__builtin_ctz(stop));
  }
  return j;
}

__attribute__((target("avx512f"))) std::uint32_t Avx512Block(const PairScan& scan, double px, double py, double pz,
                                                            std::uint32_t j, std::uint32_t end, double window,
                                                            Accumulator& acc) {
  return scan.Directions.empty() ? Avx512BlockOf<false>(scan, px, py, pz, j, end, window, acc)
                                 : Avx512BlockOf<true>(scan, px, py, pz, j, end, window, acc);
}

namespace {

// A quotient q split as t + f, t = trunc(q): f = q - t is exact.
struct Split {
  __m512d Whole, Part;
};
__attribute__((target("avx512f"))) inline Split SplitOf(__m512d q) {
  const __m512d whole = _mm512_maskz_roundscale_pd(0xFF, q, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
  return {whole, _mm512_sub_pd(q, whole)};
}

// Round half away from zero of the quotients of kept lanes (see MapBlockKernel).
__attribute__((target("avx512f"))) inline __m512d RoundHalfAway(Split q, __m512d halfv, __m512d minus_halfv, __m512d onev) {
  const __m512d up = _mm512_mask_add_pd(q.Whole, _mm512_cmp_pd_mask(q.Part, halfv, _CMP_GE_OQ), q.Whole, onev);
  return _mm512_mask_sub_pd(up, _mm512_cmp_pd_mask(q.Part, minus_halfv, _CMP_LE_OQ), up, onev);
}

// Lanes whose shifted quotient s lies within `edge` of a whole number (or is not a number).
__attribute__((target("avx512f"))) inline __mmask8 NearWhole(__m512d s, __m512d edge) {
  const __m512d off = _mm512_sub_pd(s, _mm512_maskz_roundscale_pd(0xFF, s, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC));
  return _mm512_cmp_pd_mask(_mm512_abs_pd(off), edge, _CMP_NGT_UQ);
}

}  // namespace

// The kernel with quotients by the reciprocal or by division: each
// without the other's code and constants.
template <bool kReciprocal>
__attribute__((target("avx512f"))) inline std::uint32_t Avx512MapBlockOf(const MapScan& scan, double px, double py, double pz,
                                                        std::uint32_t j, std::uint32_t end, double window,
                                                        Accumulator& acc) {
  const double* xs = scan.X;
  const double* ys = scan.Y;
  const double* zs = scan.Value;
  BinRecord* records = acc.Records();
  const __m512d pxv = _mm512_set1_pd(px), pyv = _mm512_set1_pd(py), pzv = _mm512_set1_pd(pz);
  const __m512d windowv = _mm512_set1_pd(window), cellv = _mm512_set1_pd(scan.Cell), limitv = _mm512_set1_pd(scan.Limit);
  const __m512d lagsv = _mm512_set1_pd(scan.Lags), sidev = _mm512_set1_pd(scan.Side);
  const __m512d onev = _mm512_set1_pd(1.0), halfv = _mm512_set1_pd(0.5), minus_halfv = _mm512_set1_pd(-0.5);
  const __m512d zerov = _mm512_setzero_pd();
  const __m512d reciprocalv = _mm512_set1_pd(scan.Reciprocal), edgev = _mm512_set1_pd(MapEdgeSlack(scan));
  const __m512d two_lagsv = _mm512_set1_pd(2.0 * scan.Lags);
  const __m512d dumpv = _mm512_set_pd(acc.Dump(7), acc.Dump(6), acc.Dump(5), acc.Dump(4), acc.Dump(3), acc.Dump(2),
                                      acc.Dump(1), acc.Dump(0));
  // The unmasked forms of several packed operations trip a false GCC 12
  // warning (an undefined source operand); masked with all lanes they are the same.
  constexpr __mmask8 kAll = 0xFF;
  alignas(32) std::int32_t cell[8];
  // The run's settings as locals: the records' stores could alias the scan's
  // fields, which the loop would otherwise read again after every store.
  const bool robust = scan.Robust;
  for (; j + 8 <= end; j += 8) {
    const __m512d dx = _mm512_sub_pd(pxv, _mm512_loadu_pd(xs + j));
    const __mmask8 stop = _mm512_cmp_pd_mask(_mm512_sub_pd(zerov, dx), windowv, _CMP_GE_OQ);
    if (stop & 1u) return j;  // sorted: every later partner is farther still
    const __m512d dy = _mm512_sub_pd(pyv, _mm512_loadu_pd(ys + j));
    // The lags' cells shifted by Lags (0 .. 2 Lags inside the map).
    __m512d qx, qy, a = _mm512_setzero_pd(), b = _mm512_setzero_pd();  // set on every path that reads them
    bool exact = !kReciprocal;
    if constexpr (kReciprocal) {
      // The products shifted by Lags + ½ and truncated (see MapBlockKernel),
      // unless one lies too near a whole number: then the quotients.
      qx = _mm512_mul_pd(dx, reciprocalv);
      qy = _mm512_mul_pd(dy, reciprocalv);
      const __m512d sx = _mm512_add_pd(qx, limitv), sy = _mm512_add_pd(qy, limitv);
      const __mmask8 near = NearWhole(sx, edgev) | NearWhole(sy, edgev);
      if (near & static_cast<__mmask8>(~stop)) {
        qx = _mm512_div_pd(dx, cellv);
        qy = _mm512_div_pd(dy, cellv);
        exact = true;
      } else {
        a = _mm512_maskz_roundscale_pd(kAll, sx, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
        b = _mm512_maskz_roundscale_pd(kAll, sy, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
      }
    } else {
      qx = _mm512_div_pd(dx, cellv);
      qy = _mm512_div_pd(dy, cellv);
    }
    const __mmask8 inside = _mm512_mask_cmp_pd_mask(_mm512_mask_cmp_pd_mask(static_cast<__mmask8>(~stop), _mm512_abs_pd(qx), limitv, _CMP_LT_OQ),
                                                    _mm512_abs_pd(qy), limitv, _CMP_LT_OQ);
    if (inside) {
      if (exact) {
        a = _mm512_add_pd(RoundHalfAway(SplitOf(qx), halfv, minus_halfv, onev), lagsv);
        b = _mm512_add_pd(RoundHalfAway(SplitOf(qy), halfv, minus_halfv, onev), lagsv);
      }
      // (Lags - b) * Side + (a + Lags) of the unshifted cells, whole numbers
      // far below 2^53: exact.
      const __m512d k = _mm512_add_pd(_mm512_mul_pd(_mm512_sub_pd(two_lagsv, b), sidev), a);
      // The map keeps one copy of its cells (see LanesFor).
      _mm256_store_si256(reinterpret_cast<__m256i*>(cell), _mm512_maskz_cvttpd_epi32(kAll, _mm512_mask_blend_pd(inside, dumpv, k)));
      const __m512d dz = _mm512_sub_pd(pzv, _mm512_loadu_pd(zs + j));
      const __m512d dz2 = _mm512_mul_pd(dz, dz);
      if (!robust) {
        // Each lane's record add {dz², 1} to its squares and count, the two
        // middle doubles: the 128-bit blocks of {dz², 1} pairs, lanes 0, 2,
        // 4, 6 in one vector and 1, 3, 5, 7 in the other. The distances
        // and roots of the map's records stay +0, as the adds of +0 leave them.
        const __m512d even = _mm512_maskz_unpacklo_pd(kAll, dz2, onev), odd = _mm512_maskz_unpackhi_pd(kAll, dz2, onev);
        const __m256d even_lo = Lower(even), even_hi = Upper(even, 1), odd_lo = Lower(odd), odd_hi = Upper(odd, 1);
        const __m128d add[8] = {_mm256_castpd256_pd128(even_lo), _mm256_castpd256_pd128(odd_lo),
                                _mm256_extractf128_pd(even_lo, 1), _mm256_extractf128_pd(odd_lo, 1),
                                _mm256_castpd256_pd128(even_hi), _mm256_castpd256_pd128(odd_hi),
                                _mm256_extractf128_pd(even_hi, 1), _mm256_extractf128_pd(odd_hi, 1)};
#pragma GCC unroll 8
        for (int lane = 0; lane < 8; ++lane) {
          double* r = &records[cell[lane]].SumSquares;
          _mm_storeu_pd(r, _mm_add_pd(_mm_loadu_pd(r), add[lane]));
        }
        if (stop) return j + static_cast<std::uint32_t>(__builtin_ctz(stop));
        continue;
      }
      // Each lane's record add {0, dz², 1, root}, made in registers: the
      // 128-bit blocks {0, dz²} and {1, root} of a lane side by side.
      const __m512d root = _mm512_maskz_sqrt_pd(kAll, _mm512_abs_pd(dz));
      const __m512d t0 = _mm512_maskz_unpacklo_pd(kAll, zerov, dz2), t1 = _mm512_maskz_unpackhi_pd(kAll, zerov, dz2);
      const __m512d c0 = _mm512_maskz_unpacklo_pd(kAll, onev, root), c1 = _mm512_maskz_unpackhi_pd(kAll, onev, root);
      const __m512d l02 = _mm512_maskz_shuffle_f64x2(kAll, _mm512_maskz_shuffle_f64x2(kAll, t0, c0, 0x44), _mm512_maskz_shuffle_f64x2(kAll, t0, c0, 0x44), 0xD8);
      const __m512d l46 = _mm512_maskz_shuffle_f64x2(kAll, _mm512_maskz_shuffle_f64x2(kAll, t0, c0, 0xEE), _mm512_maskz_shuffle_f64x2(kAll, t0, c0, 0xEE), 0xD8);
      const __m512d l13 = _mm512_maskz_shuffle_f64x2(kAll, _mm512_maskz_shuffle_f64x2(kAll, t1, c1, 0x44), _mm512_maskz_shuffle_f64x2(kAll, t1, c1, 0x44), 0xD8);
      const __m512d l57 = _mm512_maskz_shuffle_f64x2(kAll, _mm512_maskz_shuffle_f64x2(kAll, t1, c1, 0xEE), _mm512_maskz_shuffle_f64x2(kAll, t1, c1, 0xEE), 0xD8);
      const __m256d add[8] = {Lower(l02), Lower(l13), Upper(l02, 1), Upper(l13, 1), Lower(l46), Lower(l57), Upper(l46, 1), Upper(l57, 1)};
#pragma GCC unroll 8
      for (int lane = 0; lane < 8; ++lane) {
        double* r = &records[cell[lane]].SumDistance;
        _mm256_store_pd(r, _mm256_add_pd(_mm256_load_pd(r), add[lane]));
      }
    }
    if (stop) return j + static_cast<std::uint32_t>(__builtin_ctz(stop));
  }
  return j;
}

__attribute__((target("avx512f"))) std::uint32_t Avx512MapBlock(const MapScan& scan, double px, double py, double pz,
                                                               std::uint32_t j, std::uint32_t end, double window,
                                                               Accumulator& acc) {
  return scan.Reciprocal != 0 ? Avx512MapBlockOf<true>(scan, px, py, pz, j, end, window, acc)
                              : Avx512MapBlockOf<false>(scan, px, py, pz, j, end, window, acc);
}

}  // namespace kardelo::detail
