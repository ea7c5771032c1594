#pragma once
// The direct and cross-variograms of several variables measured at the same
// points, in one walk over the pairs: each pair of points is tested once and
// the sums of every variable and of every pair of variables are added in the
// same pass.

#include <cstddef>
#include <cstdint>
#include <stop_token>
#include <string>
#include <vector>

#include "core/Outcome.h"
#include "core/engine/BinGrid.h"
#include "core/engine/Variogram.h"
#include "core/engine/VariogramOptions.h"
#include "core/reading/Samples.h"

namespace kardelo {

// Variables one calculation may take.
inline constexpr std::size_t kMaxVariables = 16;

// What is binned for two different variables i and j.
//   Cross:  the cross-variogram γij(h) = Σ (zi(a) − zi(b)) (zj(a) − zj(b)) / (2 nij)
//           over the pairs {a, b} at which both variables are measured at both
//           points; each pair counted once, as for a direct variogram.
//   Pseudo: the pseudo-cross-variogram γij(h) = Σ (ri(a) − rj(b))² / (2 n) over
//           the ordered pairs (a, b), a ≠ b, with zi measured at a and zj at b,
//           where ri = zi − mean(zi) over the points at which zi is measured:
//           a pair of points {a, b} gives the term (ri(a) − rj(b))² and the term
//           (ri(b) − rj(a))², each where its two values are there, and n counts
//           the terms (so γij = γji). This is gstat's pseudo-cross-variogram
//           (which pairs every point of variable i with every point of
//           variable j, on the residuals of each variable's mean); for
//           variables never measured at the same point n is the number
//           of pairs of points. A point is not paired with itself, even where
//           it carries both variables.
//   None:   the direct variograms alone.
enum class CrossKind { Cross, Pseudo, None };

// One variogram of the calculation: direct when First == Second.
struct VariablePairVariogram {
  std::size_t First = 0;
  std::size_t Second = 0;
  // The bins, as CalculateVariogram gives them; SumSquaredDifference holds
  // the sum of the products (of the squares for a direct or pseudo-cross
  // variogram), so a cross-variogram's semivariance may be negative.
  Variogram Result;
  // The pairs it uses, over every omnidirectional bin (terms for a
  // pseudo-cross-variogram).
  std::int64_t Pairs = 0;
};

struct MultiVariogram {
  BinGrid Grid;
  VariogramOptions Options;
  CrossKind Cross = CrossKind::Cross;
  std::size_t Variables = 0;
  std::vector<std::string> Names;  // one per variable; "" where it has none
  // Every direct and cross-variogram, First <= Second, in the order (0,0),
  // (0,1), .., (0,n-1), (1,1), (1,2), ..; with CrossKind::None the direct
  // ones (0,0), (1,1), .. alone.
  std::vector<VariablePairVariogram> Pairs;
  // What the user should know about these numbers, one sentence each.
  std::vector<std::string> Notes;

  // The variogram of variables i and j (in either order); null when it was not calculated.
  const VariablePairVariogram* Find(std::size_t i, std::size_t j) const;
};

// Every direct and cross-variogram of the variables of `samples` (1 +
// MoreValues.size() of them, at most kMaxVariables; NaN is a missing value
// of a variable at a point), omnidirectionally and in every direction of
// `options`, binned by `grid` as CalculateVariogram bins them: the same
// pairs, the same bins and the same rule for a pair's direction. Points with
// an elevation, and options the plan's engine does not take (dips, a
// direction's own tolerances, pairs by hole: !FitsThePlan), are binned as
// CalculateVariogram3d bins them (the 3-D separation, gamv's tests,
// options.Pairs; CheckSampleOptions' refusals). A direct variogram uses the
// pairs at which its variable is measured at both points.
//
// The Cressie-Hawkins estimator is defined for direct variograms only: with
// it, `cross` must be None (else a Problem). With one variable the result is
// CalculateVariogram's (CalculateVariogram3d's in 3-D), bit for bit, and
// `cross` is not used.
//
// Runs on worker threads, reports progress, stops on `stop` (outcome
// Cancelled) and refuses a run beyond the memory limit, as CalculateVariogram
// does; the sums do not depend on the number of threads, and every kernel
// (settings.Kernel, KARDELO_KERNEL) gives the same bits.
Outcome<MultiVariogram> CalculateVariograms(const SampleSet& samples, const BinGrid& grid, const VariogramOptions& options,
                                            CrossKind cross = CrossKind::Cross, const Progress& progress = {},
                                            std::stop_token stop = {}, const EngineSettings& settings = {});

// The working memory CalculateVariograms takes for these inputs in the
// plan's walk, bytes.
std::size_t VariogramsMemory(std::size_t points, std::size_t variables, const BinGrid& grid, const VariogramOptions& options,
                             CrossKind cross);

// "cross-variogram", "pseudo-cross-variogram" or "direct variograms only".
std::string CrossKindName(CrossKind cross);

}  // namespace kardelo
