// The computations that share their work among threads, with one request
// for memory failing on purpose (tests/support/FailingAllocation.h): the
// first, the second, ... until a run makes no more such requests. Whichever
// request fails, and on whichever thread, a run gives either its whole
// result, the same as without the failure, or a failure that says memory
// ran out; never a crash, an exception or a partial result.

#include <gtest/gtest.h>
#include <pthread.h>

#include <cstdint>
#include <exception>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "core/engine/PairCloud.h"
#include "core/engine/Variogram.h"
#include "core/kriging/CrossValidation.h"
#include "core/models/Coregionalization.h"
#include "core/models/Models.h"
#include "tests/support/FailingAllocation.h"
#include "tests/support/FixedSequence.h"

namespace kardelo {
namespace {

// `count` points scattered over a square of side 1000, by a fixed sequence.
SampleSet Scattered(std::size_t count) {
  testing::FixedSequence next(12345);
  SampleSet samples;
  for (std::size_t i = 0; i < count; ++i) {
    const double x = 1000 * next(), y = 1000 * next();
    samples.Points.push_back({x, y, x / 100 + 5 * next()});
  }
  return samples;
}

// What a run gave: its numbers, or why it gave none.
struct Result {
  bool Done = false;
  std::string Problem;
  std::vector<double> Numbers;
};

// Ends the failures (`failing`, when given) before anything of the test's
// own asks for memory.
template <typename T, typename Numbers>
Result ResultOf(const Outcome<T>& outcome, testing::FailingAllocation* failing, const Numbers& numbers) {
  if (failing) failing->End();
  Result r;
  r.Done = static_cast<bool>(outcome);
  if (!r.Done) {
    r.Problem = outcome.Problem;
    return r;
  }
  numbers(*outcome, r.Numbers);
  return r;
}

Result CrossValidated(const SampleSet& samples, const Neighbourhood& neighbourhood, unsigned threads, testing::FailingAllocation* failing) {
  CrossValidationSettings settings;
  settings.Threads = threads;
  const Outcome<CrossValidation> cv =
      CrossValidate(samples, ClassicModel(Model::Spherical, 1, 9, 300), neighbourhood, {}, {}, settings);
  return ResultOf(cv, failing, [](const CrossValidation& c, std::vector<double>& out) {
    for (const CrossValidationRow& row : c.Rows) out.insert(out.end(), {row.Predicted, row.Variance});
  });
}

// The points with a second variable that follows the first, missing at
// each fifth point; the first missing at each ninth.
SampleSet TwoVariables(const SampleSet& samples) {
  SampleSet both = samples;
  both.MoreValues.assign(1, {});
  for (std::size_t i = 0; i < both.Points.size(); ++i) {
    both.MoreValues[0].push_back(i % 5 == 1 ? std::numeric_limits<double>::quiet_NaN() : both.Points[i].Value * 0.5 + 1);
    if (i % 9 == 4) both.Points[i].Value = std::numeric_limits<double>::quiet_NaN();
  }
  return both;
}

Result Cokriged(const SampleSet& both, unsigned threads, testing::FailingAllocation* failing) {
  CoregionalizationModel model;
  model.Nugget = SillMatrix(2);
  model.Nugget.Values = {1, 0.2, 0.2, 0.5};
  model.Structures = {{Model::Spherical, 300, SillMatrix(2)}};
  model.Structures[0].Sills.Values = {9, 4, 4, 3};
  CrossValidationSettings settings;
  settings.Threads = threads;
  const Outcome<CrossValidation> cv = CrossValidateCokriging(both, model, {}, {}, {}, settings);
  return ResultOf(cv, failing, [](const CrossValidation& c, std::vector<double>& out) {
    for (const CrossValidationRow& row : c.Rows) out.insert(out.end(), {row.Predicted, row.Variance});
  });
}

Result Binned(const SampleSet& samples, double interval, std::int32_t bins, unsigned threads, testing::FailingAllocation* failing) {
  EngineSettings settings;
  settings.Threads = threads;
  const BinGrid grid{interval, interval * bins, bins};
  const Outcome<Variogram> v = CalculateVariogram(samples.Points, grid, {}, {}, {}, settings);
  return ResultOf(v, failing, [](const Variogram& variogram, std::vector<double>& out) {
    for (const LagBin& bin : variogram.Bins) out.insert(out.end(), {static_cast<double>(bin.PairCount), bin.Semivariance});
  });
}

Result Listed(const SampleSet& samples, unsigned threads, testing::FailingAllocation* failing) {
  EngineSettings settings;
  settings.Threads = threads;
  const BinGrid grid{40, 400, 10};
  const Outcome<PairCloud> cloud = CalculatePairCloud(samples.Points, grid, 3, {}, std::nullopt, {}, settings);
  return ResultOf(cloud, failing, [](const PairCloud& c, std::vector<double>& out) {
    for (const CloudPair& p : c.Pairs) out.insert(out.end(), {static_cast<double>(p.Tail), static_cast<double>(p.Head), p.Distance});
  });
}

TEST(AllocationFailure, EachRequestInTurnGivesTheWholeResultOrSaysMemoryRanOut) {
  const SampleSet some = Scattered(260), few = Scattered(520), many = Scattered(200000);
  const SampleSet paired = TwoVariables(Scattered(300));
  const struct {
    const char* name;
    std::function<Result(testing::FailingAllocation*)> run;
    std::size_t bytes;  // the requests counted: those of at least this size
  } cases[] = {
      // One factorisation for all points: its blocks of the inverse factor,
      // packed products, ... one thread, then several.
      {"all others, 1 thread", [&](auto f) { return CrossValidated(some, {}, 1, f); }, 4096},
      {"all others, 4 threads", [&](auto f) { return CrossValidated(few, {}, 4, f); }, 65536},
      // Cokriging from one factorisation: about 540 data.
      {"cokriging, all others, 4 threads", [&](auto f) { return Cokriged(paired, 4, f); }, 16384},
      // Each point from its own neighbours, the points shared among threads.
      {"nearest 16, 4 threads", [&](auto f) { return CrossValidated(some, {16, std::nullopt}, 4, f); }, 2048},
      {"variogram, strips on 4 threads", [&](auto f) { return Binned(many, 2, 5, 4, f); }, 16384},
      {"pair cloud, 4 threads", [&](auto f) { return Listed(few, 4, f); }, 4096},
  };
  constexpr std::size_t kMostRequests = 2000;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Result whole = c.run(nullptr);
    ASSERT_TRUE(whole.Done) << whole.Problem;
    ASSERT_FALSE(whole.Numbers.empty());
    std::size_t nth = 1;
    for (; nth <= kMostRequests; ++nth) {
      Result r;
      bool failed = false;
      {
        testing::FailingAllocation failing(nth, c.bytes);
        try {
          r = c.run(&failing);
        } catch (const std::exception& e) {
          failing.End();
          r.Problem = std::string("an exception left the run: ") + e.what();
        }
        failed = failing.Failed();
      }
      SCOPED_TRACE("request " + std::to_string(nth));
      if (r.Done) {
        // Done whole despite the failure (a thread that could not start),
        // or with no such request left.
        ASSERT_TRUE(r.Numbers == whole.Numbers) << r.Numbers.size() << " numbers of " << whole.Numbers.size();
      } else {
        ASSERT_TRUE(failed) << r.Problem;
        ASSERT_NE(r.Problem.find("not enough memory"), std::string::npos) << r.Problem;
      }
      if (!failed) break;
    }
    EXPECT_GT(nth, 1u) << "no request failed";
    EXPECT_LE(nth, kMostRequests) << "a run still failing after " << kMostRequests << " requests";
  }
}

// The calling thread takes part in the work, and the main thread's stack
// grows only while the address space has room: under a limit (ulimit -v)
// a large buffer on the stack ends the process with SIGSEGV where one on
// the heap would have failed as std::bad_alloc. Run on a thread with a
// small stack, a cross-validation of the whole system must keep its
// buffers on the heap.
TEST(AllocationFailure, TheCallingThreadsShareNeedsLittleStack) {
  struct Job {
    const SampleSet* Samples;
    Result Done;
  } job{nullptr, {}};
  const SampleSet few = Scattered(520);
  job.Samples = &few;
  pthread_attr_t attributes;
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, 128 * 1024), 0);
  pthread_t thread;
  const auto run = [](void* argument) -> void* {
    Job& j = *static_cast<Job*>(argument);
    j.Done = CrossValidated(*j.Samples, {}, 4, nullptr);
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attributes, run, &job), 0);
  ASSERT_EQ(pthread_join(thread, nullptr), 0);
  pthread_attr_destroy(&attributes);
  EXPECT_TRUE(job.Done.Done) << job.Done.Problem;
  EXPECT_TRUE(job.Done.Numbers == CrossValidated(few, {}, 4, nullptr).Numbers);
}

}  // namespace
}  // namespace kardelo
