#pragma once
// The linear model of coregionalization (LMC) of several variables: a
// nugget and one to three bounded structures (Spherical, Exponential,
// Gaussian) shared by every variable, each with a matrix of partial sills,
// and its least-squares fit to the experimental direct and cross
// variograms.
//
// The model: the (cross) variogram of variables i and j is
//   gamma_ij(h) = N[i,j] + sum_k B_k[i,j] g_k(h / a_k)   (h > 0)
// with g_k the shape of structure k (ModelTable.h) and a_k its range, the
// same for every pair. It is a valid model when the nugget matrix N and
// every B_k are positive semi-definite. With a geometric anisotropy
// (Models.h) every structure of every pair sees the lag stretched by the
// one azimuth and ratio: a_k is then the range along the major axis.
//
// The criterion: the weighted sum of squares of Fitting.h summed over every
// pair i <= j (each direct variogram and each cross variogram once):
//   S = sum_(i<=j) f_ij sum_bins w (g_hat - gamma_ij(h))^2
// with w of `Weighting` (npairs/h2 the default; ols and npairs; Cressie's
// ratio is not linear in the sills and is refused), over the bins with
// pairs of each pair's variogram (with an anisotropy: the bins of every
// direction of each pair's variogram, each evaluated at its azimuth). How variables of different scales count:
//   LmcScaling::Raw           f_ij = 1: the sum in the data's units, as
//                             gstat's fit.lmc weighs each variogram; a
//                             variable of large values dominates.
//   LmcScaling::Standardised  f_ij = 1 / (v_i v_j), v_i the variance of
//                             variable i (given, or the pair-weighted mean
//                             semivariance of the upper half of its direct
//                             variogram's bins): every variable counts as
//                             if it had unit variance.
//
// How the optimum is found. For fixed ranges S is a convex quadratic in the
// matrices, to be minimised over the cone of positive semi-definite
// matrices: a small semidefinite least squares, solved by the alternating
// direction method of multipliers (ADMM: each entry's normal equations
// solved exactly, then each matrix projected onto the cone by clipping its
// negative eigenvalues), each matrix scaled by the size of its structure's
// column. The problem is convex, so ADMM reaches its global optimum from
// any start. It stops on a certificate: the Lagrangian dual at a
// multiplier projected onto the cone bounds the optimum from below, and
// the gap between the two is at most 1e-13 of the criterion (1e-7 on the
// search grid), or 1e-14 of the data's own weighted sum of squares, where
// rounding in the sums rules. The ranges are
// searched without a start as the single-variable nested fit does
// (NestedFit.h): every point of a grid evenly spaced in log range gets its
// exact matrices, the grid's local minima are the basins, the best few are
// refined by Brent's minimiser (Boost.Math) along each range in turn, and
// the best refined optimum of another basin is reported beside the fit.
// An anisotropy is searched as the single-variable fit searches it: the
// grid also runs over the azimuth in [0, 180) and the ratio in log over
// [kRatioLow, 1], every point with its exact matrices, and Brent's
// minimiser refines the azimuth and the log ratio in turn with the ranges.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/models/Anisotropy3d.h"
#include "core/models/NestedFit3d.h"
#include "core/models/Fitting.h"
#include "core/models/ModelExport.h"
#include "core/models/Models.h"
#include "core/models/NestedFit.h"
#include "core/engine/Variogram.h"
#include "core/Outcome.h"

