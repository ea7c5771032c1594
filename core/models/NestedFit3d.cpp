/*
 * Fits one 3-D anisotropy, shared by all structures, together with the nugget, sills and ranges,
 * to the bins of every direction. It first tests which angles and ratios the directions can
 * determine and holds the rest. A grid over the free ones, each point with its own search over the
 * ranges, yields local minima; the distinct best are refined and the lowest becomes the fit. Trial
 * anisotropies act through one shared state, the per-direction stretches inside Posed, which must
 * be set before a solution is solved or evaluated. The work is done in scaled units and converted
 * back at the end.
 */
#include "core/models/NestedFit3d.h"

#include <Eigen/Core>
#include <boost/math/tools/minima.hpp>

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
using nested::Problem;
using nested::Solution;

constexpr double kInf = std::numeric_limits<double>::infinity();
// Degrees in one radian: angles are in degrees in Anisotropy3d and in radians in the packed
// vector.
constexpr double kDegrees = 57.295779513082320876798154814105170332405472466564;
// Which free parameter is taken first when several would explain the same
// ranges: the ratios (what the directions' own axes show), then the
// azimuth, the dip and the tilt.
constexpr AnisotropyParameter kFreeingOrder[] = {AnisotropyParameter::Anis1, AnisotropyParameter::Anis2, AnisotropyParameter::Ang1,
                                                 AnisotropyParameter::Ang2, AnisotropyParameter::Ang3};
// The probe of what the directions determine: free ratios taken at these,
// the derivatives by central differences of this step (radians, or log
// ratio), a column counted when what it adds exceeds the tolerance.
constexpr double kProbeRatio1 = 0.6;
constexpr double kProbeRatio2 = 0.3;
constexpr double kProbeApart = 0.1;
constexpr double kProbeStep = 1e-4;
// Compared with the root mean square of what is left of a column, so the test does not depend on
// the number of axes.
constexpr double kRankTolerance = 1e-5;
// Indexed by the number of structures, so index 0 is a filler. The steps fall as structures are
// added because the range grid grows as a power: 14 steps for two free ranges give up to 196
// combinations, 8 for three up to 512.
constexpr int kRangeSteps[] = {0, 32, 14, 8};  // per free range at each grid point of the angles and ratios
constexpr double kAngleStep = 30.0;
constexpr double kRatioLow3d = 0.1;
constexpr int kRatioSteps3d = 4;
constexpr int kCandidates = 6;
// Many grid minima can describe the same fit, so up to this many are looked at to find kCandidates
// different ones.
constexpr int kCandidatesExamined = 200;
constexpr int kBrentBits = 40;
constexpr int kBrentSweeps = 2;

// Separates the two kinds of parameter: angles are stepped additively, ratios in their logarithm.
bool IsAngle(AnisotropyParameter p) { return p == AnisotropyParameter::Ang1 || p == AnisotropyParameter::Ang2 || p == AnisotropyParameter::Ang3; }

// The coarse grid of one free parameter: six values for an angle and four for a ratio. With all
// five free that makes 6 x 6 x 6 x 4 x 4 = 3456 points, each with its own range search, so finer
// steps here are costly.
std::vector<double> GridValues(AnisotropyParameter p) {
  std::vector<double> values;
  switch (p) {
    // Half a turn is enough for Ang1 because Ang2 takes both signs: an axis and its opposite are
    // the same.
    case AnisotropyParameter::Ang1:
    case AnisotropyParameter::Ang3:
      for (double a = 0; a < 180; a += kAngleStep) values.push_back(a);
      break;
    case AnisotropyParameter::Ang2:
      // Starts at -60 because -90 would repeat the vertical axis that 90 already gives.
      for (double a = -60; a <= 90; a += kAngleStep) values.push_back(a);
      break;
    case AnisotropyParameter::Anis1:
    case AnisotropyParameter::Anis2:
      // Evenly spaced in log from 1 down to kRatioLow3d: 1, 0.464, 0.215, 0.1.
      for (int i = 0; i < kRatioSteps3d; ++i) values.push_back(std::pow(kRatioLow3d, static_cast<double>(i) / (kRatioSteps3d - 1)));
      break;
  }
  return values;
}

// Keeps the order of variogram.Directions, since FitSample::Direction is used as an index into the
// result.
std::vector<std::array<double, 3>> DirectionVectors(const Variogram& variogram) {
  std::vector<std::array<double, 3>> vectors;
  for (std::size_t i = 0; i < variogram.Directions.size(); ++i) {
    const Direction3d d = DirectionOf(variogram.Options, i);
    vectors.push_back(DirectionVector(d.Azimuth, d.Dip));
  }
  return vectors;
}

