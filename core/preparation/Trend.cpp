/*
 * Fits a polynomial trend by least squares, evaluates it, subtracts it from samples and writes it
 * as a formula. FitTrend solves in centred, scaled coordinates and stores the surface twice:
 * Centered, which ValueAt and through it RemoveTrend use, and Coefficients, expanded to plain x, y
 * and z, which TrendFormula prints. The order of terms set in Terms is shared by the design
 * matrix, the expansion and the name tables of TrendFormula, so a change to it must be made in all
 * of them together.
 */
#include "core/preparation/Trend.h"

#include <Eigen/Core>
#include <Eigen/QR>

#include <algorithm>
#include <cmath>

#include "core/formats/NumberFormat.h"

namespace kardelo {
namespace {

// The count also tells the kinds apart later on: FitTrend returns an empty surface on 0, and p ==
// 6 or p == kMostTerms selects the quadratic expansion.
std::size_t TermCount(TrendKind kind, bool in_space) {
  if (kind == TrendKind::Linear) return in_space ? 4 : 3;
  if (kind == TrendKind::Quadratic) return in_space ? 10 : 6;
  return 0;
}

constexpr std::size_t kMostTerms = 10;

// The terms at one place: 1, u, v (, u^2, u v, v^2) in the plan; 1, u, v, w
// (, u^2, v^2, w^2, u v, u w, v w) in 3-D. `count` picks the kind.
void Terms(double u, double v, double w, std::size_t count, bool in_space, double* out) {
  // The linear terms come first in both lists, so a smaller `count` simply cuts the quadratic list
  // short: 3 of 6 leaves 1, u, v. In space the squares come before the products, while in the plan
  // u v sits between the squares.
  if (in_space) {
    const double all[kMostTerms] = {1.0, u, v, w, u * u, v * v, w * w, u * v, u * w, v * w};
    for (std::size_t k = 0; k < count; ++k) out[k] = all[k];
    return;
  }
  const double all[6] = {1.0, u, v, u * u, u * v, v * v};
  for (std::size_t k = 0; k < count; ++k) out[k] = all[k];
}

// Columns whose pivot falls below this share of the largest are taken as
// dependent: the points do not determine the surface.
constexpr double kRankThreshold = 1e-10;

}  // namespace

std::string_view TrendKindName(TrendKind kind) {
  switch (kind) {
    case TrendKind::None: return "none";
    case TrendKind::Linear: return "linear";
    case TrendKind::Quadratic: return "quadratic";
  }
  // Reached only by a value outside the enumeration.
  return "none";
}

// The match is exact, case included. It compares against TrendKindName, so the two functions
// cannot drift apart, but a new kind must be added to this list to be found.
std::optional<TrendKind> TrendKindFromName(std::string_view name) {
  for (const TrendKind kind : {TrendKind::None, TrendKind::Linear, TrendKind::Quadratic}) {
    if (TrendKindName(kind) == name) return kind;
  }
  return std::nullopt;
}

double TrendSurface::ValueAt(double x, double y, double z) const {
  double terms[kMostTerms];
  // The number of terms is taken from Centered itself. For None it is empty, so no term is written
  // or read and the sum stays 0.
  Terms((x - CenterX) / Scale, (y - CenterY) / Scale, InSpace ? (z - CenterZ) / ScaleZ : 0.0, Centered.size(), InSpace, terms);
  double value = 0.0;
  for (std::size_t k = 0; k < Centered.size(); ++k) value += Centered[k] * terms[k];
  return value;
}

Outcome<TrendSurface> FitTrend(const SampleSet& samples, TrendKind kind) {
  TrendSurface trend;
  trend.Kind = kind;
  trend.InSpace = samples.HasElevation();
  const bool space = trend.InSpace;
  const std::size_t p = TermCount(kind, space);
  if (p == 0) return Outcome<TrendSurface>::Of(trend);
  const std::size_t n = samples.size();
  std::string refusal;
  if (!space) {
    refusal = kind == TrendKind::Linear
                  ? "A linear trend cannot be fitted to these points: there are fewer than 3, or they all lie on one line."
                  : "A quadratic trend cannot be fitted to these points: there are fewer than 6, or they all lie on one "
                    "line or one conic (a circle, for example).";
  } else {
    refusal = kind == TrendKind::Linear
                  ? "A linear trend in x, y and z cannot be fitted to these points: there are fewer than 4, or they all lie on "
                    "one plane."
                  : "A quadratic trend in x, y and z cannot be fitted to these points: there are fewer than 10, or they all lie "
                    "on one quadric surface (a plane, a sphere or a cylinder, for example; the points of a few straight "
                    "drillholes do).";
  }
  // Tested before anything is divided by n, so the means below always have at least 3 points.
  if (n < p) return Outcome<TrendSurface>::Failure(refusal);

  for (std::size_t i = 0; i < n; ++i) {
    // Each coordinate is divided before it is added, which keeps the running sum within the size
    // of the coordinates themselves.
    trend.CenterX += samples.Points[i].X / static_cast<double>(n);
    trend.CenterY += samples.Points[i].Y / static_cast<double>(n);
    if (space) trend.CenterZ += samples.Elevations[i] / static_cast<double>(n);
  }
  double spread = 0.0;
  double spread_z = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const SamplePoint& q = samples.Points[i];
    // x and y share one scale, the largest offset from the centre in either direction, so u and v
    // lie within -1 and 1 and their squares stay comparable with the constant column.
    spread = std::max({spread, std::fabs(q.X - trend.CenterX), std::fabs(q.Y - trend.CenterY)});
    if (space) spread_z = std::max(spread_z, std::fabs(samples.Elevations[i] - trend.CenterZ));
  }
  // A spread of 0 means that all points share one place in the plan; Scale would then be 0 and the
  // division below would fail.
  if (!(spread > 0) || !std::isfinite(spread)) return Outcome<TrendSurface>::Failure(refusal);
  trend.Scale = spread;
  if (space) {
    if (!std::isfinite(spread_z)) return Outcome<TrendSurface>::Failure(refusal);
    // Every point at one elevation: the terms in z repeat those without it.
    // Dropping z would quietly fit another surface than the one asked for.
    if (!(spread_z > 0)) {
      return Outcome<TrendSurface>::Failure(
          "A trend in x, y and z cannot be fitted to these points: they all lie at one elevation, so z is not determined. "
          "Open the file without an Elevation column to fit the trend in the plan.");
    }
    trend.ScaleZ = spread_z;
  }

