// Reading sample files: a table (a names row and six numeric columns, as a
// spreadsheet or R writes one) and a classic x-y-z file, each generated
// here from a fixed seed. The classic file is read by the classic reader
// alone (ParseSampleText, as before tables were read) and by the table
// reader's whole way (ReadTableText, then the points of x, y and z), which
// must cost no more.
//
// Run: build/bench/reader_bench
// Counters: bytes_per_second (of file text, wall time), rows.

#include <benchmark/benchmark.h>

#include <charconv>
#include <map>
#include <random>
#include <string>

#include "core/reading/ColumnChoice.h"
#include "core/reading/SampleReader.h"
#include "core/reading/TableReader.h"

namespace {

void Append(std::string& text, double value, int decimals) {
  char buffer[32];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  text.append(buffer, ec == std::errc() ? end : buffer);
}

// A CSV of `rows` rows: x, y and four measured values.
const std::string& TableText(std::int64_t rows) {
  static std::map<std::int64_t, std::string> cache;
  if (auto found = cache.find(rows); found != cache.end()) return found->second;
  std::mt19937_64 rng(20261214);
  std::uniform_real_distribution<double> east(178000, 182000), north(329000, 334000), value(0, 2000);
  std::string text = "x,y,zinc,copper,lead,cadmium\n";
  text.reserve(static_cast<std::size_t>(rows) * 60);
  for (std::int64_t i = 0; i < rows; ++i) {
    Append(text, east(rng), 2);
    for (int c = 0; c < 5; ++c) {
      text += ',';
      if (c == 0) Append(text, north(rng), 2);
      else Append(text, value(rng), c);
    }
    text += '\n';
  }
  return cache.emplace(rows, std::move(text)).first->second;
}

// A classic file of `lines` lines: x, y and z separated by commas.
const std::string& ClassicText(std::int64_t lines) {
  static std::map<std::int64_t, std::string> cache;
  if (auto found = cache.find(lines); found != cache.end()) return found->second;
  std::mt19937_64 rng(20261215);
  std::uniform_real_distribution<double> coordinate(0, 10000), value(0, 100);
  std::string text;
  text.reserve(static_cast<std::size_t>(lines) * 24);
  for (std::int64_t i = 0; i < lines; ++i) {
    Append(text, coordinate(rng), 2);
    text += ',';
    Append(text, coordinate(rng), 2);
    text += ',';
    Append(text, value(rng), 3);
    text += '\n';
  }
  return cache.emplace(lines, std::move(text)).first->second;
}

void Report(benchmark::State& bench, const std::string& text, std::size_t rows) {
  bench.SetBytesProcessed(static_cast<std::int64_t>(text.size()) * bench.iterations());
  bench.counters["rows"] = static_cast<double>(rows);
}

void Table(benchmark::State& bench) {
  const std::string& text = TableText(bench.range(0));
  std::size_t rows = 0;
  for (auto _ : bench) {
    const kardelo::Outcome<kardelo::Table> table = kardelo::ReadTableText(text, "bench.csv");
    rows = table->RowCount();
    benchmark::DoNotOptimize(table->Columns.data());
  }
  Report(bench, text, rows);
}

void TableToPoints(benchmark::State& bench) {
  const std::string& text = TableText(bench.range(0));
  std::size_t rows = 0;
  for (auto _ : bench) {
    const kardelo::Outcome<kardelo::Table> table = kardelo::ReadTableText(text, "bench.csv");
    const kardelo::Outcome<kardelo::SampleSelection> points = kardelo::SelectSamples(*table, *kardelo::ChooseColumns(*table));
    rows = points->Samples->size();
  }
  Report(bench, text, rows);
}

void ClassicBefore(benchmark::State& bench) {
  const std::string& text = ClassicText(bench.range(0));
  std::size_t rows = 0;
  for (auto _ : bench) {
    const kardelo::Outcome<kardelo::ReadResult> read = kardelo::ParseSampleText(text, "bench.txt");
    rows = read ? read->Samples.size() : 0;
  }
  Report(bench, text, rows);
}

void ClassicAfter(benchmark::State& bench) {
  const std::string& text = ClassicText(bench.range(0));
  std::size_t rows = 0;
  for (auto _ : bench) {
    const kardelo::Outcome<kardelo::Table> table = kardelo::ReadTableText(text, "bench.txt");
    const kardelo::Outcome<kardelo::SampleSelection> points = kardelo::SelectSamples(*table, *kardelo::ChooseColumns(*table));
    rows = points->Samples->size();
  }
  Report(bench, text, rows);
}

}  // namespace

BENCHMARK(Table)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(TableToPoints)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ClassicBefore)->Arg(1'000'000)->Arg(10'000'000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ClassicAfter)->Arg(1'000'000)->Arg(10'000'000)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
