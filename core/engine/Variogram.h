#pragma once
// The experimental variogram: every pair of points closer than the maximum
// distance, binned by separation, omnidirectionally and in chosen
// directions, in one pass over the pairs.

#include <cstdint>
#include <functional>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

#include "core/engine/BinGrid.h"
#include "core/Outcome.h"
#include "core/reading/Samples.h"
#include "core/engine/VariogramOptions.h"

namespace kardelo {

// One distance class of the experimental variogram.
struct LagBin {
  double BinDistance = 0.0;           // upper edge: k * BinInterval for bin k
  double MeanDistance = 0.0;          // 0 when the class is empty
  double Semivariance = 0.0;          // half the mean squared z difference; 0 when empty
  double SumDistance = 0.0;           // running sum of pair separations
  double SumSquaredDifference = 0.0;  // running sum of squared z differences
  double SumRootDifference = 0.0;     // running sum of |z difference|^(1/2) (robust estimator only)
  std::int64_t PairCount = 0;
};

// The bins of one direction, laid out as Variogram::Bins.
struct DirectionalBins {
  double Azimuth = 0.0;
  std::vector<LagBin> Bins;
};

// The result of one calculation.
struct Variogram {
  BinGrid Grid;              // the classes
  VariogramOptions Options;  // the estimator and directions the pairs were binned with
  // Indexed 0..BinCount (BinCount + 1 entries); index 0 is never filled and
  // stays zero. Empty before the first calculation.
  std::vector<LagBin> Bins;
  // One entry per Options.Azimuths, in that order.
  std::vector<DirectionalBins> Directions;
  // Largest finite Semivariance over the bins, those of every direction
  // included; the y axis is scaled from it.
  double MaxSemivariance = 0.0;
  // What the user should know about these numbers (bins whose sums overflow,
  // coordinates beyond the resolution of the bins), one sentence each.
  std::vector<std::string> Notes;
};

// The pair kernels of the fast engine: the same pairs, sums and bins from
// each, bit for bit; only the width of the vector registers differs.
enum class PairKernel { Auto, Scalar, Sse2, Avx2, Avx512 };

// "scalar", "sse2", "avx2", "avx512" ("auto" for Auto).
std::string KernelName(PairKernel kernel);
// Whether this processor (and this build) can run `kernel`; Auto and Scalar always.
bool KernelAvailable(PairKernel kernel);
// The fastest kernel this processor has: the widest, except that once a
// large run (about 0.1 s of a core or more) has measured the kernels, once
// in the process (2-3 ms), AVX-512 gives way to AVX2 where AVX2 is
// clearly faster. Every kernel gives the same bits, so the choice changes
// the speed alone.
PairKernel BestKernel();
// The kernel to run for `requested`: itself when the processor has it; for
// Auto, the kernel named by the environment variable KARDELO_KERNEL
// (scalar, sse2, avx2 or avx512) when it is set, else BestKernel(). A
// kernel the processor lacks, or an unknown name, is a Problem.
Outcome<PairKernel> ChooseKernel(PairKernel requested = PairKernel::Auto);

// Called with the estimated remaining time of the pair loop, in days.
using Progress = std::function<void(double remainingDays)>;

// How a calculation runs; none of these changes its result.
struct EngineSettings {
  unsigned Threads = 0;                  // worker threads for a long run; 0: one per core
  PairKernel Kernel = PairKernel::Auto;  // see ChooseKernel
  double ProgressInterval = 0.1;         // seconds between progress calls; 0: after every piece of work
  // Working memory a run may take, bytes; 0: half of this computer's memory.
  std::size_t MemoryLimit = 0;
};

// Bins every pair of `points` (in any order) whose horizontal separation is
// below grid.MaxDistance into grid's classes: omnidirectionally, and in every
// direction of `options` in the same pass, with its estimator. `options`
// must pass CheckVariogramOptions and FitsThePlan (3-D options are
// CalculateVariogram3d's, in Variogram3d.h). A separation whose quotient by the
// interval rounds up to BinCount or beyond goes into bin BinCount.
//
// Cost grows with the number of pairs closer than MaxDistance; long runs use
// every core. The result is the same from run to run, on any machine, on
// any number of threads and with any kernel. The omnidirectional bins hold
// the same pairs with or without directions; with directions (up to 256
// bins) their sums are added by the pairs' directions, so they may differ
// from a run without directions in the last bits. Pair counts equal those
// of CalculateVariogramReference (sums to rounding).
//
// `progress`, when set, is called on the calling thread on long runs (those
// that start worker threads), with the estimated time remaining, and once
// more with 0 when such a run has finished. When `stop` is requested (from any thread)
// the run ends within a fraction of a millisecond's work per thread and the
// outcome is Cancelled. A run whose working memory would exceed the limit
// is refused before it allocates (the Problem names the figure), as is one
// that runs out of memory.
Outcome<Variogram> CalculateVariogram(std::span<const SamplePoint> points, const BinGrid& grid, const VariogramOptions& options,
                                      const Progress& progress = {}, std::stop_token stop = {},
                                      const EngineSettings& settings = {});

// The working memory CalculateVariogram takes for these inputs, bytes.
std::size_t VariogramMemory(std::size_t points, const BinGrid& grid, const VariogramOptions& options);

// The straightforward loop over the x-sorted `points` (each row against the
// rows after it until they are MaxDistance apart in x), kept as the
// reference the fast engine is checked and measured against.
// Omnidirectional only; it uses the estimator of `options`. `progress` is
// called every 50 rows.
Variogram CalculateVariogramReference(std::span<const SamplePoint> points, const BinGrid& grid, const VariogramOptions& options,
                                      const Progress& progress = {});

}  // namespace kardelo
