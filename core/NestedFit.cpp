/*
 * Fits a nugget and up to three nested structures to the bins of a variogram by weighted least
 * squares. FitNestedModel checks the request, Prepare scales the usable bins, and SearchGrid rates
 * a grid of ranges, azimuths and ratios; for each such point the nugget and partial sills follow
 * from a non-negative linear solve. Refine improves the best distinct grid minima, and the winner
 * is scaled back into the data's units. Data must outlive the Problem that points to it, and
 * Problem and Grid the Packing that points to them.
 */
#include "core/NestedFit.h"

#include <Eigen/Core>
#include <unsupported/Eigen/NonLinearOptimization>
#include <unsupported/Eigen/NumericalDiff>
#include <boost/math/tools/minima.hpp>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <limits>
#include <numeric>

#include "core/ModelTable.h"
#include "core/NumberFormat.h"

namespace kardelo {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kDegrees = 57.295779513082320876798154814105170332405472466564;
constexpr double kRangeLowFactor = 0.25;   // times the smallest fitted distance
constexpr double kRangeHighFactor = 10.0;  // times the largest
// Grid points per free range, by the number of structures: the grid's size
// (about 10^5 points isotropic, 10^6 with azimuth and ratio) keeps a fit
// well under a second while the refinement gives the digits.
constexpr int kIsotropicSteps[] = {0, 240, 96, 40};
// Both tables are indexed by the number of structures, so a larger kMaxStructures needs a further
// entry in each. Three structures cost 40³ = 64,000 points without an anisotropy search, and 14³ *
// 36 * 12 = 1,185,408 with azimuth and ratio.
constexpr int kAnisotropicSteps[] = {0, 64, 32, 14};
constexpr int kAzimuthSteps = 36;  // 5 degrees
constexpr int kRatioSteps = 12;
constexpr int kCandidates = 6;          // grid minima refined
constexpr int kCandidatesExamined = 4000;  // plateaus (a structure of partial sill 0) repeat one fit
constexpr int kBrentBits = 40;
constexpr int kBrentSweeps = 2;
constexpr int kReweightings = 30;
constexpr int kColumns = kMaxStructures + 1;  // the nugget and the partial sills

using Vector4 = std::array<double, kColumns>;

// One bin as the fit sees it, scaled: h and g divided by their largest values.
struct Sample {
  double H, G, Pairs;
  double Weight;      // of the weighted sum of squares (1 for Cressie)
  double GridWeight;  // of the grid's linear solve (Cressie: n / g^2)
  int Direction;      // index into Data::Azimuths; -1: omnidirectional
};

struct Data {
  std::vector<Sample> Samples;
  std::vector<double> Azimuths;
  double HScale = 1.0;
  double GScale = 1.0;
  double SsScale = 1.0;  // the criterion in the data's units per scaled unit
  double HMin = 1.0;     // the smallest distance, scaled
};

void AddNote(std::string& notes, const std::string& note) {
  if (note.empty()) return;
  if (!notes.empty()) notes += " ";
  notes += note;
}

double Clamped(double value) {
  // NaN can come from a product such as infinity times 0. The comparisons of std::clamp would not
  // catch it, so it is turned into 0 first.
  if (std::isnan(value)) return 0.0;
  return std::clamp(value, -DBL_MAX, DBL_MAX);
}

// The bins 1..BinCount of `bins` with at least MinPairs pairs and finite
// values; counts of those left out.
struct Taken {
  int ZeroDistance = 0;
  int Overflowing = 0;
};

void TakeBins(const Variogram& variogram, const std::vector<LagBin>& bins, int direction, const NestedFitOptions& options,
              Data& d, Taken& taken) {
  // At least one pair is required even when MinPairs is 0 or negative, so an empty bin is never
  // fitted.
  const std::int64_t min_pairs = std::max<std::int64_t>(1, options.MinPairs);
  // Bin 0 is passed over, and the size test covers a bin list shorter than the grid announces.
  for (std::int32_t k = 1; k <= variogram.Grid.BinCount && static_cast<std::size_t>(k) < bins.size(); ++k) {
    const LagBin& bin = bins[static_cast<std::size_t>(k)];
    if (bin.PairCount < min_pairs) continue;
    if (!std::isfinite(bin.MeanDistance) || !std::isfinite(bin.Semivariance)) {
      ++taken.Overflowing;
      continue;
    }
    // The weight n/h² would divide by zero at distance 0. The other weightings keep such a bin.
    if (options.Weights == Weighting::PairsOverH2 && !(bin.MeanDistance > 0)) {
      ++taken.ZeroDistance;
      continue;
    }
    // The weights stay 0 here because they depend on the scales, which Prepare knows only after
    // every bin has been taken.
    d.Samples.push_back({bin.MeanDistance, bin.Semivariance, static_cast<double>(bin.PairCount), 0.0, 0.0, direction});
  }
}

// The scaled samples of the bins a fit uses; nullopt (with the reason in
// `why`) when there are none. `why` may also hold a note.
std::optional<Data> Prepare(const Variogram& variogram, const NestedFitOptions& options, bool directional, std::string& why) {
  Data d;
  Taken taken;
  if (directional) {
    // Each sample stores i as its Direction and later looks up its azimuth by it, so Azimuths must
    // keep the order of variogram.Directions.
    for (std::size_t i = 0; i < variogram.Directions.size(); ++i) {
      d.Azimuths.push_back(variogram.Directions[i].Azimuth);
      TakeBins(variogram, variogram.Directions[i].Bins, static_cast<int>(i), options, d, taken);
    }
  } else {
    TakeBins(variogram, variogram.Bins, -1, options, d, taken);
  }
  const std::int64_t min_pairs = std::max<std::int64_t>(1, options.MinPairs);
  // Overflow is tested first: with no samples left, it says more about the data than a lack of
  // pairs would.
  if (d.Samples.empty() && taken.Overflowing > 0) {
    why = "The semivariances of the bins are beyond the range of numbers (the values are too large to square): "
          "nothing to fit. Express the values in larger units.";
    return std::nullopt;
  }
  if (d.Samples.empty()) {
    why = min_pairs > 1 ? "No bin has at least " + std::to_string(min_pairs) + " pairs: nothing to fit."
                        : "No bin has pairs: nothing to fit.";
    return std::nullopt;
  }
  // With samples present, why carries a note about left-out bins instead of an error; the caller
  // tells the two apart by the returned optional.
  if (taken.ZeroDistance > 0) why = "Bins at distance 0 were left out (their weight n/h\xC2\xB2 is infinite).";
  if (taken.Overflowing > 0) {
    AddNote(why, std::to_string(taken.Overflowing) + (taken.Overflowing == 1 ? " bin was" : " bins were") +
                     " left out: their semivariances are beyond the range of numbers.");
  }
  double h_max = 0, g_max = 0;
  for (const Sample& s : d.Samples) {
    h_max = std::max(h_max, s.H);
    g_max = std::max(g_max, std::fabs(s.G));
  }
  // Dividing by the largest distance and the largest absolute semivariance puts both on a scale
  // whose maximum is 1, so that fixed limits used later, such as 1e-3 for a semivariance or 1e-6
  // for a range, mean the same for any data. All-zero data keep the scale 1 and are not divided by
  // 0.
  d.HScale = h_max > 0 ? h_max : 1.0;
  d.GScale = g_max > 0 ? g_max : 1.0;
  d.HMin = 1.0;
  for (Sample& s : d.Samples) {
    s.H /= d.HScale;
    s.G /= d.GScale;
    // HMin starts at 1, the largest scaled distance. Samples at distance 0 are passed over, so
    // they do not pull the lower end of the searched ranges down to its floor.
    if (s.H > 0) d.HMin = std::min(d.HMin, s.H);
    switch (options.Weights) {
      case Weighting::PairsOverH2:
        s.Weight = s.Pairs / (s.H * s.H);
        break;
      case Weighting::Pairs:
        s.Weight = s.Pairs;
        break;
      case Weighting::Ordinary:
      case Weighting::Cressie:
        s.Weight = 1.0;
        break;
    }
    // Cressie's sum is n (g - model)^2 / model^2: near the optimum the model
    // is about g, which gives the grid its weights.
    const double g = std::max(std::fabs(s.G), 1e-3);
    s.GridWeight = options.Weights == Weighting::Cressie ? s.Pairs / (g * g) : s.Weight;
  }
  // Scaling shrank a squared residual by GScale² and raised an n/h² weight by HScale². With GScale
  // 2 and HScale 100, a scaled cost of 5 is 5 * 4 / 10,000 = 0.002 in the data's units. Cressie's
  // criterion is built from ratios and needs no factor.
  d.SsScale = options.Weights == Weighting::Cressie ? 1.0 : d.GScale * d.GScale;
  if (options.Weights == Weighting::PairsOverH2) d.SsScale /= d.HScale * d.HScale;
  return d;
}

// The fit as posed on the scaled data.
struct Problem {
  // Not owned: the Data must live as long as the Problem and its copies.
  const Data* D = nullptr;
  Weighting Weights = Weighting::PairsOverH2;
  int K = 0;  // structures
  std::array<Model, kMaxStructures> Types{};
  std::array<const ModelFormula*, kMaxStructures> Formulas{};
  std::array<std::optional<Anisotropy>, kMaxStructures> Own;  // held, per structure
  std::array<bool, kMaxStructures> UsesShared{};
  // Held nugget, sills and ranges are stored in scaled units; no value means that the parameter is
  // free.
  std::optional<double> HeldNugget;
  std::array<std::optional<double>, kMaxStructures> HeldSill;
  std::array<std::optional<double>, kMaxStructures> HeldRange;
  bool Directional = false;
  bool SearchAzimuth = false;
  bool SearchRatio = false;
  Anisotropy Shared;  // the shared anisotropy where it is not searched
  bool HasShared = false;
  // Structures that may trade places (same type, nothing held, no own
  // anisotropy): the grid computes one order of their ranges only.
  std::array<int, kMaxStructures> Group{};
};

// The nonlinear parameters, scaled.
struct Point {
  std::array<double, kMaxStructures> Range{};
  double Azimuth = 0.0;
  double Ratio = 1.0;
};

// Per sample, the columns of the linear part: 1 (the nugget) and each
// structure's shape.
using Columns = std::vector<Vector4>;

// The stretch of structure i in each direction at `p`.
std::vector<std::array<double, kMaxStructures>> Stretches(const Problem& pr, const Point& p) {
  // An omnidirectional fit has no azimuths and gets one unused row, since ColumnsAt takes 1 as the
  // stretch of a sample whose Direction is -1.
  std::vector<std::array<double, kMaxStructures>> s(std::max<std::size_t>(1, pr.D->Azimuths.size()));
  for (std::size_t d = 0; d < pr.D->Azimuths.size(); ++d) {
    for (int i = 0; i < pr.K; ++i) {
      // A structure's own anisotropy wins over the shared one; with neither, distances stay as
      // they are.
      if (pr.Own[i]) s[d][i] = StretchFactor(*pr.Own[i], pr.D->Azimuths[d]);
      else if (pr.UsesShared[i]) s[d][i] = StretchFactor({p.Azimuth, p.Ratio}, pr.D->Azimuths[d]);
      else s[d][i] = 1.0;
    }
  }
  return s;
}

double ShapeAt(const Problem& pr, int i, const Sample& sample, double stretch, double range) {
  // An anisotropy is applied by lengthening the distance, not by shortening the range: across the
  // major axis at ratio 0.5, the stretch is 2 and a lag of 0.3 is seen as 0.6.
  return pr.Formulas[i]->Shape(sample.H * stretch, range);
}

Columns ColumnsAt(const Problem& pr, const Point& p) {
  const auto stretch = Stretches(pr, p);
  Columns cols(pr.D->Samples.size());
  for (std::size_t j = 0; j < cols.size(); ++j) {
    const Sample& s = pr.D->Samples[j];
    cols[j].fill(0.0);
    // Column 0 is the nugget's and column i + 1 belongs to structure i; Holds, ModelValue and
    // SearchGrid all count on this layout.
    cols[j][0] = 1.0;
    for (int i = 0; i < pr.K; ++i) {
      cols[j][i + 1] = ShapeAt(pr, i, s, s.Direction >= 0 ? stretch[s.Direction][i] : 1.0, p.Range[i]);
    }
  }
  return cols;
}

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
double NonNegativeMinimum(const Normal& n, int p, Vector4& x) {
  x.fill(0.0);
  // The empty subset, with every coefficient 0, costs C and is the value to beat.
  double best = n.C;
  const int full = (1 << p) - 1;
  // Bits set in mask name the unknowns in the subset. Four unknowns give 15 solves at most; mask 5
  // (binary 0101), for example, solves for unknowns 0 and 2 and leaves the others at 0. The full
  // set comes first because its feasible solution ends the search.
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
          // The pivot is what remains of a column after the earlier ones are taken out. Below
          // 1e-12 of its diagonal entry it is rounding noise, as when two structures have the same
          // shape column; the negated tests catch NaN too.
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
    // Forward substitution gives y from L y = b, then back substitution gives z from L' z = y.
    for (int a = 0; a < q; ++a) {
      double sum = n.B[index[a]];
      for (int c = 0; c < a; ++c) sum -= l[a][c] * y[c];
      y[a] = sum / l[a][a];
    }
    bool feasible = true;
    for (int a = q - 1; a >= 0; --a) {
      double sum = y[a];
      for (int c = a + 1; c < q; ++c) sum -= l[c][a] * z[c];
      z[a] = sum / l[a][a];
      feasible = feasible && z[a] >= 0;
    }
    if (!feasible) continue;
    double value = n.C;
    // At a solution of the normal equations x'Gx equals b'x, so the criterion reduces to C - b'x.
    for (int a = 0; a < q; ++a) value -= n.B[index[a]] * z[a];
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

// The held coefficients: nugget first, then each partial sill.
std::array<std::optional<double>, kColumns> Holds(const Problem& pr) {
  std::array<std::optional<double>, kColumns> held;
  held[0] = pr.HeldNugget;
  for (int i = 0; i < pr.K; ++i) held[i + 1] = pr.HeldSill[i];
  return held;
}

// Solves the full normal equations (over 1 + K columns) with the holds:
// held columns move to the constant side. Returns the minimum and the
// coefficients of every column.
double SolveWithHolds(const Problem& pr, const Normal& full, Vector4& x) {
  const auto held = Holds(pr);
  const int columns = pr.K + 1;
  int free_index[kColumns];
  int p = 0;
  Normal reduced;
  reduced.C = full.C;
  // With x split into free and held parts, a held value v moves -2bv and the products of held with
  // held into C, and its product with each free column into B. A held nugget of 0.1, for example,
  // takes 0.1 times the nugget entry of each free row off B.
  for (int a = 0; a < columns; ++a) {
    if (!held[a]) {
      free_index[p++] = a;
      continue;
    }
    const double v = *held[a];
    reduced.C -= 2 * full.B[a] * v;
    for (int b = 0; b < columns; ++b) {
      if (held[b]) reduced.C += v * full.G[a][b] * *held[b];
    }
  }
  for (int a = 0; a < p; ++a) {
    reduced.B[a] = full.B[free_index[a]];
    for (int b = 0; b < columns; ++b) {
      if (held[b]) reduced.B[a] -= full.G[free_index[a]][b] * *held[b];
    }
    for (int b = 0; b < p; ++b) reduced.G[a][b] = full.G[free_index[a]][free_index[b]];
  }
  Vector4 z;
  const double value = NonNegativeMinimum(reduced, p, z);
  x.fill(0.0);
  for (int a = 0; a < columns; ++a) x[a] = held[a] ? *held[a] : 0.0;
  for (int a = 0; a < p; ++a) x[free_index[a]] = z[a];
  return value;
}

Normal NormalOf(const Problem& pr, const Columns& cols, const std::vector<double>& weights) {
  Normal n;
  const int columns = pr.K + 1;
  for (std::size_t j = 0; j < cols.size(); ++j) {
    const double w = weights[j];
    const double g = pr.D->Samples[j].G;
    n.C += w * g * g;
    for (int a = 0; a < columns; ++a) {
      n.B[a] += w * cols[j][a] * g;
      // Only the lower triangle is summed; the loop further down mirrors it.
      for (int b = 0; b <= a; ++b) n.G[a][b] += w * cols[j][a] * cols[j][b];
    }
  }
  for (int a = 0; a < columns; ++a) {
    for (int b = 0; b < a; ++b) n.G[b][a] = n.G[a][b];
  }
  return n;
}

double ModelValue(const Problem& pr, const Vector4& col, const Vector4& x) {
  double value = 0.0;
  for (int a = 0; a <= pr.K; ++a) value += x[a] * col[a];
  return value;
}

// The exact criterion on the scaled data.
double Criterion(const Problem& pr, const Columns& cols, const Vector4& x) {
  double sum = 0.0;
  for (std::size_t j = 0; j < cols.size(); ++j) {
    const Sample& s = pr.D->Samples[j];
    const double model = ModelValue(pr, cols[j], x);
    if (pr.Weights == Weighting::Cressie) {
      // Cressie's sum divides by the model, so a model value that is not above 0, against data
      // that are not 0, makes the whole point inadmissible.
      if (!(model > 0)) {
        if (s.G == 0.0) continue;  // 0 / 0: a zero model where the data are zero fits them
        return kInf;
      }
      const double r = s.G / model - 1.0;
      sum += s.Pairs * r * r;
    } else {
      const double r = s.G - model;
      sum += s.Weight * r * r;
    }
  }
  // An overflow or NaN becomes infinity, so that it loses every cost comparison.
  return std::isfinite(sum) ? sum : kInf;
}

struct Solution {
  Point At;
  Vector4 X{};
  double Cost = kInf;
};

// The best linear part at `p`: exact for the least-squares weightings; for
// Cressie, reweighted least squares from the grid's weights until the
// exact criterion stops falling.
Solution SolveAt(const Problem& pr, const Point& p) {
  Solution s;
  s.At = p;
  const Columns cols = ColumnsAt(pr, p);
  const std::size_t m = cols.size();
  std::vector<double> weights(m);
  const bool cressie = pr.Weights == Weighting::Cressie;
  for (std::size_t j = 0; j < m; ++j) weights[j] = cressie ? pr.D->Samples[j].GridWeight : pr.D->Samples[j].Weight;
  Vector4 x;
  // This first solve is final for the least-squares weightings and gives Cressie its starting
  // model.
  SolveWithHolds(pr, NormalOf(pr, cols, weights), x);
  s.X = x;
  s.Cost = Criterion(pr, cols, x);
  if (!cressie) return s;
  for (int round = 0; round < kReweightings; ++round) {
    for (std::size_t j = 0; j < m; ++j) {
      const double model = ModelValue(pr, cols[j], x);
      // Weights n / model² taken from the previous model turn the next solve into Cressie's sum
      // once the model stops changing. A model value too close to 0 is replaced by the bin's own
      // semivariance, at least 1e-3, so no weight exceeds n * 1e6.
      const double base = model > 1e-3 ? model : std::max(std::fabs(pr.D->Samples[j].G), 1e-3);
      weights[j] = pr.D->Samples[j].Pairs / (base * base);
    }
    SolveWithHolds(pr, NormalOf(pr, cols, weights), x);
    const double cost = Criterion(pr, cols, x);
    // The exact criterion can rise from one round to the next, so the loop goes on only while a
    // round lowers the cost by more than 1e-12 of it; a smaller gain is kept but ends the loop.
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

// One searched parameter.
struct Axis {
  enum Kind { Range, Azimuth, Ratio } What;
  int Structure = -1;  // for Range
  std::vector<double> Values;
};

// The search grid and its criterion at every point.
struct Grid {
  std::vector<Axis> Axes;
  std::vector<std::size_t> Strides;
  std::vector<double> Values;  // scaled criterion; indexed by the axes' indices times strides
  std::size_t Size = 1;
};

std::vector<double> LogSpaced(double low, double high, int steps) {
  std::vector<double> values(static_cast<std::size_t>(steps));
  for (int i = 0; i < steps; ++i) {
    // Neighbours have equal ratios: from 1 to 100 in 3 steps gives 1, 10, 100. Both ends must be
    // above 0, and a high end below the low one gives falling values, as the ratio axis uses.
    values[static_cast<std::size_t>(i)] = steps == 1 ? low : std::exp(std::log(low) + (std::log(high) - std::log(low)) * i / (steps - 1));
  }
  return values;
}

Grid MakeGrid(const Problem& pr, double range_low, double range_high, SearchBox& box) {
  Grid grid;
  const bool anisotropic = pr.SearchAzimuth || pr.SearchRatio;
  const int steps = (anisotropic ? kAnisotropicSteps : kIsotropicSteps)[pr.K];
  // The range axes must be added first. Their strides are then the smallest, so all range
  // combinations at one azimuth and ratio lie side by side, which SearchGrid's block copy relies
  // on.
  for (int i = 0; i < pr.K; ++i) {
    if (pr.HeldRange[i]) continue;
    grid.Axes.push_back({Axis::Range, i, LogSpaced(range_low, range_high, steps)});
    box.RangeSteps = steps;
  }
  if (pr.SearchAzimuth) {
    Axis axis{Axis::Azimuth, -1, {}};
    // This gives 0, 5, ..., 175 degrees: an axis repeats after 180, so 180 itself would double the
    // first point.
    for (int a = 0; a < kAzimuthSteps; ++a) axis.Values.push_back(180.0 * a / kAzimuthSteps);
    grid.Axes.push_back(axis);
    box.AzimuthSteps = kAzimuthSteps;
  }
  if (pr.SearchRatio) {
    Axis axis{Axis::Ratio, -1, LogSpaced(1.0, kRatioLow, kRatioSteps)};
    // Pinned to exactly 1, because SearchGrid compares with 1.0 to recognise the round case.
    axis.Values.front() = 1.0;
    grid.Axes.push_back(axis);
    box.RatioLow = kRatioLow;
    box.RatioSteps = kRatioSteps;
  }
  for (const Axis& axis : grid.Axes) {
    // Two free ranges with azimuth and ratio give axes of 32, 32, 36 and 12 values, strides of 1,
    // 32, 1024 and 36,864, and a size of 442,368.
    grid.Strides.push_back(grid.Size);
    grid.Size *= axis.Values.size();
  }
  return grid;
}

void DecodeInto(const Grid& grid, std::size_t flat, std::vector<int>& index) {
  index.resize(grid.Axes.size());
  for (std::size_t a = 0; a < grid.Axes.size(); ++a) {
    // With axes of 32, 32 and 36 values, position 1100 decodes to 12, 2 and 1, since 12 + 2 * 32 +
    // 1 * 1024 = 1100.
    index[a] = static_cast<int>((flat / grid.Strides[a]) % grid.Axes[a].Values.size());
  }
}

std::vector<int> Decode(const Grid& grid, std::size_t flat) {
  std::vector<int> index;
  DecodeInto(grid, flat, index);
  return index;
}

Point PointOf(const Problem& pr, const Grid& grid, const std::vector<int>& index) {
  Point p;
  // Held ranges and the shared anisotropy come from the problem; the axes then overwrite what is
  // searched. A free range is 0 only until its axis sets it.
  for (int i = 0; i < pr.K; ++i) p.Range[i] = pr.HeldRange[i].value_or(0.0);
  p.Azimuth = pr.Shared.Azimuth;
  p.Ratio = pr.Shared.Ratio;
  for (std::size_t a = 0; a < grid.Axes.size(); ++a) {
    const double v = grid.Axes[a].Values[static_cast<std::size_t>(index[a])];
    switch (grid.Axes[a].What) {
      case Axis::Range:
        p.Range[grid.Axes[a].Structure] = v;
        break;
      case Axis::Azimuth:
        p.Azimuth = v;
        break;
      case Axis::Ratio:
        p.Ratio = v;
        break;
    }
  }
  return p;
}

// The index with the range indices of exchangeable structures in rising
// order: the grid point that stands for `index` and its mirror images.
std::vector<int> Canonical(const Problem& pr, const Grid& grid, std::vector<int> index) {
  std::array<int, kMaxStructures> axis_of{-1, -1, -1};
  for (std::size_t a = 0; a < grid.Axes.size(); ++a) {
    if (grid.Axes[a].What == Axis::Range) axis_of[grid.Axes[a].Structure] = static_cast<int>(a);
  }
  for (int g = 0; g < pr.K; ++g) {
    std::vector<int> axes, values;
    for (int i = 0; i < pr.K; ++i) {
      if (pr.Group[i] == g && axis_of[i] >= 0) {
        axes.push_back(axis_of[i]);
        values.push_back(index[axis_of[i]]);
      }
    }
    // Two exchangeable structures at range indices 7 and 3 become 3 and 7. Structures with a held
    // range have no axis and stay out.
    std::sort(values.begin(), values.end());
    for (std::size_t v = 0; v < axes.size(); ++v) index[axes[v]] = values[v];
  }
  return index;
}

// Whether the range indices of exchangeable structures rise (as Canonical leaves them).
bool IsCanonical(const Problem& pr, const std::array<int, kMaxStructures>& range_axis, const std::vector<int>& index) {
  for (int i = 0; i < pr.K; ++i) {
    for (int j = i + 1; j < pr.K; ++j) {
      if (pr.Group[i] == pr.Group[j] && range_axis[i] >= 0 && range_axis[j] >= 0 && index[range_axis[i]] > index[range_axis[j]]) {
        return false;
      }
    }
  }
  return true;
}

std::size_t Flat(const Grid& grid, const std::vector<int>& index) {
  std::size_t flat = 0;
  for (std::size_t a = 0; a < grid.Axes.size(); ++a) flat += static_cast<std::size_t>(index[a]) * grid.Strides[a];
  return flat;
}

// Fills grid.Values: for each azimuth and ratio, every structure's shape
// at every grid range is summed once into the normal equations' entries,
// so that a grid point costs only its small non-negative solve.
void SearchGrid(const Problem& pr, Grid& grid) {
  // For Cressie the values stored here rest on the fixed GridWeight and only approximate the
  // criterion; SolveAt works out the chosen minima again before they are compared as fits.
  grid.Values.assign(grid.Size, kInf);
  const std::size_t m = pr.D->Samples.size();
  int azimuth_axis = -1, ratio_axis = -1;
  std::array<int, kMaxStructures> range_axis{-1, -1, -1};
  for (std::size_t a = 0; a < grid.Axes.size(); ++a) {
    if (grid.Axes[a].What == Axis::Azimuth) azimuth_axis = static_cast<int>(a);
    if (grid.Axes[a].What == Axis::Ratio) ratio_axis = static_cast<int>(a);
    if (grid.Axes[a].What == Axis::Range) range_axis[grid.Axes[a].Structure] = static_cast<int>(a);
  }
  const std::size_t azimuths = azimuth_axis >= 0 ? grid.Axes[azimuth_axis].Values.size() : 1;
  const std::size_t ratios = ratio_axis >= 0 ? grid.Axes[ratio_axis].Values.size() : 1;
  std::array<std::size_t, kMaxStructures> count{1, 1, 1};
  for (int i = 0; i < pr.K; ++i) count[i] = range_axis[i] >= 0 ? grid.Axes[range_axis[i]].Values.size() : 1;

  // These sums belong to the constant nugget column and the data; no searched parameter touches
  // them, so once is enough.
  double s1 = 0, sg = 0, sgg = 0;
  for (const Sample& s : pr.D->Samples) {
    s1 += s.GridWeight;
    sg += s.GridWeight * s.G;
    sgg += s.GridWeight * s.G * s.G;
  }
  std::vector<int> index(grid.Axes.size(), 0);
  for (std::size_t az = 0; az < azimuths; ++az) {
    for (std::size_t ra = 0; ra < ratios; ++ra) {
      if (azimuth_axis >= 0) index[azimuth_axis] = static_cast<int>(az);
      if (ratio_axis >= 0) index[ratio_axis] = static_cast<int>(ra);
      // At ratio 1 the azimuth does nothing: the first azimuth stands for all.
      const bool round = ratio_axis >= 0 && grid.Axes[ratio_axis].Values[ra] == 1.0;
      for (int i = 0; i < pr.K; ++i) {
        if (range_axis[i] >= 0) index[range_axis[i]] = 0;
      }
      // Azimuth 0 was computed in the first pass of the outer loop, so its block is already filled
      // when later azimuths copy it.
      if (round && az > 0) {
        std::vector<int> first = index;
        first[azimuth_axis] = 0;
        const std::size_t base_from = Flat(grid, first), base_to = Flat(grid, index);
        std::size_t slice = 1;
        for (int i = 0; i < pr.K; ++i) slice *= count[i];
        // The range axes come first, so a slice is one contiguous block.
        for (std::size_t t = 0; t < slice; ++t) grid.Values[base_to + t] = grid.Values[base_from + t];
        continue;
      }
      Point p = PointOf(pr, grid, index);
      const auto stretch = Stretches(pr, p);
      // f[i][r][j]: structure i at its r-th range, sample j.
      std::array<std::vector<std::vector<double>>, kMaxStructures> f;
      std::array<std::vector<double>, kMaxStructures> fb, f1, ff;
      for (int i = 0; i < pr.K; ++i) {
        f[i].assign(count[i], std::vector<double>(m));
        fb[i].assign(count[i], 0.0);
        f1[i].assign(count[i], 0.0);
        ff[i].assign(count[i], 0.0);
        for (std::size_t r = 0; r < count[i]; ++r) {
          const double range = range_axis[i] >= 0 ? grid.Axes[range_axis[i]].Values[r] : *pr.HeldRange[i];
          for (std::size_t j = 0; j < m; ++j) {
            const Sample& s = pr.D->Samples[j];
            const double v = ShapeAt(pr, i, s, s.Direction >= 0 ? stretch[s.Direction][i] : 1.0, range);
            f[i][r][j] = v;
            // The weighted products with the data, with the nugget column and with itself become
            // the entries B[i + 1], G[i + 1][0] and G[i + 1][i + 1] of the normal equations.
            fb[i][r] += s.GridWeight * v * s.G;
            f1[i][r] += s.GridWeight * v;
            ff[i][r] += s.GridWeight * v * v;
          }
        }
      }
      // cross[i][k][r * count[k] + q]: structures i < k at ranges r and q.
      std::array<std::array<std::vector<double>, kMaxStructures>, kMaxStructures> cross;
      for (int i = 0; i < pr.K; ++i) {
        for (int k = i + 1; k < pr.K; ++k) {
          // Two structures with 96 ranges each need 9216 of these sums over the samples. They are
          // kept so that the loop over range combinations only looks them up.
          cross[i][k].assign(count[i] * count[k], 0.0);
          for (std::size_t r = 0; r < count[i]; ++r) {
            for (std::size_t q = 0; q < count[k]; ++q) {
              double sum = 0.0;
              for (std::size_t j = 0; j < m; ++j) sum += pr.D->Samples[j].GridWeight * f[i][r][j] * f[k][q][j];
              cross[i][k][r * count[k] + q] = sum;
            }
          }
        }
      }
      std::array<std::size_t, kMaxStructures> r{0, 0, 0};
      std::size_t tuples = 1;
      for (int i = 0; i < pr.K; ++i) tuples *= count[i];
      std::vector<std::size_t> mirrors;
      // t counts through all range combinations with structure 0 running fastest; a held range has
      // count 1 and so stays at r = 0.
      for (std::size_t t = 0; t < tuples; ++t) {
        std::size_t rest = t;
        for (int i = 0; i < pr.K; ++i) {
          r[i] = rest % count[i];
          rest /= count[i];
          if (range_axis[i] >= 0) index[range_axis[i]] = static_cast<int>(r[i]);
        }
        if (!IsCanonical(pr, range_axis, index)) {
          // The rising-order twin may come later in the loop: with two structures, (1, 0) precedes
          // (0, 1). Mirrors are therefore noted here and copied after the loop.
          mirrors.push_back(Flat(grid, index));
          continue;
        }
        Normal n;
        n.C = sgg;
        n.G[0][0] = s1;
        n.B[0] = sg;
        for (int i = 0; i < pr.K; ++i) {
          n.G[i + 1][0] = n.G[0][i + 1] = f1[i][r[i]];
          n.G[i + 1][i + 1] = ff[i][r[i]];
          n.B[i + 1] = fb[i][r[i]];
          for (int k = i + 1; k < pr.K; ++k) n.G[i + 1][k + 1] = n.G[k + 1][i + 1] = cross[i][k][r[i] * count[k] + r[k]];
        }
        Vector4 x;
        const double value = SolveWithHolds(pr, n, x);
        // The minimum is a difference of sums and may land just below 0 by rounding, which a sum
        // of squares cannot.
        grid.Values[Flat(grid, index)] = std::isfinite(value) ? std::max(0.0, value) : kInf;
      }
      for (const std::size_t flat : mirrors) grid.Values[flat] = grid.Values[Flat(grid, Canonical(pr, grid, Decode(grid, flat)))];
    }
  }
}

// Whether the grid point is no higher than its neighbours on every axis
// (the azimuth wraps around).
bool LocalMinimum(const Grid& grid, std::size_t flat, std::vector<int>& index) {
  const double value = grid.Values[flat];
  if (!std::isfinite(value)) return false;
  DecodeInto(grid, flat, index);
  for (std::size_t a = 0; a < grid.Axes.size(); ++a) {
    const int n = static_cast<int>(grid.Axes[a].Values.size());
    for (const int step : {-1, 1}) {
      int i = index[a] + step;
      // 175 degrees has 0 as its upper neighbour; the other axes end at their borders.
      if (grid.Axes[a].What == Axis::Azimuth) i = (i + n) % n;
      if (i < 0 || i >= n || i == index[a]) continue;
      const std::size_t neighbour = flat + grid.Strides[a] * static_cast<std::size_t>(i) - grid.Strides[a] * static_cast<std::size_t>(index[a]);
      // Only a strictly lower neighbour disqualifies, so every point of a plateau counts as a
      // minimum; SameFit later drops those that describe the same curve.
      if (grid.Values[neighbour] < value) return false;
    }
  }
  return true;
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
    // The tolerance is absolute in scaled units, where the largest semivariance is 1. The negated
    // test makes NaN count as a difference.
    if (!(std::fabs(a[j] - b[j]) <= tolerance)) return false;
  }
  return true;
}

// The searched parameters as an unconstrained vector: log range, azimuth in
// radians, and v with ratio exp(-|v|).
struct Packing {
  const Problem* Pr;
  const Grid* G;
  double LogLow, LogHigh;
  Point Base;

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

  Point Unpack(const Eigen::VectorXd& v) const {
    // Base supplies what is not searched: held ranges, and a held azimuth or ratio.
    Point p = Base;
    for (std::size_t a = 0; a < G->Axes.size(); ++a) {
      const double x = v[static_cast<Eigen::Index>(a)];
      switch (G->Axes[a].What) {
        case Axis::Range:
          // Each trial value the optimiser proposes is forced into the allowed ranges; beyond the
          // ends the cost is flat.
          p.Range[G->Axes[a].Structure] = std::exp(std::clamp(std::isfinite(x) ? x : LogHigh, LogLow, LogHigh));
          break;
        case Axis::Azimuth:
          p.Azimuth = std::isfinite(x) ? x * kDegrees : 0.0;
          break;
        case Axis::Ratio:
          // The absolute value mirrors steps past ratio 1 back below it: v = -0.2 and v = 0.2 both
          // give about 0.82. The floor of 1e-6 keeps the ratio, by which StretchFactor divides,
          // away from 0.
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

  const Packing* P;
  int Inputs;
  int Values;

  int inputs() const { return Inputs; }
  int values() const { return Values; }
  int operator()(const Eigen::VectorXd& v, Eigen::VectorXd& r) const {
    const Problem& pr = *P->Pr;
    // The linear part is solved anew for each trial vector, so the optimiser handles only ranges,
    // azimuth and ratio and never proposes a negative coefficient.
    const Solution s = SolveAt(pr, P->Unpack(v));
    const Columns cols = ColumnsAt(pr, s.At);
    // Entries past the last sample stay 0; they exist only where there are fewer samples than
    // parameters.
    r.setZero(Values);
    for (std::size_t j = 0; j < cols.size(); ++j) {
      const Sample& sample = pr.D->Samples[j];
      const double model = ModelValue(pr, cols[j], s.X);
      double value = 0.0;
      if (pr.Weights == Weighting::Cressie) {
        // 1e150 stands in for an unusable residual: its square, 1e300, is still a finite double.
        value = model > 0 ? std::sqrt(sample.Pairs) * (sample.G / model - 1.0) : (sample.G == 0.0 ? 0.0 : 1e150);
      } else {
        value = std::sqrt(sample.Weight) * (sample.G - model);
      }
      r[static_cast<Eigen::Index>(j)] = std::isfinite(value) ? value : 1e150;
    }
    return 0;
  }
};

// Levenberg-Marquardt from `start`, then Brent along each parameter within
// one grid step each side, twice over: the best point met.
Solution Refine(const Packing& packing, const Solution& start, const std::vector<double>& steps) {
  const Problem& pr = *packing.Pr;
  Solution best = start;
  const int n = static_cast<int>(packing.G->Axes.size());
  if (n == 0) return best;
  Eigen::VectorXd v = packing.Pack(start.At);
  // Eigen's solver refuses fewer residuals than inputs, hence the larger of the two counts.
  Residuals residuals{&packing, n, std::max<int>(n, static_cast<int>(pr.D->Samples.size()))};
  Eigen::NumericalDiff<Residuals> numeric(residuals);
  Eigen::LevenbergMarquardt<Eigen::NumericalDiff<Residuals>> lm(numeric);
  lm.parameters.maxfev = 200 * (n + 1);
  lm.parameters.xtol = 1e-12;
  lm.parameters.ftol = 1e-14;
  lm.minimize(v);
  Solution after = SolveAt(pr, packing.Unpack(v));
  // The start is kept unless the result is cheaper, so a minimisation that fails or strays cannot
  // worsen the fit.
  if (after.Cost < best.Cost) best = after;

  // Varies one packed parameter while the others stay at the best point so far, which changes as
  // the sweeps go on.
  const auto cost_along = [&](int a, double x) {
    Eigen::VectorXd w = packing.Pack(best.At);
    w[a] = x;
    return SolveAt(pr, packing.Unpack(w)).Cost;
  };
  // A move along one parameter can shift the minimum along the others, hence more than one sweep.
  for (int sweep = 0; sweep < kBrentSweeps; ++sweep) {
    for (int a = 0; a < n; ++a) {
      const double centre = packing.Pack(best.At)[a];
      std::uintmax_t iterations = 100;
      const auto [x, fx] = boost::math::tools::brent_find_minima([&](double t) { return cost_along(a, t); }, centre - steps[a],
                                                                 centre + steps[a], kBrentBits, iterations);
      // Brent returns only a position and its cost; the point is solved again to get its
      // coefficients.
      if (fx < best.Cost) {
        Eigen::VectorXd w = packing.Pack(best.At);
        w[a] = x;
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
        // Ranges from 0.025 to 10 in 240 values lie ln(400) / 239, about 0.025, apart in the
        // logarithm, which is a step of 2.5 percent.
        steps.push_back(n > 1 ? (std::log(axis.Values.back()) - std::log(axis.Values.front())) / (n - 1) : 0.5);
        break;
      case Axis::Azimuth:
        steps.push_back(180.0 / n / kDegrees);
        break;
      case Axis::Ratio:
        steps.push_back(n > 1 ? -std::log(kRatioLow) / (n - 1) : 0.5);
        break;
    }
  }
  return steps;
}

void FillProfile(const Grid& grid, const Data& d, SearchProfile& profile) {
  int range_axis = -1, azimuth_axis = -1, ratio_axis = -1;
  for (std::size_t a = 0; a < grid.Axes.size(); ++a) {
    // With several free ranges, the profile runs over the first one's axis, and the others are
    // minimised over.
    if (grid.Axes[a].What == Axis::Range && range_axis < 0) range_axis = static_cast<int>(a);
    if (grid.Axes[a].What == Axis::Azimuth) azimuth_axis = static_cast<int>(a);
    if (grid.Axes[a].What == Axis::Ratio) ratio_axis = static_cast<int>(a);
  }
  const auto init = [](const Axis& axis, double scale, std::vector<double>& at, std::vector<double>& by) {
    for (const double v : axis.Values) at.push_back(v * scale);
    by.assign(axis.Values.size(), kInf);
  };
  if (range_axis >= 0) {
    profile.Structure = grid.Axes[range_axis].Structure;
    init(grid.Axes[range_axis], d.HScale, profile.Ranges, profile.ByRange);
  }
  if (azimuth_axis >= 0) init(grid.Axes[azimuth_axis], 1.0, profile.Azimuths, profile.ByAzimuth);
  if (ratio_axis >= 0) init(grid.Axes[ratio_axis], 1.0, profile.Ratios, profile.ByRatio);
  const bool both = range_axis >= 0 && azimuth_axis >= 0;
  if (both) profile.ByRangeAndAzimuth.assign(profile.Ranges.size() * profile.Azimuths.size(), kInf);
  std::vector<int> index;
  for (std::size_t flat = 0; flat < grid.Size; ++flat) {
    const double value = grid.Values[flat];
    DecodeInto(grid, flat, index);
    // Each slot keeps the lowest criterion over all grid points that share its coordinate.
    const auto lower = [value](double& slot) { slot = std::min(slot, value); };
    if (range_axis >= 0) lower(profile.ByRange[index[range_axis]]);
    if (azimuth_axis >= 0) lower(profile.ByAzimuth[index[azimuth_axis]]);
    if (ratio_axis >= 0) lower(profile.ByRatio[index[ratio_axis]]);
    if (both) lower(profile.ByRangeAndAzimuth[static_cast<std::size_t>(index[range_axis]) * profile.Azimuths.size() + index[azimuth_axis]]);
  }
  for (std::vector<double>* values : {&profile.ByRange, &profile.ByAzimuth, &profile.ByRatio, &profile.ByRangeAndAzimuth}) {
    // Clamped turns an infinite slot into DBL_MAX, so the profile holds finite numbers only.
    for (double& v : *values) v = Clamped(v * d.SsScale);
  }
}

// Why the structures, holds and data cannot be fitted; empty when they can.
std::string ShapeProblem(const Variogram& variogram, const VariogramModel& shape, const NestedFitOptions& options, bool directional) {
  const int k = static_cast<int>(shape.Structures.size());
  if (k == 0) return "The model has no structure to fit.";
  // The fit's arrays have kMaxStructures entries, so this test must come before anything indexes
  // them by structure.
  if (k > kMaxStructures) return "At most " + std::to_string(kMaxStructures) + " structures can be fitted.";
  for (const Structure& s : shape.Structures) {
    if (s.Type == Model::Unknown) return "No model to fit.";
    if (!ModelUsesSill(s.Type) && (k > 1 || directional)) {
      return "Power and Linear are fitted alone: not nested with other structures and without an anisotropy.";
    }
    // The comparison is written so that NaN is refused: !(x > 0) is true for NaN, where x <= 0
    // would be false.
    if (s.Anis && (!(s.Anis->Ratio > 0) || s.Anis->Ratio > 1 || !std::isfinite(s.Anis->Azimuth))) {
      return "A structure's anisotropy needs a ratio in (0, 1] and a finite azimuth.";
    }
  }
  if (options.FixedStructures.size() > shape.Structures.size()) return "Values are held for more structures than the model has.";
  if (options.FixedNugget && !(*options.FixedNugget >= 0 && std::isfinite(*options.FixedNugget))) {
    return "The fixed nugget must be a number of at least 0.";
  }
  for (const StructureHold& hold : options.FixedStructures) {
    if (hold.PartialSill && !(*hold.PartialSill >= 0 && std::isfinite(*hold.PartialSill))) {
      return "A fixed partial sill must be a number of at least 0.";
    }
    if (hold.Range && !(*hold.Range > 0 && std::isfinite(*hold.Range))) return "A fixed range must be a number greater than 0.";
  }
  if (options.FixedRatio && !(*options.FixedRatio > 0 && *options.FixedRatio <= 1)) return "The fixed ratio must lie in (0, 1].";
  if (options.RangeMax && !(*options.RangeMax > 0 && std::isfinite(*options.RangeMax))) {
    return "The bound of the ranges must be a number greater than 0.";
  }
  if (options.FixedAzimuth && !std::isfinite(*options.FixedAzimuth)) return "The fixed azimuth must be a number.";
  if (shape.Anis && !options.FitAnisotropy && (!(shape.Anis->Ratio > 0) || shape.Anis->Ratio > 1 || !std::isfinite(shape.Anis->Azimuth))) {
    return "The model's anisotropy needs a ratio in (0, 1] and a finite azimuth.";
  }
  if (directional) {
    // An azimuth or ratio still to be found needs two directions to compare; with both held, one
    // direction is enough.
    const bool searched = options.FitAnisotropy && (!options.FixedAzimuth || !options.FixedRatio);
    const std::size_t needed = searched ? 2 : 1;
    if (variogram.Directions.size() < needed) {
      return searched ? "An anisotropy is fitted to directional bins: calculate the variogram in at least two directions (three "
                        "or more tell the ratio and the azimuth apart)."
                      : "An anisotropic model is fitted to directional bins: calculate the variogram in at least one direction.";
    }
  }
  return {};
}

// The number of distinct axes (azimuths modulo 180) among the directions.
int DistinctAxes(const std::vector<double>& azimuths) {
  std::vector<double> axes;
  for (const double a : azimuths) {
    // -10 becomes 170, and 190 becomes 10. Axes just above 0 and just below 180 are the same,
    // which the second comparison below catches.
    double axis = std::fmod(a, 180.0);
    if (axis < 0) axis += 180.0;
    if (std::none_of(axes.begin(), axes.end(), [axis](double b) { return std::fabs(b - axis) < 1e-9 || std::fabs(std::fabs(b - axis) - 180.0) < 1e-9; })) {
      axes.push_back(axis);
    }
  }
  return static_cast<int>(axes.size());
}

bool UsesDirections(const VariogramModel& model, const NestedFitOptions& options) {
  // Even an anisotropy of ratio 1 selects the directional bins, since only its presence is tested.
  if (options.FitAnisotropy || model.Anis) return true;
  return std::any_of(model.Structures.begin(), model.Structures.end(), [](const Structure& s) { return s.Anis.has_value(); });
}

// The one-structure fit of FitModel, as a nested result.
void TakeClassicFit(const Variogram& variogram, Model type, const NestedFitOptions& options, NestedFitResult& result) {
  // RangeMax and a held partial sill are not passed to FitModel; for models with a sill,
  // FitNestedModel checks both before it takes this result.
  FitOptions classic;
  classic.Weights = options.Weights;
  classic.MinPairs = options.MinPairs;
  classic.FixedNugget = options.FixedNugget;
  if (!options.FixedStructures.empty()) classic.FixedRange = options.FixedStructures[0].Range;
  const FitResult fit = FitModel(variogram, type, classic);
  result.Ok = fit.Ok;
  result.Note = fit.Note;
  result.BinsUsed = fit.BinsUsed;
  if (!fit.Ok) return;
  result.Fitted = ClassicModel(type, fit.Nugget, fit.Sill, fit.Range);
  result.WeightedSS = fit.WeightedSS;
}

}  // namespace

double NestedCriterion(const Variogram& variogram, const VariogramModel& model, const NestedFitOptions& options) {
  std::string why;
  const bool directional = UsesDirections(model, options);
  // Prepare picks the same bins as a fit with these options and this choice of directions, so the
  // two criteria are comparable. That choice depends on the model as well as on the options.
  const std::optional<Data> d = Prepare(variogram, options, directional, why);
  if (!d) return kInf;
  double sum = 0.0;
  for (const Sample& s : d->Samples) {
    const double h = s.H * d->HScale;
    const double g = s.G * d->GScale;
    const double value = s.Direction >= 0 ? EvaluateModel(model, h, d->Azimuths[static_cast<std::size_t>(s.Direction)])
                                          : EvaluateModel(model, h);
    if (options.Weights == Weighting::Cressie) {
      if (!(value > 0)) {
        if (g == 0.0) continue;
        return kInf;
      }
      const double r = g / value - 1.0;
      sum += s.Pairs * r * r;
    } else {
      const double r = g - value;
      const double w = options.Weights == Weighting::PairsOverH2 ? s.Pairs / (h * h)
                       : options.Weights == Weighting::Pairs     ? s.Pairs
                                                                 : 1.0;
      sum += w * r * r;
    }
  }
  return sum;
}

NestedFitResult FitNestedModel(const Variogram& variogram, const VariogramModel& shape, const NestedFitOptions& options) {
  NestedFitResult result;
  const bool directional = UsesDirections(shape, options);
  // Later steps rely on this check for known types, positive held ranges and at most
  // kMaxStructures structures.
  if (std::string problem = ShapeProblem(variogram, shape, options, directional); !problem.empty()) {
    result.Note = problem;
    return result;
  }
  const int k = static_cast<int>(shape.Structures.size());
  const bool shares_anisotropy =
      std::any_of(shape.Structures.begin(), shape.Structures.end(), [](const Structure& s) { return !s.Anis.has_value(); });
  // With both azimuth and ratio free, fewer than three distinct axes do not settle the answer;
  // holding either one lifts the demand.
  if (options.FitAnisotropy && shares_anisotropy && !options.FixedAzimuth && !options.FixedRatio) {
    if (!TellsAzimuthFromRatio(variogram)) {
      result.Note = "Two directions cannot tell the azimuth and the ratio apart: nothing was fitted. Hold the azimuth (or the "
                    "ratio), or calculate three or more directions.";
      return result;
    }
  }
  const bool held_sill = !options.FixedStructures.empty() && options.FixedStructures[0].PartialSill;
  // Power and Linear go straight to FitModel: their rise is 0.5 a² times the shape, with no
  // partial sill for the grid's linear solve to find. Box and Profile are not filled on this path.
  if (k == 1 && !directional && !ModelUsesSill(shape.Structures[0].Type)) {
    TakeClassicFit(variogram, shape.Structures[0].Type, options, result);
    return result;
  }

  std::string why;
  const std::optional<Data> prepared = Prepare(variogram, options, directional, why);
  if (!prepared) {
    result.Note = why;
    return result;
  }
  const Data& d = *prepared;
  AddNote(result.Note, why);
  result.BinsUsed = static_cast<int>(d.Samples.size());
  if (options.Weights == Weighting::Cressie && std::all_of(d.Samples.begin(), d.Samples.end(), [](const Sample& s) { return s.G == 0.0; })) {
    result.Note = "Every semivariance is 0: the Cressie criterion (a ratio to the model) cannot be used.";
    return result;
  }

  Problem pr;
  pr.D = &d;
  pr.Weights = options.Weights;
  pr.K = k;
  pr.Directional = directional;
  // Holds are given in the data's units and divided by the scales: with GScale 2, a held nugget of
  // 0.1 becomes 0.05.
  if (options.FixedNugget) pr.HeldNugget = *options.FixedNugget / d.GScale;
  bool any_shared = false;
  for (int i = 0; i < k; ++i) {
    const Structure& s = shape.Structures[static_cast<std::size_t>(i)];
    pr.Types[i] = s.Type;
    pr.Formulas[i] = FormulaOf(s.Type);
    pr.Own[i] = s.Anis;
    pr.UsesShared[i] = !s.Anis && directional;
    any_shared = any_shared || pr.UsesShared[i];
    if (static_cast<std::size_t>(i) < options.FixedStructures.size()) {
      const StructureHold& hold = options.FixedStructures[static_cast<std::size_t>(i)];
      if (hold.PartialSill) pr.HeldSill[i] = *hold.PartialSill / d.GScale;
      if (hold.Range) pr.HeldRange[i] = *hold.Range / d.HScale;
    }
  }
  if (options.FitAnisotropy) {
    pr.SearchAzimuth = any_shared && !options.FixedAzimuth;
    pr.SearchRatio = any_shared && !options.FixedRatio;
    pr.Shared = {options.FixedAzimuth.value_or(0.0), options.FixedRatio.value_or(1.0)};
    pr.HasShared = any_shared;
  } else if (shape.Anis) {
    pr.Shared = *shape.Anis;
    pr.HasShared = any_shared;
  } else {
    pr.Shared = {0.0, 1.0};
    pr.HasShared = false;
  }
  // Structures of one type with nothing held can be swapped without changing the model. Each joins
  // the group of the first such structure before it, and Group holds that structure's index. Two
  // free Spherical and one Exponential give 0, 0, 2.
  for (int i = 0; i < k; ++i) {
    pr.Group[i] = i;
    for (int j = 0; j < i; ++j) {
      const bool free_i = !pr.HeldSill[i] && !pr.HeldRange[i] && !pr.Own[i];
      const bool free_j = !pr.HeldSill[j] && !pr.HeldRange[j] && !pr.Own[j];
      if (free_i && free_j && pr.Types[i] == pr.Types[j]) {
        pr.Group[i] = pr.Group[j];
        break;
      }
    }
  }

  // The box: ranges from a quarter of the smallest distance (shorter ones act
  // as nugget there) to ten times the largest, or to the bound: the one
  // given, or for a nested or anisotropic model 3 times the maximum
  // distance (the calculation's, else the largest bin distance).
  const double max_distance = variogram.Grid.MaxDistance > 0 && std::isfinite(variogram.Grid.MaxDistance) ? variogram.Grid.MaxDistance
                                                                                                          : d.HScale;
  std::optional<double> bound = options.RangeMax;
  if (!bound && (k > 1 || directional)) bound = kRangeMaxFactor * max_distance;
  double range_high = kRangeHighFactor;
  // With the largest bin distance at 900 and a bound of 2700, the scaled upper end is 3 rather
  // than 10.
  if (bound) range_high = std::min(range_high, *bound / d.HScale);
  // A smallest distance of 0.1 puts the lower end at 0.025. The division by 4 keeps the box at
  // least a factor of 4 wide when the bound is small.
  const double range_low = std::min(std::max(d.HMin * kRangeLowFactor, 1e-6), range_high / 4);
  Grid grid = MakeGrid(pr, range_low, range_high, result.Box);
  result.Box.RangeLow = Clamped(range_low * d.HScale);
  result.Box.RangeHigh = Clamped(range_high * d.HScale);
  SearchGrid(pr, grid);
  // The profile shows the grid and not the refined fits, so it does not change after this point.
  FillProfile(grid, d, result.Profile);

  // The basins: the grid's local minima, best first, one per distinct fit.
  std::vector<std::pair<double, std::size_t>> minima;
  std::array<int, kMaxStructures> range_axis{-1, -1, -1};
  for (std::size_t a = 0; a < grid.Axes.size(); ++a) {
    if (grid.Axes[a].What == Axis::Range) range_axis[grid.Axes[a].Structure] = static_cast<int>(a);
  }
  std::vector<int> index;
  for (std::size_t flat = 0; flat < grid.Size; ++flat) {
    // Mirror images hold the same value as their rising-order twin and would only repeat it.
    if (LocalMinimum(grid, flat, index) && IsCanonical(pr, range_axis, index)) minima.push_back({grid.Values[flat], flat});
  }
  // Sorted by cost and, for equal costs, by grid position, so the order of the candidates is the
  // same in every run.
  std::sort(minima.begin(), minima.end());
  std::vector<Solution> starts;
  std::vector<std::vector<double>> start_values;
  for (std::size_t c = 0; c < minima.size() && c < static_cast<std::size_t>(kCandidatesExamined) &&
                          starts.size() < static_cast<std::size_t>(kCandidates);
       ++c) {
    const Solution s = SolveAt(pr, PointOf(pr, grid, Decode(grid, minima[c].second)));
    const std::vector<double> values = FittedValues(pr, s);
    if (std::any_of(start_values.begin(), start_values.end(), [&](const std::vector<double>& v) { return SameFit(v, values, 1e-9); })) continue;
    starts.push_back(s);
    start_values.push_back(values);
  }
  // No finite grid value means no minimum; the first grid point then serves, so that refined is
  // never empty.
  if (starts.empty()) starts.push_back(SolveAt(pr, PointOf(pr, grid, std::vector<int>(grid.Axes.size(), 0))));

  // Refinement may go down to a tenth of the grid's lower end but not above its upper end. Base is
  // taken from the first start; any start would do, as all share the held values.
  const Packing packing{&pr, &grid, std::log(range_low / 10), std::log(range_high), starts.front().At};
  const std::vector<double> steps = PackedSteps(grid);
  std::vector<Solution> refined;
  for (const Solution& start : starts) refined.push_back(Refine(packing, start, steps));
  result.BasinsRefined = static_cast<int>(starts.size());
  std::sort(refined.begin(), refined.end(), [](const Solution& a, const Solution& b) { return a.Cost < b.Cost; });
  Solution best = refined.front();
  // Where a flat model (the nugget alone) fits as well as the best, it is
  // the answer: a structure of tiny range would only dress the same line up
  // as structure. Its ranges are not determined: half the largest distance.
  if (std::none_of(pr.HeldSill.begin(), pr.HeldSill.begin() + k, [](const std::optional<double>& c) { return c && *c > 0; })) {
    Problem flat_problem = pr;
    for (int i = 0; i < k; ++i) flat_problem.HeldSill[i] = 0.0;
    Point half = best.At;
    for (int i = 0; i < k; ++i) {
      if (!pr.HeldRange[i]) half.Range[i] = std::min(0.5, range_high);
    }
    const Solution flat = SolveAt(flat_problem, half);
    // Ties go to the flat model, within one part in 10^9, so that rounding does not decide.
    if (flat.Cost <= best.Cost * (1 + 1e-9)) best = flat;
  }
  // Fitted has not been filled yet, and the return comes before Ok is set to true.
  if (!std::isfinite(best.Cost)) {
    AddNote(result.Note, "No parameters give a finite criterion.");
    return result;
  }
  const std::vector<double> best_values = FittedValues(pr, best);
  // refined is sorted by cost, so the first later entry whose curve differs is the next best
  // basin; starts that ended in the same fit are skipped.
  for (std::size_t r = 1; r < refined.size(); ++r) {
    if (!SameFit(FittedValues(pr, refined[r]), best_values, 1e-6)) {
      result.NextBasinSS = Clamped(refined[r].Cost * d.SsScale);
      break;
    }
  }

  // The model in the data's units; exchangeable structures by rising range.
  VariogramModel& fitted = result.Fitted;
  // Held values as given: scaling there and back may move their last digit.
  fitted.Nugget = options.FixedNugget ? *options.FixedNugget : Clamped(best.X[0] * d.GScale);
  for (int i = 0; i < k; ++i) {
    Structure s;
    s.Type = pr.Types[i];
    s.PartialSill = pr.HeldSill[i] ? *options.FixedStructures[static_cast<std::size_t>(i)].PartialSill
                        : Clamped(best.X[i + 1] * d.GScale);
    s.Range = pr.HeldRange[i] ? options.FixedStructures[static_cast<std::size_t>(i)].Range.value() : Clamped(best.At.Range[i] * d.HScale);
    s.Anis = pr.Own[i];
    fitted.Structures.push_back(s);
  }
  for (int i = 0; i < k; ++i) {
    for (int j = i + 1; j < k; ++j) {
      // Only the order in fitted changes. best, pr and the loops over them below keep the original
      // order, so index i must not be carried from one to the other after a swap.
      if (pr.Group[j] == pr.Group[i] && fitted.Structures[j].Range < fitted.Structures[i].Range) {
        std::swap(fitted.Structures[i], fitted.Structures[j]);
      }
    }
  }
  if (pr.HasShared && !options.FitAnisotropy) {
    fitted.Anis = shape.Anis;
  } else if (pr.HasShared) {
    // The refined azimuth is not limited to 0 to 180 degrees and passes through NormalAzimuth;
    // held values are then put back as given.
    fitted.Anis = Anisotropy{NormalAzimuth(best.At.Azimuth), best.At.Ratio};
    if (options.FixedAzimuth) fitted.Anis->Azimuth = *options.FixedAzimuth;
    if (options.FixedRatio) fitted.Anis->Ratio = *options.FixedRatio;
  }
  result.Ok = true;
  const double ss = best.Cost * d.SsScale;
  result.WeightedSS = Clamped(ss);
  if (std::isinf(ss)) AddNote(result.Note, "The weighted sum of squares is beyond the range of numbers and shown as the largest.");

  // One isotropic structure: FitModel's own fit, the same numbers as ever
  // (within the bound, when one is given).
  if (k == 1 && !directional && !held_sill) {
    NestedFitResult classic;
    TakeClassicFit(variogram, shape.Structures[0].Type, options, classic);
    // FitModel is not told of RangeMax, so its fit is taken only when its range respects the
    // bound; otherwise the fit found above stands. Box, Profile, BinsUsed and NextBasinSS keep
    // what the search gave in either case.
    if (classic.Ok && (!options.RangeMax || pr.HeldRange[0] || classic.Fitted.Structures[0].Range <= *options.RangeMax)) {
      result.Fitted = classic.Fitted;
      result.WeightedSS = classic.WeightedSS;
      result.Note = classic.Note;
      return result;
    }
  }

  int free_parameters = options.FixedNugget ? 0 : 1;
  bool all_flat = true;
  for (int i = 0; i < k; ++i) {
    // Two free structures with a free nugget, azimuth and ratio make 1 + 2 * 2 + 2 = 7 parameters.
    free_parameters += (pr.HeldSill[i] ? 0 : 1) + (pr.HeldRange[i] ? 0 : 1);
    all_flat = all_flat && best.X[i + 1] == 0.0;
  }
  free_parameters += (pr.SearchAzimuth ? 1 : 0) + (pr.SearchRatio ? 1 : 0);
  if (result.BinsUsed < free_parameters) {
    AddNote(result.Note, "Only " + std::to_string(result.BinsUsed) + " bin(s) for " + std::to_string(free_parameters) +
                             " free parameters: the fit is not unique.");
  } else if (all_flat) {
    AddNote(result.Note, "The semivariances show no rise with distance: the fit is a pure nugget and the ranges are not determined.");
  } else {
    for (int i = 0; i < k; ++i) {
      // An exact comparison with 0 works because NonNegativeMinimum leaves an excluded coefficient
      // at 0 and not at a small remainder.
      if (best.X[i + 1] == 0.0 && !pr.HeldSill[i]) {
        AddNote(result.Note, "A structure adds nothing (partial sill 0): its range is not determined, and a model with fewer "
                             "structures fits as well.");
        break;
      }
    }
  }
  for (int i = 0; i < k; ++i) {
    // Refinement takes the range through a logarithm and back, so a range at the limit may differ
    // from range_high in the last digits; hence the tolerance.
    if (!pr.HeldRange[i] && best.X[i + 1] > 0 && best.At.Range[i] >= range_high * (1 - 1e-9)) {
      const std::string limit = SignificantText(Clamped(range_high * d.HScale), 6);
      // True when the bound, and not the factor 10, set the upper end of the box.
      if (bound && *bound / d.HScale <= kRangeHighFactor) {
        AddNote(result.Note, "The fit stopped at the bound of the ranges: a range is " + limit +
                                 (options.RangeMax ? std::string(", the bound given") : std::string(", 3 times the maximum distance")) +
                                 "; the data show no sill within it.");
      } else {
        AddNote(result.Note, "A range lies at the end of the searched box (10 times the largest distance, " + limit +
                                 "): the data show no sill within it.");
      }
      break;
    }
  }
  return result;
}

bool TellsAzimuthFromRatio(const Variogram& variogram) {
  std::vector<double> azimuths;
  for (const DirectionalBins& direction : variogram.Directions) azimuths.push_back(direction.Azimuth);
  // A direction and its opposite count once, so 0, 90 and 180 are two axes, not three.
  return DistinctAxes(azimuths) >= 3;
}

bool ParameterHolds::Any() const {
  const auto any = [](const std::array<bool, kMaxStructures>& a) { return std::any_of(a.begin(), a.end(), [](bool b) { return b; }); };
  return Nugget || any(PartialSill) || any(Range) || Azimuth || Ratio || RangeMax.has_value();
}

NestedFitOptions WithHolds(NestedFitOptions base, const VariogramModel& model, const ParameterHolds& holds) {
  if (holds.Nugget) base.FixedNugget = model.Nugget;
  for (std::size_t i = 0; i < model.Structures.size() && i < static_cast<std::size_t>(kMaxStructures); ++i) {
    if (!holds.PartialSill[i] && !holds.Range[i]) continue;
    // Growing the list gives earlier structures entries without holds: starting from an empty
    // list, a hold on structure 1 alone makes two entries, the first of which holds nothing.
    if (base.FixedStructures.size() <= i) base.FixedStructures.resize(i + 1);
    if (holds.PartialSill[i]) base.FixedStructures[i].PartialSill = model.Structures[i].PartialSill;
    if (holds.Range[i]) base.FixedStructures[i].Range = model.Structures[i].Range;
  }
  // Without a shared anisotropy in the model there is no value to hold, and the flags for azimuth
  // and ratio have no effect.
  if (model.Anis && holds.Azimuth) base.FixedAzimuth = model.Anis->Azimuth;
  if (model.Anis && holds.Ratio) base.FixedRatio = model.Anis->Ratio;
  if (holds.RangeMax) base.RangeMax = holds.RangeMax;
  return base;
}

}  // namespace kardelo
