#pragma once
// The five variogram models fitted by eye, and the default parameters put
// into the model boxes after a calculation.

#include <optional>
#include <string>
#include <string_view>

#include "core/AnalysisState.h"

namespace kardelo {

// The model names in the order of the Model list and the formula pictures.
inline constexpr std::string_view kModelNames[] = {"Spherical", "Exponential", "Gaussian", "Power", "Linear"};

// The model named `name` (exact match, case included), or Model::Unknown.
Model ModelFromName(std::string_view name);
// The name of a model; "" for Model::Unknown.
std::string_view ModelNameText(Model model);
// 1-based place of a model in the list (0 for Model::Unknown).
inline int ModelIndex(Model model) { return static_cast<int>(model); }

// False for the models that take no sill (Power, Linear).
bool ModelUsesSill(Model model);

// Fills state.Curve from ModelName, NuggetValue (n), SillValue (s),
// RangeValue (a) and MaxDistance: Curve[0] = (0, n), Curve[i] at
// h = i * MaxDistance / 100 for i = 1..100, with
//   Spherical    h < a: n + (s - n)(1.5 h/a - 0.5 h^3/a^3), else s
//   Exponential  n + (s - n)(1 - exp(-h/a))
//   Gaussian     n + (s - n)(1 - exp(-h^2/a^2))
//   Power        n + 0.5 a^2 h^2
//   Linear       n + 0.5 a^2 h
// A range of 0 gives the limit of the formula: the sill for every h > 0
// (the nugget at h = 0, where MaxDistance is 0). An unknown name leaves the
// semivariances as they were. Values beyond the double range are clamped to
// +-DBL_MAX, so no NaN or infinity ever reaches the curve.
void EvaluateModelCurve(AnalysisState& state);

// The texts for the Nugget, Range and Sill boxes after a calculation;
// nullopt leaves that box as it is.
struct ParameterTexts {
  std::optional<std::string> Nugget;
  std::optional<std::string> Range;
  std::optional<std::string> Sill;
};

// Nugget "0" when `nuggetText` is empty. When `sillText` is empty or exactly
// "0": range = MaxDistance / 2 in general form, and sill = the mean
// semivariance of bins max(1, BinCount / 2)..BinCount (empty bins count as
// 0; 0 without bins) in AxisFormat, without thousands separators so that
// the box reads back as the same number. Otherwise range and sill stay as typed.
ParameterTexts DefaultParameters(const AnalysisState& state, std::string_view nuggetText, std::string_view sillText);

}  // namespace kardelo
