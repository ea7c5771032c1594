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
constexpr double kRankTolerance = 1e-5;
constexpr int kRangeSteps[] = {0, 32, 14, 8};  // per free range at each grid point of the angles and ratios
constexpr double kAngleStep = 30.0;
constexpr double kRatioLow3d = 0.1;
constexpr int kRatioSteps3d = 4;
constexpr int kCandidates = 6;
constexpr int kCandidatesExamined = 200;
constexpr int kBrentBits = 40;
constexpr int kBrentSweeps = 2;
// Frames whose fitted values agree to this fraction of the largest fit
// alike (one problem with its axes renamed, refined to within this): the
// nearest to the values given is kept.
constexpr double kFramesAlike = 1e-6;
// Two axes are one when their unit vectors' dot product is this near 1 in magnitude.
constexpr double kSameAxis = 1e-9;

bool IsAngle(AnisotropyParameter p) { return p == AnisotropyParameter::Ang1 || p == AnisotropyParameter::Ang2 || p == AnisotropyParameter::Ang3; }

std::vector<double> GridValues(AnisotropyParameter p) {
  std::vector<double> values;
  switch (p) {
    case AnisotropyParameter::Ang1:
    case AnisotropyParameter::Ang3:
      for (double a = 0; a < 180; a += kAngleStep) values.push_back(a);
      break;
    case AnisotropyParameter::Ang2:
      for (double a = -60; a <= 90; a += kAngleStep) values.push_back(a);
      break;
    case AnisotropyParameter::Anis1:
    case AnisotropyParameter::Anis2:
      for (int i = 0; i < kRatioSteps3d; ++i) values.push_back(std::pow(kRatioLow3d, static_cast<double>(i) / (kRatioSteps3d - 1)));
      break;
  }
  return values;
}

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
      return std::fabs(a[0] * v[0] + a[1] * v[1] + a[2] * v[2]) > 1 - 1e-9;
    });
    if (!seen) axes.push_back(v);
  }
  return axes;
}

int DistinctAxes(const std::vector<std::array<double, 3>>& vectors) { return static_cast<int>(AxisVectors(vectors).size()); }

// The fit as posed: the 2-D problem of NestedFit with the 3-D stretches.
struct Posed {
  Problem Pr;
  nested::RangeBox Box;
  std::vector<std::array<double, 3>> Units;  // per direction of the data
  std::vector<AnisotropyParameter> Free;
  Anisotropy3d Base;

  void SetAnisotropy(const Anisotropy3d& anis) {
    Pr.SharedStretch.resize(Units.size());
    for (std::size_t d = 0; d < Units.size(); ++d) Pr.SharedStretch[d] = AnisotropicDistance(anis, Units[d][0], Units[d][1], Units[d][2]);
  }
};

// The best of the range grid at the anisotropy `anis`: its criterion, and with `start` its solution.
double BestOverRanges(Posed& posed, const Anisotropy3d& anis, Solution* start) {
  posed.SetAnisotropy(anis);
  SearchBox box;
  nested::Grid grid = nested::MakeGrid(posed.Pr, posed.Box.Low, posed.Box.High, box);
  nested::SearchGrid(posed.Pr, grid);
  double best = kInf;
  for (const double v : grid.Values) best = std::min(best, v);
  if (start) *start = nested::GridStarts(posed.Pr, grid).front();
  return best;
}

// The packed parameters: the free angles (radians), ratios (v with ratio
// exp(-|v|)), then the log of each free range.
struct Packing {
  Posed* P;
  std::vector<int> RangeIndex;  // structures whose range is free
  double LogLow, LogHigh;

  int Size() const { return static_cast<int>(P->Free.size() + RangeIndex.size()); }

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

