#pragma once
// The sample points of one file as every analysis takes them.

#include <cstdint>
#include <memory>
#include <vector>

namespace kardelo {

// One sample: its place and the value of the analysed variable.
struct SamplePoint {
  double X = 0.0;  // easting
  double Y = 0.0;  // northing
  double Value = 0.0;  // the analysed variable at this place
};

// The points read from one file, with the file line each came from.
// Analyses read it through a shared pointer to const: once made it never
// changes, so a background run can hold it while the window shows it.
struct SampleSet {
  std::vector<SamplePoint> Points;
  // The 1-based file line of each point, in the order of Points. Empty when
  // point i came from line i + 1 (a file in which every line is a point,
  // still in file order).
  std::vector<std::int64_t> Lines;

  std::int64_t LineOf(std::size_t index) const {
    return Lines.empty() ? static_cast<std::int64_t>(index) + 1 : Lines[index];
  }
  std::size_t size() const { return Points.size(); }
  bool empty() const { return Points.empty(); }
};

using SharedSamples = std::shared_ptr<const SampleSet>;

// A shared set of `points` taken as lines 1..N in that order.
SharedSamples MakeSamples(std::vector<SamplePoint> points);

// The points of `samples` sorted by ascending X, their lines going with
// them; points with equal X keep their order.
SampleSet SortedByX(const SampleSet& samples);

}  // namespace kardelo
