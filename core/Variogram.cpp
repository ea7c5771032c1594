#include "core/Variogram.h"

#include <chrono>
#include <cmath>
#include <limits>

namespace kardelo {
namespace {

// Keeps counts representable; anything this large is refused by callers.
constexpr double kSaturatedCount = 1e15;

std::int64_t CountFrom(double value) {
  if (!(value < kSaturatedCount)) return static_cast<std::int64_t>(kSaturatedCount);
  return static_cast<std::int64_t>(value);
}

constexpr double kSecondsPerDay = 86400.0;
constexpr std::size_t kRowsPerProgressCall = 50;

}  // namespace

BinSettings AdjustBinSettings(double binInterval, double maxDistance) {
  const double whole_interval = std::nearbyint(binInterval);  // default rounding: halves to even
  std::int64_t count = 0;
  if (whole_interval == 0.0) {
    const double quotient = maxDistance / binInterval;
    count = CountFrom(std::ceil(quotient * (1.0 - 1e-9)));
  } else {
    const double remainder = std::fmod(std::nearbyint(maxDistance), whole_interval);
    const std::int64_t whole_classes = CountFrom(std::floor(maxDistance / binInterval));
    count = remainder != 0.0 ? whole_classes + 1 : whole_classes;
  }
  return {count, static_cast<double>(count) * binInterval};
}

void CalculateVariogram(AnalysisState& state, const ProgressCallback& progress) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();

  const std::int32_t bin_count = state.BinCount > 0 ? state.BinCount : 0;
  state.Bins.assign(static_cast<std::size_t>(bin_count) + 1, LagBin{});

  const auto& points = state.Points;
  const std::size_t n = points.size();
  const double max_distance = state.MaxDistance;
  const double interval = state.BinInterval;
  if (bin_count > 0 && interval > 0.0 && std::isfinite(interval) && std::isfinite(max_distance)) {
    for (std::size_t b = 0; b + 1 < n; ++b) {
      const std::size_t row = b + 1;  // rows counted from 1
      if (progress && row % kRowsPerProgressCall == 0) {
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        const double remaining = elapsed / static_cast<double>(row) * static_cast<double>(n - row);
        progress(remaining / kSecondsPerDay);
      }
      const SamplePoint& p = points[b];
      for (std::size_t c = b + 1; c < n; ++c) {
        const SamplePoint& q = points[c];
        const double dx = p.X - q.X;
        if (max_distance <= std::fabs(dx)) break;  // sorted: later rows are farther in x
        const double dy = p.Y - q.Y;
        const double d = std::sqrt(dx * dx + dy * dy);
        if (d >= max_distance) continue;
        const double quotient = d / interval;
        // Rounding can put a separation just below MaxDistance on the upper
        // edge of the last class; it still belongs to that class.
        const std::int64_t k = quotient >= bin_count ? bin_count : static_cast<std::int64_t>(quotient) + 1;
        LagBin& bin = state.Bins[static_cast<std::size_t>(k)];
        const double dz = p.Z - q.Z;
        bin.PairCount += 1;
        bin.SumDistance += d;
        bin.SumSquaredDifference += dz * dz;
      }
    }
  }

  state.MaxSemivariance = 0.0;
  for (std::int32_t k = 1; k <= bin_count; ++k) {
    LagBin& bin = state.Bins[static_cast<std::size_t>(k)];
    bin.BinDistance = k * interval;
    if (bin.PairCount != 0) {
      const double pairs = static_cast<double>(bin.PairCount);
      bin.MeanDistance = bin.SumDistance / pairs;
      bin.Semivariance = bin.SumSquaredDifference / (pairs * 2.0);
    }
    if (state.MaxSemivariance < bin.Semivariance) state.MaxSemivariance = bin.Semivariance;
  }
}

}  // namespace kardelo
