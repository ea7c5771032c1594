#pragma once
// The pairs of a range of bins in 3-D, as the pair cloud and the bins' box
// plots list them: the 3-D engine's separation, class, direction test with
// its dip and pairs by hole.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <optional>
#include <stop_token>
#include <vector>

#include "core/engine/BinGrid.h"
#include "core/engine/VariogramOptions.h"
#include "core/engine/detail/DipTest.h"
#include "core/reading/Samples.h"

namespace kardelo::detail {

// The points sorted by x, cut into a fixed number of chunks of that order
// (the result does not depend on the threads), each point paired with the
// points after it in x less than MaxDistance to its right; the pairs of
// bins first..last (1-based, as Variogram::Bins) are found.
class Walk3d {
 public:
  Walk3d(const SampleSet& samples, const BinGrid& grid, std::int32_t first, std::int32_t last, const VariogramOptions& options,
         std::optional<std::size_t> direction)
      : samples_(samples), order_(samples.size()), first_(first), last_(last), s_(grid.MaxDistance),
        s2_(grid.MaxDistance * grid.MaxDistance), interval_(grid.BinInterval), bins_(grid.BinCount), pairs_(options.Pairs) {
    std::iota(order_.begin(), order_.end(), std::uint32_t{0});
    std::stable_sort(order_.begin(), order_.end(), [&](std::uint32_t a, std::uint32_t b) { return samples.Points[a].X < samples.Points[b].X; });
    geometric_ = std::isnormal(s2_) && std::isfinite(s2_);
    if (direction) test_ = MakeDipTest(DirectionOf(options, *direction));
  }
  static constexpr std::size_t kChunks = 256;
  std::size_t ChunkCount() const { return std::min(kChunks, std::max<std::size_t>(1, order_.size())); }

  // Calls found(a, b, h, k) for each pair of bin k in the range whose
  // first point (in x order) lies in chunk `c`.
  template <class Found>
  void Walk(std::size_t c, const std::stop_token& stop, Found&& found) const {
    const std::size_t n = order_.size(), chunks = ChunkCount();
    const std::size_t first = n * c / chunks, last = n * (c + 1) / chunks;
    const auto& p = samples_.Points;
    for (std::size_t u = first; u < last; ++u) {
      if ((u & 63) == 0 && stop.stop_requested()) return;
      const std::uint32_t a = order_[u];
      const double ax = p[a].X, ay = p[a].Y, az = samples_.ElevationOf(a);
      for (std::size_t v = u + 1; v < n; ++v) {
        const std::uint32_t b = order_[v];
        const double dx = ax - p[b].X;
        if (!(-dx < s_)) break;  // x-sorted: every later point is farther to the right
        if (!TakesHoles(pairs_, samples_.Holes.empty() ? 0 : samples_.Holes[a], samples_.Holes.empty() ? 0 : samples_.Holes[b])) {
          continue;
        }
        const double dy = ay - p[b].Y, dz = az - samples_.ElevationOf(b);
        const double dxy2 = dx * dx + dy * dy;
        const double h2 = dxy2 + dz * dz;
        if (geometric_ && h2 >= s2_) continue;
        const double h = Separation3d(h2, dx, dy, dz);
        if (!(h < s_)) continue;
        const std::int64_t k = BinFromQuotient(h / interval_, bins_);
        if (k < first_ || k > last_) continue;
        if (test_ && !(!OutsideThePlansSector(*test_, dx, dy, dxy2) && InDipDirection(*test_, dx, dy, dz, dxy2, h2))) continue;
        found(a, b, h, static_cast<std::int32_t>(k));
      }
    }
  }

 private:
  const SampleSet& samples_;
  std::vector<std::uint32_t> order_;
  std::int32_t first_, last_;
  double s_, s2_, interval_;
  std::int32_t bins_;
  HolePairs pairs_;
  bool geometric_ = false;
  std::optional<DipTest> test_;
};

}  // namespace kardelo::detail