// One unit vector per distinct axis (a direction and its opposite are one).
std::vector<std::array<double, 3>> AxisVectors(const std::vector<std::array<double, 3>>& vectors) {
  std::vector<std::array<double, 3>> axes;
  for (const auto& v : vectors) {
    const bool seen = std::any_of(axes.begin(), axes.end(), [&](const std::array<double, 3>& a) {
      // The absolute value makes opposite vectors equal. The margin of 1e-9 on the cosine merges
      // axes less than about 0.003 degrees apart.
      return std::fabs(a[0] * v[0] + a[1] * v[1] + a[2] * v[2]) > 1 - 1e-9;
    });
    if (!seen) axes.push_back(v);
  }
  return axes;
}

int DistinctAxes(const std::vector<std::array<double, 3>>& vectors) { return static_cast<int>(AxisVectors(vectors).size()); }

// The fit as posed: the 2-D problem of NestedFit with the 3-D stretches.
struct Posed {
  // Holds the stretches of the anisotropy set last, so its content changes with every trial.
  Problem Pr;
  nested::RangeBox Box;
  std::vector<std::array<double, 3>> Units;  // per direction of the data
  // In the order of the enumeration. The grid axes, the packed vector and the Brent steps all
  // follow this order.
  std::vector<AnisotropyParameter> Free;
  // Supplies the values of the parameters that are not in Free.
  Anisotropy3d Base;

  // Reduces the anisotropy to one factor per direction: the anisotropic length of its unit vector,
  // by which that direction's lags are multiplied. Call it again whenever the anisotropy changes,
  // or later solutions and fitted values belong to the previous one.
  void SetAnisotropy(const Anisotropy3d& anis) {
    Pr.SharedStretch.resize(Units.size());
    for (std::size_t d = 0; d < Units.size(); ++d) Pr.SharedStretch[d] = AnisotropicDistance(anis, Units[d][0], Units[d][1], Units[d][2]);
  }
};

// The best of the range grid at the anisotropy `anis`: its criterion, and with `start` its solution.
double BestOverRanges(Posed& posed, const Anisotropy3d& anis, Solution* start) {
  // The stretches stay at `anis` after the return; the choice of starts relies on this when it
  // asks for the fitted values.
  posed.SetAnisotropy(anis);
  SearchBox box;
  nested::Grid grid = nested::MakeGrid(posed.Pr, posed.Box.Low, posed.Box.High, box);
  nested::SearchGrid(posed.Pr, grid);
  // Stays infinite when no grid point has a finite criterion, and the caller then leaves this
  // anisotropy out of the minima.
  double best = kInf;
  for (const double v : grid.Values) best = std::min(best, v);
  if (start) *start = nested::GridStarts(posed.Pr, grid).front();
  return best;
}

// The packed parameters: the free angles (radians), ratios (v with ratio
// exp(-|v|)), then the log of each free range.
struct Packing {
  // Not owned. Solving through the packing changes the stretches of this Posed, although the
  // methods are const.
  Posed* P;
  std::vector<int> RangeIndex;  // structures whose range is free
  // Bounds of the log of a range during refinement, in scaled units.
  double LogLow, LogHigh;

  int Size() const { return static_cast<int>(P->Free.size() + RangeIndex.size()); }

  // The sills are left out because each solve finds them exactly for the given ranges and
  // anisotropy. A ratio of 0.1 is packed as 2.303 and a ratio of 1 as 0.
  Eigen::VectorXd Pack(const Anisotropy3d& anis, const nested::Point& p) const {
    Eigen::VectorXd v(Size());
    Anisotropy3d a = anis;
    Eigen::Index k = 0;
    for (const AnisotropyParameter f : P->Free) {
      const double x = ValueOf(a, f);
      v[k++] = IsAngle(f) ? x / kDegrees : -std::log(x);
    }
    for (const int i : RangeIndex) v[k++] = std::log(p.Range[i]);
    return v;
  }

