// The 3-D engine on a drillhole survey of 1,000,000 samples: 5,000 holes
// on a jittered 40 m grid (a square of about 2.8 km), each 200 composites
// of 1.5 m down an inclined hole (dip -50 to -70, GSLIB's sign, any
// azimuth) from a collar at 500 m; values a smooth field plus noise.
// 40 lags of 5 m (maximum 200 m).
//
// Run: build/bench/drillhole_3d_bench
// Args: threads, what is binned (0: every pair omnidirectionally, 1: with
// one direction with both bandwidths, azimuth 30 ±22.5, horizontal
// bandwidth 20, dip -60 ±20, vertical bandwidth 10; 2: the pairs within
// holes, downhole, dip -60 ±15 at azimuth tolerance 90, which
// holds every hole), kernel (1 scalar, 3 AVX2, 4 AVX-512).
// Counters: kept (pairs below the maximum), visited (partners the walk
// looked at), ns/visited and ns/kept (wall time per pair, both threads together).
//
// Small: the same layout with 144 holes (28,800 samples) on one thread,
// for callgrind's instruction counts per pair (valgrind runs no AVX-512);
// binned 3 is the plan's engine on the same points (it visits the same
// partners as binned 0, and keeps those within 200 m in the plan).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <random>

#include "core/engine/Variogram3d.h"
#include "core/engine/detail/Variogram3dCount.h"
#include "DrillholeSurvey.h"

namespace {

const kardelo::SampleSet& Drillholes() {
  static const kardelo::SampleSet set = kardelo::bench::MakeDrillholes(5000, 71, 20270103);
  return set;
}

kardelo::VariogramOptions Binned(std::int64_t what) {
  kardelo::VariogramOptions options;
  if (what == 1) {
    kardelo::bench::SetOneDippingDirection(options);
  } else if (what == 2) {
    options.Pairs = kardelo::HolePairs::WithinHoles;
    options.Azimuths = {0};
    options.Tolerance = 90;
    options.Dips = {kardelo::DirectionDip{}};
    options.Dips[0].Dip = -60;
    options.DipTolerance = 15;
  }
  return options;
}

void Drillholes3d(benchmark::State& bench) {
  const kardelo::SampleSet& set = Drillholes();
  const kardelo::BinGrid grid = kardelo::MakeBinGrid(5.0, kardelo::AdjustBinSettings(5.0, 200.0));
  const kardelo::VariogramOptions options = Binned(bench.range(1));
  kardelo::EngineSettings settings;
  settings.Threads = static_cast<unsigned>(bench.range(0));
  settings.Kernel = static_cast<kardelo::PairKernel>(bench.range(2));
  if (!kardelo::KernelAvailable(settings.Kernel)) {
    bench.SkipWithError("this processor lacks the kernel");
    return;
  }
  std::uint64_t visited = 0;
  std::int64_t kept = 0, in_direction = 0;
  double seconds = 0;
  for (auto _ : bench) {
    const auto start = std::chrono::steady_clock::now();
    const kardelo::Outcome<kardelo::Variogram> run =
        kardelo::detail::CalculateVariogram3dCounting(set, grid, options, {}, {}, settings, visited);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!run) {
      bench.SkipWithError(run.Problem.c_str());
      return;
    }
    kept = 0;
    for (const auto& bin : run->Bins) kept += bin.PairCount;
    in_direction = 0;
    for (const auto& d : run->Directions) {
      for (const auto& bin : d.Bins) in_direction += bin.PairCount;
    }
  }
  bench.counters["kept"] = static_cast<double>(kept);
  bench.counters["in_direction"] = static_cast<double>(in_direction);
  bench.counters["visited"] = static_cast<double>(visited);
  const double runs = static_cast<double>(bench.iterations());
  bench.counters["ns/visited"] = seconds / runs * 1e9 / static_cast<double>(visited);
  bench.counters["ns/kept"] = seconds / runs * 1e9 / static_cast<double>(kept);
}

void Small(benchmark::State& bench) {
  static const kardelo::SampleSet set = kardelo::bench::MakeDrillholes(144, 12, 20270103);
  const kardelo::BinGrid grid = kardelo::MakeBinGrid(5.0, kardelo::AdjustBinSettings(5.0, 200.0));
  kardelo::EngineSettings settings;
  settings.Threads = 1;
  settings.Kernel = static_cast<kardelo::PairKernel>(bench.range(1));
  if (!kardelo::KernelAvailable(settings.Kernel)) {
    bench.SkipWithError("this processor lacks the kernel");
    return;
  }
  std::uint64_t visited = 0;
  std::int64_t kept = 0;
  for (auto _ : bench) {
    const kardelo::Outcome<kardelo::Variogram> run =
        bench.range(0) == 3 ? kardelo::CalculateVariogram(std::span<const kardelo::SamplePoint>(set.Points), grid, {}, {}, {}, settings)
                            : kardelo::detail::CalculateVariogram3dCounting(set, grid, Binned(bench.range(0)), {}, {}, settings, visited);
    if (!run) {
      bench.SkipWithError(run.Problem.c_str());
      return;
    }
    kept = 0;
    for (const auto& bin : run->Bins) kept += bin.PairCount;
  }
  bench.counters["kept"] = static_cast<double>(kept);
  bench.counters["visited"] = static_cast<double>(visited);
}

}  // namespace

BENCHMARK(Drillholes3d)
    ->ArgsProduct({{1, 2}, {0, 1, 2}, {1, 3, 4}})
    ->ArgNames({"threads", "binned", "kernel"})
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(1);

BENCHMARK(Small)->ArgsProduct({{0, 1, 2, 3}, {1, 2, 3}})->ArgNames({"binned", "kernel"})->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
