/*
 * Computes sample weights that reduce the influence of crowded samples, by laying a grid of square
 * cells over them and giving each occupied cell the same total weight, shared equally by its
 * samples. The result is averaged over several grid origins, so that it depends less on where the
 * cell borders fall. A curve repeats this for a range of cell sizes and records the weighted mean
 * of each, from which one size can be picked. Weights are in the order of the samples, and refused
 * input comes back as a failure with a sentence for the user.
 */
#include "core/Declustering.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <tuple>

#include "core/NumberFormat.h"

namespace kardelo {
namespace {

// Each origin sorts all samples again, so this bounds the work of one weighting. The messages
// below spell out this limit and the next as 100 and 1000, and have to change with them.
constexpr int kMaxOffsets = 100;
constexpr int kMaxCellSizes = 1000;

// Returns the first problem found, or an empty string when there is none. Finite coordinates are a
// precondition of the cell arithmetic, which converts them to integers. The sample values are not
// examined.
std::string CheckPlaces(const SampleSet& samples) {
  if (samples.empty()) return "There are no samples to decluster.";
  for (std::size_t i = 0; i < samples.size(); ++i) {
    if (!std::isfinite(samples.Points[i].X) || !std::isfinite(samples.Points[i].Y)) {
      return "The sample of line " + std::to_string(samples.LineOf(i)) + " has a coordinate that is not a finite number.";
    }
  }
  return {};
}

// Reads the first sample unconditionally, so the set must not be empty; callers run CheckPlaces
// before it.
Rectangle BoundingRectangle(const SampleSet& samples) {
  Rectangle r{samples.Points[0].X, samples.Points[0].Y, samples.Points[0].X, samples.Points[0].Y};
  for (const SamplePoint& p : samples.Points) {
    r.XMin = std::min(r.XMin, p.X);
    r.XMax = std::max(r.XMax, p.X);
    r.YMin = std::min(r.YMin, p.Y);
    r.YMax = std::max(r.YMax, p.Y);
  }
  return r;
}

// Weights 0.5, 0.5 and 1 sum to 2, so the scale is 3 / 2 and they become 0.75, 0.75 and 1.5. The
// sum must not be 0.
void ScaleToMeanOne(std::vector<double>& weights) {
  const double sum = std::accumulate(weights.begin(), weights.end(), 0.0);
  const double scale = static_cast<double>(weights.size()) / sum;
  for (double& w : weights) w *= scale;
}

// The weights of one origin, before the scaling to a mean of 1.
void AddOriginWeights(const SampleSet& samples, double cell, double ox, double oy, std::vector<double>& sum,
                      std::vector<std::tuple<std::int64_t, std::int64_t, std::size_t>>& cells) {
  // The caller's buffer is reused, which spares an allocation for each origin.
  cells.clear();
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const SamplePoint& p = samples.Points[i];
    // The origin is at or below the smallest coordinates, so cell numbers start from 0. The
    // sample's index goes last in the tuple: it survives the sort without affecting how cells are
    // grouped.
    cells.emplace_back(static_cast<std::int64_t>(std::floor((p.X - ox) / cell)),
                       static_cast<std::int64_t>(std::floor((p.Y - oy) / cell)), i);
  }
  // Sorting by column and row puts samples of one cell side by side, so a single walk finds the
  // groups and empty cells cost nothing.
  std::sort(cells.begin(), cells.end());
  std::vector<double> w(samples.size());
  double total = 0.0;
  for (std::size_t first = 0; first < cells.size();) {
    std::size_t last = first;
    while (last < cells.size() && std::get<0>(cells[last]) == std::get<0>(cells[first]) &&
           std::get<1>(cells[last]) == std::get<1>(cells[first])) {
      ++last;
    }
    // Three samples in one cell get 1/3 each and a lone sample gets 1. Every occupied cell thus
    // adds 1 to the total, which ends as the number of occupied cells, here 2.
    const double share = 1.0 / static_cast<double>(last - first);
    for (std::size_t k = first; k < last; ++k) w[std::get<2>(cells[k])] = share;
    total += share * static_cast<double>(last - first);
    first = last;
  }
  // Dividing by the total makes each origin contribute a sum of 1, so an origin that happens to
  // occupy more cells counts no more than the others.
  for (std::size_t i = 0; i < w.size(); ++i) sum[i] += w[i] / total;
}

}  // namespace

