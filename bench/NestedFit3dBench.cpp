// The time of the 3-D anisotropic fit (NestedFit3d.h) on the bins of
// scripts/fit3d-oracle.py: eight directions of 20 bins, every angle and
// ratio free, with one, two and three structures; and with four
// directions, two of the five held.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/models/NestedFit3d.h"

namespace kardelo {
namespace {

// Rows are grouped by runs of equal azimuth and dip, so the rows of one direction must stand
// together in the file. `keep` lists directions by their position in the file, from 0, and an
// empty list keeps them all. Without data rows the result is an empty variogram.
Variogram OracleBins(const std::vector<int>& keep) {
  std::ifstream in(std::string(KARDELO_SOURCE_DIR) + "/tests/core/data/fit3d-bins.csv");
  std::string line;
  std::getline(in, line);
  std::vector<std::pair<double, double>> directions;
  std::vector<std::vector<LagBin>> bins;
  while (std::getline(in, line)) {
    std::stringstream fields(line);
    std::string az, dip, h, g, n;
    for (std::string* f : {&az, &dip, &h, &g, &n}) std::getline(fields, *f, ',');
    const std::pair<double, double> direction{std::stod(az), std::stod(dip)};
    if (directions.empty() || directions.back() != direction) {
      directions.push_back(direction);
      // Index 0 of each direction holds an empty bin and the rows follow from index 1, so 20 rows
      // make 21 entries and a BinCount of 20.
      bins.push_back({LagBin{}});
    }
    LagBin bin;
    bin.MeanDistance = std::stod(h);
    bin.Semivariance = std::stod(g);
    bin.PairCount = std::stoll(n);
    bins.back().push_back(bin);
  }
  Variogram v;
  if (bins.empty()) return v;
  // The first direction sets the count for all, which relies on each having the same number of
  // rows.
  v.Grid.BinCount = static_cast<std::int32_t>(bins.front().size() - 1);
  v.Grid.MaxDistance = 160;
  for (std::size_t d = 0; d < directions.size(); ++d) {
    if (!keep.empty() && std::find(keep.begin(), keep.end(), static_cast<int>(d)) == keep.end()) continue;
    // Azimuth, dip and bins are added together, so one index means the same direction in all three
    // lists even after some were left out.
    v.Options.Azimuths.push_back(directions[d].first);
    v.Options.Dips.push_back({directions[d].second});
    v.Directions.push_back({directions[d].first, bins[d]});
  }
  return v;
}

// The count indexes the three types, so it may be at most 3; 2 gives Spherical and Exponential.
VariogramModel Shape(int structures) {
  const Model types[] = {Model::Spherical, Model::Exponential, Model::Gaussian};
  VariogramModel m;
  for (int i = 0; i < structures; ++i) m.Structures.push_back({types[i], 0, 0, std::nullopt});
  return m;
}

void BM_Fit3dEightDirections(benchmark::State& state) {
  // Read ahead of the loop, so that the file is not part of the measured time.
  const Variogram v = OracleBins({});
  const VariogramModel shape = Shape(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(FitNestedModel3d(v, shape).WeightedSS);
}
BENCHMARK(BM_Fit3dEightDirections)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

void BM_Fit3dFourDirections(benchmark::State& state) {
  const Variogram v = OracleBins({0, 1, 2, 4});
  const VariogramModel shape = Shape(1);
  for (auto _ : state) benchmark::DoNotOptimize(FitNestedModel3d(v, shape).WeightedSS);
}
BENCHMARK(BM_Fit3dFourDirections)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kardelo

BENCHMARK_MAIN();
