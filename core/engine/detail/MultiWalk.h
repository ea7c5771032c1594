#pragma once
// The pair walk of CalculateVariograms for any number of variables, one
// included (where CalculateVariograms itself takes the single-variable
// engine): for the benchmark of what each further variable costs, and the
// tests that compare the two engines.

#include "core/engine/MultiVariogram.h"

namespace kardelo::detail {

Outcome<MultiVariogram> WalkVariograms(const SampleSet& samples, const BinGrid& grid, const VariogramOptions& options, CrossKind cross,
                                       const Progress& progress, std::stop_token stop, const EngineSettings& settings);

}  // namespace kardelo::detail
