// Pair binning on seeded uniform points in a 10,000 x 10,000 square.
// Run: build/bench/variogram_bench  (counter "pairs/s": binned pairs per second)

#include <benchmark/benchmark.h>

#include <random>

#include "core/SampleReader.h"
#include "core/Variogram.h"

namespace {

kardelo::AnalysisState UniformSurvey(std::int64_t n, double bin, double max_distance) {
  kardelo::AnalysisState state;
  std::mt19937_64 rng(20261213);
  std::uniform_real_distribution<double> coord(0.0, 10000.0);
  std::normal_distribution<double> value(50.0, 10.0);
  state.Points.resize(static_cast<std::size_t>(n));
  for (auto& p : state.Points) p = {coord(rng), coord(rng), value(rng)};
  kardelo::SortPointsByX(state);
  const kardelo::BinSettings settings = kardelo::AdjustBinSettings(bin, max_distance);
  state.BinInterval = bin;
  state.BinCount = static_cast<std::int32_t>(settings.BinCount);
  state.MaxDistance = settings.MaxDistance;
  return state;
}

void BM_CalculateVariogram(benchmark::State& bench) {
  kardelo::AnalysisState state = UniformSurvey(bench.range(0), 100.0, 2000.0);
  std::int64_t pairs = 0;
  for (auto _ : bench) {
    kardelo::CalculateVariogram(state);
    pairs = 0;
    for (const auto& bin : state.Bins) pairs += bin.PairCount;
    benchmark::DoNotOptimize(state.MaxSemivariance);
  }
  bench.counters["pairs"] = static_cast<double>(pairs);
  bench.counters["pairs/s"] = benchmark::Counter(static_cast<double>(pairs), benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

BENCHMARK(BM_CalculateVariogram)->Arg(2000)->Arg(32767)->Arg(200000)->Unit(benchmark::kMillisecond)->MinTime(0.5);

BENCHMARK_MAIN();
