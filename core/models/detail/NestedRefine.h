#pragma once
// The refinement of a nested fit from the grid's basins: Levenberg-Marquardt
// (Eigen) over the searched parameters, each point's sills exact, then
// Brent's minimiser (Boost.Math) along each parameter in turn.

#include <functional>
#include <vector>

#include <Eigen/Core>

#include "core/models/detail/NestedGrid.h"
#include "core/models/detail/NestedProblem.h"

namespace kardelo::detail::nested {

// Each start refined, best (least criterion) first. Ranges are kept within
// [exp(logLow), exp(logHigh)] (scaled); a parameter the grid does not
// search keeps its value of starts.front().
std::vector<Solution> RefineAll(const Problem& pr, const Grid& grid, double logLow, double logHigh, const std::vector<Solution>& starts);

// The solution of `pr` at a vector of the searched parameters.
using SolveAtVector = std::function<Solution(const Eigen::VectorXd&)>;

// Levenberg-Marquardt (Eigen, with numeric differences) over the n
// parameters of `v`, on the residuals whose squares sum to the criterion of
// the solutions `solveAt` gives: `v` ends where the search stops. Shared by
// the 2-D refinement here and the 3-D fit (NestedFit3d.cpp).
void MinimiseResiduals(const Problem& pr, int n, const SolveAtVector& solveAt, Eigen::VectorXd& v);

}  // namespace kardelo::detail::nested
