#pragma once
// The exact non-negative least squares of a nested model's linear part (the
// nugget and the partial sills for fixed ranges), a handful of unknowns.

#include <array>

#include "core/models/Models.h"

namespace kardelo::detail::nested {

inline constexpr int kColumns = kMaxStructures + 1;  // the nugget and the partial sills

using Coefficients = std::array<double, kColumns>;

// The normal equations of the linear part: minimise x'Gx - 2b'x + c.
struct Normal {
  double G[kColumns][kColumns] = {};
  double B[kColumns] = {};
  double C = 0.0;
};

// Minimises x'Gx - 2b'x + c over x >= 0 in the first p unknowns, exactly:
// the optimum's support is some subset S of the unknowns, where x_S solves
// G_SS x_S = b_S; every subset is tried (a singular G_SS is covered by a
// smaller subset spanning the same cone) and the best feasible one kept.
// Returns the minimum; `x` receives the minimiser.
double NonNegativeMinimum(const Normal& n, int p, Coefficients& x);

}  // namespace kardelo::detail::nested
