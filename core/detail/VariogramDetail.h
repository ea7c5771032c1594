#pragma once
// Pieces shared by the two pair-binning engines, so that both put a pair in
// the same bin and finish the bins the same way.

#include <cfloat>
#include <cmath>
#include <cstdint>

#include "core/AnalysisState.h"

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

// True when the settings allow any pair to be binned at all.
bool CanBin(const AnalysisState& state);

// Sets BinDistance, MeanDistance and Semivariance of bins 1..BinCount from
// the sums, and MaxSemivariance.
void FinishBins(AnalysisState& state);

}  // namespace kardelo::detail
