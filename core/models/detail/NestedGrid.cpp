/*
 * Tabulates the least-squares criterion of a nested model over a grid of ranges, azimuth and
 * ratio, with the sills solved at each point, and picks distinct low points from which a
 * refinement can start. MakeGrid lays out the axes and strides, SearchGrid fills Grid.Values, and
 * FillProfile and GridStarts read that table, so they must come after it. For each pair of azimuth
 * and ratio the samples are condensed once into sums (SumSlice), from which NormalAt assembles the
 * small linear system of any tuple of ranges without visiting the samples again. A flat position
 * and its per-axis indices convert into each other through the strides.
 */
#include "core/models/detail/NestedGrid.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kardelo::detail::nested {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
// Grid points per free range, by the number of structures: the grid's size
// (about 10^5 points isotropic, 10^6 with azimuth and ratio) keeps a fit
// well under a second while the refinement gives the digits.
constexpr int kIsotropicSteps[] = {0, 240, 96, 40};
// Indexed by the number of structures, so entry 0 is a placeholder. With azimuth and ratio
// searched too, two structures give 32 x 32 x 36 x 12 = 442,368 points and three give 14^3 x 36 x
// 12 = 1,185,408.
constexpr int kAnisotropicSteps[] = {0, 64, 32, 14};
constexpr int kAzimuthSteps = 36;  // 5 degrees
constexpr int kRatioSteps = 12;
constexpr int kCandidates = 6;          // grid minima refined
constexpr int kCandidatesExamined = 4000;  // plateaus (a structure of partial sill 0) repeat one fit

}  // namespace

// Both ends are included and must be above 0; `low` may exceed `high`, which gives falling values,
// as MakeGrid uses for the ratios. From 0.1 to 1 in 3 steps the values are 0.1, 0.316 and 1. A
// single step gives `low`, avoiding a division by 0.
std::vector<double> LogSpaced(double low, double high, int steps) {
  std::vector<double> values(static_cast<std::size_t>(steps));
  for (int i = 0; i < steps; ++i) {
    values[static_cast<std::size_t>(i)] = steps == 1 ? low : std::exp(std::log(low) + (std::log(high) - std::log(low)) * i / (steps - 1));
  }
  return values;
}

namespace {

// Reads `flat` as a mixed-radix number, the first axis varying fastest. Axes of 14 and 36 values
// have strides 1 and 14, so flat 31 gives 31 % 14 = 3 and 31 / 14 = 2. The caller's vector is
// reused, which spares an allocation per point in loops over the whole grid.
void DecodeInto(const Grid& grid, std::size_t flat, std::vector<int>& index) {
  index.resize(grid.Axes.size());
  for (std::size_t a = 0; a < grid.Axes.size(); ++a) {
    index[a] = static_cast<int>((flat / grid.Strides[a]) % grid.Axes[a].Values.size());
  }
}

}  // namespace

std::vector<int> Decode(const Grid& grid, std::size_t flat) {
  std::vector<int> index;
  DecodeInto(grid, flat, index);
  return index;
}

