// Pair binning, the fast engine beside the straightforward reference loop, on
// the same seeded inputs: uniform points in a 10,000 x 10,000 square and a
// clustered set (90% of the points in 1% of the area), bin 100.
//
// Run: build/bench/variogram_bench
// Counters: pairs (binned), pairs/s (binned pairs per second of wall time).

#include <benchmark/benchmark.h>

#include <map>
#include <random>
#include <tuple>

#include "core/SampleReader.h"
#include "core/Variogram.h"

namespace {

enum Layout { kUniform = 0, kClustered = 1 };

const kardelo::AnalysisState& Survey(std::int64_t n, double max_distance, Layout layout) {
  static std::map<std::tuple<std::int64_t, double, int>, kardelo::AnalysisState> cache;
  auto key = std::make_tuple(n, max_distance, static_cast<int>(layout));
  auto found = cache.find(key);
  if (found != cache.end()) return found->second;
  kardelo::AnalysisState state;
  std::mt19937_64 rng(20261213 + n);
  std::uniform_real_distribution<double> coord(0.0, 10000.0);
  std::uniform_real_distribution<double> cluster(4500.0, 5500.0);  // 1% of the area
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::normal_distribution<double> value(50.0, 10.0);
  state.Points.resize(static_cast<std::size_t>(n));
  for (auto& p : state.Points) {
    const bool in_cluster = layout == kClustered && unit(rng) < 0.9;
    p = in_cluster ? kardelo::SamplePoint{cluster(rng), cluster(rng), value(rng)}
                   : kardelo::SamplePoint{coord(rng), coord(rng), value(rng)};
  }
  kardelo::SortPointsByX(state);
  const kardelo::BinSettings settings = kardelo::AdjustBinSettings(100.0, max_distance);
  kardelo::ConfigureBins(state, 100.0, settings);
  return cache.emplace(key, std::move(state)).first->second;
}

template <void (*Engine)(kardelo::AnalysisState&, const kardelo::ProgressCallback&)>
void Run(benchmark::State& bench) {
  kardelo::AnalysisState state = Survey(bench.range(0), static_cast<double>(bench.range(1)), static_cast<Layout>(bench.range(2)));
  std::int64_t pairs = 0;
  for (auto _ : bench) {
    Engine(state, {});
    pairs = 0;
    for (const auto& bin : state.Bins) pairs += bin.PairCount;
    benchmark::DoNotOptimize(state.MaxSemivariance);
  }
  bench.counters["pairs"] = static_cast<double>(pairs);
  bench.counters["pairs/s"] = benchmark::Counter(static_cast<double>(pairs), benchmark::Counter::kIsIterationInvariantRate);
}

void Reference(benchmark::State& bench) { Run<kardelo::CalculateVariogramReference>(bench); }
void AllCores(kardelo::AnalysisState& state, const kardelo::ProgressCallback& progress) {
  kardelo::CalculateVariogram(state, progress);
}
void Fast(benchmark::State& bench) { Run<AllCores>(bench); }

// Each pair kernel the processor has, on 32,767 uniform points, bin 100,
// maximum 2,000, on one thread and on all. Args: kernel, threads (0: all).
void Kernels(benchmark::State& bench) {
  const auto kernel = static_cast<kardelo::PairKernel>(bench.range(0));
  if (!kardelo::KernelAvailable(kernel)) {
    bench.SkipWithError("this processor lacks the kernel");
    return;
  }
  kardelo::AnalysisState state = Survey(32767, 2000.0, kUniform);
  std::int64_t pairs = 0;
  for (auto _ : bench) {
    kardelo::CalculateVariogram(state, {}, static_cast<unsigned>(bench.range(1)), kernel);
    pairs = 0;
    for (const auto& bin : state.Bins) pairs += bin.PairCount;
  }
  bench.counters["pairs/s"] = benchmark::Counter(static_cast<double>(pairs), benchmark::Counter::kIsIterationInvariantRate);
}

// The 1,000,000-point case (bin 10, maximum 200) on one thread and on two:
// how far the engine scales with the cores. Args: threads.
void Threads(benchmark::State& bench) {
  static const kardelo::AnalysisState survey = [] {
    kardelo::AnalysisState state = Survey(1000000, 200.0, kUniform);
    kardelo::ConfigureBins(state, 10.0, kardelo::AdjustBinSettings(10.0, 200.0));
    return state;
  }();
  kardelo::AnalysisState state = survey;
  std::int64_t pairs = 0;
  for (auto _ : bench) {
    kardelo::CalculateVariogram(state, {}, static_cast<unsigned>(bench.range(0)));
    pairs = 0;
    for (const auto& bin : state.Bins) pairs += bin.PairCount;
  }
  bench.counters["pairs/s"] = benchmark::Counter(static_cast<double>(pairs), benchmark::Counter::kIsIterationInvariantRate);
}

// 32,767 uniform points, bin 100, maximum 2,000: the omnidirectional
// variogram alone and with four directions (0, 45, 90, 135, tolerance 22.5),
// in the one pass; classical or robust. Args: directions, robust.
void Directions(benchmark::State& bench) {
  kardelo::AnalysisState state = Survey(32767, 2000.0, kUniform);
  if (bench.range(0) > 0) state.Options.Azimuths = {0, 45, 90, 135};
  if (bench.range(1) > 0) state.Options.Estimate = kardelo::Estimator::CressieHawkins;
  std::int64_t pairs = 0;
  for (auto _ : bench) {
    kardelo::CalculateVariogram(state);
    pairs = 0;
    for (const auto& bin : state.Bins) pairs += bin.PairCount;
  }
  bench.counters["pairs/s"] = benchmark::Counter(static_cast<double>(pairs), benchmark::Counter::kIsIterationInvariantRate);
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

}  // namespace

BENCHMARK(Reference)->Apply(ReferenceCases)->ArgNames({"n", "max", "clustered"})->Unit(benchmark::kMillisecond)->MinTime(0.2)->UseRealTime();
BENCHMARK(Fast)->Apply(FastCases)->ArgNames({"n", "max", "clustered"})->Unit(benchmark::kMillisecond)->MinTime(0.2)->UseRealTime();

BENCHMARK(Kernels)
    ->ArgsProduct({{static_cast<int>(kardelo::PairKernel::Scalar), static_cast<int>(kardelo::PairKernel::Sse2),
                    static_cast<int>(kardelo::PairKernel::Avx2), static_cast<int>(kardelo::PairKernel::Avx512)},
                   {1, 0}})
    ->ArgNames({"kernel", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5)
    ->UseRealTime();

BENCHMARK(Directions)->ArgsProduct({{0, 4}, {0, 1}})->ArgNames({"directions", "robust"})->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(Threads)->Arg(1)->Arg(2)->ArgNames({"threads"})->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

BENCHMARK_MAIN();
