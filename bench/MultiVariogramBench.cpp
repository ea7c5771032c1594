// Several variables in one pair walk: one, two and three variables over the
// same points (20,000 uniform points in a 10,000 x 10,000 square, bin 100,
// maximum 1,000: about 6.3 million pairs), on one thread and on every core.
//
//   Variables/N: CalculateVariograms with N variables (N = 1 takes the
//                single-variable engine with its packed kernels)
//   Walk/N:      the several-variable walk itself with N variables, one included
//   WalkGaps/3:  three variables, a tenth of each missing (heterotopic)
//
// Run: build/bench/multi_variogram_bench
// The ratio asked of it: three variables cost at most 1.5 times one.

#include <benchmark/benchmark.h>

#include <cmath>
#include <map>
#include <random>

#include "core/engine/MultiVariogram.h"
#include "core/engine/detail/MultiWalk.h"

namespace {

const kardelo::SampleSet& SurveyOf(std::size_t variables, bool gaps) {
  static std::map<std::pair<std::size_t, bool>, kardelo::SampleSet> cache;
  const auto key = std::make_pair(variables, gaps);
  if (auto found = cache.find(key); found != cache.end()) return found->second;
  std::mt19937_64 rng(20270103);
  std::uniform_real_distribution<double> coord(0.0, 10000.0), unit(0.0, 1.0);
  std::normal_distribution<double> value(50.0, 10.0);
  kardelo::SampleSet set;
  constexpr std::size_t n = 20000;
  set.Points.resize(n);
  for (auto& p : set.Points) p = {coord(rng), coord(rng), value(rng)};
  set.MoreValues.assign(variables - 1, std::vector<double>(n));
  for (auto& column : set.MoreValues) {
    for (double& z : column) z = gaps && unit(rng) < 0.1 ? NAN : value(rng);
  }
  return cache.emplace(key, std::move(set)).first->second;
}

const kardelo::BinGrid kGrid = kardelo::MakeBinGrid(100.0, kardelo::AdjustBinSettings(100.0, 1000.0));

kardelo::EngineSettings SettingsOf(const benchmark::State& state) {
  kardelo::EngineSettings settings;
  settings.Threads = static_cast<unsigned>(state.range(1));
  return settings;
}

void Count(benchmark::State& state, const kardelo::MultiVariogram& result) {
  state.counters["pairs"] = static_cast<double>(result.Pairs.front().Pairs);
  state.counters["pairs/s"] = benchmark::Counter(static_cast<double>(result.Pairs.front().Pairs), benchmark::Counter::kIsIterationInvariantRate);
}

void Variables(benchmark::State& state) {
  const kardelo::SampleSet& set = SurveyOf(static_cast<std::size_t>(state.range(0)), false);
  kardelo::Outcome<kardelo::MultiVariogram> run;
  for (auto _ : state) {
    run = kardelo::CalculateVariograms(set, kGrid, {}, kardelo::CrossKind::Cross, {}, {}, SettingsOf(state));
    benchmark::DoNotOptimize(run);
  }
  if (run) Count(state, *run);
}

void Walk(benchmark::State& state) {
  const kardelo::SampleSet& set = SurveyOf(static_cast<std::size_t>(state.range(0)), false);
  kardelo::Outcome<kardelo::MultiVariogram> run;
  for (auto _ : state) {
    run = kardelo::detail::WalkVariograms(set, kGrid, {}, kardelo::CrossKind::Cross, {}, {}, SettingsOf(state));
    benchmark::DoNotOptimize(run);
  }
  if (run) Count(state, *run);
}

void WalkGaps(benchmark::State& state) {
  const kardelo::SampleSet& set = SurveyOf(static_cast<std::size_t>(state.range(0)), true);
  kardelo::Outcome<kardelo::MultiVariogram> run;
  for (auto _ : state) {
    run = kardelo::detail::WalkVariograms(set, kGrid, {}, kardelo::CrossKind::Cross, {}, {}, SettingsOf(state));
    benchmark::DoNotOptimize(run);
  }
  if (run) Count(state, *run);
}

// {variables, threads}: one thread, then 0 (one per core).
BENCHMARK(Variables)->ArgsProduct({{1, 2, 3}, {1, 0}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Walk)->ArgsProduct({{1, 2, 3}, {1, 0}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(WalkGaps)->ArgsProduct({{3}, {1, 0}})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
