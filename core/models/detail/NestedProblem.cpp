/*
 * Solves the linear half of a nested fit: at given ranges, azimuth and ratio, it finds the nugget
 * and sills that fit the scaled bins best. SolveAt drives it: ColumnsAt turns the point into shape
 * values per bin, NormalOf sums them into normal equations, SolveWithHolds solves these for the
 * coefficients not held, and Criterion scores the result. Column 0 is the nugget and column i + 1
 * is structure i throughout, so holds, columns and coefficients share one index.
 */
#include "core/models/detail/NestedProblem.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kardelo::detail::nested {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr int kReweightings = 30;

// The held coefficients: nugget first, then each partial sill.
std::array<std::optional<double>, kColumns> Holds(const Problem& pr) {
  std::array<std::optional<double>, kColumns> held;
  held[0] = pr.HeldNugget;
  for (int i = 0; i < pr.K; ++i) held[i + 1] = pr.HeldSill[i];
  return held;
}

// With these sums the weighted squared error of coefficients x is C - 2 B.x + x.G x, so solving
// needs no second pass over the bins.
Normal NormalOf(const Problem& pr, const Columns& cols, const std::vector<double>& weights) {
  Normal n;
  const int columns = pr.K + 1;
  for (std::size_t j = 0; j < cols.size(); ++j) {
    const double w = weights[j];
    const double g = pr.D->Samples[j].G;
    n.C += w * g * g;
    for (int a = 0; a < columns; ++a) {
      n.B[a] += w * cols[j][a] * g;
      for (int b = 0; b <= a; ++b) n.G[a][b] += w * cols[j][a] * cols[j][b];
    }
  }
  for (int a = 0; a < columns; ++a) {
    for (int b = 0; b < a; ++b) n.G[b][a] = n.G[a][b];
  }
  return n;
}

// The exact criterion on the scaled data.
double Criterion(const Problem& pr, const Columns& cols, const Coefficients& x) {
  const double sum = CriterionSum(pr.D->Samples, pr.Weights, [&](std::size_t j) {
    const double model = ModelValue(pr, cols[j], x);
    return BinFit{model, pr.D->Samples[j].G - model};
  });
  // A NaN or overflowing sum counts as infinity, so it loses to any finite cost.
  return std::isfinite(sum) ? sum : kInf;
}

}  // namespace

std::vector<std::array<double, kMaxStructures>> Stretches(const Problem& pr, const Point& p) {
  std::vector<std::array<double, kMaxStructures>> s(std::max<std::size_t>(1, pr.D->Azimuths.size()));
  for (std::size_t d = 0; d < pr.D->Azimuths.size(); ++d) {
    for (int i = 0; i < pr.K; ++i) {
      // A structure's own anisotropy goes first, then the ready-made shared stretches, and only
      // then the azimuth and ratio of the point.
      if (pr.Own[i]) s[d][i] = StretchFactor(*pr.Own[i], pr.D->Azimuths[d]);
      else if (pr.UsesShared[i] && !pr.SharedStretch.empty()) s[d][i] = pr.SharedStretch[d];
      else if (pr.UsesShared[i]) s[d][i] = StretchFactor({p.Azimuth, p.Ratio}, pr.D->Azimuths[d]);
      else s[d][i] = 1.0;
    }
  }
  return s;
}

double ShapeAt(const Problem& pr, int i, const FitSample& sample, double stretch, double range) {
  return pr.Formulas[i]->Shape(sample.H * stretch, range);
}

Columns ColumnsAt(const Problem& pr, const Point& p) {
  const auto stretch = Stretches(pr, p);
  Columns cols(pr.D->Samples.size());
  for (std::size_t j = 0; j < cols.size(); ++j) {
    const FitSample& s = pr.D->Samples[j];
    cols[j].fill(0.0);
    cols[j][0] = 1.0;
    for (int i = 0; i < pr.K; ++i) {
      cols[j][i + 1] = ShapeAt(pr, i, s, s.Direction >= 0 ? stretch[s.Direction][i] : 1.0, p.Range[i]);
    }
  }
  return cols;
}

