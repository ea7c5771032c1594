#include "core/BinGrid.h"

#include <cmath>

namespace kardelo {

BinSettings AdjustBinSettings(double binInterval, double maxDistance) {
  constexpr double kSaturatedCount = 1e15;  // keeps counts representable; callers refuse anything this large
  auto count_from = [&](double value) {
    if (!(value < kSaturatedCount)) return static_cast<std::int64_t>(kSaturatedCount);
    return static_cast<std::int64_t>(value);
  };
  const double whole_interval = std::nearbyint(binInterval);  // default rounding: halves to even
  std::int64_t count = 0;
  if (whole_interval == 0.0) {
    const double quotient = maxDistance / binInterval;
    count = count_from(std::ceil(quotient * (1.0 - 1e-9)));
  } else {
    const double remainder = std::fmod(std::nearbyint(maxDistance), whole_interval);
    const std::int64_t whole_classes = count_from(std::floor(maxDistance / binInterval));
    count = remainder != 0.0 ? whole_classes + 1 : whole_classes;
  }
  return {count, static_cast<double>(count) * binInterval};
}

BinGrid MakeBinGrid(double binInterval, const BinSettings& adjusted) {
  const std::int64_t count = adjusted.BinCount < 0 ? 0 : adjusted.BinCount > kMaxBinCount ? kMaxBinCount : adjusted.BinCount;
  return {binInterval, adjusted.MaxDistance, static_cast<std::int32_t>(count)};
}

bool CanBin(const BinGrid& grid) {
  return grid.BinCount > 0 && grid.BinInterval > 0.0 && std::isfinite(grid.BinInterval) && std::isfinite(grid.MaxDistance) &&
         grid.MaxDistance > 0.0;
}

}  // namespace kardelo
