#pragma once
// The distance classes of a variogram: how a typed maximum distance
// becomes a whole number of classes of one width.

#include <cstdint>
#include <span>

#include "core/reading/Samples.h"

namespace kardelo {

// Settings that give more classes than this are refused by the callers:
// the table, the plot and the memory of the bins are sized for far fewer.
inline constexpr std::int64_t kMaxBinCount = 100000;

struct BinSettings {
  // Number of classes. Saturates at a value far above kMaxBinCount when the
  // quotient is astronomically large, so callers can refuse it.
  std::int64_t BinCount = 0;
  double MaxDistance = 0.0;  // BinCount * binInterval
};

// Rounds a typed maximum distance up to whole classes of `binInterval`:
// the fewest classes that cover it, ceil(maxDistance / binInterval), with
// a relative tolerance of 1e-9 so that an exact multiple of a decimal width
// gets no extra class ((0.3, 3) gives 10 classes, (2.5, 5) two). Whole
// widths and maxima: (10, 95) gives 10 classes and 100, (10, 100) 10.
// Both inputs must be > 0 and finite; at least one class results.
BinSettings AdjustBinSettings(double binInterval, double maxDistance);

// The classes of one calculation. Class k (1..BinCount) holds separations
// in [(k - 1) BinInterval, k BinInterval); MaxDistance is BinCount *
// BinInterval. All zero before a calculation.
struct BinGrid {
  double BinInterval = 0.0;
  double MaxDistance = 0.0;
  std::int32_t BinCount = 0;
  bool operator==(const BinGrid&) const = default;
};

// The grid of confirmed settings: `adjusted` must come from
// AdjustBinSettings(binInterval, ...) with at most kMaxBinCount classes.
BinGrid MakeBinGrid(double binInterval, const BinSettings& adjusted);

// Settings to offer for points not yet calculated: a round width (1, 2,
// 2.5 or 5 times a power of ten) nearest to a tenth of the diagonal of
// their extent, and the whole number of such widths nearest to half the
// diagonal as the maximum distance; 0 and 0 for fewer than two distinct
// places.
struct SuggestedBins {
  double BinInterval = 0.0;
  double MaxDistance = 0.0;
};
SuggestedBins SuggestBinSettings(std::span<const SamplePoint> points);

// True when `grid` can hold a pair: at least one class of a finite,
// positive width.
bool CanBin(const BinGrid& grid);

}  // namespace kardelo