  Eigen::MatrixXd design(n, p);
  Eigen::VectorXd values(n);
  for (std::size_t i = 0; i < n; ++i) {
    const SamplePoint& q = samples.Points[i];
    double terms[kMostTerms];
    Terms((q.X - trend.CenterX) / trend.Scale, (q.Y - trend.CenterY) / trend.Scale,
          space ? (samples.Elevations[i] - trend.CenterZ) / trend.ScaleZ : 0.0, p, space, terms);
    for (std::size_t k = 0; k < p; ++k) design(static_cast<Eigen::Index>(i), static_cast<Eigen::Index>(k)) = terms[k];
    values[static_cast<Eigen::Index>(i)] = q.Value;
  }
  Eigen::ColPivHouseholderQR<Eigen::MatrixXd> qr(design);
  // The threshold has to be set before rank() is asked. For points (0, 0), (1, 1), (2, 2) the
  // centre is (1, 1) and the scale 1, so u and v are both -1, 0, 1: two equal columns, rank 2
  // instead of 3, and the fit is refused.
  qr.setThreshold(kRankThreshold);
  if (qr.rank() < static_cast<Eigen::Index>(p)) return Outcome<TrendSurface>::Failure(refusal);
  const Eigen::VectorXd c = qr.solve(values);
  if (!c.allFinite()) return Outcome<TrendSurface>::Failure("The trend's coefficients are beyond the range of numbers.");
  trend.Centered.assign(c.data(), c.data() + p);

