/*
 * Runs the steps that make values ready for analysis, in a fixed order: weights, transform, trend,
 * then declustered variance. Each step feeds the next, so the weights shape the normal scores and
 * the trend is fitted to transformed values. PrepareEachVariable repeats that chain for each
 * variable on its own measured points and writes the results back into a copy of the input. Two
 * text functions describe the outcome.
 */
#include "core/preparation/Preparation.h"

#include "core/preparation/ValueStatistics.h"

#include <cctype>
#include <cmath>

namespace kardelo {

Outcome<PreparedSamples> PrepareSamples(const SampleSet& samples, const Preparation& preparation, std::stop_token stop) {
  PreparedSamples prepared;
  if (preparation.Declustering.Any()) {
    Outcome<std::vector<double>> weights = DeclusteringWeights(samples, preparation.Declustering, stop);
    if (weights.Cancelled) return Outcome<PreparedSamples>::Stopped();
    if (!weights) return Outcome<PreparedSamples>::Failure(weights.Problem);
    prepared.Weights = std::move(*weights);
  }
  // The weights stay empty without declustering, and the transform then treats the samples as
  // unweighted.
  Outcome<SampleSet> transformed = TransformValues(samples, preparation.Transform, prepared.Weights);
  if (!transformed) return Outcome<PreparedSamples>::Failure(transformed.Problem);
  if (preparation.Transform.Kind == TransformKind::NormalScores) {
    // Built from the input values with the same weights as the scores above, so that it takes
    // exactly those scores back.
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
  // Comes last because it describes the values after the trend is gone.
  if (!prepared.Weights.empty()) {
    const Outcome<ValueSummary> summary = SummariseValues(ValuesOf(prepared.Samples), prepared.Weights);
    if (!summary) return Outcome<PreparedSamples>::Failure(summary.Problem);
    prepared.DeclusteredVariance = summary->DeclusteredVariance;
  }
  return Outcome<PreparedSamples>::Of(std::move(prepared));
}

Outcome<PreparedVariables> PrepareEachVariable(const SampleSet& samples, const Preparation& preparation, std::stop_token stop) {
  PreparedVariables prepared;
  prepared.Samples = samples;
  prepared.Trends.assign(samples.VariableCount(), std::nullopt);
  // Declustering alone changes no value, so the copy goes back untouched and no weights are
  // computed.
  if (!preparation.Any()) return Outcome<PreparedVariables>::Of(std::move(prepared));
  for (std::size_t v = 0; v < samples.VariableCount(); ++v) {
    std::vector<std::size_t> measured;
    for (std::size_t i = 0; i < samples.size(); ++i) {
      if (!std::isnan(samples.ValueOf(v, i))) measured.push_back(i);
    }
    if (measured.empty()) continue;
    SampleSet own = samples.Taken(measured).WithFirstVariable(v);
    // Leaves a single variable in `own`, now in its points' values, which is where PrepareSamples
    // reads and writes.
    own.MoreValues.clear();
    own.ValueNames.clear();
    Outcome<PreparedSamples> done = PrepareSamples(own, preparation, stop);
    if (done.Cancelled) return Outcome<PreparedVariables>::Stopped();
    if (!done) {
      std::string why = done.Problem;
      // The cast matters: std::tolower is undefined for a negative char.
      if (!why.empty()) why[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(why[0])));
      const std::string name = v < samples.ValueNames.size() ? samples.ValueNames[v] : "variable " + std::to_string(v + 1);
      return Outcome<PreparedVariables>::Failure(name + ": " + why);
    }
    // Point k of the result is point measured[k] of the input: with points 0, 2 and 5 measured, k
    // = 1 writes to point 2. Variable 0 lives in the points themselves and variable v in
    // MoreValues[v - 1].
    for (std::size_t k = 0; k < measured.size(); ++k) {
      const double value = done->Samples.Points[k].Value;
      if (v == 0) prepared.Samples.Points[measured[k]].Value = value;
      else prepared.Samples.MoreValues[v - 1][measured[k]] = value;
    }
    // Of each result only the values and the trend are kept; its weights, score table and variance
    // are dropped.
    prepared.Trends[v] = std::move(done->Trend);
  }
  return Outcome<PreparedVariables>::Of(std::move(prepared));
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
