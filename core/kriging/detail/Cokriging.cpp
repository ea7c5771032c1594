#include "core/kriging/detail/Cokriging.h"

#include <Eigen/Cholesky>
#include <Eigen/Core>

#include <algorithm>
#include <cmath>

namespace kardelo::detail {

using Matrix = Eigen::MatrixXd;
using Vector = Eigen::VectorXd;
using Eigen::Index;

CoregionalizationCovariance::CoregionalizationCovariance(const CoregionalizationModel& model) : size_(model.Nugget.Size) {
  pairs_.resize(static_cast<std::size_t>(size_) * static_cast<std::size_t>(size_));
  sills_.resize(pairs_.size());
  for (int i = 0; i < size_; ++i) {
    for (int j = 0; j < size_; ++j) {
      pairs_[Index(i, j)] = model.PairModel(i, j);
      double sill = model.Nugget.At(i, j);
      for (const CoregionalizationStructure& s : model.Structures) sill += s.Sills.At(i, j);
      sills_[Index(i, j)] = sill;
    }
  }
}

double CoregionalizationCovariance::At(int i, int j, double dx, double dy) const {
  return sills_[Index(i, j)] - EvaluateModelAt(pairs_[Index(i, j)], dx, dy);
}

std::optional<KrigedValue> CokrigeAt(std::span<const CokrigingDatum> data, double x, double y, int primary,
                                     const CoregionalizationCovariance& covariance) {
  const Index m = static_cast<Index>(data.size());
  // The constraints: one column of F per variable present, the primary's first.
  std::vector<int> column(static_cast<std::size_t>(covariance.Size()), -1);
  column[static_cast<std::size_t>(primary)] = 0;
  Index constraints = 1;
  bool has_primary = false;
  for (const CokrigingDatum& d : data) {
    has_primary = has_primary || d.Variable == primary;
    if (column[static_cast<std::size_t>(d.Variable)] < 0) column[static_cast<std::size_t>(d.Variable)] = static_cast<int>(constraints++);
  }
  if (m == 0 || !has_primary) return std::nullopt;
  const double scale = std::fabs(covariance.Sill(primary, primary));
  if (!(scale > 0) || !std::isfinite(scale)) return std::nullopt;

  Matrix c(m, m);
  Vector to(m);
  Matrix f = Matrix::Zero(m, constraints);
  for (Index j = 0; j < m; ++j) {
    const CokrigingDatum& dj = data[static_cast<std::size_t>(j)];
    to[j] = covariance.At(dj.Variable, primary, dj.X - x, dj.Y - y) / scale;
    f(j, column[static_cast<std::size_t>(dj.Variable)]) = 1.0;
    for (Index i = j; i < m; ++i) {
      const CokrigingDatum& di = data[static_cast<std::size_t>(i)];
      c(i, j) = c(j, i) = covariance.At(di.Variable, dj.Variable, di.X - dj.X, di.Y - dj.Y) / scale;
    }
  }
  if (!c.allFinite() || !to.allFinite()) return std::nullopt;
  // C w + F mu = c0, F'w = e0: w = C^-1 (c0 - F mu), mu = S^-1 (F'C^-1 c0 - e0)
  // with S = F'C^-1 F.
  const Eigen::LLT<Matrix> factor(c);
  if (factor.info() != Eigen::Success || !(factor.rcond() >= kMinReciprocalCondition)) return std::nullopt;
  const Matrix cf = factor.solve(f);
  const Vector cc = factor.solve(to);
  const Matrix s = f.transpose() * cf;
  const Eigen::LLT<Matrix> schur(s);
  if (schur.info() != Eigen::Success || !(schur.rcond() >= kMinReciprocalCondition)) return std::nullopt;
  Vector target = f.transpose() * cc;
  target[0] -= 1.0;
  const Vector mu = schur.solve(target);
  const Vector weights = cc - cf * mu;

  double predicted = 0.0;
  for (Index k = 0; k < m; ++k) predicted += weights[k] * data[static_cast<std::size_t>(k)].Value;
  const double variance = scale * (covariance.Sill(primary, primary) / scale - weights.dot(to) - mu[0]);
  if (!(variance > 0) || !std::isfinite(variance) || !std::isfinite(predicted)) return std::nullopt;
  return KrigedValue{predicted, variance};
}

}  // namespace kardelo::detail