namespace kardelo {

// A symmetric matrix of Size x Size values, row by row.
struct SillMatrix {
  int Size = 0;
  std::vector<double> Values;
  SillMatrix() = default;
  explicit SillMatrix(int size) : Size(size), Values(static_cast<std::size_t>(size) * static_cast<std::size_t>(size), 0.0) {}
  double At(int i, int j) const { return Values[static_cast<std::size_t>(i * Size + j)]; }
  void Set(int i, int j, double v) {
    Values[static_cast<std::size_t>(i * Size + j)] = v;
    Values[static_cast<std::size_t>(j * Size + i)] = v;
  }
  bool operator==(const SillMatrix&) const = default;
};

// The eigenvalues of a symmetric matrix, rising.
std::vector<double> Eigenvalues(const SillMatrix& m);

struct CoregionalizationStructure {
  Model Type = Model::Unknown;
  double Range = 0.0;
  SillMatrix Sills;
  bool operator==(const CoregionalizationStructure&) const = default;
};

struct CoregionalizationModel {
  std::vector<std::string> Variables;  // names, in the order of the matrices' rows
  SillMatrix Nugget;
  std::vector<CoregionalizationStructure> Structures;
  // Shared by every structure of every pair; none: isotropic.
  std::optional<Anisotropy> Anis;
  // A 3-D anisotropy (Anisotropy3d.h) shared by every structure of every
  // pair, each range the major one; none: no 3-D anisotropy. Not set
  // together with Anis.
  std::optional<Anisotropy3d> Anis3d;
  bool operator==(const CoregionalizationModel&) const = default;
  // The direct (i == j) or cross variogram model of variables i and j.
  VariogramModel PairModel(int i, int j) const;
  // The same with the 3-D anisotropy (the sphere when Anis3d is none).
  VariogramModel3d PairModel3d(int i, int j) const;
};

// The experimental variogram of variables First <= Second (equal: the
// direct one), its omnidirectional bins 1..Grid.BinCount as the engine
// leaves them (MeanDistance, Semivariance, PairCount are read), and for an
// anisotropic fit its directions' bins (Directions, each with its azimuth).
struct PairVariogram {
  int First = 0;
  int Second = 0;
  Variogram Bins;
};

struct CoregionalizationData {
  std::vector<std::string> Variables;
  // Every pair i <= j once, in any order.
  std::vector<PairVariogram> Pairs;
  // For LmcScaling::Standardised: each variable's variance (> 0); empty,
  // or an entry of 0, takes it from the direct variogram (see above).
  std::vector<double> Variances;
};

enum class LmcScaling { Raw, Standardised };

// The variables a coregionalization may have: each grid point's solve
// grows with their square (the pairs) and cube (the eigenvalues); as many
// as one calculation of several variables bins.
inline constexpr int kMaxCoregionalized = 16;

// "raw", "standardised" (for files, options and display).
std::string_view LmcScalingName(LmcScaling scaling);
std::optional<LmcScaling> LmcScalingFromName(std::string_view name);

struct LmcOptions {
  Weighting Weights = Weighting::PairsOverH2;
  LmcScaling Scaling = LmcScaling::Raw;
  std::int64_t MinPairs = 1;  // bins with fewer pairs are left out
  // Ranges held, by structure; missing entries or nullopt are searched.
  std::vector<std::optional<double>> FixedRanges;
  // The largest value a searched range may take (> 0); none: 3 times the
  // largest maximum distance of the pairs' variograms.
  std::optional<double> RangeMax;
  // Fit one geometric anisotropy shared by every structure and variable, on
  // the directional bins (every pair needs the same directions: at least
  // two, three axes or more when both the azimuth and the ratio are searched).
  bool FitAnisotropy = false;
  std::optional<double> FixedAzimuth;  // with FitAnisotropy: degrees clockwise from north
  std::optional<double> FixedRatio;    // with FitAnisotropy: in (0, 1]
  // With FitAnisotropy: fit one 3-D anisotropy instead (each direction's
  // dip in its variogram's Options.Dips). The five numbers the directions
  // determine (UndeterminedParameters) are searched with the ranges, the
  // others held at Start3d's values; Hold3d: those the user holds there.
  bool ThreeD = false;
  Anisotropy3d Start3d;
  AnisotropyFlags Hold3d{};
};

struct LmcFitResult {
  bool Ok = false;                    // matrices found (perhaps with a note)
  CoregionalizationModel Fitted;      // structures in the given order (equal types by rising range)
  double WeightedSS = 0.0;            // the criterion at the optimum (Raw: the data's units)
  std::vector<double> PairSS;         // its share of each pair, in the order of data.Pairs
  int BinsUsed = 0;                   // over all pairs
  std::string Note;                   // what the user should know; empty when nothing
  // Rising eigenvalues of the nugget matrix ([0]) and of each structure's.
  std::vector<std::vector<double>> MatrixEigenvalues;
  std::vector<bool> RangeHeld;        // by structure
  // The best refined optimum outside the basin of the fit, and its ranges.
  std::optional<double> NextBasinSS;
  std::vector<double> NextBasinRanges;
  std::optional<Anisotropy> NextBasinAnis;  // its anisotropy, for an anisotropic fit
  int BasinsRefined = 0;
  SearchBox Box;                      // the ranges searched (RangeSteps 0 when every range is held)
  // The certificate of the matrices at the fitted ranges: the fitted
  // criterion less a lower bound of the least criterion there (criterion
  // units); infinity when the bound is not available (a pair's normal
  // equations singular), the stop then on a still iterate.
  double OptimalityGap = 0.0;
  // With a 3-D fit: every number held at Start3d, and those held because
  // the directions cannot tell them.
  AnisotropyFlags Held3d{};
  AnisotropyFlags Undetermined3d{};
};

// Fits a nugget matrix and one matrix per entry of `structures` (types
// only; 1 to kMaxStructures bounded models) to `data`. Ok is false, with
// the reason in Note, when nothing can be fitted: no variable or more than
// kMaxCoregionalized, a pair missing, given twice or out of order, no bins,
// Cressie weights, an unbounded or unknown structure, a held range not
// above 0, variances not above 0 for the standardised scaling, an
// anisotropy without directions (or on fewer than three axes with both the
// azimuth and the ratio searched), a held azimuth or ratio out of its domain.
LmcFitResult FitCoregionalization(const CoregionalizationData& data, const std::vector<Model>& structures,
                                  const LmcOptions& options = {});

// The criterion of `options` for `model` on `data` (its units as
// LmcFitResult::WeightedSS), as a user would sum it from the bins;
// infinity when the pairs have no bins or do not match the model. The
// directional bins are summed when the model has an anisotropy or
// options.FitAnisotropy is set; with a 3-D anisotropy each directional bin
// of mean distance h is taken at the lag h u, u the unit vector of its
// direction (its azimuth and its dip in the variogram's Options.Dips).
double CoregionalizationCriterion(const CoregionalizationData& data, const CoregionalizationModel& model,
                                  const LmcOptions& options = {});

// The model in a kriging tool's terms, ending in a newline.
//   gstat  R code that adds the model to a gstat object `g` built on the
//          points `data` (a Spatial*DataFrame with a column per variable):
//            g <- gstat(NULL, "Cd", Cd ~ 1, data, model = vgm(...))
//            g <- gstat(g, "Ni", Ni ~ 1, data, model = vgm(...))
//            g <- gstat(g, c("Cd", "Ni"), model = vgm(...))
//          one vgm() chain per direct and cross model as ModelExport.h
//          writes a single model (a cross model's nugget and partial sills
//          may be negative; an anisotropy as anis = c(azimuth, ratio) on
//          every structure; a 3-D anisotropy as
//          anis = c(ang1, ang2, ang3, anis1, anis2), the angles in [0, 360));
//          names must be R names (letters, digits, '.'
//          and '_', not starting with a digit or '_', not a reserved word).
//   GSLIB  the variogram lines of cokriging's parameter file (cokb3d), for
//          each pair i <= j in turn: "nst c0" and per structure
//          "it cc ang1 ang2 ang3" and "a_hmax a_hmin a_vert", in
//          ModelExport.h's conventions (a 3-D anisotropy: its three
//          angles, and a_hmin, a_vert the major range times its ratios).
// GSTools has no cross-variogram model: a Problem, as for a model without
// structure or variable.
Outcome<std::string> ExportCoregionalization(const CoregionalizationModel& model, ExportTool tool);

}  // namespace kardelo
