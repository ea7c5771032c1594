/*
 * Fits the nugget and structure matrices of several variables' direct and cross variograms
 * together, and evaluates and exports such a model. FitCoregionalization runs FitAt once, or
 * Fit3d, which calls FitAt at each trial 3-D anisotropy. FitAt checks the input, scales the bins
 * into a Posed, searches the ranges (and the 2-D azimuth and ratio) on a grid, refines the best
 * minima and returns to the data's units. The matrices are not searched: at a given point SolveAt
 * gets them from the pairs' normal equations. FitAt and CoregionalizationCriterion both report
 * sums from PairCriteria, so the two can be compared.
 */
#include "core/models/Coregionalization.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>

#include <Eigen/Dense>
#include <boost/math/tools/minima.hpp>

#include "core/engine/VariogramOptions.h"
#include "core/formats/NumberFormat.h"
#include "core/models/ModelExport.h"
#include "core/models/ModelTable.h"
#include "core/models/detail/FitData.h"
#include "core/models/detail/NestedGrid.h"
#include "core/models/detail/NestedProblem.h"
#include "core/models/detail/SemidefiniteSolve.h"

namespace kardelo {
namespace {

using detail::AddNote;
using detail::Clamped;
using detail::FitData;
using detail::FitSample;
namespace nested = detail::nested;
namespace lmc = detail::lmc;

// Also stands for a grid point left out and for a criterion that cannot be formed: a smaller-than
// test against a finite cost does not pick it.
constexpr double kInf = std::numeric_limits<double>::infinity();
// Grid ranges per free range, by the number of structures: each point costs
// a semidefinite solve (tens to hundreds of projected steps), so the grid
// is coarser than the single-variable one and the refinement gives the digits.
constexpr int kSteps[] = {0, 160, 40, 14};
// With an anisotropy each range grid is met at every azimuth and ratio of
// a grid coarser than the single-variable one (10 degrees; ratios 1, 0.65,
// ..., 0.05): each of its points is a semidefinite solve, and the
// refinement gives the digits.
constexpr int kAnisotropicSteps[] = {0, 40, 12, 7};
constexpr int kAzimuthSteps = 18;
constexpr int kRatioSteps = 8;
constexpr double kGridTolerance = 1e-7;    // of the gap, in the data's weighted sum of squares
// Used for the refinement's first turns; an anisotropic refinement goes on to kFinalTolerance once
// its gains become small, and FitAt's last solve uses that one too.
constexpr double kRefineTolerance = 1e-9;
constexpr double kFinalTolerance = 1e-13;
constexpr int kGridIterations = 300;  // the grid ranks the basins; the refinement gives the digits
constexpr int kFinalIterations = 200000;
constexpr int kStarts = 4;        // grid minima refined
constexpr int kRefineCycles = 6;  // Brent along each range in turn
constexpr int kAnisotropicCycles = 30;  // and the azimuth and ratio: more coupled, more turns
constexpr double kRangeLowFactor = 0.25;   // times the smallest fitted distance, as the nested fit
constexpr double kRangeHighFactor = 10.0;  // times the largest

// The fit as posed on the scaled bins.
struct Posed {
  int P = 0;
  // The structures only. The nugget comes on top as index 0, so the matrices number K + 1 and
  // structure i has index i + 1.
  int K = 0;
  std::vector<std::pair<int, int>> PairOf;  // data.Pairs index -> (i, j)
  std::vector<FitData> Data;                // by pair
  // Each problem points at the entry of Data with the same index, so Data must have its final size
  // before this is filled and must not be resized afterwards.
  std::vector<nested::Problem> Problems;    // by pair, the same structures
  // Takes a semivariance of pair (i, j) to g / (T[i] T[j]), and a fitted matrix entry back by the
  // same product.
  std::vector<double> T;                    // variable i's values are divided by T[i]
  double HScale = 1.0;
  double SsScale = 1.0;  // the criterion's units per scaled unit
  // In the data's units, unlike the samples, whose distances are divided by HScale.
  double MaxDistance = 0.0;
};

// A point of the search with the matrices solved there. S.B[0] is the nugget matrix and S.B[i + 1]
// that of structure i, both for the scaled values.
struct Solved {
  nested::Point At;  // ranges scaled
  lmc::SemidefiniteSolution S;
};

// The weight of one squared residual: 200 pairs at h = 10 weigh 200 / 100 = 2 with PairsOverH2,
// 200 with Pairs and 1 with Ordinary. PairsOverH2 needs h above 0, which AddBins sees to. Cressie
// shares the 1 of Ordinary here, but DataProblem refuses it before a fit forms any weight.
double PairWeight(Weighting weights, double pairs, double h) {
  switch (weights) {
    case Weighting::PairsOverH2:
      return pairs / (h * h);
    case Weighting::Pairs:
      return pairs;
    case Weighting::Ordinary:
    case Weighting::Cressie:
      break;
  }
  return 1.0;
}

// The bins of a pair's variogram the fit takes, in the data's units: (h, g,
// n), and the direction (index into Variogram::Directions; -1: omnidirectional).
struct Bin {
  double H, G, N;
  int Direction = -1;
};

// Appends the usable bins to `bins`, so one list can gather several directions. Bin 0 is passed
// over, and the size test guards against a list shorter than `count`. A minimum below 1 counts as
// 1, so an empty bin does not enter. A bin at distance 0 is dropped only where the weight divides
// by h squared.
void AddBins(const std::vector<LagBin>& from, std::int32_t count, Weighting weights, std::int64_t min_pairs, int direction,
             std::vector<Bin>& bins) {
  for (std::int32_t k = 1; k <= count && static_cast<std::size_t>(k) < from.size(); ++k) {
    const LagBin& b = from[static_cast<std::size_t>(k)];
    if (b.PairCount < std::max<std::int64_t>(1, min_pairs)) continue;
    if (!std::isfinite(b.MeanDistance) || !std::isfinite(b.Semivariance)) continue;
    if (weights == Weighting::PairsOverH2 && !(b.MeanDistance > 0)) continue;
    bins.push_back({b.MeanDistance, b.Semivariance, static_cast<double>(b.PairCount), direction});
  }
}

// Either the omnidirectional bins or those of the directions, not both, since the same pairs could
// otherwise count twice. Fitting and PairCriteria both select through here, so the criterion is
// summed over the bins that were fitted.
std::vector<Bin> BinsOf(const Variogram& v, Weighting weights, std::int64_t min_pairs, bool directional) {
  std::vector<Bin> bins;
  if (!directional) {
    AddBins(v.Bins, v.Grid.BinCount, weights, min_pairs, -1, bins);
    return bins;
  }
  for (std::size_t d = 0; d < v.Directions.size(); ++d) AddBins(v.Directions[d].Bins, v.Grid.BinCount, weights, min_pairs, static_cast<int>(d), bins);
  return bins;
}

// Why the directions of the pairs cannot carry the anisotropy of `options`; empty when they can.
std::string DirectionProblem(const CoregionalizationData& data, const LmcOptions& options) {
  // NaN and infinity are refused here; an azimuth outside one turn is accepted and is reported
  // later as it was given.
  if (options.FixedAzimuth && !std::isfinite(*options.FixedAzimuth)) return "The fixed azimuth must be a number.";
  if (options.FixedRatio && !(*options.FixedRatio > 0 && *options.FixedRatio <= 1)) return "The fixed ratio must lie in (0, 1].";
  // With both numbers held there is nothing to learn from the directions, so one is enough to
  // evaluate the model; a searched number needs at least two to compare.
  const bool searched = !options.FixedAzimuth || !options.FixedRatio;
  const std::size_t needed = searched ? 2 : 1;
  // Needs at least one pair: DataProblem calls this only after it has found the variogram of every
  // pair present.
  const Variogram& first = data.Pairs.front().Bins;
  for (const PairVariogram& pv : data.Pairs) {
    if (pv.Bins.Directions.size() < needed) {
      return searched ? "An anisotropy is fitted to directional bins: calculate the variograms in at least two directions (three "
                        "or more tell the ratio and the azimuth apart)."
                      : "An anisotropic model is fitted to directional bins: calculate the variograms in at least one direction.";
    }
    bool same = pv.Bins.Directions.size() == first.Directions.size();
    // The azimuths are compared exactly and in order, because a bin's direction is kept as an
    // index and has to mean the same azimuth in each pair.
    for (std::size_t d = 0; same && d < first.Directions.size(); ++d) same = pv.Bins.Directions[d].Azimuth == first.Directions[d].Azimuth;
    if (!same) return "Every direct and cross variogram must be calculated in the same directions.";
  }
  // Holding either number leaves only one unknown, so two directions can then do.
  if (!options.FixedAzimuth && !options.FixedRatio && !TellsAzimuthFromRatio(first)) {
    return "Two directions cannot tell the azimuth and the ratio apart: nothing was fitted. Hold the azimuth (or the ratio), or "
           "calculate three or more directions.";
  }
  return {};
}

// Why the data and structures cannot be fitted; empty when they can.
// `pair_of` receives each pair's variables.
std::string DataProblem(const CoregionalizationData& data, const std::vector<Model>& structures, const LmcOptions& options,
                        std::vector<std::pair<int, int>>& pair_of) {
  // The checks run from the cheapest to those that rely on earlier ones: names are looked up only
  // after the indices are known to be in range, and the directions only after the pairs are known
  // to be complete.
  const int p = static_cast<int>(data.Variables.size());
  if (p < 1) return "No variable to fit.";
  if (p > kMaxCoregionalized) return "At most " + std::to_string(kMaxCoregionalized) + " variables can be fitted together.";
  if (structures.empty()) return "The model has no structure to fit.";
  if (structures.size() > static_cast<std::size_t>(kMaxStructures)) {
    return "At most " + std::to_string(kMaxStructures) + " structures can be fitted.";
  }
  for (const Model m : structures) {
    if (m == Model::Unknown || !FormulaOf(m)) return "No model to fit.";
    // The fit's unknowns are sill matrices, so a model without a sill has nothing for them to
    // scale.
    if (!ModelUsesSill(m)) return "A coregionalization has bounded structures only (Spherical, Exponential, Gaussian).";
  }
  // The solve at fixed ranges rests on a criterion quadratic in the sills; a weight that itself
  // depends on the model would break the normal equations.
  if (options.Weights == Weighting::Cressie) {
    return "The Cressie criterion is a ratio to the model, not linear in the sills: fit a coregionalization with npairs/h2, npairs or ols.";
  }
  // Fewer entries than structures are fine: the structures past the end, like those with an empty
  // entry, have free ranges.
  if (options.FixedRanges.size() > structures.size()) return "Ranges are held for more structures than the model has.";
  for (const auto& r : options.FixedRanges) {
    // Written as the negation of the valid case so that NaN, which fails each comparison, is
    // refused as well.
    if (r && !(*r > 0 && std::isfinite(*r))) return "A fixed range must be a number greater than 0.";
  }
  if (options.RangeMax && !(*options.RangeMax > 0 && std::isfinite(*options.RangeMax))) {
    return "The bound of the ranges must be a number greater than 0.";
  }
  // A p by p table of which only the upper triangle is used: with p = 3 the pair (1, 2) is marked
  // at 1 * 3 + 2 = 5.
  std::vector<int> seen(static_cast<std::size_t>(p * p), 0);
  for (const PairVariogram& pv : data.Pairs) {
    if (pv.First < 0 || pv.Second < pv.First || pv.Second >= p) {
      return "A variogram names variables outside the list, or its first after its second.";
    }
    // Tests and marks in one step: the first variogram of a pair finds 0, a second one finds 1 and
    // is refused.
    if (seen[static_cast<std::size_t>(pv.First * p + pv.Second)]++) {
      return "The variogram of " + data.Variables[static_cast<std::size_t>(pv.First)] + " and " +
             data.Variables[static_cast<std::size_t>(pv.Second)] + " is given twice.";
    }
    // Keeps the order of data.Pairs, so an index q means the same pair in PairOf, Data, Problems
    // and the factors. On a refusal the list may be partly filled and should not be used.
    pair_of.push_back({pv.First, pv.Second});
  }
  // The matrices need each entry, so the p (p + 1) / 2 pairs must all be there: three variables
  // take six variograms.
  for (int i = 0; i < p; ++i) {
    for (int j = i; j < p; ++j) {
      if (!seen[static_cast<std::size_t>(i * p + j)]) {
        return i == j ? "The direct variogram of " + data.Variables[static_cast<std::size_t>(i)] + " is missing."
                      : "The cross variogram of " + data.Variables[static_cast<std::size_t>(i)] + " and " +
                            data.Variables[static_cast<std::size_t>(j)] + " is missing.";
      }
    }
  }
  if (options.FitAnisotropy) {
    if (std::string problem = DirectionProblem(data, options); !problem.empty()) return problem;
  }
  // The variances matter to the standardised scaling alone, so the raw one does not refuse a list
  // of the wrong length.
  if (options.Scaling == LmcScaling::Standardised && !data.Variances.empty()) {
    if (data.Variances.size() != static_cast<std::size_t>(p)) return "Give one variance per variable, or none.";
    for (const double v : data.Variances) {
      if (!(v >= 0 && std::isfinite(v))) return "A variance must be a number greater than 0 (0: from the direct variogram).";
    }
  }
  return {};
}

// Looks for the pair exactly as (i, j), the first index not above the second; null when it is not
// in the data. The pointer is into `data` and lives as long as it does.
const PairVariogram* PairOf(const CoregionalizationData& data, int i, int j) {
  for (const PairVariogram& pv : data.Pairs) {
    if (pv.First == i && pv.Second == j) return &pv;
  }
  return nullptr;
}

// Each variable's variance for the standardised scaling: given, or the
// pair-weighted mean semivariance of bins max(1, BinCount / 2)..BinCount
// of its direct variogram; 0 where there is none.
std::vector<double> VariancesOf(const CoregionalizationData& data) {
  // A given variance of 0 means the same as none given and falls through to the estimate. For the
  // estimate, bins of semivariance 2 with 100 pairs and 4 with 300 pairs give (200 + 1200) / 400 =
  // 3.5.
  const int p = static_cast<int>(data.Variables.size());
  std::vector<double> v(static_cast<std::size_t>(p), 0.0);
  for (int i = 0; i < p; ++i) {
    if (static_cast<std::size_t>(i) < data.Variances.size() && data.Variances[static_cast<std::size_t>(i)] > 0) {
      v[static_cast<std::size_t>(i)] = data.Variances[static_cast<std::size_t>(i)];
      continue;
    }
    const PairVariogram* pv = PairOf(data, i, i);
    if (!pv) continue;
    double sum = 0.0, pairs = 0.0;
    const std::int32_t count = pv->Bins.Grid.BinCount;
    // The farther half of the lags, where a bounded variogram is nearer its sill: with 15 bins it
    // runs from bin 7 to 15, and with a single bin the maximum keeps it from starting at bin 0.
    for (std::int32_t k = std::max(1, count / 2); k <= count && static_cast<std::size_t>(k) < pv->Bins.Bins.size(); ++k) {
      const LagBin& b = pv->Bins.Bins[static_cast<std::size_t>(k)];
      if (b.PairCount <= 0 || !std::isfinite(b.Semivariance)) continue;
      sum += b.Semivariance * static_cast<double>(b.PairCount);
      pairs += static_cast<double>(b.PairCount);
    }
    v[static_cast<std::size_t>(i)] = pairs > 0 ? sum / pairs : 0.0;
  }
  return v;
}

// The factor f_ij of the criterion (Coregionalization.h).
std::vector<double> PairFactors(const std::vector<std::pair<int, int>>& pair_of, LmcScaling scaling, const std::vector<double>& variances) {
  // Dividing by both variances makes the pairs comparable whatever the variables' units: with
  // variances 4 and 9 the factors are 1/16 and 1/81 for the direct variograms and 1/36 for the
  // cross one. A variance of 0 gives an infinite factor: FitAt stops before that, and
  // CoregionalizationCriterion then returns infinity.
  std::vector<double> f(pair_of.size(), 1.0);
  if (scaling == LmcScaling::Raw) return f;
  for (std::size_t q = 0; q < pair_of.size(); ++q) {
    f[q] = 1.0 / (variances[static_cast<std::size_t>(pair_of[q].first)] * variances[static_cast<std::size_t>(pair_of[q].second)]);
  }
  return f;
}

// Sets up one pair's search problem. The structures, held values and search flags do not depend on
// the pair, which lets the grid and its axes be taken from the first problem and used for the
// others.
nested::Problem ProblemOf(const FitData& d, const std::vector<Model>& structures, const LmcOptions& options, double h_scale) {
  nested::Problem pr;
  // Keeps a pointer, so `d` has to outlive the problem and stay where it is.
  pr.D = &d;
  pr.Weights = options.Weights;
  pr.K = static_cast<int>(structures.size());
  pr.Directional = options.FitAnisotropy;
  if (options.FitAnisotropy) {
    pr.SearchAzimuth = !options.FixedAzimuth;
    pr.SearchRatio = !options.FixedRatio;
    // A searched number gets a neutral placeholder here, azimuth 0 or ratio 1; the grid supplies
    // its real values.
    pr.Shared = {options.FixedAzimuth.value_or(0.0), options.FixedRatio.value_or(1.0)};
    pr.HasShared = true;
    pr.AzimuthSteps = kAzimuthSteps;
    pr.RatioSteps = kRatioSteps;
  }
  for (int i = 0; i < pr.K; ++i) {
    pr.Types[i] = structures[static_cast<std::size_t>(i)];
    pr.Formulas[i] = FormulaOf(pr.Types[i]);
    pr.UsesShared[i] = options.FitAnisotropy;
    if (static_cast<std::size_t>(i) < options.FixedRanges.size() && options.FixedRanges[static_cast<std::size_t>(i)]) {
      // Held ranges arrive in the data's units and the search works in scaled distances: a range
      // of 50 with a scale of 200 is held at 0.25.
      pr.HeldRange[i] = *options.FixedRanges[static_cast<std::size_t>(i)] / h_scale;
    }
  }
  for (int i = 0; i < pr.K; ++i) {
    // Free structures of the same type can trade places without changing the model, so they share
    // the group of the first of them. Spherical, Exponential, Spherical, all free, get groups 0,
    // 1, 0. A held range ties a structure to its place, so it keeps a group of its own.
    pr.Group[i] = i;
    for (int j = 0; j < i; ++j) {
      if (!pr.HeldRange[i] && !pr.HeldRange[j] && pr.Types[i] == pr.Types[j]) {
        pr.Group[i] = pr.Group[j];
        break;
      }
    }
  }
  return pr;
}

// The normal equations of every pair at the scaled point `point`.
lmc::SemidefiniteProblem SemidefiniteAt(const Posed& ps, const nested::Point& point) {
  // For each pair, forms C = sum w g g, B[a] = sum w c_a g and G[a][b] = sum w c_a c_b, where c_a
  // is column a at a sample. The pair's weighted squares for sills b are then C - 2 b.B + b.G b,
  // so the solver can judge any matrices without going back to the bins.
  lmc::SemidefiniteProblem sp;
  sp.P = ps.P;
  // One matrix for the nugget and one for each structure.
  sp.M = ps.K + 1;
  for (std::size_t q = 0; q < ps.Data.size(); ++q) {
    const nested::Problem& pr = ps.Problems[q];
    const nested::Columns cols = nested::ColumnsAt(pr, point);
    lmc::EntryNormal e;
    e.I = ps.PairOf[q].first;
    e.J = ps.PairOf[q].second;
    for (std::size_t j = 0; j < cols.size(); ++j) {
      const FitSample& s = ps.Data[q].Samples[j];
      e.N.C += s.Weight * s.G * s.G;
      for (int a = 0; a <= ps.K; ++a) {
        e.N.B[a] += s.Weight * cols[j][a] * s.G;
        for (int b = 0; b <= ps.K; ++b) e.N.G[a][b] += s.Weight * cols[j][a] * cols[j][b];
      }
    }
    sp.Entries.push_back(e);
  }
  return sp;
}

// Solves the matrices at a fixed point. `start` only gives the solver where to begin, which saves
// steps when it comes from a nearby point; null starts it afresh.
Solved SolveAt(const Posed& ps, const nested::Point& point, double tolerance, int iterations, const std::vector<SillMatrix>* start) {
  Solved s;
  s.At = point;
  s.S = lmc::SolveSemidefinite(SemidefiniteAt(ps, point), tolerance, iterations, start);
  return s;
}

// The model values of `s` at every bin of every pair (scaled): two fits are one when they agree.
std::vector<double> FittedValues(const Posed& ps, const Solved& s) {
  // Comparing these values rather than the ranges treats two fits as one when exchangeable
  // structures have swapped, or when a structure whose matrix is 0 has a different range.
  std::vector<double> values;
  for (std::size_t q = 0; q < ps.Data.size(); ++q) {
    const nested::Columns cols = nested::ColumnsAt(ps.Problems[q], s.At);
    for (const nested::Coefficients& col : cols) {
      double v = 0.0;
      for (int a = 0; a <= ps.K; ++a) v += col[a] * s.S.B[static_cast<std::size_t>(a)].At(ps.PairOf[q].first, ps.PairOf[q].second);
      values.push_back(v);
    }
  }
  return values;
}

// The grid's criterion at every point, each with its exact matrices (to
// the grid's tolerance), warm-started from the point before. Mirror images
// of exchangeable structures are left infinite: their values are those of
// a canonical neighbour, so no minimum is lost. With an anisotropy the
// range axes come first, so each azimuth and ratio is one block of the
// grid, its sums formed once; at ratio 1 the azimuth does nothing and the
// first azimuth's block stands for the others.
void SearchGrid(const Posed& ps, nested::Grid& grid) {
  // Points that are skipped below keep this infinity.
  grid.Values.assign(grid.Size, kInf);
  const nested::Problem& pr0 = ps.Problems.front();
  const nested::AxesOf axes(pr0, grid);
  std::vector<nested::Totals> totals;
  std::vector<nested::SliceSums> sums(ps.Problems.size());
  // These sums depend on the pair's problem but not on the grid point, so they are formed once.
  for (const nested::Problem& pr : ps.Problems) totals.push_back(nested::TotalsOf(pr));
  // The number of grid points that share one azimuth and ratio: two free ranges of 12 steps each
  // make blocks of 144 consecutive points.
  std::size_t slice = 1;
  for (int i = 0; i < ps.K; ++i) slice *= axes.Count[i];
  std::vector<SillMatrix> previous;
  for (std::size_t flat = 0; flat < grid.Size; ++flat) {
    const std::vector<int> index = nested::Decode(grid, flat);
    if (flat % slice == 0) {
      const bool round = axes.Ratio >= 0 && grid.Axes[axes.Ratio].Values[static_cast<std::size_t>(index[axes.Ratio])] == 1.0;
      if (round && axes.Azimuth >= 0 && index[axes.Azimuth] > 0) {
        // Steps back along the azimuth axis to its index 0 with the other indices unchanged. That
        // block has a lower flat index, so it is already filled when it is copied.
        const std::size_t from = flat - static_cast<std::size_t>(index[axes.Azimuth]) * grid.Strides[axes.Azimuth];
        std::copy(grid.Values.begin() + static_cast<std::ptrdiff_t>(from), grid.Values.begin() + static_cast<std::ptrdiff_t>(from + slice),
                  grid.Values.begin() + static_cast<std::ptrdiff_t>(flat));
        // The loop's own increment adds the last step, landing on the first point of the next
        // block.
        flat += slice - 1;
        continue;
      }
      // Holds for the whole block, so it has to be redone at each block's start, before any point
      // in it is solved.
      for (std::size_t q = 0; q < ps.Problems.size(); ++q) sums[q] = nested::SumSlice(ps.Problems[q], grid, axes, index);
    }
    if (!nested::IsCanonical(pr0, axes.Range, index)) continue;
    std::array<std::size_t, kMaxStructures> r{0, 0, 0};
    // A held range has no axis in the grid, so its only entry is 0.
    for (int i = 0; i < ps.K; ++i) r[i] = axes.Range[i] >= 0 ? static_cast<std::size_t>(index[axes.Range[i]]) : 0;
    lmc::SemidefiniteProblem sp;
    sp.P = ps.P;
    sp.M = ps.K + 1;
    for (std::size_t q = 0; q < ps.Problems.size(); ++q) {
      sp.Entries.push_back({ps.PairOf[q].first, ps.PairOf[q].second, nested::NormalAt(ps.Problems[q], axes, totals[q], sums[q], r)});
    }
    // Neighbouring points have similar matrices, so the last solved point's are a good start; only
    // the very first solve has none.
    const lmc::SemidefiniteSolution s =
        lmc::SolveSemidefinite(sp, kGridTolerance, kGridIterations, previous.empty() ? nullptr : &previous);
    previous = s.B;
    // A cost that rounding has taken just below 0 counts as 0, and one that is not finite as
    // infinite, which sorts it behind the others.
    grid.Values[flat] = std::isfinite(s.Cost) ? std::max(0.0, s.Cost) : kInf;
  }
}

nested::Point PointAt(const Posed& ps, const nested::Grid& grid, std::size_t flat) {
  return nested::PointOf(ps.Problems.front(), grid, nested::Decode(grid, flat));
}

// The grid's local minima, best first, one per distinct fit (at most kStarts).
std::vector<Solved> GridStarts(const Posed& ps, const nested::Grid& grid) {
  // The minima are solved again here because the grid stored only their costs, not their matrices.
  std::vector<std::pair<double, std::size_t>> minima;
  std::vector<int> index;
  for (std::size_t flat = 0; flat < grid.Size; ++flat) {
    if (nested::LocalMinimum(grid, flat, index)) minima.push_back({grid.Values[flat], flat});
  }
  // Sorts by cost and then by grid index, so that ties come out in the same order on each run.
  std::sort(minima.begin(), minima.end());
  std::vector<Solved> starts;
  std::vector<std::vector<double>> seen;
  // Looks at no more than 400 minima: a flat criterion can have many that repeat one fit, and each
  // costs a solve.
  for (std::size_t c = 0; c < minima.size() && c < 400 && starts.size() < static_cast<std::size_t>(kStarts); ++c) {
    Solved s = SolveAt(ps, PointAt(ps, grid, minima[c].second), kGridTolerance, kGridIterations, nullptr);
    const std::vector<double> values = FittedValues(ps, s);
    if (std::any_of(seen.begin(), seen.end(), [&](const std::vector<double>& v) { return nested::SameFit(v, values, 1e-6); })) continue;
    starts.push_back(std::move(s));
    seen.push_back(values);
  }
  // Guarantees at least one start, since FitAt takes the front of the refined list without asking
  // whether it is empty.
  if (starts.empty()) starts.push_back(SolveAt(ps, PointAt(ps, grid, 0), kGridTolerance, kGridIterations, nullptr));
  return starts;
}

// One coordinate of the refinement: a free log range, the azimuth (degrees)
// or the log ratio.
struct Coordinate {
  // Ranges and ratios move in logs, so a step is a factor and the values stay above 0; the azimuth
  // moves in degrees.
  enum Kind { Range, Azimuth, Ratio } What;
  int Structure = -1;
  double Step = 1.0;  // the grid's step in the coordinate's units
  double Low = 0.0, High = 0.0;
};

// The inverse of With: reads the coordinate in the units that With takes.
double ValueOf(const nested::Point& p, const Coordinate& c) {
  switch (c.What) {
    case Coordinate::Range:
      return std::log(p.Range[c.Structure]);
    case Coordinate::Azimuth:
      return p.Azimuth;
    case Coordinate::Ratio:
      return std::log(p.Ratio);
  }
  return 0.0;
}

// Works on its own copy of the point, so trial moves leave the caller's point as it was.
nested::Point With(nested::Point p, const Coordinate& c, double x) {
  switch (c.What) {
    case Coordinate::Range:
      p.Range[c.Structure] = std::exp(x);
      break;
    case Coordinate::Azimuth:
      p.Azimuth = x;
      break;
    case Coordinate::Ratio:
      // Holds the ratio at 1 or below for any x.
      p.Ratio = std::min(1.0, std::exp(x));
      break;
  }
  return p;
}

// Brent's minimiser along each free log range, then the azimuth and the log
// ratio, in turn, within a grid step or two of the point, the ranges inside
// [log_low, log_high] and the ratio at most 1.
Solved Refine(const Posed& ps, const nested::Grid& grid, Solved start, double log_low, double log_high) {
  // Each turn moves one coordinate at a time, solving the matrices anew at each trial point, and
  // an anisotropic turn ends with a search along the turn's total move. Held numbers have no axis
  // and so do not become coordinates.
  const nested::AxesOf axes(ps.Problems.front(), grid);
  std::vector<Coordinate> coordinates;
  for (int i = 0; i < ps.K; ++i) {
    if (axes.Range[i] < 0) continue;
    const std::vector<double>& values = grid.Axes[axes.Range[i]].Values;
    // The grid is even in log, so the first two values give the step: 0.1 and 0.12 make log 1.2,
    // about 0.18. An axis of one value has no step to measure and takes 1.
    coordinates.push_back({Coordinate::Range, i, values.size() > 1 ? std::log(values[1] / values[0]) : 1.0, log_low, log_high});
  }
  if (axes.Azimuth >= 0) {
    // The azimuth repeats after 180 degrees, so 18 values are 10 degrees apart. It has no bounds
    // for the same reason: a search may pass 0 or 180, and AnisotropyOf brings the result back.
    const double step = 180.0 / static_cast<double>(grid.Axes[axes.Azimuth].Values.size());
    coordinates.push_back({Coordinate::Azimuth, -1, step, -kInf, kInf});
  }
  if (axes.Ratio >= 0) {
    const std::vector<double>& values = grid.Axes[axes.Ratio].Values;
    // The ratios fall from 1, so the log is negative and its size is taken: from 1 to 0.65 is a
    // step of about 0.43.
    const double step = values.size() > 1 ? std::fabs(std::log(values[1] / values[0])) : 0.5;
    coordinates.push_back({Coordinate::Ratio, -1, step, std::log(1e-6), 0.0});
  }
  const bool anisotropic = axes.Azimuth >= 0 || axes.Ratio >= 0;
  const int cycles = anisotropic ? kAnisotropicCycles : kRefineCycles;
  // Solves the start again at the finer tolerance, so that the costs compared below do not carry
  // the grid's coarser error.
  Solved best = SolveAt(ps, start.At, kRefineTolerance, kFinalIterations, &start.S.B);
  // The point `t` times the turn's move away from `from`: 0 is the turn's start, 1 its end and 2
  // as far again. Each coordinate is clamped on its own, so at a bound the path bends along the
  // bound instead of leaving the box.
  const auto moved = [&](const nested::Point& from, const std::vector<double>& step, double t) {
    nested::Point p = from;
    for (std::size_t k = 0; k < coordinates.size(); ++k) {
      const Coordinate& c = coordinates[k];
      p = With(p, c, std::clamp(ValueOf(from, c) + t * step[k], c.Low, c.High));
    }
    return p;
  };
  bool tight = false;
  for (int cycle = 0; cycle < cycles; ++cycle) {
    const double before = best.S.Cost;
    const nested::Point start_of_cycle = best.At;
    // With an anisotropy, once the turns gain little, the matrices to the
    // final digits: the criterion's last digits decide where Brent goes.
    const double tolerance = tight ? kFinalTolerance : kRefineTolerance;
    for (const Coordinate& c : coordinates) {
      // Read from the current best, which an earlier coordinate in the same turn may have moved.
      const double x0 = ValueOf(best.At, c);
      // With an anisotropy later turns look closer: the point is near, and
      // a narrow bracket gives Brent its digits sooner.
      const double reach = anisotropic && cycle > 0 ? c.Step : 2 * c.Step;
      const double lo = std::max(c.Low, x0 - reach), hi = std::min(c.High, x0 + reach);
      // The bracket is empty when the bounds leave no room, and Brent needs an interval.
      if (!(hi > lo)) continue;
      // Passed on from one trial to the next, as Brent's trial points draw together and each
      // solution is a close start for the following one.
      std::vector<SillMatrix> warm = best.S.B;
      const auto cost = [&](double x) {
        const Solved s = SolveAt(ps, With(best.At, c, x), tolerance, kFinalIterations, &warm);
        warm = s.S.B;
        return s.S.Cost;
      };
      // Boost limits the requested bits to half of a double's digits, because a minimum cannot be
      // placed more finely than that from its values; asking for more than 40 changes nothing.
      const auto found = boost::math::tools::brent_find_minima(cost, lo, hi, 40);
      // Brent returns only the place and the cost, so the matrices are solved once more there. A
      // result that is no better leaves the best point alone.
      if (found.second < best.S.Cost) best = SolveAt(ps, With(best.At, c, found.first), tolerance, kFinalIterations, &warm);
    }
    if (anisotropic) {
      // Along the turn's whole move (Powell's step): the ranges, azimuth and
      // ratio move together along a valley that single coordinates cross slowly.
      std::vector<double> step;
      bool any = false;
      for (const Coordinate& c : coordinates) {
        step.push_back(ValueOf(best.At, c) - ValueOf(start_of_cycle, c));
        any = any || step.back() != 0.0;
      }
      // With no coordinate moved there is no direction to search along.
      if (any) {
        std::vector<SillMatrix> warm = best.S.B;
        const auto cost = [&](double t) {
          const Solved s = SolveAt(ps, moved(start_of_cycle, step, t), tolerance, kFinalIterations, &warm);
          warm = s.S.B;
          return s.S.Cost;
        };
        // Reaches up to four times the turn's move: where a log range changed by 0.1 in the turn,
        // changes up to 0.4 are tried.
        const auto found = boost::math::tools::brent_find_minima(cost, 0.0, 4.0, 40);
        if (found.second < best.S.Cost) best = SolveAt(ps, moved(start_of_cycle, step, found.first), tolerance, kFinalIterations, &warm);
      }
    }
    // Negated so that a cost of 0, which cannot fall further, and a NaN both count as stalled.
    const bool stalled = !(best.S.Cost < before * (1 - (tight ? 1e-13 : 1e-10)));
    if (stalled && anisotropic && !tight) {
      // The first stall of an anisotropic fit only changes the tolerance and goes on; the next
      // stall ends the loop. An isotropic fit stops at its first.
      tight = true;
      continue;
    }
    if (stalled) break;
  }
  return best;
}

// The anisotropy of a point, the held values as given.
Anisotropy AnisotropyOf(const nested::Point& p, const LmcOptions& options) {
  // The search can leave the azimuth outside its usual interval, so it is normalised, but a held
  // azimuth is returned exactly as given.
  Anisotropy a{NormalAzimuth(p.Azimuth), std::min(1.0, p.Ratio)};
  if (options.FixedAzimuth) a.Azimuth = *options.FixedAzimuth;
  if (options.FixedRatio) a.Ratio = *options.FixedRatio;
  return a;
}

// Each pair's criterion for `model`, in the criterion's units.
std::vector<double> PairCriteria(const CoregionalizationData& data, const CoregionalizationModel& model, const LmcOptions& options,
                                 const std::vector<double>& factors) {
  // Works from the finished model in the data's units, not from the scaled solve, so rounding and
  // clamping of the reported numbers are included in the reported sums.
  std::vector<double> ss;
  for (std::size_t q = 0; q < data.Pairs.size(); ++q) {
    const PairVariogram& pv = data.Pairs[q];
    const VariogramModel m = model.PairModel(pv.First, pv.Second);
    const VariogramModel3d m3 = model.PairModel3d(pv.First, pv.Second);
    // Directional bins are taken when the model has an anisotropy or the options ask for one;
    // otherwise the omnidirectional bins are compared.
    const bool directional = model.Anis.has_value() || model.Anis3d.has_value() || options.FitAnisotropy;
    double sum = 0.0;
    for (const Bin& b : BinsOf(pv.Bins, options.Weights, options.MinPairs, directional)) {
      double value = 0.0;
      if (b.Direction >= 0 && model.Anis3d) {
        const Direction3d d = DirectionOf(pv.Bins.Options, static_cast<std::size_t>(b.Direction));
        const std::array<double, 3> u = DirectionVector(d.Azimuth, d.Dip);
        // The bin's mean distance is laid along the direction's unit vector, so the model does its
        // own rotation and scaling of the lag.
        value = EvaluateModelAt(m3, b.H * u[0], b.H * u[1], b.H * u[2]);
      } else {
        value = b.Direction >= 0 ? EvaluateModel(m, b.H, pv.Bins.Directions[static_cast<std::size_t>(b.Direction)].Azimuth)
                                 : EvaluateModel(m, b.H);
      }
      const double r = b.G - value;
      // The weight uses the true distance b.H, not the anisotropic one, in agreement with the
      // weights FitAt forms.
      sum += PairWeight(options.Weights, b.N, b.H) * r * r;
    }
    ss.push_back(sum * factors[q]);
  }
  return ss;
}

}  // namespace

// Eigen returns them in increasing order, so the first tells whether the matrix is positive
// semidefinite: 2 on the diagonal and 1 beside it give 1 and 3. An empty matrix has none.
std::vector<double> Eigenvalues(const SillMatrix& m) {
  if (m.Size == 0) return {};
  Eigen::MatrixXd a(m.Size, m.Size);
  for (int i = 0; i < m.Size; ++i) {
    for (int j = 0; j < m.Size; ++j) a(i, j) = m.At(i, j);
  }
  Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> eig(a, Eigen::EigenvaluesOnly);
  return std::vector<double>(eig.eigenvalues().data(), eig.eigenvalues().data() + m.Size);
}

// Takes entry (i, j) of each matrix as the sill of an ordinary variogram model. Off the diagonal
// these may be negative, so a cross model need not be a valid variogram on its own.
VariogramModel CoregionalizationModel::PairModel(int i, int j) const {
  VariogramModel m;
  m.Nugget = Nugget.At(i, j);
  for (const CoregionalizationStructure& s : Structures) m.Structures.push_back({s.Type, s.Sills.At(i, j), s.Range, std::nullopt});
  m.Anis = Anis;
  return m;
}

VariogramModel3d CoregionalizationModel::PairModel3d(int i, int j) const {
  VariogramModel3d m;
  m.Model = PairModel(i, j);
  // A VariogramModel3d ignores the 2-D anisotropy, so it is removed to leave only one in the
  // result. Without a 3-D one the default ratios of 1 make the model isotropic.
  m.Model.Anis.reset();
  if (Anis3d) m.Anis = *Anis3d;
  return m;
}

std::string_view LmcScalingName(LmcScaling scaling) {
  return scaling == LmcScaling::Standardised ? std::string_view("standardised") : std::string_view("raw");
}

// Ignores case and accepts both spellings, while LmcScalingName writes only the one with s. An
// unknown name gives an empty result.
std::optional<LmcScaling> LmcScalingFromName(std::string_view name) {
  std::string lower(name);
  // std::tolower is defined only for values of unsigned char and EOF, hence the cast before the
  // call.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower == "raw") return LmcScaling::Raw;
  if (lower == "standardised" || lower == "standardized") return LmcScaling::Standardised;
  return std::nullopt;
}

// Scores any model against the data. Unlike the fit it does not ask for the complete set of pairs:
// it sums those given. Sizes or indices that do not match the variables give infinity, so such a
// model loses any comparison.
double CoregionalizationCriterion(const CoregionalizationData& data, const CoregionalizationModel& model, const LmcOptions& options) {
  const int p = static_cast<int>(data.Variables.size());
  if (model.Nugget.Size != p) return kInf;
  for (const CoregionalizationStructure& s : model.Structures) {
    if (s.Sills.Size != p) return kInf;
  }
  std::vector<std::pair<int, int>> pair_of;
  for (const PairVariogram& pv : data.Pairs) {
    if (pv.First < 0 || pv.Second < pv.First || pv.Second >= p) return kInf;
    pair_of.push_back({pv.First, pv.Second});
  }
  const std::vector<double> factors = PairFactors(pair_of, options.Scaling, VariancesOf(data));
  const std::vector<double> ss = PairCriteria(data, model, options, factors);
  double total = 0.0;
  for (const double v : ss) total += v;
  // Catches the infinite or undefined sums that a variance of 0 or a model value that is not
  // finite leads to.
  return std::isfinite(total) ? total : kInf;
}

namespace {

// The fit at one held 3-D anisotropy `reduce` (none: as the options ask):
// each directional bin of mean distance h along u is fitted isotropically
// at the distance a structure sees, |M h u|, its weight kept at h's.
LmcFitResult FitAt(const CoregionalizationData& data, const std::vector<Model>& structures, const LmcOptions& options,
                   const Anisotropy3d* reduce) {
  LmcFitResult result;
  Posed ps;
  // Fills ps.PairOf as it checks, so nothing that uses the pairs may come before it.
  if (std::string problem = DataProblem(data, structures, options, ps.PairOf); !problem.empty()) {
    result.Note = problem;
    return result;
  }
  ps.P = static_cast<int>(data.Variables.size());
  ps.K = static_cast<int>(structures.size());
  const std::vector<double> variances = VariancesOf(data);
  if (options.Scaling == LmcScaling::Standardised) {
    for (int i = 0; i < ps.P; ++i) {
      if (!(variances[static_cast<std::size_t>(i)] > 0)) {
        result.Note = "The variance of " + data.Variables[static_cast<std::size_t>(i)] +
                      " is 0: the standardised scaling needs variables that vary.";
        return result;
      }
    }
  }
  const std::vector<double> factors = PairFactors(ps.PairOf, options.Scaling, variances);

  // The bins, in the data's units, and the scales: distances by the largest
  // of every pair, variable i's values by the root of its direct
  // variogram's largest semivariance.
  std::vector<std::vector<Bin>> bins;
  ps.T.assign(static_cast<std::size_t>(ps.P), 0.0);
  double h_max = 0.0;
  for (std::size_t q = 0; q < data.Pairs.size(); ++q) {
    // With `reduce` the directional bins are taken even though options.FitAnisotropy is off, as
    // each direction needs its own distance.
    bins.push_back(BinsOf(data.Pairs[q].Bins, options.Weights, options.MinPairs, options.FitAnisotropy || reduce != nullptr));
    result.BinsUsed += static_cast<int>(bins.back().size());
    for (const Bin& b : bins.back()) {
      h_max = std::max(h_max, b.H);
      if (ps.PairOf[q].first == ps.PairOf[q].second) {
        double& t = ps.T[static_cast<std::size_t>(ps.PairOf[q].first)];
        // Only direct variograms set the scale; a cross one is scaled by the product of its
        // variables' roots.
        t = std::max(t, std::fabs(b.G));
      }
    }
    const double md = data.Pairs[q].Bins.Grid.MaxDistance;
    if (md > 0 && std::isfinite(md)) ps.MaxDistance = std::max(ps.MaxDistance, md);
  }
  // A largest semivariance of 25 gives T = 5, so the scaled direct values reach 1. A variable
  // whose bins give nothing above 0 is left unscaled rather than divided by 0.
  for (double& t : ps.T) t = t > 0 && std::isfinite(t) ? std::sqrt(t) : 1.0;
  if (result.BinsUsed == 0) {
    result.Note = options.MinPairs > 1 ? "No bin has at least " + std::to_string(options.MinPairs) + " pairs: nothing to fit."
                                       : "No bin has pairs: nothing to fit.";
    return result;
  }
  ps.HScale = h_max > 0 ? h_max : 1.0;
  if (!(ps.MaxDistance > 0)) ps.MaxDistance = ps.HScale;
  double largest_factor = 0.0;
  for (std::size_t q = 0; q < data.Pairs.size(); ++q) {
    const double tt = ps.T[static_cast<std::size_t>(ps.PairOf[q].first)] * ps.T[static_cast<std::size_t>(ps.PairOf[q].second)];
    // Dividing the weights by the largest factor brings the greatest multiplier to 1, so the
    // solver's tolerances do not depend on the data's units.
    largest_factor = std::max(largest_factor, tt * tt * factors[q]);
  }
  // Undoes the scaling of the sums: a scaled residual is r / tt and its weight carries tt squared,
  // the pair's factor over the largest, and h in scaled units. With PairsOverH2 that last part
  // made the weight larger by HScale squared, which is divided out here.
  ps.SsScale = largest_factor * (options.Weights == Weighting::PairsOverH2 ? 1.0 / (ps.HScale * ps.HScale) : 1.0);
  // In scaled units, where the largest mean distance is 1.
  double h_min = 1.0;
  // Sized once, before any problem takes the address of an entry.
  ps.Data.resize(data.Pairs.size());
  for (std::size_t q = 0; q < data.Pairs.size(); ++q) {
    const double tt = ps.T[static_cast<std::size_t>(ps.PairOf[q].first)] * ps.T[static_cast<std::size_t>(ps.PairOf[q].second)];
    FitData& d = ps.Data[q];
    d.HScale = ps.HScale;
    d.GScale = tt;
    if (options.FitAnisotropy) {
      for (const DirectionalBins& direction : data.Pairs[q].Bins.Directions) d.Azimuths.push_back(direction.Azimuth);
    }
    std::vector<double> seen;  // by direction: the distance a structure sees per unit lag
    if (reduce) {
      for (std::size_t k = 0; k < data.Pairs[q].Bins.Directions.size(); ++k) {
        const Direction3d dir = DirectionOf(data.Pairs[q].Bins.Options, k);
        const std::array<double, 3> u = DirectionVector(dir.Azimuth, dir.Dip);
        // The distance is proportional to the length of the lag, so one factor per direction
        // serves its bins: along the second axis with Anis1 = 0.5 the factor is 2, and a lag of 10
        // is seen as 20.
        seen.push_back(AnisotropicDistance(*reduce, u[0], u[1], u[2]));
      }
    }
    for (const Bin& b : bins[q]) {
      // Under `reduce` the sample is marked omnidirectional, because its direction is already
      // contained in the distance.
      FitSample s{b.H / ps.HScale, b.G / tt, b.N, 0.0, 0.0, reduce ? -1 : b.Direction};
      // Must come before the distance is reduced on the next line: the weight belongs to the true
      // lag. Otherwise the weights would change with the trial anisotropy, and Fit3d would compare
      // criteria that are not the same.
      s.Weight = PairWeight(options.Weights, s.Pairs, s.H) * tt * tt * factors[q] / largest_factor;
      if (reduce && b.Direction >= 0) s.H *= seen[static_cast<std::size_t>(b.Direction)];
      s.GridWeight = s.Weight;
      // Distances of 0 are left out, as the lower end of the range box is derived from this and
      // the search works in logs.
      if (s.H > 0) h_min = std::min(h_min, s.H);
      d.Samples.push_back(s);
    }
  }
  for (std::size_t q = 0; q < data.Pairs.size(); ++q) ps.Problems.push_back(ProblemOf(ps.Data[q], structures, options, ps.HScale));

  // The box of the ranges, as the nested fit's: from a quarter of the
  // smallest distance to ten times the largest, or to the bound.
  const double bound = options.RangeMax ? *options.RangeMax : kRangeMaxFactor * ps.MaxDistance;
  // With a bound of 500 and a largest distance of 100 this is 5; a looser bound stops at ten times
  // the largest distance.
  const double high = std::min(kRangeHighFactor, bound / ps.HScale);
  // A smallest scaled distance of 0.1 gives 0.025. The floor keeps the log finite, and the cap at
  // a quarter of `high` leaves a box of at least a factor 4 when the bound is tight.
  const double low = std::min(std::max(h_min * kRangeLowFactor, 1e-6), high / 4);
  nested::Grid grid = nested::MakeGrid(ps.Problems.front(), low, high, (options.FitAnisotropy ? kAnisotropicSteps : kSteps)[ps.K], result.Box);
  result.Box.RangeLow = Clamped(low * ps.HScale);
  result.Box.RangeHigh = Clamped(high * ps.HScale);
  SearchGrid(ps, grid);
  const std::vector<Solved> starts = GridStarts(ps, grid);
  result.BasinsRefined = static_cast<int>(starts.size());
  std::vector<Solved> refined;
  // The refinement may go ten times below the grid's lowest range but not above its highest, which
  // is a bound the caller can set.
  for (const Solved& s : starts) refined.push_back(Refine(ps, grid, s, std::log(low / 10), std::log(high)));
  std::sort(refined.begin(), refined.end(), [](const Solved& a, const Solved& b) { return a.S.Cost < b.S.Cost; });
  // The winner is solved once more to the final tolerance; the matrices reported, and the gap,
  // come from this solve.
  Solved best = SolveAt(ps, refined.front().At, kFinalTolerance, kFinalIterations, &refined.front().S.B);
  if (!std::isfinite(best.S.Cost)) {
    result.Note = "No ranges give a finite criterion.";
    return result;
  }
  const std::vector<double> best_values = FittedValues(ps, best);
  // The refined fits are in order of cost, so the first that truly differs from the best is the
  // runner-up. When all agree with it, the fields of the next basin stay empty.
  for (std::size_t r = 1; r < refined.size(); ++r) {
    const std::vector<double> values = FittedValues(ps, refined[r]);
    if (nested::SameFit(values, best_values, 1e-6)) continue;
    // The azimuth and ratio leave a flat valley whose floor two starts reach
    // to the criterion's last digits only: one basin still.
    if (options.FitAnisotropy && refined[r].S.Cost <= best.S.Cost * (1 + 1e-7) && nested::SameFit(values, best_values, 1e-3)) continue;
    result.NextBasinSS = Clamped(refined[r].S.Cost * ps.SsScale);
    for (int i = 0; i < ps.K; ++i) result.NextBasinRanges.push_back(Clamped(refined[r].At.Range[i] * ps.HScale));
    if (options.FitAnisotropy) result.NextBasinAnis = AnisotropyOf(refined[r].At, options);
    break;
  }

  // The model in the data's units: B[i,j] = T_i T_j times the scaled one.
  CoregionalizationModel& m = result.Fitted;
  m.Variables = data.Variables;
  // Multiplying rows and columns by T is a congruence, so a semidefinite matrix stays so up to
  // rounding. With T = 5 and 2 a scaled cross entry of 0.3 becomes 3.
  const auto unscaled = [&](const SillMatrix& b) {
    SillMatrix out(ps.P);
    for (int i = 0; i < ps.P; ++i) {
      for (int j = i; j < ps.P; ++j) out.Set(i, j, Clamped(b.At(i, j) * ps.T[static_cast<std::size_t>(i)] * ps.T[static_cast<std::size_t>(j)]));
    }
    return out;
  };
  m.Nugget = unscaled(best.S.B[0]);
  for (int i = 0; i < ps.K; ++i) {
    const bool held = static_cast<std::size_t>(i) < options.FixedRanges.size() && options.FixedRanges[static_cast<std::size_t>(i)];
    // A held range is copied from the options instead of being scaled back, so it is returned to
    // the last digit.
    m.Structures.push_back({structures[static_cast<std::size_t>(i)],
                            held ? *options.FixedRanges[static_cast<std::size_t>(i)] : Clamped(best.At.Range[i] * ps.HScale),
                            unscaled(best.S.B[static_cast<std::size_t>(i + 1)])});
    result.RangeHeld.push_back(held);
  }
  if (options.FitAnisotropy) m.Anis = AnisotropyOf(best.At, options);
  if (reduce) m.Anis3d = *reduce;
  const nested::Problem& pr0 = ps.Problems.front();
  for (int i = 0; i < ps.K; ++i) {
    for (int j = i + 1; j < ps.K; ++j) {
      // Puts exchangeable structures in order of increasing range, moving range and matrix
      // together. Those sharing a group are all free, so the RangeHeld entries written above
      // remain right after a swap.
      if (pr0.Group[j] == pr0.Group[i] && m.Structures[static_cast<std::size_t>(j)].Range < m.Structures[static_cast<std::size_t>(i)].Range) {
        std::swap(m.Structures[static_cast<std::size_t>(i)], m.Structures[static_cast<std::size_t>(j)]);
      }
    }
  }
  // Follows the swaps so that the lists match the order of the structures, with the nugget's
  // eigenvalues first.
  result.MatrixEigenvalues.push_back(Eigenvalues(m.Nugget));
  for (const CoregionalizationStructure& s : m.Structures) result.MatrixEigenvalues.push_back(Eigenvalues(s.Sills));
  result.PairSS = PairCriteria(data, m, options, factors);
  result.WeightedSS = 0.0;
  for (const double v : result.PairSS) result.WeightedSS += v;
  result.WeightedSS = Clamped(result.WeightedSS);
  result.OptimalityGap = std::isfinite(best.S.Gap) ? Clamped(best.S.Gap * ps.SsScale) : kInf;
  result.Ok = true;

  if (std::isinf(result.OptimalityGap)) {
    AddNote(result.Note, "The matrices' optimality could not be certified (a pair's bins do not tell the structures apart).");
  }
  for (int i = 0; i < ps.K; ++i) {
    const bool held = result.RangeHeld[static_cast<std::size_t>(i)];
    // A held range is exempt, as the search did not stop there. The small margin is needed because
    // the refinement works in logs and may come back a rounding below the bound.
    if (!held && best.At.Range[i] >= high * (1 - 1e-9)) {
      AddNote(result.Note, "The fit stopped at the bound of the ranges (" + SignificantText(Clamped(high * ps.HScale), 6) +
                               "): the data show no sill within it.");
      break;
    }
  }
  for (const CoregionalizationStructure& s : m.Structures) {
    if (std::all_of(s.Sills.Values.begin(), s.Sills.Values.end(), [](double v) { return v == 0.0; })) {
      AddNote(result.Note, "A structure adds nothing (its matrix is 0): its range is not determined.");
      break;
    }
  }
  return result;
}

// The 3-D fit: the free numbers searched on a grid (NestedFit3d's: angles
// 30 degrees apart, ratios evenly in log over [0.1, 1]) with the ranges
// and exact matrices at each point, the best few points refined by Brent's
// minimiser along each free number in turn.
LmcFitResult Fit3d(const CoregionalizationData& data, const std::vector<Model>& structures, const LmcOptions& options) {
  LmcFitResult refused;
  // All five numbers are checked, including free ones, since those that the directions leave
  // undetermined fall back to their start. Indices 3 and 4 are the ratios.
  for (int p = 0; p < kAnisotropyParameters; ++p) {
    Anisotropy3d start = options.Start3d;
    const double v = ValueOf(start, static_cast<AnisotropyParameter>(p));
    if (!std::isfinite(v) || (p >= 3 && !(v > 0 && v <= 1))) {
      refused.Note = "A held angle must be a number and a held ratio must lie in (0, 1].";
      return refused;
    }
  }
  if (options.FixedAzimuth || options.FixedRatio) {
    refused.Note = "A 3-D anisotropy is held by its five numbers, not by an azimuth and a ratio.";
    return refused;
  }
  // Without pairs there is no first variogram to read directions from; FitAt then returns only
  // DataProblem's note.
  if (data.Pairs.empty()) return FitAt(data, structures, options, &options.Start3d);
  const Variogram& first = data.Pairs.front().Bins;
  for (const PairVariogram& pv : data.Pairs) {
    bool same = pv.Bins.Directions.size() == first.Directions.size();
    for (std::size_t d = 0; same && d < first.Directions.size(); ++d) {
      const Direction3d a = DirectionOf(pv.Bins.Options, d);
      const Direction3d b = DirectionOf(first.Options, d);
      // Dip is compared as well as azimuth: directions that agree in the plane may still differ in
      // 3-D.
      same = a.Azimuth == b.Azimuth && a.Dip == b.Dip;
    }
    if (!same) {
      refused.Note = "Every pair's variogram needs the same directions to fit a 3-D anisotropy.";
      return refused;
    }
  }
  if (first.Directions.size() < 2) {
    refused.Note = "A 3-D anisotropy needs the bins of at least two directions.";
    return refused;
  }
  std::vector<std::array<double, 3>> units;
  for (std::size_t d = 0; d < first.Directions.size(); ++d) {
    const Direction3d dir = DirectionOf(first.Options, d);
    units.push_back(DirectionVector(dir.Azimuth, dir.Dip));
  }
  // Numbers that the given directions cannot tell stay at their start, as searching them would
  // only wander along a flat criterion.
  const AnisotropyFlags undetermined = UndeterminedParameters(units, options.Hold3d, options.Start3d);
  std::vector<AnisotropyParameter> free;
  AnisotropyFlags held{};
  for (int p = 0; p < kAnisotropyParameters; ++p) {
    held[static_cast<std::size_t>(p)] = options.Hold3d[static_cast<std::size_t>(p)] || undetermined[static_cast<std::size_t>(p)];
    if (!held[static_cast<std::size_t>(p)]) free.push_back(static_cast<AnisotropyParameter>(p));
  }
  LmcOptions inner = options;
  // Turns off the 2-D azimuth and ratio search inside FitAt; the anisotropy passed as `reduce`
  // takes its place.
  inner.FitAnisotropy = false;
  const auto finish = [&](LmcFitResult r) {
    r.Held3d = held;
    r.Undetermined3d = undetermined;
    return r;
  };
  // One value costs a complete fit of ranges and matrices, which is why the grid below is coarse.
  // A failed fit counts as infinite.
  const auto cost = [&](const Anisotropy3d& a) {
    const LmcFitResult r = FitAt(data, structures, inner, &a);
    return r.Ok ? r.WeightedSS : kInf;
  };
  // The grid of the free numbers.
  const auto values_of = [](AnisotropyParameter p) {
    std::vector<double> v;
    switch (p) {
      case AnisotropyParameter::Ang1:
      case AnisotropyParameter::Ang3:
        // 0 to 150 degrees, as a half turn brings an axis back onto its own line.
        for (int k = 0; k < 6; ++k) v.push_back(30.0 * k);
        break;
      case AnisotropyParameter::Ang2:
        // -60 to 90 degrees, also half a turn.
        for (int k = 0; k < 6; ++k) v.push_back(-60.0 + 30.0 * k);
        break;
      case AnisotropyParameter::Anis1:
      case AnisotropyParameter::Anis2:
        // 0.1, 0.215, 0.464 and 1; the last is exactly 1, the largest ratio allowed.
        for (int k = 0; k < 4; ++k) v.push_back(std::pow(10.0, -1.0 + k / 3.0));
        break;
    }
    return v;
  };
  std::vector<std::pair<double, Anisotropy3d>> points;
  // Counts like an odometer, the first free number turning fastest. With all five free there are 6
  // * 6 * 6 * 4 * 4 = 3456 points; with none free the loop runs once, at the start itself.
  std::vector<std::size_t> index(free.size(), 0);
  for (;;) {
    Anisotropy3d a = options.Start3d;
    for (std::size_t f = 0; f < free.size(); ++f) ValueOf(a, free[f]) = values_of(free[f])[index[f]];
    points.push_back({cost(a), a});
    std::size_t f = 0;
    for (; f < free.size(); ++f) {
      if (++index[f] < values_of(free[f]).size()) break;
      index[f] = 0;
    }
    if (f == free.size()) break;
  }
  // Compares the costs alone, because Anisotropy3d has no ordering.
  std::sort(points.begin(), points.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
  if (points.size() > 2) points.resize(2);
  std::pair<double, Anisotropy3d> best{kInf, options.Start3d};
  // Nelder-Mead over the free numbers (angles in degrees, ratios kept in
  // (0, 1]), restarted from its optimum until a restart gains nothing.
  const std::size_t n = free.size();
  const auto at = [&](const std::vector<double>& x) {
    Anisotropy3d a = options.Start3d;
    for (std::size_t f = 0; f < n; ++f) ValueOf(a, free[f]) = x[f];
    return a;
  };
  const auto cost_of = [&](const std::vector<double>& x) {
    for (std::size_t f = 0; f < n; ++f) {
      const bool ratio = free[f] == AnisotropyParameter::Anis1 || free[f] == AnisotropyParameter::Anis2;
      // An infinite cost makes the simplex turn back from ratios outside the interval, so no fit
      // is attempted there.
      if (ratio && !(x[f] > 0 && x[f] <= 1)) return kInf;
    }
    return cost(at(x));
  };
  for (auto point : points) {
    // With nothing free, or no finite cost, there is nothing to refine and the point competes as
    // it is. If no point is finite, `best` remains the start and the final FitAt gives the reason.
    if (!std::isfinite(point.first) || n == 0) {
      if (point.first < best.first) best = point;
      continue;
    }
    std::vector<double> x0(n);
    for (std::size_t f = 0; f < n; ++f) x0[f] = ValueOf(point.second, free[f]);
    double f0 = point.first;
    // A simplex can flatten before it reaches the minimum, so a fresh one is built around the best
    // point, at most six times.
    for (int restart = 0; restart < 6; ++restart) {
      std::vector<std::vector<double>> simplex{x0};
      std::vector<double> fs{f0};
      for (std::size_t f = 0; f < n; ++f) {
        std::vector<double> x = x0;
        const bool ratio = free[f] == AnisotropyParameter::Anis1 || free[f] == AnisotropyParameter::Anis2;
        // Ratios step inward so that the first simplex stays within the allowed interval: 1 goes
        // to 0.95 and 0.1 to 0.15. Angles step 8 degrees, about a quarter of the grid's spacing.
        x[f] += ratio ? (x[f] > 0.5 ? -0.05 : 0.05) : 8.0;
        simplex.push_back(x);
        fs.push_back(cost_of(x));
      }
      for (int iter = 0; iter < 600; ++iter) {
        std::vector<std::size_t> order(n + 1);
        for (std::size_t k = 0; k <= n; ++k) order[k] = k;
        // Sorted best first, so below index 0 is the best vertex, n the worst and n - 1 the second
        // worst.
        std::sort(order.begin(), order.end(), [&](std::size_t u, std::size_t v) { return fs[u] < fs[v]; });
        std::vector<std::vector<double>> sx;
        std::vector<double> sf;
        for (const std::size_t k : order) {
          sx.push_back(simplex[k]);
          sf.push_back(fs[k]);
        }
        simplex = sx;
        fs = sf;
        double size = 0.0;
        for (std::size_t k = 1; k <= n; ++k) {
          for (std::size_t f = 0; f < n; ++f) size = std::max(size, std::fabs(simplex[k][f] - simplex[0][f]));
        }
        // The size is the largest difference from the best vertex in any number, degrees and
        // ratios alike. A cost of 0 cannot be improved.
        if (size < 1e-10 || fs[0] == 0.0) break;
        // The mean of the n best vertices; the worst is left out because it is the one to be
        // moved.
        std::vector<double> centre(n, 0.0);
        for (std::size_t k = 0; k < n; ++k) {
          for (std::size_t f = 0; f < n; ++f) centre[f] += simplex[k][f] / static_cast<double>(n);
        }
        // Places a point on the line through the centre and the worst vertex. With the centre at
        // 10 and the worst at 14, t = -1 reflects to 6, -2 expands to 2, -0.5 gives 8 and 0.5
        // gives 12.
        const auto toward = [&](double t) {
          std::vector<double> x(n);
          for (std::size_t f = 0; f < n; ++f) x[f] = centre[f] + t * (simplex[n][f] - centre[f]);
          return x;
        };
        const std::vector<double> xr = toward(-1.0);
        const double fr = cost_of(xr);
        if (fr < fs[0]) {
          const std::vector<double> xe = toward(-2.0);
          const double fe = cost_of(xe);
          if (fe < fr) {
            simplex[n] = xe;
            fs[n] = fe;
          } else {
            simplex[n] = xr;
            fs[n] = fr;
          }
        } else if (fr < fs[n - 1]) {
          simplex[n] = xr;
          fs[n] = fr;
        } else {
          // Contracts on the reflected side if the reflection at least beat the worst vertex,
          // otherwise on the worst vertex's own side.
          const std::vector<double> xc = fr < fs[n] ? toward(-0.5) : toward(0.5);
          const double fc = cost_of(xc);
          if (fc < std::min(fr, fs[n])) {
            simplex[n] = xc;
            fs[n] = fc;
          } else {
            // When even the contraction fails, the other vertices move halfway to the best one,
            // which stays where it is; this costs n more fits.
            for (std::size_t k = 1; k <= n; ++k) {
              for (std::size_t f = 0; f < n; ++f) simplex[k][f] = simplex[0][f] + 0.5 * (simplex[k][f] - simplex[0][f]);
              fs[k] = cost_of(simplex[k]);
            }
          }
        }
      }
      // Looked up afresh, since the loop may end on its iteration limit with the last replacement
      // not yet sorted.
      const std::size_t least = static_cast<std::size_t>(std::min_element(fs.begin(), fs.end()) - fs.begin());
      const bool gained = fs[least] < f0 * (1 - 1e-9);
      if (fs[least] < f0) {
        x0 = simplex[least];
        f0 = fs[least];
      }
      if (!gained || f0 == 0.0) break;
    }
    point = {f0, at(x0)};
    if (point.first < best.first) best = point;
  }
  Anisotropy3d fitted = best.second;
  // std::fmod keeps the sign of its argument, so a turn is added and the remainder taken again:
  // -30 becomes 330.
  fitted.Ang1 = std::fmod(std::fmod(fitted.Ang1, 360.0) + 360.0, 360.0);
  // The same over an interval centred on 0, since dips carry a sign: 200 becomes -160.
  fitted.Ang2 = std::fmod(std::fmod(fitted.Ang2 + 180.0, 360.0) + 360.0, 360.0) - 180.0;
  fitted.Ang3 = std::fmod(std::fmod(fitted.Ang3, 360.0) + 360.0, 360.0);
  // Fits once more at the normalised angles, because the search kept only costs; the ranges,
  // matrices and notes returned belong to the reported numbers.
  LmcFitResult result = finish(FitAt(data, structures, inner, &fitted));
  if (result.Ok) {
    std::string text;
    for (int p = 0; p < kAnisotropyParameters; ++p) {
      // Lists each number that was not searched, with the reason; a number both held and
      // undetermined is shown as held by the caller.
      if (!held[static_cast<std::size_t>(p)]) continue;
      if (!text.empty()) text += ", ";
      text += std::string(AnisotropyParameterName(static_cast<AnisotropyParameter>(p))) + "=" +
              SignificantText(ValueOf(fitted, static_cast<AnisotropyParameter>(p)), 6) +
              (options.Hold3d[static_cast<std::size_t>(p)] ? " (--hold)" : " (undetermined by the directions)");
    }
    if (!text.empty()) AddNote(result.Note, "held: " + text);
  }
  return result;
}
}  // namespace

// ThreeD has an effect only together with FitAnisotropy; alone it gives the isotropic fit of the
// omnidirectional bins.
LmcFitResult FitCoregionalization(const CoregionalizationData& data, const std::vector<Model>& structures, const LmcOptions& options) {
  if (options.FitAnisotropy && options.ThreeD) return Fit3d(data, structures, options);
  return FitAt(data, structures, options, nullptr);
}

namespace {

// Whether the name can stand unquoted in an R formula. Names such as x.1 and .a pass; 1x, _a and
// .5a do not, the last because R reads a dot and a digit as a number.
bool IsRName(const std::string& name) {
  static const char* const kReserved[] = {"if", "else", "repeat", "while", "function", "for", "next", "break", "in",
                                          "TRUE", "FALSE", "NULL", "Inf", "NaN", "NA", "NA_integer_", "NA_real_",
                                          "NA_character_", "NA_complex_"};
  for (const char* word : kReserved) {
    if (name == word) return false;
  }
  if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0])) || name[0] == '_') return false;
  if (name[0] == '.' && name.size() > 1 && std::isdigit(static_cast<unsigned char>(name[1]))) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_';
  });
}

}  // namespace

