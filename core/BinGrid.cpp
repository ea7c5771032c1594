/*
 * Turns a requested bin interval and maximum distance into a whole number of distance classes, and
 * proposes both values from the extent of the points. AdjustBinSettings settles the count and the
 * matching distance, MakeBinGrid narrows them into a grid, and CanBin tells whether that grid is
 * usable.
 */
#include "core/BinGrid.h"

#include <algorithm>
#include <cmath>

namespace kardelo {

// The returned distance is the count times the interval, so it can differ from the request:
// interval 100 and maximum 250 leave a remainder of 50, which makes 2 + 1 = 3 classes and a
// distance of 300.
BinSettings AdjustBinSettings(double binInterval, double maxDistance) {
  constexpr double kSaturatedCount = 1e15;  // keeps counts representable; callers refuse anything this large
  auto count_from = [&](double value) {
    // The negated comparison also catches NaN, whose conversion to an integer would be undefined.
    if (!(value < kSaturatedCount)) return static_cast<std::int64_t>(kSaturatedCount);
    return static_cast<std::int64_t>(value);
  };
  const double whole_interval = std::nearbyint(binInterval);  // default rounding: halves to even
  std::int64_t count = 0;
  // An interval such as 0.5 rounds to 0, and fmod by 0 gives NaN, so the classes are counted by
  // division. The small reduction absorbs rounding noise: a quotient of 3.0000000000000004 gives 3
  // classes, not 4.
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
  // Clamped while still 64 bits wide, because the grid stores the count in 32.
  const std::int64_t count = adjusted.BinCount < 0 ? 0 : adjusted.BinCount > kMaxBinCount ? kMaxBinCount : adjusted.BinCount;
  return {binInterval, adjusted.MaxDistance, static_cast<std::int32_t>(count)};
}

namespace {

// `value` (> 0) to two significant digits.
double TwoDigits(double value) {
  // The scale is the place of the second digit: for 1234 it is 100, and 12.34 rounds to 12, giving
  // 1200.
  const double scale = std::pow(10.0, std::floor(std::log10(value)) - 1);
  return std::round(value / scale) * scale;
}

}  // namespace

// Takes a tenth and a half of the bounding box's diagonal: an extent of 3000 by 4000 has a
// diagonal of 5000 and gives 500 and 2500.
SuggestedBins SuggestBinSettings(std::span<const SamplePoint> points) {
  if (points.empty()) return {};
  double min_x = points[0].X, max_x = min_x, min_y = points[0].Y, max_y = min_y;
  for (const SamplePoint& p : points) {
    min_x = std::min(min_x, p.X);
    max_x = std::max(max_x, p.X);
    min_y = std::min(min_y, p.Y);
    max_y = std::max(max_y, p.Y);
  }
  const double diagonal = std::hypot(max_x - min_x, max_y - min_y);
  // Points all at one place have a diagonal of 0, whose logarithm TwoDigits could not use.
  if (!(diagonal > 0) || !std::isfinite(diagonal)) return {};
  return {TwoDigits(diagonal / 10), TwoDigits(diagonal / 2)};
}

// NaN fails the comparisons and infinity the finiteness tests, so neither passes as a usable grid.
bool CanBin(const BinGrid& grid) {
  return grid.BinCount > 0 && grid.BinInterval > 0.0 && std::isfinite(grid.BinInterval) && std::isfinite(grid.MaxDistance) &&
         grid.MaxDistance > 0.0;
}

}  // namespace kardelo
