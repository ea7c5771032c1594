#pragma once
// The blocked factorisation shared by the solvers that take one system of
// every point: a Cholesky factorisation whose updates go to several
// threads, its condition estimate, and the count of the work done that
// their progress is reported from.

#include <Eigen/Core>

#include <algorithm>
#include <atomic>
#include <stop_token>

#include "core/kriging/detail/DenseProduct.h"
#include "core/kriging/detail/OrdinaryKriging.h"

namespace kardelo::detail {

// Columns of one step of the blocked factorisation and of the inverse.
constexpr Eigen::Index kBlock = 128;

// Shares of the work done so far, in the seconds its parts are expected to
// take: added by any thread, read on the calling one.
class WorkCount {
 public:
  WorkCount(const LeaveOneOutTimes& times, double factor_flops, double inverse_flops, const WorkDone& done)
      : done_(done),
        fill_(times.Fill),
        factor_(factor_flops > 0 ? times.Factor / factor_flops : 0.0),
        inverse_(inverse_flops > 0 ? times.Inverse / inverse_flops : 0.0),
        total_(times.Total()) {}
  void Fill(double share) { Add(share * fill_); }
  void Factor(double flops) { Add(flops * factor_); }
  void Inverse(double flops) { Add(flops * inverse_); }
  // Passes on the share done; thread 0 (the calling thread) only.
  void Report(unsigned thread) const {
    if (thread == 0 && done_ && total_ > 0) done_(std::min(1.0, seconds_.load(std::memory_order_relaxed) / total_));
  }

 private:
  void Add(double seconds) { seconds_.fetch_add(seconds, std::memory_order_relaxed); }
  const WorkDone& done_;
  double fill_, factor_, inverse_, total_;
  std::atomic<double> seconds_{0.0};
};

// The operations of the factorisation of an m x m matrix in blocks of
// kBlock, and of the columns of its inverse factor.
double FactorFlops(double m);
double InverseFlops(double m);

// Largest column sum of |B| for the symmetric B whose lower triangle is held.
double SymmetricOneNorm(const Eigen::Ref<const Eigen::MatrixXd>& b);

// Factorises the symmetric matrix held in the lower triangle of `b` as L L'
// in place, on up to `threads` threads; `stop` is checked between pieces
// of at most a few tens of milliseconds. False when `b` is not positive
// definite or `stop` was requested. The result does not depend on the
// number of threads.
bool Cholesky(Eigen::Ref<Eigen::MatrixXd> b, unsigned threads, std::stop_token stop, ProductKernel kernel, WorkCount& work);

// B^-1 v in place, from the factor L in the lower triangle of `l`.
void SolveInPlace(const Eigen::Ref<const Eigen::MatrixXd>& l, Eigen::Ref<Eigen::VectorXd> v);

// An estimate of the reciprocal condition number 1 / (|B|_1 |B^-1|_1) of a
// factorised B whose 1-norm is `norm`.
double ReciprocalCondition(const Eigen::Ref<const Eigen::MatrixXd>& l, double norm);

}  // namespace kardelo::detail
