/*
 * Improves the grid's starting solutions by a continuous search over ranges, azimuth and ratio,
 * while the sills are solved anew at each trial point. RefineAll hands each start to Refine, which
 * runs Levenberg-Marquardt on a packed vector, polishes the result one parameter at a time, and
 * keeps a new point only when its cost is lower. Element a of the packed vector, of the steps and
 * of the grid's axes is the same parameter, so the three must stay in one order.
 */
#include "core/models/detail/NestedRefine.h"

#include <Eigen/Core>
#include <unsupported/Eigen/NonLinearOptimization>
#include <unsupported/Eigen/NumericalDiff>
#include <boost/math/tools/minima.hpp>

#include <algorithm>
#include <cmath>

#include "core/models/NestedFit.h"

namespace kardelo::detail::nested {
namespace {

constexpr double kDegrees = 57.295779513082320876798154814105170332405472466564;
constexpr int kBrentBits = 40;
constexpr int kBrentSweeps = 2;

// The searched parameters as an unconstrained vector: log range, azimuth in
// radians, and v with ratio exp(-|v|).
struct Packing {
  const Problem* Pr;
  const Grid* G;
  double LogLow, LogHigh;
  Point Base;

  // Takes logarithms of the range and ratio, so both must be greater than 0.
  Eigen::VectorXd Pack(const Point& p) const {
    Eigen::VectorXd v(static_cast<Eigen::Index>(G->Axes.size()));
    for (std::size_t a = 0; a < G->Axes.size(); ++a) {
      const Eigen::Index k = static_cast<Eigen::Index>(a);
      switch (G->Axes[a].What) {
        case Axis::Range:
          v[k] = std::log(p.Range[G->Axes[a].Structure]);
          break;
        case Axis::Azimuth:
          v[k] = p.Azimuth / kDegrees;
          break;
        case Axis::Ratio:
          v[k] = -std::log(p.Ratio);
          break;
      }
    }
    return v;
  }

  // Starts from Base, so a parameter without an axis keeps its value there. Any vector gives a
  // usable point, since the minimisers know no bounds.
  Point Unpack(const Eigen::VectorXd& v) const {
    Point p = Base;
    for (std::size_t a = 0; a < G->Axes.size(); ++a) {
      const double x = v[static_cast<Eigen::Index>(a)];
      switch (G->Axes[a].What) {
        case Axis::Range:
          // Beyond the limits the range stays at the nearer one, so the cost is flat there; a
          // value that is not finite goes to the upper limit.
          p.Range[G->Axes[a].Structure] = std::exp(std::clamp(std::isfinite(x) ? x : LogHigh, LogLow, LogHigh));
          break;
        case Axis::Azimuth:
          p.Azimuth = std::isfinite(x) ? x * kDegrees : 0.0;
          break;
        case Axis::Ratio:
          // The sign of x does not matter: 0.693 and -0.693 both give a ratio of about 0.5. This
          // keeps the ratio at most 1, and the floor keeps it above 0.
          p.Ratio = std::max(1e-6, std::exp(-std::fabs(std::isfinite(x) ? x : 0.0)));
          break;
      }
    }
    return p;
  }
};

// The residuals whose squares sum to the criterion, for Levenberg-Marquardt.
struct Residuals {
  using Scalar = double;
  enum { InputsAtCompileTime = Eigen::Dynamic, ValuesAtCompileTime = Eigen::Dynamic };
  using InputType = Eigen::VectorXd;
  using ValueType = Eigen::VectorXd;
  using JacobianType = Eigen::MatrixXd;

  const Problem* Pr;
  const SolveAtVector* Solve;
  int Inputs;
  int Values;

