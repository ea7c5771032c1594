#include "core/preparation/Preparation.h"

#include "core/preparation/ValueStatistics.h"

namespace kardelo {

Outcome<PreparedSamples> PrepareSamples(const SampleSet& samples, const Preparation& preparation, std::stop_token stop) {
  PreparedSamples prepared;
  if (preparation.Declustering.Any()) {
    Outcome<std::vector<double>> weights = DeclusteringWeights(samples, preparation.Declustering, stop);
    if (weights.Cancelled) return Outcome<PreparedSamples>::Stopped();
    if (!weights) return Outcome<PreparedSamples>::Failure(weights.Problem);
    prepared.Weights = std::move(*weights);
  }
  Outcome<SampleSet> transformed = TransformValues(samples, preparation.Transform, prepared.Weights);
  if (!transformed) return Outcome<PreparedSamples>::Failure(transformed.Problem);
  if (preparation.Transform.Kind == TransformKind::NormalScores) {
    Outcome<NormalScoreTable> table = MakeNormalScoreTable(ValuesOf(samples), prepared.Weights);
    if (!table) return Outcome<PreparedSamples>::Failure(table.Problem);
    prepared.ScoreTable = std::move(*table);
  }
  if (preparation.Trend == TrendKind::None) {
    prepared.Samples = std::move(*transformed);
  } else {
    Outcome<TrendSurface> trend = FitTrend(*transformed, preparation.Trend);
    if (!trend) return Outcome<PreparedSamples>::Failure(trend.Problem);
    prepared.Samples = RemoveTrend(*transformed, *trend);
    prepared.Trend = std::move(*trend);
  }
  if (!prepared.Weights.empty()) {
    const Outcome<ValueSummary> summary = SummariseValues(ValuesOf(prepared.Samples), prepared.Weights);
    if (!summary) return Outcome<PreparedSamples>::Failure(summary.Problem);
    prepared.DeclusteredVariance = summary->DeclusteredVariance;
  }
  return Outcome<PreparedSamples>::Of(std::move(prepared));
}

std::string PreparationText(const Preparation& preparation, std::string_view name) {
  std::string text = TransformedName(preparation.Transform, name);
  if (preparation.Trend != TrendKind::None) text += ", " + std::string(TrendKindName(preparation.Trend)) + " trend removed";
  return text;
}

std::string TrendEquation(const Preparation& preparation, const TrendSurface& trend, std::string_view name, int digits) {
  if (trend.Kind == TrendKind::None) return {};
  return TransformedName(preparation.Transform, name) + " = " + TrendFormula(trend, digits);
}

}  // namespace kardelo
