/*
 * Estimates how many candidate pairs each strip brings, cuts the strips into chunks of like work,
 * and runs those chunks either in turn on the calling thread or on a pool. Pool workers draw chunk
 * numbers from one atomic counter and add to one atomic total of work done. The caller sleeps on a
 * condition variable, waking to turn that total into a time estimate, until the running count,
 * guarded by the mutex, reaches zero.
 */
#include "core/engine/detail/PairWalk.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <numeric>
#include <new>
#include <system_error>
#include <thread>

#include "core/engine/detail/VariogramDetail.h"

namespace kardelo::detail {
namespace {

constexpr double kInlineWork = 2.0e6;  // below this many candidate pairs no threads are started

}  // namespace

// With strips of 10, 20 and 30 points and a reach of 1, the first gets 10 * (5 + 20) + 1 = 251.
// The added 1 gives even an empty strip some work, so the total is above zero whenever there are
// strips.
std::vector<double> StripWork(const Strips& strips) {
  std::vector<double> work(strips.Count(), 0.0);
  for (std::size_t a = 0; a < strips.Count(); ++a) {
    const double na = strips.Size(a);
    double others = na / 2;
    for (std::size_t b = a + 1; b < strips.Count() && b <= a + static_cast<std::size_t>(strips.Reach); ++b) others += strips.Size(b);
    work[a] = na * others + 1.0;
  }
  return work;
}

// A heavy strip can pass several targets but closes one chunk only, and the padding leaves later
// chunks empty: work {1, 1, 8} in 2 chunks gives {0, 3, 3}.
std::vector<std::size_t> ChunkBounds(const std::vector<double>& work, std::size_t chunks) {
  const double total = std::accumulate(work.begin(), work.end(), 0.0);
  std::vector<std::size_t> bounds{0};
  double running = 0;
  std::size_t next = 1;
  for (std::size_t c = 0; c < work.size() && next < chunks; ++c) {
    running += work[c];
    if (running >= total * static_cast<double>(next) / static_cast<double>(chunks)) {
      bounds.push_back(c + 1);
      ++next;
    }
  }
  while (bounds.size() < chunks + 1) bounds.push_back(work.size());
  bounds.back() = work.size();
  return bounds;
}

void AddWork(std::atomic<double>& done, double amount) {
  double seen = done.load(std::memory_order_relaxed);
  // A failed exchange reloads `seen`, so the sum is formed again from the current total and no
  // other thread's amount is lost.
  while (!done.compare_exchange_weak(seen, seen + amount, std::memory_order_relaxed)) {
  }
}

void RunChunks(std::size_t chunks, double totalWork, unsigned threads, const Progress& progress, double interval,
               Clock::time_point start, const std::stop_token& stop,
               const std::function<void(std::size_t chunk, std::atomic<double>* done)>& run) {
  const std::size_t workers = totalWork < kInlineWork ? 0 : std::min<std::size_t>(threads, chunks);
  if (workers == 0) {
    for (std::size_t c = 0; c < chunks; ++c) run(c, nullptr);
    return;
  }
  std::atomic<std::size_t> next_chunk{0};
  std::atomic<double> done{0.0};
  std::mutex mutex;
  std::condition_variable finished;
  std::size_t running = workers;
  std::exception_ptr failure;
  {
    std::vector<std::jthread> pool;
    pool.reserve(workers);
    for (std::size_t t = 0; t < workers; ++t) {
      const auto work = [&] {
        try {
          for (std::size_t c; (c = next_chunk.fetch_add(1)) < chunks;) run(c, &done);
        } catch (...) {
          std::lock_guard<std::mutex> lock(mutex);
          failure = std::current_exception();
        }
        std::lock_guard<std::mutex> lock(mutex);
        if (--running == 0) finished.notify_one();
      };
      try {
        pool.emplace_back(work);
      } catch (const std::exception&) {
        // The system lets no more threads start (std::system_error, or
        // std::bad_alloc for a thread's state): those running take every
        // chunk, or, when none could start, this thread does.
        std::lock_guard<std::mutex> lock(mutex);
        // Threads that never started must leave the count, or the wait below would not end:
        // failing at t = 3 of 8 takes off 5.
        running -= workers - t;
        break;
      }
    }
    if (pool.empty()) {
      for (std::size_t c; (c = next_chunk.fetch_add(1)) < chunks;) run(c, &done);
    }
    // The calling thread reports progress while the workers bin.
    std::unique_lock<std::mutex> lock(mutex);
    const auto wait = std::chrono::duration<double>(interval > 0 ? interval : 1e-3);
    while (!finished.wait_for(lock, wait, [&] { return running == 0; })) {
      const double so_far = done.load(std::memory_order_relaxed);
      if (!progress || so_far <= 0 || stop.stop_requested()) continue;
      const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
      const double remaining = elapsed / so_far * std::max(0.0, totalWork - so_far);
      // Released during the callback so that workers can still record their end.
      lock.unlock();
      progress(remaining / kSecondsPerDay);
      lock.lock();
    }
  }
  // Read without the lock: leaving the block above joined every worker.
  if (failure) std::rethrow_exception(failure);
  // A long run ends with its last estimate: nothing remains.
  if (progress && !stop.stop_requested()) progress(0.0);
}

}  // namespace kardelo::detail
