#include "ui/BackgroundJob.h"

namespace kardelo {

BackgroundRuns::~BackgroundRuns() {
  stop_.request_stop();  // the earlier runs were asked when they were dropped
  workers_.clear();
}

void BackgroundRuns::Drop() {
  ++generation_;
  stop_.request_stop();
  busy_ = false;
  waiting_ = nullptr;
}

void BackgroundRuns::InTurn(std::function<void()> start) {
  if (going_ == 0) {
    waiting_ = nullptr;
    start();
    return;
  }
  ++generation_;
  stop_.request_stop();
  busy_ = false;
  waiting_ = std::move(start);
}

void BackgroundRuns::Ended() {
  if (--going_ > 0 || !waiting_) return;
  const std::function<void()> start = std::move(waiting_);
  waiting_ = nullptr;
  start();
}

std::uint64_t BackgroundRuns::Launch(std::function<void(std::uint64_t, std::stop_token, const Notify&)> run) {
  const std::uint64_t generation = ++generation_;
  stop_.request_stop();
  stop_ = std::stop_source();
  busy_ = true;
  ++going_;
  std::erase_if(workers_, [](const Worker& w) { return w.Done->load(); });
  try {
    auto done = std::make_shared<std::atomic<bool>>(false);
    workers_.push_back({std::jthread([this, run = std::move(run), generation, done, token = stop_.get_token()] {
                          const Notify notify = [this, generation](std::function<void()> call) { Deliver(generation, std::move(call)); };
                          run(generation, token, notify);
                          // After the run's answer: a start waiting for its turn follows it.
                          mailbox_.Post([this] { Ended(); });
                          done->store(true);
                        }),
                        done});
  } catch (const std::exception&) {
    // No thread (too little memory for its stack, too many threads).
    --going_;
    busy_ = false;
    return 0;
  }
  return generation;
}

void BackgroundRuns::Deliver(std::uint64_t generation, std::function<void()> call) {
  // generation_ is read on the window's thread only, when the call is handled.
  mailbox_.Post([this, generation, call = std::move(call)] {
    if (generation == generation_) call();
  });
}

}  // namespace kardelo
