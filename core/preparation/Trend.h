#pragma once
// A trend surface in x and y (and the elevation z for points in 3-D),
// fitted by ordinary least squares and removed from the values, so that a
// variogram and a cross-validation see the residuals (gstat's
// variogram(v ~ x + y), geoR's trend = "1st").

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Outcome.h"
#include "core/reading/Samples.h"

namespace kardelo {

enum class TrendKind {
  None,
  // In the plan: b0 + b1 x + b2 y; in 3-D: b0 + b1 x + b2 y + b3 z.
  Linear,
  // In the plan: b0 + b1 x + b2 y + b3 x^2 + b4 x y + b5 y^2; in 3-D:
  // b0 + b1 x + b2 y + b3 z + b4 x^2 + b5 y^2 + b6 z^2 + b7 x y + b8 x z + b9 y z.
  Quadratic,
};

// "none", "linear", "quadratic" (for files, options and display).
std::string_view TrendKindName(TrendKind kind);
std::optional<TrendKind> TrendKindFromName(std::string_view name);

struct TrendSurface {
  TrendKind Kind = TrendKind::None;
  // Whether the surface is one in x, y and z (fitted to points with an
  // elevation).
  bool InSpace = false;
  // b0, b1, ... of the formulas above, in the units of the coordinates and
  // values: 3 (4 in 3-D) for a linear trend, 6 (10) for a quadratic one,
  // none for None.
  std::vector<double> Coefficients;
  // The same surface in u = (x - CenterX) / Scale, v = (y - CenterY) / Scale
  // and w = (z - CenterZ) / ScaleZ, the form it was fitted and is evaluated
  // in: its values keep their digits however far the coordinates lie from
  // 0. The elevation has a scale of its own, as a survey's depth is often
  // far smaller or larger than its extent in the plan.
  double CenterX = 0.0;
  double CenterY = 0.0;
  double Scale = 1.0;
  double CenterZ = 0.0;
  double ScaleZ = 1.0;
  std::vector<double> Centered;

  // The trend's value at (x, y) (and z in 3-D); 0 for None.
  double ValueAt(double x, double y, double z = 0.0) const;
};

// The least-squares surface of `kind` through the values of `samples`, its
// columns scaled about the points' centre and solved by a QR factorisation
// with column pivoting; in x, y and z when the samples have an elevation.
// Refused when the points do not determine it: fewer than 3 (6) points, or
// all on one line (for a quadratic trend, on one conic, e.g. a circle); in
// 3-D fewer than 4 (10), all at one elevation (z is then not determined:
// the refusal says so rather than dropping z from the formula), or all on
// one plane (one quadric surface).
Outcome<TrendSurface> FitTrend(const SampleSet& samples, TrendKind kind);

// `samples` with the trend's value at each place taken from its value.
SampleSet RemoveTrend(const SampleSet& samples, const TrendSurface& trend);

// The surface as a formula in x and y (and z) with `digits` significant
// digits: "0.96990 + 0.0046730 x - 0.0028047 y"; "0" for None.
std::string TrendFormula(const TrendSurface& trend, int digits = 6);

}  // namespace kardelo
