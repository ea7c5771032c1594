#pragma once
// A nested fit as posed on the scaled bins (FitData.h): the structures, what
// is held, and the exact linear part at given ranges, azimuth and ratio.

#include <array>
#include <limits>
#include <optional>
#include <vector>

#include "core/models/Fitting.h"
#include "core/models/Models.h"
#include "core/models/detail/FitData.h"
#include "core/models/detail/NonNegativeSolve.h"

// The nested fit's parts have a namespace of their own: detail holds other
// types of the same short names (the pair kernels' Axis), and two types of
// one name in one namespace break the one-definition rule.
namespace kardelo::detail::nested {

// The fit as posed on the scaled data.
struct Problem {
  const FitData* D = nullptr;
  Weighting Weights = Weighting::PairsOverH2;
  int K = 0;  // structures
  std::array<Model, kMaxStructures> Types{};
  std::array<const ModelFormula*, kMaxStructures> Formulas{};
  std::array<std::optional<Anisotropy>, kMaxStructures> Own;  // held, per structure
  std::array<bool, kMaxStructures> UsesShared{};
  std::optional<double> HeldNugget;
  std::array<std::optional<double>, kMaxStructures> HeldSill;
  std::array<std::optional<double>, kMaxStructures> HeldRange;
  bool Directional = false;
  bool SearchAzimuth = false;
  bool SearchRatio = false;
  Anisotropy Shared;  // the shared anisotropy where it is not searched
  bool HasShared = false;
  // Structures that may trade places (same type, nothing held, no own
  // anisotropy): the grid computes one order of their ranges only.
  std::array<int, kMaxStructures> Group{};
  // The 3-D fit (NestedFit3d.h): each direction's stretch of the shared
  // anisotropy, |M u| for its unit vector u, in place of the 2-D one; empty
  // for a 2-D fit.
  std::vector<double> SharedStretch;
  int RangeSteps = 0;  // grid points per free range; 0: the 2-D fit's own
  int AzimuthSteps = 0;  // grid azimuths over [0, 180) when searched; 0: the 2-D fit's own
  int RatioSteps = 0;    // grid ratios over [kRatioLow, 1] when searched; 0: the 2-D fit's own
};

// The nonlinear parameters, scaled.
struct Point {
  std::array<double, kMaxStructures> Range{};
  double Azimuth = 0.0;
  double Ratio = 1.0;
};

// Per sample, the columns of the linear part: 1 (the nugget) and each
// structure's shape.
using Columns = std::vector<Coefficients>;

// The stretch of structure i in each direction at `p`.
std::vector<std::array<double, kMaxStructures>> Stretches(const Problem& pr, const Point& p);

double ShapeAt(const Problem& pr, int i, const FitSample& sample, double stretch, double range);

Columns ColumnsAt(const Problem& pr, const Point& p);

// Solves the full normal equations (over 1 + K columns) with the holds:
// held columns move to the constant side. Returns the minimum and the
// coefficients of every column.
double SolveWithHolds(const Problem& pr, const Normal& full, Coefficients& x);

// The model value of one sample's columns with coefficients `x`.
double ModelValue(const Problem& pr, const Coefficients& col, const Coefficients& x);

struct Solution {
  Point At;
  Coefficients X{};
  double Cost = std::numeric_limits<double>::infinity();
};

// The best linear part at `p`: exact for the least-squares weightings; for
// Cressie, reweighted least squares from the grid's weights until the
// exact criterion stops falling.
Solution SolveAt(const Problem& pr, const Point& p);

// The model values of `s` at every sample.
std::vector<double> FittedValues(const Problem& pr, const Solution& s);

// Two fits are one when their model values at every fitted bin agree.
bool SameFit(const std::vector<double>& a, const std::vector<double>& b, double tolerance);

}  // namespace kardelo::detail::nested
