#pragma once
// Pieces shared by the pair-binning engines, so that every engine and
// kernel puts a pair in the same bin and finishes the bins the same way.

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <span>
#include <string>

#include "core/engine/Variogram.h"

namespace kardelo::detail {

constexpr double kSecondsPerDay = 86400.0;

// The bin of a separation d < MaxDistance from its quotient d / interval:
// the integer part, plus one. Rounding can put a separation just below
// MaxDistance on the upper edge of the last bin; it still belongs to that bin.
inline std::int64_t BinFromQuotient(double quotient, std::int32_t binCount) {
  return quotient >= binCount ? binCount : static_cast<std::int64_t>(quotient) + 1;
}

inline std::int64_t BinOf(double d, double interval, std::int32_t binCount) {
  return BinFromQuotient(d / interval, binCount);
}

// The separation of two points from the square of it, dx² + dy² as the
// caller computed it. Where that square overflows (coordinates beyond about
// 1e154) or underflows, hypot gives the separation the square cannot.
inline double Separation(double squared, double dx, double dy) {
  if (squared >= DBL_MIN && squared <= DBL_MAX) return std::sqrt(squared);
  return std::hypot(dx, dy);
}

// The robust estimator's term of one pair.
inline double RootDifference(double dz) { return std::sqrt(std::fabs(dz)); }

// A direction of VariogramOptions, ready for the membership test.
struct DirectionTest {
  double Sin = 0.0, Cos = 1.0;  // of the azimuth
  double CosSquared = 1.0;      // cos² of the tolerance, as (1 + cos 2t) / 2
  double Band = INFINITY;       // the bandwidth; infinite when none
};

DirectionTest MakeDirectionTest(double azimuth, double tolerance, double bandwidth);

// Sine and cosine of an angle in degrees. Multiples of 15° take correctly
// rounded constants, so 0, 90, 180 and 270 are exact and 45 is the nearest
// double to √½; other angles use the C library.
void SinCosDegrees(double degrees, double& sine, double& cosine);

// Squares from this range are compared unscaled; outside it the separation is
// first scaled by a power of two (exactly), so that the squares neither
// overflow nor lose digits to underflow.
inline constexpr double kDirectionSquareLow = 0x1p-960;
inline constexpr double kDirectionSquareHigh = 0x1p+1000;

// Whether a pair with separation (dx, dy) and dx² + dy² = d2 (as the caller
// computed it) belongs to `direction`. Every kernel decides with exactly
// these operations (products and sums rounded to double, no fused
// multiply-add), so a pair on the edge of a sector is decided the same way
// on every machine.
inline bool InDirection(const DirectionTest& direction, double dx, double dy, double d2) {
  if (std::fabs(dx * direction.Cos - dy * direction.Sin) > direction.Band) return false;
  if (!(d2 >= kDirectionSquareLow && d2 <= kDirectionSquareHigh)) {
    const double largest = std::fmax(std::fabs(dx), std::fabs(dy));
    if (largest == 0) return true;  // a repeated location belongs to every direction
    const int exponent = std::ilogb(largest);
    dx = std::scalbn(dx, -exponent);
    dy = std::scalbn(dy, -exponent);
    d2 = dx * dx + dy * dy;
  }
  const double along = dx * direction.Sin + dy * direction.Cos;
  return along * along >= d2 * direction.CosSquared;
}

// The semivariance of a bin with at least one pair, from its sums.
double BinSemivariance(const LagBin& bin, Estimator estimator);

// Sets BinDistance, MeanDistance and Semivariance of bins 1..BinCount from
// the sums, in the omnidirectional bins and every direction's (with the
// estimator of variogram.Options), MaxSemivariance over the finite ones, and
// a note for bins whose values overflow.
void FinishBins(Variogram& variogram);

// A note when the coordinates of `points` are so large that their doubles
// cannot resolve separations at the scale of `step` (the width of the
// `units`, "bins" or "cells"); empty when they can.
std::string CoordinateResolutionNote(std::span<const SamplePoint> points, double step, const char* units);

// Why a variogram engine could not get its `needed` bytes of working
// memory, with what to choose instead: `choices` completes "Choose ".
std::string CalculationMemoryFailure(std::size_t needed, const char* choices);

// An empty variogram of `grid` and `options`: every bin present and zero.
Variogram EmptyVariogram(const BinGrid& grid, const VariogramOptions& options);

}  // namespace kardelo::detail
