#pragma once
// Variogram models: a nugget and one or more structures, perhaps with a
// geometric anisotropy; their values, the sampled curve, and the default
// parameters put into the model boxes after a calculation.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/models/ModelTable.h"
#include "core/formats/NumberFormat.h"
#include "core/engine/Variogram.h"

namespace kardelo {

// A geometric anisotropy in the plane: the range is largest along the major
// azimuth (degrees clockwise from north) and `Ratio` times that across it.
// At lag h in direction θ a structure sees the distance
//   h' = h * sqrt(cos²(θ - Azimuth) + sin²(θ - Azimuth) / Ratio²),
// as gstat's anis = c(Azimuth, Ratio) does in two dimensions.
struct Anisotropy {
  double Azimuth = 0.0;
  double Ratio = 1.0;  // minor / major range, in (0, 1]
  bool operator==(const Anisotropy&) const = default;
};

// The factor sqrt(cos²(θ - Azimuth) + sin²(θ - Azimuth) / Ratio²) by which
// `anis` stretches a lag at azimuth θ (degrees); 1 for Ratio 1.
double StretchFactor(const Anisotropy& anis, double azimuth);

// One structure: its type, its partial sill (the rise it adds; unused by
// Power and Linear) and its range (the shape a of Power and Linear), in the
// same convention as gstat's vgm() ranges.
struct Structure {
  Model Type = Model::Unknown;
  double PartialSill = 0.0;
  double Range = 0.0;
  std::optional<Anisotropy> Anis;  // this structure's own; none: the model's
  bool operator==(const Structure&) const = default;
};

struct VariogramModel {
  double Nugget = 0.0;
  std::vector<Structure> Structures;
  std::optional<Anisotropy> Anis;  // shared by the structures without their own
  bool operator==(const VariogramModel&) const = default;
  // The total sill: the nugget and every partial sill of a bounded structure.
  double TotalSill() const;
  bool Anisotropic() const;
};

// The structures a nested model may have.
inline constexpr int kMaxStructures = 3;

// Which parameters of a model a fit holds at their current values, and the
// bound of the fitted ranges: what the Model Structures dialog and the
// batch command's --hold and --range-max ask for (NestedFit.h).
struct ParameterHolds {
  bool Nugget = false;
  std::array<bool, kMaxStructures> PartialSill{};
  std::array<bool, kMaxStructures> Range{};
  bool Azimuth = false;  // of the shared anisotropy, when it is fitted
  bool Ratio = false;
  std::optional<double> RangeMax;
  bool operator==(const ParameterHolds&) const = default;
  bool Any() const;
};

// The model of the Model list and its three boxes: nugget n, total sill s
// and range a. A bounded model is the nugget and one structure of partial
// sill s - n; Power and Linear take the nugget and the shape a.
VariogramModel ClassicModel(Model model, double nugget, double sill, double range);

// A model in one line, gstat's short names and 6 significant digits:
// "0.05 + Sph 0.3 (300) + Sph 0.2 (900), anisotropy 45° × 0.5" (nugget,
// then each structure's partial sill and range, then a shared anisotropy's
// azimuth and ratio).
std::string DescribeModel(const VariogramModel& model);

// The model's value at separation h (> 0) along its major axis (or in any
// direction when it is isotropic): the nugget plus every structure's rise.
// At h = 0 the structures add their limit there (0 for a positive range).
double EvaluateModel(const VariogramModel& model, double h);
// In the direction `azimuth` (degrees clockwise from north).
double EvaluateModel(const VariogramModel& model, double h, double azimuth);
// At the lag vector (dx, dy); 0 at (0, 0), where the nugget does not apply.
double EvaluateModelAt(const VariogramModel& model, double dx, double dy);

// One sample of the model curve.
struct CurvePoint {
  double Distance = 0.0;
  double Semivariance = 0.0;
};

inline constexpr int kCurveSegments = 100;  // the curve has kCurveSegments + 1 samples
using ModelCurve = std::array<CurvePoint, kCurveSegments + 1>;

// The curve at h = i * maxDistance / 100 for i = 0..100, in the direction
// `azimuth` (the major axis when none): Curve[0] = (0, nugget), the others
// EvaluateModel. Values beyond the double range are clamped to ±DBL_MAX,
// so no NaN or infinity ever reaches the curve.
ModelCurve SampleModelCurve(const VariogramModel& model, double maxDistance, std::optional<double> azimuth = std::nullopt);

// The parameters a first curve is drawn with after a calculation: nugget
// 0, range MaxDistance / 2, and sill the mean semivariance of bins
// max(1, BinCount / 2)..BinCount (empty bins count as 0; 0 without bins).
struct DefaultModelParameters {
  double Nugget = 0.0;
  double Range = 0.0;
  double Sill = 0.0;
};
DefaultModelParameters DefaultParameters(const Variogram& variogram);

// The texts for the Nugget, Range and Sill boxes after a calculation;
// nullopt leaves that box as it is.
struct ParameterTexts {
  std::optional<std::string> Nugget;
  std::optional<std::string> Range;
  std::optional<std::string> Sill;
};

// Nugget "0" when `nuggetText` is empty. When `sillText` is empty or exactly
// "0": range in general form and sill in `axisFormat` (without thousands
// separators, so that the box reads back as the same number), from
// DefaultParameters. Otherwise range and sill stay as typed.
ParameterTexts DefaultParameterTexts(const Variogram& variogram, NumberPattern axisFormat, std::string_view nuggetText,
                                     std::string_view sillText);

}  // namespace kardelo
