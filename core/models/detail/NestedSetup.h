#pragma once
// How a nested fit is posed from the user's shape and holds: shared by the
// 2-D fit (NestedFit.h) and the 3-D one (NestedFit3d.h).

#include <optional>
#include <string>
#include <vector>

#include "core/models/NestedFit.h"
#include "core/models/detail/FitData.h"
#include "core/models/detail/NestedProblem.h"

namespace kardelo::detail::nested {

// The fit of `shape` with the holds of `options`, posed on `d`.
Problem ProblemOf(const FitData& d, const VariogramModel& shape, const NestedFitOptions& options, bool directional);

// The ranges searched, scaled: from a quarter of the smallest distance
// (shorter ones act as nugget there) to ten times the largest, or to the
// bound: the one given, or for a nested or anisotropic model 3 times the
// maximum distance (the calculation's, else the largest bin distance).
struct RangeBox {
  double Low = 0.0;
  double High = 0.0;
  std::optional<double> Bound;  // in the data's units
};

RangeBox RangeBoxOf(const Variogram& variogram, const FitData& d, const NestedFitOptions& options, int k, bool directional);

// The checks the 2-D and the 3-D fit make alike, each the first message
// that applies, or empty when none does: whether `shape` has a number of
// structures that can be fitted; whether the held nugget and structures
// can be kept (no more holds than structures, sills at least 0, ranges
// greater than 0, all finite); whether the bound of the ranges is one.
std::string StructureCountProblem(const VariogramModel& shape);
std::string HoldProblem(const VariogramModel& shape, const std::optional<double>& fixedNugget,
                        const std::vector<StructureHold>& fixedStructures);
std::string RangeMaxProblem(const std::optional<double>& rangeMax);

}  // namespace kardelo::detail::nested
