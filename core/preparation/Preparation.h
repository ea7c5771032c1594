#pragma once
// How the values are prepared before an analysis: transformed first, then a
// trend removed. The variogram, the fit and the cross-validation all see
// the prepared values; the places stay as they were read.

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/preparation/Declustering.h"
#include "core/preparation/NormalScores.h"
#include "core/Outcome.h"
#include "core/reading/Samples.h"
#include "core/preparation/Transforms.h"
#include "core/preparation/Trend.h"

namespace kardelo {

struct Preparation {
  ValueTransform Transform;
  TrendKind Trend = TrendKind::None;
  // The declustering weights of the points: they weigh the normal scores'
  // cumulative probabilities and give the declustered variance of the
  // prepared values. Declustering alone leaves the values as they are, so
  // Any() does not count it.
  DeclusteringChoice Declustering;
  bool Any() const { return Transform.Kind != TransformKind::None || Trend != TrendKind::None; }
  bool operator==(const Preparation&) const = default;
};

struct PreparedSamples {
  SampleSet Samples;                  // the prepared values, in the order and with the lines of the input
  std::optional<TrendSurface> Trend;  // the trend removed, when one was asked for
  // With declustering: the weights of the input points (mean 1, in their
  // order) and the declustered variance of the prepared values, the sill
  // to expect of their variogram.
  std::vector<double> Weights;
  std::optional<double> DeclusteredVariance;
  // Normal scores: the table that takes scores back to values.
  std::optional<NormalScoreTable> ScoreTable;
};

// Transforms the values of `samples`, then fits and removes the trend of the
// transformed values. With declustering, computes the weights of `samples`
// first (DeclusteringWeights) and the declustered variance of the prepared
// values last. Problems are those of DeclusteringWeights, TransformValues
// and FitTrend; a stop asked for through `stop` while the weights are found
// ends it with a stopped outcome.
Outcome<PreparedSamples> PrepareSamples(const SampleSet& samples, const Preparation& preparation, std::stop_token stop = {});

// The values of several variables (SampleSet::VariableCount()), each
// prepared as PrepareSamples prepares one, on the points at which it is
// measured (NaN elsewhere, left as it is): the same points, lines and names
// with each variable's prepared values, and each variable's trend (none for
// a variable measured nowhere or without a trend asked for).
struct PreparedVariables {
  SampleSet Samples;
  std::vector<std::optional<TrendSurface>> Trends;  // one per variable
};

// Prepares every variable of `samples` with `preparation` (transform, then
// trend, each fitted to that variable alone). The first variable that
// cannot be prepared fails it all: "<its name>: <why>", the reason's first
// letter in lower case.
Outcome<PreparedVariables> PrepareEachVariable(const SampleSet& samples, const Preparation& preparation, std::stop_token stop = {});

// What was done to the variable `name`, for the window and the report:
// "log(Zinc ppm), linear trend removed", "I(Zinc ppm < 150)",
// "Zinc ppm, quadratic trend removed", or `name` alone.
std::string PreparationText(const Preparation& preparation, std::string_view name);

// The trend removed, as an equation in the transformed variable:
// "log(Zinc ppm) = 0.96990 + 0.0046730 x - 0.0028047 y" (see TrendFormula);
// empty without a trend.
std::string TrendEquation(const Preparation& preparation, const TrendSurface& trend, std::string_view name, int digits = 6);

}  // namespace kardelo
