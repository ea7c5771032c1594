#pragma once
// Work shared among threads that each take pieces from a common counter
// until none is left.

#include <atomic>
#include <exception>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace kardelo::detail {

// Runs work(t) on the calling thread (t = 0) and on up to `threads` - 1 more
// (t = 1, 2, ...), and returns when all have finished. Each call must take
// its pieces from shared state, so that the work is done whole however many
// threads the system lets start. An exception of any of them (std::bad_alloc
// when memory runs out) is thrown on the calling thread, after all have
// finished: the pieces the failing thread had taken are then not all done,
// so the caller must give up the whole result.
template <typename Work>
void ShareWork(unsigned threads, const Work& work) {
  std::atomic<bool> failed{false};
  std::exception_ptr failure;  // the first, written by the thread that set `failed`
  const auto guarded = [&](unsigned t) {
    try {
      work(t);
    } catch (...) {
      if (!failed.exchange(true)) failure = std::current_exception();
    }
  };
  {
    std::vector<std::jthread> workers;
    for (unsigned t = 1; t < threads; ++t) {
      try {
        workers.emplace_back(guarded, t);
      } catch (const std::system_error&) {
        break;  // fewer threads: the others take the rest
      } catch (const std::bad_alloc&) {
        break;
      }
    }
    guarded(0);
  }
  if (failed) std::rethrow_exception(failure);
}

// Runs `beside` on a thread of its own and `own` on the calling thread, and
// returns when both have finished; when the system lets no thread start
// (too little memory for its stack, too many threads), runs both here,
// `own` first. Each must do its work whichever thread runs it. An
// exception of either is thrown here, after both have finished.
template <typename Beside, typename Own>
void RunBeside(const Beside& beside, const Own& own) {
  std::exception_ptr failure;
  {
    std::optional<std::jthread> helper;
    try {
      helper.emplace([&] {
        try {
          beside();
        } catch (...) {
          failure = std::current_exception();
        }
      });
    } catch (const std::system_error&) {
    } catch (const std::bad_alloc&) {
    }
    own();
    if (!helper) beside();
  }
  if (failure) std::rethrow_exception(failure);
}

}  // namespace kardelo::detail
