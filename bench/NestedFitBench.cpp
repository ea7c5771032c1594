// The time of the nested and anisotropic fits on the test fixtures: the
// meuse bins (15 omnidirectional, 4 directions) and the simulated
// anisotropic field binned in four directions; and of the coregionalization
// fit of the three-variable survey (six variograms of 14 bins) and of the
// anisotropic three-variable draw (six variograms in four directions).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "core/models/Coregionalization.h"
#include "core/models/NestedFit.h"
#include "core/reading/SampleReader.h"

namespace kardelo {
namespace {

std::string DataPath(const std::string& name) { return std::string(KARDELO_SOURCE_DIR) + "/tests/core/data/" + name; }

// A fixture of bins (dir (optional), np, dist, gamma) as a variogram.
Variogram BinsOf(const std::string& name, bool directional) {
  std::ifstream in(DataPath(name));
  std::string line;
  std::getline(in, line);
  std::map<double, std::vector<LagBin>> by_direction;
  while (std::getline(in, line)) {
    std::stringstream fields(line);
    std::string text;
    std::vector<double> v;
    while (std::getline(fields, text, ',')) v.push_back(std::stod(text));
    // Without a direction column all rows share the key -1 and form one group. With one, the other
    // columns move right by one: k is 1, and np, dist and gamma are v[1], v[2] and v[3].
    const double direction = directional ? v[0] : -1;
    const std::size_t k = directional ? 1 : 0;
    LagBin bin;
    bin.PairCount = static_cast<std::int64_t>(v[k]);
    bin.MeanDistance = v[k + 1];
    bin.Semivariance = v[k + 2];
    auto& bins = by_direction[direction];
    // Index 0 stays an empty bin, so the first row of a group lands at index 1.
    if (bins.empty()) bins.emplace_back();
    bins.push_back(bin);
  }
  Variogram variogram;
  // The map hands out the directions in ascending order, whatever the order of the rows.
  for (auto& [direction, bins] : by_direction) {
    // The largest count of any direction wins, since a direction may have fewer rows than another.
    variogram.Grid.BinCount = std::max<std::int32_t>(variogram.Grid.BinCount, static_cast<std::int32_t>(bins.size() - 1));
    if (!directional) variogram.Bins = bins;
    else variogram.Directions.push_back({direction, bins});
  }
  // Shorter directions are filled up with empty bins to the common length. With 14 rows in one
  // direction and 15 in another, BinCount is 15 and both end with 16 entries. This has to wait
  // until the loop above has seen every direction. An omnidirectional fixture has no directions,
  // so nothing happens here.
  for (DirectionalBins& d : variogram.Directions) d.Bins.resize(static_cast<std::size_t>(variogram.Grid.BinCount) + 1);
  return variogram;
}

VariogramModel Shape(std::vector<Model> types) {
  VariogramModel model;
  for (const Model type : types) model.Structures.push_back({type, 0.0, 0.0, std::nullopt});
  return model;
}

// The callers prepare the bins and the shape beforehand, so the loop times the fit alone. A fit
// that does not succeed is reported as an error with its note, not as a time.
void Run(benchmark::State& bench, const Variogram& v, const VariogramModel& shape, bool anisotropy) {
  NestedFitOptions options;
  options.FitAnisotropy = anisotropy;
  for (auto _ : bench) {
    const NestedFitResult fit = FitNestedModel(v, shape, options);
    if (!fit.Ok) bench.SkipWithError(fit.Note.c_str());
    benchmark::DoNotOptimize(fit.WeightedSS);
  }
}

void MeuseNested(benchmark::State& bench) {
  std::vector<Model> types(static_cast<std::size_t>(bench.range(0)), Model::Spherical);
  Run(bench, BinsOf("meuse-logzinc-bins.csv", false), Shape(types), false);
}

void MeuseAnisotropic(benchmark::State& bench) {
  std::vector<Model> types(static_cast<std::size_t>(bench.range(0)), Model::Spherical);
  Run(bench, BinsOf("meuse-logzinc-directions.csv", true), Shape(types), true);
}

// Unlike the meuse fixtures, this one starts from sample points: they are read and binned in four
// directions here, once, before Run starts timing. A file that cannot be read ends the benchmark
// with the reader's message.
void FieldAnisotropic(benchmark::State& bench) {
  const Outcome<ReadResult> read = ReadSampleFile(DataPath("anisotropic-field.txt"));
  if (!read) {
    bench.SkipWithError(read.Problem.c_str());
    return;
  }
  VariogramOptions directions;
  directions.Azimuths = {0, 45, 90, 135};
  const Outcome<Variogram> v = CalculateVariogram(read->Samples.Points, MakeBinGrid(25, AdjustBinSettings(25, 500)), directions);
  std::vector<Model> types(static_cast<std::size_t>(bench.range(0)), Model::Spherical);
  Run(bench, *v, Shape(types), true);
}

// The survey of scripts/gstat-lmc-oracle.R: first, second, np, dist, gamma.
CoregionalizationData SurveyPairs() {
  const std::vector<std::string> names{"Cd", "Ni", "Pb"};
  // A name's position in the list is its variable number, so Ni becomes 1. A name not in the list
  // would give 3, one past the last variable.
  const auto index = [&](const std::string& name) { return static_cast<int>(std::find(names.begin(), names.end(), name) - names.begin()); };
  std::ifstream in(DataPath("lmc-survey-bins.csv"));
  std::string line;
  std::getline(in, line);
  // Keyed by the two variable numbers, so the rows of a pair need not stand together, and the
  // pairs come out ordered by first and then second variable.
  std::map<std::pair<int, int>, std::vector<LagBin>> bins;
  while (std::getline(in, line)) {
    std::stringstream fields(line);
    std::string first, second, np, dist, gamma;
    std::getline(fields, first, ',');
    std::getline(fields, second, ',');
    std::getline(fields, np, ',');
    std::getline(fields, dist, ',');
    std::getline(fields, gamma, ',');
    LagBin bin;
    bin.PairCount = std::stoll(np);
    bin.MeanDistance = std::stod(dist);
    bin.Semivariance = std::stod(gamma);
    auto& pair = bins[{index(first), index(second)}];
    // As in BinsOf, index 0 is an empty bin and is not counted in BinCount below: 14 rows make 15
    // entries.
    if (pair.empty()) pair.emplace_back();
    pair.push_back(bin);
  }
  CoregionalizationData data;
  data.Variables = names;
  for (auto& [pair, b] : bins) {
    PairVariogram pv;
    pv.First = pair.first;
    pv.Second = pair.second;
    pv.Bins.Grid.BinCount = static_cast<std::int32_t>(b.size() - 1);
    pv.Bins.Grid.MaxDistance = 1400;
    pv.Bins.Bins = b;
    data.Pairs.push_back(pv);
  }
  return data;
}

// Spherical structures, or with argument 4 Gaussian, Spherical and
// Exponential (no two alike: the grid has no mirror images to skip).
void SurveyCoregionalization(benchmark::State& bench) {
  const CoregionalizationData data = SurveyPairs();
  // The argument is the number of structures from 1 to 3, but 4 is a code for the mixed set, which
  // has three structures.
  const std::vector<Model> types = bench.range(0) == 4 ? std::vector<Model>{Model::Gaussian, Model::Spherical, Model::Exponential}
                                                       : std::vector<Model>(static_cast<std::size_t>(bench.range(0)), Model::Spherical);
  for (auto _ : bench) {
    const LmcFitResult fit = FitCoregionalization(data, types);
    if (!fit.Ok) bench.SkipWithError(fit.Note.c_str());
    benchmark::DoNotOptimize(fit.WeightedSS);
  }
}

// The anisotropic draw of scripts/lmc-anisotropy-field.py (three variables,
// six variograms in four directions of 10 bins): Spherical structures, or
// from two on the last one Exponential; the azimuth and ratio searched.
CoregionalizationData FieldPairs() {
  const std::vector<std::string> names{"A", "B", "C"};
  const auto index = [&](const std::string& name) { return static_cast<int>(std::find(names.begin(), names.end(), name) - names.begin()); };
  const double azimuths[] = {0, 45, 90, 135};
  std::ifstream in(DataPath("lmc-aniso-bins.csv"));
  std::string line;
  std::getline(in, line);
  std::map<std::pair<int, int>, Variogram> pairs;
  while (std::getline(in, line)) {
    std::stringstream fields(line);
    std::string direction, first, second, np, dist, gamma;
    for (std::string* f : {&direction, &first, &second, &np, &dist, &gamma}) std::getline(fields, *f, ',');
    Variogram& v = pairs[{index(first), index(second)}];
    // The first row of a pair lays out all four directions with 11 bins each, index 0 to 10. Later
    // rows only fill their own place, so they may come in any order, and a bin without a row stays
    // empty.
    if (v.Directions.empty()) {
      v.Grid.BinCount = 10;
      v.Grid.MaxDistance = 500;
      v.Bins.resize(11);
      for (const double a : azimuths) v.Directions.push_back({a, std::vector<LagBin>(11)});
    }
    // The comparison is exact, which works because 0, 45, 90 and 135 are whole numbers that a
    // double holds exactly. The file may name no other direction, as the position found is used
    // directly as an index.
    const std::size_t d = static_cast<std::size_t>(std::find(std::begin(azimuths), std::end(azimuths), std::stod(direction)) - std::begin(azimuths));
    // The bin follows from the mean distance, with bins 50 wide and closed at their upper end: 50
    // goes to bin 1, 73 gives 1.46 and goes to bin 2, and 500 goes to bin 10. A distance above 500
    // would fall outside the 11 bins.
    LagBin& bin = v.Directions[d].Bins[static_cast<std::size_t>(std::ceil(std::stod(dist) / 50.0))];
    bin.PairCount = std::stoll(np);
    bin.MeanDistance = std::stod(dist);
    bin.Semivariance = std::stod(gamma);
  }
  CoregionalizationData data;
  data.Variables = names;
  for (auto& [pair, v] : pairs) data.Pairs.push_back({pair.first, pair.second, v});
  return data;
}

void FieldCoregionalization(benchmark::State& bench) {
  const CoregionalizationData data = FieldPairs();
  std::vector<Model> types(static_cast<std::size_t>(bench.range(0)), Model::Spherical);
  // One structure stays Spherical, while three become Spherical, Spherical and Exponential.
  if (types.size() > 1) types.back() = Model::Exponential;
  LmcOptions options;
  options.FitAnisotropy = true;
  for (auto _ : bench) {
    const LmcFitResult fit = FitCoregionalization(data, types, options);
    if (!fit.Ok) bench.SkipWithError(fit.Note.c_str());
    benchmark::DoNotOptimize(fit.WeightedSS);
  }
}

BENCHMARK(MeuseNested)->DenseRange(1, 3)->ArgNames({"structures"})->Unit(benchmark::kMillisecond);
BENCHMARK(MeuseAnisotropic)->DenseRange(1, 3)->ArgNames({"structures"})->Unit(benchmark::kMillisecond);
BENCHMARK(FieldAnisotropic)->DenseRange(1, 3)->ArgNames({"structures"})->Unit(benchmark::kMillisecond);
// The range runs to 4 to include the mixed set; the others stop at three structures.
BENCHMARK(SurveyCoregionalization)->DenseRange(1, 4)->ArgNames({"structures"})->Unit(benchmark::kMillisecond);
// One iteration is fixed, so each size is fitted once instead of being repeated until a minimum
// time is reached.
BENCHMARK(FieldCoregionalization)->DenseRange(1, 3)->ArgNames({"structures"})->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace kardelo

BENCHMARK_MAIN();