  // Inverse of Pack that accepts whatever an unconstrained minimiser proposes. Parameters that are
  // not free come from Base and HeldRange, so they cannot drift.
  void Unpack(const Eigen::VectorXd& v, Anisotropy3d& anis, nested::Point& p) const {
    anis = P->Base;
    Eigen::Index k = 0;
    for (const AnisotropyParameter f : P->Free) {
      const double x = std::isfinite(v[k]) ? v[k] : 0.0;
      ++k;
      // The absolute value folds steps past a ratio of 1 back inside: -0.5 and 0.5 both give
      // 0.607. The floor of 1e-6 keeps the ratio from reaching zero.
      ValueOf(anis, f) = IsAngle(f) ? x * kDegrees : std::max(1e-6, std::exp(-std::fabs(x)));
    }
    for (int i = 0; i < P->Pr.K; ++i) p.Range[i] = P->Pr.HeldRange[i].value_or(0.0);
    for (const int i : RangeIndex) {
      const double x = v[k++];
      // A range outside the bounds is moved to the nearer one, and one that is not finite goes to
      // the upper bound.
      p.Range[i] = std::exp(std::clamp(std::isfinite(x) ? x : LogHigh, LogLow, LogHigh));
    }
  }

  Solution SolveAt(const Eigen::VectorXd& v, Anisotropy3d& anis) const {
    nested::Point p;
    Unpack(v, anis, p);
    // Must come before the solve, which reads the stretches from the shared problem.
    P->SetAnisotropy(anis);
    return nested::SolveAt(P->Pr, p);
  }
};

// A solution with the anisotropy it was solved at. The two belong together: evaluating S under
// other stretches gives the values of another model.
struct Refined {
  Solution S;
  Anisotropy3d Anis;
};

// Levenberg-Marquardt moves all free parameters together, then Brent's method moves them one at a
// time. A step is kept only when it lowers the cost, so the result is never worse than the start.
// On return the stretches are those of some trial, not necessarily of the result.
Refined Refine(const Packing& packing, const Refined& start, const std::vector<double>& steps) {
  Refined best = start;
  const int n = packing.Size();
  // With everything held there is nothing to move, and the start already has its exact sills.
  if (n == 0) return best;
  Eigen::VectorXd v = packing.Pack(start.Anis, start.S.At);
  nested::MinimiseResiduals(packing.P->Pr, n,
                            [&](const Eigen::VectorXd& w) {
                              Anisotropy3d anis;
                              return packing.SolveAt(w, anis);
                            },
                            v);
  Refined after;
  after.S = packing.SolveAt(v, after.Anis);
  if (after.S.Cost < best.S.Cost) best = after;
  for (int sweep = 0; sweep < kBrentSweeps; ++sweep) {
    for (int a = 0; a < n; ++a) {
      // Packed again for each parameter, so that an improvement along one carries over to the
      // next.
      const Eigen::VectorXd base = packing.Pack(best.Anis, best.S.At);
      const auto cost_along = [&](double t) {
        Eigen::VectorXd w = base;
        w[a] = t;
        Anisotropy3d anis;
        return packing.SolveAt(w, anis).Cost;
      };
      // Reset for each search because Boost overwrites it with the number of iterations used.
      std::uintmax_t iterations = 100;
      // The window is one grid step to either side, which reaches the neighbouring grid values
      // without leaving the basin's surroundings.
      const auto [x, fx] = boost::math::tools::brent_find_minima(cost_along, base[a] - steps[a], base[a] + steps[a], kBrentBits, iterations);
      if (fx < best.S.Cost) {
        Eigen::VectorXd w = base;
        w[a] = x;
        Refined moved;
        // Brent returns only the position and the cost, so the point is solved again to get its
        // sills and anisotropy.
        moved.S = packing.SolveAt(w, moved.Anis);
        if (moved.S.Cost < best.S.Cost) best = moved;
      }
    }
  }
  return best;
}

// Angles in the usual ranges: Ang1 in [0, 360), Ang2 in [-180, 180), Ang3 in [0, 180).
Anisotropy3d Normalised(Anisotropy3d a) {
  const auto wrap = [](double x) {
    double w = std::fmod(x, 360.0);
    if (w < 0) w += 360.0;
    // A tiny negative remainder plus 360 can round to exactly 360, which would fall outside the
    // half-open range.
    return w >= 360.0 ? 0.0 : w;
  };
  a.Ang1 = wrap(a.Ang1);
  a.Ang3 = std::fmod(wrap(a.Ang3), 180.0);  // a tilt of 180 more reverses both minor axes: the same ellipsoid
  // Shifting by 180 before and after centres the range on zero: 190 becomes 370, wraps to 10 and
  // ends as -170.
  a.Ang2 = wrap(a.Ang2 + 180.0) - 180.0;
  return a;
}

