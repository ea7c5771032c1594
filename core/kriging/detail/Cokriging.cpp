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
      if (model.Anis3d) {
        pairs3d_.resize(pairs_.size());
        pairs3d_[Index(i, j)] = model.PairModel3d(i, j);
      }
      double sill = model.Nugget.At(i, j);
      for (const CoregionalizationStructure& s : model.Structures) sill += s.Sills.At(i, j);
      sills_[Index(i, j)] = sill;
    }
  }
}

double CoregionalizationCovariance::At(int i, int j, double dx, double dy) const {
  if (!pairs3d_.empty()) return At(i, j, dx, dy, 0.0);
  return sills_[Index(i, j)] - EvaluateModelAt(pairs_[Index(i, j)], dx, dy);
}

double CoregionalizationCovariance::At(int i, int j, double dx, double dy, double dz) const {
  if (!pairs3d_.empty()) return sills_[Index(i, j)] - EvaluateModelAt(pairs3d_[Index(i, j)], dx, dy, dz);
  if (dz == 0) return At(i, j, dx, dy);
  return sills_[Index(i, j)] - EvaluateModel(pairs_[Index(i, j)], std::hypot(dx, dy, dz));
}

std::optional<KrigedValue> CokrigeAt(std::span<const CokrigingDatum> data, double x, double y, int primary,
                                     const CoregionalizationCovariance& covariance, double z) {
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
    to[j] = covariance.At(dj.Variable, primary, dj.X - x, dj.Y - y, dj.Z - z) / scale;
    f(j, column[static_cast<std::size_t>(dj.Variable)]) = 1.0;
    for (Index i = j; i < m; ++i) {
      const CokrigingDatum& di = data[static_cast<std::size_t>(i)];
      c(i, j) = c(j, i) = covariance.At(di.Variable, dj.Variable, di.X - dj.X, di.Y - dj.Y, di.Z - dj.Z) / scale;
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

double CokrigeLeaveOneOutMemory(std::size_t count) {
  const double m = static_cast<double>(count);
  return 8.0 * m * m * 2.0 + 64.0 * m;
}

std::optional<std::vector<KrigedValue>> CokrigeLeaveOneOutAll(std::span<const CokrigingDatum> data, std::span<const std::size_t> begin,
                                                              std::span<const std::uint32_t> targets, int primary,
                                                              const CoregionalizationCovariance& covariance, std::stop_token stop) {
  const Index m = static_cast<Index>(data.size());
  const int variables = covariance.Size();
  const double scale = std::fabs(covariance.Sill(primary, primary));
  if (m == 0 || !(scale > 0) || !std::isfinite(scale)) return std::nullopt;
  // F: a column per variable measured anywhere.
  std::vector<int> column(static_cast<std::size_t>(variables), -1);
  Index constraints = 0;
  for (const CokrigingDatum& d : data) {
    if (column[static_cast<std::size_t>(d.Variable)] < 0) column[static_cast<std::size_t>(d.Variable)] = static_cast<int>(constraints++);
  }
  Matrix f = Matrix::Zero(m, constraints);
  Vector z(m);
  std::vector<double> mean(static_cast<std::size_t>(variables), 0.0);
  std::vector<double> counted(static_cast<std::size_t>(variables), 0.0);
  for (const CokrigingDatum& d : data) {
    mean[static_cast<std::size_t>(d.Variable)] += d.Value;
    counted[static_cast<std::size_t>(d.Variable)] += 1.0;
  }
  for (int v = 0; v < variables; ++v) {
    if (counted[static_cast<std::size_t>(v)] > 0) mean[static_cast<std::size_t>(v)] /= counted[static_cast<std::size_t>(v)];
  }
  // Only the lower triangle of c is filled and read (the factorisation
  // below takes it alone); the upper one is never looked at.
  Matrix c(m, m);
  bool finite = true;
  for (Index j = 0; j < m; ++j) {
    if (stop.stop_requested()) return std::nullopt;
    const CokrigingDatum& dj = data[static_cast<std::size_t>(j)];
    f(j, column[static_cast<std::size_t>(dj.Variable)]) = 1.0;
    // Values about each variable's mean: Q removes it (Q F = 0), and taking
    // it first keeps the digits of values far from 0.
    z[j] = dj.Value - mean[static_cast<std::size_t>(dj.Variable)];
    for (Index i = j; i < m; ++i) {
      const CokrigingDatum& di = data[static_cast<std::size_t>(i)];
      c(i, j) = covariance.At(di.Variable, dj.Variable, di.X - dj.X, di.Y - dj.Y, di.Z - dj.Z) / scale;
      finite = finite && std::isfinite(c(i, j));
    }
  }
  if (!finite) return std::nullopt;
  Eigen::LLT<Eigen::Ref<Matrix>> factor(c);  // in place: the lower triangle of c holds L
  if (factor.info() != Eigen::Success || !(factor.rcond() >= kMinReciprocalCondition) || stop.stop_requested()) return std::nullopt;
  // C^-1 whole (its diagonal blocks are needed), then Q = C^-1 - C^-1 F S^-1 F' C^-1.
  Matrix inverse = Matrix::Identity(m, m);
  factor.solveInPlace(inverse);
  if (stop.stop_requested()) return std::nullopt;
  const Matrix cf = inverse * f;  // C^-1 F
  const Matrix s = f.transpose() * cf;
  const Eigen::LLT<Matrix> schur(s);
  if (schur.info() != Eigen::Success || !(schur.rcond() >= kMinReciprocalCondition)) return std::nullopt;
  const Vector cz = inverse * z;
  const Vector qz = cz - cf * schur.solve(f.transpose() * cz);
  const Matrix sf = schur.solve(cf.transpose());  // S^-1 F' C^-1

  std::vector<KrigedValue> values(targets.size());
  for (std::size_t t = 0; t < targets.size(); ++t) {
    const std::size_t first = begin[targets[t]], last = begin[targets[t] + 1];
    const Index size = static_cast<Index>(last - first), at = static_cast<Index>(first);
    Index own = -1;  // the primary datum's place in the block
    for (Index k = 0; k < size; ++k) {
      if (data[first + static_cast<std::size_t>(k)].Variable == primary) own = k;
    }
    if (own < 0) return std::nullopt;
    const Matrix qbb = inverse.block(at, at, size, size) - cf.middleRows(at, size) * sf.middleCols(at, size);
    const Eigen::LLT<Matrix> block(qbb);
    if (block.info() != Eigen::Success || !(block.rcond() >= kMinReciprocalCondition)) return std::nullopt;
    const Vector errors = block.solve(qz.segment(at, size));
    const Vector unit = Vector::Unit(size, own);
    const double variance = scale * block.solve(unit)[own];
    const double predicted = data[first + static_cast<std::size_t>(own)].Value - errors[own];
    if (!(variance > 0) || !std::isfinite(variance) || !std::isfinite(predicted)) return std::nullopt;
    values[t] = {predicted, variance};
  }
  return values;
}

}  // namespace kardelo::detail
