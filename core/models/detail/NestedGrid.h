#pragma once
// The grid search of a nested fit: every point of a grid over the free
// ranges (evenly spaced in log), the azimuth and the ratio gets its exact
// sills; the grid's local minima are the basins the refinement starts from.

#include <array>
#include <cstddef>
#include <vector>

#include "core/models/NestedFit.h"
#include "core/models/detail/NestedProblem.h"

namespace kardelo::detail::nested {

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

// The grid of the free parameters of `pr`, ranges over [rangeLow,
// rangeHigh] (scaled); `box` gets its steps.
Grid MakeGrid(const Problem& pr, double rangeLow, double rangeHigh, SearchBox& box);
// The same with `steps` grid ranges per free range (at least 1).
Grid MakeGrid(const Problem& pr, double rangeLow, double rangeHigh, int steps, SearchBox& box);

// `steps` values evenly spaced in log from `low` to `high` (both > 0).
std::vector<double> LogSpaced(double low, double high, int steps);

// The axis indices of the grid point `flat`, and the point they stand for.
std::vector<int> Decode(const Grid& grid, std::size_t flat);
Point PointOf(const Problem& pr, const Grid& grid, const std::vector<int>& index);

// Whether the range indices of exchangeable structures rise: the one grid
// point computed for it and its mirror images. rangeAxis[i]: the axis of
// structure i's range, -1 when held.
bool IsCanonical(const Problem& pr, const std::array<int, kMaxStructures>& rangeAxis, const std::vector<int>& index);

// Whether the grid point is no higher than its neighbours on every axis
// (the azimuth wraps around); `index` receives its axis indices.
bool LocalMinimum(const Grid& grid, std::size_t flat, std::vector<int>& index);

// Where each kind of parameter sits among the grid's axes.
struct AxesOf {
  int Azimuth = -1;
  int Ratio = -1;
  std::array<int, kMaxStructures> Range{-1, -1, -1};
  std::array<std::size_t, kMaxStructures> Count{1, 1, 1};  // grid ranges per structure (1 when held)
  AxesOf(const Problem& pr, const Grid& grid);
};

// The weighted sums of the normal equations that do not depend on the structures.
struct Totals {
  double S1 = 0, Sg = 0, Sgg = 0;
};
Totals TotalsOf(const Problem& pr);

// At one azimuth and ratio, every structure's shape at each of its grid
// ranges, summed into the entries of the normal equations.
struct SliceSums {
  std::array<std::vector<double>, kMaxStructures> Fb, F1, Ff;  // [i][r]: structure i at its r-th range
  // [i][k][r * count[k] + q]: structures i < k at ranges r and q.
  std::array<std::array<std::vector<double>, kMaxStructures>, kMaxStructures> Cross;
};

// The sums at the azimuth and ratio of the grid point `index` (its range
// indices are not read).
SliceSums SumSlice(const Problem& pr, const Grid& grid, const AxesOf& axes, const std::vector<int>& index);

// The normal equations (over the nugget and every structure, nothing held)
// at the grid ranges r[i] of each structure i, from the sums of their slice.
Normal NormalAt(const Problem& pr, const AxesOf& axes, const Totals& totals, const SliceSums& sums,
                const std::array<std::size_t, kMaxStructures>& r);

// Fills grid.Values: for each azimuth and ratio, every structure's shape
// at every grid range is summed once into the normal equations' entries,
// so that a grid point costs only its small non-negative solve.
void SearchGrid(const Problem& pr, Grid& grid);

// The least criterion over the grid with one parameter at each of its
// values, in the data's units.
void FillProfile(const Grid& grid, const FitData& d, SearchProfile& profile);

// The starts of the refinement: the grid's local minima, best first, one
// per distinct fit (at most a few), each with its exact sills; the grid's
// first point when it has no finite minimum.
std::vector<Solution> GridStarts(const Problem& pr, const Grid& grid);

}  // namespace kardelo::detail::nested