// Writes one model per pair of variables through ExportModel. The sizes are checked first, because
// the loops below read each matrix up to the number of variables.
Outcome<std::string> ExportCoregionalization(const CoregionalizationModel& model, ExportTool tool) {
  const int p = static_cast<int>(model.Variables.size());
  if (p == 0) return Outcome<std::string>::Failure("The coregionalization has no variable to export.");
  if (model.Structures.empty()) return Outcome<std::string>::Failure("The coregionalization has no structure to export.");
  if (model.Nugget.Size != p) return Outcome<std::string>::Failure("The nugget matrix does not match the variables.");
  for (const CoregionalizationStructure& s : model.Structures) {
    if (s.Sills.Size != p) return Outcome<std::string>::Failure("A structure's matrix does not match the variables.");
  }
  // A pair's model can carry only one of them, and choosing silently would drop the other.
  if (model.Anis && model.Anis3d) return Outcome<std::string>::Failure("The coregionalization has both a 2-D and a 3-D anisotropy.");
  if (tool == ExportTool::Gstools) {
    return Outcome<std::string>::Failure("GSTools has no model of cross variograms: export the coregionalization to gstat or GSLIB.");
  }
  std::string out;
  if (tool == ExportTool::Gstat) {
    for (const std::string& name : model.Variables) {
      if (!IsRName(name)) {
        return Outcome<std::string>::Failure("gstat takes the variables' names as R names: letters, digits, '.' and '_', "
                                             "not starting with a digit or '_', and not a word R reserves.");
      }
    }
    out = "# `data`: the points, a Spatial*DataFrame with a column per variable.\n";
    // The direct models first: gstat adds a cross model only between variables it has.
    for (const bool direct : {true, false}) {
      for (int i = 0; i < p; ++i) {
        for (int j = i; j < p; ++j) {
          // The first pass keeps only the diagonal pairs and the second only the rest.
          if ((i == j) != direct) continue;
          const Outcome<std::string> m = model.Anis3d ? ExportModel(model.PairModel3d(i, j), ExportTool::Gstat)
                                                      : ExportModel(model.PairModel(i, j), ExportTool::Gstat);
          // A failure of any single pair is handed on, and the text written so far is dropped.
          if (!m) return m;
          // The expression goes inside a call, so the line end has to be removed for the closing
          // bracket to follow it.
          const std::string expression = m->substr(0, m->size() - 1);  // without its newline
          const std::string& a = model.Variables[static_cast<std::size_t>(i)];
          const std::string& b = model.Variables[static_cast<std::size_t>(j)];
          // The first call passes NULL to create the object and later ones extend g. For variables
          // a and b the lines are the direct model of a, that of b, then the cross model of c("a",
          // "b").
          out += direct ? "g <- gstat(" + std::string(i == 0 ? "NULL" : "g") + ", \"" + a + "\", " + a + " ~ 1, data, model = " + expression + ")\n"
                        : "g <- gstat(g, c(\"" + a + "\", \"" + b + "\"), model = " + expression + ")\n";
        }
      }
    }
    return Outcome<std::string>::Of(out);
  }
  // Here the order has no constraint, so the pairs run row by row: (0, 0), (0, 1), (1, 1) for two
  // variables.
  for (int i = 0; i < p; ++i) {
    for (int j = i; j < p; ++j) {
      const Outcome<std::string> m = model.Anis3d ? ExportModel(model.PairModel3d(i, j), ExportTool::Gslib)
                                                  : ExportModel(model.PairModel(i, j), ExportTool::Gslib);
      if (!m) return m;
      // GSLIB reads the values at the start of a line and skips the rest: the pair is named there.
      std::string lines = *m;
      // Inserted before the first line end, so only the first line of each pair's text is
      // lengthened.
      lines.insert(lines.find('\n'), " of " + model.Variables[static_cast<std::size_t>(i)] + " and " + model.Variables[static_cast<std::size_t>(j)]);
      out += lines;
    }
  }
  return Outcome<std::string>::Of(out);
}

}  // namespace kardelo
