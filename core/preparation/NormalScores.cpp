/*
 * Turns values into normal scores and back through one table of distinct values paired with
 * standard normal quantiles. The quantiles come from the probability plot, so MakeNormalScoreTable
 * only merges repeated values, and NormalScores looks each value up in the result. BackTransform
 * reads the table the other way, interpolating between entries and using tails beyond them.
 * BackTransformScores and BackTransformedVariance check the table and tails once before calling it
 * repeatedly; a direct caller of BackTransform gets no such check.
 */
#include "core/preparation/NormalScores.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <numeric>

#include "core/formats/NumberFormat.h"
#include "core/preparation/ValueStatistics.h"

namespace kardelo {

// The complementary function keeps the digits of the far lower tail: at x = -10 this gives about
// 7.6e-24, where 0.5 * (1 + erf) would round to 0.
double NormalCdf(double x) { return 0.5 * std::erfc(-x / std::sqrt(2.0)); }

double InverseNormalCdf(double p) {
  if (std::isnan(p) || p < 0 || p > 1) return std::numeric_limits<double>::quiet_NaN();
  // The two ends are answered before the approximation, where the logarithm of 0 would make both
  // numerator and denominator infinite and their ratio NaN.
  if (p == 0) return -std::numeric_limits<double>::infinity();
  if (p == 1) return std::numeric_limits<double>::infinity();
  // Acklam's rational approximation (relative error below 1.2e-9) ...
  static constexpr std::array<double, 6> a{-3.969683028665376e+01, 2.209460984245205e+02, -2.759285104469687e+02,
                                           1.383577518672690e+02,  -3.066479806614716e+01, 2.506628277459239e+00};
  static constexpr std::array<double, 5> b{-5.447609879822406e+01, 1.615858368580409e+02, -1.556989798598866e+02,
                                           6.680131188771972e+01,  -1.328068155288572e+01};
  static constexpr std::array<double, 6> c{-7.784894002430293e-03, -3.223964580411365e-01, -2.400758277161838e+00,
                                           -2.549732539343734e+00, 4.374664141464968e+00,  2.938163982698783e+00};
  static constexpr std::array<double, 4> d{7.784695709041462e-03, 3.224671290700398e-01, 2.445134137142996e+00,
                                           3.754408661907416e+00};
  constexpr double kLow = 0.02425;
  double x;
  if (p < kLow) {
    const double q = std::sqrt(-2 * std::log(p));
    x = (((((c[0] * q + c[1]) * q + c[2]) * q + c[3]) * q + c[4]) * q + c[5]) / ((((d[0] * q + d[1]) * q + d[2]) * q + d[3]) * q + 1);
  } else if (p <= 1 - kLow) {
    // The central formula is odd in q, so p = 0.5 gives q = 0 and x exactly 0.
    const double q = p - 0.5;
    const double r = q * q;
    x = (((((a[0] * r + a[1]) * r + a[2]) * r + a[3]) * r + a[4]) * r + a[5]) * q /
        (((((b[0] * r + b[1]) * r + b[2]) * r + b[3]) * r + b[4]) * r + 1);
  } else {
    // The upper tail is the lower tail's formula at 1 - p with the sign turned round: p = 0.99
    // gives q of about 3.035 and x of about 2.326.
    const double q = std::sqrt(-2 * std::log1p(-p));
    x = -(((((c[0] * q + c[1]) * q + c[2]) * q + c[3]) * q + c[4]) * q + c[5]) / ((((d[0] * q + d[1]) * q + d[2]) * q + d[3]) * q + 1);
  }
  // ... refined by Halley steps on Phi(x) - p, which above the median is
  // (1 - p) - Q(x) with Q the upper tail, so that p near 1 keeps its digits.
  for (int step = 0; step < 2; ++step) {
    const double e = p < 0.5 ? NormalCdf(x) - p : (1 - p) - 0.5 * std::erfc(x / std::sqrt(2.0));
    // The error divided by the normal density is the Newton step; the divisor on the next line
    // adds the curvature term that makes it Halley's.
    const double u = e * std::sqrt(2 * std::numbers::pi) * std::exp(x * x / 2);
    x = x - u / (1 + x * u / 2);
  }
  return x;
}

Outcome<NormalScoreTable> MakeNormalScoreTable(std::span<const double> values, std::span<const double> weights) {
  // The probability plot's cumulative probabilities are the scores' ones.
  const Outcome<std::vector<ProbabilityPoint>> plot = MakeProbabilityPlot(values, weights);
  if (!plot) return Outcome<NormalScoreTable>::Failure(plot.Problem);
  NormalScoreTable table;
  for (const ProbabilityPoint& point : *plot) {
    // Only a repeat of the previous value is dropped, so this relies on the plot listing equal
    // values next to each other. Unweighted values 3, 5, 5, 8 leave the entries 3, 5, 8 at
    // probabilities 0.125, 0.5 and 0.875, with scores of about -1.150, 0 and 1.150.
    if (!table.Values.empty() && table.Values.back() == point.Value) continue;
    table.Values.push_back(point.Value);
    table.Scores.push_back(point.NormalQuantile);
  }
  return Outcome<NormalScoreTable>::Of(std::move(table));
}

Outcome<std::vector<double>> NormalScores(std::span<const double> values, std::span<const double> weights) {
  const Outcome<NormalScoreTable> table = MakeNormalScoreTable(values, weights);
  if (!table) return Outcome<std::vector<double>>::Failure(table.Problem);
  std::vector<double> scores;
  scores.reserve(values.size());
  for (const double z : values) {
    // The table was built from these same values, so the search is expected to land on an exact
    // match; there is no check for running past the end.
    const auto at = std::lower_bound(table->Values.begin(), table->Values.end(), z);
    scores.push_back(table->Scores[static_cast<std::size_t>(at - table->Values.begin())]);
  }
  return Outcome<std::vector<double>>::Of(std::move(scores));
}

std::string_view TailKindName(TailKind kind) {
  switch (kind) {
    case TailKind::Linear: return "linear";
    case TailKind::Power: return "power";
  }
  return "linear";
}

// Compares against TailKindName, so the spellings live in one place. The match is exact and
// case-sensitive, and a new kind has to join this list as well as the switch.
std::optional<TailKind> TailKindFromName(std::string_view name) {
  for (const TailKind kind : {TailKind::Linear, TailKind::Power}) {
    if (TailKindName(kind) == name) return kind;
  }
  return std::nullopt;
}

// Fills in only the bounds the caller left out. Values from 2 to 12 give bounds 1 and 13; values
// from 0.5 to 10.5 give 0 and 11.5, the lower one held at 0.
BackTransformTails DefaultTails(const NormalScoreTable& table, BackTransformTails tails) {
  if (table.Values.empty()) return tails;
  const double first = table.Values.front();
  const double last = table.Values.back();
  double widen = last / 10 - first / 10;  // finite even when last - first is not
  // Without a range to widen by, a lone value of 4 gets bounds 3.6 and 4.4, and a lone 0 gets 0
  // and 1.
  if (!(widen > 0)) widen = first != 0 ? std::abs(first) / 10 : 1.0;
  // Near the limits of double, the widened bounds stop at the largest numbers.
  if (!tails.Lower) tails.Lower = first >= 0 ? std::max(0.0, first - widen) : std::max(first - widen, std::numeric_limits<double>::lowest());
  if (!tails.Upper) tails.Upper = std::min(last + widen, std::numeric_limits<double>::max());
  return tails;
}

namespace {

// A fraction of 0 gives `from_value` and 1 gives `to_value`. The clamp keeps rounding from pushing
// the fraction below 0, where a non-integer power would be NaN. With power 2, half way from 0 to
// 10 gives 2.5.
double Tail(double from_value, double to_value, double fraction, const BackTransformTails& tails) {
  const double w = tails.Kind == TailKind::Power ? tails.Power : 1.0;
  return std::lerp(from_value, to_value, std::pow(std::clamp(fraction, 0.0, 1.0), w));
}

// Returns an empty string when all is well. The empty table is refused first, because the later
// checks read its first and last values.
std::string CheckTails(const NormalScoreTable& table, const BackTransformTails& given) {
  if (table.Values.empty()) return "There is no normal-score table to take scores back with.";
  const BackTransformTails tails = DefaultTails(table, given);
  if (!std::isfinite(*tails.Lower) || *tails.Lower > table.Values.front()) {
    return "The lower tail's bound must be a finite number at most the smallest value, " + SignificantText(table.Values.front(), 15) + ".";
  }
  if (!std::isfinite(*tails.Upper) || *tails.Upper < table.Values.back()) {
    return "The upper tail's bound must be a finite number at least the largest value, " + SignificantText(table.Values.back(), 15) + ".";
  }
  if (tails.Kind == TailKind::Power && !(std::isfinite(tails.Power) && tails.Power > 0)) {
    return "A power tail needs a power that is a finite number above 0.";
  }
  return {};
}

}  // namespace

double BackTransform(const NormalScoreTable& table, double score, const BackTransformTails& given) {
  if (std::isnan(score)) return score;
  const BackTransformTails tails = DefaultTails(table, given);
  const std::vector<double>& y = table.Scores;
  const std::vector<double>& z = table.Values;
  if (score < y.front()) {
    // The lower tail: p runs from 0 (the bound) to p1 (the first value).
    const double p1 = NormalCdf(y.front());
    // If p1 is 0.125, a score of about -1.534 has probability 0.0625, so a linear tail lands half
    // way between the bound and the first value.
    return Tail(*tails.Lower, z.front(), NormalCdf(score) / p1, tails);
  }
  if (score > y.back()) {
    const double pn = NormalCdf(y.back());
    // Starts at 0 on the last score, which joins the tail to the table without a jump, and reaches
    // 1 at +inf.
    return Tail(z.back(), *tails.Upper, (NormalCdf(score) - pn) / (1 - pn), tails);
  }
  // Finds the first score strictly above `score`, so the interval used below has a width above 0.
  // With scores 0 and 1.150 for values 5 and 8, a score of 0.575 gives 6.5.
  const std::size_t j = static_cast<std::size_t>(std::upper_bound(y.begin(), y.end(), score) - y.begin());
  // A score equal to the last one has no entry above it; a table with one entry also ends here.
  if (j >= y.size()) return z.back();
  if (j == 0) return z.front();
  return std::lerp(z[j - 1], z[j], (score - y[j - 1]) / (y[j] - y[j - 1]));
}

Outcome<std::vector<double>> BackTransformScores(const NormalScoreTable& table, std::span<const double> scores,
                                                 const BackTransformTails& tails) {
  if (std::string problem = CheckTails(table, tails); !problem.empty()) return Outcome<std::vector<double>>::Failure(problem);
  std::vector<double> values;
  values.reserve(scores.size());
  for (const double y : scores) values.push_back(BackTransform(table, y, tails));
  return Outcome<std::vector<double>>::Of(std::move(values));
}

Outcome<double> BackTransformedVariance(const NormalScoreTable& table, double score_variance, double score_mean,
                                        const BackTransformTails& tails) {
  if (std::string problem = CheckTails(table, tails); !problem.empty()) return Outcome<double>::Failure(problem);
  if (!std::isfinite(score_variance) || score_variance < 0 || !std::isfinite(score_mean)) {
    return Outcome<double>::Failure("The scores' variance must be a finite number at least 0, and their mean finite.");
  }
  // A score without spread maps to a single value, so no integration is needed.
  if (score_variance == 0) return Outcome<double>::Of(0.0);
  const double sd = std::sqrt(score_variance);
  // Simpson's rule needs an even number of intervals; these give a step of 0.001 in t.
  constexpr int kIntervals = 20000;
  constexpr double kReach = 10.0;
  const double h = 2 * kReach / kIntervals;
  // Simpson's rule in the standard normal variable t, score = mean + sd t.
  double sum_w = 0.0, sum_z = 0.0;
  std::vector<double> z(kIntervals + 1), w(kIntervals + 1);
  for (int k = 0; k <= kIntervals; ++k) {
    const double t = -kReach + k * h;
    const double simpson = k == 0 || k == kIntervals ? 1.0 : k % 2 == 1 ? 4.0 : 2.0;
    // The factors h / 3 and 1 / sqrt(2 pi) are left out because they cancel when the sums are
    // divided by `sum_w`.
    w[k] = simpson * std::exp(-t * t / 2);
    z[k] = BackTransform(table, score_mean + sd * t, tails);
    sum_w += w[k];
    sum_z += w[k] * z[k];
  }
  const double mean = sum_z / sum_w;
  double sum_d2 = 0.0;
  // A second pass over the stored values takes deviations from the finished mean, which avoids the
  // lost digits of subtracting two large, nearly equal numbers.
  for (int k = 0; k <= kIntervals; ++k) sum_d2 += w[k] * (z[k] - mean) * (z[k] - mean);
  return Outcome<double>::Of(sum_d2 / sum_w);
}

}  // namespace kardelo
