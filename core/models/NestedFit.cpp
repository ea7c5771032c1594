/*
 * Fits a nugget and up to kMaxStructures nested structures, perhaps with an anisotropy, to the
 * bins of a variogram. FitNestedModel checks the request, prepares scaled samples, poses them as a
 * Problem, searches a grid of ranges, refines the starting points found there and turns the best
 * solution back into the data's units with notes for the user. Between preparation and that last
 * step, distances are divided by HScale and semivariances by GScale. A single structure without
 * anisotropy can take its result from FitModel instead. Refusals are returned as text in the
 * result's Note, with Ok left unset.
 */
#include "core/models/NestedFit.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/models/ModelTable.h"
#include "core/formats/NumberFormat.h"
#include "core/models/detail/FitData.h"
#include "core/models/detail/NestedGrid.h"
#include "core/models/detail/NestedProblem.h"
#include "core/models/detail/NestedRefine.h"
#include "core/models/detail/NestedSetup.h"

namespace kardelo {
namespace {

using detail::AddNote;
using detail::Clamped;
using detail::FitData;
using detail::FitSample;
namespace nested = detail::nested;
using detail::nested::FittedValues;
using detail::nested::Point;
using detail::nested::Problem;
using detail::nested::SameFit;
using detail::nested::Solution;
using detail::nested::SolveAt;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kRangeLowFactor = 0.25;   // times the smallest fitted distance
constexpr double kRangeHighFactor = 10.0;  // times the largest

// Why the structures, holds and data cannot be fitted; empty when they can.
std::string ShapeProblem(const Variogram& variogram, const VariogramModel& shape, const NestedFitOptions& options, bool directional) {
  const int k = static_cast<int>(shape.Structures.size());
  if (std::string problem = nested::StructureCountProblem(shape); !problem.empty()) return problem;
  for (const Structure& s : shape.Structures) {
    if (s.Type == Model::Unknown) return "No model to fit.";
    if (!ModelUsesSill(s.Type) && (k > 1 || directional)) {
      return "Power and Linear are fitted alone: not nested with other structures and without an anisotropy.";
    }
    // Written as !(Ratio > 0) so that a NaN ratio is refused too.
    if (s.Anis && (!(s.Anis->Ratio > 0) || s.Anis->Ratio > 1 || !std::isfinite(s.Anis->Azimuth))) {
      return "A structure's anisotropy needs a ratio in (0, 1] and a finite azimuth.";
    }
  }
  if (std::string problem = nested::HoldProblem(shape, options.FixedNugget, options.FixedStructures); !problem.empty()) return problem;
  if (options.FixedRatio && !(*options.FixedRatio > 0 && *options.FixedRatio <= 1)) return "The fixed ratio must lie in (0, 1].";
  if (std::string problem = nested::RangeMaxProblem(options.RangeMax); !problem.empty()) return problem;
  if (options.FixedAzimuth && !std::isfinite(*options.FixedAzimuth)) return "The fixed azimuth must be a number.";
  // The shared anisotropy is checked when it is to be kept; when it is fitted, its values in the
  // shape are not used.
  if (shape.Anis && !options.FitAnisotropy && (!(shape.Anis->Ratio > 0) || shape.Anis->Ratio > 1 || !std::isfinite(shape.Anis->Azimuth))) {
    return "The model's anisotropy needs a ratio in (0, 1] and a finite azimuth.";
  }
  if (directional) {
    // Holding one of azimuth and ratio still leaves a search, which needs two directions. With
    // both held, nothing is searched and one direction is enough.
    const bool searched = options.FitAnisotropy && (!options.FixedAzimuth || !options.FixedRatio);
    const std::size_t needed = searched ? 2 : 1;
    if (variogram.Directions.size() < needed) {
      return searched ? "An anisotropy is fitted to directional bins: calculate the variogram in at least two directions (three "
                        "or more tell the ratio and the azimuth apart)."
                      : "An anisotropic model is fitted to directional bins: calculate the variogram in at least one direction.";
    }
  }
  return {};
}

// The number of distinct axes (azimuths modulo 180) among the directions.
int DistinctAxes(const std::vector<double>& azimuths) {
  std::vector<double> axes;
  for (const double a : azimuths) {
    // An azimuth and its opposite are one axis: 190 becomes 10, and -45 becomes 135 after the
    // correction below. The second comparison joins axes on both sides of the wrap, such as 0 and
    // a value a hair under 180.
    double axis = std::fmod(a, 180.0);
    if (axis < 0) axis += 180.0;
    if (std::none_of(axes.begin(), axes.end(), [axis](double b) { return std::fabs(b - axis) < 1e-9 || std::fabs(std::fabs(b - axis) - 180.0) < 1e-9; })) {
      axes.push_back(axis);
    }
  }
  return static_cast<int>(axes.size());
}

// The mere presence of an anisotropy decides, even one of ratio 1: such a model is fitted to
// directional bins.
bool UsesDirections(const VariogramModel& model, const NestedFitOptions& options) {
  if (options.FitAnisotropy || model.Anis) return true;
  return std::any_of(model.Structures.begin(), model.Structures.end(), [](const Structure& s) { return s.Anis.has_value(); });
}

// The one-structure fit of FitModel, as a nested result.
void TakeClassicFit(const Variogram& variogram, Model type, const NestedFitOptions& options, NestedFitResult& result) {
  FitOptions classic;
  classic.Weights = options.Weights;
  classic.MinPairs = options.MinPairs;
  classic.FixedNugget = options.FixedNugget;
  if (!options.FixedStructures.empty()) classic.FixedRange = options.FixedStructures[0].Range;
  const FitResult fit = FitModel(variogram, type, classic);
  result.Ok = fit.Ok;
  result.Note = fit.Note;
  result.BinsUsed = fit.BinsUsed;
  // On failure the note and bin count are still passed on, while Fitted and WeightedSS stay as
  // they were.
  if (!fit.Ok) return;
  // FitModel reports a total sill; ClassicModel takes the nugget off to get the partial sill that
  // a nested result carries.
  result.Fitted = ClassicModel(type, fit.Nugget, fit.Sill, fit.Range);
  result.WeightedSS = fit.WeightedSS;
}

}  // namespace

namespace detail::nested {

std::string StructureCountProblem(const VariogramModel& shape) {
  const std::size_t k = shape.Structures.size();
  if (k == 0) return "The model has no structure to fit.";
  if (k > static_cast<std::size_t>(kMaxStructures)) return "At most " + std::to_string(kMaxStructures) + " structures can be fitted.";
  return {};
}

// Held values are judged in the data's units, before scaling. A nugget or partial sill of 0 is
// allowed, but a range must be above 0. The negated comparisons also refuse NaN. The list may be
// shorter than the structures: those past its end are free.
std::string HoldProblem(const VariogramModel& shape, const std::optional<double>& fixedNugget,
                        const std::vector<StructureHold>& fixedStructures) {
  if (fixedStructures.size() > shape.Structures.size()) return "Values are held for more structures than the model has.";
  if (fixedNugget && !(*fixedNugget >= 0 && std::isfinite(*fixedNugget))) return "The fixed nugget must be a number of at least 0.";
  for (const StructureHold& hold : fixedStructures) {
    if (hold.PartialSill && !(*hold.PartialSill >= 0 && std::isfinite(*hold.PartialSill))) {
      return "A fixed partial sill must be a number of at least 0.";
    }
    if (hold.Range && !(*hold.Range > 0 && std::isfinite(*hold.Range))) return "A fixed range must be a number greater than 0.";
  }
  return {};
}

std::string RangeMaxProblem(const std::optional<double>& rangeMax) {
  if (rangeMax && !(*rangeMax > 0 && std::isfinite(*rangeMax))) return "The bound of the ranges must be a number greater than 0.";
  return {};
}

// The fit of `shape` with the holds of `options`, posed on `d`.
Problem ProblemOf(const detail::FitData& d, const VariogramModel& shape, const NestedFitOptions& options, bool directional) {
  const int k = static_cast<int>(shape.Structures.size());
  Problem pr;
  // The problem keeps a pointer to the data, so `d` must outlive it.
  pr.D = &d;
  pr.Weights = options.Weights;
  pr.K = k;
  pr.Directional = directional;
  // Held values go into the same scaled units as the samples: with GScale 0.4, a held nugget of
  // 0.1 becomes 0.25.
  if (options.FixedNugget) pr.HeldNugget = *options.FixedNugget / d.GScale;
  bool any_shared = false;
  for (int i = 0; i < k; ++i) {
    const Structure& s = shape.Structures[static_cast<std::size_t>(i)];
    pr.Types[i] = s.Type;
    pr.Formulas[i] = FormulaOf(s.Type);
    pr.Own[i] = s.Anis;
    // A structure follows the shared anisotropy when it has none of its own and the fit is
    // directional. If none follows it, there is nothing to search, and both search flags below
    // stay false.
    pr.UsesShared[i] = !s.Anis && directional;
    any_shared = any_shared || pr.UsesShared[i];
    if (static_cast<std::size_t>(i) < options.FixedStructures.size()) {
      const StructureHold& hold = options.FixedStructures[static_cast<std::size_t>(i)];
      if (hold.PartialSill) pr.HeldSill[i] = *hold.PartialSill / d.GScale;
      if (hold.Range) pr.HeldRange[i] = *hold.Range / d.HScale;
    }
  }
  if (options.FitAnisotropy) {
    pr.SearchAzimuth = any_shared && !options.FixedAzimuth;
    pr.SearchRatio = any_shared && !options.FixedRatio;
    // Held values are put in place here; 0 and 1 fill in for whichever is searched.
    pr.Shared = {options.FixedAzimuth.value_or(0.0), options.FixedRatio.value_or(1.0)};
    pr.HasShared = any_shared;
  } else if (shape.Anis) {
    pr.Shared = *shape.Anis;
    pr.HasShared = any_shared;
  } else {
    pr.Shared = {0.0, 1.0};
    pr.HasShared = false;
  }
  // Structures in one group are interchangeable: same type, no hold and no anisotropy of their
  // own. Swapping them gives the same model, which lets FittedModelOf sort them. Free Spherical,
  // Exponential and Spherical structures get groups 0, 1, 0. One with a hold stays alone, as a
  // swap would move the held value to another structure.
  for (int i = 0; i < k; ++i) {
    pr.Group[i] = i;
    for (int j = 0; j < i; ++j) {
      const bool free_i = !pr.HeldSill[i] && !pr.HeldRange[i] && !pr.Own[i];
      const bool free_j = !pr.HeldSill[j] && !pr.HeldRange[j] && !pr.Own[j];
      if (free_i && free_j && pr.Types[i] == pr.Types[j]) {
        pr.Group[i] = pr.Group[j];
        break;
      }
    }
  }
  return pr;
}

// The ranges searched, scaled: from a quarter of the smallest distance
// (shorter ones act as nugget there) to ten times the largest, or to the
// bound: the one given, or for a nested or anisotropic model 3 times the
// maximum distance (the calculation's, else the largest bin distance).

RangeBox RangeBoxOf(const Variogram& variogram, const detail::FitData& d, const NestedFitOptions& options, int k, bool directional) {
  RangeBox box;
  const double max_distance = variogram.Grid.MaxDistance > 0 && std::isfinite(variogram.Grid.MaxDistance) ? variogram.Grid.MaxDistance
                                                                                                          : d.HScale;
  box.Bound = options.RangeMax;
  // A single isotropic structure without a given bound gets none here and is limited by the factor
  // of 10 alone.
  if (!box.Bound && (k > 1 || directional)) box.Bound = kRangeMaxFactor * max_distance;
  box.High = kRangeHighFactor;
  // The bound is in the data's units and High is scaled. With a bound of 3000 and HScale 1000,
  // High falls from 10 to 3.
  if (box.Bound) box.High = std::min(box.High, *box.Bound / d.HScale);
  // Low is kept above 0, because its logarithm is taken later, and at most a quarter of High, so
  // that a tight bound cannot turn the box inside out. With HMin 0.05 Low is 0.0125, but if High
  // is 0.02 it drops to 0.005.
  box.Low = std::min(std::max(d.HMin * kRangeLowFactor, 1e-6), box.High / 4);
  return box;
}

}  // namespace detail::nested

namespace {

using detail::nested::RangeBox;
using detail::nested::ProblemOf;
using detail::nested::RangeBoxOf;

// Where a flat model (the nugget alone) fits as well as `best`, it is the
// answer: a structure of tiny range would only dress the same line up as
// structure. Its ranges are not determined: half the largest distance.
Solution FlatIfAsGood(const Problem& pr, const Solution& best, double range_high) {
  const int k = pr.K;
  // A partial sill held above 0 rules out a flat model, so the best solution stands.
  if (!std::none_of(pr.HeldSill.begin(), pr.HeldSill.begin() + k, [](const std::optional<double>& c) { return c && *c > 0; })) return best;
  Problem flat_problem = pr;
  // Holding the partial sills at 0 makes the solver fit the nugget alone, or just evaluate it if
  // that is held as well. This is done on a copy, so the caller's problem still tells which sills
  // were really held.
  for (int i = 0; i < k; ++i) flat_problem.HeldSill[i] = 0.0;
  Point half = best.At;
  for (int i = 0; i < k; ++i) {
    // Scaled distances end at 1, so 0.5 is half the largest; the minimum keeps it inside a box
    // with a low upper end. Held ranges stay.
    if (!pr.HeldRange[i]) half.Range[i] = std::min(0.5, range_high);
  }
  const Solution flat = SolveAt(flat_problem, half);
  // The small tolerance settles ties for the flat model: against a best cost of 1, a flat cost of
  // 1.0000000005 wins and one of 1.00001 does not.
  return flat.Cost <= best.Cost * (1 + 1e-9) ? flat : best;
}

// The best refined optimum whose fit differs from `best`'s, in the data's units.
std::optional<double> NextBasin(const Problem& pr, const std::vector<Solution>& refined, const Solution& best) {
  const std::vector<double> best_values = FittedValues(pr, best);
  // Index 0 is skipped because the caller takes refined.front() as the best; the list is read as
  // ordered by rising cost. Optima with practically the same fitted values count as the same one,
  // and if no other differs the result is empty.
  for (std::size_t r = 1; r < refined.size(); ++r) {
    if (!SameFit(FittedValues(pr, refined[r]), best_values, 1e-6)) return Clamped(refined[r].Cost * pr.D->SsScale);
  }
  return std::nullopt;
}

// The model of `best` in the data's units; exchangeable structures by rising range.
VariogramModel FittedModelOf(const Problem& pr, const VariogramModel& shape, const NestedFitOptions& options, const Solution& best) {
  const FitData& d = *pr.D;
  const int k = pr.K;
  VariogramModel fitted;
  // Held values as given: scaling there and back may move their last digit.
  fitted.Nugget = options.FixedNugget ? *options.FixedNugget : Clamped(best.X[0] * d.GScale);
  for (int i = 0; i < k; ++i) {
    Structure s;
    s.Type = pr.Types[i];
    s.PartialSill = pr.HeldSill[i] ? *options.FixedStructures[static_cast<std::size_t>(i)].PartialSill
                        : Clamped(best.X[i + 1] * d.GScale);
    s.Range = pr.HeldRange[i] ? options.FixedStructures[static_cast<std::size_t>(i)].Range.value() : Clamped(best.At.Range[i] * d.HScale);
    s.Anis = pr.Own[i];
    fitted.Structures.push_back(s);
  }
  // The whole structure is swapped, so its partial sill moves with its range: free ranges 900 and
  // 300 of one type come out as 300 and 900. The group test keeps held values and own anisotropies
  // at their positions.
  for (int i = 0; i < k; ++i) {
    for (int j = i + 1; j < k; ++j) {
      if (pr.Group[j] == pr.Group[i] && fitted.Structures[j].Range < fitted.Structures[i].Range) {
        std::swap(fitted.Structures[i], fitted.Structures[j]);
      }
    }
  }
  if (pr.HasShared && !options.FitAnisotropy) {
    fitted.Anis = shape.Anis;
  } else if (pr.HasShared) {
    // The searched azimuth is normalised, but a held one is then written over it exactly as given,
    // as is a held ratio.
    fitted.Anis = Anisotropy{NormalAzimuth(best.At.Azimuth), best.At.Ratio};
    if (options.FixedAzimuth) fitted.Anis->Azimuth = *options.FixedAzimuth;
    if (options.FixedRatio) fitted.Anis->Ratio = *options.FixedRatio;
  }
  return fitted;
}

// What the user should know of the fit `best` of `pr`.
void AddFitNotes(const Problem& pr, const NestedFitOptions& options, const Solution& best, const RangeBox& box, NestedFitResult& result) {
  const FitData& d = *pr.D;
  const int k = pr.K;
  const double range_high = box.High;
  const std::optional<double>& bound = box.Bound;
  // Counts what the fit was free to change. Two free structures with a searched azimuth and ratio
  // make 1 + 4 + 2 = 7, so 6 bins give the first note below. Of the three cases that follow, the
  // first that applies is the one reported.
  int free_parameters = options.FixedNugget ? 0 : 1;
  bool all_flat = true;
  for (int i = 0; i < k; ++i) {
    free_parameters += (pr.HeldSill[i] ? 0 : 1) + (pr.HeldRange[i] ? 0 : 1);
    all_flat = all_flat && best.X[i + 1] == 0.0;
  }
  free_parameters += (pr.SearchAzimuth ? 1 : 0) + (pr.SearchRatio ? 1 : 0);
  if (result.BinsUsed < free_parameters) {
    AddNote(result.Note, "Only " + std::to_string(result.BinsUsed) + " bin(s) for " + std::to_string(free_parameters) +
                             " free parameters: the fit is not unique.");
  } else if (all_flat) {
    AddNote(result.Note, "The semivariances show no rise with distance: the fit is a pure nugget and the ranges are not determined.");
  } else {
    for (int i = 0; i < k; ++i) {
      // A sill held at 0 was the user's choice and draws no note.
      if (best.X[i + 1] == 0.0 && !pr.HeldSill[i]) {
        AddNote(result.Note, "A structure adds nothing (partial sill 0): its range is not determined, and a model with fewer "
                             "structures fits as well.");
        break;
      }
    }
  }
  for (int i = 0; i < k; ++i) {
    // With a partial sill of 0 the range has no effect, so where it stopped says nothing. The
    // tolerance catches a range that refinement left a rounding error short of the limit.
    if (!pr.HeldRange[i] && best.X[i + 1] > 0 && best.At.Range[i] >= range_high * (1 - 1e-9)) {
      const std::string limit = SignificantText(Clamped(range_high * d.HScale), 6);
      // Tells which limit was in force: the bound when it is at most 10 in scaled units, else the
      // end of the box at 10 times the largest distance.
      if (bound && *bound / d.HScale <= kRangeHighFactor) {
        AddNote(result.Note, "The fit stopped at the bound of the ranges: a range is " + limit +
                                 (options.RangeMax ? std::string(", the bound given") : std::string(", 3 times the maximum distance")) +
                                 "; the data show no sill within it.");
      } else {
        AddNote(result.Note, "A range lies at the end of the searched box (10 times the largest distance, " + limit +
                                 "): the data show no sill within it.");
      }
      break;
    }
  }
}

}  // namespace

// Gives the weighted sum of squares of any model on the bins a fit with these options would use,
// so that it can be compared with a fitted one. It is infinity when the bins cannot be prepared.
double NestedCriterion(const Variogram& variogram, const VariogramModel& model, const NestedFitOptions& options) {
  const bool directional = UsesDirections(model, options);
  const Outcome<FitData> d = detail::PrepareFitData(variogram, options.Weights, options.MinPairs, directional);
  if (!d) return kInf;
  // In the data's units, as a user would sum it from the bins.
  std::vector<FitSample> samples = d->Samples;
  for (FitSample& s : samples) {
    s.H *= d->HScale;
    s.G *= d->GScale;
    // The weight is worked out again because it depends on the distance just rescaled: 200 pairs
    // at h = 100 weigh 200 / 10000 = 0.02.
    s.Weight = options.Weights == Weighting::PairsOverH2 ? s.Pairs / (s.H * s.H) : options.Weights == Weighting::Pairs ? s.Pairs : 1.0;
  }
  return detail::CriterionSum(samples, options.Weights, [&](std::size_t j) {
    const FitSample& s = samples[j];
    // A negative direction marks a sample that belongs to no direction; the model is then
    // evaluated along its major axis.
    const double value = s.Direction >= 0 ? EvaluateModel(model, s.H, d->Azimuths[static_cast<std::size_t>(s.Direction)])
                                          : EvaluateModel(model, s.H);
    return detail::BinFit{value, s.G - value};
  });
}

NestedFitResult FitNestedModel(const Variogram& variogram, const VariogramModel& shape, const NestedFitOptions& options) {
  NestedFitResult result;
  const bool directional = UsesDirections(shape, options);
  if (std::string problem = ShapeProblem(variogram, shape, options, directional); !problem.empty()) {
    result.Note = problem;
    return result;
  }
  const int k = static_cast<int>(shape.Structures.size());
  const bool shares_anisotropy =
      std::any_of(shape.Structures.begin(), shape.Structures.end(), [](const Structure& s) { return !s.Anis.has_value(); });
  // This applies when both are open and some structure uses the shared anisotropy. With one of
  // them held, the two directions asked for by ShapeProblem are enough.
  if (options.FitAnisotropy && shares_anisotropy && !options.FixedAzimuth && !options.FixedRatio) {
    if (!TellsAzimuthFromRatio(variogram)) {
      result.Note = "Two directions cannot tell the azimuth and the ratio apart: nothing was fitted. Hold the azimuth (or the "
                    "ratio), or calculate three or more directions.";
      return result;
    }
  }
  // TakeClassicFit passes on a held nugget and range but no held partial sill, so such a fit must
  // keep the nested result further down.
  const bool held_sill = !options.FixedStructures.empty() && options.FixedStructures[0].PartialSill;
  // Power and Linear have no partial sill to solve for here and go straight to FitModel, leaving
  // the search box and profile unfilled.
  if (k == 1 && !directional && !ModelUsesSill(shape.Structures[0].Type)) {
    TakeClassicFit(variogram, shape.Structures[0].Type, options, result);
    return result;
  }

  const Outcome<FitData> prepared = detail::PrepareFitDataFor(result, variogram, options.Weights, options.MinPairs, directional);
  if (!prepared) return result;
  // Refers into `prepared`, which therefore has to stay alive as long as the problem built on it.
  const FitData& d = *prepared;
  if (const Status usable = detail::CheckCriterion(d, options.Weights); !usable) {
    result.Note = usable.Problem;
    return result;
  }

  const Problem pr = ProblemOf(d, shape, options, directional);
  const RangeBox box = RangeBoxOf(variogram, d, options, k, directional);
  // The order matters: the grid is laid out in the box, then searched, and the profile and the
  // starting points are read from the searched grid.
  nested::Grid grid = nested::MakeGrid(pr, box.Low, box.High, result.Box);
  result.Box.RangeLow = Clamped(box.Low * d.HScale);
  result.Box.RangeHigh = Clamped(box.High * d.HScale);
  nested::SearchGrid(pr, grid);
  nested::FillProfile(grid, d, result.Profile);

  const std::vector<Solution> starts = nested::GridStarts(pr, grid);
  // The range limits are passed as logarithms, and the lower one is a tenth of the box's, so
  // refinement may go below the smallest range of the grid but not above the largest.
  const std::vector<Solution> refined = nested::RefineAll(pr, grid, std::log(box.Low / 10), std::log(box.High), starts);
  result.BasinsRefined = static_cast<int>(starts.size());
  // The flat model is compared before the result is built, so the next basin, the fitted model and
  // the notes all refer to the solution finally chosen.
  const Solution best = FlatIfAsGood(pr, refined.front(), box.High);
  if (!std::isfinite(best.Cost)) {
    AddNote(result.Note, "No parameters give a finite criterion.");
    return result;
  }
  result.NextBasinSS = NextBasin(pr, refined, best);
  result.Fitted = FittedModelOf(pr, shape, options, best);
  result.Ok = true;
  const double ss = best.Cost * d.SsScale;
  result.WeightedSS = Clamped(ss);
  // Tested on the unclamped sum, since Clamped has already replaced the infinity in WeightedSS.
  if (std::isinf(ss)) AddNote(result.Note, "The weighted sum of squares is beyond the range of numbers and shown as the largest.");

  // One isotropic structure: FitModel's own fit, the same numbers as ever
  // (within the bound, when one is given).
  if (k == 1 && !directional && !held_sill) {
    NestedFitResult classic;
    TakeClassicFit(variogram, shape.Structures[0].Type, options, classic);
    // The classic fit knows no bound, so it is accepted when its range keeps to the one given or
    // was held by the user; otherwise the nested result stands. Accepting it replaces the model,
    // sum and note, while the box, profile and next basin remain from the search above.
    if (classic.Ok && (!options.RangeMax || pr.HeldRange[0] || classic.Fitted.Structures[0].Range <= *options.RangeMax)) {
      result.Fitted = classic.Fitted;
      result.WeightedSS = classic.WeightedSS;
      result.Note = classic.Note;
      return result;
    }
  }
  AddFitNotes(pr, options, best, box, result);
  return result;
}

// Counts axes, not directions: 0, 90 and 180 degrees are two axes and give false, while 0, 45 and
// 90 give true.
bool TellsAzimuthFromRatio(const Variogram& variogram) {
  std::vector<double> azimuths;
  for (const DirectionalBins& direction : variogram.Directions) azimuths.push_back(direction.Azimuth);
  return DistinctAxes(azimuths) >= 3;
}

// A bound on the ranges counts as well, although it holds no parameter at a value.
bool ParameterHolds::Any() const {
  const auto any = [](const std::array<bool, kMaxStructures>& a) { return std::any_of(a.begin(), a.end(), [](bool b) { return b; }); };
  return Nugget || any(PartialSill) || any(Range) || Azimuth || Ratio || RangeMax.has_value();
}

// Turns the flags of `holds` into fixed values read from `model`. What `base` already fixes stays
// unless a flag overrides it.
NestedFitOptions WithHolds(NestedFitOptions base, const VariogramModel& model, const ParameterHolds& holds) {
  if (holds.Nugget) base.FixedNugget = model.Nugget;
  for (std::size_t i = 0; i < model.Structures.size() && i < static_cast<std::size_t>(kMaxStructures); ++i) {
    if (!holds.PartialSill[i] && !holds.Range[i]) continue;
    // The list grows just far enough: a hold on the second structure alone gives two entries, the
    // first empty and therefore free.
    if (base.FixedStructures.size() <= i) base.FixedStructures.resize(i + 1);
    if (holds.PartialSill[i]) base.FixedStructures[i].PartialSill = model.Structures[i].PartialSill;
    if (holds.Range[i]) base.FixedStructures[i].Range = model.Structures[i].Range;
  }
  // Without a shared anisotropy in the model there is no value to hold, so these two flags have no
  // effect.
  if (model.Anis && holds.Azimuth) base.FixedAzimuth = model.Anis->Azimuth;
  if (model.Anis && holds.Ratio) base.FixedRatio = model.Anis->Ratio;
  if (holds.RangeMax) base.RangeMax = holds.RangeMax;
  return base;
}

}  // namespace kardelo
