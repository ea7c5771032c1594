#pragma once
// gamv's tests of a pair against a direction in three dimensions (see
// VariogramOptions.h), shared by the 3-D engine and the pairs of a bin in
// 3-D, so that both decide every pair alike.

#include <cfloat>
#include <cmath>
#include <cstdint>

#include "core/engine/VariogramOptions.h"
#include "core/engine/detail/VariogramDetail.h"

namespace kardelo::detail {

// A direction of VariogramOptions in three dimensions, ready for gamv's tests.
struct DipTest {
  DirectionTest Plan;  // the azimuth, its tolerance and the horizontal bandwidth
  double Sin = 0.0, Cos = 1.0;  // of the dip
  double CosSquared = 0.0;      // cos² of the dip tolerance, as (1 + cos 2u) / 2; 0 at 90°
  double Band = INFINITY;       // the vertical bandwidth; infinite when none
  bool Tilted = false;          // the dip tests can refuse a pair
};

inline DipTest MakeDipTest(const Direction3d& d) {
  DipTest test;
  test.Plan = MakeDirectionTest(d.Azimuth, d.Tolerance, d.Bandwidth.value_or(INFINITY));
  SinCosDegrees(d.Dip, test.Sin, test.Cos);
  double sine2u = 0, cos2u = 1;
  SinCosDegrees(2.0 * d.DipTolerance, sine2u, cos2u);
  test.CosSquared = (1.0 + cos2u) / 2.0;
  test.Band = d.VerticalBandwidth.value_or(INFINITY);
  test.Tilted = test.CosSquared > 0 || std::isfinite(test.Band);
  return test;
}

// gamv's four tests (VariogramOptions.h) for a pair with separation (dx,
// dy, dz), dxy2 = dx² + dy² and h2 = dxy2 + dz² as the caller computed them.
inline bool InDipDirection(const DipTest& t, double dx, double dy, double dz, double dxy2, double h2) {
  if (!InDirection(t.Plan, dx, dy, dxy2)) return false;  // tests 1 and 2; dxy = 0 passes
  if (!t.Tilted) return true;
  const double dxy = dxy2 >= DBL_MIN && dxy2 <= DBL_MAX ? std::sqrt(dxy2) : std::hypot(dx, dy);
  const double along = dx * t.Plan.Sin + dy * t.Plan.Cos;
  // dxy signed by the side of the azimuth; square to it, by the sign of dz,
  // so that a pair and its reverse are decided alike.
  const double s = along > 0 || (along == 0 && dz >= 0) ? dxy : -dxy;
  if (std::fabs(dz * t.Cos - s * t.Sin) > t.Band) return false;  // test 4
  double c = s * t.Cos + dz * t.Sin;
  if (!(h2 >= kDirectionSquareLow && h2 <= kDirectionSquareHigh)) {
    const double largest = std::fmax(dxy, std::fabs(dz));
    if (largest == 0) return true;  // a repeated location belongs to every direction
    const int exponent = std::ilogb(largest);
    const double sx = std::scalbn(dxy, -exponent), sz = std::scalbn(dz, -exponent);
    c = std::scalbn(c, -exponent);
    h2 = sx * sx + sz * sz;
  }
  return c * c >= h2 * t.CosSquared;  // test 3
}

// Most pairs lie outside a direction's sector in the plan: the first two
// tests of InDirection, with its very operations, decided here
// without a call (where the square needs no scaling); InDipDirection
// repeats them for the pairs that pass.
[[gnu::always_inline]] inline bool OutsideThePlansSector(const DipTest& t, double dx, double dy, double dxy2) {
  if (std::fabs(dx * t.Plan.Cos - dy * t.Plan.Sin) > t.Plan.Band) return true;
  if (!(dxy2 >= kDirectionSquareLow && dxy2 <= kDirectionSquareHigh)) return false;
  const double along = dx * t.Plan.Sin + dy * t.Plan.Cos;
  return !(along * along >= dxy2 * t.Plan.CosSquared);
}

// The 3-D separation of (dx, dy, dz) from h2 = dx² + dy² + dz² as the
// caller computed it, exactly as the 3-D engine bins it.
inline double Separation3d(double h2, double dx, double dy, double dz) {
  return h2 >= DBL_MIN && h2 <= DBL_MAX ? std::sqrt(h2) : std::hypot(dx, dy, dz);
}

// Whether a pair of points of holes `a` and `b` is taken by `pairs`.
inline bool TakesHoles(HolePairs pairs, std::uint32_t a, std::uint32_t b) {
  return pairs == HolePairs::All || (pairs == HolePairs::WithinHoles) == (a == b);
}

}  // namespace kardelo::detail
