#pragma once
// One computation of a view at a time, off the window's thread.

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/Outcome.h"
#include "ui/Mailbox.h"

namespace kardelo {

// What every job shares, whatever it returns. Lives on the window's thread
// and is used from it alone, except for the notifier a run is given.
class BackgroundRuns {
 public:
  // Runs `call` on the window's thread while the run that was given this
  // notifier is the current one; dropped otherwise. Safe from any thread.
  using Notify = std::function<void(std::function<void()>)>;

  BackgroundRuns() = default;
  BackgroundRuns(const BackgroundRuns&) = delete;
  BackgroundRuns& operator=(const BackgroundRuns&) = delete;
  // Asks every run to stop and waits for each (each stops within a
  // fraction of a second); answers still on their way are dropped.
  ~BackgroundRuns();

  // True from Start until the current run's answer is taken or dropped,
  // and while a run waits for its turn.
  bool Busy() const { return busy_ || waiting_ != nullptr; }
  // The current run's answer will not be taken: it is asked to stop and
  // its thread ends on its own, unwaited for; a run waiting for its turn
  // is forgotten.
  void Drop();
  // Asks the current run to stop; what it returns (usually a stopped
  // outcome) is still taken.
  void Stop() { stop_.request_stop(); }

 protected:
  // Drops the run before and starts `run` on a thread of its own with a
  // fresh stop token; returns the new run's number, or 0 when the system
  // let no thread start.
  std::uint64_t Launch(std::function<void(std::uint64_t, std::stop_token, const Notify&)> run);
  // Calls `start` at once when no run's thread is going, else drops the
  // current run and calls `start` when the last thread has ended (a later
  // call replaces a start still waiting).
  void InTurn(std::function<void()> start);
  // Runs `call` on the window's thread if run `generation` is still the current one.
  void Deliver(std::uint64_t generation, std::function<void()> call);
  void Settle() { busy_ = false; }

 private:
  struct Worker {
    std::jthread Thread;
    std::shared_ptr<std::atomic<bool>> Done;
  };
  void Ended();

  bool busy_ = false;
  int going_ = 0;                     // threads not yet ended, as the window's thread knows it
  std::function<void()> waiting_;     // the start that waits for them (InTurn)
  std::uint64_t generation_ = 0;
  std::stop_source stop_;
  Mailbox mailbox_;  // declared before the workers: it outlives them
  std::vector<Worker> workers_;
};

// A job whose runs compute an Outcome<T>. Start runs `work` off the
// window's thread; the outcome of the last run started comes back to
// `take` on the window's thread, unless Drop or another Start came first.
// A run that throws comes back as a failure: `failureLead` followed by
// the exception's text and a full stop ("The map could not be calculated:
// std::bad_alloc."); so does one for which no thread could start
// ("... no thread could be started.", handed to `take` at once).
template <typename T>
class BackgroundJob : public BackgroundRuns {
 public:
  using Work = std::function<Outcome<T>(std::stop_token, const Notify&)>;
  using Take = std::function<void(Outcome<T>)>;

  explicit BackgroundJob(std::string failureLead) : failureLead_(std::move(failureLead)) {}

  // Like Start, but never two runs at once: with a run going, it is
  // dropped and this one starts when its thread has ended. For work that
  // hears a stop only between steps, asked for again and again (a spin
  // box held down).
  void StartInTurn(Work work, Take take) {
    InTurn([this, work = std::move(work), take = std::move(take)]() mutable { Start(std::move(work), std::move(take)); });
  }

  // `work` runs on the worker and is destroyed there; `take` stays on the
  // window's thread and runs after Busy() has turned false.
  void Start(Work work, Take take) {
    take_ = std::move(take);
    const std::uint64_t started = Launch([this, work = std::move(work), lead = failureLead_](std::uint64_t generation, std::stop_token stop,
                                                                                             const Notify& notify) {
      auto outcome = std::make_shared<Outcome<T>>(Outcome<T>::Stopped());
      try {
        *outcome = work(stop, notify);
      } catch (const std::exception& error) {
        *outcome = Outcome<T>::Failure(lead + error.what() + ".");
      }
      Deliver(generation, [this, outcome] {
        Settle();
        take_(std::move(*outcome));
      });
    });
    if (started == 0) take_(Outcome<T>::Failure(failureLead_ + "no thread could be started."));
  }

 private:
  std::string failureLead_;
  Take take_;
};

}  // namespace kardelo
