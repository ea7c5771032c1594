// Fits every model with every weighting to bins made from the input bytes:
// a fit either succeeds with finite parameters inside their constraints or
// says why not; it never crashes, hangs or gives NaN.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/models/Fitting.h"

namespace {

double DoubleAt(const std::uint8_t* data, std::size_t size, std::size_t& at) {
  double value = 0.0;
  if (at + sizeof value <= size) std::memcpy(&value, data + at, sizeof value);
  at += sizeof value;
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kardelo::Variogram state;
  state.Bins.assign(1, kardelo::LagBin{});
  std::size_t at = 0;
  // Up to 30 bins of (mean distance, semivariance, pairs).
  while (at + 3 * sizeof(double) <= size && state.Bins.size() <= 30) {
    kardelo::LagBin bin;
    bin.MeanDistance = std::fabs(DoubleAt(data, size, at));
    bin.Semivariance = std::fabs(DoubleAt(data, size, at));
    const double pairs = std::fabs(DoubleAt(data, size, at));
    bin.PairCount = std::isfinite(pairs) && pairs < 1e12 ? static_cast<std::int64_t>(pairs) : 1;
    state.Bins.push_back(bin);
  }
  state.Grid.BinCount = static_cast<std::int32_t>(state.Bins.size() - 1);
  for (const auto weighting : {kardelo::Weighting::PairsOverH2, kardelo::Weighting::Pairs, kardelo::Weighting::Ordinary,
                               kardelo::Weighting::Cressie}) {
    for (const auto model : {kardelo::Model::Spherical, kardelo::Model::Exponential, kardelo::Model::Gaussian,
                             kardelo::Model::Power, kardelo::Model::Linear}) {
      kardelo::FitOptions options;
      options.Weights = weighting;
      const kardelo::FitResult fit = kardelo::FitModel(state, model, options);
      if (!std::isfinite(fit.Nugget) || !std::isfinite(fit.Sill) || !std::isfinite(fit.Range) || !std::isfinite(fit.WeightedSS)) {
        std::abort();
      }
      if (fit.Ok && (fit.Nugget < 0 || fit.Sill < fit.Nugget || fit.Range < 0)) std::abort();
      if (!fit.Ok && fit.Note.empty()) std::abort();
    }
  }
  return 0;
}
