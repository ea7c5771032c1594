#pragma once
// The normal-score transform and its back-transform: each value is replaced
// by the standard normal quantile of its cumulative probability, so that
// the scores have a standard normal histogram whatever the values' one.

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/Outcome.h"

namespace kardelo {

// The standard normal distribution function Phi(x), for any x.
double NormalCdf(double x);

// Phi^-1(p) for p in (0, 1), to about 1e-15 relative (Acklam's rational
// approximation refined by one Halley step); -inf at 0, +inf at 1, NaN
// outside [0, 1].
double InverseNormalCdf(double p);

// The transform table: the distinct values, ascending, and the score of
// each. A group of equal values takes the score of the middle of its step
// in the cumulative distribution, (W_below + W_group / 2) / W_total, which
// is the weighted mean of the cumulative probabilities its members would
// have if the tie were broken in any order. (GSLIB's nscore breaks ties at
// random, which makes results irreproducible; this rule makes equal values
// equal scores.) Without weights this is qnorm((rank - 0.5) / n) with
// R's rank(ties = "average").
struct NormalScoreTable {
  std::vector<double> Values;  // distinct, ascending
  std::vector<double> Scores;  // ascending, one per value
};

// The table of `values` (weighted when `weights` is not empty; weights as
// in ValueStatistics.h). Refused as MakeProbabilityPlot refuses.
Outcome<NormalScoreTable> MakeNormalScoreTable(std::span<const double> values, std::span<const double> weights = {});

// The score of each of `values`, in their order (MakeNormalScoreTable, then
// each value's score). Refused as MakeNormalScoreTable.
Outcome<std::vector<double>> NormalScores(std::span<const double> values, std::span<const double> weights = {});

// How a score beyond the table's first or last one is taken back: between
// the table's end value and the bound, as a function of the cumulative
// probability p = Phi(score) (GSLIB backtr's power tails). With p1 and pn
// the probabilities of the table's first and last scores, the lower tail
// is zmin + (z1 - zmin) (p / p1)^w and the upper tail zn + (zmax - zn)
// ((p - pn) / (1 - pn))^w, where w is 1 for Linear and Power for Power.
enum class TailKind {
  Linear,
  Power,
};

// "linear", "power".
std::string_view TailKindName(TailKind kind);
std::optional<TailKind> TailKindFromName(std::string_view name);

// The tails of a back-transform. Lower <= the table's first value and Upper
// >= its last one; when none, DefaultTails's bounds.
struct BackTransformTails {
  TailKind Kind = TailKind::Linear;
  double Power = 1.0;  // Power only; finite, > 0
  std::optional<double> Lower;
  std::optional<double> Upper;
  bool operator==(const BackTransformTails&) const = default;
};

// The bounds used when a tail's is not given: the table's first and last
// values widened by a tenth of their range (by a tenth of the value's
// magnitude, or 1 for 0, when there is a single value), and the lower bound
// never below 0 when the first value is 0 or above.
BackTransformTails DefaultTails(const NormalScoreTable& table, BackTransformTails tails);

// The value of `score`: linear in the score between the table's entries
// (GSLIB backtr), and the tails beyond them. A non-finite score is given
// back as the bound of its side (NaN as NaN). `table` must not be empty.
double BackTransform(const NormalScoreTable& table, double score, const BackTransformTails& tails = {});

// Refused: a table without values, tails whose bounds cut into the table or
// are not finite, or a Power tail without a finite power above 0.
Outcome<std::vector<double>> BackTransformScores(const NormalScoreTable& table, std::span<const double> scores,
                                                 const BackTransformTails& tails = {});

// The variance, in the values' units, of the back-transform of a Gaussian
// score of mean `score_mean` and variance `score_variance` (>= 0): the
// variance to expect of the values when the scores' model has that sill
// (score_variance 1 gives about the declustered variance of the values).
// Integrated by Simpson's rule over the mean +- 10 standard deviations in
// 20000 intervals, to about 1e-6 relative (the back-transform has kinks
// at the table's scores). Refused as
// BackTransformScores, and for a variance below 0 or not finite.
Outcome<double> BackTransformedVariance(const NormalScoreTable& table, double score_variance, double score_mean = 0.0,
                                        const BackTransformTails& tails = {});

}  // namespace kardelo
