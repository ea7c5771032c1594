#include "core/detail/VariogramDetail.h"

#include <cmath>

namespace kardelo {
namespace detail {

bool CanBin(const AnalysisState& state) {
  return state.BinCount > 0 && state.BinInterval > 0.0 && std::isfinite(state.BinInterval) &&
         std::isfinite(state.MaxDistance);
}

void FinishBins(AnalysisState& state) {
  state.MaxSemivariance = 0.0;
  for (std::int32_t k = 1; k <= state.BinCount; ++k) {
    LagBin& bin = state.Bins[static_cast<std::size_t>(k)];
    bin.BinDistance = k * state.BinInterval;
    if (bin.PairCount != 0) {
      const double pairs = static_cast<double>(bin.PairCount);
      bin.MeanDistance = bin.SumDistance / pairs;
      bin.Semivariance = bin.SumSquaredDifference / (pairs * 2.0);
    }
    if (state.MaxSemivariance < bin.Semivariance) state.MaxSemivariance = bin.Semivariance;
  }
}

}  // namespace detail
}  // namespace kardelo
