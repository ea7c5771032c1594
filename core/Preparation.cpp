/*
 * Turns raw samples into those an analysis works on, transforming the values first and then, if
 * asked, subtracting a trend fitted to the transformed values, and words these steps for display.
 */
#include "core/Preparation.h"

namespace kardelo {

Outcome<PreparedSamples> PrepareSamples(const SampleSet& samples, const Preparation& preparation) {
  Outcome<SampleSet> transformed = TransformValues(samples, preparation.Transform);
  if (!transformed) return Outcome<PreparedSamples>::Failure(transformed.Problem);
  PreparedSamples prepared;
  if (preparation.Trend == TrendKind::None) {
    prepared.Samples = std::move(*transformed);
    return Outcome<PreparedSamples>::Of(std::move(prepared));
  }
  Outcome<TrendSurface> trend = FitTrend(*transformed, preparation.Trend);
  if (!trend) return Outcome<PreparedSamples>::Failure(trend.Problem);
  // Must precede the next line, which moves the fitted surface away.
  prepared.Samples = RemoveTrend(*transformed, *trend);
  prepared.Trend = std::move(*trend);
  return Outcome<PreparedSamples>::Of(std::move(prepared));
}

std::string PreparationText(const Preparation& preparation, std::string_view name) {
  std::string text = TransformedName(preparation.Transform, name);
  if (preparation.Trend != TrendKind::None) text += ", " + std::string(TrendKindName(preparation.Trend)) + " trend removed";
  return text;
}

// The left side names the transformed quantity, because the surface was fitted after the
// transform; without a trend the text is empty.
std::string TrendEquation(const Preparation& preparation, const TrendSurface& trend, std::string_view name, int digits) {
  if (trend.Kind == TrendKind::None) return {};
  return TransformedName(preparation.Transform, name) + " = " + TrendFormula(trend, digits);
}

}  // namespace kardelo