double SolveWithHolds(const Problem& pr, const Normal& full, Coefficients& x) {
  const auto held = Holds(pr);
  const int columns = pr.K + 1;
  int free_index[kColumns];
  int p = 0;
  Normal reduced;
  reduced.C = full.C;
  for (int a = 0; a < columns; ++a) {
    if (!held[a]) {
      free_index[p++] = a;
      continue;
    }
    const double v = *held[a];
    // Held values turn part of the quadratic into a constant: with C = 10, B = 2, G = 4 and one
    // hold of 1.5 it becomes 10 - 6 + 9 = 13. Two different holds meet twice, as (a, b) and (b,
    // a), which gives their cross term its factor 2.
    reduced.C -= 2 * full.B[a] * v;
    for (int b = 0; b < columns; ++b) {
      if (held[b]) reduced.C += v * full.G[a][b] * *held[b];
    }
  }
  for (int a = 0; a < p; ++a) {
    reduced.B[a] = full.B[free_index[a]];
    for (int b = 0; b < columns; ++b) {
      // Takes out what the holds already explain; otherwise the free coefficients would fit that
      // part again.
      if (held[b]) reduced.B[a] -= full.G[free_index[a]][b] * *held[b];
    }
    for (int b = 0; b < p; ++b) reduced.G[a][b] = full.G[free_index[a]][free_index[b]];
  }
  Coefficients z;
  const double value = NonNegativeMinimum(reduced, p, z);
  x.fill(0.0);
  for (int a = 0; a < columns; ++a) x[a] = held[a] ? *held[a] : 0.0;
  for (int a = 0; a < p; ++a) x[free_index[a]] = z[a];
  return value;
}

double ModelValue(const Problem& pr, const Coefficients& col, const Coefficients& x) {
  double value = 0.0;
  for (int a = 0; a <= pr.K; ++a) value += x[a] * col[a];
  return value;
}

Solution SolveAt(const Problem& pr, const Point& p) {
  Solution s;
  s.At = p;
  const Columns cols = ColumnsAt(pr, p);
  const std::size_t m = cols.size();
  std::vector<double> weights(m);
  const bool cressie = pr.Weights == Weighting::Cressie;
  for (std::size_t j = 0; j < m; ++j) weights[j] = cressie ? pr.D->Samples[j].GridWeight : pr.D->Samples[j].Weight;
  Coefficients x;
  SolveWithHolds(pr, NormalOf(pr, cols, weights), x);
  s.X = x;
  s.Cost = Criterion(pr, cols, x);
  if (!cressie) return s;
  for (int round = 0; round < kReweightings; ++round) {
    for (std::size_t j = 0; j < m; ++j) {
      const double model = ModelValue(pr, cols[j], x);
      // Keeps the weight finite where the model is near zero by using the bin's own value: 50
      // pairs with G = 0.2 and model 0 weigh 50 / 0.04 = 1250.
      const double base = model > 1e-3 ? model : std::max(std::fabs(pr.D->Samples[j].G), 1e-3);
      weights[j] = pr.D->Samples[j].Pairs / (base * base);
    }
    SolveWithHolds(pr, NormalOf(pr, cols, weights), x);
    const double cost = Criterion(pr, cols, x);
    // Stops once a round gains less than about 1e-12 of the cost, or raises it. A tiny gain is
    // still kept, so the result is the cheapest round met, not simply the last.
    if (!(cost < s.Cost * (1 - 1e-12))) {
      if (cost < s.Cost) {
        s.X = x;
        s.Cost = cost;
      }
      break;
    }
    s.X = x;
    s.Cost = cost;
  }
  return s;
}

std::vector<double> FittedValues(const Problem& pr, const Solution& s) {
  const Columns cols = ColumnsAt(pr, s.At);
  std::vector<double> values(cols.size());
  for (std::size_t j = 0; j < cols.size(); ++j) values[j] = ModelValue(pr, cols[j], s.X);
  return values;
}

// Two fits are one when their model values at every fitted bin agree.
bool SameFit(const std::vector<double>& a, const std::vector<double>& b, double tolerance) {
  for (std::size_t j = 0; j < a.size(); ++j) {
    // Written as a negation so that a NaN difference makes the fits distinct. `b` needs at least
    // as many values as `a`.
    if (!(std::fabs(a[j] - b[j]) <= tolerance)) return false;
  }
  return true;
}

}  // namespace kardelo::detail::nested
