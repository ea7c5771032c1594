#include "core/kriging/detail/OrdinaryKriging.h"

#include <Eigen/Cholesky>
#include <Eigen/Core>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <new>
#include <thread>
#include <vector>

#include "core/kriging/detail/DenseProduct.h"
#include "core/detail/SharedWork.h"
#include "core/kriging/detail/BlockedCholesky.h"

namespace kardelo::detail {
namespace {

using Matrix = Eigen::MatrixXd;
using Vector = Eigen::VectorXd;
using Eigen::Index;

// The Householder reflection H = I - beta u u' with u = 1 + sqrt(m) e0 maps
// the vector of ones to -sqrt(m) e0, so P = H[:, 1:] spans the vectors whose
// entries sum to 0, and the weights that sum to 1 are 1/m + P y.
struct Reflection {
  double Root;  // sqrt(m)
  double Beta;  // 2 / u'u = 1 / (m + sqrt(m))
  explicit Reflection(Index m) : Root(std::sqrt(static_cast<double>(m))), Beta(1.0 / (static_cast<double>(m) + Root)) {}
};

// Turns the generalised covariance A (lower triangle of `a`, m x m) into
// B = P'AP, written in the lower triangle of a.bottomRightCorner(m - 1, m - 1):
// B_kl = A_kl - beta (g_k + g_l) + beta^2 u'Au for k, l >= 1, where g = Au.
template <typename MatrixType>
void Project(MatrixType& a, const Reflection& h) {
  const Index m = a.rows();
  Vector g = Vector::Zero(m);
  for (Index j = 0; j < m; ++j) {
    g[j] += a(j, j);
    for (Index i = j + 1; i < m; ++i) {
      g[i] += a(i, j);
      g[j] += a(i, j);
    }
  }
  for (Index i = 0; i < m; ++i) g[i] += h.Root * a(i, 0);
  const double uau = g.sum() + h.Root * g[0];
  const double shift = h.Beta * h.Beta * uau;
  for (Index j = 1; j < m; ++j) {
    for (Index i = j; i < m; ++i) a(i, j) += shift - h.Beta * (g[i] + g[j]);
  }
}

}  // namespace

// Largest column sum of |B| for the symmetric B whose lower triangle is held.
double SymmetricOneNorm(const Eigen::Ref<const Matrix>& b) {
  const Index m = b.rows();
  Vector sums = Vector::Zero(m);
  for (Index j = 0; j < m; ++j) {
    sums[j] += std::fabs(b(j, j));
    for (Index i = j + 1; i < m; ++i) {
      const double v = std::fabs(b(i, j));
      sums[i] += v;
      sums[j] += v;
    }
  }
  return m > 0 ? sums.maxCoeff() : 0.0;
}

double FactorFlops(double m) { return m * m * m / 3.0 + m * m * static_cast<double>(kBlock) / 2.0; }
double InverseFlops(double m) { return m * m * m / 3.0 + m * m * static_cast<double>(kBlock) / 2.0; }

namespace {

// C -= A B' for blocks of one column-major matrix.
void SubtractOuter(ProductKernel kernel, Eigen::Ref<Matrix> c, const Eigen::Ref<const Matrix>& a, const Eigen::Ref<const Matrix>& b,
                   ProductBuffers& buffers) {
  SubtractProduct(kernel, c.data(), c.outerStride(), c.rows(), c.cols(), a.cols(), {a.data(), 1, a.outerStride()},
                  {b.data(), b.outerStride(), 1}, buffers);
}

// Columns of each panel of the factorisation's update.
constexpr Index kPanel = 4 * kBlock;

}  // namespace

// Factorises the symmetric matrix held in the lower triangle of `b` as L L'
// in place (right-looking, in blocks of kBlock columns). Each block's rows
// below the diagonal are solved in chunks, and the update of the rest of
// the matrix after each block goes in panels of kPanel columns (the
// panel's diagonal block, whose upper part is not read again, and the
// rows below it), taken in turn by `threads` threads, `stop` checked before
// each. False when `b` is not positive definite or `stop` was requested.
bool Cholesky(Eigen::Ref<Matrix> b, unsigned threads, std::stop_token stop, ProductKernel kernel, WorkCount& work) {
  const Index m = b.rows();
  std::vector<ProductBuffers> buffers(std::max(1u, threads));  // one for each thread, kept through the factorisation
  for (Index k = 0; k < m; k += kBlock) {
    if (stop.stop_requested()) return false;
    const Index kb = std::min(kBlock, m - k);
    const Index rest = m - k - kb;
    Eigen::Ref<Matrix> a11 = b.block(k, k, kb, kb);
    Eigen::LLT<Eigen::Ref<Matrix>> factor(a11);
    if (factor.info() != Eigen::Success) return false;
    if (rest == 0) break;
    const unsigned parts = rest > kPanel ? threads : 1;
    std::atomic<Index> next_chunk{0};
    ShareWork(parts, [&](unsigned) {
      for (Index first = next_chunk.fetch_add(kPanel); first < rest; first = next_chunk.fetch_add(kPanel)) {
        auto chunk = b.block(k + kb + first, k, std::min(kPanel, rest - first), kb);
        a11.adjoint().triangularView<Eigen::Upper>().solveInPlace<Eigen::OnTheRight>(chunk);
      }
    });
    auto a21 = b.block(k + kb, k, rest, kb);
    std::atomic<Index> next{0};
    ShareWork(parts, [&](unsigned t) {
      for (Index first = next.fetch_add(kPanel); first < rest; first = next.fetch_add(kPanel)) {
        if (stop.stop_requested()) return;
        const Index width = std::min(kPanel, rest - first), below = rest - first;
        SubtractOuter(kernel, b.block(k + kb + first, k + kb + first, below, width), a21.bottomRows(below),
                      a21.middleRows(first, width), buffers[t]);
        work.Factor(static_cast<double>(below) * static_cast<double>(width) * static_cast<double>(kb) * 2.0);
        work.Report(t);
      }
    });
    work.Factor(static_cast<double>(rest) * static_cast<double>(kb) * static_cast<double>(kb));
  }
  return !stop.stop_requested();
}

// B^-1 v in place, from the factor L in the lower triangle of `l`.
void SolveInPlace(const Eigen::Ref<const Matrix>& l, Eigen::Ref<Vector> v) {
  l.triangularView<Eigen::Lower>().solveInPlace(v);
  l.triangularView<Eigen::Lower>().adjoint().solveInPlace(v);
}

// An estimate of the reciprocal condition number 1 / (|B|_1 |B^-1|_1) of a
// factorised B (Hager's estimate of |B^-1|_1, with Higham's check vector).
double ReciprocalCondition(const Eigen::Ref<const Matrix>& l, double norm) {
  const Index m = l.rows();
  if (m == 0) return 1.0;
  if (!(norm > 0) || !std::isfinite(norm)) return 0.0;
  Vector x = Vector::Constant(m, 1.0 / static_cast<double>(m));
  double estimate = 0.0;
  for (int iteration = 0; iteration < 5; ++iteration) {
    Vector y = x;
    SolveInPlace(l, y);
    estimate = std::max(estimate, y.lpNorm<1>());
    Vector z = y.unaryExpr([](double v) { return v >= 0 ? 1.0 : -1.0; });
    SolveInPlace(l, z);
    Index j = 0;
    const double largest = z.cwiseAbs().maxCoeff(&j);
    if (iteration > 0 && largest <= z.dot(x)) break;
    x = Vector::Unit(m, j);
  }
  Vector check(m);
  for (Index i = 0; i < m; ++i) check[i] = (i % 2 == 0 ? 1.0 : -1.0) * (1.0 + static_cast<double>(i) / std::max<Index>(m - 1, 1));
  SolveInPlace(l, check);
  estimate = std::max(estimate, 2.0 * check.lpNorm<1>() / (3.0 * static_cast<double>(m)));
  if (!std::isfinite(estimate)) return 0.0;
  return 1.0 / (norm * estimate);
}

namespace {

// The semivariance between two of the points, in the plan or in 3-D.
struct Lags {
  std::span<const SamplePoint> points;
  std::span<const double> elevations;  // empty in the plan
  const VariogramModel3d& model;  // model.Model in the plan
  double To(std::size_t i, double x, double y, double z) const {
    const SamplePoint& p = points[i];
    if (elevations.empty()) return EvaluateModelAt(model.Model, p.X - x, p.Y - y);
    return SemivarianceAt3d(model, p.X - x, p.Y - y, elevations[i] - z);
  }
  double Between(std::size_t i, std::size_t j) const {
    const SamplePoint& q = points[j];
    return To(i, q.X, q.Y, elevations.empty() ? 0.0 : elevations[j]);
  }
};

unsigned ThreadsFor(unsigned requested) {
  if (requested > 0) return requested;
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace

double SemivarianceAt3d(const VariogramModel3d& model, double dx, double dy, double dz) {
  if (model.Anis.Anis1 == 1.0 && model.Anis.Anis2 == 1.0) {
    const double h = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (h == 0) return 0.0;
    return EvaluateModel(model.Model, h);
  }
  return EvaluateModelAt(model, dx, dy, dz);
}

std::optional<KrigedValue> KrigeAt(std::span<const SamplePoint> points, std::span<const std::uint32_t> neighbours, double x,
                                   double y, const VariogramModel& model) {
  return KrigeAt(points, {}, neighbours, x, y, 0.0, VariogramModel3d{model, {}});
}

std::optional<KrigedValue> KrigeAt(std::span<const SamplePoint> points, std::span<const double> elevations,
                                   std::span<const std::uint32_t> neighbours, double x, double y, double z, const VariogramModel3d& model) {
  const Index m = static_cast<Index>(neighbours.size());
  if (m == 0) return std::nullopt;
  const auto point = [&](Index k) -> const SamplePoint& { return points[neighbours[static_cast<std::size_t>(k)]]; };
  const auto index = [&](Index k) { return static_cast<std::size_t>(neighbours[static_cast<std::size_t>(k)]); };
  const Lags lags{points, elevations, model};
  // The semivariances among the neighbours and to the target.
  Matrix a(m, m);
  Vector to(m);
  double scale = 0.0;
  for (Index j = 0; j < m; ++j) {
    to[j] = lags.To(index(j), x, y, z);
    scale = std::max(scale, to[j]);
    a(j, j) = 0.0;
    for (Index i = j + 1; i < m; ++i) {
      a(i, j) = a(j, i) = lags.Between(index(i), index(j));
      scale = std::max(scale, a(i, j));
    }
  }
  if (!(scale > 0) || !std::isfinite(scale)) return std::nullopt;
  if (m == 1) return KrigedValue{point(0).Value, 2.0 * to[0]};
  // The generalised covariance -gamma / scale.
  a /= -scale;
  const Vector covariance = -to / scale;

  const Reflection h(m);
  const double share = 1.0 / static_cast<double>(m);
  // Weights 1/m + P y minimise the variance when B y = P'(c - A 1/m).
  const Vector rest = covariance - a * Vector::Constant(m, share);
  Matrix b = a;
  Project(b, h);
  const double reflected_rest = rest.sum() + h.Root * rest[0];
  const Vector rhs = rest.tail(m - 1).array() - h.Beta * reflected_rest;
  Eigen::LLT<Matrix> factor(b.bottomRightCorner(m - 1, m - 1));
  if (factor.info() != Eigen::Success || !(factor.rcond() >= kMinReciprocalCondition)) return std::nullopt;
  const Vector solution = factor.solve(rhs);
  Vector weights = Vector::Constant(m, share);
  weights.tail(m - 1) += solution;
  weights.array() -= h.Beta * solution.sum();
  weights[0] -= h.Beta * h.Root * solution.sum();

  double predicted = 0.0;
  for (Index k = 0; k < m; ++k) predicted += weights[k] * point(k).Value;
  // sigma^2 = 2 w'gamma0 - w'Gamma w, in units of the scale.
  const double variance = scale * (weights.dot(a * weights) - 2.0 * weights.dot(covariance));
  if (!(variance > 0) || !std::isfinite(variance) || !std::isfinite(predicted)) return std::nullopt;
  return KrigedValue{predicted, variance};
}

double LeaveOneOutMemory(std::size_t count) {
  const double n = static_cast<double>(count);
  return 8.0 * n * n + 8.0 * n * static_cast<double>(kBlock) * 4 + 64.0 * n;
}

LeaveOneOutTimes LeaveOneOutTime(std::size_t count, unsigned threads, ProductKernel kernel) {
  const double n = static_cast<double>(count), m = n - 1;
  const double cores = static_cast<double>(count >= 512 ? ThreadsFor(threads) : 1);
  // Rates of one core, measured on a 2-core AMD EPYC virtual machine
  // with AVX-512 (2.1 GHz): a semivariance of the matrix (Spherical), and
  // the operations of the factorisation and of the inverse factor with each
  // kernel (bench/CrossValidationBench.cpp, LeaveOneOutKernel). The blocked solves and the packing make the rate of small
  // matrices lower, which the added m^2 terms of the operation counts
  // stand for.
  constexpr double kSemivariancesPerSecond = 40e6;
  const double flops_per_second = kernel == ProductKernel::Avx512 ? 50e9 : kernel == ProductKernel::Avx2 ? 25e9 : 10e9;
  LeaveOneOutTimes times;
  times.Fill = n * n / 2.0 / (kSemivariancesPerSecond * cores);
  times.Factor = FactorFlops(m) / (flops_per_second * cores);
  times.Inverse = InverseFlops(m) / (flops_per_second * cores);
  return times;
}

std::optional<std::vector<KrigedValue>> LeaveOneOutAll(std::span<const SamplePoint> points, const VariogramModel& model,
                                                        std::stop_token stop, unsigned threads, const WorkDone& done,
                                                        std::optional<ProductKernel> kernel_wanted) {
  return LeaveOneOutAll(points, {}, VariogramModel3d{model, {}}, stop, threads, done, kernel_wanted);
}

std::optional<std::vector<KrigedValue>> LeaveOneOutAll(std::span<const SamplePoint> points, std::span<const double> elevations,
                                                        const VariogramModel3d& model, std::stop_token stop, unsigned threads,
                                                        const WorkDone& done, std::optional<ProductKernel> kernel_wanted) {
  const Lags lags{points, elevations, model};
  const Index n = static_cast<Index>(points.size());
  if (n < 2) return std::nullopt;
  threads = n >= 512 ? ThreadsFor(threads) : 1;
  const ProductKernel kernel = kernel_wanted.value_or(BestProductKernel());
  Eigen::initParallel();
  const double md = static_cast<double>(n - 1);
  WorkCount work(LeaveOneOutTime(points.size(), threads, kernel), FactorFlops(md), InverseFlops(md), done);

  // -gamma in the lower triangle, column by column among the threads.
  Matrix a(n, n);
  std::vector<double> largest(threads, 0.0);
  std::atomic<Index> next_column{0};
  const double pairs = static_cast<double>(n) * static_cast<double>(n - 1) / 2.0;
  ShareWork(threads, [&](unsigned t) {
    for (Index j = next_column++; j < n; j = next_column++) {
      if (stop.stop_requested()) return;
      a(j, j) = 0.0;
      for (Index i = j + 1; i < n; ++i) {
        const double gamma = lags.Between(static_cast<std::size_t>(i), static_cast<std::size_t>(j));
        a(i, j) = -gamma;
        largest[t] = std::max(largest[t], gamma);
      }
      work.Fill(static_cast<double>(n - 1 - j) / pairs);
      work.Report(t);
    }
  });
  const double scale = *std::max_element(largest.begin(), largest.end());
  if (!(scale > 0) || !std::isfinite(scale) || stop.stop_requested()) return std::nullopt;
  for (Index j = 0; j < n; ++j) a.col(j).tail(n - j) /= scale;

  const Reflection h(n);
  Project(a, h);
  const Index m = n - 1;
  Eigen::Ref<Matrix> b = a.bottomRightCorner(m, m);
  const double norm = SymmetricOneNorm(b);
  if (!Cholesky(b, threads, stop, kernel, work)) return std::nullopt;
  if (!(ReciprocalCondition(b, norm) >= kMinReciprocalCondition)) return std::nullopt;
  const auto l = b.triangularView<Eigen::Lower>();

  // Q z = P B^-1 P' z, with z taken about its mean (P' removes the mean;
  // taking it first keeps the digits of values far from 0).
  double mean = 0.0;
  for (const SamplePoint& p : points) mean += p.Value / static_cast<double>(n);
  Vector t(m);
  double reflected = h.Root * (points[0].Value - mean);
  for (Index i = 0; i < n; ++i) reflected += points[i].Value - mean;
  for (Index k = 0; k < m; ++k) t[k] = points[k + 1].Value - mean - h.Beta * reflected;
  SolveInPlace(b, t);
  const double t_sum = t.sum();
  Vector qz(n);
  qz[0] = -h.Beta * (1 + h.Root) * t_sum;
  for (Index k = 0; k < m; ++k) qz[k + 1] = t[k] - h.Beta * t_sum;

  // Q_ii = |L^-1 P' e_i|^2, where P' e_0 = -beta (1 + sqrt(n)) 1 and
  // P' e_i = e_(i-1) - beta 1: columns of L^-1 (w = L^-1 1), found in
  // blocks of columns, each block on the lower-right part of L it needs,
  // by forward substitution in blocks of rows: each block of rows solved
  // by its diagonal block of L, then taken from the rows below it by one
  // product.
  Vector w = Vector::Ones(m);
  l.solveInPlace(w);
  Vector w2_before(m + 1);  // sum of w_r^2 for r < k
  w2_before[0] = 0.0;
  for (Index k = 0; k < m; ++k) w2_before[k + 1] = w2_before[k] + w[k] * w[k];
  Vector qd(n);
  qd[0] = h.Beta * h.Beta * (1 + h.Root) * (1 + h.Root) * w2_before[m];
  std::atomic<Index> next{0};
  ShareWork(threads, [&](unsigned thread) {
    // The columns of each block live in one matrix, made at the first
    // block's size, the largest this thread meets (its blocks come in
    // order): Eigen frees a matrix's memory before it asks for the new
    // size, so a resize that fails would leave the matrix holding freed
    // memory, which its destructor frees once more.
    Matrix columns;
    ProductBuffers buffers;
    for (Index k = next.fetch_add(kBlock); k < m; k = next.fetch_add(kBlock)) {
      const Index kb = std::min(kBlock, m - k), rows = m - k;
      if (columns.size() == 0) columns = Matrix(rows, kb);
      auto y = columns.topLeftCorner(rows, kb);
      y.setZero();
      y.topRows(kb).setIdentity();
      for (Index r = 0; r < rows; r += kBlock) {
        if (stop.stop_requested()) return;
        const Index height = std::min(kBlock, rows - r), below = rows - r - height;
        auto part = y.middleRows(r, height);
        b.block(k + r, k + r, height, height).triangularView<Eigen::Lower>().solveInPlace(part);
        if (below > 0) {
          const auto column = b.block(k + r + height, k + r, below, height);
          SubtractProduct(kernel, y.data() + r + height, y.outerStride(), below, kb, height, {column.data(), 1, column.outerStride()},
                          {part.data(), 1, part.outerStride()}, buffers);
        }
        work.Inverse(static_cast<double>(height) * static_cast<double>(kb) * (static_cast<double>(height) + 2.0 * static_cast<double>(below)));
        work.Report(thread);
      }
      for (Index c = 0; c < kb; ++c) {
        qd[k + c + 1] = h.Beta * h.Beta * w2_before[k] + (y.col(c) - h.Beta * w.tail(rows)).squaredNorm();
      }
    }
  });
  if (stop.stop_requested()) return std::nullopt;

  std::vector<KrigedValue> values(static_cast<std::size_t>(n));
  for (Index i = 0; i < n; ++i) {
    if (!(qd[i] > 0) || !std::isfinite(qd[i]) || !std::isfinite(qz[i])) return std::nullopt;
    const double residual = qz[i] / qd[i];
    const double variance = scale / qd[i];
    if (!std::isfinite(residual) || !(variance > 0) || !std::isfinite(variance)) return std::nullopt;
    values[static_cast<std::size_t>(i)] = {points[i].Value - residual, variance};
  }
  return values;
}

}  // namespace kardelo::detail
