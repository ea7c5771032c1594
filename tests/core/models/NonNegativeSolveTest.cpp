#include "core/models/detail/NonNegativeSolve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace kardelo::detail::nested {
namespace {

Normal NormalOf(std::initializer_list<std::initializer_list<double>> g, std::initializer_list<double> b, double c) {
  Normal n;
  int a = 0;
  for (const auto& row : g) {
    int col = 0;
    for (const double v : row) n.G[a][col++] = v;
    ++a;
  }
  a = 0;
  for (const double v : b) n.B[a++] = v;
  n.C = c;
  return n;
}

TEST(NonNegativeMinimum, HandCasesOfEverySupport) {
  // min x'Gx - 2b'x + c over x >= 0, solved by hand.
  const struct {
    const char* name;
    Normal n;
    int p;
    Coefficients x;
    double value;
  } cases[] = {
      // G^-1 b = (1, 3) is feasible: c - b'x = 10 - 11.
      {"inside", NormalOf({{2, 0}, {0, 1}}, {2, 3}, 10), 2, {1, 3, 0, 0}, -1},
      // G^-1 b = (2, -2) is not; on x1 = 0 the best x0 is b0 / G00 = 1.
      {"on an edge", NormalOf({{1, 0.5}, {0.5, 1}}, {1, -1}, 4), 2, {1, 0, 0, 0}, 3},
      // Every b below 0: nothing helps, x = 0 and the value is c.
      {"at the origin", NormalOf({{1, 0.2, 0}, {0.2, 1, 0}, {0, 0, 1}}, {-1, -2, -0.5}, 7), 3, {0, 0, 0, 0}, 7},
      // Only the first unknown counts when p = 1, whatever the rest hold.
      {"one unknown", NormalOf({{4, 9}, {9, 1}}, {2, 50}, 1), 1, {0.5, 0, 0, 0}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Coefficients x;
    EXPECT_NEAR(NonNegativeMinimum(c.n, c.p, x), c.value, 1e-14);
    for (int a = 0; a < kColumns; ++a) EXPECT_NEAR(x[a], c.x[a], 1e-14) << a;
  }
}

TEST(NonNegativeMinimum, ASingularSystemTakesASmallerSupportWithTheSameValue) {
  // Two equal columns: G = [[1, 1], [1, 1]], b = (1, 1); any x0 + x1 = 1 is
  // optimal, with value c - 1.
  Coefficients x;
  EXPECT_NEAR(NonNegativeMinimum(NormalOf({{1, 1}, {1, 1}}, {1, 1}, 2), 2, x), 1.0, 1e-14);
  EXPECT_NEAR(x[0] + x[1], 1.0, 1e-14);
  EXPECT_GE(x[0], 0.0);
  EXPECT_GE(x[1], 0.0);
}

TEST(NonNegativeMinimum, RandomProblemsMeetTheOptimalityConditions) {
  // For a convex quadratic over x >= 0 the minimiser is the point where
  // x >= 0, the gradient 2 (Gx - b) >= 0, and x_a times it is 0 for every a
  // (Karush-Kuhn-Tucker); the value is x'Gx - 2b'x + c at that point.
  std::mt19937_64 rng(20270103);
  std::normal_distribution<double> normal;
  for (int trial = 0; trial < 500; ++trial) {
    SCOPED_TRACE(trial);
    const int p = 1 + trial % kColumns;
    // G = A'A + a little, from 6 random rows: positive definite.
    Normal n;
    double rows[6][kColumns];
    for (auto& row : rows) {
      for (double& v : row) v = normal(rng);
    }
    for (int a = 0; a < p; ++a) {
      n.B[a] = normal(rng);
      for (int b = 0; b < p; ++b) {
        for (const auto& row : rows) n.G[a][b] += row[a] * row[b];
      }
      n.G[a][a] += 0.01;
    }
    n.C = 3.0;
    Coefficients x;
    const double value = NonNegativeMinimum(n, p, x);
    double direct = n.C;
    for (int a = 0; a < p; ++a) {
      ASSERT_GE(x[a], 0.0);
      double gx = 0.0;
      for (int b = 0; b < p; ++b) gx += n.G[a][b] * x[b];
      const double gradient = 2 * (gx - n.B[a]);
      EXPECT_GT(gradient, -1e-9);
      EXPECT_LT(std::fabs(x[a] * gradient), 1e-9);
      direct += x[a] * gx - 2 * n.B[a] * x[a];
    }
    EXPECT_NEAR(value, direct, 1e-9 * (1 + std::fabs(direct)));
  }
}

}  // namespace
}  // namespace kardelo::detail::nested
