#pragma once
// The experimental variogram of points with an elevation (drillholes):
// pairs at their 3-D separation, omnidirectionally and in 3-D directions
// (GSLIB gamv's tests, see VariogramOptions.h), every pair or only those
// within one hole or between two, in one pass.

#include <cstddef>
#include <stop_token>
#include <string>

#include "core/engine/Variogram.h"

namespace kardelo {

// What keeps `samples` from a calculation with `options` beyond
// CheckVariogramOptions, in one sentence; empty when nothing does: a
// direction with a dip needs elevations, pairs by hole need the holes.
std::string CheckSampleOptions(const SampleSet& samples, const VariogramOptions& options);

// `options` less what `samples` cannot take, for settings carried over from
// another file: points in the plan drop the dips, their tolerances and the
// vertical bandwidth (keeping the azimuths, their tolerance and bandwidth);
// points without holes take every pair.
VariogramOptions OptionsForSamples(VariogramOptions options, const SampleSet& samples);

// Bins every pair of `samples` whose 3-D separation h = √(dx² + dy² + dz²)
// (dz from Elevations, 0 for a set without) is below grid.MaxDistance, in
// classes [lower, upper), omnidirectionally and in each direction of
// `options` (its dip and tolerances, see VariogramOptions.h), taking the
// pairs options.Pairs names. Same result type, estimators, progress, stop
// and memory refusal as CalculateVariogram; the result is the same bits on
// any number of threads. DirectionOf(result.Options, i) gives the dip of
// direction i.
//
// The walk is the plan's: horizontal strips, x-sorted inside, so that only
// pairs closer than MaxDistance in the plan are looked at, then the 3-D
// test. Pairs within holes walk each hole on its own instead.
Outcome<Variogram> CalculateVariogram3d(const SampleSet& samples, const BinGrid& grid, const VariogramOptions& options,
                                        const Progress& progress = {}, std::stop_token stop = {},
                                        const EngineSettings& settings = {});

// The working memory CalculateVariogram3d takes for these inputs, bytes.
std::size_t Variogram3dMemory(std::size_t points, const BinGrid& grid, const VariogramOptions& options);

// The variogram of a survey as the window and the batch command take it:
// the plan's engine (CalculateVariogram on samples.Points, the same bits as
// before elevations existed) for a set without elevations whose options
// FitsThePlan, CalculateVariogram3d otherwise.
Outcome<Variogram> CalculateVariogram(const SampleSet& samples, const BinGrid& grid, const VariogramOptions& options,
                                      const Progress& progress = {}, std::stop_token stop = {},
                                      const EngineSettings& settings = {});

}  // namespace kardelo
