#pragma once
// Leave-one-out cross-validation of a variogram model: each sample is
// predicted by ordinary kriging from the others with the model, and the
// prediction compared with its value, as gstat's krige.cv does.

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "core/Models.h"
#include "core/Outcome.h"
#include "core/Samples.h"

namespace kardelo {

// The samples each prediction is kriged from: every other point (the
// default), or only the `Nearest` nearest, or only those at most `Radius`
// away, or the nearest `Nearest` of those at most `Radius` away (gstat's
// nmax and maxdist). Distances are plain Euclidean, in the units of the
// coordinates, whatever the model's anisotropy; equal distances are taken
// in file order.
struct Neighbourhood {
  std::optional<std::int64_t> Nearest;  // at least 1
  std::optional<double> Radius;         // greater than 0
  bool Global() const { return !Nearest && !Radius; }
  bool operator==(const Neighbourhood&) const = default;
};

// What is wrong with `neighbourhood` (a count below 1, a radius not above 0
// or not finite), in one sentence; empty when it is fine.
std::string CheckNeighbourhood(const Neighbourhood& neighbourhood);

// The neighbourhood in words, for a report line: "all other points",
// "nearest 16 points", "points within 250", "nearest 16 points within 250".
std::string NeighbourhoodText(const Neighbourhood& neighbourhood);

// One sample's result, in the units of its values (gstat's krige.cv
// columns: observed, var1.pred, var1.var, residual, zscore).
struct CrossValidationRow {
  std::int64_t Line = 0;   // the sample's 1-based file line
  double X = 0.0;
  double Y = 0.0;
  double Observed = 0.0;   // the sample's value
  double Predicted = 0.0;  // kriged from its neighbours
  double Variance = 0.0;   // the ordinary kriging variance, > 0
  double Residual = 0.0;   // Observed - Predicted
  double ZScore = 0.0;     // Residual / sqrt(Variance)
};

// Over all rows.
struct CrossValidationSummary {
  double MeanError = 0.0;          // mean residual
  double Rmse = 0.0;               // root of the mean squared residual
  double MeanSquaredZScore = 0.0;  // about 1 when the model's variances are right
  double MeanZScore = 0.0;
  // Pearson's correlation of observed and predicted values; none when
  // either does not vary (all values equal).
  std::optional<double> Correlation;
};

struct CrossValidation {
  std::vector<CrossValidationRow> Rows;  // one per sample, in the order of the SampleSet
  CrossValidationSummary Summary;
};

// Kriges every sample of `samples` from its neighbours with `model`
// (EvaluateModelAt: 0 at the zero lag, the nugget at any other), by
// ordinary kriging: weights that sum to 1 and minimise the kriging
// variance, exactly as gstat's krige.cv with the same model, nmax and
// maxdist.
//
// With every other point as neighbours all predictions come from one
// factorisation of the kriging matrix (Dubrule's leave-one-out formulas):
// about N^3 / 1.5 operations, 2,000 points in a fraction of a second, and
// N^2 * 8 bytes of memory; a neighbourhood that would need more than half
// of this computer's memory is refused (restrict it). A restricted
// neighbourhood solves a system of its own for each point.
//
// Refused, with a Problem a user can act on: fewer than 2 samples; two
// samples at one place (their lines are named); a model with a negative or
// undefined parameter, or one that is flat (a sill of 0); a point with no
// neighbour within the radius; a kriging system that is singular or nearly
// so (a reciprocal condition number below 1e-12: the model is too smooth
// for points this close, e.g. a Gaussian or Power model without a nugget).
// No row ever holds NaN or infinity. When `stop` is requested the outcome
// is Cancelled.
Outcome<CrossValidation> CrossValidate(const SampleSet& samples, const VariogramModel& model,
                                       const Neighbourhood& neighbourhood = {}, std::stop_token stop = {});

}  // namespace kardelo
