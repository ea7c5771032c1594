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
