#pragma once
// Least-squares fitting of a nested model with one 3-D geometric anisotropy
// (Anisotropy3d.h) shared by its structures, to the bins of every
// direction of a 3-D variogram jointly (CalculateVariogram3d: each
// direction's azimuth and dip from DirectionOf). A bin of mean distance h
// in the direction of unit vector u is taken at the lag h u.
//
// The criterion is NestedFit.h's (its weightings, MinPairs and bin rules)
// summed over every fitted bin of every direction. How the optimum is found:
//  - for fixed ranges, angles and ratios the nugget and the partial sills
//    are solved exactly (the non-negative least squares of NestedFit.h);
//  - the free angles and ratios are searched start-free over the whole box,
//    a grid of Ang1 in [0, 180), Ang2 in [-60, 90], Ang3 in [0, 180), 30
//    degrees apart (with the ellipsoid's symmetries these cover every
//    orientation, each angle within 15 degrees of a grid value), and
//    ratios evenly spaced in log over [0.1, 1] (4 values); at each of its
//    points the ranges are searched on NestedFit's own grid of log ranges
//    (32, 14 or 8 per range for one, two or three structures), every
//    point with its exact sills;
//  - the grid's local minima (the least over the ranges, against their
//    neighbours on every angle and ratio axis) are the basins; the best few
//    are refined jointly over the angles, ratios and ranges by
//    Levenberg-Marquardt (Eigen) and then Brent's minimiser along each
//    parameter in turn. The best refined point is the fit; the best one of
//    another basin is reported beside it (NextBasinSS).
//
// Which angles and ratios can be fitted. Each direction with bins shows
// one directional range, the extent of the ellipsoid along it; k directions
// on distinct axes tell at most k numbers, and the major range takes one,
// so at most k - 1 of the five angles and ratios are determined. Which ones
// is a matter of the directions' geometry: the Jacobian of the log
// directional ranges (one row per axis) with respect to the major range and
// the free parameters, at the values given for the angles and the held
// ratios (free ratios probed at 0.6 and 0.3, away from the sphere and the
// spheroid where angles vanish from every range). Its columns are taken in
// the order Anis1, Anis2, Ang1, Ang2, Ang3 after the major range's, each
// kept when it raises the rank; the others would only trade off against
// those kept (or move no range at all) and are held at their given values
// (Start). So two horizontal axes free Anis1; with the vertical, Anis2
// too, Ang1 held (the ellipsoid's axes along the directions as given);
// more horizontal axes free Ang1; directions out of the horizontal plane
// and off the held axes free Ang2 and Ang3. The result says which.
//
// One ellipsoid has several names; the fit gives Ang1 in [0, 360), Ang2 in
// [-180, 180), Ang3 in [0, 180) and, where the tilt and both ratios are
// free, Anis1 >= Anis2 (the minor axes swap with a tilt of 90 more).

#include <array>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/models/Anisotropy3d.h"
#include "core/models/Fitting.h"
#include "core/models/NestedFit.h"
#include "core/engine/Variogram.h"

namespace kardelo {

// The five parameters of a 3-D anisotropy, in Anisotropy3d's order.
enum class AnisotropyParameter { Ang1, Ang2, Ang3, Anis1, Anis2 };
inline constexpr int kAnisotropyParameters = 5;

// "ang1", "ang2", "ang3", "anis1", "anis2".
std::string_view AnisotropyParameterName(AnisotropyParameter p);

// The parameter's value in `anis`.
double& ValueOf(Anisotropy3d& anis, AnisotropyParameter p);

using AnisotropyFlags = std::array<bool, kAnisotropyParameters>;  // indexed by AnisotropyParameter

struct NestedFit3dOptions {
  Weighting Weights = Weighting::PairsOverH2;
  std::int64_t MinPairs = 1;  // bins with fewer pairs are left out
  std::optional<double> FixedNugget;
  std::vector<StructureHold> FixedStructures;  // by position; missing entries are free
  Anisotropy3d Start;       // the values held: those of Hold, and the undetermined
  AnisotropyFlags Hold{};   // held by the user
  std::optional<double> RangeMax;  // as NestedFitOptions: none is 3 times the maximum distance
  // The nugget from the downhole variogram (a calculation with
  // HolePairs::WithinHoles): the shape's structures fitted isotropically
  // to its omnidirectional bins (FitNestedModel), and that fit's nugget
  // held in the 3-D fit. Ignored when FixedNugget is set.
  const Variogram* DownholeForNugget = nullptr;
  // Asked from any thread, the fit ends at its next grid point or basin
  // (a fraction of a second) with Stopped set and nothing fitted.
  std::stop_token Stop;
};

struct NestedFit3dResult {
  bool Ok = false;
  VariogramModel3d Fitted;     // structures in the shape's order (equal types by rising range)
  double WeightedSS = 0.0;     // the criterion at the optimum, data units
  int BinsUsed = 0;
  int DirectionAxes = 0;       // distinct axes among the directions with bins
  std::optional<double> NextBasinSS;
  int BasinsRefined = 0;
  AnisotropyFlags Held{};          // every parameter held at Start, whatever the reason
  AnisotropyFlags Undetermined{};  // those held because the directions cannot tell them
  std::optional<double> DownholeNugget;  // the nugget taken from the downhole variogram, when asked
  std::string Note;
  bool Stopped = false;  // Stop was requested: Ok is false and nothing was fitted
};

// Fits the structure types of `shape` (bounded types, one to three; their
// values and anisotropies are ignored) with one shared 3-D anisotropy to
// the directional bins of `variogram`, whose Options give each direction's
// dip (Options.Dips; none: horizontal). Ok is false, with the reason in
// Note, when nothing can be fitted: no bins, no or too many structures,
// Power or Linear, held values out of their domain.
NestedFit3dResult FitNestedModel3d(const Variogram& variogram, const VariogramModel& shape, const NestedFit3dOptions& options = {});

// The criterion (data units) of `model` on the bins the fit would use, each
// bin evaluated at the lag h u of its direction. Infinity without bins.
double NestedCriterion3d(const Variogram& variogram, const VariogramModel3d& model, const NestedFit3dOptions& options = {});

// Each held parameter of `fit`, its value and why: "ang1=30 (--hold),
// ang2=0 (undetermined by the directions)", the user's holds with
// `hold_reason`; empty when nothing was held.
std::string HeldParametersText(const NestedFit3dResult& fit, std::string_view hold_reason);

// Which of the free parameters (not in `held`) the directions of unit
// vectors `directions` cannot determine, by the rule above, the angles
// and held ratios taken at `start`.
AnisotropyFlags UndeterminedParameters(const std::vector<std::array<double, 3>>& directions, const AnisotropyFlags& held,
                                       const Anisotropy3d& start = {});

}  // namespace kardelo
