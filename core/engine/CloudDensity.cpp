/*
 * Counts the pairs of a cloud in the cells of a grid over two of their quantities.
 * WholeCloudRequest derives the ranges from the cloud's bin and a largest difference;
 * CalculateCloudDensity checks a request before it allocates the cells, then sends both quantities
 * of each pair through CellOf. A pair raises either one cell or Outside, so after a full pass the
 * cells and Outside add up to the number of pairs.
 */
#include "core/engine/CloudDensity.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace kardelo {
namespace {

// The cell of `value` among `cells` cells over [low, high]; -1 outside.
std::int32_t CellOf(double value, double low, double high, std::int32_t cells) {
  // The negated test also turns NaN away, before the cast below could meet it.
  if (!(value >= low && value <= high)) return -1;
  const double at = (value - low) / (high - low) * cells;
  // A value equal to high gives at == cells and is moved into the last cell: with 4 cells over 0
  // to 10, the value 10 gives 4 and lands in cell 3.
  return std::min(cells - 1, static_cast<std::int32_t>(at));
}

}  // namespace

Outcome<CloudDensity> CalculateCloudDensity(const PairCloud& cloud, const DensityRequest& request, std::stop_token stop) {
  const auto good_range = [](double low, double high) { return std::isfinite(low) && std::isfinite(high) && low < high; };
  if (!good_range(request.XLow, request.XHigh) || !good_range(request.YLow, request.YHigh)) {
    return Outcome<CloudDensity>::Failure("A density grid needs finite ranges, each with its low end below its high end.");
  }
  // The width (high − low) itself must be finite for the cell arithmetic.
  if (!std::isfinite(request.XHigh - request.XLow) || !std::isfinite(request.YHigh - request.YLow)) {
    // Finite ends can still lie too far apart: 1e308 − (−1e308) overflows to infinity.
    return Outcome<CloudDensity>::Failure("A density grid's ranges must be narrower than the largest number.");
  }
  if (request.Columns < 1 || request.Columns > kMaxDensityCells || request.Rows < 1 || request.Rows > kMaxDensityCells) {
    return Outcome<CloudDensity>::Failure("A density grid has 1 to " + std::to_string(kMaxDensityCells) + " cells each way.");
  }
  CloudDensity density;
  density.Request = request;
  density.Counts.assign(static_cast<std::size_t>(request.Columns) * static_cast<std::size_t>(request.Rows), 0);
  constexpr std::size_t kBetweenStops = 1 << 20;
  for (std::size_t i = 0; i < cloud.Pairs.size(); ++i) {
    if (i % kBetweenStops == 0 && stop.stop_requested()) return Outcome<CloudDensity>::Stopped();
    const CloudPair& pair = cloud.Pairs[i];
    const std::int32_t c = CellOf(CloudValue(cloud, pair, request.X), request.XLow, request.XHigh, request.Columns);
    const std::int32_t r = CellOf(CloudValue(cloud, pair, request.Y), request.YLow, request.YHigh, request.Rows);
    if (c < 0 || r < 0) {
      ++density.Outside;
      continue;
    }
    std::int64_t& count = density.Counts[static_cast<std::size_t>(r) * static_cast<std::size_t>(request.Columns) + static_cast<std::size_t>(c)];
    // The count is raised before it is compared, so Largest is up to date after each pair and
    // needs no second pass over the cells.
    density.Largest = std::max(density.Largest, ++count);
  }
  return Outcome<CloudDensity>::Of(std::move(density));
}

DensityRequest WholeCloudRequest(const PairCloud& cloud, double largestDifference, std::int32_t columns, std::int32_t rows) {
  DensityRequest request;
  request.Columns = columns;
  request.Rows = rows;
  request.XLow = (cloud.Bin - 1) * cloud.Grid.BinInterval;
  request.XHigh = cloud.Bin == cloud.Grid.BinCount ? cloud.Grid.MaxDistance : cloud.Bin * cloud.Grid.BinInterval;
  // A grid of zeros gives the range 0 to 0, which CalculateCloudDensity would refuse; it becomes 0
  // to 1.
  if (!(request.XHigh > request.XLow)) request.XHigh = request.XLow + 1.0;
  request.YLow = 0.0;
  request.YHigh = largestDifference > 0 ? largestDifference : 1.0;
  return request;
}

DensityRequest WholeCloudRequest(const PairCloud& cloud, std::int32_t columns, std::int32_t rows) {
  double largest = 0.0;
  for (const CloudPair& pair : cloud.Pairs) {
    // An infinite value would make YHigh infinite and the request refused. Left out here, such a
    // pair falls above the range and is counted in Outside.
    if (std::isfinite(pair.HalfSquaredDifference)) largest = std::max(largest, pair.HalfSquaredDifference);
  }
  return WholeCloudRequest(cloud, largest, columns, rows);
}

}  // namespace kardelo