  void Unpack(const Eigen::VectorXd& v, Anisotropy3d& anis, nested::Point& p) const {
    anis = P->Base;
    Eigen::Index k = 0;
    for (const AnisotropyParameter f : P->Free) {
      const double x = std::isfinite(v[k]) ? v[k] : 0.0;
      ++k;
      ValueOf(anis, f) = IsAngle(f) ? x * kDegrees : std::max(1e-6, std::exp(-std::fabs(x)));
    }
    for (int i = 0; i < P->Pr.K; ++i) p.Range[i] = P->Pr.HeldRange[i].value_or(0.0);
    for (const int i : RangeIndex) {
      const double x = v[k++];
      p.Range[i] = std::exp(std::clamp(std::isfinite(x) ? x : LogHigh, LogLow, LogHigh));
    }
  }

  Solution SolveAt(const Eigen::VectorXd& v, Anisotropy3d& anis) const {
    nested::Point p;
    Unpack(v, anis, p);
    P->SetAnisotropy(anis);
    return nested::SolveAt(P->Pr, p);
  }
};

struct Refined {
  Solution S;
  Anisotropy3d Anis;
};

Refined Refine(const Packing& packing, const Refined& start, const std::vector<double>& steps) {
  Refined best = start;
  const int n = packing.Size();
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
      const Eigen::VectorXd base = packing.Pack(best.Anis, best.S.At);
      const auto cost_along = [&](double t) {
        Eigen::VectorXd w = base;
        w[a] = t;
        Anisotropy3d anis;
        return packing.SolveAt(w, anis).Cost;
      };
      std::uintmax_t iterations = 100;
      const auto [x, fx] = boost::math::tools::brent_find_minima(cost_along, base[a] - steps[a], base[a] + steps[a], kBrentBits, iterations);
      if (fx < best.S.Cost) {
        Eigen::VectorXd w = base;
        w[a] = x;
        Refined moved;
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
    return w >= 360.0 ? 0.0 : w;
  };
  a.Ang1 = wrap(a.Ang1);
  a.Ang3 = std::fmod(wrap(a.Ang3), 180.0);  // a tilt of 180 more reverses both minor axes: the same ellipsoid
  a.Ang2 = wrap(a.Ang2 + 180.0) - 180.0;
  return a;
}

std::string ShapeProblem3d(const VariogramModel& shape, const NestedFit3dOptions& options) {
  if (std::string problem = nested::StructureCountProblem(shape); !problem.empty()) return problem;
  for (const Structure& s : shape.Structures) {
    if (s.Type == Model::Unknown || !FormulaOf(s.Type)) return "No model to fit.";
    if (!ModelUsesSill(s.Type)) return "Power and Linear have no 3-D anisotropy to fit.";
  }
  if (std::string problem = nested::HoldProblem(shape, options.FixedNugget, options.FixedStructures); !problem.empty()) return problem;
  if (std::string problem = nested::RangeMaxProblem(options.RangeMax); !problem.empty()) return problem;
  return AnisotropyProblem(options.Start);
}

NestedFitOptions AsNestedOptions(const NestedFit3dOptions& options) {
  NestedFitOptions nested_options;
  nested_options.Weights = options.Weights;
  nested_options.MinPairs = options.MinPairs;
  nested_options.FixedNugget = options.FixedNugget;
  nested_options.FixedStructures = options.FixedStructures;
  nested_options.RangeMax = options.RangeMax;
  return nested_options;
}

std::string Names(const AnisotropyFlags& flags) {
  std::string text;
  for (int p = 0; p < kAnisotropyParameters; ++p) {
    if (!flags[static_cast<std::size_t>(p)]) continue;
    if (!text.empty()) text += ", ";
    text += AnisotropyParameterName(static_cast<AnisotropyParameter>(p));
  }
  return text;
}

// The model's value at each bin of `d` (data units), along its direction.
std::vector<double> FittedBinValues(const VariogramModel3d& model, const FitData& d, const std::vector<std::array<double, 3>>& units) {
  std::vector<double> values;
  for (const FitSample& s : d.Samples) {
    const auto& u = units[static_cast<std::size_t>(std::max(s.Direction, 0))];
    const double h = s.H * d.HScale;
    values.push_back(EvaluateModelAt(model, h * u[0], h * u[1], h * u[2]));
  }
  return values;
}

