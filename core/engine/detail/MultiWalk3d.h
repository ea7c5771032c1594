#pragma once
// The sums of the variograms of several variables for points with an
// elevation, or for directions and pairs the plan's walk does not take
// (dips, their own tolerances, pairs by hole): CalculateVariograms' 3-D path.

#include <chrono>
#include <stop_token>
#include <vector>

#include "core/engine/MultiVariogram.h"

namespace kardelo::detail {

// Adds to the bins of every variogram of `pairs` (each made by
// EmptyVariogram(grid, options)) the sums of the pairs of `samples` kept
// by the single-variable 3-D engine's decisions: the 3-D separation below
// grid.MaxDistance, the same bin, gamv's tests of each direction
// (DipTest.h) and the pairs options.Pairs names. Entries are counted as
// CalculateVariograms counts them in the plan: a direct or cross entry
// over the pairs at which both its variables are measured at both points,
// a pseudo-cross entry over its terms. The sums do not depend on the
// threads. Returns false when stopped.
bool AddSums3d(const SampleSet& samples, const BinGrid& grid, const VariogramOptions& options, CrossKind cross,
               std::vector<VariablePairVariogram>& pairs, unsigned threads, const Progress& progress, double progressInterval,
               std::chrono::steady_clock::time_point start, const std::stop_token& stop);

// The working memory AddSums3d takes, bytes.
std::size_t Sums3dMemory(std::size_t points, std::size_t variables, std::size_t entries, const BinGrid& grid,
                         const VariogramOptions& options);

}  // namespace kardelo::detail
