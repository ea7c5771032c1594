#include "core/models/detail/SemidefiniteSolve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace kardelo::detail::lmc {
namespace {

// One matrix (M = 1) of two variables: the cost is
//   wa (a - ta)^2 + wc (c - tc)^2 + wd (d - td)^2
// over B = [a c; c d] positive semi-definite.
SemidefiniteProblem OneMatrix(double ta, double tc, double td, double wa = 1, double wc = 1, double wd = 1) {
  SemidefiniteProblem p;
  p.P = 2;
  p.M = 1;
  const auto entry = [](int i, int j, double t, double w) {
    EntryNormal e;
    e.I = i;
    e.J = j;
    e.N.G[0][0] = w;
    e.N.B[0] = w * t;
    e.N.C = w * t * t;
    return e;
  };
  p.Entries = {entry(0, 0, ta, wa), entry(0, 1, tc, wc), entry(1, 1, td, wd)};
  return p;
}

TEST(SolveSemidefinite, HandCases) {
  const struct {
    const char* Name;
    SemidefiniteProblem Problem;
    double A, C, D, Cost;
  } cases[] = {
      // Already semi-definite: the target itself, cost 0.
      {"inside", OneMatrix(2, 1, 1), 2, 1, 1, 0},
      // diag(1, -1): d >= 0 binds alone, B = diag(1, 0), cost 1.
      {"diagonal", OneMatrix(1, 0, -1), 1, 0, 0, 1},
      // [1 2; 2 1], each entry once: by symmetry a = d, and c = a on the
      // cone's edge; 2 (a - 1)^2 + (a - 2)^2 is least at a = 4/3, cost 2/3.
      {"entries once", OneMatrix(1, 2, 1), 4.0 / 3, 4.0 / 3, 4.0 / 3, 2.0 / 3},
      // The same with the off-diagonal entry weighted twice (the Frobenius
      // norm): the eigenvalue clip, 1.5 [1 1; 1 1], cost the clipped -1 squared.
      {"Frobenius", OneMatrix(1, 2, 1, 1, 2, 1), 1.5, 1.5, 1.5, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const SemidefiniteSolution s = SolveSemidefinite(c.Problem, 1e-14, 100000);
    ASSERT_EQ(s.B.size(), 1u);
    EXPECT_NEAR(s.B[0].At(0, 0), c.A, 1e-6);
    EXPECT_NEAR(s.B[0].At(0, 1), c.C, 1e-6);
    EXPECT_NEAR(s.B[0].At(1, 1), c.D, 1e-6);
    EXPECT_NEAR(s.Cost, c.Cost, 1e-10);
    EXPECT_LE(s.Gap, 1e-13);
    EXPECT_NEAR(SemidefiniteCost(c.Problem, s.B), s.Cost, 1e-12);
  }
}

// Random problems of three matrices of three variables against a search of
// their own: B = L L' over a random walk of the Cholesky factors (no cone
// to project on), which must never find a lower cost.
TEST(SolveSemidefinite, NoFactorisedSearchDoesBetter) {
  std::mt19937 rng(7);
  std::normal_distribution<double> normal;
  for (int trial = 0; trial < 20; ++trial) {
    SCOPED_TRACE(trial);
    SemidefiniteProblem p;
    p.P = 3;
    p.M = 3;
    for (int i = 0; i < 3; ++i) {
      for (int j = i; j < 3; ++j) {
        // G = A'A from a random 6 x 3 design, b = A't with t random.
        double a[6][3], t[6];
        for (auto& row : a) {
          for (double& v : row) v = std::fabs(normal(rng));
        }
        for (double& v : t) v = normal(rng);
        EntryNormal e;
        e.I = i;
        e.J = j;
        for (int r = 0; r < 6; ++r) {
          e.N.C += t[r] * t[r];
          for (int x = 0; x < 3; ++x) {
            e.N.B[x] += a[r][x] * t[r];
            for (int y = 0; y < 3; ++y) e.N.G[x][y] += a[r][x] * a[r][y];
          }
        }
        p.Entries.push_back(e);
      }
    }
    const SemidefiniteSolution s = SolveSemidefinite(p, 1e-13, 200000);
    ASSERT_TRUE(std::isfinite(s.Gap));
    EXPECT_LE(s.Gap, 1e-12 * 20);
    for (const SillMatrix& b : s.B) EXPECT_GE(Eigenvalues(b).front(), -1e-12);
    // The factor search: from the solution's neighbourhood and from random
    // factors, steps that lower the cost are kept.
    std::vector<std::array<double, 6>> factor(3);
    const auto matrices = [&]() {
      std::vector<SillMatrix> b(3, SillMatrix(3));
      for (int k = 0; k < 3; ++k) {
        const auto& l = factor[static_cast<std::size_t>(k)];
        const double lm[3][3] = {{l[0], 0, 0}, {l[1], l[2], 0}, {l[3], l[4], l[5]}};
        for (int i = 0; i < 3; ++i) {
          for (int j = i; j < 3; ++j) {
            double v = 0;
            for (int c = 0; c < 3; ++c) v += lm[i][c] * lm[j][c];
            b[static_cast<std::size_t>(k)].Set(i, j, v);
          }
        }
      }
      return b;
    };
    double best = std::numeric_limits<double>::infinity();
    for (int start = 0; start < 4; ++start) {
      for (auto& l : factor) {
        for (double& v : l) v = 0.5 * normal(rng);
      }
      double cost = SemidefiniteCost(p, matrices());
      for (double step = 0.3; step > 1e-7; step *= 0.7) {
        for (int tries = 0; tries < 200; ++tries) {
          const auto saved = factor;
          for (auto& l : factor) {
            for (double& v : l) v += step * normal(rng);
          }
          const double c = SemidefiniteCost(p, matrices());
          if (c < cost) cost = c;
          else factor = saved;
        }
      }
      best = std::min(best, cost);
    }
    EXPECT_LE(s.Cost, best + 1e-9 * std::fabs(best));
    EXPECT_NEAR(s.Cost, best, 1e-3 * std::fabs(best) + 1e-6);
  }
}

// Two structures of one shape: every entry's G is singular, so no bound is
// known; the solve still stops, at the cost a single structure reaches.
TEST(SolveSemidefinite, SingularProblemStopsWithoutBound) {
  SemidefiniteProblem p = OneMatrix(1, 2, 1);
  p.M = 2;
  for (EntryNormal& e : p.Entries) {
    e.N.G[0][1] = e.N.G[1][0] = e.N.G[1][1] = e.N.G[0][0];
    e.N.B[1] = e.N.B[0];
  }
  const SemidefiniteSolution s = SolveSemidefinite(p, 1e-14, 20000);
  EXPECT_TRUE(std::isinf(s.Gap));
  EXPECT_NEAR(s.Cost, 2.0 / 3, 1e-8);
}

}  // namespace
}  // namespace kardelo::detail::lmc