// |x - y| modulo `period`, the shorter way round.
double Apart(double x, double y, double period) {
  const double w = std::fmod(std::fabs(x - y), period);
  return std::min(w, period - w);
}

double AngleOf(Anisotropy3d a, AnisotropyParameter p) { return ValueOf(a, p); }

// The period of an angle's names: a tilt of 180 more reverses both minor axes, the same ellipsoid.
double PeriodOf(AnisotropyParameter p) { return p == AnisotropyParameter::Ang3 ? 180.0 : 360.0; }

constexpr AnisotropyParameter kAngles[] = {AnisotropyParameter::Ang1, AnisotropyParameter::Ang2, AnisotropyParameter::Ang3};

// How far the angles of `a` lie from those of `b`, degrees.
double AngleDistance(const Anisotropy3d& a, const Anisotropy3d& b) {
  double sum = 0;
  for (const AnisotropyParameter p : kAngles) sum += Apart(AngleOf(a, p), AngleOf(b, p), PeriodOf(p));
  return sum;
}

// Whether the frame `a` (its angles `da` from `start`) is to be taken
// before `b`: the nearer, and of two as near the one turned clockwise
// from the start's azimuth and tilt by less (an azimuth of 90 more, not 90
// less); the dip as found first.
bool Nearer(const Anisotropy3d& a, double da, const Anisotropy3d& b, double db, const Anisotropy3d& start) {
  if (std::fabs(da - db) > 1e-9) return da < db;
  const auto clockwise = [&](const Anisotropy3d& x, AnisotropyParameter p) {
    const double period = PeriodOf(p);
    const double w = std::fmod(AngleOf(x, p) - AngleOf(start, p), period);
    return w < -1e-9 ? w + period : std::max(w, 0.0);
  };
  for (const AnisotropyParameter p : {AnisotropyParameter::Ang1, AnisotropyParameter::Ang3}) {
    const double wa = clockwise(a, p), wb = clockwise(b, p);
    if (std::fabs(wa - wb) > 1e-9) return wa < wb;
  }
  return false;
}

// The angles whose major axis is `u` and second axis `v` (unit vectors,
// orthogonal); `ang1` is the azimuth taken when `u` is vertical.
Anisotropy3d AnglesOfAxes(const std::array<double, 3>& u, const std::array<double, 3>& v, double ang1) {
  Anisotropy3d a;
  a.Ang2 = std::asin(std::clamp(u[2], -1.0, 1.0)) * kDegrees;
  a.Ang1 = std::hypot(u[0], u[1]) > kSameAxis ? std::atan2(u[0], u[1]) * kDegrees : ang1;
  // The second axis without tilt, and the third (RotationMatrix's rows at Ang3 = 0).
  const double alpha = (90.0 - a.Ang1) / kDegrees, beta = -a.Ang2 / kDegrees;
  const std::array<double, 3> second{-std::sin(alpha), std::cos(alpha), 0.0};
  const std::array<double, 3> third{std::sin(beta) * std::cos(alpha), std::sin(beta) * std::sin(alpha), std::cos(beta)};
  const auto dot = [](const std::array<double, 3>& x, const std::array<double, 3>& y) { return x[0] * y[0] + x[1] * y[1] + x[2] * y[2]; };
  a.Ang3 = std::atan2(dot(v, third), dot(v, second)) * kDegrees;
  // Whole and half degrees as such, not 89.99999999999999.
  for (const AnisotropyParameter p : kAngles) {
    double& x = ValueOf(a, p);
    if (std::fabs(x - std::round(x * 2) / 2) < 1e-9) x = std::round(x * 2) / 2;
    if (x == 0.0) x = 0.0;  // no -0
  }
  return a;
}