// Returns the reason why the request cannot be fitted, or an empty string. The count of structures
// is tested first, because it is later used as an index into kRangeSteps.
std::string ShapeProblem3d(const VariogramModel& shape, const NestedFit3dOptions& options) {
  if (std::string problem = nested::StructureCountProblem(shape); !problem.empty()) return problem;
  for (const Structure& s : shape.Structures) {
    if (s.Type == Model::Unknown || !FormulaOf(s.Type)) return "No model to fit.";
    if (!ModelUsesSill(s.Type)) return "Power and Linear have no 3-D anisotropy to fit.";
  }
  if (std::string problem = nested::HoldProblem(shape, options.FixedNugget, options.FixedStructures); !problem.empty()) return problem;
  if (std::string problem = nested::RangeMaxProblem(options.RangeMax); !problem.empty()) return problem;
  // Start is checked even when nothing is held: it feeds the probe of the directions, and any
  // parameter they leave undetermined is held at its value.
  return AnisotropyProblem(options.Start);
}

// FitAnisotropy keeps its default of false, since the anisotropy reaches the 2-D problem through
// the stretches. Convert only after a downhole nugget has been stored in FixedNugget, or it is
// lost.
NestedFitOptions AsNestedOptions(const NestedFit3dOptions& options) {
  NestedFitOptions nested_options;
  nested_options.Weights = options.Weights;
  nested_options.MinPairs = options.MinPairs;
  nested_options.FixedNugget = options.FixedNugget;
  nested_options.FixedStructures = options.FixedStructures;
  nested_options.RangeMax = options.RangeMax;
  return nested_options;
}

// Flags are indexed by the enumerator's value, so the order of the names is that of the
// enumeration.
std::string Names(const AnisotropyFlags& flags) {
  std::string text;
  for (int p = 0; p < kAnisotropyParameters; ++p) {
    if (!flags[static_cast<std::size_t>(p)]) continue;
    if (!text.empty()) text += ", ";
    text += AnisotropyParameterName(static_cast<AnisotropyParameter>(p));
  }
  return text;
}

}  // namespace

std::string_view AnisotropyParameterName(AnisotropyParameter p) {
  switch (p) {
    case AnisotropyParameter::Ang1:
      return "ang1";
    case AnisotropyParameter::Ang2:
      return "ang2";
    case AnisotropyParameter::Ang3:
      return "ang3";
    case AnisotropyParameter::Anis1:
      return "anis1";
    case AnisotropyParameter::Anis2:
      return "anis2";
  }
  return {};
}

double& ValueOf(Anisotropy3d& anis, AnisotropyParameter p) {
  switch (p) {
    case AnisotropyParameter::Ang1:
      return anis.Ang1;
    case AnisotropyParameter::Ang2:
      return anis.Ang2;
    case AnisotropyParameter::Ang3:
      return anis.Ang3;
    case AnisotropyParameter::Anis1:
      return anis.Anis1;
    case AnisotropyParameter::Anis2:
      break;
  }
  // Serves Anis2 and also any value outside the enumeration, so a valid reference is returned in
  // every case.
  return anis.Anis2;
}

