#pragma once
// The linear part of a coregionalization fit for fixed ranges: the nugget
// and partial-sill matrices that minimise a convex quadratic over the cone
// of positive semi-definite matrices (a small semidefinite least squares).

#include <limits>
#include <vector>

#include "core/models/Coregionalization.h"
#include "core/models/detail/NonNegativeSolve.h"

namespace kardelo::detail::lmc {

// One entry (I <= J) of the matrices and its share of the criterion,
// x'Gx - 2b'x + c over x = (B_0[I,J], ..., B_{M-1}[I,J]).
struct EntryNormal {
  int I = 0;
  int J = 0;
  nested::Normal N;
};

struct SemidefiniteProblem {
  int P = 0;  // variables: the matrices are P x P
  int M = 0;  // matrices (the nugget's and one per structure), at most nested::kColumns
  std::vector<EntryNormal> Entries;  // every I <= J once
};

struct SemidefiniteSolution {
  std::vector<SillMatrix> B;  // M matrices, each positive semi-definite
  double Cost = std::numeric_limits<double>::infinity();
  // The cost less a lower bound of the least cost (the Lagrangian dual at
  // the gradient's projection onto the cone); infinity when some entry's G
  // is singular and no bound is known.
  double Gap = std::numeric_limits<double>::infinity();
  int Iterations = 0;
};

// The cost sum_e x_e'G x_e - 2b'x_e + c of `b`.
double SemidefiniteCost(const SemidefiniteProblem& problem, const std::vector<SillMatrix>& b);

// Minimises the cost over positive semi-definite matrices. Where the
// unconstrained minimum (each entry's own normal equations) is positive
// semi-definite it is the answer. Otherwise the alternating direction
// method of multipliers (ADMM) on X = Y, the quadratic on X (each entry's
// small system solved exactly) and the cone on Y (each matrix's negative
// eigenvalues clipped), rho balanced between the residuals, from the better
// of `start` (when given, of the right shape) and the unconstrained minimum
// clipped to the cone, each matrix scaled so that its structure's column
// has unit curvature. The problem is convex, so ADMM converges to its
// global minimum; the gap certifies how near. It stops when the gap is at
// most `tolerance` times the cost, or 1e-14 of sum_e c (the cost of zero
// matrices: rounding in the sums); where no gap is known, when a round of
// steps lowers the cost by less than that and X and Y agree; or after
// `maxIterations`. The best iterate is returned.
SemidefiniteSolution SolveSemidefinite(const SemidefiniteProblem& problem, double tolerance, int maxIterations,
                                       const std::vector<SillMatrix>* start = nullptr);

}  // namespace kardelo::detail::lmc
