// libFuzzer target: the sample reader on any file contents, then the whole
// analysis on what it read. A failed read must leave the points as they were;
// a good one gives one point per line and finite values.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/models/Models.h"
#include "core/formats/NumberFormat.h"
#include "core/reading/SampleReader.h"
#include "core/engine/Variogram.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view content(reinterpret_cast<const char*>(data), size);
  const kardelo::Outcome<kardelo::ReadResult> read = kardelo::ParseSampleText(content, "fuzz.txt");
  if (!read) {
    if (read.Problem.empty()) std::abort();
    return 0;
  }
  const kardelo::ReadResult& result = *read;
  if (static_cast<std::int64_t>(result.Samples.size()) != result.Count) std::abort();
  for (const kardelo::SamplePoint& p : result.Samples.Points) {
    if (!std::isfinite(p.X) || !std::isfinite(p.Y) || !std::isfinite(p.Value)) std::abort();
  }
  const kardelo::SampleSet sorted = kardelo::SortedByX(result.Samples);
  // A small variogram over what was read, with settings taken from the data.
  const double span = sorted.empty() ? 1.0 : std::fabs(sorted.Points.back().X - sorted.Points.front().X);
  const double max_distance = span > 0 && std::isfinite(span) ? span / 2 : 1.0;
  const kardelo::Outcome<kardelo::BinGrid, kardelo::BinGridRefusal> grid = kardelo::ConfirmBinGrid(max_distance / 7, max_distance);
  if (!grid) return 0;
  kardelo::VariogramOptions options;
  options.Azimuths = {0, 45, 90, 135};
  const kardelo::Outcome<kardelo::Variogram> variogram =
      kardelo::CalculateVariogram(sorted.Points, *grid, options);
  if (!variogram) {
    if (variogram.Problem.empty()) std::abort();
    return 0;
  }
  const kardelo::DefaultModelParameters defaults = kardelo::DefaultParameters(*variogram);
  const kardelo::ModelCurve curve = kardelo::SampleModelCurve(
      kardelo::ClassicModel(kardelo::Model::Gaussian, defaults.Nugget, variogram->MaxSemivariance, max_distance / 2), max_distance);
  for (const kardelo::CurvePoint& p : curve) {
    if (!std::isfinite(p.Semivariance)) std::abort();
  }
  return 0;
}