// Tests how the log of each axis's range responds to each free parameter. A parameter whose
// response is a combination of those already taken, the major range included, cannot be told from
// them and is flagged. The rank is at most the number of axes: three axes allow the major range
// and at most two parameters, one axis the major range alone.
AnisotropyFlags UndeterminedParameters(const std::vector<std::array<double, 3>>& directions, const AnisotropyFlags& held,
                                       const Anisotropy3d& start) {
  const std::vector<std::array<double, 3>> axes = AxisVectors(directions);
  const auto is_held = [&](AnisotropyParameter p) { return held[static_cast<std::size_t>(p)]; };
  // The point the columns are taken at: the held values and the free
  // angles as given; free ratios away from 1 and from each other, where
  // every angle moves some range unless the directions' geometry forbids it.
  Anisotropy3d at = start;
  if (!is_held(AnisotropyParameter::Anis1)) at.Anis1 = std::fabs(at.Anis2 - kProbeRatio1) < kProbeApart ? kProbeRatio2 : kProbeRatio1;
  if (!is_held(AnisotropyParameter::Anis2)) at.Anis2 = std::fabs(at.Anis1 - kProbeRatio2) < kProbeApart ? kProbeRatio1 : kProbeRatio2;
  const std::size_t rows = axes.size();
  const auto log_range = [&](const Anisotropy3d& a, std::size_t r) {
    // The range along an axis is the major range divided by the stretch, so in logs the major
    // range is a constant added to every row.
    return -std::log(AnisotropicDistance(a, axes[r][0], axes[r][1], axes[r][2]));
  };
  // An orthonormal basis of the columns taken so far, the major range's first.
  std::vector<std::vector<double>> basis;
  // Gram-Schmidt step: removes what the basis already explains and keeps the column if enough
  // remains. A rejected column does not enter the basis, so it cannot count against later
  // parameters.
  const auto take = [&](std::vector<double> column) {
    // The second pass removes the rounding error that the first leaves when a column lies almost
    // wholly in the basis.
    for (int pass = 0; pass < 2; ++pass) {
      for (const std::vector<double>& b : basis) {
        double dot = 0;
        for (std::size_t r = 0; r < rows; ++r) dot += b[r] * column[r];
        for (std::size_t r = 0; r < rows; ++r) column[r] -= dot * b[r];
      }
    }
    double norm = 0;
    for (const double x : column) norm += x * x;
    norm = std::sqrt(norm);
    // With no axes the norm is 0 and the column is rejected, so every free parameter comes out
    // undetermined.
    if (norm <= kRankTolerance * std::sqrt(static_cast<double>(std::max<std::size_t>(rows, 1)))) return false;
    for (double& x : column) x /= norm;
    basis.push_back(std::move(column));
    return true;
  };
  take(std::vector<double>(rows, 1.0));  // the major range scales every directional range alike
  AnisotropyFlags undetermined{};
  for (const AnisotropyParameter p : kFreeingOrder) {
    const std::size_t i = static_cast<std::size_t>(p);
    // Held parameters neither use up rank nor get flagged.
    if (held[i]) continue;
    std::vector<double> column(rows);
    for (std::size_t r = 0; r < rows; ++r) {
      Anisotropy3d up = at, down = at;
      if (IsAngle(p)) {
        // The step is in radians here and in log ratio below, so one divisor and one tolerance
        // serve both kinds.
        ValueOf(up, p) += kProbeStep * kDegrees;
        ValueOf(down, p) -= kProbeStep * kDegrees;
      } else {
        ValueOf(up, p) *= std::exp(kProbeStep);
        ValueOf(down, p) *= std::exp(-kProbeStep);
      }
      column[r] = (log_range(up, r) - log_range(down, r)) / (2 * kProbeStep);
    }
    if (!take(std::move(column))) undetermined[i] = true;
  }
  return undetermined;
}

std::string HeldParametersText(const NestedFit3dResult& fit, std::string_view hold_reason) {
  std::string text;
  // A copy, because ValueOf needs an object it can return a modifiable reference to.
  Anisotropy3d values = fit.Fitted.Anis;
  for (int p = 0; p < kAnisotropyParameters; ++p) {
    const std::size_t i = static_cast<std::size_t>(p);
    if (!fit.Held[i]) continue;
    const AnisotropyParameter parameter = static_cast<AnisotropyParameter>(p);
    // Undetermined takes precedence over the caller's reason; it is set only for parameters the
    // caller did not ask to hold.
    text += (text.empty() ? "" : ", ") + std::string(AnisotropyParameterName(parameter)) + "=" + SignificantText(ValueOf(values, parameter), 6) +
            " (" + (fit.Undetermined[i] ? std::string("undetermined by the directions") : std::string(hold_reason)) + ")";
  }
  return text;
}

// Evaluates the criterion in the data's units for any model, fitted or not. Infinity means that no
// usable bins could be prepared.
double NestedCriterion3d(const Variogram& variogram, const VariogramModel3d& model, const NestedFit3dOptions& options) {
  const Outcome<FitData> d = detail::PrepareFitData(variogram, options.Weights, options.MinPairs, true);
  if (!d) return kInf;
  const std::vector<std::array<double, 3>> units = DirectionVectors(variogram);
  std::vector<FitSample> samples = d->Samples;
  for (FitSample& s : samples) {
    s.H *= d->HScale;
    s.G *= d->GScale;
    // The weights are computed anew because the distances were just scaled back: 200 pairs at a
    // distance of 10 weigh 2 under PairsOverH2.
    s.Weight = options.Weights == Weighting::PairsOverH2 ? s.Pairs / (s.H * s.H) : options.Weights == Weighting::Pairs ? s.Pairs : 1.0;
  }
  return detail::CriterionSum(samples, options.Weights, [&](std::size_t j) {
    const FitSample& s = samples[j];
    const auto& u = units[static_cast<std::size_t>(s.Direction)];
    // The model takes a separation vector, so the lag is laid along the unit vector of its
    // direction.
    const double value = EvaluateModelAt(model, s.H * u[0], s.H * u[1], s.H * u[2]);
    return detail::BinFit{value, s.G - value};
  });
}

