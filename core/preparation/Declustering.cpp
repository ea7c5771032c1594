/*
 * Computes weights that even out the influence of clustered samples, either from the number of
 * samples sharing a grid cell, averaged over several grid origins, or from the area nearest to
 * each sample within a rectangle. Both ways check the coordinates first and end by scaling the
 * weights to a mean of 1. The curve runs the cell weights over a range of sizes and records the
 * weighted mean of each, from which one size can then be picked. Bad input comes back as a failure
 * with a message for the user.
 */
#include "core/preparation/Declustering.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <compare>
#include <cstdint>
#include <tuple>

#include "core/formats/NumberFormat.h"
#include "core/kriging/detail/NearestPoints.h"

namespace kardelo {
namespace {

// The failure messages below spell these limits out as 100 and 1000, so a change here must be made
// there too.
constexpr int kMaxOffsets = 100;
constexpr int kMaxCellSizes = 1000;

// An empty string means no problem. The callers run this first because the bounding box reads the
// first point, and the sorts and cell numbers further on need finite coordinates.
std::string CheckPlaces(const SampleSet& samples) {
  if (samples.empty()) return "There are no samples to decluster.";
  for (std::size_t i = 0; i < samples.size(); ++i) {
    if (!std::isfinite(samples.Points[i].X) || !std::isfinite(samples.Points[i].Y) || !std::isfinite(samples.ElevationOf(i))) {
      return "The sample of line " + std::to_string(samples.LineOf(i)) + " has a coordinate that is not a finite number.";
    }
  }
  return {};
}

// Needs at least one sample, as the box starts from the first point and grows. A single place
// gives a box of no width and height.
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

// The sum must be above 0. Weights 0.5, 0.25 and 0.25 add up to 1, so the scale is 3 and they
// become 1.5, 0.75 and 0.75.
void ScaleToMeanOne(std::vector<double>& weights) {
  const double sum = std::accumulate(weights.begin(), weights.end(), 0.0);
  const double scale = static_cast<double>(weights.size()) / sum;
  for (double& w : weights) w *= scale;
}

// A sample's cell: its numbers along x, y and z (0 in the plan).
struct CellOf {
  std::int64_t Column = 0;
  std::int64_t Row = 0;
  std::int64_t Layer = 0;
  std::size_t Sample = 0;
  // Compares the members in their order of declaration, so sorting brings the samples of one cell
  // together; Sample comes last and only settles the order within a cell. SameCell leaves it out
  // for that reason.
  auto operator<=>(const CellOf&) const = default;
  bool SameCell(const CellOf& other) const { return Column == other.Column && Row == other.Row && Layer == other.Layer; }
};

// The cells' size and one origin's corner.
struct CellGrid {
  // Used along both x and y, so cells are square in the plan.
  double Width = 0.0;
  double Height = 0.0;  // along z; unused in the plan
  double X = 0.0;
  double Y = 0.0;
  double Z = 0.0;
};

// The weights of one origin, before the scaling to a mean of 1.
void AddOriginWeights(const SampleSet& samples, const CellGrid& grid, std::vector<double>& sum, std::vector<CellOf>& cells) {
  // The caller passes the same vector for every origin, which keeps its storage; what the previous
  // origin left must go first.
  cells.clear();
  const bool space = samples.HasElevation();
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const SamplePoint& p = samples.Points[i];
    // In the plan every sample gets layer 0, so neither the elevations nor the height are touched.
    const std::int64_t layer = space ? static_cast<std::int64_t>(std::floor((samples.Elevations[i] - grid.Z) / grid.Height)) : 0;
    cells.push_back({static_cast<std::int64_t>(std::floor((p.X - grid.X) / grid.Width)),
                     static_cast<std::int64_t>(std::floor((p.Y - grid.Y) / grid.Width)), layer, i});
  }
  std::sort(cells.begin(), cells.end());
  std::vector<double> w(samples.size());
  double total = 0.0;
  for (std::size_t first = 0; first < cells.size();) {
    std::size_t last = first;
    while (last < cells.size() && cells[last].SameCell(cells[first])) ++last;
    // Each occupied cell carries a weight of 1, split evenly among its samples. With two samples
    // in one cell and a third alone, the shares are 0.5, 0.5 and 1, and the total is 2, the number
    // of occupied cells.
    const double share = 1.0 / static_cast<double>(last - first);
    for (std::size_t k = first; k < last; ++k) w[cells[k].Sample] = share;
    total += share * static_cast<double>(last - first);
    first = last;
  }
  // Dividing by the total lets each origin add 1 overall, however many cells it occupies; the
  // example above adds 0.25, 0.25 and 0.5.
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

// Searches through DeclusteringMethodName, so the names are spelt in one place only. The match is
// exact, including case.
std::optional<DeclusteringMethod> DeclusteringMethodFromName(std::string_view name) {
  for (const DeclusteringMethod m : {DeclusteringMethod::None, DeclusteringMethod::Cell, DeclusteringMethod::Polygon}) {
    if (DeclusteringMethodName(m) == name) return m;
  }
  return std::nullopt;
}

std::string_view DeclusteringPickName(DeclusteringPick pick) {
  return pick == DeclusteringPick::MaximumMean ? "maximum" : "minimum";
}

// These strings must stay the same as those DeclusteringPickName returns, or a name written out
// could not be read back.
std::optional<DeclusteringPick> DeclusteringPickFromName(std::string_view name) {
  if (name == "minimum") return DeclusteringPick::MinimumMean;
  if (name == "maximum") return DeclusteringPick::MaximumMean;
  return std::nullopt;
}

// Adds up the weights of `offsets` grids, each shifted by a further fraction of a cell, so that
// the result depends less on where a single grid happens to start.
Outcome<std::vector<double>> CellDeclusteringWeights(const SampleSet& samples, double cell_size, int offsets, double vertical_factor) {
  using Result = Outcome<std::vector<double>>;
  if (std::string problem = CheckPlaces(samples); !problem.empty()) return Result::Failure(problem);
  if (!std::isfinite(cell_size) || !(cell_size > 0)) return Result::Failure("The cell size must be a finite number above 0.");
  if (offsets < 1 || offsets > kMaxOffsets) return Result::Failure("The number of cell origins must be from 1 to 100.");
  if (!std::isfinite(vertical_factor) || !(vertical_factor > 0)) {
    return Result::Failure("The vertical factor of the cells must be a finite number above 0.");
  }
  const double height = cell_size * vertical_factor;
  const Rectangle box = BoundingRectangle(samples);
  double z_min = 0.0, z_max = 0.0;
  if (samples.HasElevation()) {
    const auto [low, high] = std::minmax_element(samples.Elevations.begin(), samples.Elevations.end());
    z_min = *low;
    z_max = *high;
    // Two valid factors can still multiply to infinity or to 0: 1e200 times 1e200 overflows. Only
    // samples with elevations use the height, so only they are refused.
    if (!std::isfinite(height) || !(height > 0)) {
      return Result::Failure("The cells' height, " + SignificantText(cell_size, 15) + " times " + SignificantText(vertical_factor, 15) +
                             ", is not a finite number above 0.");
    }
  }
  // Cell numbers are 64-bit integers: a cell so small that the points span
  // more of them than that is refused rather than overflowed.
  if ((box.XMax - box.XMin) / cell_size + 2 > 0x1p62 || (box.YMax - box.YMin) / cell_size + 2 > 0x1p62) {
    return Result::Failure("The cell size " + SignificantText(cell_size, 15) + " is too small for the extent of the samples.");
  }
  // The 2 added leaves room for the shift of the origin, which is less than one cell, and for
  // rounding down. An infinite range also exceeds the limit and is refused.
  if (samples.HasElevation() && (z_max - z_min) / height + 2 > 0x1p62) {
    return Result::Failure("The cells' height " + SignificantText(height, 15) + " is too small for the samples' range of elevations.");
  }
  std::vector<double> weights(samples.size(), 0.0);
  std::vector<CellOf> cells;
  cells.reserve(samples.size());
  for (int k = 0; k < offsets; ++k) {
    // A cell size of 10 with 4 origins gives shifts of 0, 2.5, 5 and 7.5. The origin moves down
    // from the lowest corner, never up, so cell numbers do not fall below 0.
    const double shift = cell_size * k / offsets;
    const double lift = height * k / offsets;
    AddOriginWeights(samples, {cell_size, height, box.XMin - shift, box.YMin - shift, z_min - lift}, weights, cells);
  }
  ScaleToMeanOne(weights);
  return Result::Of(std::move(weights));
}

// Proposes sizes from the longer side of the bounding box: an extent of 100 gives 2, 50 and 25,
// which the curve turns into sizes 2 apart.
CellSizeRange DefaultCellSizes(const SampleSet& samples) {
  double extent = 0.0;
  if (!samples.empty() && CheckPlaces(samples).empty()) {
    const Rectangle box = BoundingRectangle(samples);
    extent = std::max(box.XMax - box.XMin, box.YMax - box.YMin);
  }
  // No samples, a bad coordinate, a single place or an overflowing range all end here, so the
  // sizes proposed are always positive and finite.
  if (!(extent > 0) || !std::isfinite(extent)) extent = 1.0;
  return {extent / 50, extent / 2, 25};
}

// Samples, offsets and vertical factor are checked by CellDeclusteringWeights at the first size; a
// failure at any size gives up the whole curve.
Outcome<DeclusteringCurve> CellDeclusteringCurve(const SampleSet& samples, const CellSizeRange& range, int offsets,
                                                 double vertical_factor) {
  using Result = Outcome<DeclusteringCurve>;
  if (!std::isfinite(range.Smallest) || !std::isfinite(range.Largest) || !(range.Smallest > 0) || range.Largest < range.Smallest ||
      range.Count < 1 || range.Count > kMaxCellSizes) {
    return Result::Failure("The cell sizes must run from a finite smallest size above 0 to a largest one at least as large, in 1 to 1000 steps.");
  }
  DeclusteringCurve curve;
  // Dividing before adding keeps large values from overflowing the sum. With no samples the loop
  // does not run, and the failure follows below.
  for (const SamplePoint& p : samples.Points) curve.NaiveMean += p.Value / static_cast<double>(samples.size());
  for (int k = 0; k < range.Count; ++k) {
    // A single step takes the smallest size, as the formula would divide by 0. From 10 to 50 in 5
    // steps the sizes are 10, 20, 30, 40 and 50.
    const double size =
        range.Count == 1 ? range.Smallest : range.Smallest + (range.Largest - range.Smallest) * k / (range.Count - 1);
    const Outcome<std::vector<double>> weights = CellDeclusteringWeights(samples, size, offsets, vertical_factor);
    if (!weights) return Result::Failure(weights.Problem);
    // Shares of a total of 1 times the values: a sum that never overflows.
    const double total = std::accumulate(weights->begin(), weights->end(), 0.0);
    double mean = 0.0;
    for (std::size_t i = 0; i < samples.size(); ++i) mean += (*weights)[i] / total * samples.Points[i].Value;
    // Both lists grow together, so an index into Means is also the index of its cell size, which
    // PickCellSize relies on.
    curve.CellSizes.push_back(size);
    curve.Means.push_back(mean);
  }
  return Result::Of(std::move(curve));
}

// The strict comparison keeps the first of equal means, so the smaller size wins a tie: means 5,
// 3, 3, 4 give index 1 for the minimum. An empty curve also returns 0, so a caller must check for
// that before indexing.
std::size_t PickCellSize(const DeclusteringCurve& curve, DeclusteringPick pick) {
  std::size_t best = 0;
  for (std::size_t k = 1; k < curve.Means.size(); ++k) {
    if (pick == DeclusteringPick::MinimumMean ? curve.Means[k] < curve.Means[best] : curve.Means[k] > curve.Means[best]) best = k;
  }
  return best;
}

// No declustering succeeds with an empty vector, not with a vector of ones, so callers must not
// index it by sample. Only the polygons look at the stop token.
Outcome<std::vector<double>> DeclusteringWeights(const SampleSet& samples, const DeclusteringChoice& choice, std::stop_token stop) {
  switch (choice.Method) {
    case DeclusteringMethod::None: return Outcome<std::vector<double>>::Of({});
    case DeclusteringMethod::Cell: return CellDeclusteringWeights(samples, choice.CellSize, choice.OriginOffsets, choice.VerticalFactor);
    case DeclusteringMethod::Polygon: return PolygonalWeights(samples, choice.Region, stop);
  }
  return Outcome<std::vector<double>>::Of({});
}

// Returns an empty text for no declustering. The cells' height is given only when `in_space` is
// set.
std::string DescribeDeclustering(const DeclusteringChoice& choice, bool in_space) {
  switch (choice.Method) {
    case DeclusteringMethod::None: return {};
    case DeclusteringMethod::Cell: {
      const std::string width = SignificantText(choice.CellSize, 6);
      const std::string cells =
          in_space ? width + " by " + width + " by " + SignificantText(choice.CellSize * choice.VerticalFactor, 6) : width;
      return "cell declustering, cells of " + cells + " (" + std::to_string(choice.OriginOffsets) +
             (choice.OriginOffsets == 1 ? " origin)" : " origins)");
    }
    case DeclusteringMethod::Polygon:
      if (!choice.Region) return "polygonal declustering within the points' bounding rectangle";
      return "polygonal declustering within x " + SignificantText(choice.Region->XMin, 6) + ".." +
             SignificantText(choice.Region->XMax, 6) + ", y " + SignificantText(choice.Region->YMin, 6) + ".." +
             SignificantText(choice.Region->YMax, 6);
  }
  return {};
}

namespace {

struct Vertex {
  double X = 0.0;
  double Y = 0.0;
};

// Keeps the part of the convex polygon `poly` nearer to `p` than to `q`:
// the side of their perpendicular bisector that holds p.
void CutByBisector(std::vector<Vertex>& poly, std::vector<Vertex>& scratch, Vertex p, Vertex q) {
  // The normal points from p to q, so `side` is negative at p. For p (0, 0) and q (2, 0), mid is
  // 2: a vertex at x = 1 gives 0 and stays, one at x = 3 gives 4 and goes. If p and q coincide,
  // `side` is 0 everywhere and nothing is cut.
  const double nx = q.X - p.X;
  const double ny = q.Y - p.Y;
  const double mid = (nx * (p.X + q.X) + ny * (p.Y + q.Y)) / 2;
  const auto side = [&](const Vertex& v) { return nx * v.X + ny * v.Y - mid; };  // <= 0: p's side
  scratch.clear();
  for (std::size_t i = 0; i < poly.size(); ++i) {
    const Vertex& a = poly[i];
    const Vertex& b = poly[(i + 1) % poly.size()];
    const double sa = side(a);
    const double sb = side(b);
    if (sa <= 0) scratch.push_back(a);
    // Strict on both ends: a vertex lying on the bisector was already kept by the line above and
    // would otherwise be added twice.
    if ((sa < 0 && sb > 0) || (sa > 0 && sb < 0)) {
      // The signs differ, so the divisor is not 0 and t lies between 0 and 1. Sides of -1 and 3
      // give t = 0.25, a quarter of the way from a to b.
      const double t = sa / (sa - sb);
      scratch.push_back({a.X + t * (b.X - a.X), a.Y + t * (b.Y - a.Y)});
    }
  }
  // The result moves into `poly`, and the old storage stays in `scratch` for the next cut.
  poly.swap(scratch);
}

// The shoelace formula; the absolute value makes the direction of the vertices irrelevant. The
// unit square sums to 2 and gives 1, and an empty polygon gives 0.
double PolygonArea(const std::vector<Vertex>& poly) {
  double twice = 0.0;
  for (std::size_t i = 0; i < poly.size(); ++i) {
    const Vertex& a = poly[i];
    const Vertex& b = poly[(i + 1) % poly.size()];
    twice += a.X * b.Y - b.X * a.Y;
  }
  return std::abs(twice) / 2;
}

}  // namespace

// Starts each distinct place with the whole region, cuts it by the bisectors to its neighbours and
// takes the area left as the weight, shared by the samples at that place.
Outcome<std::vector<double>> PolygonalWeights(const SampleSet& samples, const std::optional<Rectangle>& region, std::stop_token stop) {
  using Result = Outcome<std::vector<double>>;
  if (std::string problem = CheckPlaces(samples); !problem.empty()) return Result::Failure(problem);
  if (samples.HasElevation()) {
    return Result::Failure(
        "Polygonal declustering does not work in 3-D: the volumes nearest to the outer samples of a drillhole survey reach to "
        "whatever box is drawn around it. Use cell declustering, or open the file without an Elevation column to weigh the "
        "points' polygons in the plan.");
  }
  Rectangle area;
  if (region) {
    area = *region;
    if (!std::isfinite(area.XMin) || !std::isfinite(area.XMax) || !std::isfinite(area.YMin) || !std::isfinite(area.YMax) ||
        !(area.XMin < area.XMax) || !(area.YMin < area.YMax)) {
      return Result::Failure("The region of the polygons must be a rectangle of finite corners, its minimum x and y below its maximum ones.");
    }
    for (std::size_t i = 0; i < samples.size(); ++i) {
      const SamplePoint& p = samples.Points[i];
      // Samples exactly on the border are accepted, which the default region needs, as its sides
      // pass through the outermost samples.
      if (p.X < area.XMin || p.X > area.XMax || p.Y < area.YMin || p.Y > area.YMax) {
        return Result::Failure("The sample of line " + std::to_string(samples.LineOf(i)) +
                               " lies outside the region of the polygons: the region must hold every sample.");
      }
    }
  } else {
    area = BoundingRectangle(samples);
    // Samples on a slanted line pass, since their box still has an area.
    if (!(area.XMin < area.XMax) || !(area.YMin < area.YMax)) {
      return Result::Failure(
          "The samples lie at one place or on a line parallel to an axis, so their bounding rectangle has no area: give a "
          "region for the polygons.");
    }
  }
  // Samples at one place share its polygon: group them.
  std::vector<std::size_t> order(samples.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // Ordering by x and then y puts samples at one place next to each other, so the loop below need
  // only compare with the last place found.
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return std::tie(samples.Points[a].X, samples.Points[a].Y) < std::tie(samples.Points[b].X, samples.Points[b].Y);
  });
  std::vector<Vertex> places;
  std::vector<std::size_t> place_of(samples.size());
  std::vector<std::size_t> sharing;
  for (std::size_t k = 0; k < order.size(); ++k) {
    const SamplePoint& p = samples.Points[order[k]];
    // Equal places must be merged here: their bisector cuts nothing, so each of them would
    // otherwise receive the full polygon.
    if (places.empty() || places.back().X != p.X || places.back().Y != p.Y) {
      places.push_back({p.X, p.Y});
      sharing.push_back(0);
    }
    // Indexed by the sample's own position, not by its rank in the sorted order, so the weights
    // come out in the order of the input.
    place_of[order[k]] = places.size() - 1;
    ++sharing.back();
  }
  // The cuts are made in coordinates centred on the region and scaled by
  // its half-extent, so that products of coordinates stay finite whatever
  // their magnitude; the weights are ratios of areas, free of the unit.
  const double cx = area.XMin / 2 + area.XMax / 2;
  // Halved before adding, because the sum of two very large corners could overflow.
  const double cy = area.YMin / 2 + area.YMax / 2;
  // Half of the longer side. A region of 0..100 by 0..40 has its centre at (50, 20) and half = 50,
  // and becomes -1..1 by -0.4..0.4.
  const double half = std::max(area.XMax / 2 - area.XMin / 2, area.YMax / 2 - area.YMin / 2);
  // Places and region take the same shift and one common scale for both axes; separate scales
  // would tilt the bisectors and change the polygons.
  for (Vertex& v : places) v = {(v.X - cx) / half, (v.Y - cy) / half};
  area = {(area.XMin - cx) / half, (area.YMin - cy) / half, (area.XMax - cx) / half, (area.YMax - cy) / half};
  // Kept in the order of `places`, so an index found by the search is an index into `places` as
  // well.
  std::vector<SamplePoint> sites(places.size());
  for (std::size_t i = 0; i < places.size(); ++i) sites[i] = {places[i].X, places[i].Y, 0.0};
  const detail::NearestPoints nearest(sites);
  std::vector<double> place_area(places.size());
  std::vector<Vertex> poly, scratch;
  // The farthest point of a convex polygon from p is one of its vertices, so checking those is
  // enough.
  const auto reach_of = [](const std::vector<Vertex>& polygon, Vertex p) {
    double reach = 0.0;
    for (const Vertex& v : polygon) reach = std::max(reach, std::hypot(v.X - p.X, v.Y - p.Y));
    return reach;
  };
  for (std::size_t i = 0; i < places.size(); ++i) {
    // Asked once every 1024 places to keep the check cheap. A stop returns no partial weights.
    if (i % 1024 == 0 && stop.stop_requested()) return Result::Stopped();
    const Vertex p = places[i];
    poly = {{area.XMin, area.YMin}, {area.XMax, area.YMin}, {area.XMax, area.YMax}, {area.XMin, area.YMax}};
    // Only a place nearer than twice the polygon's farthest vertex from p
    // can cut it: the nearest ones are asked for in growing numbers until
    // the last of them lies beyond that reach. They come nearest first, so
    // each round cuts only by those it adds.
    std::size_t done = 0;
    for (std::size_t count = 16;; count *= 2) {
      // The bisector to a neighbour at distance d passes p at d / 2. With a reach of 1, one at 2.5
      // has its bisector at 1.25, outside the polygon, so a search radius of twice the reach
      // misses no cut.
      const double reach = reach_of(poly, p);
      const std::vector<std::uint32_t> near =
          nearest.Find(p.X, p.Y, count, 2 * reach, static_cast<std::uint32_t>(i));
      for (std::size_t k = done; k < near.size(); ++k) CutByBisector(poly, scratch, p, places[near[k]]);
      done = near.size();
      // Fewer than asked for means that the search radius holds no more neighbours.
      if (near.size() < count) break;
      const Vertex last = places[near.back()];
      // The reach is measured again because the cuts may have shrunk the polygon, which can end
      // the search a round earlier.
      if (std::hypot(last.X - p.X, last.Y - p.Y) > 2 * reach_of(poly, p)) break;
    }
    place_area[i] = PolygonArea(poly);
  }
  std::vector<double> weights(samples.size());
  for (std::size_t i = 0; i < samples.size(); ++i) {
    // A place of area 6 with 3 samples gives 2 to each, so repeated samples do not multiply the
    // weight of their place.
    weights[i] = place_area[place_of[i]] / static_cast<double>(sharing[place_of[i]]);
  }
  ScaleToMeanOne(weights);
  return Result::Of(std::move(weights));
}

}  // namespace kardelo
