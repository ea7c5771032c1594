#pragma once
// A stop asked for by a run's own progress callback: at its `at`-th call.
// After() counts the calls that came once the stop had been asked for,
// which a run that honours the stop never makes.

#include <cstddef>
#include <functional>
#include <stop_token>

namespace kardelo::testing {

class StopAtCall {
 public:
  explicit StopAtCall(std::size_t at) : at_(at) {}
  StopAtCall(const StopAtCall&) = delete;
  StopAtCall& operator=(const StopAtCall&) = delete;

  std::stop_token Token() const { return stop_.get_token(); }
  std::function<void(double)> Progress() {
    return [this](double) {
      if (stop_.stop_requested()) ++after_;
      if (++seen_ == at_) stop_.request_stop();
    };
  }
  std::size_t After() const { return after_; }

 private:
  std::stop_source stop_;
  std::size_t at_;
  std::size_t seen_ = 0, after_ = 0;
};

}  // namespace kardelo::testing