// The fit with the angles and ratios of `options.Start` held where
// `result.Held` says, the rest searched and refined; `result` comes with
// what the fit so far found (its notes, the held and undetermined flags).
NestedFit3dResult FitInFrame(const Variogram& variogram, const VariogramModel& shape, const NestedFit3dOptions& options, const FitData& d,
                             const std::vector<std::array<double, 3>>& units, NestedFit3dResult result) {
  Posed posed;
  posed.Base = options.Start;
  for (int p = 0; p < kAnisotropyParameters; ++p) {
    if (!result.Held[static_cast<std::size_t>(p)]) posed.Free.push_back(static_cast<AnisotropyParameter>(p));
  }
  VariogramModel plain = shape;
  plain.Anis.reset();
  for (Structure& s : plain.Structures) s.Anis.reset();
  const NestedFitOptions nested_options = AsNestedOptions(options);
  const int k = static_cast<int>(plain.Structures.size());
  posed.Pr = nested::ProblemOf(d, plain, nested_options, true);
  posed.Pr.RangeSteps = kRangeSteps[k];
  posed.Box = nested::RangeBoxOf(variogram, d, nested_options, k, true);
  posed.Units = units;

  // The grid over the free angles and ratios, each point the best over the ranges.
  std::vector<std::vector<double>> axes;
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
      const bool cyclic = posed.Free[x] == AnisotropyParameter::Ang1 || posed.Free[x] == AnisotropyParameter::Ang3;
      for (const int step : {-1, 1}) {
        if (!cyclic && ((step < 0 && at == 0) || (step > 0 && at + 1 == n))) continue;
        const std::size_t next = (at + n + static_cast<std::size_t>(step + static_cast<int>(n))) % n;
        const std::size_t neighbour = flat - at * strides[x] + next * strides[x];
        if (values[neighbour] < values[flat]) lowest = false;
      }
    }
    if (lowest) minima.push_back({values[flat], flat});
  }
  std::sort(minima.begin(), minima.end());
  if (minima.empty()) minima.push_back({kInf, 0});

  Packing packing{&posed, {}, std::log(posed.Box.Low / 10), std::log(posed.Box.High)};
  for (int i = 0; i < k; ++i) {
    if (!posed.Pr.HeldRange[i]) packing.RangeIndex.push_back(i);
  }
  std::vector<double> steps;
  for (const AnisotropyParameter f : posed.Free) steps.push_back(IsAngle(f) ? kAngleStep / kDegrees : -std::log(kRatioLow3d) / (kRatioSteps3d - 1));
  const double range_step = (std::log(posed.Box.High) - std::log(posed.Box.Low)) / std::max(1, kRangeSteps[k] - 1);
  for (std::size_t i = 0; i < packing.RangeIndex.size(); ++i) steps.push_back(range_step);

  std::vector<Refined> starts;
  std::vector<std::vector<double>> start_values;
  for (std::size_t c = 0; c < minima.size() && c < static_cast<std::size_t>(kCandidatesExamined) && starts.size() < static_cast<std::size_t>(kCandidates); ++c) {
    Refined start;
    start.Anis = anisotropy_at(minima[c].second);
    BestOverRanges(posed, start.Anis, &start.S);
    const std::vector<double> fitted = nested::FittedValues(posed.Pr, start.S);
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
  if (stopped()) return result;
  std::sort(refined.begin(), refined.end(), [](const Refined& a, const Refined& b) { return a.S.Cost < b.S.Cost; });
  result.BasinsRefined = static_cast<int>(starts.size());
  if (refined.empty() || !std::isfinite(refined.front().S.Cost)) {
    AddNote(result.Note, "No parameters give a finite criterion.");
    return result;
  }
  const Refined& best = refined.front();
  posed.SetAnisotropy(best.Anis);
  const std::vector<double> best_values = nested::FittedValues(posed.Pr, best.S);
  for (std::size_t r = 1; r < refined.size(); ++r) {
    posed.SetAnisotropy(refined[r].Anis);
    // Refinements of one basin meet to within the flat valley of five
    // parameters: fits whose values agree to 1e-3 of the largest are one.
    if (!nested::SameFit(nested::FittedValues(posed.Pr, refined[r].S), best_values, 1e-3)) {
      result.NextBasinSS = Clamped(refined[r].S.Cost * d.SsScale);
      break;
    }
  }

  // The model in the data's units, held values as given.
  VariogramModel& fitted = result.Fitted.Model;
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
      ValueOf(result.Fitted.Anis, static_cast<AnisotropyParameter>(p)) = ValueOf(start, static_cast<AnisotropyParameter>(p));
    }
  }
  result.WeightedSS = Clamped(best.S.Cost * d.SsScale);
  result.Ok = true;
  for (int i = 0; i < k; ++i) {
    if (!posed.Pr.HeldRange[i] && best.S.X[i + 1] > 0 && best.S.At.Range[i] >= posed.Box.High * (1 - 1e-9)) {
      AddNote(result.Note, "A range lies at the bound of the searched box (" + SignificantText(Clamped(posed.Box.High * d.HScale), 6) +
                               "): the data show no sill within it.");
      break;
    }
  }
  return result;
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
  return anis.Anis2;
}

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
    return -std::log(AnisotropicDistance(a, axes[r][0], axes[r][1], axes[r][2]));
  };
  // An orthonormal basis of the columns taken so far, the major range's first.
  std::vector<std::vector<double>> basis;
  const auto take = [&](std::vector<double> column) {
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
    if (norm <= kRankTolerance * std::sqrt(static_cast<double>(std::max<std::size_t>(rows, 1)))) return false;
    for (double& x : column) x /= norm;
    basis.push_back(std::move(column));
    return true;
  };
  take(std::vector<double>(rows, 1.0));  // the major range scales every directional range alike
  AnisotropyFlags undetermined{};
  for (const AnisotropyParameter p : kFreeingOrder) {
    const std::size_t i = static_cast<std::size_t>(p);
    if (held[i]) continue;
    std::vector<double> column(rows);
    for (std::size_t r = 0; r < rows; ++r) {
      Anisotropy3d up = at, down = at;
      if (IsAngle(p)) {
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

std::vector<Anisotropy3d> FramesOfAxes(const Anisotropy3d& start, const AnisotropyFlags& movable) {
  Anisotropy3d unit = start;
  unit.Anis1 = unit.Anis2 = 1.0;
  const Matrix3 axes = RotationMatrix(unit);
  const auto same_axis = [](const std::array<double, 3>& x, const std::array<double, 3>& y) {
    return std::fabs(x[0] * y[0] + x[1] * y[1] + x[2] * y[2]) > 1 - kSameAxis;
  };
  const auto keeps_held = [&](const Anisotropy3d& a) {
    return std::all_of(std::begin(kAngles), std::end(kAngles), [&](AnisotropyParameter p) {
      return movable[static_cast<std::size_t>(p)] || Apart(AngleOf(a, p), AngleOf(start, p), PeriodOf(p)) <= 1e-9;
    });
  };
  std::vector<std::pair<double, Anisotropy3d>> frames;
  constexpr std::array<std::array<int, 3>, 6> kOrders{{{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}}};
  for (const auto& order : kOrders) {
    std::optional<std::pair<double, Anisotropy3d>> nearest;
    // A major axis out of the plane is taken downwards first (a dip of -90 rather than 90), as drillholes go.
    const double down = axes[static_cast<std::size_t>(order[0])][2] > kSameAxis ? -1.0 : 1.0;
    for (const double su : {down, -down}) {
      for (const double sv : {1.0, -1.0}) {
        std::array<double, 3> u = axes[static_cast<std::size_t>(order[0])], v = axes[static_cast<std::size_t>(order[1])];
        for (double& x : u) x *= su;
        for (double& x : v) x *= sv;
        // A vertical major axis leaves the azimuth and the tilt one sum:
        // the azimuth given, or the one that keeps the tilt given.
        std::vector<Anisotropy3d> candidates{AnglesOfAxes(u, v, start.Ang1)};
        const double turn = candidates.front().Ang3 - start.Ang3;
        candidates.push_back(AnglesOfAxes(u, v, start.Ang1 + turn));
        candidates.push_back(AnglesOfAxes(u, v, start.Ang1 - turn));
        for (Anisotropy3d a : candidates) {
          a.Anis1 = start.Anis1;
          a.Anis2 = start.Anis2;
          Anisotropy3d check = a;
          check.Anis1 = check.Anis2 = 1.0;
          const Matrix3 m = RotationMatrix(check);
          bool permutes = true;
          for (std::size_t r = 0; r < 3; ++r) permutes = permutes && same_axis(m[r], axes[static_cast<std::size_t>(order[r])]);
          if (!permutes || !keeps_held(a)) continue;
          // The held angles exactly as given, and the frame given as such.
          for (const AnisotropyParameter p : kAngles) {
            if (!movable[static_cast<std::size_t>(p)]) ValueOf(a, p) = AngleOf(start, p);
          }
          const double distance = AngleDistance(a, start);
          if (distance <= 1e-9) {
            a = start;
          } else {
            const Anisotropy3d named = Normalised(a);
            for (const AnisotropyParameter p : kAngles) {
              if (movable[static_cast<std::size_t>(p)]) ValueOf(a, p) = AngleOf(named, p);
            }
          }
          if (!nearest || Nearer(a, distance, nearest->second, nearest->first, start)) nearest = std::pair{distance, a};
        }
      }
    }
    if (nearest) frames.push_back(*nearest);
  }
  std::stable_sort(frames.begin(), frames.end(), [&](const auto& a, const auto& b) { return Nearer(a.second, a.first, b.second, b.first, start); });
  std::vector<Anisotropy3d> result;
  for (const auto& f : frames) result.push_back(f.second);
  return result;
}

std::string HeldParametersText(const NestedFit3dResult& fit, std::string_view hold_reason) {
  const std::string undetermined = "undetermined by the directions";
  std::string frame_reason = undetermined;
  if (fit.Frame == FrameChoice::LeastCriterion) frame_reason += ": the frame of the directions, with its longest axis as the major one";
  if (fit.Frame == FrameChoice::NearestGiven) frame_reason += ": the frame of the directions as given, its other orders of axes fitting alike";
  // Each held value with its reason, the angles of one chosen frame named together.
  std::vector<std::pair<std::string, std::string>> items;
  Anisotropy3d values = fit.Fitted.Anis;
  for (int p = 0; p < kAnisotropyParameters; ++p) {
    const std::size_t i = static_cast<std::size_t>(p);
    if (!fit.Held[i]) continue;
    const AnisotropyParameter parameter = static_cast<AnisotropyParameter>(p);
    const bool framed = fit.Undetermined[i] && IsAngle(parameter);
    const std::string reason = !fit.Undetermined[i] ? std::string(hold_reason) : framed ? frame_reason : undetermined;
    const std::string value = std::string(AnisotropyParameterName(parameter)) + "=" + SignificantText(ValueOf(values, parameter), 6);
    if (framed && !items.empty() && items.back().second == frame_reason && frame_reason != undetermined) {
      items.back().first += ", " + value;
    } else {
      items.push_back({value, reason});
    }
  }
  std::string text;
  for (const auto& [value, reason] : items) text += (text.empty() ? "" : ", ") + value + " (" + reason + ")";
  return text;
}

double NestedCriterion3d(const Variogram& variogram, const VariogramModel3d& model, const NestedFit3dOptions& options) {
  const Outcome<FitData> d = detail::PrepareFitData(variogram, options.Weights, options.MinPairs, true);
  if (!d) return kInf;
  const std::vector<std::array<double, 3>> units = DirectionVectors(variogram);
  std::vector<FitSample> samples = d->Samples;
  for (FitSample& s : samples) {
    s.H *= d->HScale;
    s.G *= d->GScale;
    s.Weight = options.Weights == Weighting::PairsOverH2 ? s.Pairs / (s.H * s.H) : options.Weights == Weighting::Pairs ? s.Pairs : 1.0;
  }
  return detail::CriterionSum(samples, options.Weights, [&](std::size_t j) {
    const FitSample& s = samples[j];
    const auto& u = units[static_cast<std::size_t>(s.Direction)];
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
  if (options.DownholeForNugget && !options.FixedNugget) {
    VariogramModel isotropic = shape;
    isotropic.Anis.reset();
    for (Structure& s : isotropic.Structures) s.Anis.reset();
    NestedFitOptions downhole;
    downhole.Weights = options.Weights;
    downhole.MinPairs = options.MinPairs;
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
    if (std::any_of(d.Samples.begin(), d.Samples.end(), [i](const FitSample& s) { return s.Direction == static_cast<int>(i); })) {
      with_bins.push_back(units[i]);
    }
  }
  result.DirectionAxes = DistinctAxes(with_bins);
  result.Undetermined = UndeterminedParameters(with_bins, options.Hold, options.Start);
  for (std::size_t i = 0; i < result.Held.size(); ++i) result.Held[i] = options.Hold[i] || result.Undetermined[i];
  // The angles the rule holds keep the frame of the directions, but which
  // of its axes is the major one, which the second and which the third is
  // for the data to tell: each such frame is fitted, the least criterion
  // kept (the nearest to the values given among equals).
  AnisotropyFlags movable{};
  for (const AnisotropyParameter p : {AnisotropyParameter::Ang1, AnisotropyParameter::Ang2, AnisotropyParameter::Ang3}) {
    movable[static_cast<std::size_t>(p)] = result.Undetermined[static_cast<std::size_t>(p)];
  }
  const std::vector<Anisotropy3d> frames = FramesOfAxes(options.Start, movable);
  result.FramesFitted = static_cast<int>(frames.size());
  if (std::any_of(result.Undetermined.begin(), result.Undetermined.end(), [](bool b) { return b; })) {
    AnisotropyFlags determined{};
    for (std::size_t i = 0; i < determined.size(); ++i) determined[i] = !result.Held[i];
    const std::string free = Names(determined);
    AddNote(result.Note, "The ranges along " + std::to_string(result.DirectionAxes) + (result.DirectionAxes == 1 ? " axis" : " axes") +
                             " with bins determine the major range" + (free.empty() ? "" : " and " + free) + "; they cannot tell " +
                             Names(result.Undetermined) + " besides: held at the values given" +
                             (frames.size() > 1 ? ", the angles in the frame of the directions whose axes fit best." : "."));
  }

  std::vector<NestedFit3dResult> fits;
  for (const Anisotropy3d& frame : frames) {
    NestedFit3dOptions in_frame = options;
    in_frame.Start = frame;
    fits.push_back(FitInFrame(variogram, shape, in_frame, d, units, result));
    if (fits.back().Stopped) return fits.back();
  }
  // The least criterion; of the frames that fit alike with it, the first (the nearest to the values given).
  std::size_t least = 0;
  for (std::size_t f = 1; f < fits.size(); ++f) {
    if (fits[f].Ok && (!fits[least].Ok || fits[f].WeightedSS < fits[least].WeightedSS)) least = f;
  }
  if (!fits[least].Ok || fits.size() < 2) return fits[least];
  std::vector<std::vector<double>> values;
  for (const NestedFit3dResult& fit : fits) values.push_back(fit.Ok ? FittedBinValues(fit.Fitted, d, units) : std::vector<double>{});
  double largest = 0;
  for (const double v : values[least]) largest = std::max(largest, std::fabs(v));
  const double alike = kFramesAlike * largest;
  std::size_t best = least;
  for (std::size_t f = 0; f < least; ++f) {
    if (fits[f].Ok && nested::SameFit(values[f], values[least], alike)) {
      best = f;
      break;
    }
  }
  NestedFit3dResult chosen = fits[best];
  chosen.Frame = FrameChoice::NearestGiven;
  chosen.BasinsRefined = 0;
  for (std::size_t f = 0; f < fits.size(); ++f) {
    chosen.BasinsRefined += fits[f].BasinsRefined;
    if (f == best || !fits[f].Ok || nested::SameFit(values[f], values[best], alike)) continue;
    // Another frame with another fit: the next-best basin when it beats the chosen frame's own.
    chosen.Frame = FrameChoice::LeastCriterion;
    if (!chosen.NextBasinSS || fits[f].WeightedSS < *chosen.NextBasinSS) chosen.NextBasinSS = fits[f].WeightedSS;
  }
  return chosen;
}

}  // namespace kardelo
