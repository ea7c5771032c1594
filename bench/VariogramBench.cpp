// Pair binning, the fast engine beside the straightforward reference loop, on
// the same seeded inputs: uniform points in a 10,000 x 10,000 square and a
// clustered set (90% of the points in 1% of the area), bin 100.
//
// Run: build/bench/variogram_bench
// Counters: pairs (binned), pairs/s (binned pairs per second of wall time).

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <map>
#include <random>
#include <stop_token>
#include <thread>
#include <tuple>

#include "core/engine/Variogram.h"
#include "core/engine/VariogramMap.h"

namespace {

enum Layout { kUniform = 0, kClustered = 1 };

struct Survey {
  std::vector<kardelo::SamplePoint> Points;  // sorted by x, as the reference loop needs
  kardelo::BinGrid Grid;
};

const Survey& SurveyOf(std::int64_t n, double max_distance, Layout layout, double interval = 100.0) {
  static std::map<std::tuple<std::int64_t, double, int, double>, Survey> cache;
  auto key = std::make_tuple(n, max_distance, static_cast<int>(layout), interval);
  auto found = cache.find(key);
  if (found != cache.end()) return found->second;
  std::mt19937_64 rng(20261213 + n);
  std::uniform_real_distribution<double> coord(0.0, 10000.0);
  std::uniform_real_distribution<double> cluster(4500.0, 5500.0);  // 1% of the area
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::normal_distribution<double> value(50.0, 10.0);
  kardelo::SampleSet set;
  set.Points.resize(static_cast<std::size_t>(n));
  for (auto& p : set.Points) {
    const bool in_cluster = layout == kClustered && unit(rng) < 0.9;
    p = in_cluster ? kardelo::SamplePoint{cluster(rng), cluster(rng), value(rng)}
                   : kardelo::SamplePoint{coord(rng), coord(rng), value(rng)};
  }
  Survey survey{kardelo::SortedByX(set).Points,
                kardelo::MakeBinGrid(interval, kardelo::AdjustBinSettings(interval, max_distance))};
  return cache.emplace(key, std::move(survey)).first->second;
}

std::int64_t PairsOf(const kardelo::Variogram& variogram) {
  std::int64_t pairs = 0;
  for (const auto& bin : variogram.Bins) pairs += bin.PairCount;
  return pairs;
}

kardelo::Variogram Fastest(const Survey& survey, const kardelo::VariogramOptions& options = {},
                           const kardelo::EngineSettings& settings = {}) {
  kardelo::Outcome<kardelo::Variogram> run = kardelo::CalculateVariogram(survey.Points, survey.Grid, options, {}, {}, settings);
  return run ? std::move(*run) : kardelo::Variogram{};
}

void Reference(benchmark::State& bench) {
  const Survey& survey = SurveyOf(bench.range(0), static_cast<double>(bench.range(1)), static_cast<Layout>(bench.range(2)));
  std::int64_t pairs = 0;
  for (auto _ : bench) {
    const kardelo::Variogram v = kardelo::CalculateVariogramReference(survey.Points, survey.Grid, {});
    pairs = PairsOf(v);
    benchmark::DoNotOptimize(v.MaxSemivariance);
  }
  bench.counters["pairs"] = static_cast<double>(pairs);
  bench.counters["pairs/s"] = benchmark::Counter(static_cast<double>(pairs), benchmark::Counter::kIsIterationInvariantRate);
}

void Fast(benchmark::State& bench) {
  const Survey& survey = SurveyOf(bench.range(0), static_cast<double>(bench.range(1)), static_cast<Layout>(bench.range(2)));
  std::int64_t pairs = 0;
  for (auto _ : bench) {
    const kardelo::Variogram v = Fastest(survey);
    pairs = PairsOf(v);
    benchmark::DoNotOptimize(v.MaxSemivariance);
  }
  bench.counters["pairs"] = static_cast<double>(pairs);
  bench.counters["pairs/s"] = benchmark::Counter(static_cast<double>(pairs), benchmark::Counter::kIsIterationInvariantRate);
}

// Each pair kernel the processor has, on 32,767 uniform points, bin 100,
// maximum 2,000, on one thread and on all. Args: kernel, threads (0: all).
void Kernels(benchmark::State& bench) {
  kardelo::EngineSettings settings;
  settings.Kernel = static_cast<kardelo::PairKernel>(bench.range(0));
  settings.Threads = static_cast<unsigned>(bench.range(1));
  if (!kardelo::KernelAvailable(settings.Kernel)) {
    bench.SkipWithError("this processor lacks the kernel");
    return;
  }
  const Survey& survey = SurveyOf(32767, 2000.0, kUniform);
  std::int64_t pairs = 0;
  for (auto _ : bench) pairs = PairsOf(Fastest(survey, {}, settings));
  bench.counters["pairs/s"] = benchmark::Counter(static_cast<double>(pairs), benchmark::Counter::kIsIterationInvariantRate);
}

// The 1,000,000-point case (bin 10, maximum 200) on one thread and on two:
// how far the engine scales with the cores. Args: threads.
void Threads(benchmark::State& bench) {
  const Survey& survey = SurveyOf(1000000, 200.0, kUniform, 10.0);
  kardelo::EngineSettings settings;
  settings.Threads = static_cast<unsigned>(bench.range(0));
  std::int64_t pairs = 0;
  for (auto _ : bench) pairs = PairsOf(Fastest(survey, {}, settings));
  bench.counters["pairs/s"] = benchmark::Counter(static_cast<double>(pairs), benchmark::Counter::kIsIterationInvariantRate);
}

// 32,767 uniform points, bin 100, maximum 2,000, on both cores: the
// omnidirectional variogram alone and with four directions (0, 45, 90, 135,
// tolerance 22.5) in the one pass, classical or robust, on each kernel.
// Args: kernel, directions, robust.
void Directions(benchmark::State& bench) {
  kardelo::EngineSettings settings;
  settings.Kernel = static_cast<kardelo::PairKernel>(bench.range(0));
  if (!kardelo::KernelAvailable(settings.Kernel)) {
    bench.SkipWithError("this processor lacks the kernel");
    return;
  }
  const Survey& survey = SurveyOf(32767, 2000.0, kUniform);
  kardelo::VariogramOptions options;
  if (bench.range(1) > 0) options.Azimuths = {0, 45, 90, 135};
  if (bench.range(2) > 0) options.Estimate = kardelo::Estimator::CressieHawkins;
  std::int64_t pairs = 0;
  for (auto _ : bench) pairs = PairsOf(Fastest(survey, options, settings));
  bench.counters["pairs/s"] = benchmark::Counter(static_cast<double>(pairs), benchmark::Counter::kIsIterationInvariantRate);
}

// The variogram map against the omnidirectional variogram with the same
// maximum, on the same uniform points, on both cores: cells one bin wide
// and maximum / bin lags each way (the map's default), so that the map
// covers the square of half-width (lags + ½) bin around the variogram's
// circle. Args: kernel, map (0: the variogram), points, maximum, bin.
// Counter: pairs (unordered pairs binned).
void MapCost(benchmark::State& bench) {
  kardelo::EngineSettings settings;
  settings.Kernel = static_cast<kardelo::PairKernel>(bench.range(0));
  if (!kardelo::KernelAvailable(settings.Kernel)) {
    bench.SkipWithError("this processor lacks the kernel");
    return;
  }
  const double bin = static_cast<double>(bench.range(4));
  const Survey& survey = SurveyOf(bench.range(2), static_cast<double>(bench.range(3)), kUniform, bin);
  std::int64_t pairs = 0;
  for (auto _ : bench) {
    if (bench.range(1) == 0) {
      pairs = PairsOf(Fastest(survey, {}, settings));
      continue;
    }
    const auto map = kardelo::CalculateVariogramMap(survey.Points, kardelo::DefaultMapGrid(survey.Grid),
                                                    kardelo::Estimator::Classical, {}, {}, settings);
    pairs = 0;
    if (map) {
      for (const kardelo::MapCell& cell : map->Cells) pairs += cell.Pairs;
    }
    pairs /= 2;
  }
  bench.counters["pairs"] = static_cast<double>(pairs);
}

// How long a run takes to stop once asked, in dense data: 400,000 points in
// a square of 100 with a maximum distance of 50, so that every point has
// about 80,000 partners. The stop is asked 0.3 s into the run; the time
// measured is from the request to the return. Args: threads (0: all).
void CancelLatency(benchmark::State& bench) {
  static const std::vector<kardelo::SamplePoint> dense = [] {
    std::mt19937_64 rng(400000);
    std::uniform_real_distribution<double> coord(0.0, 100.0);
    std::vector<kardelo::SamplePoint> points(400000);
    for (auto& p : points) p = {coord(rng), coord(rng), coord(rng)};
    return points;
  }();
  const kardelo::BinGrid grid = kardelo::MakeBinGrid(5.0, kardelo::AdjustBinSettings(5.0, 50.0));
  kardelo::EngineSettings settings;
  settings.Threads = static_cast<unsigned>(bench.range(0));
  for (auto _ : bench) {
    bench.PauseTiming();
    std::stop_source stop;
    std::atomic<bool> asked{false};
    std::chrono::steady_clock::time_point at;
    std::jthread canceller([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      at = std::chrono::steady_clock::now();
      asked = true;
      stop.request_stop();
    });
    const auto run = kardelo::CalculateVariogram(dense, grid, {}, {}, stop.get_token(), settings);
    const auto ended = std::chrono::steady_clock::now();
    canceller.join();
    if (!asked) {
      bench.SkipWithError("the run ended before it was asked to stop");
      return;
    }
    bench.SetIterationTime(std::chrono::duration<double>(ended - at).count());
    benchmark::DoNotOptimize(run.Cancelled);
    bench.ResumeTiming();
  }
}

// Args: N, maximum distance, layout (0 uniform, 1 clustered).
void ReferenceCases(benchmark::internal::Benchmark* b) {
  for (int layout : {kUniform, kClustered}) {
    for (std::int64_t n : {2000, 32767, 200000}) {
      for (std::int64_t d : {2000, 200}) {
        // The reference takes many minutes on the largest clustered set at 2,000.
        if (n == 200000 && d == 2000 && layout == kClustered) continue;
        b->Args({n, d, layout});
      }
    }
  }
}

void FastCases(benchmark::internal::Benchmark* b) {
  for (int layout : {kUniform, kClustered}) {
    for (std::int64_t n : {2000, 32767, 200000, 1000000}) {
      for (std::int64_t d : {2000, 200}) {
        // 10^11 pairs (and 4 x 10^10 clustered at 200): minutes even for the fast engine.
        if (n == 1000000 && (d == 2000 || layout == kClustered)) continue;
        b->Args({n, d, layout});
      }
    }
  }
}

const std::vector<std::int64_t> kKernels = {static_cast<int>(kardelo::PairKernel::Scalar), static_cast<int>(kardelo::PairKernel::Sse2),
                                            static_cast<int>(kardelo::PairKernel::Avx2), static_cast<int>(kardelo::PairKernel::Avx512)};

}  // namespace

