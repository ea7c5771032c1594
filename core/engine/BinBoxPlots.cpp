#include "core/engine/BinBoxPlots.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <numeric>

#include "core/state/Memory.h"
#include "core/formats/NumberFormat.h"
#include "core/engine/PairCloud.h"
#include "core/engine/Variogram3d.h"
#include "core/engine/detail/BandWalk.h"
#include "core/engine/detail/Walk3d.h"
#include "core/detail/SharedWork.h"

namespace kardelo {
namespace {

using detail::BandWalk;
using detail::FoundPair;

// Chunks of the walk (BandWalk's fixed number), for the memory estimate.
constexpr std::size_t kChunkBound = 16;

// The p-quantile of type 7 of `values` (n >= 1), none of whose elements
// at or after `from` is below one before it, and whose element from − 1
// (when from > 0) is in its sorted place. Puts element f = floor((n − 1) p)
// in its sorted place (f >= from − 1: quantiles are asked in ascending p)
// and returns x[f] + (h − f)(x[f+1] − x[f]).
double Quantile(std::span<double> values, double p, std::size_t& from) {
  const std::size_t n = values.size();
  const double h = static_cast<double>(n - 1) * p;
  const std::size_t f = static_cast<std::size_t>(std::floor(h));
  if (f >= from) {
    std::nth_element(values.begin() + static_cast<std::ptrdiff_t>(from), values.begin() + static_cast<std::ptrdiff_t>(f),
                     values.end());
    from = f + 1;
  }
  const double low = values[f];
  const double fraction = h - static_cast<double>(f);
  if (fraction == 0 || f + 1 >= n) return low;
  // Everything after f is not below x[f]: its smallest is x[f + 1].
  const double high = *std::min_element(values.begin() + static_cast<std::ptrdiff_t>(f + 1), values.end());
  // An equal pair (also two infinities) gives itself, not inf − inf.
  return high == low ? low : low + fraction * (high - low);
}

std::string MemoryProblem(std::int64_t pairs, std::size_t needed, std::size_t limit) {
  return "The bins hold " + FormatNumber(static_cast<double>(pairs), NumberPattern::Whole) +
         " pairs; their box plots would need about " + MemoryText(static_cast<double>(needed)) + " of memory, and at most " +
         MemoryText(static_cast<double>(limit)) + " may be used for them. Choose a smaller maximum distance.";
}

// Turns the counts of each chunk's pairs per bin, at[c * series + k], into
// where that chunk's part of bin k's block starts: the bins' blocks in bin
// order, a bin's parts in chunk order. Returns where each bin's block
// starts, with the total after the last.
std::vector<std::size_t> LayOutBins(std::vector<std::size_t>& at, std::size_t chunks, std::size_t series) {
  std::vector<std::size_t> bin_start(series + 1, 0);
  std::size_t total = 0;
  for (std::size_t k = 0; k < series; ++k) {
    bin_start[k] = total;
    for (std::size_t c = 0; c < chunks; ++c) {
      const std::size_t count = at[c * series + k];
      at[c * series + k] = total;
      total += count;
    }
  }
  bin_start[series] = total;
  return bin_start;
}

}  // namespace

BinBox BoxOf(std::span<double> values) {
  BinBox box;
  const std::size_t n = values.size();
  if (n == 0) return box;
  box.Count = static_cast<std::int64_t>(n);
  const auto [low, high] = std::minmax_element(values.begin(), values.end());
  box.Minimum = *low;
  box.Maximum = *high;
  std::size_t from = 0;
  box.LowerQuartile = Quantile(values, 0.25, from);
  box.Median = Quantile(values, 0.5, from);
  box.UpperQuartile = Quantile(values, 0.75, from);
  const double iqr = box.UpperQuartile - box.LowerQuartile;
  double lower_fence = box.LowerQuartile - 1.5 * iqr;
  double upper_fence = box.UpperQuartile + 1.5 * iqr;
  if (std::isnan(lower_fence)) lower_fence = -INFINITY;
  if (std::isnan(upper_fence)) upper_fence = INFINITY;
  box.LowerWhisker = box.Maximum;
  box.UpperWhisker = box.Minimum;
  for (const double v : values) {
    if (v < lower_fence || v > upper_fence) {
      ++box.Outliers;
      continue;
    }
    box.LowerWhisker = std::min(box.LowerWhisker, v);
    box.UpperWhisker = std::max(box.UpperWhisker, v);
  }
  return box;
}

std::size_t BinBoxPlotsMemory(std::size_t points, std::int64_t pairs, std::int32_t bins) {
  const std::size_t series = static_cast<std::size_t>(std::max(0, bins)) + 1;
  return BandWalk::Bytes(points) + static_cast<std::size_t>(std::max<std::int64_t>(pairs, 0)) * sizeof(double) +
         (kChunkBound + 1) * series * sizeof(std::size_t) + series * sizeof(BinBox);
}

Outcome<BinBoxPlots> CalculateBinBoxPlots(std::span<const SamplePoint> points, const BinGrid& grid, const VariogramOptions& options,
                                          std::optional<std::size_t> direction, std::stop_token stop, const EngineSettings& settings) {
  if (Status listable = detail::CheckPairRequest(points.size(), options, direction); !listable) {
    return Outcome<BinBoxPlots>::Failure(std::move(listable.Problem));
  }
  BinBoxPlots plots;
  plots.Grid = grid;
  if (direction) plots.Azimuth = options.Azimuths[*direction];
  const std::size_t series = static_cast<std::size_t>(std::max(0, grid.BinCount)) + 1;
  const std::size_t limit = CloudMemoryLimit(settings);
  if (const std::size_t needed = BinBoxPlotsMemory(points.size(), 0, grid.BinCount); needed > limit) {
    return Outcome<BinBoxPlots>::Failure(MemoryProblem(0, needed, limit));
  }
  try {
    plots.Bins.assign(series, BinBox{});
    if (!CanBin(grid) || points.size() < 2) return Outcome<BinBoxPlots>::Of(std::move(plots));

    const unsigned threads = detail::WalkThreads(settings);
    const BandWalk walk(points, grid, 1, grid.BinCount, detail::DirectionOf(options, direction), threads, stop);
    if (walk.Stopped()) return Outcome<BinBoxPlots>::Stopped();
    const std::size_t chunks = walk.ChunkCount();

    // Counted per chunk and bin first; then each bin's values are laid out
    // in one block, the chunks' parts of it in chunk order.
    std::vector<std::size_t> at(chunks * series, 0);
    walk.ForEachChunk(threads, stop, [&](std::size_t c) {
      std::size_t* counts = at.data() + c * series;
      walk.Walk(c, nullptr, stop, [&](const FoundPair& found) { ++counts[found.Bin]; });
    });
    if (stop.stop_requested()) return Outcome<BinBoxPlots>::Stopped();
    const std::vector<std::size_t> bin_start = LayOutBins(at, chunks, series);
    const std::size_t total = bin_start[series];
    if (const std::size_t needed = BinBoxPlotsMemory(points.size(), static_cast<std::int64_t>(total), grid.BinCount); needed > limit) {
      return Outcome<BinBoxPlots>::Failure(MemoryProblem(static_cast<std::int64_t>(total), needed, limit));
    }

    std::vector<double> values(total);
    walk.ForEachChunk(threads, stop, [&](std::size_t c) {
      std::size_t* next = at.data() + c * series;
      walk.Walk(c, nullptr, stop, [&](const FoundPair& found) {
        const double dz = points[found.A].Value - points[found.B].Value;
        values[next[found.Bin]++] = 0.5 * (dz * dz);
      });
    });
    if (stop.stop_requested()) return Outcome<BinBoxPlots>::Stopped();
    for (std::size_t k = 1; k < series; ++k) {
      plots.Bins[k] = BoxOf(std::span<double>(values.data() + bin_start[k], bin_start[k + 1] - bin_start[k]));
      if (stop.stop_requested()) return Outcome<BinBoxPlots>::Stopped();
    }
    return Outcome<BinBoxPlots>::Of(std::move(plots));
  } catch (const std::bad_alloc&) {
    return Outcome<BinBoxPlots>::Failure("There is not enough memory for the box plots of the bins. Choose a smaller maximum distance.");
  }
}

Outcome<BinBoxPlots> CalculateBinBoxPlots(const SampleSet& samples, const BinGrid& grid, const VariogramOptions& options,
                                          std::optional<std::size_t> direction, std::stop_token stop, const EngineSettings& settings) {
  if (!samples.HasElevation() && FitsThePlan(options)) {
    return CalculateBinBoxPlots(std::span<const SamplePoint>(samples.Points), grid, options, direction, stop, settings);
  }
  // The checks and the empty cases of the plan's, on no points.
  Outcome<BinBoxPlots> empty = CalculateBinBoxPlots(std::span<const SamplePoint>(), grid, options, direction, stop, settings);
  if (!empty) return empty;
  BinBoxPlots plots = std::move(*empty);
  if (plots.Bins.empty()) return Outcome<BinBoxPlots>::Of(std::move(plots));
  if (Status listable = detail::CheckPairRequest(samples.size(), options, direction); !listable) {
    return Outcome<BinBoxPlots>::Failure(std::move(listable.Problem));
  }
  if (std::string problem = CheckSampleOptions(samples, options); !problem.empty()) {
    return Outcome<BinBoxPlots>::Failure(std::move(problem));
  }
  if (!CanBin(grid) || samples.size() < 2) return Outcome<BinBoxPlots>::Of(std::move(plots));
  // One walk over every bin's pairs, counted per chunk and bin, then one
  // more that lays each bin's values out in one block, the chunks' parts
  // of it in chunk order, as in the plan. Where all the bins' values
  // together do not fit the cloud's budget, one bin at a time.
  const std::size_t series = plots.Bins.size();
  const std::size_t limit = CloudMemoryLimit(settings);
  const std::size_t order_bytes = samples.size() * sizeof(std::uint32_t);
  const std::size_t count_bytes = (detail::Walk3d::kChunks + 1) * series * sizeof(std::size_t) + series * sizeof(BinBox);
  std::vector<double> values;
  try {
    if (order_bytes + count_bytes <= limit) {
      const detail::Walk3d walk(samples, grid, 1, grid.BinCount, options, direction);
      const unsigned threads = detail::WalkThreads(settings);
      const std::size_t chunks = walk.ChunkCount();
      std::atomic<std::size_t> next{0};
      const auto each_chunk = [&](auto&& work) {
        next = 0;
        detail::ShareWork(threads, [&](unsigned) {
          for (std::size_t c = next.fetch_add(1); c < chunks; c = next.fetch_add(1)) {
            if (stop.stop_requested()) return;
            work(c);
          }
        });
      };
      std::vector<std::size_t> at(chunks * series, 0);
      each_chunk([&](std::size_t c) {
        std::size_t* counts = at.data() + c * series;
        walk.Walk(c, stop, [&](std::uint32_t, std::uint32_t, double, std::int32_t k) { ++counts[k]; });
      });
      if (stop.stop_requested()) return Outcome<BinBoxPlots>::Stopped();
      const std::vector<std::size_t> bin_start = LayOutBins(at, chunks, series);
      const std::size_t total = bin_start[series];
      if (order_bytes + count_bytes + total * sizeof(double) <= limit) {
        values.resize(total);
        each_chunk([&](std::size_t c) {
          std::size_t* out = at.data() + c * series;
          walk.Walk(c, stop, [&](std::uint32_t a, std::uint32_t b, double, std::int32_t k) {
            const double dv = samples.Points[a].Value - samples.Points[b].Value;
            values[out[k]++] = 0.5 * (dv * dv);
          });
        });
        if (stop.stop_requested()) return Outcome<BinBoxPlots>::Stopped();
        for (std::size_t k = 1; k < series; ++k) {
          plots.Bins[k] = BoxOf(std::span<double>(values.data() + bin_start[k], bin_start[k + 1] - bin_start[k]));
          if (stop.stop_requested()) return Outcome<BinBoxPlots>::Stopped();
        }
        return Outcome<BinBoxPlots>::Of(std::move(plots));
      }
    }
  } catch (const std::bad_alloc&) {
    // One bin at a time below takes less.
  }
  values = {};
  for (std::size_t k = 1; k < plots.Bins.size(); ++k) {
    Outcome<PairCloud> cloud = CalculatePairCloud(samples, grid, static_cast<std::int32_t>(k), options, direction, stop, settings);
    if (cloud.Cancelled) return Outcome<BinBoxPlots>::Stopped();
    if (!cloud) return Outcome<BinBoxPlots>::Failure(std::move(cloud.Problem));
    try {
      values.resize(cloud->Pairs.size());
    } catch (const std::bad_alloc&) {
      return Outcome<BinBoxPlots>::Failure("There is not enough memory for the box plot of bin " + std::to_string(k) + ".");
    }
    for (std::size_t p = 0; p < cloud->Pairs.size(); ++p) values[p] = cloud->Pairs[p].HalfSquaredDifference;
    plots.Bins[k] = BoxOf(values);
  }
  return Outcome<BinBoxPlots>::Of(std::move(plots));
}

}  // namespace kardelo