std::string_view DeclusteringMethodName(DeclusteringMethod method) {
  switch (method) {
    case DeclusteringMethod::None: return "none";
    case DeclusteringMethod::Cell: return "cell";
    case DeclusteringMethod::Polygon: return "polygon";
  }
  return "none";
}

// Compares with the names DeclusteringMethodName gives, so the spelling lives in one place; a new
// method must also join this list. The match is exact, including case.
std::optional<DeclusteringMethod> DeclusteringMethodFromName(std::string_view name) {
  for (const DeclusteringMethod m : {DeclusteringMethod::None, DeclusteringMethod::Cell, DeclusteringMethod::Polygon}) {
    if (DeclusteringMethodName(m) == name) return m;
  }
  return std::nullopt;
}

std::string_view DeclusteringPickName(DeclusteringPick pick) {
  return pick == DeclusteringPick::MaximumMean ? "maximum" : "minimum";
}

// These spellings must stay equal to those of DeclusteringPickName for a name to convert back.
std::optional<DeclusteringPick> DeclusteringPickFromName(std::string_view name) {
  if (name == "minimum") return DeclusteringPick::MinimumMean;
  if (name == "maximum") return DeclusteringPick::MaximumMean;
  return std::nullopt;
}

Outcome<std::vector<double>> CellDeclusteringWeights(const SampleSet& samples, double cell_size, int offsets) {
  using Result = Outcome<std::vector<double>>;
  if (std::string problem = CheckPlaces(samples); !problem.empty()) return Result::Failure(problem);
  if (!std::isfinite(cell_size) || !(cell_size > 0)) return Result::Failure("The cell size must be a finite number above 0.");
  if (offsets < 1 || offsets > kMaxOffsets) return Result::Failure("The number of cell origins must be from 1 to 100.");
  const Rectangle box = BoundingRectangle(samples);
  // Cell numbers are 64-bit integers: a cell so small that the points span
  // more of them than that is refused rather than overflowed.
  if ((box.XMax - box.XMin) / cell_size + 2 > 0x1p62 || (box.YMax - box.YMin) / cell_size + 2 > 0x1p62) {
    return Result::Failure("The cell size " + SignificantText(cell_size, 15) + " is too small for the extent of the samples.");
  }
  std::vector<double> weights(samples.size(), 0.0);
  std::vector<std::tuple<std::int64_t, std::int64_t, std::size_t>> cells;
  cells.reserve(samples.size());
  for (int k = 0; k < offsets; ++k) {
    // The origin moves down and left by fractions of a cell, on both axes together: a cell of 100
    // with 4 origins shifts by 0, 25, 50 and 75. A full cell would only repeat the first grid.
    // Moving away from the points keeps the smallest coordinates inside the grid.
    const double shift = cell_size * k / offsets;
    AddOriginWeights(samples, cell_size, box.XMin - shift, box.YMin - shift, weights, cells);
  }
  // The weights now sum to the number of origins; this scaling removes that factor as well, so no
  // separate division is needed.
  ScaleToMeanOne(weights);
  return Result::Of(std::move(weights));
}

// An extent of 1000 gives sizes from 20 to 500 in 25 steps, 20 apart. The larger side of the
// bounding box decides.
CellSizeRange DefaultCellSizes(const SampleSet& samples) {
  double extent = 0.0;
  if (!samples.empty() && CheckPlaces(samples).empty()) {
    const Rectangle box = BoundingRectangle(samples);
    extent = std::max(box.XMax - box.XMin, box.YMax - box.YMin);
  }
  // No samples, a coordinate that is not finite, or points all at one place give no usable extent;
  // 1 stands in for it, so the range remains valid, from 0.02 to 0.5.
  if (!(extent > 0) || !std::isfinite(extent)) extent = 1.0;
  return {extent / 50, extent / 2, 25};
}

