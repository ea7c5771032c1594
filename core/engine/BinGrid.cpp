/*
 * Turns a class width and a maximum distance into a grid of distance classes, and proposes both
 * numbers from the extent of a set of points. ConfirmBinGrid checks the input, lets
 * AdjustBinSettings round the count up, and hands MakeBinGrid only a count from 1 to kMaxBinCount.
 * Nothing is kept between calls.
 */
#include "core/engine/BinGrid.h"

#include <algorithm>
#include <cmath>

namespace kardelo {

BinSettings AdjustBinSettings(double binInterval, double maxDistance) {
  constexpr double kSaturatedCount = static_cast<double>(kSaturatedBinCount);  // keeps counts representable; callers refuse anything this large
  auto count_from = [&](double value) {
    // Written as a negation so that NaN, like infinity, takes the saturated count: casting either
    // to an integer is undefined.
    if (!(value < kSaturatedCount)) return static_cast<std::int64_t>(kSaturatedCount);
    return static_cast<std::int64_t>(value);
  };
  // The tolerance keeps an exact multiple exact when the quotient of two
  // decimals lands a few units in the last place above a whole number.
  const std::int64_t count = count_from(std::ceil(maxDistance / binInterval * (1.0 - 1e-9)));
  return {count, static_cast<double>(count) * binInterval};
}

BinGrid MakeBinGrid(double binInterval, const BinSettings& adjusted) {
  // The clamp keeps the cast to 32 bits in range but leaves MaxDistance as it came, so the two
  // agree only for a count already within the limits.
  const std::int64_t count = adjusted.BinCount < 0 ? 0 : adjusted.BinCount > kMaxBinCount ? kMaxBinCount : adjusted.BinCount;
  return {binInterval, adjusted.MaxDistance, static_cast<std::int32_t>(count)};
}

Outcome<BinGrid, BinGridRefusal> ConfirmBinGrid(double binInterval, double maxDistance) {
  using Result = Outcome<BinGrid, BinGridRefusal>;
  BinGridRefusal refusal{BinGridRefusalKind::NotAPositiveNumber, binInterval, maxDistance, 0};
  const auto positive = [](double value) { return value > 0.0 && std::isfinite(value); };
  if (!positive(binInterval) || !positive(maxDistance)) return Result::Failure(refusal);
  const BinSettings adjusted = AdjustBinSettings(binInterval, maxDistance);
  refusal.ClassCount = adjusted.BinCount;
  // Two positive numbers can still give no class: 1e-300 / 1e300 underflows to 0, and so does its
  // ceiling.
  if (adjusted.BinCount == 0) {
    refusal.Kind = BinGridRefusalKind::NoClass;
    return Result::Failure(refusal);
  }
  if (adjusted.BinCount > kMaxBinCount) {
    refusal.Kind = BinGridRefusalKind::TooManyClasses;
    return Result::Failure(refusal);
  }
  return Result::Of(MakeBinGrid(binInterval, adjusted));
}

namespace {

// The round width nearest to `value` (> 0, finite) on a log scale: 1, 2,
// 2.5 or 5 times a power of ten.
double RoundWidth(double value) {
  const double decade = std::pow(10.0, std::floor(std::log10(value)));
  double best = decade;
  // The step 10 is the next decade's 1: for a value of 8 it is nearer (ratio 1.25) than 5 is
  // (ratio 1.6).
  for (const double step : {1.0, 2.0, 2.5, 5.0, 10.0}) {
    if (std::abs(std::log(step * decade / value)) < std::abs(std::log(best / value))) best = step * decade;
  }
  return best;
}

}  // namespace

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
  if (!(diagonal > 0) || !std::isfinite(diagonal)) return {};
  const double width = RoundWidth(diagonal / 10);
  // A diagonal of 700 asks for a width near 70 and gets 50; 350 / 50 then makes 7 classes, up to a
  // distance of 350.
  const double classes = std::max(1.0, std::round(diagonal / 2 / width));
  return {width, classes * width};
}

bool CanBin(const BinGrid& grid) {
  return grid.BinCount > 0 && grid.BinInterval > 0.0 && std::isfinite(grid.BinInterval) && std::isfinite(grid.MaxDistance) &&
         grid.MaxDistance > 0.0;
}

}  // namespace kardelo