BENCHMARK(Reference)->Apply(ReferenceCases)->ArgNames({"n", "max", "clustered"})->Unit(benchmark::kMillisecond)->MinTime(0.2)->UseRealTime();
BENCHMARK(Fast)->Apply(FastCases)->ArgNames({"n", "max", "clustered"})->Unit(benchmark::kMillisecond)->MinTime(0.2)->UseRealTime();
BENCHMARK(Kernels)->ArgsProduct({kKernels, {1, 0}})->ArgNames({"kernel", "threads"})->Unit(benchmark::kMillisecond)->MinTime(0.5)->UseRealTime();
BENCHMARK(Directions)
    ->ArgsProduct({kKernels, {0, 4}, {0, 1}})
    ->ArgNames({"kernel", "directions", "robust"})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->UseRealTime();
BENCHMARK(MapCost)
    ->ArgsProduct({kKernels, {0, 1}, {32767}, {2000}, {100, 200}})
    ->ArgsProduct({kKernels, {0, 1}, {200000}, {500}, {50}})
    ->ArgNames({"kernel", "map", "n", "max", "bin"})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->UseRealTime();
BENCHMARK(Threads)->Arg(1)->Arg(2)->ArgNames({"threads"})->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(CancelLatency)->Arg(0)->ArgNames({"threads"})->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

BENCHMARK_MAIN();
