// Leave-one-out cross-validation on seeded surveys: uniform points in a
// 10,000 x 10,000 square with values of a smooth surface and noise, a
// Spherical model (nugget 10, sill 110, range 2,500).
//
// Run: build/bench/cross_validation_bench
// Counters: points/s (points cross-validated per second of wall time),
// estimate_s (the time EstimateCrossValidation expected), GFLOP/s for the
// floors: Eigen's factorisation of an n x n matrix as this library is built
// (one core, SSE2), and the packed product the factorisation's updates run
// on (every core), from which n^3 / 3 operations take n^3 / 3 / rate.

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <map>
#include <random>
#include <stop_token>
#include <thread>

#include <Eigen/Cholesky>
#include <Eigen/Core>

#include "core/kriging/CrossValidation.h"
#include "core/kriging/detail/DenseProduct.h"
#include "core/kriging/detail/OrdinaryKriging.h"
#include "core/detail/SharedWork.h"

namespace {

const kardelo::SampleSet& SurveyOf(std::int64_t n) {
  static std::map<std::int64_t, kardelo::SampleSet> cache;
  auto found = cache.find(n);
  if (found != cache.end()) return found->second;
  std::mt19937_64 rng(20261214 + n);
  std::uniform_real_distribution<double> coord(0.0, 10000.0);
  std::normal_distribution<double> noise(0.0, 3.0);
  kardelo::SampleSet set;
  for (std::int64_t i = 0; i < n; ++i) {
    const double x = coord(rng), y = coord(rng);
    set.Points.push_back({x, y, 50 + 10 * std::sin(x / 1500) * std::cos(y / 2000) + noise(rng)});
  }
  return cache.emplace(n, std::move(set)).first->second;
}

const kardelo::VariogramModel kModel = kardelo::ClassicModel(kardelo::Model::Spherical, 10, 110, 2500);

void Run(benchmark::State& bench, const kardelo::Neighbourhood& hood) {
  const kardelo::SampleSet& survey = SurveyOf(bench.range(0));
  bench.counters["estimate_s"] = kardelo::EstimateCrossValidation(survey, hood).Seconds;
  for (auto _ : bench) {
    const auto cv = kardelo::CrossValidate(survey, kModel, hood);
    if (!cv) {
      bench.SkipWithError(cv.Problem.c_str());
      return;
    }
    benchmark::DoNotOptimize(cv->Summary.Rmse);
  }
  bench.counters["points/s"] = benchmark::Counter(static_cast<double>(bench.iterations() * bench.range(0)), benchmark::Counter::kIsRate);
}

// Every other point as neighbour: one factorisation. Args: N.
void AllOthers(benchmark::State& bench) { Run(bench, {}); }

// The nearest N points of each. Args: points, N.
void Nearest(benchmark::State& bench) { Run(bench, {bench.range(1), std::nullopt}); }

// The points within a radius that holds about 30 of them. Args: points.
void Radius(benchmark::State& bench) { Run(bench, {std::nullopt, 10000.0 * std::sqrt(30.0 / (3.14159 * static_cast<double>(bench.range(0))))}); }

// Cokriging of the survey's value with a second variable (its value plus
// noise), measured at every point; a nugget and a Spherical structure.
// Args: points, nearest (0: every other point), threads (0: one per core).
void Cokriging(benchmark::State& bench) {
  kardelo::SampleSet survey = SurveyOf(bench.range(0));
  std::mt19937_64 rng(7);
  std::normal_distribution<double> noise(0.0, 5.0);
  survey.MoreValues.resize(1);
  for (const kardelo::SamplePoint& p : survey.Points) survey.MoreValues[0].push_back(p.Value + noise(rng));
  kardelo::CoregionalizationModel model;
  model.Nugget = kardelo::SillMatrix(2);
  model.Nugget.Values = {10, 5, 5, 30};
  model.Structures = {{kardelo::Model::Spherical, 2500, kardelo::SillMatrix(2)}};
  model.Structures[0].Sills.Values = {100, 90, 90, 100};
  const kardelo::Neighbourhood hood = bench.range(1) > 0 ? kardelo::Neighbourhood{bench.range(1), std::nullopt} : kardelo::Neighbourhood{};
  kardelo::CrossValidationSettings settings;
  settings.Threads = static_cast<unsigned>(bench.range(2));
  for (auto _ : bench) {
    const auto cv = kardelo::CrossValidateCokriging(survey, model, hood, {}, {}, settings);
    if (!cv) {
      bench.SkipWithError(cv.Problem.c_str());
      return;
    }
    benchmark::DoNotOptimize(cv->Summary.Rmse);
  }
  bench.counters["points/s"] = benchmark::Counter(static_cast<double>(bench.iterations() * bench.range(0)), benchmark::Counter::kIsRate);
}

// How soon a cokriging of 3,000 points x 2 variables from every other point
// returns once asked to stop, 0.2 s in. Args: threads.
void CokrigingCancelLatency(benchmark::State& bench) {
  kardelo::SampleSet survey = SurveyOf(3000);
  survey.MoreValues.assign(1, {});
  for (const kardelo::SamplePoint& p : survey.Points) survey.MoreValues[0].push_back(p.Value * 0.5 + 3);
  kardelo::CoregionalizationModel model;
  model.Nugget = kardelo::SillMatrix(2);
  model.Nugget.Values = {10, 5, 5, 30};
  model.Structures = {{kardelo::Model::Spherical, 2500, kardelo::SillMatrix(2)}};
  model.Structures[0].Sills.Values = {100, 40, 40, 100};
  kardelo::CrossValidationSettings settings;
  settings.Threads = static_cast<unsigned>(bench.range(0));
  for (auto _ : bench) {
    std::stop_source stop;
    std::atomic<bool> asked{false};
    std::chrono::steady_clock::time_point at;
    std::jthread canceller([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      at = std::chrono::steady_clock::now();
      asked = true;
      stop.request_stop();
    });
    const auto run = kardelo::CrossValidateCokriging(survey, model, {}, stop.get_token(), {}, settings);
    const auto ended = std::chrono::steady_clock::now();
    canceller.join();
    if (!asked || !run.Cancelled) {
      bench.SkipWithError("the run ended before it was asked to stop");
      return;
    }
    bench.SetIterationTime(std::chrono::duration<double>(ended - at).count());
  }
}

// How soon a global run of 4,000 points returns once asked to stop, 0.2 s in.
void CancelLatency(benchmark::State& bench) {
  const kardelo::SampleSet& survey = SurveyOf(4000);
  for (auto _ : bench) {
    std::stop_source stop;
    std::atomic<bool> asked{false};
    std::chrono::steady_clock::time_point at;
    std::jthread canceller([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      at = std::chrono::steady_clock::now();
      asked = true;
      stop.request_stop();
    });
    const auto run = kardelo::CrossValidate(survey, kModel, {}, stop.get_token());
    const auto ended = std::chrono::steady_clock::now();
    canceller.join();
    if (!asked || !run.Cancelled) {
      bench.SkipWithError("the run ended before it was asked to stop");
      return;
    }
    bench.SetIterationTime(std::chrono::duration<double>(ended - at).count());
  }
}

// The global leave-one-out alone with each product kernel (0 portable,
// 1 AVX2, 2 AVX-512), on every core. Args: points, kernel.
void LeaveOneOutKernel(benchmark::State& bench) {
  const kardelo::SampleSet& survey = SurveyOf(bench.range(0));
  const auto kernel = static_cast<kardelo::detail::ProductKernel>(bench.range(1));
  if (!kardelo::detail::ProductKernelAvailable(kernel)) {
    bench.SkipWithError("this processor lacks the kernel");
    return;
  }
  for (auto _ : bench) {
    const auto values = kardelo::detail::LeaveOneOutAll(survey.Points, kModel, {}, 0, {}, kernel);
    if (!values) {
      bench.SkipWithError("singular");
      return;
    }
    benchmark::DoNotOptimize(values->front().Predicted);
  }
  const double m = static_cast<double>(bench.range(0) - 1);
  bench.counters["GFLOP/s"] = benchmark::Counter(2 * m * m * m / 3 * static_cast<double>(bench.iterations()) / 1e9, benchmark::Counter::kIsRate);
  bench.counters["estimate_s"] = kardelo::detail::LeaveOneOutTime(static_cast<std::size_t>(bench.range(0)), 0, kernel).Total();
}

// Floor: Eigen's blocked Cholesky factorisation of an n x n positive
// definite matrix, one core. Args: n.
void EigenCholesky(benchmark::State& bench) {
  const Eigen::Index n = bench.range(0);
  const kardelo::SampleSet& survey = SurveyOf(n);
  Eigen::MatrixXd a(n, n);
  for (Eigen::Index j = 0; j < n; ++j) {
    for (Eigen::Index i = 0; i < n; ++i) {
      const auto& p = survey.Points[static_cast<std::size_t>(i)];
      const auto& q = survey.Points[static_cast<std::size_t>(j)];
      a(i, j) = std::exp(-std::hypot(p.X - q.X, p.Y - q.Y) / 2500) + (i == j ? 0.1 : 0.0);
    }
  }
  for (auto _ : bench) {
    bench.PauseTiming();
    Eigen::MatrixXd b = a;
    bench.ResumeTiming();
    Eigen::LLT<Eigen::Ref<Eigen::MatrixXd>> factor(b);
    benchmark::DoNotOptimize(factor.info());
  }
  const double flops = static_cast<double>(n) * static_cast<double>(n) * static_cast<double>(n) / 3.0;
  bench.counters["GFLOP/s"] = benchmark::Counter(flops * static_cast<double>(bench.iterations()) / 1e9, benchmark::Counter::kIsRate);
}

// Floor: the packed product C -= A B' with each kernel (0 portable, 1 AVX2,
// 2 AVX-512), 4,096 x 4,096 by a depth of 128 as the factorisation's
// updates, on every core. Args: kernel.
void ProductRate(benchmark::State& bench) {
  using kardelo::detail::StridedMatrix;
  const std::ptrdiff_t n = 4096, depth = 128;
  const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  Eigen::MatrixXd a = Eigen::MatrixXd::Random(n, depth), c = Eigen::MatrixXd::Zero(n, n);
  const auto kernel = static_cast<kardelo::detail::ProductKernel>(bench.range(0));
  if (!kardelo::detail::ProductKernelAvailable(kernel)) {
    bench.SkipWithError("this processor lacks the kernel");
    return;
  }
  for (auto _ : bench) {
    std::atomic<std::ptrdiff_t> next{0};
    kardelo::detail::ShareWork(threads, [&](unsigned) {
      for (std::ptrdiff_t j = next.fetch_add(256); j < n; j = next.fetch_add(256)) {
        kardelo::detail::SubtractProduct(kernel, c.data() + j * n, n, n, 256, depth, StridedMatrix{a.data(), 1, n},
                                         StridedMatrix{a.data() + j, n, 1});
      }
    });
    benchmark::DoNotOptimize(c(0, 0));
  }
  const double flops = 2.0 * static_cast<double>(n) * static_cast<double>(n) * static_cast<double>(depth);
  bench.counters["GFLOP/s"] = benchmark::Counter(flops * static_cast<double>(bench.iterations()) / 1e9, benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(AllOthers)->Arg(500)->Arg(2000)->Arg(8000)->Arg(32767)->ArgNames({"n"})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Nearest)->Args({2000, 32})->Args({8000, 32})->Args({32767, 32})->Args({20000, 16})->Args({200000, 16})->Args({20000, 64})->ArgNames({"n", "nearest"})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(LeaveOneOutKernel)->Args({4000, 0})->Args({4000, 1})->Args({4000, 2})->ArgNames({"n", "kernel"})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(EigenCholesky)->Arg(2000)->Arg(8000)->ArgNames({"n"})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ProductRate)->Arg(0)->Arg(1)->Arg(2)->ArgNames({"kernel"})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Radius)->Arg(20000)->ArgNames({"n"})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Cokriging)->Args({500, 0, 0})->Args({2000, 0, 1})->Args({2000, 0, 2})->Args({2000, 16, 0})->Args({20000, 16, 0})->ArgNames({"n", "nearest", "threads"})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(CokrigingCancelLatency)->Arg(1)->Arg(2)->ArgNames({"threads"})->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(CancelLatency)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

BENCHMARK_MAIN();