  int inputs() const { return Inputs; }
  int values() const { return Values; }
  int operator()(const Eigen::VectorXd& v, Eigen::VectorXd& r) const {
    const Problem& pr = *Pr;
    const Solution s = (*Solve)(v);
    const Columns cols = ColumnsAt(pr, s.At);
    // Entries past the last bin stay 0 and add nothing to the sum of squares.
    r.setZero(Values);
    for (std::size_t j = 0; j < cols.size(); ++j) {
      const FitSample& sample = pr.D->Samples[j];
      const double model = ModelValue(pr, cols[j], s.X);
      double value = 0.0;
      if (pr.Weights == Weighting::Cressie) {
        // With 100 pairs, G = 1.2 and model 1 the residual is 10 * 0.2 = 2. The penalty of 1e150
        // is large, yet its square, 1e300, still fits a double.
        value = model > 0 ? std::sqrt(sample.Pairs) * (sample.G / model - 1.0) : (sample.G == 0.0 ? 0.0 : 1e150);
      } else {
        value = std::sqrt(sample.Weight) * (sample.G - model);
      }
      r[static_cast<Eigen::Index>(j)] = std::isfinite(value) ? value : 1e150;
    }
    return 0;
  }
};

}  // namespace

void MinimiseResiduals(const Problem& pr, int n, const SolveAtVector& solveAt, Eigen::VectorXd& v) {
  // Eigen's solver refuses fewer residuals than parameters, so the count is raised to n: 3 bins
  // and 5 parameters give 5 residuals, two of them 0.
  Residuals residuals{&pr, &solveAt, n, std::max<int>(n, static_cast<int>(pr.D->Samples.size()))};
  Eigen::NumericalDiff<Residuals> numeric(residuals);
  Eigen::LevenbergMarquardt<Eigen::NumericalDiff<Residuals>> lm(numeric);
  lm.parameters.maxfev = 200 * (n + 1);
  lm.parameters.xtol = 1e-12;
  lm.parameters.ftol = 1e-14;
  lm.minimize(v);
}

namespace {

// Levenberg-Marquardt from `start`, then Brent along each parameter within
// one grid step each side, twice over: the best point met.
Solution Refine(const Packing& packing, const Solution& start, const std::vector<double>& steps) {
  const Problem& pr = *packing.Pr;
  Solution best = start;
  const int n = static_cast<int>(packing.G->Axes.size());
  if (n == 0) return best;
  Eigen::VectorXd v = packing.Pack(start.At);
  MinimiseResiduals(pr, n, [&](const Eigen::VectorXd& w) { return SolveAt(pr, packing.Unpack(w)); }, v);
  // The minimiser leaves only a vector, so the point is solved once more to get its sills and
  // cost.
  Solution after = SolveAt(pr, packing.Unpack(v));
  if (after.Cost < best.Cost) best = after;

  // Reads `best` at the time of the call, so each line search starts from the gains of those
  // before it.
  const auto cost_along = [&](int a, double x) {
    Eigen::VectorXd w = packing.Pack(best.At);
    w[a] = x;
    return SolveAt(pr, packing.Unpack(w)).Cost;
  };
  for (int sweep = 0; sweep < kBrentSweeps; ++sweep) {
    for (int a = 0; a < n; ++a) {
      const double centre = packing.Pack(best.At)[a];
      // Set afresh for each search, because Boost overwrites it with the number of iterations
      // used.
      std::uintmax_t iterations = 100;
      const auto [x, fx] = boost::math::tools::brent_find_minima([&](double t) { return cost_along(a, t); }, centre - steps[a],
                                                                 centre + steps[a], kBrentBits, iterations);
      if (fx < best.Cost) {
        Eigen::VectorXd w = packing.Pack(best.At);
        w[a] = x;
        // Brent returns just the position and its cost; solving there again gives the full
        // solution to store.
        const Solution moved = SolveAt(pr, packing.Unpack(w));
        if (moved.Cost < best.Cost) best = moved;
      }
    }
  }
  return best;
}

// The grid's step on each axis in packed units.
std::vector<double> PackedSteps(const Grid& grid) {
  std::vector<double> steps;
  for (const Axis& axis : grid.Axes) {
    const double n = static_cast<double>(axis.Values.size());
    switch (axis.What) {
      case Axis::Range:
        // Ranges from 10 to 1000 in 5 values give log(100) / 4, about 1.15. A single value has no
        // spacing, so 0.5 stands in.
        steps.push_back(n > 1 ? (std::log(axis.Values.back()) - std::log(axis.Values.front())) / (n - 1) : 0.5);
        break;
      case Axis::Azimuth:
        // Divides by n, not n - 1, because the azimuths wrap around: 12 of them lie 15 degrees
        // apart, about 0.262 radians.
        steps.push_back(180.0 / n / kDegrees);
        break;
      case Axis::Ratio:
        steps.push_back(n > 1 ? -std::log(kRatioLow) / (n - 1) : 0.5);
        break;
    }
  }
  return steps;
}

}  // namespace

std::vector<Solution> RefineAll(const Problem& pr, const Grid& grid, double logLow, double logHigh, const std::vector<Solution>& starts) {
  // `starts` must not be empty: its first entry supplies the parameters the grid does not search,
  // for the later starts too.
  const Packing packing{&pr, &grid, logLow, logHigh, starts.front().At};
  const std::vector<double> steps = PackedSteps(grid);
  std::vector<Solution> refined;
  for (const Solution& start : starts) refined.push_back(Refine(packing, start, steps));
  // Refinement can change the order of the starts, so they are sorted again; starts that reach the
  // same minimum all stay in the list.
  std::sort(refined.begin(), refined.end(), [](const Solution& a, const Solution& b) { return a.Cost < b.Cost; });
  return refined;
}

}  // namespace kardelo::detail::nested
