#pragma once
// Ordinary cokriging of one variable at one place with a linear model of
// coregionalization: the solver behind cokriging cross-validation.

#include <optional>
#include <span>
#include <stop_token>
#include <vector>

#include "core/kriging/detail/OrdinaryKriging.h"
#include "core/models/Coregionalization.h"

namespace kardelo::detail {

// One measurement of one variable.
struct CokrigingDatum {
  double X = 0.0;
  double Y = 0.0;
  double Value = 0.0;
  int Variable = 0;  // the row of the model's matrices
  double Z = 0.0;    // the elevation; 0 for points in the plan
};

// The covariances C_ij(h) = sill_ij - gamma_ij(h) of a bounded linear model
// of coregionalization (gamma_ij 0 at the zero lag).
class CoregionalizationCovariance {
 public:
  explicit CoregionalizationCovariance(const CoregionalizationModel& model);
  int Size() const { return size_; }
  double Sill(int i, int j) const { return sills_[Index(i, j)]; }
  double At(int i, int j, double dx, double dy) const;
  // At the 3-D separation (dx, dy, dz): with the model's 3-D anisotropy the
  // model at that lag; else of an isotropic model the model at its length,
  // At(i, j, dx, dy) where dz is 0.
  double At(int i, int j, double dx, double dy, double dz) const;

 private:
  std::size_t Index(int i, int j) const { return static_cast<std::size_t>(i * size_ + j); }
  int size_ = 0;
  std::vector<VariogramModel> pairs_;
  std::vector<VariogramModel3d> pairs3d_;  // with a 3-D anisotropy only
  std::vector<double> sills_;
};

// The ordinary cokriging prediction of variable `primary` at (x, y, z) from
// `data` (none at that place; z and the data's Z are 0 in the plan): one constraint per variable present in `data`,
// the weights of `primary` summing to 1 and those of every other variable
// to 0. None when `primary` has no datum, the system is singular or nearly
// so (a reciprocal condition number below kMinReciprocalCondition), or the
// variance comes out not above 0.
std::optional<KrigedValue> CokrigeAt(std::span<const CokrigingDatum> data, double x, double y, int primary,
                                     const CoregionalizationCovariance& covariance, double z = 0.0);

// Every point's primary value predicted from all the other points' values,
// from one factorisation of the whole system (the block form of Dubrule's
// formulas): with Q the part of the inverse of the bordered cokriging
// matrix on the data, the errors of the values of point i left out
// together are Q_bb^-1 (Q z)_b (b its data) and their covariance Q_bb^-1.
// The data of point j are data[begin[j] .. begin[j + 1]); `targets` are
// the points predicted, each with a primary value, and every variable must
// be measured at some point other than each target (else the caller solves
// that point on its own). Uses up to `threads` threads (at least 1) and the
// product kernel `kernel` (none: the widest this processor runs); the
// numbers do not depend on the threads. `done`, when set, is called on the
// calling thread now and then with the share of the work done. One value
// per target, in order; none when the system is singular or nearly so, a
// variance comes out not above 0, or `stop` was requested (the caller
// tells the two apart).
std::optional<std::vector<KrigedValue>> CokrigeLeaveOneOutAll(std::span<const CokrigingDatum> data, std::span<const std::size_t> begin,
                                                              std::span<const std::uint32_t> targets, int primary,
                                                              const CoregionalizationCovariance& covariance, std::stop_token stop = {},
                                                              unsigned threads = 1, const WorkDone& done = {},
                                                              std::optional<ProductKernel> kernel = std::nullopt);

// The bytes CokrigeLeaveOneOutAll takes for `count` data of `variables`
// variables on `threads` threads.
double CokrigeLeaveOneOutMemory(std::size_t count, int variables, unsigned threads);

// The seconds it is expected to take for `count` data.
LeaveOneOutTimes CokrigeLeaveOneOutTime(std::size_t count, unsigned threads, ProductKernel kernel);

}  // namespace kardelo::detail
