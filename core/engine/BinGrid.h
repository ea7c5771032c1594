#pragma once
// The distance classes of a variogram: how a typed maximum distance
// becomes a whole number of classes of one width.

#include <cstdint>
#include <span>

#include "core/Outcome.h"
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
// (ConfirmBinGrid does both with the check; the tests build grids with these.)
BinGrid MakeBinGrid(double binInterval, const BinSettings& adjusted);

// Why a width and a maximum distance give no grid.
enum class BinGridRefusalKind {
  NotAPositiveNumber,  // the width or the maximum is not a finite number above 0
  NoClass,             // the maximum rounds to no class of the width (their quotient is 0)
  TooManyClasses,      // more than kMaxBinCount classes
};

// A refusal with what its caller words it from: the width and the maximum
// as given, and the classes they give (0 for NoClass; for TooManyClasses
// more than kMaxBinCount, kSaturatedBinCount when the quotient is that
// large or larger; 0 for NotAPositiveNumber).
struct BinGridRefusal {
  BinGridRefusalKind Kind = BinGridRefusalKind::NotAPositiveNumber;
  double BinInterval = 0.0;
  double MaxDistance = 0.0;
  std::int64_t ClassCount = 0;
};

// Where AdjustBinSettings stops counting: 10^15 classes.
inline constexpr std::int64_t kSaturatedBinCount = 1000000000000000;

// The one check of typed bin settings, used by the Calculate prompt, the
// bar that bins again, the batch command and a project's replay: the grid
// of `binInterval` classes covering `maxDistance` (AdjustBinSettings, so
// (10, 95) gives 10 classes to 100), or why there is none. Each caller
// words the refusal in its own words.
Outcome<BinGrid, BinGridRefusal> ConfirmBinGrid(double binInterval, double maxDistance);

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
