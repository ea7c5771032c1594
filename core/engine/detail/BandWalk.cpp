#include "core/engine/detail/BandWalk.h"

#include <algorithm>
#include <numeric>
#include <thread>

namespace kardelo::detail {
namespace {

// Relative margin of every narrowing: far above the rounding error of the
// few operations that compute a separation, a square or a quotient.
constexpr double kMargin = 1e-9;
// Distances whose squares are normal numbers with room to spare: the d²
// tests are used only for edges between these.
constexpr double kSafeLow = 0x1p-400;
constexpr double kSafeHigh = 0x1p+400;
// Chunks of strips, a fixed number: the order of the pairs never depends on the machine.
constexpr std::size_t kChunks = 16;

}  // namespace

Status CheckPairRequest(std::size_t points, const VariogramOptions& options, std::optional<std::size_t> direction) {
  if (std::string problem = CheckVariogramOptions(options); !problem.empty()) return Status::Failure(std::move(problem));
  if (direction && *direction >= options.Azimuths.size()) {
    return Status::Failure(options.Azimuths.empty() ? "This calculation has no directions."
                                                    : "This calculation has " + std::to_string(options.Azimuths.size()) +
                                                          " directions; there is no direction " + std::to_string(*direction + 1) + ".");
  }
  if (points > 0xFFFFFFFFu) return Status::Failure("The pairs of 4,294,967,296 points or more cannot be listed.");
  return Status::Done();
}

std::optional<DirectionTest> DirectionOf(const VariogramOptions& options, std::optional<std::size_t> direction) {
  if (!direction) return std::nullopt;
  return MakeDirectionTest(options.Azimuths[*direction], options.Tolerance, options.Bandwidth.value_or(INFINITY));
}

unsigned WalkThreads(const EngineSettings& settings) {
  return settings.Threads > 0 ? settings.Threads : std::max(1u, std::thread::hardware_concurrency());
}

BandWalk::BandWalk(std::span<const SamplePoint> points, const BinGrid& grid, std::int32_t first, std::int32_t last,
                   std::optional<DirectionTest> direction, unsigned threads, const std::stop_token& stop)
    : max_distance_(grid.MaxDistance),
      interval_(grid.BinInterval),
      bins_(grid.BinCount),
      first_(first),
      last_(last),
      direction_(direction) {
  // No pair of the run is as far apart as the upper edge of its last bin
  // (the maximum distance for the last bin, which takes what rounds onto it).
  const double outer = last == grid.BinCount ? grid.MaxDistance : std::min(grid.MaxDistance, last * grid.BinInterval);
  outer_ = outer * (1.0 + kMargin);
  const double outer_squared = outer_ * outer_;
  outer_squared_ = std::isnormal(outer_squared) && std::isfinite(outer_squared) ? outer_squared : 0.0;
  if (outer_ >= kSafeLow && outer_ <= kSafeHigh) high_ = outer_squared;
  // No pair of the run is as close as the lower edge of its first bin.
  const double lower = (first - 1) * grid.BinInterval;
  if (first > 1 && lower >= kSafeLow && lower <= kSafeHigh) {
    const double inner = lower * (1.0 - kMargin);
    low_ = inner * inner;
  }

  strips_ = BuildStrips(points, outer_, threads, stop);
  if (stop.stop_requested()) {
    stopped_ = true;
    return;
  }
  work_ = StripWork(strips_);
  bounds_ = ChunkBounds(work_, kChunks);
}

void BandWalk::ForEachChunk(unsigned threads, const std::stop_token& stop, const std::function<void(std::size_t chunk)>& run) const {
  const double total = std::accumulate(work_.begin(), work_.end(), 0.0);
  RunChunks(ChunkCount(), total, threads, {}, 0.1, Clock::now(), stop, [&](std::size_t c, std::atomic<double>*) { run(c); });
}

// Half-width of the x window for partners at least `gap` above a point, as
// in the engine: outside it |dx| >= sqrt(outer² - gap²), so the pair is at
// least `outer` apart.
double BandWalk::Window(double gap) const {
  if (!(outer_squared_ > 0) || !(gap > 0)) return outer_;
  if (gap >= outer_) return 0.0;
  return std::min(outer_, std::sqrt(outer_squared_ - gap * gap) * (1.0 + kMargin) + outer_ * kMargin);
}

}  // namespace kardelo::detail
