#pragma once
// Ordinary kriging with a variogram model: the solvers behind
// cross-validation.
//
// Both work with the generalised covariance -gamma and remove the
// unbiasedness constraint (weights that sum to 1) by a Householder
// reflection that maps the vector of ones onto the first axis: the rest of
// the reflected system is positive definite for a valid model and distinct
// points, so a Cholesky factorisation solves it and tells when it is not,
// for bounded and unbounded models alike. Values are scaled by the largest
// semivariance inside, so any magnitude factorises alike.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stop_token>

#include "core/models/Anisotropy3d.h"
#include "core/models/Models.h"
#include "core/reading/Samples.h"
#include "core/kriging/detail/DenseProduct.h"

namespace kardelo::detail {

// Systems whose reciprocal condition number (1-norm) lies below this are
// refused: their solutions could have lost more than four digits.
inline constexpr double kMinReciprocalCondition = 1e-12;

struct KrigedValue {
  double Predicted = 0.0;
  double Variance = 0.0;  // > 0
};

// The model's semivariance at the lag (dx, dy, dz) between two points with
// elevations; 0 at the zero lag, where the nugget does not apply. This is
// the one place where kriging in 3-D takes the model's value: the 3-D
// anisotropic model's EvaluateModelAt (GSLIB's convention), or, when both
// ratios are 1 (no anisotropy, whatever the angles), the isotropic model
// at the lag's length |h| computed directly (a rotation keeps lengths, and
// so isotropic results do not pick up the rotation's rounding). The model's
// own 2-D anisotropies are not used (CrossValidate refuses them in 3-D).
double SemivarianceAt3d(const VariogramModel3d& model, double dx, double dy, double dz);

// The ordinary kriging prediction at (x, y) from the points of `points`
// named by `neighbours` (at least one, none at (x, y)); none when the system
// is singular or nearly so, or the variance comes out not above 0.
std::optional<KrigedValue> KrigeAt(std::span<const SamplePoint> points, std::span<const std::uint32_t> neighbours, double x,
                                   double y, const VariogramModel& model);
// The same in 3-D: the points have `elevations` (one per point; empty for
// points in the plan, which is the call above with model.Model) and the
// place is (x, y, z); semivariances from SemivarianceAt3d.
std::optional<KrigedValue> KrigeAt(std::span<const SamplePoint> points, std::span<const double> elevations,
                                   std::span<const std::uint32_t> neighbours, double x, double y, double z, const VariogramModel3d& model);

// Called with the share of the work done (0 to 1).
using WorkDone = std::function<void(double share)>;

// Each point predicted from all the others (at least 2 points, no two at one
// place), from one factorisation of the whole system by Dubrule's formulas:
// with Q the inverse of the bordered kriging matrix restricted to the
// points, point i's residual is (Q z)_i / Q_ii and its variance 1 / Q_ii.
// Uses up to `threads` threads (0: one per core) and the product kernel
// `kernel` (none: the widest this processor runs). `done`, when set, is
// called on the calling thread now and then as the work goes on. Empty
// when the system is singular or nearly so, or when `stop` was requested
// (the caller tells the two apart).
std::optional<std::vector<KrigedValue>> LeaveOneOutAll(std::span<const SamplePoint> points, const VariogramModel& model,
                                                        std::stop_token stop = {}, unsigned threads = 0, const WorkDone& done = {},
                                                        std::optional<ProductKernel> kernel = std::nullopt);
// The same for points with `elevations` (one per point; empty: the plan's
// call above with model.Model), semivariances from SemivarianceAt3d.
std::optional<std::vector<KrigedValue>> LeaveOneOutAll(std::span<const SamplePoint> points, std::span<const double> elevations,
                                                        const VariogramModel3d& model, std::stop_token stop = {}, unsigned threads = 0,
                                                        const WorkDone& done = {}, std::optional<ProductKernel> kernel = std::nullopt);

// The seconds LeaveOneOutAll is expected to take, by parts: the kriging
// matrix, its factorisation and the inverse factor's columns.
struct LeaveOneOutTimes {
  double Fill = 0.0;
  double Factor = 0.0;
  double Inverse = 0.0;
  double Total() const { return Fill + Factor + Inverse; }
};
LeaveOneOutTimes LeaveOneOutTime(std::size_t count, unsigned threads, ProductKernel kernel);

// The bytes LeaveOneOutAll takes for `count` points.
double LeaveOneOutMemory(std::size_t count);

}  // namespace kardelo::detail
