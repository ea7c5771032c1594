/*
 * Applies a log or threshold transform to the z values of a sample set and names the result.
 * TransformValues checks the whole set before changing a value, so it returns either a complete
 * transformed copy or a message; the input is never altered. TransformKindName is the one list of
 * names, and TransformKindFromName searches through it.
 */
#include "core/Transforms.h"

#include <cmath>

#include "core/NumberFormat.h"

namespace kardelo {

std::string_view TransformKindName(TransformKind kind) {
  switch (kind) {
    case TransformKind::None: return "none";
    case TransformKind::Log: return "log";
    case TransformKind::Log10: return "log10";
    case TransformKind::Indicator: return "indicator";
  }
  return "none";
}

std::optional<TransformKind> TransformKindFromName(std::string_view name) {
  for (const TransformKind kind : {TransformKind::None, TransformKind::Log, TransformKind::Log10, TransformKind::Indicator}) {
    if (TransformKindName(kind) == name) return kind;
  }
  return std::nullopt;
}

Outcome<SampleSet> TransformValues(const SampleSet& samples, const ValueTransform& transform) {
  // Against NaN every comparison is false, and an infinite threshold would put all finite values
  // on one side.
  if (transform.Kind == TransformKind::Indicator && !std::isfinite(transform.Threshold)) {
    return Outcome<SampleSet>::Failure("The indicator threshold must be a finite number.");
  }
  SampleSet out = samples;
  if (transform.Kind == TransformKind::Log || transform.Kind == TransformKind::Log10) {
    // The first offending line in the file, wherever the points were sorted to.
    std::optional<std::size_t> bad;
    for (std::size_t i = 0; i < out.size(); ++i) {
      if (!(out.Points[i].Z > 0) && (!bad || samples.LineOf(i) < samples.LineOf(*bad))) bad = i;
    }
    if (bad) {
      return Outcome<SampleSet>::Failure("Line " + std::to_string(samples.LineOf(*bad)) + " holds the value " +
                                         SignificantText(samples.Points[*bad].Z, 15) +
                                         ", which has no logarithm: a log transform needs values above 0.");
    }
  }
  for (SamplePoint& p : out.Points) {
    switch (transform.Kind) {
      case TransformKind::None: break;
      case TransformKind::Log: p.Z = std::log(p.Z); break;
      case TransformKind::Log10: p.Z = std::log10(p.Z); break;
      // The test is strict: with a threshold of 5, 4.9 becomes 1 and 5 becomes 0. A NaN value also
      // becomes 0.
      case TransformKind::Indicator: p.Z = p.Z < transform.Threshold ? 1.0 : 0.0; break;
    }
  }
  return Outcome<SampleSet>::Of(std::move(out));
}

std::string TransformedName(const ValueTransform& transform, std::string_view name) {
  switch (transform.Kind) {
    case TransformKind::None: return std::string(name);
    case TransformKind::Log: return "log(" + std::string(name) + ")";
    case TransformKind::Log10: return "log10(" + std::string(name) + ")";
    case TransformKind::Indicator:
      // The name shows the same strict "<" that the transform applies, so the two must change
      // together.
      return "I(" + std::string(name) + " < " + FormatNumber(transform.Threshold, NumberPattern::General) + ")";
  }
  return std::string(name);
}

}  // namespace kardelo
