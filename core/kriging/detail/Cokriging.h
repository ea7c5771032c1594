#pragma once
// Ordinary cokriging of one variable at one place with a linear model of
// coregionalization: the solver behind cokriging cross-validation.

#include <optional>
#include <span>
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
};

// The covariances C_ij(h) = sill_ij - gamma_ij(h) of a bounded linear model
// of coregionalization (gamma_ij 0 at the zero lag).
class CoregionalizationCovariance {
 public:
  explicit CoregionalizationCovariance(const CoregionalizationModel& model);
  int Size() const { return size_; }
  double Sill(int i, int j) const { return sills_[Index(i, j)]; }
  double At(int i, int j, double dx, double dy) const;

 private:
  std::size_t Index(int i, int j) const { return static_cast<std::size_t>(i * size_ + j); }
  int size_ = 0;
  std::vector<VariogramModel> pairs_;
  std::vector<double> sills_;
};

// The ordinary cokriging prediction of variable `primary` at (x, y) from
// `data` (none at (x, y)): one constraint per variable present in `data`,
// the weights of `primary` summing to 1 and those of every other variable
// to 0. None when `primary` has no datum, the system is singular or nearly
// so (a reciprocal condition number below kMinReciprocalCondition), or the
// variance comes out not above 0.
std::optional<KrigedValue> CokrigeAt(std::span<const CokrigingDatum> data, double x, double y, int primary,
                                     const CoregionalizationCovariance& covariance);

}  // namespace kardelo::detail