Point PointOf(const Problem& pr, const Grid& grid, const std::vector<int>& index) {
  Point p;
  // The 0 is only a placeholder: MakeGrid gives each range that is not held an axis, and the loop
  // below overwrites it.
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

namespace {

// The index with the range indices of exchangeable structures in rising
// order: the grid point that stands for `index` and its mirror images.
std::vector<int> Canonical(const Problem& pr, const Grid& grid, std::vector<int> index) {
  // A structure whose range is held keeps -1 and takes no part in the sorting.
  std::array<int, kMaxStructures> axis_of{-1, -1, -1};
  for (std::size_t a = 0; a < grid.Axes.size(); ++a) {
    if (grid.Axes[a].What == Axis::Range) axis_of[grid.Axes[a].Structure] = static_cast<int>(a);
  }
  // Group numbers must lie in 0..K-1, or their structures would go unsorted. Two structures of one
  // group at range indices (5, 2) become (2, 5).
  for (int g = 0; g < pr.K; ++g) {
    std::vector<int> axes, values;
    for (int i = 0; i < pr.K; ++i) {
      if (pr.Group[i] == g && axis_of[i] >= 0) {
        axes.push_back(axis_of[i]);
        values.push_back(index[axis_of[i]]);
      }
    }
    std::sort(values.begin(), values.end());
    for (std::size_t v = 0; v < axes.size(); ++v) index[axes[v]] = values[v];
  }
  return index;
}

}  // namespace

// Whether the range indices of exchangeable structures rise (as Canonical leaves them).
bool IsCanonical(const Problem& pr, const std::array<int, kMaxStructures>& range_axis, const std::vector<int>& index) {
  for (int i = 0; i < pr.K; ++i) {
    for (int j = i + 1; j < pr.K; ++j) {
      // Equal indices pass, so a tie such as (4, 4) stands for itself and gets solved.
      if (pr.Group[i] == pr.Group[j] && range_axis[i] >= 0 && range_axis[j] >= 0 && index[range_axis[i]] > index[range_axis[j]]) {
        return false;
      }
    }
  }
  return true;
}

namespace {

// The inverse of DecodeInto: indices 3 and 2 with strides 1 and 14 give 3 + 28 = 31.
std::size_t Flat(const Grid& grid, const std::vector<int>& index) {
  std::size_t flat = 0;
  for (std::size_t a = 0; a < grid.Axes.size(); ++a) flat += static_cast<std::size_t>(index[a]) * grid.Strides[a];
  return flat;
}

}  // namespace

// Whether the grid point is no higher than its neighbours on every axis
// (the azimuth wraps around).
bool LocalMinimum(const Grid& grid, std::size_t flat, std::vector<int>& index) {
  const double value = grid.Values[flat];
  // A point without a finite criterion cannot serve as a start.
  if (!std::isfinite(value)) return false;
  DecodeInto(grid, flat, index);
  for (std::size_t a = 0; a < grid.Axes.size(); ++a) {
    const int n = static_cast<int>(grid.Axes[a].Values.size());
    for (const int step : {-1, 1}) {
      int i = index[a] + step;
      // Azimuths 180 degrees apart are the same direction: of 36 values, index 0 stepped by -1
      // becomes 35, or 175 degrees.
      if (grid.Axes[a].What == Axis::Azimuth) i = (i + n) % n;
      // Past the end of a range or ratio axis there is no neighbour to beat. The last test covers
      // an azimuth axis of one value, which wraps onto itself.
      if (i < 0 || i >= n || i == index[a]) continue;
      // Adds before it subtracts, so the unsigned arithmetic does not pass below 0 when the step
      // is downwards.
      const std::size_t neighbour = flat + grid.Strides[a] * static_cast<std::size_t>(i) - grid.Strides[a] * static_cast<std::size_t>(index[a]);
      // Only a strictly lower neighbour disqualifies, so every point of a flat floor counts as a
      // minimum; GridStarts removes the repeats.
      if (grid.Values[neighbour] < value) return false;
    }
  }
  return true;
}

Grid MakeGrid(const Problem& pr, double range_low, double range_high, SearchBox& box) {
  const bool anisotropic = pr.SearchAzimuth || pr.SearchRatio;
  // A step count set in the problem takes precedence over the tables, which are coarser once
  // azimuth or ratio adds to the grid's size.
  const int steps = pr.RangeSteps > 0 ? pr.RangeSteps : (anisotropic ? kAnisotropicSteps : kIsotropicSteps)[pr.K];
  return MakeGrid(pr, range_low, range_high, steps, box);
}

Grid MakeGrid(const Problem& pr, double range_low, double range_high, int steps, SearchBox& box) {
  Grid grid;
  // Range axes must be added before azimuth and ratio: SearchGrid copies a whole slice of ranges
  // as one contiguous block, which holds only while they have the smallest strides.
  for (int i = 0; i < pr.K; ++i) {
    if (pr.HeldRange[i]) continue;
    grid.Axes.push_back({Axis::Range, i, LogSpaced(range_low, range_high, steps)});
    box.RangeSteps = steps;
  }
  if (pr.SearchAzimuth) {
    const int azimuths = pr.AzimuthSteps > 0 ? pr.AzimuthSteps : kAzimuthSteps;
    Axis axis{Axis::Azimuth, -1, {}};
    // Stops short of 180, which would repeat azimuth 0.
    for (int a = 0; a < azimuths; ++a) axis.Values.push_back(180.0 * a / azimuths);
    grid.Axes.push_back(axis);
    box.AzimuthSteps = azimuths;
  }
  if (pr.SearchRatio) {
    const int ratios = pr.RatioSteps > 1 ? pr.RatioSteps : kRatioSteps;
    Axis axis{Axis::Ratio, -1, LogSpaced(1.0, kRatioLow, ratios)};
    // Set outright because SearchGrid recognises the isotropic ratio by an exact comparison with
    // 1.0.
    axis.Values.front() = 1.0;
    grid.Axes.push_back(axis);
    box.RatioLow = kRatioLow;
    box.RatioSteps = ratios;
  }
  for (const Axis& axis : grid.Axes) {
    // Each stride is the product of the sizes before it: axes of 14, 14 and 36 values get strides
    // 1, 14 and 196.
    grid.Strides.push_back(grid.Size);
    grid.Size *= axis.Values.size();
  }
  return grid;
}

AxesOf::AxesOf(const Problem& pr, const Grid& grid) {
  for (std::size_t a = 0; a < grid.Axes.size(); ++a) {
    if (grid.Axes[a].What == Axis::Azimuth) Azimuth = static_cast<int>(a);
    if (grid.Axes[a].What == Axis::Ratio) Ratio = static_cast<int>(a);
    if (grid.Axes[a].What == Axis::Range) Range[grid.Axes[a].Structure] = static_cast<int>(a);
  }
  // A held range counts as one value, so the loops over range tuples need no special case for it.
  for (int i = 0; i < pr.K; ++i) Count[i] = Range[i] >= 0 ? grid.Axes[Range[i]].Values.size() : 1;
}

// Sums that depend on no grid axis, so one pass serves the whole search. Sgg is the criterion of a
// model that is 0 everywhere.
Totals TotalsOf(const Problem& pr) {
  Totals totals;
  for (const FitSample& s : pr.D->Samples) {
    totals.S1 += s.GridWeight;
    totals.Sg += s.GridWeight * s.G;
    totals.Sgg += s.GridWeight * s.G * s.G;
  }
  return totals;
}

// Does the work that needs the samples, once per azimuth and ratio. Three structures of 14 ranges
// take 3 x 196 = 588 cross sums here, where summing at every tuple would take 2744 passes over the
// samples.
SliceSums SumSlice(const Problem& pr, const Grid& grid, const AxesOf& axes, const std::vector<int>& index) {
  const std::size_t m = pr.D->Samples.size();
  const auto& count = axes.Count;
  Point p = PointOf(pr, grid, index);
  // Taken once for the whole slice, so the stretches must not depend on the ranges, which are
  // whatever `index` happens to hold.
  const auto stretch = Stretches(pr, p);
  SliceSums sums;
  // f[i][r][j]: structure i at its r-th range, sample j.
  std::array<std::vector<std::vector<double>>, kMaxStructures> f;
  for (int i = 0; i < pr.K; ++i) {
    f[i].assign(count[i], std::vector<double>(m));
    sums.Fb[i].assign(count[i], 0.0);
    sums.F1[i].assign(count[i], 0.0);
    sums.Ff[i].assign(count[i], 0.0);
    for (std::size_t r = 0; r < count[i]; ++r) {
      const double range = axes.Range[i] >= 0 ? grid.Axes[axes.Range[i]].Values[r] : *pr.HeldRange[i];
      for (std::size_t j = 0; j < m; ++j) {
        const FitSample& s = pr.D->Samples[j];
        // An omnidirectional sample has no direction to stretch along and uses a factor of 1.
        const double v = ShapeAt(pr, i, s, s.Direction >= 0 ? stretch[s.Direction][i] : 1.0, range);
        f[i][r][j] = v;
        sums.Fb[i][r] += s.GridWeight * v * s.G;
        sums.F1[i][r] += s.GridWeight * v;
        sums.Ff[i][r] += s.GridWeight * v * v;
      }
    }
  }
  for (int i = 0; i < pr.K; ++i) {
    for (int k = i + 1; k < pr.K; ++k) {
      // Kept for i < k only, with the range of structure k varying fastest; NormalAt must read it
      // by the same rule.
      sums.Cross[i][k].assign(count[i] * count[k], 0.0);
      for (std::size_t r = 0; r < count[i]; ++r) {
        for (std::size_t q = 0; q < count[k]; ++q) {
          double sum = 0.0;
          for (std::size_t j = 0; j < m; ++j) sum += pr.D->Samples[j].GridWeight * f[i][r][j] * f[k][q][j];
          sums.Cross[i][k][r * count[k] + q] = sum;
        }
      }
    }
  }
  return sums;
}

// Row 0 is the nugget, a column of ones, and row i + 1 is structure i. For coefficients x the
// weighted sum of squares is C - 2 B.x + x.Gx, so a solve needs nothing else from the samples.
Normal NormalAt(const Problem& pr, const AxesOf& axes, const Totals& totals, const SliceSums& sums,
                const std::array<std::size_t, kMaxStructures>& r) {
  Normal n;
  n.C = totals.Sgg;
  n.G[0][0] = totals.S1;
  n.B[0] = totals.Sg;
  for (int i = 0; i < pr.K; ++i) {
    n.G[i + 1][0] = n.G[0][i + 1] = sums.F1[i][r[i]];
    n.G[i + 1][i + 1] = sums.Ff[i][r[i]];
    n.B[i + 1] = sums.Fb[i][r[i]];
    for (int k = i + 1; k < pr.K; ++k) n.G[i + 1][k + 1] = n.G[k + 1][i + 1] = sums.Cross[i][k][r[i] * axes.Count[k] + r[k]];
  }
  return n;
}

namespace {

// Every tuple of grid ranges at the azimuth and ratio of `index`: its
// exact non-negative solve, once per set of exchangeable structures' ranges
// (the mirror images take the canonical point's value).
void SolveSlice(const Problem& pr, const AxesOf& axes, const Totals& totals, const SliceSums& sums, std::vector<int>& index, Grid& grid) {
  const auto& count = axes.Count;
  std::array<std::size_t, kMaxStructures> r{0, 0, 0};
  std::size_t tuples = 1;
  for (int i = 0; i < pr.K; ++i) tuples *= count[i];
  std::vector<std::size_t> mirrors;
  for (std::size_t t = 0; t < tuples; ++t) {
    std::size_t rest = t;
    for (int i = 0; i < pr.K; ++i) {
      // Structure 0 varies fastest, as in the flat order of the grid.
      r[i] = rest % count[i];
      rest /= count[i];
      if (axes.Range[i] >= 0) index[axes.Range[i]] = static_cast<int>(r[i]);
    }
    if (!IsCanonical(pr, axes.Range, index)) {
      // Must wait until the loop is over, because a mirror image comes before the point it copies:
      // for two structures of 14 ranges, (5, 2) is tuple 33 and its canonical (2, 5) is tuple 72.
      mirrors.push_back(Flat(grid, index));
      continue;
    }
    const Normal n = NormalAt(pr, axes, totals, sums, r);
    Coefficients x;
    const double value = SolveWithHolds(pr, n, x);
    // Rounding can take a near-perfect fit slightly below 0, hence the floor. Only the criterion
    // is stored; GridStarts solves again for the coefficients of the points it keeps.
    grid.Values[Flat(grid, index)] = std::isfinite(value) ? std::max(0.0, value) : kInf;
  }
  for (const std::size_t flat : mirrors) grid.Values[flat] = grid.Values[Flat(grid, Canonical(pr, grid, Decode(grid, flat)))];
}

}  // namespace

void SearchGrid(const Problem& pr, Grid& grid) {
  grid.Values.assign(grid.Size, kInf);
  const AxesOf axes(pr, grid);
  const std::size_t azimuths = axes.Azimuth >= 0 ? grid.Axes[axes.Azimuth].Values.size() : 1;
  const std::size_t ratios = axes.Ratio >= 0 ? grid.Axes[axes.Ratio].Values.size() : 1;
  const Totals totals = TotalsOf(pr);
  std::vector<int> index(grid.Axes.size(), 0);
  for (std::size_t az = 0; az < azimuths; ++az) {
    for (std::size_t ra = 0; ra < ratios; ++ra) {
      if (axes.Azimuth >= 0) index[axes.Azimuth] = static_cast<int>(az);
      if (axes.Ratio >= 0) index[axes.Ratio] = static_cast<int>(ra);
      // SolveSlice leaves `index` at its last tuple. The block copy below needs the flat position
      // of the slice's first point, with every range index at 0.
      for (int i = 0; i < pr.K; ++i) {
        if (axes.Range[i] >= 0) index[axes.Range[i]] = 0;
      }
      // At ratio 1 the azimuth does nothing: the first azimuth stands for all.
      const bool round = axes.Ratio >= 0 && grid.Axes[axes.Ratio].Values[ra] == 1.0;
      // Azimuth 0 is complete for every ratio before the outer loop moves on, so the slice copied
      // from is already filled. With 36 azimuths and 12 ratios this spares 35 of 432 slices.
      if (round && az > 0) {
        std::vector<int> first = index;
        first[axes.Azimuth] = 0;
        const std::size_t base_from = Flat(grid, first), base_to = Flat(grid, index);
        std::size_t slice = 1;
        for (int i = 0; i < pr.K; ++i) slice *= axes.Count[i];
        // The range axes come first, so a slice is one contiguous block.
        for (std::size_t t = 0; t < slice; ++t) grid.Values[base_to + t] = grid.Values[base_from + t];
        continue;
      }
      SolveSlice(pr, axes, totals, SumSlice(pr, grid, axes, index), index, grid);
    }
  }
}

// Each profile entry is the least criterion over all the other axes, in data units. The profile's
// vectors of axis values must arrive empty, since `init` appends to them while it resets the
// minima.
void FillProfile(const Grid& grid, const FitData& d, SearchProfile& profile) {
  int range_axis = -1, azimuth_axis = -1, ratio_axis = -1;
  for (std::size_t a = 0; a < grid.Axes.size(); ++a) {
    // With several free ranges only the first is profiled; the others are minimised over.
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
    const auto lower = [value](double& slot) { slot = std::min(slot, value); };
    if (range_axis >= 0) lower(profile.ByRange[index[range_axis]]);
    if (azimuth_axis >= 0) lower(profile.ByAzimuth[index[azimuth_axis]]);
    if (ratio_axis >= 0) lower(profile.ByRatio[index[ratio_axis]]);
    // Stored with one row per range, the azimuth varying fastest.
    if (both) lower(profile.ByRangeAndAzimuth[static_cast<std::size_t>(index[range_axis]) * profile.Azimuths.size() + index[azimuth_axis]]);
  }
  for (std::vector<double>* values : {&profile.ByRange, &profile.ByAzimuth, &profile.ByRatio, &profile.ByRangeAndAzimuth}) {
    // An entry that no finite point lowered is still infinite, and becomes the largest finite
    // double.
    for (double& v : *values) v = Clamped(v * d.SsScale);
  }
}

std::vector<Solution> GridStarts(const Problem& pr, const Grid& grid) {
  std::vector<std::pair<double, std::size_t>> minima;
  std::array<int, kMaxStructures> range_axis{-1, -1, -1};
  for (std::size_t a = 0; a < grid.Axes.size(); ++a) {
    if (grid.Axes[a].What == Axis::Range) range_axis[grid.Axes[a].Structure] = static_cast<int>(a);
  }
  std::vector<int> index;
  for (std::size_t flat = 0; flat < grid.Size; ++flat) {
    // Mirror images hold equal values and would all pass as minima; only the canonical one is
    // kept.
    if (LocalMinimum(grid, flat, index) && IsCanonical(pr, range_axis, index)) minima.push_back({grid.Values[flat], flat});
  }
  // Equal criteria are ordered by flat position, which makes the choice of starts repeatable.
  std::sort(minima.begin(), minima.end());
  std::vector<Solution> starts;
  std::vector<std::vector<double>> start_values;
  for (std::size_t c = 0; c < minima.size() && c < static_cast<std::size_t>(kCandidatesExamined) &&
                          starts.size() < static_cast<std::size_t>(kCandidates);
       ++c) {
    const Solution s = SolveAt(pr, PointOf(pr, grid, Decode(grid, minima[c].second)));
    const std::vector<double> values = FittedValues(pr, s);
    // Compares fitted values, not parameters: a structure of partial sill 0 gives the same curve
    // at any range, so different grid points can be one fit and would waste the few places.
    if (std::any_of(start_values.begin(), start_values.end(), [&](const std::vector<double>& v) { return SameFit(v, values, 1e-9); })) continue;
    starts.push_back(s);
    start_values.push_back(values);
  }
  // With no finite minimum the first grid point is used, so the caller gets at least one start.
  if (starts.empty()) starts.push_back(SolveAt(pr, PointOf(pr, grid, std::vector<int>(grid.Axes.size(), 0))));
  return starts;
}

}  // namespace kardelo::detail::nested
