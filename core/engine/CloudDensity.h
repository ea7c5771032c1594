#pragma once
// A variogram cloud too large to draw pair by pair, as counts of pairs in
// the cells of a grid over two of its quantities.

#include <cstdint>
#include <stop_token>
#include <vector>

#include "core/Outcome.h"
#include "core/engine/PairCloud.h"

namespace kardelo {

// Clouds of more pairs than this are best drawn as a density grid.
inline constexpr std::size_t kCloudDensityPairs = 100000;

// Cells of a density grid at most, each way.
inline constexpr std::int32_t kMaxDensityCells = 4096;

// What to count: quantity X across Columns cells over [XLow, XHigh],
// quantity Y up Rows cells over [YLow, YHigh]. Ranges must be finite with
// Low < High; 1..kMaxDensityCells cells each way.
struct DensityRequest {
  CloudAxis X = CloudAxis::Distance;
  CloudAxis Y = CloudAxis::HalfSquaredDifference;
  double XLow = 0.0, XHigh = 1.0;
  double YLow = 0.0, YHigh = 1.0;
  std::int32_t Columns = 256;
  std::int32_t Rows = 256;
};

// Counts of pairs per cell. Cell (c, r) covers x in [XLow + c·wx, XLow +
// (c + 1)·wx) and y likewise (wx = (XHigh − XLow) / Columns), the last
// column and row closed at XHigh and YHigh; r = 0 is the row at YLow.
struct CloudDensity {
  DensityRequest Request;
  std::vector<std::int64_t> Counts;  // Rows × Columns, row by row from r = 0
  std::int64_t Largest = 0;          // the largest count of a cell
  std::int64_t Outside = 0;          // pairs outside the ranges (also those with an infinite quantity)
  std::int64_t At(std::int32_t column, std::int32_t row) const {
    return Counts[static_cast<std::size_t>(row) * static_cast<std::size_t>(Request.Columns) + static_cast<std::size_t>(column)];
  }
};

// The density grid of `cloud` as `request` asks. Refused: ranges that are
// not finite or not increasing, cell counts outside 1..kMaxDensityCells. A
// requested `stop` ends it within a million pairs (Cancelled).
Outcome<CloudDensity> CalculateCloudDensity(const PairCloud& cloud, const DensityRequest& request, std::stop_token stop = {});

// The request for the whole cloud of one bin: distance across the bin's own
// edges ((Bin − 1)·interval to Bin·interval, the last bin to MaxDistance),
// the half squared difference up from 0 to the largest finite one (1 when
// that is 0), with `columns` × `rows` cells.
DensityRequest WholeCloudRequest(const PairCloud& cloud, std::int32_t columns = 256, std::int32_t rows = 256);
// The same with the largest finite half squared difference already known.
DensityRequest WholeCloudRequest(const PairCloud& cloud, double largestDifference, std::int32_t columns, std::int32_t rows);

}  // namespace kardelo
