#include "core/preparation/Trend.h"

#include <Eigen/Core>
#include <Eigen/QR>

#include <algorithm>
#include <cmath>

#include "core/formats/NumberFormat.h"

namespace kardelo {
namespace {

std::size_t TermCount(TrendKind kind) { return kind == TrendKind::Linear ? 3 : kind == TrendKind::Quadratic ? 6 : 0; }

// The terms 1, u, v (, u^2, u v, v^2) at one place.
void Terms(double u, double v, std::size_t count, double* out) {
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
  return "none";
}

std::optional<TrendKind> TrendKindFromName(std::string_view name) {
  for (const TrendKind kind : {TrendKind::None, TrendKind::Linear, TrendKind::Quadratic}) {
    if (TrendKindName(kind) == name) return kind;
  }
  return std::nullopt;
}

double TrendSurface::ValueAt(double x, double y) const {
  double terms[6];
  Terms((x - CenterX) / Scale, (y - CenterY) / Scale, Centered.size(), terms);
  double value = 0.0;
  for (std::size_t k = 0; k < Centered.size(); ++k) value += Centered[k] * terms[k];
  return value;
}

Outcome<TrendSurface> FitTrend(const SampleSet& samples, TrendKind kind) {
  TrendSurface trend;
  trend.Kind = kind;
  const std::size_t p = TermCount(kind);
  if (p == 0) return Outcome<TrendSurface>::Of(trend);
  const std::size_t n = samples.size();
  const std::string refusal = kind == TrendKind::Linear
                                  ? "A linear trend cannot be fitted to these points: there are fewer than 3, or they all lie on one line."
                                  : "A quadratic trend cannot be fitted to these points: there are fewer than 6, or they all lie on one "
                                    "line or one conic (a circle, for example).";
  if (n < p) return Outcome<TrendSurface>::Failure(refusal);

  for (const SamplePoint& q : samples.Points) {
    trend.CenterX += q.X / static_cast<double>(n);
    trend.CenterY += q.Y / static_cast<double>(n);
  }
  double spread = 0.0;
  for (const SamplePoint& q : samples.Points) {
    spread = std::max({spread, std::fabs(q.X - trend.CenterX), std::fabs(q.Y - trend.CenterY)});
  }
  if (!(spread > 0) || !std::isfinite(spread)) return Outcome<TrendSurface>::Failure(refusal);
  trend.Scale = spread;

  Eigen::MatrixXd design(n, p);
  Eigen::VectorXd values(n);
  for (std::size_t i = 0; i < n; ++i) {
    const SamplePoint& q = samples.Points[i];
    double terms[6];
    Terms((q.X - trend.CenterX) / trend.Scale, (q.Y - trend.CenterY) / trend.Scale, p, terms);
    for (std::size_t k = 0; k < p; ++k) design(static_cast<Eigen::Index>(i), static_cast<Eigen::Index>(k)) = terms[k];
    values[static_cast<Eigen::Index>(i)] = q.Value;
  }
  Eigen::ColPivHouseholderQR<Eigen::MatrixXd> qr(design);
  qr.setThreshold(kRankThreshold);
  if (qr.rank() < static_cast<Eigen::Index>(p)) return Outcome<TrendSurface>::Failure(refusal);
  const Eigen::VectorXd c = qr.solve(values);
  if (!c.allFinite()) return Outcome<TrendSurface>::Failure("The trend's coefficients are beyond the range of numbers.");
  trend.Centered.assign(c.data(), c.data() + p);

  // The same polynomial in x and y: expand u = (x - cx) / s, v = (y - cy) / s.
  const double s = trend.Scale, cx = trend.CenterX, cy = trend.CenterY;
  std::vector<double> b(p);
  b[0] = c[0] - c[1] * cx / s - c[2] * cy / s;
  b[1] = c[1] / s;
  b[2] = c[2] / s;
  if (p == 6) {
    const double s2 = s * s;
    b[0] += (c[3] * cx * cx + c[4] * cx * cy + c[5] * cy * cy) / s2;
    b[1] -= (2 * c[3] * cx + c[4] * cy) / s2;
    b[2] -= (c[4] * cx + 2 * c[5] * cy) / s2;
    b[3] = c[3] / s2;
    b[4] = c[4] / s2;
    b[5] = c[5] / s2;
  }
  trend.Coefficients = std::move(b);
  return Outcome<TrendSurface>::Of(std::move(trend));
}

SampleSet RemoveTrend(const SampleSet& samples, const TrendSurface& trend) {
  SampleSet out = samples;
  for (SamplePoint& q : out.Points) q.Value -= trend.ValueAt(q.X, q.Y);
  return out;
}

std::string TrendFormula(const TrendSurface& trend, int digits) {
  static constexpr const char* kTerms[6] = {"", " x", " y", " x^2", " x y", " y^2"};
  if (trend.Coefficients.empty()) return "0";
  std::string text = SignificantText(trend.Coefficients[0], digits);
  for (std::size_t k = 1; k < trend.Coefficients.size(); ++k) {
    const double b = trend.Coefficients[k];
    text += std::signbit(b) ? " - " : " + ";
    text += SignificantText(std::fabs(b), digits) + kTerms[k];
  }
  return text;
}

}  // namespace kardelo
