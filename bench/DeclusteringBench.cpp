// Declustering and normal scores on the sizes a window opens: the curve of
// declustered means (25 cell sizes, 5 origins), polygonal weights and the
// weighted normal scores, on N points in a 1,000 x 1,000 square, half of
// them crowded into a 20 x 20 corner of it (the case that defeats a grid of
// buckets sized to the mean density).
//
// Run: build/bench/declustering_bench
// Counters: points.

#include <benchmark/benchmark.h>

#include <random>

#include "core/preparation/Declustering.h"
#include "core/preparation/NormalScores.h"
#include "core/preparation/ValueStatistics.h"

namespace {

kardelo::SampleSet Clustered(std::int64_t n) {
  std::mt19937_64 rng(20270103);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  kardelo::SampleSet s;
  for (std::int64_t i = 0; i < n; ++i) {
    const bool crowded = i < n / 2;
    s.Points.push_back({crowded ? 500 + 20 * unit(rng) : 1000 * unit(rng), crowded ? 500 + 20 * unit(rng) : 1000 * unit(rng),
                        unit(rng)});
  }
  return s;
}

void BM_CellCurve(benchmark::State& state) {
  const kardelo::SampleSet s = Clustered(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(kardelo::CellDeclusteringCurve(s, kardelo::DefaultCellSizes(s), 5));
  state.counters["points"] = static_cast<double>(s.size());
}

void BM_PolygonalWeights(benchmark::State& state) {
  const kardelo::SampleSet s = Clustered(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(kardelo::PolygonalWeights(s));
  state.counters["points"] = static_cast<double>(s.size());
}

void BM_WeightedNormalScores(benchmark::State& state) {
  const kardelo::SampleSet s = Clustered(state.range(0));
  const std::vector<double> weights = *kardelo::CellDeclusteringWeights(s, 20, 5);
  const std::vector<double> values = kardelo::ValuesOf(s);
  for (auto _ : state) benchmark::DoNotOptimize(kardelo::NormalScores(values, weights));
  state.counters["points"] = static_cast<double>(s.size());
}

}  // namespace

BENCHMARK(BM_CellCurve)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PolygonalWeights)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WeightedNormalScores)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
