#include "core/kriging/detail/Cokriging.h"

#include <Eigen/Cholesky>
#include <Eigen/Core>

#include <algorithm>
#include <atomic>
#include <cmath>

#include "core/detail/SharedWork.h"
#include "core/kriging/detail/BlockedCholesky.h"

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

namespace {

// Consecutive targets whose data columns of the inverse factor are found
// together: [First, Last) of the targets, their data's columns `Width`.
struct TargetBlock {
  std::size_t First = 0, Last = 0;
  Index Width = 0;
};

// Targets in order, as many to a block as keep its columns within kBlock
// (a target with more data than that takes a block of its own). The blocks
// depend on the data alone, not on the threads that take them.
std::vector<TargetBlock> TargetBlocks(std::span<const std::size_t> begin, std::span<const std::uint32_t> targets) {
  std::vector<TargetBlock> blocks;
  for (std::size_t t = 0; t < targets.size(); ++t) {
    const Index size = static_cast<Index>(begin[targets[t] + 1] - begin[targets[t]]);
    if (blocks.empty() || blocks.back().Width + size > kBlock) blocks.push_back({t, t, 0});
    blocks.back().Last = t + 1;
    blocks.back().Width += size;
  }
  return blocks;
}

}  // namespace

double CokrigeLeaveOneOutMemory(std::size_t count, int variables, unsigned threads) {
  const double m = static_cast<double>(count), v = static_cast<double>(std::max(variables, 1));
  const double t = static_cast<double>(std::max(1u, threads));
  // The matrix and its factor; C^-1 F, S^-1 F'C^-1 and the vectors; then
  // each thread's columns of the inverse factor and packed product blocks.
  return 8.0 * m * m + 8.0 * m * (3.0 * v + 8.0) + t * (8.0 * m * static_cast<double>(kBlock) + 8.0 * 2.0 * 256.0 * 512.0);
}

LeaveOneOutTimes CokrigeLeaveOneOutTime(std::size_t count, unsigned threads, ProductKernel kernel) {
  // The system of `count` data is the size of the kriging system of
  // count + 1 points once its constraint is taken out.
  return LeaveOneOutTime(count + 1, count + 1 >= 512 ? threads : 1, kernel);
}

