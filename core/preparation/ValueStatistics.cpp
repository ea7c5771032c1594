#include "core/preparation/ValueStatistics.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>

#include "core/preparation/NormalScores.h"
#include "core/formats/NumberFormat.h"

namespace kardelo {
namespace {

// Why `values` and `weights` cannot be summarised; empty when they can.
std::string CheckValues(std::span<const double> values, std::span<const double> weights) {
  if (values.empty()) return "There are no values to summarise.";
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (!std::isfinite(values[i])) return "Value " + std::to_string(i + 1) + " is not a finite number.";
  }
  if (weights.empty()) return {};
  if (weights.size() != values.size()) {
    return "There are " + std::to_string(weights.size()) + " weights for " + std::to_string(values.size()) +
           " values: give one weight per value.";
  }
  double sum = 0.0;
  for (std::size_t i = 0; i < weights.size(); ++i) {
    // A weight of 0 would put a value at a cumulative probability of 0 or
    // 1, whose normal score is infinite; masking is the way to leave a
    // value out.
    if (!std::isfinite(weights[i]) || !(weights[i] > 0)) {
      return "Weight " + std::to_string(i + 1) + " is " + SignificantText(weights[i], 15) + ": weights must be finite and above 0.";
    }
    sum += weights[i];
  }
  // Weighted means divide by the total: finite weights can still add up
  // beyond the range of numbers.
  if (!std::isfinite(sum)) return "The weights add up to more than the largest number: scale them down.";
  return {};
}

// Sum of `terms` with Neumaier's compensation: the moments of a few hundred
// thousand values keep their digits.
class CompensatedSum {
 public:
  void Add(double term) {
    const double t = sum_ + term;
    compensation_ += std::abs(sum_) >= std::abs(term) ? (sum_ - t) + term : (term - t) + sum_;
    sum_ = t;
  }
  double Value() const { return sum_ + compensation_; }

 private:
  double sum_ = 0.0;
  double compensation_ = 0.0;
};

}  // namespace

std::vector<double> ValuesOf(const SampleSet& samples) {
  std::vector<double> values;
  values.reserve(samples.size());
  for (const SamplePoint& p : samples.Points) values.push_back(p.Value);
  return values;
}

double QuantileType7(std::span<const double> sorted, double p) {
  const double h = static_cast<double>(sorted.size() - 1) * std::clamp(p, 0.0, 1.0);
  const std::size_t below = static_cast<std::size_t>(std::floor(h));
  if (below + 1 >= sorted.size()) return sorted.back();
  // std::lerp: no overflow between values of opposite signs near the limits.
  return std::lerp(sorted[below], sorted[below + 1], h - static_cast<double>(below));
}

int SturgesBinCount(std::size_t n) {
  if (n <= 1) return 1;
  return static_cast<int>(std::ceil(std::log2(static_cast<double>(n)))) + 1;
}

Outcome<ValueSummary> SummariseValues(std::span<const double> values, std::span<const double> weights) {
  if (std::string problem = CheckValues(values, weights); !problem.empty()) return Outcome<ValueSummary>::Failure(problem);
  ValueSummary s;
  s.Count = values.size();
  const double n = static_cast<double>(s.Count);
  // Values beyond 1e100 are summed in units of the largest, so that their
  // sums, squares and cubes stay finite; the skewness does not depend on the
  // unit, the mean and the variance are scaled back.
  double largest = 0.0;
  for (const double z : values) largest = std::max(largest, std::abs(z));
  const double unit = largest > 1e100 ? largest : 1.0;
  CompensatedSum total;
  for (const double z : values) total.Add(z / unit);
  const double mean = total.Value() / n;
  CompensatedSum m2, m3;
  for (const double z : values) {
    const double d = z / unit - mean;
    m2.Add(d * d);
    m3.Add(d * d * d);
  }
  s.Mean = mean * unit;
  s.Variance = s.Count > 1 ? m2.Value() / (n - 1) * unit * unit : 0.0;
  if (!std::isfinite(s.Variance)) {
    return Outcome<ValueSummary>::Failure("The values are too large for their variance to be a number (it exceeds about 1.8e308): "
                                          "give them in a larger unit.");
  }
  s.StdDev = std::sqrt(s.Variance);
  if (s.Mean != 0) s.Cv = s.StdDev / s.Mean;
  const double moment2 = m2.Value() / n;
  // Equal values leave only rounding in m2: no skewness to speak of.
  if (moment2 > 0 && std::sqrt(moment2) > 1e-13 * std::max(std::abs(mean), 1e-300)) {
    s.Skewness = (m3.Value() / n) / std::pow(moment2, 1.5);
  }
  std::vector<double> sorted(values.begin(), values.end());
  std::sort(sorted.begin(), sorted.end());
  s.Minimum = sorted.front();
  s.Q1 = QuantileType7(sorted, 0.25);
  s.Median = QuantileType7(sorted, 0.5);
  s.Q3 = QuantileType7(sorted, 0.75);
  s.Maximum = sorted.back();
  if (!weights.empty()) {
    CompensatedSum w_total, wz;
    for (std::size_t i = 0; i < values.size(); ++i) {
      w_total.Add(weights[i]);
      wz.Add(weights[i] * (values[i] / unit));
    }
    const double weighted_mean = wz.Value() / w_total.Value();
    CompensatedSum wd2;
    for (std::size_t i = 0; i < values.size(); ++i) {
      const double d = values[i] / unit - weighted_mean;
      wd2.Add(weights[i] * d * d);
    }
    s.DeclusteredMean = weighted_mean * unit;
    s.DeclusteredVariance = wd2.Value() / w_total.Value() * unit * unit;
    if (!std::isfinite(*s.DeclusteredVariance)) {
      return Outcome<ValueSummary>::Failure("The values are too large for their variance to be a number (it exceeds about 1.8e308): "
                                            "give them in a larger unit.");
    }
  }
  return Outcome<ValueSummary>::Of(s);
}

