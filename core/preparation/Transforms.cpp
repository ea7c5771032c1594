/*
 * Applies one chosen transform to the values of a copy of the samples, and builds the matching
 * display name. Logarithms and thresholds are checked before a value is changed, so a refusal
 * names the cause instead of returning NaN or infinity. Normal scores depend on the whole set and
 * its weights, so they take their own path; the other transforms work point by point.
 */
#include "core/preparation/Transforms.h"

#include <cctype>
#include <cmath>

#include "core/preparation/NormalScores.h"
#include "core/formats/NumberFormat.h"
#include "core/preparation/ValueStatistics.h"

namespace kardelo {

std::string_view TransformKindName(TransformKind kind) {
  switch (kind) {
    case TransformKind::None: return "none";
    case TransformKind::Log: return "log";
    case TransformKind::Log10: return "log10";
    case TransformKind::Indicator: return "indicator";
    case TransformKind::NormalScores: return "nscore";
  }
  return "none";
}

// Goes through TransformKindName, so reading and writing share one spelling, matched exactly. A
// kind missing from this list could be written but not read back.
std::optional<TransformKind> TransformKindFromName(std::string_view name) {
  for (const TransformKind kind : {TransformKind::None, TransformKind::Log, TransformKind::Log10, TransformKind::Indicator,
                                   TransformKind::NormalScores}) {
    if (TransformKindName(kind) == name) return kind;
  }
  return std::nullopt;
}

Outcome<SampleSet> TransformValues(const SampleSet& samples, const ValueTransform& transform, std::span<const double> weights) {
  // Comparisons with NaN are false, so a NaN threshold would silently turn every value into 0.
  if (transform.Kind == TransformKind::Indicator && !std::isfinite(transform.Threshold)) {
    return Outcome<SampleSet>::Failure("The indicator threshold must be a finite number.");
  }
  SampleSet out = samples;
  if (transform.Kind == TransformKind::Log || transform.Kind == TransformKind::Log10) {
    // The first offending line in the file, wherever the points were sorted to.
    std::optional<std::size_t> bad;
    for (std::size_t i = 0; i < out.size(); ++i) {
      if (!(out.Points[i].Value > 0) && (!bad || samples.LineOf(i) < samples.LineOf(*bad))) bad = i;
    }
    if (bad) {
      return Outcome<SampleSet>::Failure("Line " + std::to_string(samples.LineOf(*bad)) + " holds the value " +
                                         SignificantText(samples.Points[*bad].Value, 15) +
                                         ", which has no logarithm: a log transform needs values above 0.");
    }
  }
  if (transform.Kind == TransformKind::NormalScores) {
    const Outcome<std::vector<double>> scores = NormalScores(ValuesOf(samples), weights);
    if (!scores) return Outcome<SampleSet>::Failure(scores.Problem);
    // The scores come back in the order of the values, so score i belongs to point i.
    for (std::size_t i = 0; i < out.size(); ++i) out.Points[i].Value = (*scores)[i];
    return Outcome<SampleSet>::Of(std::move(out));
  }
  for (SamplePoint& p : out.Points) {
    switch (transform.Kind) {
      case TransformKind::NormalScores:
      case TransformKind::None: break;
      case TransformKind::Log: p.Value = std::log(p.Value); break;
      case TransformKind::Log10: p.Value = std::log10(p.Value); break;
      // The comparison is strict: with a threshold of 150, 149.9 gives 1 and 150 itself gives 0.
      case TransformKind::Indicator: p.Value = p.Value < transform.Threshold ? 1.0 : 0.0; break;
    }
  }
  return Outcome<SampleSet>::Of(std::move(out));
}

namespace {

// Whether `name` already reads "prefix(...)", in any case: a variable
// described as "log(zinc)" is the log of zinc, not of log(zinc).
bool NamedAs(std::string_view name, std::string_view prefix) {
  // Asks for at least one character between the parentheses, so "log()" does not count as already
  // named.
  if (name.size() < prefix.size() + 2 || name.back() != ')') return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    // Only the name is put in lower case, so `prefix` must be given in lower case.
    if (std::tolower(static_cast<unsigned char>(name[i])) != prefix[i]) return false;
  }
  // The parenthesis the prefix opens closes at the end, not before it
  // ("log(a) - log(b)" is no log of one thing).
  int depth = 1;
  // Starts at depth 1, just inside the prefix's parenthesis. In "log(f(x))" the depth goes to 2,
  // back to 1, and reaches 0 on the last character, so the name counts; "log((a)" never gets back
  // to 0 and does not.
  for (std::size_t i = prefix.size(); i < name.size(); ++i) {
    depth += name[i] == '(' ? 1 : name[i] == ')' ? -1 : 0;
    if (depth == 0) return i + 1 == name.size();
  }
  return false;
}

}  // namespace

std::string TransformedName(const ValueTransform& transform, std::string_view name) {
  switch (transform.Kind) {
    case TransformKind::None: return std::string(name);
    case TransformKind::Log:
      // Both spellings of the natural logarithm are recognised, so "ln(zinc)" stays as it is while
      // "zinc" becomes "log(zinc)". "log10(zinc)" matches neither prefix and would be wrapped
      // again.
      return NamedAs(name, "log(") || NamedAs(name, "ln(") ? std::string(name) : "log(" + std::string(name) + ")";
    case TransformKind::Log10: return NamedAs(name, "log10(") ? std::string(name) : "log10(" + std::string(name) + ")";
    case TransformKind::Indicator:
      // No check for an existing prefix here: an indicator of a variable already called "I(a < 1)"
      // is wrapped once more.
      return "I(" + std::string(name) + " < " + FormatNumber(transform.Threshold, NumberPattern::General) + ")";
    case TransformKind::NormalScores: return "normal scores of " + std::string(name);
  }
  return std::string(name);
}

}  // namespace kardelo