std::optional<std::vector<KrigedValue>> CokrigeLeaveOneOutAll(std::span<const CokrigingDatum> data, std::span<const std::size_t> begin,
                                                              std::span<const std::uint32_t> targets, int primary,
                                                              const CoregionalizationCovariance& covariance, std::stop_token stop,
                                                              unsigned threads, const WorkDone& done,
                                                              std::optional<ProductKernel> kernel_wanted) {
  const Index m = static_cast<Index>(data.size());
  const int variables = covariance.Size();
  const double scale = std::fabs(covariance.Sill(primary, primary));
  if (m == 0 || !(scale > 0) || !std::isfinite(scale)) return std::nullopt;
  threads = m + 1 >= 512 ? std::max(1u, threads) : 1;
  const ProductKernel kernel = kernel_wanted.value_or(BestProductKernel());
  Eigen::initParallel();
  const double md = static_cast<double>(m);
  WorkCount work(CokrigeLeaveOneOutTime(data.size(), threads, kernel), FactorFlops(md), InverseFlops(md), done);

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
  for (Index j = 0; j < m; ++j) {
    const CokrigingDatum& dj = data[static_cast<std::size_t>(j)];
    f(j, column[static_cast<std::size_t>(dj.Variable)]) = 1.0;
    // Values about each variable's mean: Q removes it (Q F = 0), and taking
    // it first keeps the digits of values far from 0.
    z[j] = dj.Value - mean[static_cast<std::size_t>(dj.Variable)];
  }

  // The covariances in the lower triangle of c (the factorisation takes it
  // alone; the upper one is never looked at), column by column among the
  // threads.
  Matrix c(m, m);
  std::vector<char> finite(threads, 1);
  std::atomic<Index> next_column{0};
  const double pairs = md * (md + 1.0) / 2.0;
  ShareWork(threads, [&](unsigned t) {
    for (Index j = next_column++; j < m; j = next_column++) {
      if (stop.stop_requested()) return;
      const CokrigingDatum& dj = data[static_cast<std::size_t>(j)];
      bool ok = true;
      for (Index i = j; i < m; ++i) {
        const CokrigingDatum& di = data[static_cast<std::size_t>(i)];
        c(i, j) = covariance.At(di.Variable, dj.Variable, di.X - dj.X, di.Y - dj.Y, di.Z - dj.Z) / scale;
        ok = ok && std::isfinite(c(i, j));
      }
      if (!ok) finite[t] = 0;
      work.Fill(static_cast<double>(m - j) / pairs);
      work.Report(t);
    }
  });
  if (stop.stop_requested() || std::find(finite.begin(), finite.end(), 0) != finite.end()) return std::nullopt;
  const double norm = SymmetricOneNorm(c);
  if (!Cholesky(c, threads, stop, kernel, work)) return std::nullopt;  // in place: the lower triangle of c holds L
  if (!(ReciprocalCondition(c, norm) >= kMinReciprocalCondition)) return std::nullopt;
  const auto l = c.triangularView<Eigen::Lower>();

  // Q = C^-1 - C^-1 F S^-1 F'C^-1 with S = F'C^-1 F.
  Matrix cf = f;  // C^-1 F
  l.solveInPlace(cf);
  l.adjoint().solveInPlace(cf);
  Vector cz = z;
  SolveInPlace(c, cz);
  const Matrix s = f.transpose() * cf;
  const Eigen::LLT<Matrix> schur(s);
  if (schur.info() != Eigen::Success || !(schur.rcond() >= kMinReciprocalCondition)) return std::nullopt;
  const Vector qz = cz - cf * schur.solve(f.transpose() * cz);
  const Matrix sf = schur.solve(cf.transpose());  // S^-1 F' C^-1

  // The diagonal blocks of C^-1 = L'^-1 L^-1 are the products of columns of
  // L^-1: those of each block of targets' data, found by forward
  // substitution in blocks of rows from the block's first datum down (each
  // block of rows solved by its diagonal block of L, then taken from the
  // rows below it by one product), the blocks of targets shared among the
  // threads. Every point's numbers come from its own columns in a fixed
  // order, whichever thread finds them.
  const std::vector<TargetBlock> blocks = TargetBlocks(begin, targets);
  Index widest = 0;
  for (const TargetBlock& b : blocks) widest = std::max(widest, b.Width);
  std::vector<KrigedValue> values(targets.size());
  std::vector<char> solved(targets.size(), 0);
  std::atomic<std::size_t> next_block{0};
  ShareWork(threads, [&](unsigned thread) {
    // One matrix for the columns of every block this thread takes, made at
    // its first block at the largest size (Eigen frees a matrix's memory
    // before it asks for a new size, so a resize that fails would leave it
    // holding freed memory, which its destructor frees once more).
    Matrix columns;
    ProductBuffers buffers;
    for (std::size_t bi = next_block++; bi < blocks.size(); bi = next_block++) {
      const TargetBlock& block = blocks[bi];
      if (columns.size() == 0) columns = Matrix(m, widest);
      Index start = m;
      for (std::size_t t = block.First; t < block.Last; ++t) start = std::min(start, static_cast<Index>(begin[targets[t]]));
      const Index rows = m - start, kb = block.Width;
      auto y = columns.topLeftCorner(rows, kb);
      y.setZero();
      Index at_column = 0;
      for (std::size_t t = block.First; t < block.Last; ++t) {
        for (std::size_t d = begin[targets[t]]; d < begin[targets[t] + 1]; ++d) y(static_cast<Index>(d) - start, at_column++) = 1.0;
      }
      for (Index r = 0; r < rows; r += kBlock) {
        if (stop.stop_requested()) return;
        const Index height = std::min(kBlock, rows - r), below = rows - r - height;
        auto part = y.middleRows(r, height);
        c.block(start + r, start + r, height, height).triangularView<Eigen::Lower>().solveInPlace(part);
        if (below > 0) {
          const auto lower = c.block(start + r + height, start + r, below, height);
          SubtractProduct(kernel, y.data() + r + height, y.outerStride(), below, kb, height, {lower.data(), 1, lower.outerStride()},
                          {part.data(), 1, part.outerStride()}, buffers);
        }
        work.Inverse(static_cast<double>(height) * static_cast<double>(kb) * (static_cast<double>(height) + 2.0 * static_cast<double>(below)));
        work.Report(thread);
      }
      // Each target's block Q_bb of Q, from its columns.
      Index first_column = 0;
      for (std::size_t t = block.First; t < block.Last; ++t) {
        const std::size_t first = begin[targets[t]], last = begin[targets[t] + 1];
        const Index size = static_cast<Index>(last - first), at = static_cast<Index>(first);
        Index own = -1;  // the primary datum's place in the block
        for (Index k = 0; k < size; ++k) {
          if (data[first + static_cast<std::size_t>(k)].Variable == primary) own = k;
        }
        if (own >= 0) {
          Matrix qbb(size, size);
          for (Index a = 0; a < size; ++a) {
            for (Index b = 0; b <= a; ++b) {
              double sum = 0.0;
              for (Index r = 0; r < rows; ++r) sum += y(r, first_column + a) * y(r, first_column + b);
              for (Index k = 0; k < constraints; ++k) sum -= cf(at + a, k) * sf(k, at + b);
              qbb(a, b) = qbb(b, a) = sum;
            }
          }
          const Eigen::LLT<Matrix> factor(qbb);
          if (factor.info() == Eigen::Success && factor.rcond() >= kMinReciprocalCondition) {
            const Vector errors = factor.solve(qz.segment(at, size));
            const double variance = scale * factor.solve(Vector::Unit(size, own))[own];
            const double predicted = data[first + static_cast<std::size_t>(own)].Value - errors[own];
            if (variance > 0 && std::isfinite(variance) && std::isfinite(predicted)) {
              values[t] = {predicted, variance};
              solved[t] = 1;
            }
          }
        }
        first_column += size;
      }
    }
  });
  if (stop.stop_requested() || std::find(solved.begin(), solved.end(), 0) != solved.end()) return std::nullopt;
  return values;
}

}  // namespace kardelo::detail