Outcome<Histogram> MakeHistogram(std::span<const double> values, std::span<const double> weights, int bin_count, bool log_scale) {
  if (std::string problem = CheckValues(values, weights); !problem.empty()) return Outcome<Histogram>::Failure(problem);
  if (bin_count < 1 || bin_count > 10000) return Outcome<Histogram>::Failure("A histogram takes from 1 to 10000 bins.");
  if (log_scale) {
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (!(values[i] > 0)) {
        return Outcome<Histogram>::Failure("Value " + std::to_string(i + 1) + " is " + SignificantText(values[i], 15) +
                                           ": a histogram on a log scale needs values above 0.");
      }
    }
  }
  const auto axis = [log_scale](double z) { return log_scale ? std::log10(z) : z; };
  const auto back = [log_scale](double a) { return log_scale ? std::pow(10.0, a) : a; };
  const auto [lo_it, hi_it] = std::minmax_element(values.begin(), values.end());
  double lo = axis(*lo_it);
  double hi = axis(*hi_it);
  if (!(hi > lo)) {
    // One value: a bin of width 1 around it on its axis.
    lo -= 0.5;
    hi += 0.5;
    bin_count = 1;
  }
  Histogram h;
  h.LogScale = log_scale;
  for (int k = 0; k < bin_count; ++k) {
    HistogramBin bin;
    bin.Lower = k == 0 ? back(lo) : h.Bins.back().Upper;
    // std::lerp keeps the edges finite even when hi - lo is not.
    bin.Upper = k + 1 == bin_count ? back(hi) : back(std::lerp(lo, hi, static_cast<double>(k + 1) / bin_count));
    h.Bins.push_back(bin);
  }
  double total = 0.0;
  for (std::size_t i = 0; i < values.size(); ++i) total += weights.empty() ? 1.0 : weights[i];
  for (std::size_t i = 0; i < values.size(); ++i) {
    // The bin by its edges, so a value on an edge goes to the bin above it
    // exactly as the edges say, whatever the rounding of the division.
    const double z = values[i];
    std::size_t k = std::upper_bound(h.Bins.begin(), h.Bins.end(), z, [](double v, const HistogramBin& b) { return v < b.Upper; }) -
                    h.Bins.begin();
    k = std::min(k, h.Bins.size() - 1);
    h.Bins[k].Count += 1;
    h.Bins[k].Weight += (weights.empty() ? 1.0 : weights[i]) / total;
  }
  return Outcome<Histogram>::Of(std::move(h));
}

Outcome<std::vector<ProbabilityPoint>> MakeProbabilityPlot(std::span<const double> values, std::span<const double> weights,
                                                           ProbabilityScale scale) {
  using Result = Outcome<std::vector<ProbabilityPoint>>;
  if (std::string problem = CheckValues(values, weights); !problem.empty()) return Result::Failure(problem);
  if (scale == ProbabilityScale::Lognormal) {
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (!(values[i] > 0)) {
        return Result::Failure("Value " + std::to_string(i + 1) + " is " + SignificantText(values[i], 15) +
                               ": a lognormal probability plot needs values above 0.");
      }
    }
  }
  std::vector<std::size_t> order(values.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return values[a] < values[b]; });
  const auto weight = [&](std::size_t i) { return weights.empty() ? 1.0 : weights[i]; };
  double total = 0.0;
  for (std::size_t i = 0; i < values.size(); ++i) total += weight(i);
  std::vector<ProbabilityPoint> points;
  points.reserve(values.size());
  double below = 0.0;
  for (std::size_t first = 0; first < order.size();) {
    std::size_t last = first;
    double group = 0.0;
    while (last < order.size() && values[order[last]] == values[order[first]]) group += weight(order[last++]);
    const double p = std::clamp((below + group / 2) / total, 0.0, 1.0);
    for (std::size_t k = first; k < last; ++k) {
      points.push_back({values[order[k]], p, InverseNormalCdf(p), order[k]});
    }
    below += group;
    first = last;
  }
  return Result::Of(std::move(points));
}

std::span<const std::string_view> SummaryRowNames() {
  static constexpr std::array<std::string_view, 11> kNames{"count", "mean", "variance", "std_dev", "cv", "skewness",
                                                           "minimum", "q1", "median", "q3", "maximum"};
  return kNames;
}

}  // namespace kardelo