  const double s = trend.Scale, cx = trend.CenterX, cy = trend.CenterY;
  std::vector<double> b(p);
  if (!space) {
    // The same polynomial in x and y: expand u = (x - cx) / s, v = (y - cy) / s.
    b[0] = c[0] - c[1] * cx / s - c[2] * cy / s;
    b[1] = c[1] / s;
    b[2] = c[2] / s;
    if (p == 6) {
      const double s2 = s * s;
      // Each square and product is multiplied out. With c[3] = 2, cx = 3 and s = 1, 2 (x - 3)^2 is
      // 2 x^2 - 12 x + 18: b[3] gets 2, b[1] loses 12 and b[0] gains 18.
      b[0] += (c[3] * cx * cx + c[4] * cx * cy + c[5] * cy * cy) / s2;
      b[1] -= (2 * c[3] * cx + c[4] * cy) / s2;
      b[2] -= (c[4] * cx + 2 * c[5] * cy) / s2;
      b[3] = c[3] / s2;
      b[4] = c[4] / s2;
      b[5] = c[5] / s2;
    }
  } else {
    // In x, y and z: the scaled coordinate of t_i is (t_i - o_i) / s_i, so
    // a term c t'_i is c / s_i (t_i - o_i) and a product c t'_i t'_j is
    // c / (s_i s_j) (t_i - o_i)(t_j - o_j), expanded here.
    const double scale[3] = {s, s, trend.ScaleZ};
    const double centre[3] = {cx, cy, trend.CenterZ};
    b[0] = c[0];
    // The vector `b` starts at zeros, so adding and subtracting into it is sound from the first
    // pass.
    for (std::size_t i = 0; i < 3; ++i) {
      b[1 + i] += c[1 + i] / scale[i];
      b[0] -= c[1 + i] * centre[i] / scale[i];
    }
    if (p == kMostTerms) {
      // Squares (4, 5, 6 for x, y, z), then products xy (7), xz (8), yz (9).
      for (std::size_t i = 0; i < 3; ++i) {
        const double q = c[4 + i] / (scale[i] * scale[i]);
        b[4 + i] = q;
        b[1 + i] -= 2 * q * centre[i];
        b[0] += q * centre[i] * centre[i];
      }
      // The pairs must follow the order of the products in Terms: u v, u w, v w.
      constexpr std::size_t kPairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
      for (std::size_t k = 0; k < 3; ++k) {
        const std::size_t i = kPairs[k][0], j = kPairs[k][1];
        const double q = c[7 + k] / (scale[i] * scale[j]);
        b[7 + k] = q;
        // The centre of one coordinate goes to the linear term of the other. With q = 6 and
        // centres 1 and 2, 6 (x - 1)(y - 2) gives -12 x, -6 y and +12.
        b[1 + i] -= q * centre[j];
        b[1 + j] -= q * centre[i];
        b[0] += q * centre[i] * centre[j];
      }
    }
  }
  trend.Coefficients = std::move(b);
  return Outcome<TrendSurface>::Of(std::move(trend));
}

SampleSet RemoveTrend(const SampleSet& samples, const TrendSurface& trend) {
  // Working on a copy keeps the places and whatever else the set holds; only Value changes.
  SampleSet out = samples;
  for (std::size_t i = 0; i < out.Points.size(); ++i) {
    SamplePoint& q = out.Points[i];
    q.Value -= trend.ValueAt(q.X, q.Y, samples.ElevationOf(i));
  }
  return out;
}

std::string TrendFormula(const TrendSurface& trend, int digits) {
  static constexpr const char* kPlanTerms[6] = {"", " x", " y", " x^2", " x y", " y^2"};
  static constexpr const char* kSpaceTerms[kMostTerms] = {"", " x", " y", " z", " x^2", " y^2", " z^2", " x y", " x z", " y z"};
  const char* const* kTerms = trend.InSpace ? kSpaceTerms : kPlanTerms;
  if (trend.Coefficients.empty()) return "0";
  std::string text = SignificantText(trend.Coefficients[0], digits);
  for (std::size_t k = 1; k < trend.Coefficients.size(); ++k) {
    const double b = trend.Coefficients[k];
    // The sign goes into the joining text and the magnitude follows, so a coefficient of -2 for x
    // reads " - 2 x" and not " + -2 x".
    text += std::signbit(b) ? " - " : " + ";
    text += SignificantText(std::fabs(b), digits) + kTerms[k];
  }
  return text;
}

}  // namespace kardelo
