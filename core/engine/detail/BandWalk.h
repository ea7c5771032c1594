#pragma once
// The pairs of points that the engine files into a run of bins, found on
// the engine's pair walk (PairWalk.h). A pair is kept by the engine's own
// rule (Separation, the test d < MaxDistance, BinFromQuotient and
// InDirection on the same differences), so a bin holds exactly the pairs
// the engine counts in it. The strips reach only to the outer edge of the
// run, and a test on d² skips pairs well outside the run's edges, each with
// a margin far above the rounding of the few operations involved.

#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

#include "core/engine/BinGrid.h"
#include "core/reading/Samples.h"
#include "core/engine/Variogram.h"
#include "core/engine/VariogramOptions.h"
#include "core/engine/detail/PairWalk.h"
#include "core/engine/detail/Strips.h"
#include "core/engine/detail/VariogramDetail.h"

namespace kardelo::detail {

// One pair a walk finds.
struct FoundPair {
  std::uint32_t A = 0, B = 0;  // indices into the points, either may be the larger
  double Distance = 0.0;       // as the engine computes it
  std::int32_t Bin = 0;        // as the engine files it
};

// Whether the pairs of a calculation of `points` points with `options`
// and, when given, direction `direction` of them can be listed; a failure
// says what is wrong.
Status CheckPairRequest(std::size_t points, const VariogramOptions& options, std::optional<std::size_t> direction);

// The test of direction `direction` of `options`, none without one.
std::optional<DirectionTest> DirectionOf(const VariogramOptions& options, std::optional<std::size_t> direction);

// The threads a walk may use: settings.Threads, or one per core.
unsigned WalkThreads(const EngineSettings& settings);

class BandWalk {
 public:
  // The pairs of `points` that the engine files into bins first..last of
  // `grid` (1 <= first <= last <= grid.BinCount, CanBin(grid), at least two
  // points, fewer than 2^32), and, with `direction`, that belong to it.
  // Builds the strips on up to `threads` threads; when `stop` is requested
  // while it builds, Stopped() is true and nothing may be walked.
  BandWalk(std::span<const SamplePoint> points, const BinGrid& grid, std::int32_t first, std::int32_t last,
           std::optional<DirectionTest> direction, unsigned threads, const std::stop_token& stop);

  bool Stopped() const { return stopped_; }
  // The fixed number of chunks the work is cut into; the same on every machine.
  std::size_t ChunkCount() const { return bounds_.size() - 1; }
  // Bytes a walk over `points` points takes.
  static std::size_t Bytes(std::size_t points) { return StripBytes(points); }

  // Calls visit(const FoundPair&) for every pair of chunk `chunk`, always in
  // the same order; returns early when `stop` is requested.
  template <typename Visit>
  void Walk(std::size_t chunk, std::atomic<double>* done, const std::stop_token& stop, Visit&& visit) const;

  // Runs run(c) for every chunk c, on up to `threads` threads when the walk
  // is long enough to pay for them. An exception from `run` is rethrown.
  void ForEachChunk(unsigned threads, const std::stop_token& stop, const std::function<void(std::size_t chunk)>& run) const;

 private:
  double Window(double gap) const;
  template <typename Visit>
  void Consider(std::uint32_t i, std::uint32_t j, double dx, double dy, Visit& visit) const;

  Strips strips_;
  std::vector<double> work_;
  std::vector<std::size_t> bounds_{0, 0};  // chunk c: strips bounds_[c] .. bounds_[c + 1]
  double max_distance_ = 0.0;
  double interval_ = 0.0;
  std::int32_t bins_ = 0;
  std::int32_t first_ = 1, last_ = 1;
  std::optional<DirectionTest> direction_;
  double outer_ = 0.0;          // x window: no partner of the run lies this far or farther in x
  double outer_squared_ = 0.0;  // its square, when it is a normal number (else 0: windows not narrowed)
  double high_ = INFINITY;      // pairs with d² above this are beyond the run
  double low_ = 0.0;            // pairs with d² below this are before the run
  bool stopped_ = false;
};

template <typename Visit>
void BandWalk::Consider(std::uint32_t i, std::uint32_t j, double dx, double dy, Visit& visit) const {
  const double d2 = dx * dx + dy * dy;
  if (d2 > high_ || d2 < low_) return;
  const double d = Separation(d2, dx, dy);
  if (!(d < max_distance_)) return;
  const std::int32_t k = static_cast<std::int32_t>(BinFromQuotient(d / interval_, bins_));
  if (k < first_ || k > last_) return;
  if (direction_ && !InDirection(*direction_, dx, dy, d2)) return;
  visit(FoundPair{strips_.Index[i], strips_.Index[j], d, k});
}

template <typename Visit>
void BandWalk::Walk(std::size_t chunk, std::atomic<double>* done, const std::stop_token& stop, Visit&& visit) const {
  const double* xs = strips_.X.data();
  const double* ys = strips_.Y.data();
  WalkStrips(
      strips_, bounds_[chunk], bounds_[chunk + 1], work_, done, stop, [this](double gap) { return Window(gap); },
      [&](std::uint32_t i, std::uint32_t j, std::uint32_t end, double window) -> std::uint64_t {
        const double px = xs[i];
        const double py = ys[i];
        const std::uint32_t start = j;
        for (; j < end; ++j) {
          const double dx = px - xs[j];
          if (-dx >= window) break;  // x-sorted: every later partner lies farther right
          Consider(i, j, dx, py - ys[j], visit);
        }
        return j - start + 1;
      });
}

}  // namespace kardelo::detail
