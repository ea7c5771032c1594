// The variograms of several variables in 3-D beside the 3-D engine of one
// variable, on a drillhole survey of 200,000 samples: 1,000 holes on a
// jittered 40 m grid, each 200 composites of 1.5 m down an inclined hole
// (as bench/Drillhole3dBench.cpp draws them), each further variable a
// field of its own plus noise. 40 lags of 5 m (maximum 200 m).
//
// Run: build/bench/multi_variogram3d_bench
// Args: variables (1: CalculateVariogram3d alone), binned (0: every pair
// omnidirectionally, 1: with one direction with both bandwidths, azimuth
// 30 ±22.5, horizontal bandwidth 20, dip -60 ±20, vertical bandwidth 10).
// Two threads.

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

#include "core/engine/MultiVariogram.h"
#include "core/engine/Variogram3d.h"
#include "DrillholeSurvey.h"

namespace {

const kardelo::SampleSet& Drillholes() {
  static const kardelo::SampleSet set = kardelo::bench::MakeDrillholes(1000, 32, 20270104, 3);
  return set;
}

void Variables3d(benchmark::State& bench) {
  kardelo::SampleSet set = Drillholes();
  const std::size_t variables = static_cast<std::size_t>(bench.range(0));
  set.MoreValues.resize(variables - 1);
  const kardelo::BinGrid grid = kardelo::MakeBinGrid(5.0, kardelo::AdjustBinSettings(5.0, 200.0));
  kardelo::VariogramOptions options;
  if (bench.range(1) == 1) {
    kardelo::bench::SetOneDippingDirection(options);
  }
  kardelo::EngineSettings settings;
  settings.Threads = 2;
  for (auto _ : bench) {
    if (variables == 1) {
      const kardelo::Outcome<kardelo::Variogram> run = kardelo::CalculateVariogram3d(set, grid, options, {}, {}, settings);
      if (!run) bench.SkipWithError(run.Problem.c_str());
      benchmark::DoNotOptimize(run);
    } else {
      const kardelo::Outcome<kardelo::MultiVariogram> run = kardelo::CalculateVariograms(set, grid, options, kardelo::CrossKind::Cross, {}, {}, settings);
      if (!run) bench.SkipWithError(run.Problem.c_str());
      benchmark::DoNotOptimize(run);
    }
  }
}

}  // namespace

BENCHMARK(Variables3d)
    ->ArgsProduct({{1, 2, 4}, {0, 1}})
    ->ArgNames({"variables", "binned"})
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(1);

BENCHMARK_MAIN();
