/*
 * Checks how BackgroundJob runs work on other threads and hands the outcomes back through the
 * window thread's events. Nothing is taken until the test handles events, so the tests alternate
 * between steering the runs with latches and atomics and pumping the event loop. They cover
 * replaced, stopped and dropped runs, thrown failures, progress, runs that wait their turn, and
 * destruction of the job. To show that something does not happen, they first wait for the runs to
 * finish or let some time pass, and then check that nothing arrived.
 */
#include "ui/BackgroundJob.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace kardelo {
namespace {

// Handles the window thread's events until `done` holds (or 20 s pass, a failure).
template <typename Done>
bool ProcessUntil(Done done) {
  // Without the limit, a run that never answers would hang the test program instead of failing one
  // test.
  QDeadlineTimer deadline(20000);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

// Handles the events of the runs once each has returned, so that what a
// dropped run hands over has had its chance to be (wrongly) taken.
void Settle(std::atomic<int>& finished, int runs) {
  // The assertion returns from this helper only; the calling test goes on after a failure here.
  ASSERT_TRUE(ProcessUntil([&] { return finished.load() == runs; }));
  // The counter rises inside the work, before its outcome is returned, so the handover may still
  // be under way. A few short rounds give it time to arrive.
  for (int i = 0; i < 5; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    QCoreApplication::processEvents();
  }
}

TEST(BackgroundJob, OnlyTheLastRunStartedIsTakenAndTheOthersAreAskedToStop) {
  BackgroundJob<int> job("lead: ");
  std::vector<int> taken;
  std::atomic<int> finished{0};
  std::atomic<bool> firstSawStop{false};
  // Holds the first run until the second has been started, so that its look at the stop token
  // comes after it was replaced.
  std::latch release(1);
  job.Start(
      [&](std::stop_token stop, const BackgroundRuns::Notify&) {
        release.wait();
        // The run notes the stop but still returns 1 as a normal outcome, so it is the job that
        // has to discard it.
        firstSawStop = stop.stop_requested();
        ++finished;
        return Outcome<int>::Of(1);
      },
      [&](Outcome<int> outcome) { taken.push_back(*outcome); });
  EXPECT_TRUE(job.Busy());
  job.Start(
      [&](std::stop_token, const BackgroundRuns::Notify&) {
        ++finished;
        return Outcome<int>::Of(2);
      },
      [&](Outcome<int> outcome) { taken.push_back(*outcome); });
  release.count_down();
  ASSERT_TRUE(ProcessUntil([&] { return !taken.empty(); }));
  // The answer 2 may arrive while the first run is still ending. Waiting for both gives a late 1
  // the chance to show up in taken.
  Settle(finished, 2);
  EXPECT_EQ(taken, std::vector<int>{2});
  EXPECT_TRUE(firstSawStop);
  EXPECT_FALSE(job.Busy());
}

TEST(BackgroundJob, StopKeepsTheRunAndTakesWhatItReturnsButDropTakesNothing) {
  for (const bool drop : {false, true}) {
    SCOPED_TRACE(drop ? "Drop" : "Stop");
    BackgroundJob<int> job("lead: ");
    std::optional<Outcome<int>> taken;
    std::atomic<int> finished{0};
    std::latch started(1);
    job.Start(
        [&](std::stop_token stop, const BackgroundRuns::Notify&) {
          started.count_down();
          while (!stop.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
          ++finished;
          return Outcome<int>::Stopped();
        },
        [&](Outcome<int> outcome) { taken = outcome; });
    // Makes sure the work is running, so that Stop and Drop act on a run in progress and not on
    // one yet to begin.
    started.wait();
    drop ? job.Drop() : job.Stop();
    // After Stop the job stays busy until the outcome is taken, which needs events to be handled;
    // after Drop it is free at once.
    EXPECT_EQ(job.Busy(), !drop);
    if (!drop) {
      ASSERT_TRUE(ProcessUntil([&] { return taken.has_value(); }));
    }
    Settle(finished, 1);
    if (drop) {
      EXPECT_FALSE(taken.has_value());
    } else {
      ASSERT_TRUE(taken.has_value());
      EXPECT_TRUE(taken->Cancelled);
      EXPECT_EQ(taken->Problem, "");
    }
    EXPECT_FALSE(job.Busy());
  }
}

TEST(BackgroundJob, AThrownFailureComesBackAsAProblemThatNamesIt) {
  BackgroundJob<int> job("The map could not be calculated: ");
  std::optional<Outcome<int>> taken;
  job.Start([](std::stop_token, const BackgroundRuns::Notify&) -> Outcome<int> { throw std::bad_alloc(); },
            [&](Outcome<int> outcome) { taken = outcome; });
  ASSERT_TRUE(ProcessUntil([&] { return taken.has_value(); }));
  EXPECT_FALSE(*taken);
  EXPECT_FALSE(taken->Cancelled);
  // The text is the lead given to the constructor, the exception's what() and a full stop.
  EXPECT_EQ(taken->Problem, "The map could not be calculated: std::bad_alloc.");

  // Cleared so that the next wait cannot be met by the first outcome. The same job is used again,
  // which shows that a failure does not spoil it.
  taken.reset();
  job.Start([](std::stop_token, const BackgroundRuns::Notify&) -> Outcome<int> { throw std::runtime_error("no thread"); },
            [&](Outcome<int> outcome) { taken = outcome; });
  ASSERT_TRUE(ProcessUntil([&] { return taken.has_value(); }));
  EXPECT_EQ(taken->Problem, "The map could not be calculated: no thread.");
}

TEST(BackgroundJob, ProgressOfADroppedRunIsNotShownAndComesBeforeItsAnswer) {
  BackgroundJob<int> job("lead: ");
  std::vector<std::string> seen;
  std::atomic<int> finished{0};
  std::latch dropped(1);
  job.Start(
      [&](std::stop_token, const BackgroundRuns::Notify& notify) {
        // Waits until the second run has been started, so the progress below is sent by a run that
        // is already replaced.
        dropped.wait();
        notify([&] { seen.push_back("old progress"); });
        ++finished;
        return Outcome<int>::Of(1);
      },
      [&](Outcome<int>) { seen.push_back("old answer"); });
  job.Start(
      [&](std::stop_token, const BackgroundRuns::Notify& notify) {
        // Takes i by value, since the function may be called after the loop has moved on. The
        // three steps must arrive in order and ahead of the answer.
        for (int i = 0; i < 3; ++i) notify([&seen, i] { seen.push_back("progress " + std::to_string(i)); });
        ++finished;
        return Outcome<int>::Of(2);
      },
      [&](Outcome<int>) { seen.push_back("answer"); });
  dropped.count_down();
  ASSERT_TRUE(ProcessUntil([&] { return !seen.empty() && seen.back() == "answer"; }));
  Settle(finished, 2);
  EXPECT_EQ(seen, (std::vector<std::string>{"progress 0", "progress 1", "progress 2", "answer"}));
}

TEST(BackgroundJob, InTurnNoTwoRunsGoAtOnceAndOnlyTheLastAskedForStarts) {
  BackgroundJob<int> job("lead: ");
  std::atomic<int> going{0}, most{0}, started{0};
  std::vector<int> taken;
  std::latch first_started(1);
  // Makes the work for one value. The value is captured by copy because the parameter is gone once
  // this function returns, while the counters are shared by reference.
  const auto work = [&](int value) {
    return [&, value](std::stop_token stop, const BackgroundRuns::Notify&) {
      // going counts the runs inside the work and most keeps the highest count seen, so an overlap
      // would show as 2.
      most = std::max(most.load(), ++going);
      ++started;
      // Only run 1 counts down: the latch starts at 1, and taking it below zero is undefined
      // behaviour.
      if (value == 1) first_started.count_down();
      // A run that hears a stop only now and then, as a long step does.
      for (int i = 0; i < 20 && !stop.stop_requested(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      // The run goes on for a while after it hears the stop, which leaves a gap in which a
      // successor started too early would overlap with it.
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      --going;
      return Outcome<int>::Of(value);
    };
  };
  const auto take = [&](Outcome<int> outcome) { taken.push_back(*outcome); };
  job.StartInTurn(work(1), take);
  // Run 1 must be going before the others are asked for; otherwise it could be replaced while
  // waiting and started would not reach 2.
  first_started.wait();
  // Run 2 asks run 1 to stop and waits; 3, 4 and 5 each replace the one waiting, so only 5
  // follows.
  for (int value = 2; value <= 5; ++value) job.StartInTurn(work(value), take);
  EXPECT_TRUE(job.Busy()) << "a run waiting for its turn is busy";
  ASSERT_TRUE(ProcessUntil([&] { return !taken.empty(); }));
  EXPECT_EQ(taken, std::vector<int>{5});
  EXPECT_EQ(started.load(), 2) << "the first, then the last asked for; those between were replaced";
  EXPECT_EQ(most.load(), 1);
  EXPECT_FALSE(job.Busy());

  // Dropped while it waits, the waiting run never starts. (This one may
  // itself wait for the end of the threads before: the window's thread
  // goes on handling events meanwhile.)
  std::atomic<bool> again{false};
  // Does not use work(), so this run leaves started at 2 and any later rise would come from run 7.
  job.StartInTurn(
      [&](std::stop_token stop, const BackgroundRuns::Notify&) {
        again = true;
        while (!stop.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return Outcome<int>::Of(6);
      },
      take);
  ASSERT_TRUE(ProcessUntil([&] { return again.load(); }));
  job.StartInTurn(work(7), take);
  // Drops both the going run 6 and the waiting run 7, so neither value may reach taken.
  job.Drop();
  EXPECT_FALSE(job.Busy());
  // There is no event to wait for when nothing should happen, so at least 40 ms pass with events
  // handled, time in which run 7 could have started.
  for (int i = 0; i < 20; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    QCoreApplication::processEvents();
  }
  EXPECT_EQ(taken, std::vector<int>{5});
  EXPECT_EQ(started.load(), 2);
}

TEST(BackgroundJob, DestroyingTheJobStopsAndWaitsForEveryRun) {
  // Declared outside the block so that they outlive the job, whose threads write to them until its
  // destructor has waited for them.
  std::atomic<int> running{0};
  std::atomic<bool> taken{false};
  {
    BackgroundJob<int> job("lead: ");
    std::latch started(2);
    // The second Start replaces the first run, yet the destructor has to wait for the replaced one
    // too.
    for (int i = 0; i < 2; ++i) {
      job.Start(
          [&](std::stop_token stop, const BackgroundRuns::Notify&) {
            ++running;
            started.count_down();
            while (!stop.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            --running;
            return Outcome<int>::Of(0);
          },
          [&](Outcome<int>) { taken = true; });
    }
    // Without this, a run that had not begun would leave the count at 0 and the check below would
    // prove nothing.
    started.wait();
  }
  EXPECT_EQ(running.load(), 0);
  // Gives an outcome still queued from either run its chance to be delivered after the job is
  // gone; it must not be taken.
  QCoreApplication::processEvents();
  EXPECT_FALSE(taken);
}

}  // namespace
}  // namespace kardelo
