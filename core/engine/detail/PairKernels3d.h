#pragma once
// The inner loop of the 3-D engine: one point against a run of sorted
// partners, filing each kept pair into its omnidirectional bin and the bin
// of every direction it belongs to. The scalar filing here is the rule; the
// packed kernels (one file each) make the same decisions with the same
// operations several partners at a time and hand the pairs they cannot
// take in one go (a repeated location, a square beyond the range where the
// tests need no scaling) to it, so every kernel gives the same bits.

#include <cstdint>
#include <vector>

#include "core/engine/detail/DipTest.h"
#include "core/engine/detail/PairKernels.h"

namespace kardelo::detail {

// Everything a walk reads about one run. The columns are indexed alike:
// the strips' order, or the holes' order for the pairs within holes.
struct Scan3d {
  const double* X = nullptr;
  const double* Y = nullptr;
  const double* Z = nullptr;  // elevations
  const double* Value = nullptr;
  // The sorted coordinate that ends a run: partner j is beyond the run's
  // limit when Key[j] - Key[i] >= limit (X with the x window on the strips,
  // the holes' sort coordinate with the maximum within holes).
  const double* Key = nullptr;
  const std::uint32_t* Hole = nullptr;  // set for the pairs between holes only
  double S = 0.0, S2 = 0.0, Interval = 0.0;
  std::int32_t Bins = 0;
  bool Geometric = false;  // S2 is a normal, finite number: pairs are refused by h² >= S2 first
  bool Robust = false;
  // The packed kernels' quotients by 1 / Interval (see kQuotientSlack) when
  // not 0; else by division.
  double Reciprocal = 0.0;
  std::vector<DipTest> Directions;
};

// A pair looked at: kept when its 3-D separation is below the maximum, and
// added to the omnidirectional set and to every direction it belongs to.
// `omni`: the omnidirectional records of the pair's copy, acc.Records(0, lane).
[[gnu::always_inline]] inline void AddPair3d(const Scan3d& scan, double dx, double dy, double dz, double dxy2, double h2, double dv,
                                             std::size_t lane, BinRecord* omni, Accumulator& acc) {
  const double h = Separation3d(h2, dx, dy, dz);
  if (!(h < scan.S)) return;
  const std::size_t k = static_cast<std::size_t>(BinFromQuotient(h / scan.Interval, scan.Bins));
  const double dv2 = dv * dv;
  const double root = scan.Robust ? RootDifference(dv) : 0.0;
  AddTo(omni[k], h, dv2, root);
  if (scan.Directions.empty()) return;
  for (std::size_t i = 0; i < scan.Directions.size(); ++i) {
    const DipTest& t = scan.Directions[i];
    if (!OutsideThePlansSector(t, dx, dy, dxy2) && InDipDirection(t, dx, dy, dz, dxy2, h2)) {
      AddTo(acc.Records(1 + i, lane)[k], h, dv2, root);
    }
  }
}

// A packed kernel: point i against partners j.. < end, whole blocks of its
// width only. Returns where the scalar loop goes on: after the last whole
// block, or at the first partner beyond `limit` (see Scan3d::Key), which
// ends the run. Only for runs where scan.Geometric holds and, with
// directions, S2 <= kDirectionSquareHigh and at most kMaxDirections.
using BlockKernel3d = std::uint32_t (*)(const Scan3d& scan, std::uint32_t i, std::uint32_t j, std::uint32_t end, double limit,
                                        Accumulator& acc);

#if defined(__x86_64__)
std::uint32_t Avx2Block3d(const Scan3d& scan, std::uint32_t i, std::uint32_t j, std::uint32_t end, double limit, Accumulator& acc);
std::uint32_t Avx512Block3d(const Scan3d& scan, std::uint32_t i, std::uint32_t j, std::uint32_t end, double limit,
                            Accumulator& acc);
#endif

}  // namespace kardelo::detail
