#pragma once
// The experimental (isotropic, omnidirectional) variogram: how a typed
// maximum distance becomes a whole number of distance classes, and the
// binning of every pair of points closer than that distance.

#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>

#include "core/AnalysisState.h"

namespace kardelo {

// Directions one calculation may bin besides the omnidirectional variogram.
inline constexpr std::size_t kMaxDirections = 16;

// What is wrong with `options` for a calculation (azimuths not finite or too
// many of them, a tolerance outside (0, 90], a bandwidth not above 0), in one
// sentence; empty when they are fine.
std::string CheckVariogramOptions(const VariogramOptions& options);

// An angle in degrees as a plain number: "0", "45", "22.5".
std::string PlainDegrees(double degrees);

// The settings of `options` that differ from the defaults, in one line for
// the report ("Directions 0°, 90° (tolerance ±22.5°); Cressie-Hawkins
// estimator"); empty for the omnidirectional classical variogram.
std::string DescribeVariogramOptions(const VariogramOptions& options);

// Settings that give more classes than this are refused by the callers:
// the table, the plot and the memory of the bins are sized for far fewer.
inline constexpr std::int64_t kMaxBinCount = 100000;

struct BinSettings {
  // Number of classes. Saturates at a value far above kMaxBinCount when the
  // quotient is astronomically large, so callers can refuse it.
  std::int64_t BinCount = 0;
  double MaxDistance = 0.0;  // BinCount * binInterval
};

// Rounds a typed maximum distance to whole classes of `binInterval`.
// Both inputs must be > 0 and finite. For an interval above 0.5 the rule
// works on the values rounded to integers (halves to even):
// r = round(maxDistance) mod round(binInterval), q = floor(maxDistance /
// binInterval), count = q + 1 when r != 0, else q; so (10, 95) gives 10
// classes and 100, and (1, 0.4) gives none. For an interval of 0.5 or less
// (which rounds to 0) the count is the smallest whose multiple of the
// interval is not below maxDistance, with a relative tolerance of 1e-9 so
// that (0.3, 3) gives 10 classes.
BinSettings AdjustBinSettings(double binInterval, double maxDistance);

// Commits confirmed settings to the state: BinInterval, BinCount and the
// adjusted MaxDistance (BinCount * binInterval). `adjusted.BinCount` must be
// at most kMaxBinCount.
void ConfigureBins(AnalysisState& state, double binInterval, const BinSettings& adjusted);

// The pair kernels of the fast engine: the same pairs, sums and bins from
// each, bit for bit; only the width of the vector registers differs.
enum class PairKernel { Auto, Scalar, Sse2, Avx2, Avx512 };

// Whether this processor (and this build) can run `kernel`; Auto and Scalar always.
bool KernelAvailable(PairKernel kernel);
// The kernel Auto picks here: the widest available.
PairKernel BestKernel();

// Called with the estimated remaining time of the pair loop, in days.
using ProgressCallback = std::function<void(double remainingDays)>;

// Bins every pair of state.Points (in any order) whose horizontal separation
// is below state.MaxDistance into state.Bins[1..BinCount], and into the bins
// of every direction of state.Options (state.Directions, in one pass over
// the pairs), with its estimator; sets state.BinnedWith to state.Options and
// state.MaxSemivariance. state.Options must pass CheckVariogramOptions. Bin k holds separations in [(k-1)w, kw); a
// separation whose quotient rounds up to BinCount or beyond goes into bin
// BinCount.
//
// Cost grows with the number of pairs closer than MaxDistance; long runs use
// every core. The result is the same from run to run and on any machine, and
// its pair counts equal those of CalculateVariogramReference (sums to
// rounding). `progress`, when set, is called on the calling thread about ten
// times a second on long runs, with the estimated time remaining.
// `threads` is the number of worker threads for a long run (0: one per
// core); it changes the speed, never the result.
// `kernel` forces a pair kernel (tests and benchmarks); an unavailable one
// falls back to Auto.
//
// When `stop` is requested (from any thread) the run ends within a few
// hundred points' work and returns false; the bins then hold partial sums
// and the caller discards them. Otherwise returns true.
bool CalculateVariogram(AnalysisState& state, const ProgressCallback& progress = {}, unsigned threads = 0,
                        PairKernel kernel = PairKernel::Auto, std::stop_token stop = {});

// The straightforward loop over the x-sorted points (each row against the
// rows after it until they are MaxDistance apart in x), kept as the reference
// the fast engine is checked and measured against. Omnidirectional only; it
// uses the estimator of state.Options. `progress` is called
// every 50 rows.
void CalculateVariogramReference(AnalysisState& state, const ProgressCallback& progress = {});

}  // namespace kardelo