Outcome<DeclusteringCurve> CellDeclusteringCurve(const SampleSet& samples, const CellSizeRange& range, int offsets) {
  using Result = Outcome<DeclusteringCurve>;
  if (!std::isfinite(range.Smallest) || !std::isfinite(range.Largest) || !(range.Smallest > 0) || range.Largest < range.Smallest ||
      range.Count < 1 || range.Count > kMaxCellSizes) {
    return Result::Failure("The cell sizes must run from a finite smallest size above 0 to a largest one at least as large, in 1 to 1000 steps.");
  }
  DeclusteringCurve curve;
  double sum = 0.0;
  for (const SamplePoint& p : samples.Points) sum += p.Z;
  // An empty set avoids 0 / 0 here and is then refused by the first weighting below.
  curve.NaiveMean = samples.empty() ? 0.0 : sum / static_cast<double>(samples.size());
  for (int k = 0; k < range.Count; ++k) {
    // Both ends of the range are included. A single step takes the smallest size, since Count - 1
    // would divide by 0.
    const double size =
        range.Count == 1 ? range.Smallest : range.Smallest + (range.Largest - range.Smallest) * k / (range.Count - 1);
    const Outcome<std::vector<double>> weights = CellDeclusteringWeights(samples, size, offsets);
    // One refused size ends the whole curve; no partial curve is returned.
    if (!weights) return Result::Failure(weights.Problem);
    double wz = 0.0, w = 0.0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
      wz += (*weights)[i] * samples.Points[i].Z;
      w += (*weights)[i];
    }
    curve.CellSizes.push_back(size);
    // Weights 0.75, 0.75 and 1.5 on values 10, 10 and 4 give 21 / 3 = 7, where the plain mean is
    // 8.
    curve.Means.push_back(wz / w);
  }
  return Result::Of(std::move(curve));
}

// Returns an index into the curve, not a size. The strict comparisons keep the earliest of equal
// means, which is the smallest such cell. An empty curve also gives 0, so check for that before
// indexing.
std::size_t PickCellSize(const DeclusteringCurve& curve, DeclusteringPick pick) {
  std::size_t best = 0;
  for (std::size_t k = 1; k < curve.Means.size(); ++k) {
    if (pick == DeclusteringPick::MinimumMean ? curve.Means[k] < curve.Means[best] : curve.Means[k] > curve.Means[best]) best = k;
  }
  return best;
}

Outcome<std::vector<double>> DeclusteringWeights(const SampleSet& samples, const DeclusteringChoice& choice) {
  switch (choice.Method) {
    // No declustering succeeds with an empty vector, not with a vector of ones, so callers must
    // not index it by sample.
    case DeclusteringMethod::None: return Outcome<std::vector<double>>::Of({});
    case DeclusteringMethod::Cell: return CellDeclusteringWeights(samples, choice.CellSize, choice.OriginOffsets);
    case DeclusteringMethod::Polygon: return PolygonalWeights(samples, choice.Region);
  }
  return Outcome<std::vector<double>>::Of({});
}

// Sizes and bounds are shortened to 6 significant digits for reading, so the text may not
// reproduce the exact values used.
std::string DescribeDeclustering(const DeclusteringChoice& choice) {
  switch (choice.Method) {
    case DeclusteringMethod::None: return {};
    case DeclusteringMethod::Cell:
      return "cell declustering, cells of " + SignificantText(choice.CellSize, 6) + " (" + std::to_string(choice.OriginOffsets) +
             (choice.OriginOffsets == 1 ? " origin)" : " origins)");
    case DeclusteringMethod::Polygon:
      if (!choice.Region) return "polygonal declustering within the points' bounding rectangle";
      return "polygonal declustering within x " + SignificantText(choice.Region->XMin, 6) + ".." +
             SignificantText(choice.Region->XMax, 6) + ", y " + SignificantText(choice.Region->YMin, 6) + ".." +
             SignificantText(choice.Region->YMax, 6);
  }
  return {};
}

Outcome<std::vector<double>> PolygonalWeights(const SampleSet& samples, const std::optional<Rectangle>& region) {
  using Result = Outcome<std::vector<double>>;
  if (std::string problem = CheckPlaces(samples); !problem.empty()) return Result::Failure(problem);
  (void)region;
  return Result::Failure("Polygonal declustering is not available yet.");
}

}  // namespace kardelo
