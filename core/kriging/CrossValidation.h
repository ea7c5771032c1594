#pragma once
// Leave-one-out cross-validation of a variogram model: each sample is
// predicted by ordinary kriging from the others with the model, and the
// prediction compared with its value, as gstat's krige.cv does.

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "core/models/Coregionalization.h"
#include "core/models/Anisotropy3d.h"
#include "core/models/Models.h"
#include "core/Outcome.h"
#include "core/reading/Samples.h"
#include "core/engine/Variogram.h"

namespace kardelo {

// The samples each prediction is kriged from: every other point (the
// default), or only the `Nearest` nearest, or only those at most `Radius`
// away, or the nearest `Nearest` of those at most `Radius` away (gstat's
// nmax and maxdist). Distances are plain Euclidean, in the units of the
// coordinates, whatever the model's anisotropy, and in 3-D for points with
// elevations; equal distances are taken in file order.
struct Neighbourhood {
  std::optional<std::int64_t> Nearest;  // at least 1
  std::optional<double> Radius;         // greater than 0
  bool Global() const { return !Nearest && !Radius; }
  bool operator==(const Neighbourhood&) const = default;
};

// Whether `neighbourhood` can be used; a failure says what is wrong (a
// count below 1, a radius not above 0 or not finite) in one sentence.
Status CheckNeighbourhood(const Neighbourhood& neighbourhood);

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
  double Z = 0.0;          // the sample's elevation; 0 for a survey in the plan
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

// How a cross-validation runs; none of these changes its result.
struct CrossValidationSettings {
  unsigned Threads = 0;          // 0: one per core
  double ProgressInterval = 0.1;  // seconds between progress calls; 0: after every piece of work
  // A run estimated to take longer (seconds) is refused; 0: no limit.
  double TimeLimit = 600.0;
  // Working memory a run may take, bytes; 0: half of this computer's memory.
  std::size_t MemoryLimit = 0;
};

// What a cross-validation is expected to cost on this computer.
struct CrossValidationCost {
  double Seconds = 0.0;
  double Bytes = 0.0;
};

// The time and working memory CrossValidate is expected to take for
// `samples` (at least 2 points) kriged from `neighbourhood` on `threads`
// threads (0: one per core). Every other point as neighbours costs about
// N^3 / 1.5 operations and N^2 * 8 bytes; a restricted neighbourhood of M
// points about M^3 / 3 operations for each point, M counted on a sample of
// the points when only a radius bounds it. A guide, within a factor of
// about 2 on computers of today.
CrossValidationCost EstimateCrossValidation(const SampleSet& samples, const Neighbourhood& neighbourhood, unsigned threads = 0);

// Whether a cross-validation of `samples` from `neighbourhood` may run
// within the limits of `settings`: refused for its estimated memory or time
// beyond them, in one sentence that names the estimate and the limit.
// (Fewer than 2 points or an unusable neighbourhood are CrossValidate's to
// refuse: they pass here.) The sentence gives no advice: the caller adds
// how to restrict the neighbourhood in its own words.
Status CheckCrossValidationCost(const SampleSet& samples, const Neighbourhood& neighbourhood,
                                const CrossValidationSettings& settings = {});

// Kriges every sample of `samples` from its neighbours with `model`
// (EvaluateModelAt: 0 at the zero lag, the nugget at any other), by
// ordinary kriging: weights that sum to 1 and minimise the kriging
// variance, exactly as gstat's krige.cv with the same model, nmax and
// maxdist. Points with elevations are kriged in 3-D (gstat's
// coordinates ~x+y+z): neighbours by their 3-D distance and the model at
// the 3-D lag (detail::SemivarianceAt3d: here the isotropic model at |h|;
// a model with an anisotropy in the plan is refused for them).
//
// With every other point as neighbours all predictions come from one
// factorisation of the kriging matrix (Dubrule's leave-one-out formulas),
// on every core with the widest vector unit of the processor: 2,000 points
// in a fraction of a second, 8,000 in seconds. A restricted neighbourhood
// solves a system of its own for each point. A run whose estimated memory
// or time is beyond the limits of `settings` is refused before it starts
// (CrossValidationCostProblem, with the advice to krige from the nearest
// points only).
//
// Refused, with a Problem a user can act on: fewer than 2 samples; two
// samples at one place (their lines are named); a model with a negative or
// undefined parameter, or one that is flat (a sill of 0); a point with no
// neighbour within the radius; a kriging system that is singular or nearly
// so (a reciprocal condition number below 1e-12: the model is too smooth
// for points this close, e.g. a Gaussian or Power model without a nugget).
// No row ever holds NaN or infinity.
//
// `progress`, when set, is called on the calling thread every
// settings.ProgressInterval seconds with the estimated time remaining, and
// once more with 0 when the run has finished. When `stop` is requested
// (from any thread, or from `progress`) the run ends after the piece of
// work in hand (a fraction of a second) and the outcome is Cancelled.
Outcome<CrossValidation> CrossValidate(const SampleSet& samples, const VariogramModel& model,
                                       const Neighbourhood& neighbourhood = {}, std::stop_token stop = {},
                                       const Progress& progress = {}, const CrossValidationSettings& settings = {});

// Cross-validation of the first variable of `samples` by ordinary
// cokriging with the linear model of coregionalization `model` (one row and
// column of its matrices per variable of `samples`, in order): each point
// where the first (primary) variable is measured is predicted from the
// other points' measurements of every variable, all of the point's own
// values left out. The neighbours are chosen as CrossValidate chooses them
// (the `Nearest` nearest points and/or those within `Radius`, among every
// point of the survey but the one predicted); every value measured at a
// neighbour is taken, a variable not measured there (NaN) simply leaves
// that datum out. One row per primary point, in the order of the
// SampleSet; Observed is the primary value. Points with an elevation take
// their neighbours and the model at the 3-D separation (the model then
// isotropic), as CrossValidate takes them.
//
// The system is the standard one of ordinary cokriging, in covariances
// C_ij(h) = sill_ij - gamma_ij(h) (sill_ij the nugget and every partial sill
// of the pair; gamma 0 at the zero lag, so C_ij(0) = sill_ij, collocated
// values of two variables included): one unbiasedness constraint per
// variable present among the neighbours, the weights of the primary summing
// to 1 and those of each secondary to 0, as gstat's ordinary cokriging has
// it (predict and gstat.cv with remove.all = TRUE on gstat(NULL, ...)
// objects of each variable and its cross models). The variance is
// sill_00 - w'c - mu_0 (mu_0 the primary's Lagrange multiplier).
//
// Refused, with a Problem: points with an elevation and a model with an
// anisotropy in the plan; a model whose variables do not match the
// samples' in number, whose nugget or a structure's matrix is not positive
// semi-definite (the matrix is named), a structure that is unbounded or of
// no known type (such a model has no covariance), a range not above 0, a
// primary variable with a sill of 0; fewer than 2 primary points; two points
// at one place; a point with no primary value among its neighbours; a
// singular system (as CrossValidate). Progress, stop and settings as
// CrossValidate. With every other point as neighbours all predictions come
// from one factorisation of the whole system (the block form of Dubrule's
// formulas, each point's values left out together; a variable measured at
// one point only makes each point solve its own); a restricted
// neighbourhood solves a system of its own for each point (up to the
// neighbours times the variables). A run estimated beyond the memory or
// time limits is refused before it starts. The one factorisation runs on
// one core with Eigen's own products, and a stop is seen between its steps
// (the covariances, the factorisation, the inverse): 2,000 points of two
// variables take about 7 s, where the nearest 16 of 20,000 take 0.05 s
// (bench/CrossValidationBench.cpp, Cokriging).
//
// The neighbours are points, as for one variable: gstat's nmax and maxdist
// choose each variable's nearest measurements of its own, which is the same
// where every variable is measured at every point, and for maxdist alone;
// with nmax on points where some variable is missing the two differ.
Outcome<CrossValidation> CrossValidateCokriging(const SampleSet& samples, const CoregionalizationModel& model,
                                                const Neighbourhood& neighbourhood = {}, std::stop_token stop = {},
                                                const Progress& progress = {}, const CrossValidationSettings& settings = {});
// The same for points with elevations and a model with a 3-D anisotropy
// (GSLIB's convention, as gstat's vgm(..., anis = c(Ang1, Ang2, Ang3,
// Anis1, Anis2))): the semivariances are EvaluateModelAt of the 3-D lag,
// exactly as gstat's krige.cv with that model. The neighbours stay the
// nearest by 3-D Euclidean distance, not by the anisotropic one, as
// gstat's nmax and maxdist do. Refused besides: points without elevations,
// a model with an anisotropy in the plan, an unusable 3-D anisotropy
// (AnisotropyProblem).
Outcome<CrossValidation> CrossValidate(const SampleSet& samples, const VariogramModel3d& model,
                                       const Neighbourhood& neighbourhood = {}, std::stop_token stop = {},
                                       const Progress& progress = {}, const CrossValidationSettings& settings = {});

}  // namespace kardelo
