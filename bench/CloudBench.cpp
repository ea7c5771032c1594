// The cloud of a bin, the box plots of every bin and the density grid of a
// large cloud, on 32,767 uniform points in a 10,000 x 10,000 square with
// bins of 100 to 2,000: the sizes the window re-bins and opens on a click.
//
// BoxPlots3d: the same points with elevations from 0 to 1,000, so that the
// 3-D walk bins them; arg 1 sets a memory budget (300 MB) below all the
// bins' values together, so the boxes are made one bin at a time (a pair
// cloud per bin), as they were before the one walk.
//
// Run: build/bench/cloud_bench
// Counters: pairs (listed or boxed).

#include <benchmark/benchmark.h>

#include <random>

#include "core/engine/BinBoxPlots.h"
#include "core/engine/CloudDensity.h"
#include "core/engine/PairCloud.h"

namespace {

const std::vector<kardelo::SamplePoint>& Points() {
  static const std::vector<kardelo::SamplePoint> points = [] {
    std::mt19937_64 rng(20261213);
    std::uniform_real_distribution<double> coord(0.0, 10000.0);
    std::normal_distribution<double> value(50.0, 10.0);
    std::vector<kardelo::SamplePoint> p(32767);
    for (kardelo::SamplePoint& point : p) point = {coord(rng), coord(rng), value(rng)};
    return p;
  }();
  return points;
}

const kardelo::BinGrid& Grid() {
  static const kardelo::BinGrid grid = kardelo::MakeBinGrid(100.0, kardelo::AdjustBinSettings(100.0, 2000.0));
  return grid;
}

kardelo::EngineSettings Threads(std::int64_t threads) {
  kardelo::EngineSettings settings;
  settings.Threads = static_cast<unsigned>(threads);
  return settings;
}

void Cloud(benchmark::State& bench) {
  const auto bin = static_cast<std::int32_t>(bench.range(0));
  std::size_t pairs = 0;
  for (auto _ : bench) {
    const auto cloud = kardelo::CalculatePairCloud(Points(), Grid(), bin, {}, std::nullopt, {}, Threads(bench.range(1)));
    pairs = cloud->Pairs.size();
    benchmark::DoNotOptimize(cloud->Pairs.data());
  }
  bench.counters["pairs"] = static_cast<double>(pairs);
}

void BoxPlots(benchmark::State& bench) {
  std::int64_t pairs = 0;
  for (auto _ : bench) {
    const auto plots = kardelo::CalculateBinBoxPlots(Points(), Grid(), {}, std::nullopt, {}, Threads(bench.range(0)));
    pairs = 0;
    for (const kardelo::BinBox& box : plots->Bins) pairs += box.Count;
  }
  bench.counters["pairs"] = static_cast<double>(pairs);
}

void BoxPlots3d(benchmark::State& bench) {
  static const kardelo::SampleSet samples = [] {
    kardelo::SampleSet s;
    s.Points = Points();
    std::mt19937_64 rng(20270103);
    std::uniform_real_distribution<double> elevation(0.0, 1000.0);
    for (std::size_t i = 0; i < s.Points.size(); ++i) s.Elevations.push_back(elevation(rng));
    return s;
  }();
  kardelo::EngineSettings settings = Threads(0);
  if (bench.range(0) == 1) settings.MemoryLimit = std::size_t{300} << 20;
  std::int64_t pairs = 0;
  for (auto _ : bench) {
    const auto plots = kardelo::CalculateBinBoxPlots(samples, Grid(), {}, std::nullopt, {}, settings);
    if (!plots) {
      bench.SkipWithError(plots.Problem.c_str());
      return;
    }
    pairs = 0;
    for (const kardelo::BinBox& box : plots->Bins) pairs += box.Count;
  }
  bench.counters["pairs"] = static_cast<double>(pairs);
}

void Density(benchmark::State& bench) {
  const auto cloud = kardelo::CalculatePairCloud(Points(), Grid(), 20);
  const kardelo::DensityRequest request = kardelo::WholeCloudRequest(*cloud, 512, 512);
  for (auto _ : bench) benchmark::DoNotOptimize(kardelo::CalculateCloudDensity(*cloud, request)->Largest);
  bench.counters["pairs"] = static_cast<double>(cloud->Pairs.size());
}

}  // namespace

BENCHMARK(Cloud)->ArgsProduct({{1, 10, 20}, {1, 0}})->ArgNames({"bin", "threads"})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BoxPlots)->Arg(1)->Arg(0)->ArgNames({"threads"})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BoxPlots3d)->Arg(0)->Arg(1)->ArgNames({"one_bin_at_a_time"})->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(Density)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
