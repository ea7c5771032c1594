#pragma once
// CalculateVariogram3d that also tells how many partners its walk looked
// at, for the benchmark's time per pair visited.

#include <cstdint>

#include "core/engine/Variogram3d.h"

namespace kardelo::detail {

// CalculateVariogram3d; `visited` is set to the partners looked at (each
// pair looked at once, plus the one that ends each run) when the run finishes.
Outcome<Variogram> CalculateVariogram3dCounting(const SampleSet& samples, const BinGrid& grid, const VariogramOptions& options,
                                                const Progress& progress, std::stop_token stop, const EngineSettings& settings,
                                                std::uint64_t& visited);

}  // namespace kardelo::detail
