// The AVX2 pair kernels: four partners at a time, for the variogram
// (directions included) and for the map.
//
// Packed subtraction, products, sum, root and quotient round exactly as the
// scalar ones do, and every lane is added to its records in order, so
// nothing changes but the speed.

#include <immintrin.h>

#include "core/engine/detail/MapKernels.h"
#include "core/engine/detail/PairKernels.h"

namespace kardelo::detail {

// The kernel with or without directions: without, the compiler keeps no
// direction constants in registers.
template <bool kWithDirections>
__attribute__((target("avx2"))) inline std::uint32_t Avx2BlockOf(const PairScan& scan, double px, double py, double pz,
                                                        std::uint32_t j, std::uint32_t end, double window,
                                                        Accumulator& acc) {
  const double* xs = scan.X;
  const double* ys = scan.Y;
  const double* zs = scan.Value;
  BinRecord* records = acc.Records();
  const std::size_t directions = kWithDirections ? scan.Directions.size() : 0;
  const __m256d pxv = _mm256_set1_pd(px), pyv = _mm256_set1_pd(py), pzv = _mm256_set1_pd(pz);
  const __m256d windowv = _mm256_set1_pd(window), s2v = _mm256_set1_pd(scan.S2), sv = _mm256_set1_pd(scan.S);
  const __m256d normalv = _mm256_set1_pd(scan.NormalFloor), intervalv = _mm256_set1_pd(scan.Interval);
  const __m256d onev = _mm256_set1_pd(1.0), binsv = _mm256_set1_pd(scan.Bins);
  const __m256d dumpv = _mm256_set_pd(acc.Dump(3), acc.Dump(2), acc.Dump(1), acc.Dump(0)), signv = _mm256_set1_pd(-0.0);
  const __m256d nonev = _mm256_set1_pd(static_cast<double>(acc.NoneSet() * acc.SetStride()));
  alignas(32) double dx_[4], dy_[4], d2_[4];
  alignas(16) std::int32_t bin[4], at[4];
  // Each direction's constants, broadcast once. Unkept lanes may take a
  // direction's set: their bin is a dump record, which every set has.
  __m256d sinv[kMaxDirections], cosv[kMaxDirections], setv[kMaxDirections];
  bool diagonals = false;
  for (std::size_t i = 0; i < directions; ++i) {
    sinv[i] = _mm256_set1_pd(scan.Directions[i].Sin);
    cosv[i] = _mm256_set1_pd(scan.Directions[i].Cos);
    setv[i] = _mm256_set1_pd(static_cast<double>((1 + i) * acc.SetStride()));
    diagonals = diagonals || (scan.OnAxes && scan.Axes[i] >= Axis::Diagonal);
  }
  // Every direction shares the tolerance and the bandwidth.
  const __m256d cos2v = _mm256_set1_pd(directions > 0 ? scan.Directions[0].CosSquared : 1.0);
  const __m256d bandv = _mm256_set1_pd(directions > 0 ? scan.Directions[0].Band : 0.0);
  const __m256d halfv = _mm256_set1_pd(scan.HalfRoot);
  const __m256d reciprocalv = _mm256_set1_pd(scan.Reciprocal), slackv = _mm256_set1_pd(kQuotientSlack);
  __m256d axisv[4];  // the set of each axis's direction (DistinctAxes)
  for (int a = 0; a < 4; ++a) axisv[a] = _mm256_set1_pd(static_cast<double>(scan.AxisDirection[a] * acc.SetStride()));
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
  for (; j + 4 <= end; j += 4) {
    const __m256d dx = _mm256_sub_pd(pxv, _mm256_loadu_pd(xs + j));
    const __m256d beyond = _mm256_cmp_pd(_mm256_sub_pd(_mm256_setzero_pd(), dx), windowv, _CMP_GE_OQ);
    const unsigned stop = static_cast<unsigned>(_mm256_movemask_pd(beyond));
    if (stop & 1u) return j;  // sorted: every later partner is farther still
    const __m256d dy = _mm256_sub_pd(pyv, _mm256_loadu_pd(ys + j));
    const __m256d dxx = _mm256_mul_pd(dx, dx), dyy = _mm256_mul_pd(dy, dy);
    const __m256d d2 = _mm256_add_pd(dxx, dyy);
    const __m256d below = _mm256_andnot_pd(beyond, _mm256_cmp_pd(d2, s2v, _CMP_LT_OQ));
    const unsigned keep = static_cast<unsigned>(_mm256_movemask_pd(below));
    if (!keep) {
      if (stop) return j + static_cast<std::uint32_t>(__builtin_ctz(stop));
      continue;
    }
    if ((static_cast<unsigned>(_mm256_movemask_pd(_mm256_cmp_pd(d2, normalv, _CMP_GE_OQ))) & keep) != keep) {
      _mm256_store_pd(dx_, dx);
      _mm256_store_pd(dy_, dy);
      _mm256_store_pd(d2_, d2);
      AddLanesOneByOne(scan, 4, keep, dx_, dy_, d2_, pz, zs, j, acc);
    } else {
      const __m256d d = _mm256_sqrt_pd(d2);
      const __m256d kept = _mm256_and_pd(below, _mm256_cmp_pd(d, sv, _CMP_LT_OQ));
      // Each lane's first direction, and whether a lane is in a second one.
      // The directions are tested last to first, so the last blend leaves
      // each lane the first direction it is in; a lane's count of
      // directions shows an overlap.
      __m256d first = nonev;
      bool twice = false;
      if (directions > 0) {
        const __m256d reach = _mm256_mul_pd(d2, cos2v);
        __m256i count = _mm256_setzero_si256();
        if (on_axes) {
          // The four axes' tests, made once and shared by their directions.
          __m256d m0 = _mm256_cmp_pd(dyy, reach, _CMP_GE_OQ);
          __m256d m1 = _mm256_cmp_pd(dxx, reach, _CMP_GE_OQ);
          __m256d m2 = _mm256_setzero_pd(), m3 = _mm256_setzero_pd();
          __m256d diagonal = _mm256_setzero_pd(), anti = _mm256_setzero_pd();
          if (diagonals) {
            const __m256d a = _mm256_mul_pd(dx, halfv), b = _mm256_mul_pd(dy, halfv);
            diagonal = _mm256_add_pd(a, b);
            anti = _mm256_sub_pd(a, b);
            m2 = _mm256_cmp_pd(_mm256_mul_pd(diagonal, diagonal), reach, _CMP_GE_OQ);
            m3 = _mm256_cmp_pd(_mm256_mul_pd(anti, anti), reach, _CMP_GE_OQ);
          }
          if (banded) {
            m0 = _mm256_and_pd(m0, _mm256_cmp_pd(_mm256_andnot_pd(signv, dx), bandv, _CMP_LE_OQ));
            m1 = _mm256_and_pd(m1, _mm256_cmp_pd(_mm256_andnot_pd(signv, dy), bandv, _CMP_LE_OQ));
            if (diagonals) {
              m2 = _mm256_and_pd(m2, _mm256_cmp_pd(_mm256_andnot_pd(signv, anti), bandv, _CMP_LE_OQ));
              m3 = _mm256_and_pd(m3, _mm256_cmp_pd(_mm256_andnot_pd(signv, diagonal), bandv, _CMP_LE_OQ));
            }
          }
          if (distinct_axes) {
            // At most one direction on each axis: its set is that of the axis.
            const __m256d axis_in[4] = {m0, m1, m2, m3};
#pragma GCC unroll 4
            for (int a = 0; a < 4; ++a) {
              if (!axis_has[a]) continue;
              first = _mm256_blendv_pd(first, axisv[a], axis_in[a]);
              count = _mm256_sub_epi64(count, _mm256_castpd_si256(axis_in[a]));
            }
          } else {
            const __m256d in_axis[4] = {m0, m1, m2, m3};
            for (std::size_t i = directions; i-- > 0;) {
              const __m256d in = in_axis[static_cast<int>(scan.Axes[i])];
              first = _mm256_blendv_pd(first, setv[i], in);
              count = _mm256_sub_epi64(count, _mm256_castpd_si256(in));  // a lane in the direction adds 1
            }
          }
        } else {
          for (std::size_t i = directions; i-- > 0;) {
            const __m256d along = _mm256_add_pd(_mm256_mul_pd(dx, sinv[i]), _mm256_mul_pd(dy, cosv[i]));
            __m256d in = _mm256_cmp_pd(_mm256_mul_pd(along, along), reach, _CMP_GE_OQ);
            if (banded) {
              const __m256d across = _mm256_sub_pd(_mm256_mul_pd(dx, cosv[i]), _mm256_mul_pd(dy, sinv[i]));
              in = _mm256_and_pd(in, _mm256_cmp_pd(_mm256_andnot_pd(signv, across), bandv, _CMP_LE_OQ));
            }
            first = _mm256_blendv_pd(first, setv[i], in);
            count = _mm256_sub_epi64(count, _mm256_castpd_si256(in));
          }
        }
        const __m256d overlap = _mm256_castsi256_pd(_mm256_cmpgt_epi64(count, _mm256_set1_epi64x(1)));
        twice = !_mm256_testz_pd(overlap, kept);
      }
      if (twice) {
        // Overlapping sectors: pair by pair, as the scalar filing adds them.
        _mm256_store_pd(dx_, dx);
        _mm256_store_pd(dy_, dy);
        _mm256_store_pd(d2_, d2);
        AddLanesOneByOne(scan, 4, keep, dx_, dy_, d2_, pz, zs, j, acc);
      } else {
        __m256d q;
        if (by_reciprocal) {
          // The product, unless a kept lane's lies too near a whole number (kQuotientSlack).
          q = _mm256_mul_pd(d, reciprocalv);
          const __m256d off = _mm256_andnot_pd(signv, _mm256_sub_pd(q, _mm256_round_pd(q, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC)));
          if (!_mm256_testz_pd(kept, _mm256_cmp_pd(off, _mm256_mul_pd(q, slackv), _CMP_NGT_UQ))) q = _mm256_div_pd(d, intervalv);
        } else {
          q = _mm256_div_pd(d, intervalv);
        }
        const __m256d whole = _mm256_round_pd(_mm256_min_pd(q, binsv), _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
        // Each lane's record in its copy (PairKernels.h): the bin plus the copy's offset.
        const __m256d k = _mm256_add_pd(_mm256_blendv_pd(dumpv, _mm256_min_pd(_mm256_add_pd(whole, onev), binsv), kept),
                                        _mm256_loadu_pd(acc.LaneOffsets(j)));
        _mm_store_si128(reinterpret_cast<__m128i*>(bin), _mm256_cvttpd_epi32(k));
        const __m256d dz = _mm256_sub_pd(pzv, _mm256_loadu_pd(zs + j));
        const __m256d dz2 = _mm256_mul_pd(dz, dz);
        // Each lane's record add {d, dz², 1, root}, made in registers:
        // lanes 0 and 2 from the low halves' pairs, 1 and 3 from the high.
        const __m256d root = robust ? _mm256_sqrt_pd(_mm256_andnot_pd(signv, dz)) : _mm256_setzero_pd();
        const __m256d pairs_lo = _mm256_unpacklo_pd(d, dz2), pairs_hi = _mm256_unpackhi_pd(d, dz2);
        const __m256d counts_lo = _mm256_unpacklo_pd(onev, root), counts_hi = _mm256_unpackhi_pd(onev, root);
        const __m256d add[4] = {_mm256_permute2f128_pd(pairs_lo, counts_lo, 0x20), _mm256_permute2f128_pd(pairs_hi, counts_hi, 0x20),
                                _mm256_permute2f128_pd(pairs_lo, counts_lo, 0x31), _mm256_permute2f128_pd(pairs_hi, counts_hi, 0x31)};
        if (directions == 0) {
#pragma GCC unroll 4
          for (int lane = 0; lane < 4; ++lane) {
            double* r = &records[bin[lane]].SumDistance;
            _mm256_store_pd(r, _mm256_add_pd(_mm256_load_pd(r), add[lane]));
          }
        } else {
          // An add to the lane's bin in the set of its direction (or of
          // none, where the unkept lanes have their dump records), and by
          // pair one to its omnidirectional bin.
          _mm_store_si128(reinterpret_cast<__m128i*>(at), _mm256_cvttpd_epi32(_mm256_add_pd(first, k)));
          if (!by_class) {
#pragma GCC unroll 4
            for (int lane = 0; lane < 4; ++lane) {
              double* r = &records[bin[lane]].SumDistance;
              _mm256_store_pd(r, _mm256_add_pd(_mm256_load_pd(r), add[lane]));
            }
          }
#pragma GCC unroll 4
          for (int lane = 0; lane < 4; ++lane) {
            double* s = &records[at[lane]].SumDistance;
            _mm256_store_pd(s, _mm256_add_pd(_mm256_load_pd(s), add[lane]));
          }
        }
      }
    }
    if (stop) return j + static_cast<std::uint32_t>(__builtin_ctz(stop));
  }
  return j;
}

__attribute__((target("avx2"))) std::uint32_t Avx2Block(const PairScan& scan, double px, double py, double pz,
                                                        std::uint32_t j, std::uint32_t end, double window,
                                                        Accumulator& acc) {
  return scan.Directions.empty() ? Avx2BlockOf<false>(scan, px, py, pz, j, end, window, acc)
                                 : Avx2BlockOf<true>(scan, px, py, pz, j, end, window, acc);
}

namespace {

// Round half away from zero of the quotients of kept lanes (see MapBlockKernel).
__attribute__((target("avx2"))) inline __m256d RoundHalfAway(__m256d q, __m256d signv, __m256d halfv, __m256d onev) {
  const __m256d whole = _mm256_round_pd(q, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
  const __m256d up = _mm256_cmp_pd(_mm256_andnot_pd(signv, _mm256_sub_pd(q, whole)), halfv, _CMP_GE_OQ);
  return _mm256_add_pd(whole, _mm256_and_pd(up, _mm256_or_pd(_mm256_and_pd(signv, q), onev)));
}

// Lanes whose shifted quotient s lies within `edge` of a whole number (or is not a number).
__attribute__((target("avx2"))) inline __m256d NearWhole(__m256d s, __m256d signv, __m256d edge) {
  const __m256d off = _mm256_sub_pd(s, _mm256_round_pd(s, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC));
  return _mm256_cmp_pd(_mm256_andnot_pd(signv, off), edge, _CMP_NGT_UQ);
}

}  // namespace

// The kernel with quotients by the reciprocal or by division: each
// without the other's code and constants.
template <bool kReciprocal>
__attribute__((target("avx2"))) inline std::uint32_t Avx2MapBlockOf(const MapScan& scan, double px, double py, double pz,
                                                        std::uint32_t j, std::uint32_t end, double window,
                                                        Accumulator& acc) {
  const double* xs = scan.X;
  const double* ys = scan.Y;
  const double* zs = scan.Value;
  BinRecord* records = acc.Records();
  const __m256d pxv = _mm256_set1_pd(px), pyv = _mm256_set1_pd(py), pzv = _mm256_set1_pd(pz);
  const __m256d windowv = _mm256_set1_pd(window), cellv = _mm256_set1_pd(scan.Cell), limitv = _mm256_set1_pd(scan.Limit);
  const __m256d lagsv = _mm256_set1_pd(scan.Lags), sidev = _mm256_set1_pd(scan.Side);
  const __m256d onev = _mm256_set1_pd(1.0), halfv = _mm256_set1_pd(0.5), signv = _mm256_set1_pd(-0.0);
  const __m256d zerov = _mm256_setzero_pd();
  const __m256d reciprocalv = _mm256_set1_pd(scan.Reciprocal), edgev = _mm256_set1_pd(MapEdgeSlack(scan));
  const __m256d two_lagsv = _mm256_set1_pd(2.0 * scan.Lags);
  const __m256d dumpv = _mm256_set_pd(acc.Dump(3), acc.Dump(2), acc.Dump(1), acc.Dump(0));
  alignas(16) std::int32_t cell[4];
  // The run's settings as locals: the records' stores could alias the scan's
  // fields, which the loop would otherwise read again after every store.
  const bool robust = scan.Robust;
  for (; j + 4 <= end; j += 4) {
    const __m256d dx = _mm256_sub_pd(pxv, _mm256_loadu_pd(xs + j));
    const __m256d beyond = _mm256_cmp_pd(_mm256_sub_pd(zerov, dx), windowv, _CMP_GE_OQ);
    const unsigned stop = static_cast<unsigned>(_mm256_movemask_pd(beyond));
    if (stop & 1u) return j;  // sorted: every later partner is farther still
    const __m256d dy = _mm256_sub_pd(pyv, _mm256_loadu_pd(ys + j));
    // The lags' cells shifted by Lags (0 .. 2 Lags inside the map).
    __m256d qx, qy, a = _mm256_setzero_pd(), b = _mm256_setzero_pd();  // set on every path that reads them
    bool exact = !kReciprocal;
    if constexpr (kReciprocal) {
      // The products shifted by Lags + ½ and truncated (see MapBlockKernel),
      // unless one lies too near a whole number: then the quotients.
      qx = _mm256_mul_pd(dx, reciprocalv);
      qy = _mm256_mul_pd(dy, reciprocalv);
      const __m256d sx = _mm256_add_pd(qx, limitv), sy = _mm256_add_pd(qy, limitv);
      const __m256d near = _mm256_or_pd(NearWhole(sx, signv, edgev), NearWhole(sy, signv, edgev));
      if (!_mm256_testc_pd(beyond, near)) {  // a lane near a whole number and not beyond the window
        qx = _mm256_div_pd(dx, cellv);
        qy = _mm256_div_pd(dy, cellv);
        exact = true;
      } else {
        a = _mm256_round_pd(sx, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
        b = _mm256_round_pd(sy, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
      }
    } else {
      qx = _mm256_div_pd(dx, cellv);
      qy = _mm256_div_pd(dy, cellv);
    }
    const __m256d inside = _mm256_andnot_pd(beyond, _mm256_and_pd(_mm256_cmp_pd(_mm256_andnot_pd(signv, qx), limitv, _CMP_LT_OQ),
                                                                   _mm256_cmp_pd(_mm256_andnot_pd(signv, qy), limitv, _CMP_LT_OQ)));
    if (_mm256_movemask_pd(inside)) {
      if (exact) {
        a = _mm256_add_pd(RoundHalfAway(qx, signv, halfv, onev), lagsv);
        b = _mm256_add_pd(RoundHalfAway(qy, signv, halfv, onev), lagsv);
      }
      // (Lags - b) * Side + (a + Lags) of the unshifted cells, whole numbers
      // far below 2^53: exact.
      const __m256d k = _mm256_add_pd(_mm256_mul_pd(_mm256_sub_pd(two_lagsv, b), sidev), a);
      // The map keeps one copy of its cells (see LanesFor).
      _mm_store_si128(reinterpret_cast<__m128i*>(cell), _mm256_cvttpd_epi32(_mm256_blendv_pd(dumpv, k, inside)));
      const __m256d dz = _mm256_sub_pd(pzv, _mm256_loadu_pd(zs + j));
      const __m256d dz2 = _mm256_mul_pd(dz, dz);
      if (!robust) {
        // Each lane's record add {dz², 1} to its squares and count, the two
        // middle doubles: lanes 0 and 2 in one vector, 1 and 3 in the other.
        // The distances and roots of the map's records stay +0, as the adds
        // of +0 leave them.
        const __m256d even = _mm256_unpacklo_pd(dz2, onev), odd = _mm256_unpackhi_pd(dz2, onev);
        const __m128d add[4] = {_mm256_castpd256_pd128(even), _mm256_castpd256_pd128(odd), _mm256_extractf128_pd(even, 1),
                                _mm256_extractf128_pd(odd, 1)};
#pragma GCC unroll 4
        for (int lane = 0; lane < 4; ++lane) {
          double* r = &records[cell[lane]].SumSquares;
          _mm_storeu_pd(r, _mm_add_pd(_mm_loadu_pd(r), add[lane]));
        }
        if (stop) return j + static_cast<std::uint32_t>(__builtin_ctz(stop));
        continue;
      }
      // Each lane's record add {0, dz², 1, root}, made in registers.
      const __m256d root = _mm256_sqrt_pd(_mm256_andnot_pd(signv, dz));
      const __m256d squares_lo = _mm256_unpacklo_pd(zerov, dz2), squares_hi = _mm256_unpackhi_pd(zerov, dz2);
      const __m256d counts_lo = _mm256_unpacklo_pd(onev, root), counts_hi = _mm256_unpackhi_pd(onev, root);
      const __m256d add[4] = {_mm256_permute2f128_pd(squares_lo, counts_lo, 0x20), _mm256_permute2f128_pd(squares_hi, counts_hi, 0x20),
                              _mm256_permute2f128_pd(squares_lo, counts_lo, 0x31), _mm256_permute2f128_pd(squares_hi, counts_hi, 0x31)};
#pragma GCC unroll 4
      for (int lane = 0; lane < 4; ++lane) {
        double* r = &records[cell[lane]].SumDistance;
        _mm256_store_pd(r, _mm256_add_pd(_mm256_load_pd(r), add[lane]));
      }
    }
    if (stop) return j + static_cast<std::uint32_t>(__builtin_ctz(stop));
  }
  return j;
}

__attribute__((target("avx2"))) std::uint32_t Avx2MapBlock(const MapScan& scan, double px, double py, double pz,
                                                           std::uint32_t j, std::uint32_t end, double window,
                                                           Accumulator& acc) {
  return scan.Reciprocal != 0 ? Avx2MapBlockOf<true>(scan, px, py, pz, j, end, window, acc)
                              : Avx2MapBlockOf<false>(scan, px, py, pz, j, end, window, acc);
}

}  // namespace kardelo::detail
