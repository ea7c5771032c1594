#pragma once
// A trend surface in x and y, fitted by ordinary least squares and removed
// from the values, so that a variogram and a cross-validation see the
// residuals (gstat's variogram(z ~ x + y), geoR's trend = "1st").

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Outcome.h"
#include "core/reading/Samples.h"

namespace kardelo {

enum class TrendKind {
  None,
  Linear,     // z = b0 + b1 x + b2 y
  Quadratic,  // z = b0 + b1 x + b2 y + b3 x^2 + b4 x y + b5 y^2
};

// "none", "linear", "quadratic" (for files, options and display).
std::string_view TrendKindName(TrendKind kind);
std::optional<TrendKind> TrendKindFromName(std::string_view name);

struct TrendSurface {
  TrendKind Kind = TrendKind::None;
  // b0, b1, ... of the formulas above, in the units of the coordinates and
  // values: 3 for a linear trend, 6 for a quadratic one, none for None.
  std::vector<double> Coefficients;
  // The same surface in u = (x - CenterX) / Scale, v = (y - CenterY) / Scale,
  // the form it was fitted and is evaluated in: its values keep their digits
  // however far the coordinates lie from 0.
  double CenterX = 0.0;
  double CenterY = 0.0;
  double Scale = 1.0;
  std::vector<double> Centered;

  // The trend's value at (x, y); 0 for None.
  double ValueAt(double x, double y) const;
};

// The least-squares surface of `kind` through the values of `samples`, its
// columns scaled about the points' centre and solved by a QR factorisation
// with column pivoting. Refused when the points do not determine it: fewer
// than 3 (6) points, or all on one line (for a quadratic trend, on one
// conic, e.g. a circle).
Outcome<TrendSurface> FitTrend(const SampleSet& samples, TrendKind kind);

// `samples` with the trend's value at each place taken from its value.
SampleSet RemoveTrend(const SampleSet& samples, const TrendSurface& trend);

// The surface as a formula in x and y with `digits` significant digits:
// "0.96990 + 0.0046730 x - 0.0028047 y"; "0" for None.
std::string TrendFormula(const TrendSurface& trend, int digits = 6);

}  // namespace kardelo
