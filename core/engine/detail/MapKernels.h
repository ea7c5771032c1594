#pragma once
// The inner loop of the map engine: one point against a run of x-sorted
// partners, filing each pair inside the map into its cell. The scalar
// filing here is the rule; the packed kernels (beside the variogram's, one
// file per instruction set) do the same work several partners at a time
// with the same operations, so every kernel gives the same bits.

#include <cmath>
#include <cstdint>

#include "core/engine/detail/PairKernels.h"

namespace kardelo::detail {

// Everything a map kernel reads about one run. The accumulator holds one
// record per cell, at CellRecord's index, then the dump records; a record
// adds {0, dz², 1, |dz|^½}.
struct MapScan {
  const double* X = nullptr;  // the strips' columns
  const double* Y = nullptr;
  const double* Value = nullptr;
  double Cell = 1.0;      // the cell size
  double Limit = 1.5;     // Lags + 0.5: a lag is inside when |d / Cell| < Limit in x and in y
  std::int32_t Lags = 1;
  std::int32_t Side = 3;  // 2 Lags + 1
  bool Robust = false;    // the Cressie-Hawkins sums are wanted
  double Reciprocal = 0.0;  // NormalReciprocal(Cell): the packed kernels multiply by it (see kQuotientSlack)
};

// The record of cell (a, b): that of VariogramMap::Index, so that the cell
// (-a, -b) has the record Side² - 1 - k.
inline std::size_t CellRecord(const MapScan& scan, std::int32_t a, std::int32_t b) {
  return static_cast<std::size_t>(scan.Lags - b) * static_cast<std::size_t>(scan.Side) + static_cast<std::size_t>(a + scan.Lags);
}

// The pair with lag (dx, dy) and value difference dz: added to its cell
// when inside the map (the map's accumulator has one copy, see LanesFor). std::round rounds halves away from zero, exactly.
inline void AddMapPair(const MapScan& scan, double dx, double dy, double dz, Accumulator& acc) {
  const double qx = dx / scan.Cell;
  const double qy = dy / scan.Cell;
  if (!(std::fabs(qx) < scan.Limit && std::fabs(qy) < scan.Limit)) return;
  const auto a = static_cast<std::int32_t>(std::round(qx));
  const auto b = static_cast<std::int32_t>(std::round(qy));
  AddTo(acc.Records()[CellRecord(scan, a, b)], 0.0, dz * dz, scan.Robust ? RootDifference(dz) : 0.0);
}

// A packed map kernel: point (px, py, pz) against partners j.. < end of one
// strip (x-sorted), whole blocks of its width only. Returns where the
// scalar loop goes on: after the last whole block, or at the first partner
// whose x lies `window` or more to the right (which ends the run). Each
// rounds a quotient q inside the map as t + (|q - t| >= ½ ? sign q : 0)
// with t = trunc(q): q - t is exact, so this is round half away from zero.
// With the reciprocal, a kernel may instead take the product p = d * (1 / w)
// shifted, s = p + (Lags + ½), and the cell floor(s) - Lags, for a block
// where every s lies farther than MapEdgeSlack from a whole number (else it
// divides): p is within 3 units in its last place of q, the sum rounds by
// at most half a unit of s, and together these stay below the slack for
// every |q| up to twice the map's reach, so q + Lags + ½ lies on the same
// side of the same whole numbers as s. Then floor(s) - Lags is q rounded
// (no half lies that near), and |p| < Lags + ½ decides as |q| does (Lags + ½
// is a half, s a whole number there). Lanes with |q| beyond twice the reach
// are outside the map either way.
inline double MapEdgeSlack(const MapScan& scan) { return (scan.Limit + 1.0) * 0x1p-46; }
using MapBlockKernel = std::uint32_t (*)(const MapScan& scan, double px, double py, double pz, std::uint32_t j,
                                         std::uint32_t end, double window, Accumulator& acc);

#if defined(__x86_64__)
std::uint32_t Sse2MapBlock(const MapScan& scan, double px, double py, double pz, std::uint32_t j, std::uint32_t end,
                           double window, Accumulator& acc);
std::uint32_t Avx2MapBlock(const MapScan& scan, double px, double py, double pz, std::uint32_t j, std::uint32_t end,
                           double window, Accumulator& acc);
std::uint32_t Avx512MapBlock(const MapScan& scan, double px, double py, double pz, std::uint32_t j, std::uint32_t end,
                             double window, Accumulator& acc);
#endif

}  // namespace kardelo::detail
