#pragma once
// Transforms of the analysed values: a logarithm, an indicator of the
// values below a threshold, or normal scores (NormalScores.h). A variogram, a fit and a cross-validation then
// see the transformed values.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/Outcome.h"
#include "core/reading/Samples.h"

namespace kardelo {

enum class TransformKind {
  None,
  Log,        // natural logarithm; values must be above 0
  Log10,      // base-10 logarithm; values must be above 0
  Indicator,  // 1 where the value is below Threshold, else 0
  NormalScores,  // Phi^-1 of each value's cumulative probability (NormalScores.h)
};

struct ValueTransform {
  TransformKind Kind = TransformKind::None;
  double Threshold = 0.0;  // Indicator only; finite
  bool operator==(const ValueTransform&) const = default;
};

// "none", "log", "log10", "indicator", "nscore" (for files, options and display).
std::string_view TransformKindName(TransformKind kind);
std::optional<TransformKind> TransformKindFromName(std::string_view name);

// `samples` with each value transformed; places and lines as they were.
// A logarithm of a value of 0 or below is refused, naming the first such
// line in the file: "Line 17 holds the value 0, which has no logarithm: a
// log transform needs values above 0." An indicator threshold that is not
// finite is refused. Normal scores take `weights` (one per sample, in its
// order; empty: equal weights) for the cumulative probabilities, and are
// refused as MakeNormalScoreTable refuses; the other transforms ignore them.
Outcome<SampleSet> TransformValues(const SampleSet& samples, const ValueTransform& transform,
                                   std::span<const double> weights = {});

// The name of the transformed variable, for plots and reports:
// "log(Zinc ppm)", "log10(Zinc ppm)", "I(Zinc ppm < 150)", "normal scores of
// Zinc ppm", or `name` itself.
// A name that already says the transform ("log(zinc)", "LN(zinc)" for log;
// "log10(zinc)" for log10) is the transformed variable's and is kept.
std::string TransformedName(const ValueTransform& transform, std::string_view name);

}  // namespace kardelo
