#pragma once
// Least-squares fitting of a nested model: a nugget and one to three
// bounded structures (Spherical, Exponential, Gaussian), perhaps with a
// geometric anisotropy, to the calculated bins, and the evidence that the
// optimum found is the global one.
//
// The criterion is that of Fitting.h (its weightings, MinPairs and bin
// rules) summed over every fitted bin. An isotropic model is fitted to the
// omnidirectional bins; a model with an anisotropy (fitted, or held in the
// template) is fitted to the bins of every direction jointly, each
// direction's bins evaluated at its azimuth (Models.h).
//
// How the optimum is found. For fixed ranges, azimuth and ratio the model
// is linear in the nugget and the partial sills, which must not be
// negative: that non-negative least squares is solved exactly, by every
// support set (a handful of 4 x 4 systems). The nonlinear parameters are
// then searched without a start over the whole box (SearchBox): every
// point of a grid, evenly spaced in log range, in azimuth over [0, 180)
// and in log ratio over [kRatioLow, 1], gets its exact sills. The grid's
// local minima (against their neighbours on every axis) are the basins;
// the best few are refined by Levenberg-Marquardt (Eigen) and then by
// Brent's minimiser (Boost.Math) along each parameter in turn. The best
// refined point is the fit; the best refined point of another basin is
// reported beside it (NextBasinSS), and the criterion's profile over the
// grid is kept (SearchProfile) so that the search can be shown.
//
// The Cressie criterion is not linear in the sills: its grid uses the
// weights n / g^2 of the first step of reweighting, and each refinement
// reweights (n / model^2) until the exact criterion stops falling.
//
// Semivariances and distances are scaled to about 1 inside, so values from
// 1e-150 to 1e150 fit alike; no parameter or criterion is ever NaN.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/models/Fitting.h"
#include "core/models/Models.h"
#include "core/engine/Variogram.h"

namespace kardelo {

inline constexpr double kRatioLow = 0.05;  // the smallest anisotropy ratio searched

// Values of one structure held during the fit; none: fitted.
struct StructureHold {
  std::optional<double> PartialSill;  // >= 0
  std::optional<double> Range;        // > 0, the major range when anisotropic
};

struct NestedFitOptions {
  Weighting Weights = Weighting::PairsOverH2;
  std::int64_t MinPairs = 1;  // bins with fewer pairs are left out
  std::optional<double> FixedNugget;
  // Holds of the template's structures, by position; missing entries are free.
  std::vector<StructureHold> FixedStructures;
  // Fit one anisotropy (major azimuth and ratio) shared by the structures
  // that have none of their own in the template; needs directional bins.
  bool FitAnisotropy = false;
  std::optional<double> FixedAzimuth;  // with FitAnisotropy: degrees clockwise from north
  std::optional<double> FixedRatio;    // with FitAnisotropy: in (0, 1]
  // The largest value a fitted range may take (> 0; held ranges may exceed
  // it). None: 3 times the maximum distance for a nested or anisotropic
  // fit, and the single isotropic structure's own fit unbounded.
  std::optional<double> RangeMax;
};

// The default bound of a nested or anisotropic fit's ranges, in maximum distances.
inline constexpr double kRangeMaxFactor = 3.0;

// `base` with the values of `model` that `holds` names held (the azimuth
// and ratio from model.Anis, when it has one) and its range bound.
NestedFitOptions WithHolds(NestedFitOptions base, const VariogramModel& model, const ParameterHolds& holds);

// Where the search looked, in the data's units.
struct SearchBox {
  double RangeLow = 0.0;   // the grid of every free range, evenly spaced in log
  double RangeHigh = 0.0;
  int RangeSteps = 0;      // grid points per free range
  int AzimuthSteps = 0;    // points over [0, 180); 0 when the azimuth was not searched
  double RatioLow = 0.0;   // ratios evenly spaced in log over [RatioLow, 1]
  int RatioSteps = 0;      // 0 when the ratio was not searched
};

// The least criterion on the grid (data units) with one parameter at each
// of its grid values and everything else free: the evidence of the search.
struct SearchProfile {
  int Structure = -1;              // the structure whose range is profiled (0-based); -1: none searched
  std::vector<double> Ranges;      // its grid
  std::vector<double> ByRange;     // one value per range
  std::vector<double> Azimuths;    // empty unless the azimuth was searched
  std::vector<double> ByAzimuth;
  std::vector<double> Ratios;      // empty unless the ratio was searched
  std::vector<double> ByRatio;
  // Ranges.size() rows of Azimuths.size() values (the least over the rest);
  // empty unless both were searched.
  std::vector<double> ByRangeAndAzimuth;
};

struct NestedFitResult {
  bool Ok = false;           // parameters found (perhaps with a note)
  VariogramModel Fitted;     // structures in the template's order (equal types by rising range)
  double WeightedSS = 0.0;   // the criterion at the optimum, in the data's units
  int BinsUsed = 0;          // over all fitted directions
  std::string Note;          // what the user should know; empty when nothing
  // The best refined optimum outside the basin of the fit; none when every
  // refined start led to the same optimum (or nothing was searched).
  std::optional<double> NextBasinSS;
  int BasinsRefined = 0;     // grid minima refined
  SearchProfile Profile;
  SearchBox Box;
};

// Fits the structure types of `shape` (its values are ignored, except a
// structure's own Anis, which is held, and shape.Anis, held when
// FitAnisotropy is false) to `variogram`. One isotropic structure without
// a held partial sill is FitModel's fit exactly, with the search's profile
// beside it; a lone Power or Linear structure is FitModel's fit. Ok is
// false, with the reason in Note, when nothing can be fitted: no bins, no
// structure or more than kMaxStructures, Power or Linear among others or
// with an anisotropy, an anisotropy without at least two directions, held
// values out of their domain, both the azimuth and the ratio searched on
// fewer than three axes (two directions cannot tell them apart).
NestedFitResult FitNestedModel(const Variogram& variogram, const VariogramModel& shape, const NestedFitOptions& options = {});

// Whether the directions of `variogram` lie on three or more axes: two
// cannot tell the azimuth of an anisotropy from its ratio.
bool TellsAzimuthFromRatio(const Variogram& variogram);

// The criterion of options.Weights (data units) for `model` on the bins a
// fit with `options` would use: the directional bins when the model has an
// anisotropy or options.FitAnisotropy is set, else the omnidirectional
// ones. Infinity when there are no such bins.
double NestedCriterion(const Variogram& variogram, const VariogramModel& model, const NestedFitOptions& options = {});

}  // namespace kardelo
