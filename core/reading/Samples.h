#pragma once
// The sample points of one file as every analysis takes them.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kardelo {

// One sample: its place in the plan and the value of the analysed variable.
struct SamplePoint {
  double X = 0.0;      // easting
  double Y = 0.0;      // northing
  double Value = 0.0;  // the analysed variable at this place
};

// The points read from one file, with the file line each came from.
// Analyses read it through a shared pointer to const: once made it never
// changes, so a background run can hold it while the window shows it.
//
// A survey in the plan with one variable is Points and Lines alone, 24 bytes
// a point. An elevation and further variables ride beside them, one entry
// per point in the order of Points, and cost nothing when absent.
struct SampleSet {
  std::vector<SamplePoint> Points;
  // The 1-based file line of each point, in the order of Points. Empty when
  // point i came from line i + 1 (a file in which every line is a point,
  // still in file order).
  std::vector<std::int64_t> Lines;
  // The elevation of each point (up, in the units of x and y); empty for a
  // survey in the plan.
  std::vector<double> Elevations;
  // The drillhole of each point, as an index into HoleNames; empty when the
  // survey names no holes.
  std::vector<std::uint32_t> Holes;
  std::vector<std::string> HoleNames;
  // The name of each variable: the first is Points' Value, the others are
  // MoreValues in order. Empty when the one variable has no name.
  std::vector<std::string> ValueNames;
  // The variables after the first, each with one entry per point; NaN where
  // a point has no measurement of that variable.
  std::vector<std::vector<double>> MoreValues;

  std::int64_t LineOf(std::size_t index) const {
    return Lines.empty() ? static_cast<std::int64_t>(index) + 1 : Lines[index];
  }
  std::size_t size() const { return Points.size(); }
  bool empty() const { return Points.empty(); }

  bool HasElevation() const { return !Elevations.empty(); }
  int Dimensions() const { return HasElevation() ? 3 : 2; }
  double ElevationOf(std::size_t index) const { return Elevations.empty() ? 0.0 : Elevations[index]; }
  bool HasHoles() const { return !Holes.empty(); }

  // The number of variables: 1 + MoreValues.size().
  std::size_t VariableCount() const { return 1 + MoreValues.size(); }
  // Variable `variable` (0 is Points' Value) at point `index`.
  double ValueOf(std::size_t variable, std::size_t index) const {
    return variable == 0 ? Points[index].Value : MoreValues[variable - 1][index];
  }
  // The values of one variable in the order of Points.
  std::vector<double> VariableValues(std::size_t variable) const;

  // The points at `indices`, in that order, each with its line, elevation,
  // hole and further values; the names go along.
  SampleSet Taken(const std::vector<std::size_t>& indices) const;
  // The same points with `variable` as the analysed one (in Points' Value)
  // and the others after it in their order; the names follow.
  SampleSet WithFirstVariable(std::size_t variable) const;
};

using SharedSamples = std::shared_ptr<const SampleSet>;

// A shared set of `points` taken as lines 1..N in that order.
SharedSamples MakeSamples(std::vector<SamplePoint> points);

// The points of `samples` sorted by ascending X, their lines and whatever
// rides beside them going with them; points with equal X keep their order.
SampleSet SortedByX(const SampleSet& samples);

}  // namespace kardelo
