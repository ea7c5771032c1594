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

namespace {

const kardelo::SampleSet& Drillholes() {
  static const kardelo::SampleSet set = [] {
    kardelo::SampleSet s;
    std::mt19937_64 rng(20270104);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::normal_distribution<double> noise(0.0, 0.3);
    constexpr int kHoles = 1000, kSamples = 200, kSide = 32;
    constexpr double kPi = 3.14159265358979323846;
    s.MoreValues.resize(3);
    for (int h = 0; h < kHoles; ++h) {
      const double cx = (h % kSide) * 40.0 + unit(rng) * 10.0, cy = (h / kSide) * 40.0 + unit(rng) * 10.0;
      const double dip = (-50.0 - 20.0 * unit(rng)) * kPi / 180.0, azimuth = 360.0 * unit(rng) * kPi / 180.0;
      s.HoleNames.push_back("DH" + std::to_string(h));
      for (int i = 0; i < kSamples; ++i) {
        const double depth = 0.75 + 1.5 * i;
        const double x = cx + depth * std::cos(dip) * std::sin(azimuth);
        const double y = cy + depth * std::cos(dip) * std::cos(azimuth);
        const double z = 500.0 + depth * std::sin(dip);
        const double field = std::sin(x / 150.0) + std::cos(y / 90.0) + std::sin(z / 30.0);
        s.Points.push_back({x, y, field + noise(rng)});
        for (int v = 0; v < 3; ++v) s.MoreValues[static_cast<std::size_t>(v)].push_back(0.5 * field + std::cos(x / (60.0 + 20 * v)) + noise(rng));
        s.Elevations.push_back(z);
        s.Holes.push_back(static_cast<std::uint32_t>(h));
      }
    }
    return s;
  }();
  return set;
}

void Variables3d(benchmark::State& bench) {
  kardelo::SampleSet set = Drillholes();
  const std::size_t variables = static_cast<std::size_t>(bench.range(0));
  set.MoreValues.resize(variables - 1);
  const kardelo::BinGrid grid = kardelo::MakeBinGrid(5.0, kardelo::AdjustBinSettings(5.0, 200.0));
  kardelo::VariogramOptions options;
  if (bench.range(1) == 1) {
    options.Azimuths = {30};
    options.Tolerance = 22.5;
    options.Bandwidth = 20;
    options.Dips = {kardelo::DirectionDip{}};
    options.Dips[0].Dip = -60;
    options.DipTolerance = 20;
    options.VerticalBandwidth = 10;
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
