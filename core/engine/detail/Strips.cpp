#include "core/engine/detail/Strips.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <numeric>
#include <vector>

#include "core/detail/SharedWork.h"

namespace kardelo::detail {
namespace {

constexpr std::size_t kParallelBuild = 200000;  // points from which strips are built on several threads

}  // namespace

Strips BuildStrips(std::span<const SamplePoint> points, double s, unsigned threads, const std::stop_token& stop) {
  Strips strips;
  const std::size_t n = points.size();
  double min_x = points[0].X, max_x = points[0].X, min_y = points[0].Y, max_y = points[0].Y;
  for (const SamplePoint& p : points) {
    min_x = std::min(min_x, p.X);
    max_x = std::max(max_x, p.X);
    min_y = std::min(min_y, p.Y);
    max_y = std::max(max_y, p.Y);
  }
  // Thin strips narrow the windows, but every strip a point reaches costs a
  // visit: where a point has few partners on average (a maximum distance
  // small for the density) fewer, taller strips are quicker.
  const double partners = static_cast<double>(n) * s * s * 1.6 / ((max_x - min_x) * (max_y - min_y));
  const double per_reach = !(partners < 64) ? kStripsPerReach : partners >= 16 ? 3.0 : partners >= 4 ? 2.0 : 1.0;
  // Strips of s/6 (or taller, as above), made taller until there are not
  // more strips than points.
  const double max_strips = static_cast<double>(n) + 64.0;
  double height = s / per_reach;
  double count = 1;
  for (int i = 0; i < 4096; ++i) {
    count = std::floor((max_y - min_y) / height) + 1;
    if (std::isfinite(count) && count <= max_strips) break;
    height *= 2;
  }
  if (!(std::isfinite(count) && count <= max_strips) || !std::isfinite(height)) {
    count = 1;
    height = INFINITY;
  }
  // One strip more than the distance needs: a point within a rounding error of
  // a strip border may sit in the strip next to its true one.
  strips.Reach = static_cast<int>(std::min(std::ceil(s / height), kStripsPerReach)) + 1;

  const std::size_t strip_count = static_cast<std::size_t>(count);
  auto strip_of = [&](double y) -> std::uint32_t {
    if (!std::isfinite(height)) return 0;
    return static_cast<std::uint32_t>(std::min<double>(count - 1, std::floor((y - min_y) / height)));
  };

  // Counting sort into strips, in the points' order; then each strip is put
  // in x order, ties kept in the points' order (a sort on x and position),
  // strips on several threads for a large survey. The points need not be
  // sorted, and none is copied more than once.
  strips.Start.assign(strip_count + 1, 0);
  std::vector<std::uint32_t> strip_index(n);
  for (std::size_t i = 0; i < n; ++i) {
    strip_index[i] = strip_of(points[i].Y);
    ++strips.Start[strip_index[i] + 1];
  }
  std::partial_sum(strips.Start.begin(), strips.Start.end(), strips.Start.begin());
  std::vector<std::uint32_t> order(n);
  {
    std::vector<std::uint32_t> fill(strips.Start.begin(), strips.Start.end() - 1);
    for (std::size_t i = 0; i < n; ++i) order[fill[strip_index[i]]++] = static_cast<std::uint32_t>(i);
  }
  strip_index = {};
  if (stop.stop_requested()) return strips;
  const bool sorted =
      std::is_sorted(points.begin(), points.end(), [](const SamplePoint& a, const SamplePoint& b) { return a.X < b.X; });
  strips.X.Allocate(n);
  strips.Y.Allocate(n);
  strips.Value.Allocate(n);
  strips.MinY.assign(strip_count, INFINITY);
  strips.MaxY.assign(strip_count, -INFINITY);
  const auto fill_strips = [&](std::size_t first, std::size_t last) {
    std::vector<std::pair<double, std::uint32_t>> keys;
    for (std::size_t t = first; t < last; ++t) {
      if (stop.stop_requested()) return;
      const std::uint32_t begin = strips.Start[t], end = strips.Start[t + 1];
      if (!sorted) {
        keys.clear();
        for (std::uint32_t at = begin; at < end; ++at) keys.emplace_back(points[order[at]].X, order[at]);
        std::sort(keys.begin(), keys.end());
        for (std::uint32_t at = begin; at < end; ++at) order[at] = keys[at - begin].second;
      }
      for (std::uint32_t at = begin; at < end; ++at) {
        const SamplePoint& p = points[order[at]];
        strips.X[at] = p.X;
        strips.Y[at] = p.Y;
        strips.Value[at] = p.Value;
        strips.MinY[t] = std::min(strips.MinY[t], p.Y);
        strips.MaxY[t] = std::max(strips.MaxY[t], p.Y);
      }
    }
  };
  const std::size_t workers = n < kParallelBuild ? 1 : std::min<std::size_t>(threads, 8);
  if (workers <= 1) {
    fill_strips(0, strip_count);
  } else {
    // Consecutive ranges of strips with about equal numbers of points, one
    // taken by each thread; memory that runs out in any of them is thrown
    // here once all have finished.
    std::vector<std::size_t> bounds{0};
    for (std::size_t w = 1; w <= workers; ++w) {
      std::size_t last = bounds.back();
      const std::size_t goal = n * w / workers;
      while (last < strip_count && (strips.Start[last + 1] <= goal || w == workers)) ++last;
      bounds.push_back(w == workers ? strip_count : last);
    }
    std::atomic<std::size_t> next{0};
    ShareWork(static_cast<unsigned>(workers), [&](unsigned) {
      for (std::size_t r = next++; r < workers; r = next++) fill_strips(bounds[r], bounds[r + 1]);
    });
  }
  // Taken anyway (StripBytes counts it): kept so that a walk can name the points it pairs.
  strips.Index = std::move(order);
  return strips;
}

}  // namespace kardelo::detail
