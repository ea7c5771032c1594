#pragma once
// Declustering weights: a weight for each sample that undoes clustered
// sampling, so that the mean, the histogram and the variance describe the
// area rather than the places that were sampled most.
//
// Weights are returned one per sample, in the order of the samples, and
// normalised to a mean of 1 (they sum to the number of samples), as GSLIB's
// declus writes them.

#include <cstddef>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/Outcome.h"
#include "core/reading/Samples.h"

namespace kardelo {

enum class DeclusteringMethod {
  None,
  Cell,     // cell declustering (GSLIB declus)
  Polygon,  // polygonal (nearest-neighbour area) weights, 2-D
};

// "none", "cell", "polygon" (for files, options and display).
std::string_view DeclusteringMethodName(DeclusteringMethod method);
std::optional<DeclusteringMethod> DeclusteringMethodFromName(std::string_view name);

// An axis-aligned rectangle in the samples' coordinates, XMin < XMax and
// YMin < YMax.
struct Rectangle {
  double XMin = 0.0;
  double YMin = 0.0;
  double XMax = 0.0;
  double YMax = 0.0;
  bool operator==(const Rectangle&) const = default;
};

// How the weights are made. Cell: square cells of side CellSize (> 0, in
// the coordinates' units), averaged over OriginOffsets (1..100) origins;
// for points with an elevation the cells are cuboids VerticalFactor (> 0)
// times CellSize high (GSLIB declus's anisotropy factor).
// Polygon: the area of each sample's nearest-neighbour polygon within
// Region (the points' bounding rectangle when none).
struct DeclusteringChoice {
  DeclusteringMethod Method = DeclusteringMethod::None;
  double CellSize = 0.0;
  int OriginOffsets = 5;
  std::optional<Rectangle> Region;
  double VerticalFactor = 1.0;
  bool Any() const { return Method != DeclusteringMethod::None; }
  bool operator==(const DeclusteringChoice&) const = default;
};

// Cell declustering weights of `samples` for cells of side `cell_size`.
// For each of `offsets` origins, the k-th at (xmin - k c / offsets, ymin -
// k c / offsets) for k = 0..offsets-1 (xmin, ymin the smallest coordinates,
// c the cell size), a sample in a cell holding m samples gets 1 / m, and
// the weights of that origin are divided by their sum (GSLIB's rule); the
// weights are the mean over the origins, then scaled to a mean of 1.
// For samples with an elevation the cells are c wide and h = c times
// `vertical_factor` high, and the k-th origin's elevation is zmin - k h /
// offsets. Refused: no samples, a cell size or vertical factor that is not
// a finite number above 0, offsets outside 1..100, a coordinate that is not
// finite, or more than 2^62 cells along an axis.
Outcome<std::vector<double>> CellDeclusteringWeights(const SampleSet& samples, double cell_size, int offsets = 5,
                                                     double vertical_factor = 1.0);

// The cell sizes tried for the curve of declustered means.
struct CellSizeRange {
  double Smallest = 0.0;  // > 0
  double Largest = 0.0;   // >= Smallest
  int Count = 25;         // 1..1000 sizes, evenly spaced from Smallest to Largest
};

// The default range: 25 sizes from L / 50 to L / 2, where L is the larger
// side of the points' bounding rectangle in the plan (1 when every point is
// at the same place there).
CellSizeRange DefaultCellSizes(const SampleSet& samples);

// The declustered mean for each cell size of `range`, with `offsets` origins
// (and, in 3-D, cells `vertical_factor` times their width high).
struct DeclusteringCurve {
  std::vector<double> CellSizes;  // ascending
  std::vector<double> Means;      // the declustered mean at each size
  double NaiveMean = 0.0;         // the plain mean of the values
};

// Refused as CellDeclusteringWeights, and for a range outside its bounds.
Outcome<DeclusteringCurve> CellDeclusteringCurve(const SampleSet& samples, const CellSizeRange& range, int offsets = 5,
                                                 double vertical_factor = 1.0);

// Which end of the curve declusters: the minimum mean when the rich (high)
// zones were sampled more densely, the maximum mean when the poor ones were.
enum class DeclusteringPick {
  MinimumMean,
  MaximumMean,
};

// "minimum", "maximum".
std::string_view DeclusteringPickName(DeclusteringPick pick);
std::optional<DeclusteringPick> DeclusteringPickFromName(std::string_view name);

// The index in `curve` of the smallest (MinimumMean) or largest mean; of
// equal extremes, the smallest cell size. `curve` must not be empty.
std::size_t PickCellSize(const DeclusteringCurve& curve, DeclusteringPick pick);

// Polygonal declustering weights: each sample weighs the area of the part
// of `region` (the points' bounding rectangle when none) nearer to it than
// to any other sample, found by cutting the region with the perpendicular
// bisectors to the other samples. Samples at the same place share their
// polygon equally. Refused: no samples, a coordinate that is not finite, a
// region that is not a proper rectangle or does not hold every sample, and
// without a region samples whose bounding rectangle has no area (at one
// place, or on a line parallel to an axis), and samples with an elevation
// (a drillhole survey does not bound the volumes of 3-D polygons in a
// useful way: the outer holes' volumes reach to the box's faces, whatever
// the box). One sample takes the whole region. A stop asked for through `stop` ends it with a stopped outcome.
Outcome<std::vector<double>> PolygonalWeights(const SampleSet& samples, const std::optional<Rectangle>& region = std::nullopt,
                                              std::stop_token stop = {});

// The weights `choice` asks for, by the functions above; empty for None.
Outcome<std::vector<double>> DeclusteringWeights(const SampleSet& samples, const DeclusteringChoice& choice, std::stop_token stop = {});

// For the window and the report: "cell declustering, cells of 25 (5
// origins)", in 3-D (`in_space`) "cell declustering, cells of 25 by 25 by
// 12.5 (5 origins)", "polygonal declustering within the points' bounding
// rectangle", "polygonal declustering within x 0..260, y 0..300"; empty for
// None.
std::string DescribeDeclustering(const DeclusteringChoice& choice, bool in_space = false);

}  // namespace kardelo