NestedFit3dResult FitNestedModel3d(const Variogram& variogram, const VariogramModel& shape, const NestedFit3dOptions& given) {
  NestedFit3dResult result;
  if (std::string problem = ShapeProblem3d(shape, given); !problem.empty()) {
    result.Note = problem;
    return result;
  }
  NestedFit3dOptions options = given;
  // A nugget given by the caller wins, and the downhole variogram is then not used.
  if (options.DownholeForNugget && !options.FixedNugget) {
    VariogramModel isotropic = shape;
    isotropic.Anis.reset();
    for (Structure& s : isotropic.Structures) s.Anis.reset();
    NestedFitOptions downhole;
    downhole.Weights = options.Weights;
    downhole.MinPairs = options.MinPairs;
    // Only the nugget of this fit is kept. The holds and the range bound of the 3-D fit are not
    // applied to it.
    const NestedFitResult fit = FitNestedModel(*options.DownholeForNugget, isotropic, downhole);
    if (!fit.Ok) {
      result.Note = "The downhole variogram gives no nugget: " + fit.Note;
      return result;
    }
    options.FixedNugget = fit.Fitted.Nugget;
    result.DownholeNugget = fit.Fitted.Nugget;
    AddNote(result.Note, "The nugget, " + SignificantText(fit.Fitted.Nugget, 6) + ", is the downhole variogram's, held.");
  }
  if (variogram.Directions.empty()) {
    result.Note = "A 3-D anisotropy is fitted to directional bins: calculate the variogram in at least one direction.";
    return result;
  }
  const Outcome<FitData> prepared = detail::PrepareFitDataFor(result, variogram, options.Weights, options.MinPairs, true);
  if (!prepared) return result;
  const FitData& d = *prepared;
  if (const Status usable = detail::CheckCriterion(d, options.Weights); !usable) {
    result.Note = usable.Problem;
    return result;
  }

  // The directions that have bins decide what can be determined.
  const std::vector<std::array<double, 3>> units = DirectionVectors(variogram);
  std::vector<std::array<double, 3>> with_bins;
  for (std::size_t i = 0; i < units.size(); ++i) {
    // A direction that was calculated but has no usable bins says nothing about the ranges, so it
    // must not count as an axis.
    if (std::any_of(d.Samples.begin(), d.Samples.end(), [i](const FitSample& s) { return s.Direction == static_cast<int>(i); })) {
      with_bins.push_back(units[i]);
    }
  }
  result.DirectionAxes = DistinctAxes(with_bins);
  result.Undetermined = UndeterminedParameters(with_bins, options.Hold, options.Start);
  Posed posed;
  posed.Base = options.Start;
  for (int p = 0; p < kAnisotropyParameters; ++p) {
    const std::size_t i = static_cast<std::size_t>(p);
    // From here on an undetermined parameter is treated like one the caller held, at its value in
    // Start.
    result.Held[i] = options.Hold[i] || result.Undetermined[i];
    if (!result.Held[i]) posed.Free.push_back(static_cast<AnisotropyParameter>(p));
  }
  if (std::any_of(result.Undetermined.begin(), result.Undetermined.end(), [](bool b) { return b; })) {
    AnisotropyFlags determined{};
    for (std::size_t i = 0; i < determined.size(); ++i) determined[i] = !result.Held[i];
    const std::string free = Names(determined);
    AddNote(result.Note, "The ranges along " + std::to_string(result.DirectionAxes) + (result.DirectionAxes == 1 ? " axis" : " axes") +
                             " with bins determine the major range" + (free.empty() ? "" : " and " + free) + "; they cannot tell " +
                             Names(result.Undetermined) + " besides: held at the values given.");
  }

  VariogramModel plain = shape;
  plain.Anis.reset();
  // A structure's own anisotropy would compete with the shared stretches, so the template keeps
  // only its types.
  for (Structure& s : plain.Structures) s.Anis.reset();
  const NestedFitOptions nested_options = AsNestedOptions(options);
  const int k = static_cast<int>(plain.Structures.size());
  posed.Pr = nested::ProblemOf(d, plain, nested_options, true);
  posed.Pr.RangeSteps = kRangeSteps[k];
  posed.Box = nested::RangeBoxOf(variogram, d, nested_options, k, true);
  posed.Units = units;

  // The grid over the free angles and ratios, each point the best over the ranges.
  std::vector<std::vector<double>> axes;
  // The grid is stored flat, the first free parameter varying fastest. With Ang1 (6 values) and
  // Anis1 (4 values) the strides are 1 and 6, and point 13 is Ang1 = 30, Anis1 = 0.215. With
  // nothing free the grid is the single point Base.
  std::vector<std::size_t> strides;
  std::size_t size = 1;
  for (const AnisotropyParameter f : posed.Free) {
    axes.push_back(GridValues(f));
    strides.push_back(size);
    size *= axes.back().size();
  }
  const auto anisotropy_at = [&](std::size_t flat) {
    Anisotropy3d a = posed.Base;
    for (std::size_t x = 0; x < axes.size(); ++x) ValueOf(a, posed.Free[x]) = axes[x][(flat / strides[x]) % axes[x].size()];
    return a;
  };
  std::vector<double> values(size);
  // Replaces the whole result, so a stopped fit carries no partial values or earlier notes.
  const auto stopped = [&] {
    if (!options.Stop.stop_requested()) return false;
    result = NestedFit3dResult{};
    result.Stopped = true;
    result.Note = "The fit was stopped.";
    return true;
  };
  for (std::size_t flat = 0; flat < size; ++flat) {
    if (stopped()) return result;
    values[flat] = BestOverRanges(posed, anisotropy_at(flat), nullptr);
  }

  // Its local minima, best first.
  std::vector<std::pair<double, std::size_t>> minima;
  for (std::size_t flat = 0; flat < size; ++flat) {
    if (!std::isfinite(values[flat])) continue;
    bool lowest = true;
    for (std::size_t x = 0; x < axes.size() && lowest; ++x) {
      const std::size_t n = axes[x].size();
      const std::size_t at = (flat / strides[x]) % n;
      // The grids of Ang1 and Ang3 wrap, so 150 and 0 are neighbours; the other axes end at their
      // limits.
      const bool cyclic = posed.Free[x] == AnisotropyParameter::Ang1 || posed.Free[x] == AnisotropyParameter::Ang3;
      for (const int step : {-1, 1}) {
        if (!cyclic && ((step < 0 && at == 0) || (step > 0 && at + 1 == n))) continue;
        // Adding n twice keeps the unsigned sum from going below zero: at 0 of 6, a step of -1
        // gives 11 % 6 = 5.
        const std::size_t next = (at + n + static_cast<std::size_t>(step + static_cast<int>(n))) % n;
        const std::size_t neighbour = flat - at * strides[x] + next * strides[x];
        // Only a strictly lower neighbour rules a point out, so every point of a flat stretch
        // counts as a minimum. Such repeats are dropped when the starts are chosen.
        if (values[neighbour] < values[flat]) lowest = false;
      }
    }
    if (lowest) minima.push_back({values[flat], flat});
  }
  std::sort(minima.begin(), minima.end());
  // Keeps one candidate when no point is finite, so the code below has something to refine and can
  // report the failure itself.
  if (minima.empty()) minima.push_back({kInf, 0});

  // Refinement may go down to a tenth of the grid's lowest range, but not above its highest.
  Packing packing{&posed, {}, std::log(posed.Box.Low / 10), std::log(posed.Box.High)};
  for (int i = 0; i < k; ++i) {
    if (!posed.Pr.HeldRange[i]) packing.RangeIndex.push_back(i);
  }
  std::vector<double> steps;
  // One grid spacing in packed units, about 0.52 for an angle and 0.77 for a ratio. The order must
  // match Packing: the free anisotropy parameters, then the ranges.
  for (const AnisotropyParameter f : posed.Free) steps.push_back(IsAngle(f) ? kAngleStep / kDegrees : -std::log(kRatioLow3d) / (kRatioSteps3d - 1));
  const double range_step = (std::log(posed.Box.High) - std::log(posed.Box.Low)) / std::max(1, kRangeSteps[k] - 1);
  for (std::size_t i = 0; i < packing.RangeIndex.size(); ++i) steps.push_back(range_step);

  std::vector<Refined> starts;
  std::vector<std::vector<double>> start_values;
  for (std::size_t c = 0; c < minima.size() && c < static_cast<std::size_t>(kCandidatesExamined) && starts.size() < static_cast<std::size_t>(kCandidates); ++c) {
    Refined start;
    start.Anis = anisotropy_at(minima[c].second);
    // The grid kept only criteria, so the solution is worked out again here.
    BestOverRanges(posed, start.Anis, &start.S);
    const std::vector<double> fitted = nested::FittedValues(posed.Pr, start.S);
    // Different angles can give the same fit, for instance when both ratios are 1 and the angles
    // have no effect. Comparing fitted values keeps such copies from using up the few starts.
    if (std::any_of(start_values.begin(), start_values.end(), [&](const std::vector<double>& v) { return nested::SameFit(v, fitted, 1e-9); })) {
      continue;
    }
    starts.push_back(start);
    start_values.push_back(fitted);
  }
  std::vector<Refined> refined;
  for (const Refined& start : starts) {
    if (stopped()) return result;
    refined.push_back(Refine(packing, start, steps));
  }
  // Catches a stop requested during the last refinement.
  if (stopped()) return result;
  std::sort(refined.begin(), refined.end(), [](const Refined& a, const Refined& b) { return a.S.Cost < b.S.Cost; });
  result.BasinsRefined = static_cast<int>(starts.size());
  if (refined.empty() || !std::isfinite(refined.front().S.Cost)) {
    AddNote(result.Note, "No parameters give a finite criterion.");
    return result;
  }
  const Refined& best = refined.front();
  // The refinements left other stretches behind, so they are set again before any values are
  // compared.
  posed.SetAnisotropy(best.Anis);
  const std::vector<double> best_values = nested::FittedValues(posed.Pr, best.S);
  for (std::size_t r = 1; r < refined.size(); ++r) {
    posed.SetAnisotropy(refined[r].Anis);
    // Refinements of one basin meet to within the flat valley of five
    // parameters: fits whose values agree to 1e-3 of the largest are one.
    if (!nested::SameFit(nested::FittedValues(posed.Pr, refined[r].S), best_values, 1e-3)) {
      // The list is sorted by cost, so the first fit that differs is the best one of another
      // basin.
      result.NextBasinSS = Clamped(refined[r].S.Cost * d.SsScale);
      break;
    }
  }

  // The model in the data's units, held values as given.
  VariogramModel& fitted = result.Fitted.Model;
  // Held values are copied as given rather than scaled back, which could change their last digits.
  // X[0] is the nugget and X[i + 1] the partial sill of structure i.
  fitted.Nugget = options.FixedNugget ? *options.FixedNugget : Clamped(best.S.X[0] * d.GScale);
  for (int i = 0; i < k; ++i) {
    const std::size_t si = static_cast<std::size_t>(i);
    const StructureHold hold = si < options.FixedStructures.size() ? options.FixedStructures[si] : StructureHold{};
    Structure s;
    s.Type = posed.Pr.Types[i];
    s.PartialSill = hold.PartialSill ? *hold.PartialSill : Clamped(best.S.X[i + 1] * d.GScale);
    s.Range = hold.Range ? *hold.Range : Clamped(best.S.At.Range[i] * d.HScale);
    fitted.Structures.push_back(s);
  }
  for (int i = 0; i < k; ++i) {
    for (int j = i + 1; j < k; ++j) {
      if (posed.Pr.Group[j] == posed.Pr.Group[i] && fitted.Structures[j].Range < fitted.Structures[i].Range) {
        // The whole structure moves, so each sill stays with its range. Only `fitted` is
        // reordered; best.S keeps the order of the template.
        std::swap(fitted.Structures[i], fitted.Structures[j]);
      }
    }
  }
  Anisotropy3d found = best.Anis;
  // One ellipsoid, two names: the minor axes swap with a tilt of 90 more.
  // Where the tilt and both ratios are free the longer minor axis is the second.
  if (!result.Held[2] && !result.Held[3] && !result.Held[4] && found.Anis2 > found.Anis1) {
    std::swap(found.Anis1, found.Anis2);
    found.Ang3 += 90.0;
  }
  result.Fitted.Anis = Normalised(found);
  for (int p = 0; p < kAnisotropyParameters; ++p) {
    if (result.Held[static_cast<std::size_t>(p)]) {
      Anisotropy3d start = options.Start;
      // Normalising may rewrite a held angle, such as -30 to 330, so held parameters are put back
      // exactly as given.
      ValueOf(result.Fitted.Anis, static_cast<AnisotropyParameter>(p)) = ValueOf(start, static_cast<AnisotropyParameter>(p));
    }
  }
  result.WeightedSS = Clamped(best.S.Cost * d.SsScale);
  result.Ok = true;
  for (int i = 0; i < k; ++i) {
    // Indexes best.S, not the reordered structures, to stay in step with HeldRange. A structure
    // with no sill is skipped because its range has no effect, and the small margin absorbs the
    // rounding of log and exp.
    if (!posed.Pr.HeldRange[i] && best.S.X[i + 1] > 0 && best.S.At.Range[i] >= posed.Box.High * (1 - 1e-9)) {
      AddNote(result.Note, "A range lies at the bound of the searched box (" + SignificantText(Clamped(posed.Box.High * d.HScale), 6) +
                               "): the data show no sill within it.");
      break;
    }
  }
  return result;
}

}  // namespace kardelo
