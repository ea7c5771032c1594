// The straightforward pair loop over the x-sorted points: the reference the
// fast engine is checked and measured against.

#include <chrono>
#include <cmath>

#include "core/engine/Variogram.h"
#include "core/engine/detail/VariogramDetail.h"

namespace kardelo {

// Takes each unordered pair once, matching a point with those after it, and adds its distance and
// value difference to a single set of bins, ignoring any azimuths in the options. The points must
// already ascend in X, or the inner loop stops too early. With an unusable grid or fewer than two
// points, no pair is added and FinishBins gets the bins as EmptyVariogram made them.
Variogram CalculateVariogramReference(std::span<const SamplePoint> points, const BinGrid& grid, const VariogramOptions& options,
                                      const Progress& progress) {
  using Clock = std::chrono::steady_clock;
  constexpr std::size_t kRowsPerProgressCall = 50;
  const Clock::time_point start = Clock::now();

  VariogramOptions omnidirectional = options;
  omnidirectional.Azimuths.clear();
  Variogram variogram = detail::EmptyVariogram(grid, omnidirectional);
  const bool robust = options.Estimate == Estimator::CressieHawkins;
  const std::size_t n = points.size();
  const double max_distance = grid.MaxDistance;
  if (CanBin(grid)) {
    // Written as b + 1 < n because n is unsigned: with no points, n - 1 would wrap around.
    for (std::size_t b = 0; b + 1 < n; ++b) {
      const std::size_t row = b + 1;  // rows counted from 1
      if (progress && row % kRowsPerProgressCall == 0) {
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        // Assumes the remaining rows cost the average so far: 50 of 200 rows in 2 s leaves 6 s.
        const double remaining = elapsed / static_cast<double>(row) * static_cast<double>(n - row);
        progress(remaining / detail::kSecondsPerDay);
      }
      const SamplePoint& p = points[b];
      for (std::size_t c = b + 1; c < n; ++c) {
        const SamplePoint& q = points[c];
        const double dx = p.X - q.X;
        if (max_distance <= std::fabs(dx)) break;  // sorted: later rows are farther in x
        const double dy = p.Y - q.Y;
        const double d = detail::Separation(dx * dx + dy * dy, dx, dy);
        // Skips rather than stops, since a later point may be nearer in y.
        if (d >= max_distance) continue;
        LagBin& bin = variogram.Bins[static_cast<std::size_t>(detail::BinOf(d, grid.BinInterval, grid.BinCount))];
        const double dz = p.Value - q.Value;
        bin.PairCount += 1;
        bin.SumDistance += d;
        bin.SumSquaredDifference += dz * dz;
        if (robust) bin.SumRootDifference += std::sqrt(std::fabs(dz));
      }
    }
  }
  detail::FinishBins(variogram);
  return variogram;
}

}  // namespace kardelo
