// The SSE2 pair kernels: two partners at a time, for the variogram and for
// the map.
//
// Packed subtraction, products, sum, root and quotient round exactly as the
// scalar ones do, and every lane is added to its records in order, so
// nothing changes but the speed.

#include <immintrin.h>

#include "core/engine/detail/MapKernels.h"
#include "core/engine/detail/PairKernels.h"

namespace kardelo::detail {

// The kernel with or without directions: without, the compiler keeps no
// direction constants in registers (SSE2 has sixteen).
template <bool kWithDirections>
__attribute__((target("sse2"))) inline std::uint32_t Sse2BlockOf(const PairScan& scan, double px, double py, double pz,
                                                        std::uint32_t j, std::uint32_t end, double window,
                                                        Accumulator& acc) {
  const double* xs = scan.X;
  const double* ys = scan.Y;
  const double* zs = scan.Value;
  BinRecord* records = acc.Records();
  const std::size_t directions = kWithDirections ? scan.Directions.size() : 0;
  const __m128d pxv = _mm_set1_pd(px), pyv = _mm_set1_pd(py), pzv = _mm_set1_pd(pz), windowv = _mm_set1_pd(window);
  const __m128d s2v = _mm_set1_pd(scan.S2), sv = _mm_set1_pd(scan.S), normalv = _mm_set1_pd(scan.NormalFloor);
  const __m128d intervalv = _mm_set1_pd(scan.Interval), onev = _mm_set1_pd(1.0), binsv = _mm_set1_pd(scan.Bins);
  const __m128d dumpv = _mm_set_pd(acc.Dump(1), acc.Dump(0)), signv = _mm_set1_pd(-0.0);
  const __m128d nonev = _mm_set1_pd(static_cast<double>(acc.NoneSet() * acc.SetStride()));
  alignas(16) double dx_[2], dy_[2], d2_[2];
  alignas(16) std::int32_t bin[4], at[4];
  // The run's settings as locals: the records' stores could alias the scan's
  // fields, which the loop would otherwise read again after every store.
  const bool robust = scan.Robust;
  const bool banded = scan.Banded;
  const bool distinct_axes = scan.DistinctAxes;
  const bool axis_has[4] = {scan.AxisDirection[0] != 0, scan.AxisDirection[1] != 0, scan.AxisDirection[2] != 0,
                             scan.AxisDirection[3] != 0};
  const bool diagonals = axis_has[2] || axis_has[3];
  __m128d axisv[4];  // the set of each axis's direction (DistinctAxes)
  for (int a = 0; a < 4; ++a) axisv[a] = _mm_set1_pd(static_cast<double>(scan.AxisDirection[a] * acc.SetStride()));
  const __m128d cos2v = _mm_set1_pd(directions > 0 ? scan.Directions[0].CosSquared : 1.0);
  const __m128d bandv = _mm_set1_pd(directions > 0 ? scan.Directions[0].Band : 0.0);
  const __m128d halfv = _mm_set1_pd(scan.HalfRoot);
  for (; j + 2 <= end; j += 2) {
    const __m128d dx = _mm_sub_pd(pxv, _mm_loadu_pd(xs + j));
    const __m128d beyond = _mm_cmpge_pd(_mm_sub_pd(_mm_setzero_pd(), dx), windowv);
    const unsigned stop = static_cast<unsigned>(_mm_movemask_pd(beyond));
    if (stop & 1u) return j;  // sorted: every later partner is farther still
    const __m128d dy = _mm_sub_pd(pyv, _mm_loadu_pd(ys + j));
    const __m128d dxx = _mm_mul_pd(dx, dx), dyy = _mm_mul_pd(dy, dy);
    const __m128d d2 = _mm_add_pd(dxx, dyy);
    const __m128d below = _mm_andnot_pd(beyond, _mm_cmplt_pd(d2, s2v));
    const unsigned keep = static_cast<unsigned>(_mm_movemask_pd(below));
    if (keep) {
      if ((static_cast<unsigned>(_mm_movemask_pd(_mm_cmpge_pd(d2, normalv))) & keep) != keep) {
        _mm_store_pd(dx_, dx);
        _mm_store_pd(dy_, dy);
        _mm_store_pd(d2_, d2);
        AddLanesOneByOne(scan, 2, keep, dx_, dy_, d2_, pz, zs, j, acc);
      } else {
        const __m128d d = _mm_sqrt_pd(d2);
        const __m128d kept = _mm_and_pd(below, _mm_cmplt_pd(d, sv));
        // min(trunc(d / w) + 1, bins); the lanes not kept go to their dump records.
        const __m128d q = _mm_div_pd(d, intervalv);
        __m128d k = _mm_min_pd(_mm_add_pd(_mm_cvtepi32_pd(_mm_cvttpd_epi32(_mm_min_pd(q, binsv))), onev), binsv);
        // Each lane's record in its copy (PairKernels.h): the bin plus the copy's offset.
        k = _mm_add_pd(_mm_or_pd(_mm_and_pd(kept, k), _mm_andnot_pd(kept, dumpv)), _mm_loadu_pd(acc.LaneOffsets(j)));
        // Each lane's first direction, and whether a lane is in a second one.
        __m128d first = nonev;
        bool twice = false;
        if (directions > 0 && distinct_axes) {
          // At most one direction on each axis of the multiples of 45°: the
          // axes' tests from shared products (PairKernels.h), made once; a
          // lane in two axes' sectors is in two directions, otherwise its
          // one direction is that of its axis.
          const __m128d reach = _mm_mul_pd(d2, cos2v);
          __m128d in[4] = {_mm_and_pd(kept, _mm_cmpge_pd(dyy, reach)), _mm_and_pd(kept, _mm_cmpge_pd(dxx, reach)), kept, kept};
          __m128d diagonal = _mm_setzero_pd(), anti = _mm_setzero_pd();
          if (diagonals) {
            const __m128d a = _mm_mul_pd(dx, halfv), b = _mm_mul_pd(dy, halfv);
            diagonal = _mm_add_pd(a, b);
            anti = _mm_sub_pd(a, b);
            in[2] = _mm_and_pd(kept, _mm_cmpge_pd(_mm_mul_pd(diagonal, diagonal), reach));
            in[3] = _mm_and_pd(kept, _mm_cmpge_pd(_mm_mul_pd(anti, anti), reach));
          }
          if (banded) {
            in[0] = _mm_and_pd(in[0], _mm_cmple_pd(_mm_andnot_pd(signv, dx), bandv));
            in[1] = _mm_and_pd(in[1], _mm_cmple_pd(_mm_andnot_pd(signv, dy), bandv));
            if (diagonals) {
              in[2] = _mm_and_pd(in[2], _mm_cmple_pd(_mm_andnot_pd(signv, anti), bandv));
              in[3] = _mm_and_pd(in[3], _mm_cmple_pd(_mm_andnot_pd(signv, diagonal), bandv));
            }
          }
          __m128d seen = _mm_setzero_pd();
          for (int a = 0; a < 4; ++a) {
            if (!axis_has[a]) continue;
            twice = twice || _mm_movemask_pd(_mm_and_pd(in[a], seen)) != 0;
            first = _mm_or_pd(_mm_and_pd(in[a], axisv[a]), _mm_andnot_pd(in[a], first));
            seen = _mm_or_pd(seen, in[a]);
          }
        } else if (directions > 0) {
          const __m128d reach = _mm_mul_pd(d2, _mm_set1_pd(scan.Directions[0].CosSquared));
          __m128d seen = _mm_setzero_pd();
          for (std::size_t i = 0; i < directions; ++i) {
            const DirectionTest& t = scan.Directions[i];
            const __m128d along = _mm_add_pd(_mm_mul_pd(dx, _mm_set1_pd(t.Sin)), _mm_mul_pd(dy, _mm_set1_pd(t.Cos)));
            __m128d in = _mm_and_pd(kept, _mm_cmpge_pd(_mm_mul_pd(along, along), reach));
            if (banded) {
              const __m128d across = _mm_sub_pd(_mm_mul_pd(dx, _mm_set1_pd(t.Cos)), _mm_mul_pd(dy, _mm_set1_pd(t.Sin)));
              in = _mm_and_pd(in, _mm_cmple_pd(_mm_andnot_pd(signv, across), _mm_set1_pd(t.Band)));
            }
            twice = twice || _mm_movemask_pd(_mm_and_pd(in, seen)) != 0;
            const __m128d fresh = _mm_andnot_pd(seen, in);
            const __m128d set = _mm_set1_pd(static_cast<double>((1 + i) * acc.SetStride()));
            first = _mm_or_pd(_mm_and_pd(fresh, set), _mm_andnot_pd(fresh, first));
            seen = _mm_or_pd(seen, in);
          }
        }
        if (twice) {
          // Overlapping sectors: pair by pair, as the scalar filing adds them.
          _mm_store_pd(dx_, dx);
          _mm_store_pd(dy_, dy);
          _mm_store_pd(d2_, d2);
          AddLanesOneByOne(scan, 2, keep, dx_, dy_, d2_, pz, zs, j, acc);
        } else {
          _mm_store_si128(reinterpret_cast<__m128i*>(bin), _mm_cvttpd_epi32(k));
          _mm_store_si128(reinterpret_cast<__m128i*>(at), _mm_cvttpd_epi32(_mm_add_pd(first, k)));
          const __m128d dz = _mm_sub_pd(pzv, _mm_loadu_pd(zs + j));
          const __m128d dz2 = _mm_mul_pd(dz, dz);
          const __m128d root = robust ? _mm_sqrt_pd(_mm_andnot_pd(signv, dz)) : _mm_setzero_pd();
          alignas(16) double pairs[4], counts[4];
          _mm_store_pd(pairs, _mm_unpacklo_pd(d, dz2));
          _mm_store_pd(pairs + 2, _mm_unpackhi_pd(d, dz2));
          _mm_store_pd(counts, _mm_unpacklo_pd(onev, root));
          _mm_store_pd(counts + 2, _mm_unpackhi_pd(onev, root));
          // Without directions an add to the lane's bin; with them one to
          // its bin in the set of its direction (or of none, where the
          // unkept lanes have their dump records), and by pair one to its
          // omnidirectional bin too.
          const bool omni = directions == 0 || !acc.ByClass();
          for (int lane = 0; lane < 2; ++lane) {
            if (omni) {
              double* r = &records[bin[lane]].SumDistance;
              _mm_store_pd(r, _mm_add_pd(_mm_load_pd(r), _mm_load_pd(pairs + 2 * lane)));
              _mm_store_pd(r + 2, _mm_add_pd(_mm_load_pd(r + 2), _mm_load_pd(counts + 2 * lane)));
            }
            if (directions > 0) {
              double* s = &records[at[lane]].SumDistance;
              _mm_store_pd(s, _mm_add_pd(_mm_load_pd(s), _mm_load_pd(pairs + 2 * lane)));
              _mm_store_pd(s + 2, _mm_add_pd(_mm_load_pd(s + 2), _mm_load_pd(counts + 2 * lane)));
            }
          }
        }
      }
    }
    if (stop) return j + static_cast<std::uint32_t>(__builtin_ctz(stop));
  }
  return j;
}

__attribute__((target("sse2"))) std::uint32_t Sse2Block(const PairScan& scan, double px, double py, double pz,
                                                        std::uint32_t j, std::uint32_t end, double window,
                                                        Accumulator& acc) {
  return scan.Directions.empty() ? Sse2BlockOf<false>(scan, px, py, pz, j, end, window, acc)
                                 : Sse2BlockOf<true>(scan, px, py, pz, j, end, window, acc);
}

namespace {

// Round half away from zero of the quotients of kept lanes (see
// MapBlockKernel); inside the map they are far below 2^31, so the
// conversion to integers truncates them exactly.
__attribute__((target("sse2"))) inline __m128d RoundHalfAway(__m128d q, __m128d signv, __m128d halfv, __m128d onev) {
  const __m128d whole = _mm_cvtepi32_pd(_mm_cvttpd_epi32(q));
  const __m128d up = _mm_cmpge_pd(_mm_andnot_pd(signv, _mm_sub_pd(q, whole)), halfv);
  return _mm_add_pd(whole, _mm_and_pd(up, _mm_or_pd(_mm_and_pd(signv, q), onev)));
}

}  // namespace

__attribute__((target("sse2"))) std::uint32_t Sse2MapBlock(const MapScan& scan, double px, double py, double pz,
                                                           std::uint32_t j, std::uint32_t end, double window,
                                                           Accumulator& acc) {
  const double* xs = scan.X;
  const double* ys = scan.Y;
  const double* zs = scan.Value;
  BinRecord* records = acc.Records();
  const __m128d pxv = _mm_set1_pd(px), pyv = _mm_set1_pd(py), pzv = _mm_set1_pd(pz), windowv = _mm_set1_pd(window);
  const __m128d cellv = _mm_set1_pd(scan.Cell), limitv = _mm_set1_pd(scan.Limit);
  const __m128d lagsv = _mm_set1_pd(scan.Lags), sidev = _mm_set1_pd(scan.Side);
  const __m128d onev = _mm_set1_pd(1.0), halfv = _mm_set1_pd(0.5), signv = _mm_set1_pd(-0.0), zerov = _mm_setzero_pd();
  const __m128d dumpv = _mm_set_pd(acc.Dump(1), acc.Dump(0));
  alignas(16) std::int32_t cell[4];
  // The run's settings as locals: the records' stores could alias the scan's
  // fields, which the loop would otherwise read again after every store.
  const bool robust = scan.Robust;
  for (; j + 2 <= end; j += 2) {
    const __m128d dx = _mm_sub_pd(pxv, _mm_loadu_pd(xs + j));
    const __m128d beyond = _mm_cmpge_pd(_mm_sub_pd(zerov, dx), windowv);
    const unsigned stop = static_cast<unsigned>(_mm_movemask_pd(beyond));
    if (stop & 1u) return j;  // sorted: every later partner is farther still
    const __m128d dy = _mm_sub_pd(pyv, _mm_loadu_pd(ys + j));
    const __m128d qx = _mm_div_pd(dx, cellv), qy = _mm_div_pd(dy, cellv);
    const __m128d inside = _mm_andnot_pd(beyond, _mm_and_pd(_mm_cmplt_pd(_mm_andnot_pd(signv, qx), limitv),
                                                            _mm_cmplt_pd(_mm_andnot_pd(signv, qy), limitv)));
    if (_mm_movemask_pd(inside)) {
      // (Lags - b) * Side + (a + Lags), whole numbers far below 2^53: exact.
      const __m128d a = RoundHalfAway(qx, signv, halfv, onev), b = RoundHalfAway(qy, signv, halfv, onev);
      const __m128d k = _mm_add_pd(_mm_mul_pd(_mm_sub_pd(lagsv, b), sidev), _mm_add_pd(a, lagsv));
      // The map keeps one copy of its cells (see LanesFor).
      _mm_store_si128(reinterpret_cast<__m128i*>(cell), _mm_cvttpd_epi32(_mm_or_pd(_mm_and_pd(inside, k), _mm_andnot_pd(inside, dumpv))));
      const __m128d dz = _mm_sub_pd(pzv, _mm_loadu_pd(zs + j));
      const __m128d dz2 = _mm_mul_pd(dz, dz);
      const __m128d root = robust ? _mm_sqrt_pd(_mm_andnot_pd(signv, dz)) : zerov;
      const __m128d squares[2] = {_mm_unpacklo_pd(zerov, dz2), _mm_unpackhi_pd(zerov, dz2)};
      const __m128d counts[2] = {_mm_unpacklo_pd(onev, root), _mm_unpackhi_pd(onev, root)};
      for (int lane = 0; lane < 2; ++lane) {
        double* r = &records[cell[lane]].SumDistance;
        _mm_store_pd(r, _mm_add_pd(_mm_load_pd(r), squares[lane]));
        _mm_store_pd(r + 2, _mm_add_pd(_mm_load_pd(r + 2), counts[lane]));
      }
    }
    if (stop) return j + static_cast<std::uint32_t>(__builtin_ctz(stop));
  }
  return j;
}

}  // namespace kardelo::detail
