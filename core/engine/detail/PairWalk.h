#pragma once
// The road every fast pair engine takes: the strips walked so that each
// pair of points is looked at once, and only where the two can be close
// enough; the work cut into a fixed number of chunks of strips, each with
// its own sums merged in chunk order; the chunks run on worker threads
// while the calling thread reports progress; the stop token looked at by
// amount of work.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <stop_token>
#include <vector>

#include "core/engine/Variogram.h"
#include "core/engine/detail/Strips.h"

namespace kardelo::detail {

using Clock = std::chrono::steady_clock;

// Partners looked at between two looks at the stop token and two reports of
// work done: a fraction of a millisecond on any kernel, however dense the data.
inline constexpr std::uint64_t kCheckEvery = std::uint64_t{1} << 16;

// Candidate pairs each strip brings, roughly (for chunking and progress).
std::vector<double> StripWork(const Strips& strips);

// Splits strips into `chunks` consecutive ranges of about equal work:
// chunk c holds strips [bounds[c], bounds[c + 1]).
std::vector<std::size_t> ChunkBounds(const std::vector<double>& work, std::size_t chunks);

// Adds `amount` of work done to `done`, from any thread.
void AddWork(std::atomic<double>& done, double amount);

// Runs run(c, done) for every chunk c of `chunks`. Below a few million
// candidate pairs (`totalWork`) they run one after another on the calling
// thread, with `done` null. Otherwise they run on min(threads, chunks)
// worker threads, each adding its work to `done`, while the calling thread
// calls `progress` (when set) every `interval` seconds (0: as often as it
// can) with the estimated time remaining since `start`, in days, and once
// more with 0 when a run that was not stopped has finished. An exception
// from `run` is rethrown here once every worker has ended.
void RunChunks(std::size_t chunks, double totalWork, unsigned threads, const Progress& progress, double interval,
               Clock::time_point start, const std::stop_token& stop,
               const std::function<void(std::size_t chunk, std::atomic<double>* done)>& run);

// Walks the pairs of strips [first, last): each point with the points after
// it in its own strip, and with the points of the strips above it within
// strips.Reach whose x lies inside the window. The start of that window in
// each strip above only moves forward as the point moves right.
//
// window(gap) is the half-width of the x window for partners at least `gap`
// above a point (gap <= 0: the widest, taken for the point's own strip);
// outside it no pair may be kept. partners(i, j, end, w) pairs point i with
// the x-sorted points [j, end) of one strip from the first that may lie
// within w in x, stops at the first that lies w or more to its right, and
// returns how many partners it looked at. Partners before j that are still
// inside w must fail the partner test, as they do since the window of a
// whole strip is its widest.
//
// The work of strip a is work[a], added to `done` (when set) as the points
// go by. Returns early when `stop` is requested.
template <typename Window, typename Partners>
void WalkStrips(const Strips& strips, std::size_t first, std::size_t last, const std::vector<double>& work,
                std::atomic<double>* done, const std::stop_token& stop, const Window& window, const Partners& partners) {
  const double* xs = strips.X.data();
  const double own = window(0.0);
  std::uint64_t looked_at = 0;
  for (std::size_t a = first; a < last; ++a) {
    const std::uint32_t begin = strips.Start[a];
    const std::uint32_t end = strips.Start[a + 1];
    if (begin == end) continue;
    const std::size_t top = std::min(strips.Count(), a + 1 + static_cast<std::size_t>(strips.Reach));
    // For each strip above: a window wide enough for every point of this
    // strip, and the first partner inside it. Points come in x order, so
    // that partner only moves forward.
    int above = 0;
    std::uint32_t from[kMaxReach], until[kMaxReach];
    double reach[kMaxReach], min_y[kMaxReach];
    for (std::size_t b = a + 1; b < top; ++b) {
      if (strips.Size(b) == 0) continue;
      from[above] = strips.Start[b];
      until[above] = strips.Start[b + 1];
      reach[above] = window(strips.MinY[b] - strips.MaxY[a]);
      min_y[above] = strips.MinY[b];
      ++above;
    }
    const double per_point = work[a] / std::max<double>(1.0, end - begin);
    std::uint32_t reported = begin;
    for (std::uint32_t i = begin; i < end; ++i) {
      looked_at += partners(i, i + 1, end, own);  // the rest of its own strip
      const double px = xs[i];
      const double py = strips.Y[i];
      for (int b = 0; b < above; ++b) {
        std::uint32_t j = from[b];
        while (j < until[b] && px - xs[j] >= reach[b]) ++j;
        from[b] = j;
        looked_at += partners(i, j, until[b], window(min_y[b] - py));
      }
      // The stop token and the progress count are looked at by amount of
      // work, not by points: in dense data one point may have a million partners.
      if (looked_at >= kCheckEvery || i + 1 == end) {
        looked_at = 0;
        if (done) AddWork(*done, per_point * (i + 1 - reported));
        reported = i + 1;
        if (stop.stop_requested()) return;
      }
    }
  }
}

}  // namespace kardelo::detail
