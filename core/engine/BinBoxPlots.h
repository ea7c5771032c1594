#pragma once
// A box plot of the cloud of every bin: how the half squared differences
// of each bin's pairs spread around its semivariance.

#include <cstdint>
#include <optional>
#include <span>
#include <stop_token>
#include <vector>

#include "core/engine/BinGrid.h"
#include "core/Outcome.h"
#include "core/reading/Samples.h"
#include "core/engine/Variogram.h"
#include "core/engine/VariogramOptions.h"

namespace kardelo {

// The box of one bin's half squared differences, exact (no sample, no
// sketch). Quartiles are those of R's quantile type 7 (numpy's default):
// for the sorted values x[0..n-1] the p-quantile is x[f] + (h − f)·(x[f+1]
// − x[f]) with h = (n − 1)·p and f = floor(h). The whiskers end at the most
// extreme values within 1.5 IQR of the box (Tukey); values beyond them are
// outliers. All zero for an empty bin.
struct BinBox {
  std::int64_t Count = 0;
  double Minimum = 0.0;
  double LowerQuartile = 0.0;
  double Median = 0.0;
  double UpperQuartile = 0.0;
  double Maximum = 0.0;
  double LowerWhisker = 0.0;  // smallest value >= LowerQuartile − 1.5 IQR
  double UpperWhisker = 0.0;  // largest value <= UpperQuartile + 1.5 IQR
  std::int64_t Outliers = 0;  // values below LowerWhisker or above UpperWhisker
  bool operator==(const BinBox&) const = default;
};

// The box of `values` (in any order; they are reordered). Values may be
// +inf (overflowed squares); a fence that cannot be computed (inf − inf)
// leaves that side without outliers.
BinBox BoxOf(std::span<double> values);

// The boxes of every bin of a calculation.
struct BinBoxPlots {
  BinGrid Grid;
  std::optional<double> Azimuth;  // the direction's azimuth as given; none omnidirectionally
  // Indexed 0..BinCount as Variogram::Bins; index 0 stays empty.
  std::vector<BinBox> Bins;
};

// The box of the half squared differences 0.5 (z_i − z_j)² of the pairs of
// every bin of CalculateVariogram(points, grid, options): omnidirectionally,
// or of direction `direction` (an index into options.Azimuths). Bin k's
// Count is the engine's PairCount of bin k; its pairs are those of
// CalculatePairCloud for bin k.
//
// Cost: two walks over every pair closer than MaxDistance (one to count,
// one to gather), on every core when long, then a selection per bin
// (linear on average), and 8 bytes per pair (BinBoxPlotsMemory) for the
// time of the call. Beyond CloudMemoryLimit(settings) (the cloud's budget)
// it is refused with the figure after the counting walk; a requested
// `stop` ends it soon (Cancelled).
Outcome<BinBoxPlots> CalculateBinBoxPlots(std::span<const SamplePoint> points, const BinGrid& grid,
                                          const VariogramOptions& options = {},
                                          std::optional<std::size_t> direction = std::nullopt, std::stop_token stop = {},
                                          const EngineSettings& settings = {});

// The same for `samples`: for a survey in the plan whose options
// FitsThePlan, exactly the call above on samples.Points; otherwise bin k's
// box is that of the pairs of CalculatePairCloud(samples, grid, k, ...)
// (the 3-D engine's bin, direction test with its dip, and pairs by hole).
// As in the plan, two walks over every bin's pairs (one to count, one to
// gather) and 8 bytes per pair; where that exceeds CloudMemoryLimit, one
// bin at a time (a walk per bin, the memory of the largest bin's cloud
// under the same limit).
Outcome<BinBoxPlots> CalculateBinBoxPlots(const SampleSet& samples, const BinGrid& grid, const VariogramOptions& options = {},
                                          std::optional<std::size_t> direction = std::nullopt, std::stop_token stop = {},
                                          const EngineSettings& settings = {});

// Bytes CalculateBinBoxPlots takes at most for `pairs` pairs in all of `points` points in `bins` bins.
std::size_t BinBoxPlotsMemory(std::size_t points, std::int64_t pairs, std::int32_t bins);

}  // namespace kardelo
