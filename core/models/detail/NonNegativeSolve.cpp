/*
 * Minimises a small quadratic over non-negative unknowns by walking the bit masks of their
 * subsets, from the full set down to single unknowns. Each subset's equations are factorised and
 * solved by two triangular substitutions, and a solution with a negative component is dropped.
 */
#include "core/models/detail/NonNegativeSolve.h"

#include <cmath>

namespace kardelo::detail::nested {

double NonNegativeMinimum(const Normal& n, int p, Coefficients& x) {
  x.fill(0.0);
  // The empty subset needs no solve: all zeros cost exactly C, so the loop can end at mask 1.
  double best = n.C;
  const int full = (1 << p) - 1;
  for (int mask = full; mask >= 1; --mask) {
    int index[kColumns];
    int q = 0;
    for (int i = 0; i < p; ++i) {
      if (mask & (1 << i)) index[q++] = i;
    }
    // Cholesky of G_SS, refused when a pivot is lost to rounding.
    double l[kColumns][kColumns] = {};
    bool singular = false;
    for (int a = 0; a < q && !singular; ++a) {
      for (int b = 0; b <= a; ++b) {
        double sum = n.G[index[a]][index[b]];
        for (int c = 0; c < b; ++c) sum -= l[a][c] * l[b][c];
        if (a == b) {
          // Written as negated comparisons so that a NaN pivot is refused too.
          if (!(sum > 1e-12 * n.G[index[a]][index[a]]) || !(sum > 0)) {
            singular = true;
            break;
          }
          l[a][a] = std::sqrt(sum);
        } else {
          l[a][b] = sum / l[b][b];
        }
      }
    }
    if (singular) continue;
    double y[kColumns], z[kColumns];
    for (int a = 0; a < q; ++a) {
      double sum = n.B[index[a]];
      for (int c = 0; c < a; ++c) sum -= l[a][c] * y[c];
      y[a] = sum / l[a][a];
    }
    bool feasible = true;
    for (int a = q - 1; a >= 0; --a) {
      double sum = y[a];
      // Back substitution with the transpose of l, hence the swapped indices.
      for (int c = a + 1; c < q; ++c) sum -= l[c][a] * z[c];
      z[a] = sum / l[a][a];
      feasible = feasible && z[a] >= 0;
    }
    if (!feasible) continue;
    double value = n.C;
    for (int a = 0; a < q; ++a) value -= n.B[index[a]] * z[a];
    // The full set is taken even when rounding leaves its value no lower than C.
    if (value < best || mask == full) {
      best = value;
      x.fill(0.0);
      for (int a = 0; a < q; ++a) x[index[a]] = z[a];
      // The unconstrained optimum over every unknown is feasible: nothing beats it.
      if (mask == full) break;
    }
  }
  return best;
}

}  // namespace kardelo::detail::nested
