#pragma once
// The values before the variogram: their summary, histogram and probability
// plot, plain or weighted by declustering weights (see Declustering.h).
//
// Weights, where an entry point takes them, are one per value, in the order
// of the values, finite and above 0; an empty span means
// every value weighs the same. Only their ratios matter: they are divided
// by their sum.

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/Outcome.h"
#include "core/reading/Samples.h"

namespace kardelo {

// The summary of a set of values. Variance and StdDev divide by n - 1 (0
// for a single value); Cv is StdDev / Mean (none when the mean is 0);
// Skewness is the moment coefficient m3 / m2^1.5 with the central moments
// m2, m3 divided by n (none when every value is the same); the quartiles
// are R's type 7 (see QuantileType7). With weights: the declustered mean
// sum(w z) / sum(w) and the declustered variance sum(w (z - mean)^2) /
// sum(w) (GSLIB declus's weighted variance, no n - 1 correction).
struct ValueSummary {
  std::size_t Count = 0;
  double Mean = 0.0;
  double Variance = 0.0;
  double StdDev = 0.0;
  std::optional<double> Cv;
  std::optional<double> Skewness;
  double Minimum = 0.0;
  double Q1 = 0.0;
  double Median = 0.0;
  double Q3 = 0.0;
  double Maximum = 0.0;
  std::optional<double> DeclusteredMean;
  std::optional<double> DeclusteredVariance;
};

// The summary of `values` (weighted when `weights` is not empty). Refused:
// no values ("There are no values to summarise."), a value that is not
// finite, weights of another count than the values, a weight that is not a
// finite number above 0, and values so large that their variance exceeds
// the largest double (about 1.8e308).
Outcome<ValueSummary> SummariseValues(std::span<const double> values, std::span<const double> weights = {});

// The values of `samples` (their Z), in their order.
std::vector<double> ValuesOf(const SampleSet& samples);

// The p-quantile of `sorted` (ascending, not empty), p in [0, 1], as R's
// quantile(type = 7): h = (n - 1) p, then linear between the values around
// h (positions from 0).
double QuantileType7(std::span<const double> sorted, double p);

// The number of histogram bins the program proposes for n values:
// Sturges' rule ceil(log2(n)) + 1 (R's nclass.Sturges), at least 1.
int SturgesBinCount(std::size_t n);

// One bin of a histogram: [Lower, Upper) and, for the last bin, [Lower,
// Upper]. Count is the number of values in it; Weight its share of the
// total weight (Count / n without weights), so the weights of all bins sum
// to 1.
struct HistogramBin {
  double Lower = 0.0;
  double Upper = 0.0;
  std::size_t Count = 0;
  double Weight = 0.0;
};

struct Histogram {
  std::vector<HistogramBin> Bins;  // ascending, adjacent
  bool LogScale = false;          // bins of equal width in log10(value)
};

// `bin_count` bins of equal width from the minimum to the maximum of
// `values` (of log10 of them with `log_scale`, the bin edges then given
// back as values). When every value is the same, one bin [v - 0.5, v + 0.5]
// (log scale: [v / sqrt(10), v * sqrt(10)]) holds them all, whatever
// bin_count. Refused: the values and weights SummariseValues refuses
// (large values are fine), bin_count below 1 or above 10000, and with
// `log_scale` a value of 0 or below (naming it).
Outcome<Histogram> MakeHistogram(std::span<const double> values, std::span<const double> weights, int bin_count,
                                 bool log_scale = false);

// The horizontal axis of a probability plot. The points are the same on
// both; a lognormal plot draws the values on a log axis, so they must be
// above 0.
enum class ProbabilityScale {
  Normal,
  Lognormal,
};

// One point of a probability plot: the value, its cumulative probability
// and the standard normal quantile of it (the plot's vertical axis).
// Index is the value's position in the input, to find its sample and line.
struct ProbabilityPoint {
  double Value = 0.0;
  double Probability = 0.0;    // in (0, 1)
  double NormalQuantile = 0.0;  // InverseNormalCdf(Probability)
  std::size_t Index = 0;
};

// The points of a normal (or lognormal) probability plot of `values`,
// sorted by ascending value (equal values in input order). A value's
// cumulative probability is the middle of its step in the (weighted)
// cumulative distribution: (sum of the weights of the smaller values +
// half the weight of its group of equal values) / total weight; without
// weights (rank - 0.5) / n with tied ranks averaged (R's
// ppoints(n, a = 0.5) on rank(ties = "average")). Equal values therefore
// share one probability, as they share one normal score (NormalScores.h).
// Refused: the values and weights SummariseValues refuses (large values
// are fine), and for Lognormal a value of 0 or below.
Outcome<std::vector<ProbabilityPoint>> MakeProbabilityPlot(std::span<const double> values, std::span<const double> weights,
                                                           ProbabilityScale scale = ProbabilityScale::Normal);

// The names of the rows of the batch command's statistics block, in order:
// "count", "mean", "variance", "std_dev", "cv", "skewness", "minimum",
// "q1", "median", "q3", "maximum".
std::span<const std::string_view> SummaryRowNames();

}  // namespace kardelo
