// libFuzzer target: the sample reader on any file contents, then the whole
// analysis on what it read. A failed read must leave the points as they were;
// a good one gives one point per line and finite values.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/Models.h"
#include "core/NumberFormat.h"
#include "core/SampleReader.h"
#include "core/Variogram.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view content(reinterpret_cast<const char*>(data), size);
  kardelo::AnalysisState state;
  state.Points = {{1, 2, 3}};
  const kardelo::ReadResult result = kardelo::ParseSampleText(content, "fuzz.txt", state.Points);
  if (!result.Ok) {
    if (state.Points.size() != 1 || state.Points[0].X != 1 || result.Error.empty()) std::abort();
    return 0;
  }
  if (static_cast<std::int64_t>(state.Points.size()) != result.Count) std::abort();
  for (const kardelo::SamplePoint& p : state.Points) {
    if (!std::isfinite(p.X) || !std::isfinite(p.Y) || !std::isfinite(p.Z)) std::abort();
  }
  kardelo::SortPointsByX(state);
  // A small variogram over what was read, with settings taken from the data.
  const double span = state.Points.empty() ? 1.0 : std::fabs(state.Points.back().X - state.Points.front().X);
  const double max_distance = span > 0 && std::isfinite(span) ? span / 2 : 1.0;
  const kardelo::BinSettings settings = kardelo::AdjustBinSettings(max_distance / 7, max_distance);
  if (settings.BinCount > kardelo::kMaxBinCount) return 0;
  kardelo::ConfigureBins(state, max_distance / 7, settings);
  kardelo::CalculateVariogram(state);
  kardelo::ChooseNumberFormats(state);
  const kardelo::ParameterTexts defaults = kardelo::DefaultParameters(state, "", "");
  state.ModelName = kardelo::Model::Gaussian;
  state.SillValue = state.MaxSemivariance;
  state.RangeValue = max_distance / 2;
  kardelo::EvaluateModelCurve(state);
  for (const kardelo::CurvePoint& p : state.Curve) {
    if (!std::isfinite(p.Semivariance)) std::abort();
  }
  (void)defaults;
  return 0;
}
