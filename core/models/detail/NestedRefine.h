#pragma once
// The refinement of a nested fit from the grid's basins: Levenberg-Marquardt
// (Eigen) over the searched parameters, each point's sills exact, then
// Brent's minimiser (Boost.Math) along each parameter in turn.

#include <vector>

#include "core/models/detail/NestedGrid.h"
#include "core/models/detail/NestedProblem.h"

namespace kardelo::detail::nested {

// Each start refined, best (least criterion) first. Ranges are kept within
// [exp(logLow), exp(logHigh)] (scaled); a parameter the grid does not
// search keeps its value of starts.front().
std::vector<Solution> RefineAll(const Problem& pr, const Grid& grid, double logLow, double logHigh, const std::vector<Solution>& starts);

}  // namespace kardelo::detail::nested
