#include "core/models/detail/SemidefiniteSolve.h"

#include <algorithm>
#include <cmath>

#include <Eigen/Dense>

namespace kardelo::detail::lmc {
namespace {

using Matrices = std::vector<Eigen::MatrixXd>;
constexpr int kGapEvery = 10;  // iterations between certificates
constexpr double kRoundingFloor = 1e-14;  // of sum_e c

// One entry in the scaled unknowns C_k = B_k / s_k.
struct Entry {
  int I = 0, J = 0;
  double Multiplicity = 1.0;  // 2 off the diagonal: the entry stands twice in a matrix
  Eigen::MatrixXd G;
  Eigen::VectorXd B;
  double C = 0.0;
  bool Invertible = false;
  Eigen::LLT<Eigen::MatrixXd> Factor;
};

struct Scaled {
  int P = 0, M = 0;
  std::vector<Entry> Entries;
  Eigen::VectorXd S;  // B_k = S[k] C_k
  double Total = 0.0;  // sum of c
};

Scaled ScaledOf(const SemidefiniteProblem& problem) {
  Scaled sc;
  sc.P = problem.P;
  sc.M = problem.M;
  const int m = problem.M;
  Eigen::VectorXd curvature = Eigen::VectorXd::Zero(m);
  for (const EntryNormal& e : problem.Entries) {
    const double mult = e.I == e.J ? 1.0 : 2.0;
    for (int k = 0; k < m; ++k) curvature[k] = std::max(curvature[k], 2.0 * e.N.G[k][k] / mult);
  }
  sc.S.resize(m);
  for (int k = 0; k < m; ++k) sc.S[k] = curvature[k] > 0 && std::isfinite(curvature[k]) ? 1.0 / std::sqrt(curvature[k]) : 1.0;
  for (const EntryNormal& e : problem.Entries) {
    Entry en;
    en.I = e.I;
    en.J = e.J;
    en.Multiplicity = e.I == e.J ? 1.0 : 2.0;
    en.G.resize(m, m);
    en.B.resize(m);
    for (int a = 0; a < m; ++a) {
      en.B[a] = sc.S[a] * e.N.B[a];
      for (int b = 0; b < m; ++b) en.G(a, b) = sc.S[a] * e.N.G[a][b] * sc.S[b];
    }
    en.C = e.N.C;
    sc.Total += e.N.C;
    Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> eig(en.G, Eigen::EigenvaluesOnly);
    const double largest = eig.eigenvalues().maxCoeff();
    const double least = eig.eigenvalues().minCoeff();
    // A bound needs G^-1: refused when its conditioning leaves no digits.
    // Factorised always: an LLT never computed holds no defined state to copy.
    en.Factor.compute(en.G);
    en.Invertible = least > 1e-12 * largest && largest > 0 && en.Factor.info() == Eigen::Success;
    sc.Entries.push_back(std::move(en));
  }
  return sc;
}

Eigen::VectorXd EntryOf(const Matrices& x, const Entry& e) {
  Eigen::VectorXd v(static_cast<Eigen::Index>(x.size()));
  for (std::size_t k = 0; k < x.size(); ++k) v[static_cast<Eigen::Index>(k)] = x[k](e.I, e.J);
  return v;
}

double CostOf(const Scaled& sc, const Matrices& x) {
  double cost = 0.0;
  for (const Entry& e : sc.Entries) {
    const Eigen::VectorXd v = EntryOf(x, e);
    cost += v.dot(e.G * v) - 2.0 * e.B.dot(v) + e.C;
  }
  return cost;
}

// The gradient in the matrices' own (Frobenius) inner product.
Matrices GradientOf(const Scaled& sc, const Matrices& x) {
  Matrices grad(x.size(), Eigen::MatrixXd::Zero(sc.P, sc.P));
  for (const Entry& e : sc.Entries) {
    const Eigen::VectorXd g = 2.0 * (e.G * EntryOf(x, e) - e.B) / e.Multiplicity;
    for (std::size_t k = 0; k < x.size(); ++k) {
      grad[k](e.I, e.J) = g[static_cast<Eigen::Index>(k)];
      grad[k](e.J, e.I) = g[static_cast<Eigen::Index>(k)];
    }
  }
  return grad;
}

// The nearest positive semi-definite matrix (Frobenius): negative eigenvalues clipped to 0.
Eigen::MatrixXd Projected(const Eigen::MatrixXd& a) {
  Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> eig(0.5 * (a + a.transpose()));
  if (eig.eigenvalues().minCoeff() >= 0) return 0.5 * (a + a.transpose());
  const Eigen::VectorXd clipped = eig.eigenvalues().cwiseMax(0.0);
  return eig.eigenvectors() * clipped.asDiagonal() * eig.eigenvectors().transpose();
}

void Project(Matrices& x) {
  for (Eigen::MatrixXd& m : x) m = Projected(m);
}

bool AllSemidefinite(const Matrices& x) {
  for (const Eigen::MatrixXd& m : x) {
    Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> eig(m, Eigen::EigenvaluesOnly);
    if (eig.eigenvalues().minCoeff() < 0) return false;
  }
  return true;
}

// The Lagrangian dual at Z = the gradient at x projected onto the cone: a
// lower bound of the least cost. Infinity (no bound) when an entry's G is singular.
double LowerBoundAt(const Scaled& sc, const Matrices& z) {
  double bound = 0.0;
  for (const Entry& e : sc.Entries) {
    if (!e.Invertible) return -std::numeric_limits<double>::infinity();
    const Eigen::VectorXd a = 2.0 * e.B + e.Multiplicity * EntryOf(z, e);
    bound += e.C - 0.25 * a.dot(e.Factor.solve(a));
  }
  return bound;
}

double LowerBound(const Scaled& sc, const Matrices& x) {
  Matrices z = GradientOf(sc, x);
  Project(z);
  return LowerBoundAt(sc, z);
}

// Each entry's own least squares: the minimum without the cone.
Matrices Unconstrained(const Scaled& sc) {
  Matrices x(static_cast<std::size_t>(sc.M), Eigen::MatrixXd::Zero(sc.P, sc.P));
  for (const Entry& e : sc.Entries) {
    const Eigen::VectorXd v = e.Invertible ? Eigen::VectorXd(e.Factor.solve(e.B)) : Eigen::VectorXd(e.G.completeOrthogonalDecomposition().solve(e.B));
    for (int k = 0; k < sc.M; ++k) x[static_cast<std::size_t>(k)](e.I, e.J) = x[static_cast<std::size_t>(k)](e.J, e.I) = v[k];
  }
  return x;
}

std::vector<SillMatrix> Unscaled(const Scaled& sc, const Matrices& x) {
  std::vector<SillMatrix> b;
  for (int k = 0; k < sc.M; ++k) {
    SillMatrix m(sc.P);
    for (int i = 0; i < sc.P; ++i) {
      for (int j = i; j < sc.P; ++j) m.Set(i, j, sc.S[k] * x[static_cast<std::size_t>(k)](i, j));
    }
    b.push_back(m);
  }
  return b;
}

}  // namespace

double SemidefiniteCost(const SemidefiniteProblem& problem, const std::vector<SillMatrix>& b) {
  double cost = 0.0;
  for (const EntryNormal& e : problem.Entries) {
    for (int a = 0; a < problem.M; ++a) {
      const double xa = b[static_cast<std::size_t>(a)].At(e.I, e.J);
      cost -= 2.0 * e.N.B[a] * xa;
      for (int c = 0; c < problem.M; ++c) cost += xa * e.N.G[a][c] * b[static_cast<std::size_t>(c)].At(e.I, e.J);
    }
    cost += e.N.C;
  }
  return cost;
}

SemidefiniteSolution SolveSemidefinite(const SemidefiniteProblem& problem, double tolerance, int maxIterations,
                                       const std::vector<SillMatrix>* start) {
  const Scaled sc = ScaledOf(problem);
  SemidefiniteSolution solution;
  Matrices x = Unconstrained(sc);
  if (AllSemidefinite(x)) {
    solution.B = Unscaled(sc, x);
    solution.Cost = CostOf(sc, x);
    solution.Gap = 0.0;
    return solution;
  }
  Project(x);
  double cost = CostOf(sc, x);
  if (start && static_cast<int>(start->size()) == sc.M && (start->empty() || start->front().Size == sc.P)) {
    Matrices y(static_cast<std::size_t>(sc.M), Eigen::MatrixXd::Zero(sc.P, sc.P));
    for (int k = 0; k < sc.M; ++k) {
      for (int i = 0; i < sc.P; ++i) {
        for (int j = 0; j < sc.P; ++j) y[static_cast<std::size_t>(k)](i, j) = (*start)[static_cast<std::size_t>(k)].At(i, j) / sc.S[k];
      }
    }
    Project(y);
    const double y_cost = CostOf(sc, y);
    if (y_cost < cost) {
      x = y;
      cost = y_cost;
    }
  }
  // The gap is judged against the cost itself, but not below what rounding
  // in sums of the size of the data's own leaves.
  const double floor = kRoundingFloor * std::max(sc.Total, 1e-300);
  // ADMM on X = Y, X carrying the quadratic and Y the cone: each X step
  // solves every entry's small system exactly, so the collinear columns of
  // the structures do not slow it as they slow a gradient step; rho is
  // balanced between the primal and dual residuals.
  const std::size_t m = static_cast<std::size_t>(sc.M);
  Matrices best = x, y = x, u(m, Eigen::MatrixXd::Zero(sc.P, sc.P)), xs = x;
  double best_cost = cost, gap = std::numeric_limits<double>::infinity();
  // Every dual point's bound holds: the best one so far is kept.
  double bound = -std::numeric_limits<double>::infinity();
  double last_cost = std::numeric_limits<double>::infinity();
  double rho = 1.0;
  std::vector<Eigen::LDLT<Eigen::MatrixXd>> systems(sc.Entries.size());
  const auto factorise = [&]() {
    for (std::size_t q = 0; q < sc.Entries.size(); ++q) {
      const Entry& e = sc.Entries[q];
      systems[q].compute(2.0 * e.G + rho * e.Multiplicity * Eigen::MatrixXd::Identity(sc.M, sc.M));
    }
  };
  factorise();
  int iteration = 0;
  for (; iteration < maxIterations; ++iteration) {
    for (std::size_t q = 0; q < sc.Entries.size(); ++q) {
      const Entry& e = sc.Entries[q];
      Eigen::VectorXd rhs = 2.0 * e.B;
      for (std::size_t k = 0; k < m; ++k) rhs[static_cast<Eigen::Index>(k)] += rho * e.Multiplicity * (y[k](e.I, e.J) - u[k](e.I, e.J));
      const Eigen::VectorXd v = systems[q].solve(rhs);
      for (std::size_t k = 0; k < m; ++k) xs[k](e.I, e.J) = xs[k](e.J, e.I) = v[static_cast<Eigen::Index>(k)];
    }
    double primal = 0.0, dual = 0.0, size = 0.0;
    for (std::size_t k = 0; k < m; ++k) {
      const Eigen::MatrixXd next = Projected(xs[k] + u[k]);
      dual += (next - y[k]).squaredNorm();
      y[k] = next;
      u[k] += xs[k] - y[k];
      primal += (xs[k] - y[k]).squaredNorm();
      size += y[k].squaredNorm();
    }
    const double y_cost = CostOf(sc, y);
    if (y_cost < best_cost) {
      best_cost = y_cost;
      best = y;
    }
    if ((iteration + 1) % kGapEvery == 0) {
      // Two dual points: the scaled multiplier and the gradient's projection.
      Matrices z(m);
      for (std::size_t k = 0; k < m; ++k) z[k] = Projected(-rho * u[k]);
      bound = std::max({bound, LowerBoundAt(sc, z), LowerBound(sc, best)});
      gap = best_cost - bound;
      if (gap <= std::max(tolerance * best_cost, floor)) break;
      // No bound (a singular entry): stop where the cost no longer falls by
      // the tolerance over a round of steps and the iterates agree.
      if (std::isinf(gap) && last_cost - best_cost <= std::max(tolerance * best_cost, floor) &&
          primal <= tolerance * std::max(size, 1e-300)) {
        break;
      }
      last_cost = best_cost;
      const double r = std::sqrt(primal), d = rho * std::sqrt(dual);
      if (r > 10 * d || d > 10 * r) {
        const double factor = r > 10 * d ? 2.0 : 0.5;
        rho *= factor;
        for (Eigen::MatrixXd& uk : u) uk /= factor;
        factorise();
      }
    }
  }
  gap = best_cost - std::max(bound, LowerBound(sc, best));
  solution.B = Unscaled(sc, best);
  solution.Cost = best_cost;
  solution.Gap = std::max(0.0, gap);
  solution.Iterations = iteration;
  return solution;
}

}  // namespace kardelo::detail::lmc
