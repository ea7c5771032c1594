#include "core/preparation/ValueStatistics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/preparation/Declustering.h"
#include "tests/core/preparation/ClusteredSet.h"

namespace kardelo {
namespace {

using testing::ClusteredSet;

TEST(SummariseValues, ClusteredSetAgainstNumpy) {
  const SampleSet set = ClusteredSet();
  const Outcome<ValueSummary> s = SummariseValues(ValuesOf(set));
  ASSERT_TRUE(s) << s.Problem;
  // numpy: mean, var(ddof=1), std(ddof=1), cv, scipy.stats.skew(bias=True);
  // percentile (linear, R's type 7).
  EXPECT_EQ(s->Count, 12u);
  EXPECT_NEAR(s->Mean, 23.25, 1e-13);
  EXPECT_NEAR(s->Variance, 201.29545454545453, 1e-11);
  EXPECT_NEAR(s->StdDev, 14.187862930880554, 1e-12);
  ASSERT_TRUE(s->Cv && s->Skewness);
  EXPECT_NEAR(*s->Cv, 0.6102306636937873, 1e-14);
  EXPECT_NEAR(*s->Skewness, 0.2452994936647809, 1e-13);
  EXPECT_EQ(s->Minimum, 8);
  EXPECT_NEAR(s->Q1, 10.75, 1e-13);
  EXPECT_NEAR(s->Median, 20.5, 1e-13);
  EXPECT_NEAR(s->Q3, 35.0, 1e-13);
  EXPECT_EQ(s->Maximum, 45);
  EXPECT_FALSE(s->DeclusteredMean);

  // Weighted by cell declustering of 2.5 with 5 origins (the oracle's loop).
  const Outcome<std::vector<double>> w = CellDeclusteringWeights(set, 2.5, 5);
  ASSERT_TRUE(w) << w.Problem;
  const Outcome<ValueSummary> d = SummariseValues(ValuesOf(set), *w);
  ASSERT_TRUE(d && d->DeclusteredMean && d->DeclusteredVariance);
  EXPECT_NEAR(*d->DeclusteredMean, 16.119940476190475, 1e-12);
  EXPECT_NEAR(*d->DeclusteredVariance, 125.04384840915533, 1e-10);
  EXPECT_NEAR(d->Mean, 23.25, 1e-13);  // the plain summary stays as it was
}

TEST(SummariseValues, SmallAndDegenerateSets) {
  // One value: no spread, no skewness; a zero mean has no cv.
  const Outcome<ValueSummary> one = SummariseValues(std::vector<double>{7});
  ASSERT_TRUE(one);
  EXPECT_EQ(one->Variance, 0);
  EXPECT_FALSE(one->Skewness);
  EXPECT_EQ(one->Q1, 7);
  const Outcome<ValueSummary> same = SummariseValues(std::vector<double>{0.1, 0.1, 0.1});
  ASSERT_TRUE(same);
  EXPECT_FALSE(same->Skewness);  // rounding in m2 is no skewness
  const Outcome<ValueSummary> centred = SummariseValues(std::vector<double>{-1, 1});
  ASSERT_TRUE(centred);
  EXPECT_FALSE(centred->Cv);
  EXPECT_EQ(*centred->Skewness, 0);
  // Far from 0, the moments keep their digits: var(1e9 + {1, 2, 3, 4}) = 5/3.
  const Outcome<ValueSummary> offset = SummariseValues(std::vector<double>{1e9 + 1, 1e9 + 2, 1e9 + 3, 1e9 + 4});
  EXPECT_NEAR(offset->Variance, 5.0 / 3, 1e-12);
}

TEST(SummariseValues, RefusesBadInput) {
  const std::vector<double> two{1, 2};
  const struct {
    std::vector<double> values;
    std::vector<double> weights;
    const char* problem;
  } cases[] = {
      {{}, {}, "There are no values to summarise."},
      {{1, NAN}, {}, "Value 2 is not a finite number."},
      {{1, 2}, {1}, "There are 1 weights for 2 values: give one weight per value."},
      {{1, 2}, {1, 0}, "Weight 2 is 0: weights must be finite and above 0."},
      {{1, 2}, {-1, 1}, "Weight 1 is -1: weights must be finite and above 0."},
      {{1, 2}, {1e308, 1e308}, "The weights add up to more than the largest number: scale them down."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.problem);
    EXPECT_EQ(SummariseValues(c.values, c.weights).Problem, c.problem);
    EXPECT_EQ(MakeHistogram(c.values, c.weights, 3).Problem, c.problem);
    EXPECT_EQ(MakeProbabilityPlot(c.values, c.weights).Problem, c.problem);
  }
}

TEST(SummariseValues, ValuesNearTheLimitsOfDouble) {
  // Sums and squares of values beyond 1e100 are taken in units of the
  // largest: a finite variance is given, an infinite one refused.
  const Outcome<ValueSummary> large = SummariseValues(std::vector<double>{1e150, -1e150, 0});
  ASSERT_TRUE(large) << large.Problem;
  EXPECT_NEAR(large->Variance, 1e300, 1e286);
  EXPECT_NEAR(*large->Skewness, 0, 1e-15);
  EXPECT_EQ(SummariseValues(std::vector<double>{1e300, -1e300, 5}).Problem,
            "The values are too large for their variance to be a number (it exceeds about 1.8e308): give them in a larger unit.");
  // Quantiles and bin edges between values of opposite signs near the limit stay finite.
  const std::vector<double> extremes{-1.7e308, 1.7e308};
  EXPECT_EQ(QuantileType7(extremes, 0.5), 0);
  const Outcome<Histogram> h = MakeHistogram(extremes, {}, 2);
  ASSERT_TRUE(h);
  EXPECT_EQ(h->Bins[0].Upper, 0);
  EXPECT_EQ(h->Bins[0].Count + h->Bins[1].Count, 2u);
}

TEST(QuantileType7, AgreesWithR) {
  // R: quantile(c(1, 2, 4, 8, 16), c(0, .1, .25, .5, .9, 1), type = 7)
  const std::vector<double> sorted{1, 2, 4, 8, 16};
  const struct {
    double p, q;
  } cases[] = {{0, 1}, {0.1, 1.4}, {0.25, 2}, {0.5, 4}, {0.9, 12.8}, {1, 16}};
  for (const auto& c : cases) EXPECT_NEAR(QuantileType7(sorted, c.p), c.q, 1e-13) << c.p;
}

TEST(SturgesBinCount, AsRsNclassSturges) {
  // R: nclass.Sturges(1:n) = ceiling(log2(n) + 1)
  const struct {
    std::size_t n;
    int bins;
  } cases[] = {{0, 1}, {1, 1}, {2, 2}, {12, 5}, {16, 5}, {17, 6}, {470, 10}, {78000, 18}};
  for (const auto& c : cases) EXPECT_EQ(SturgesBinCount(c.n), c.bins) << c.n;
}

TEST(MakeHistogram, BinsAsNumpy) {
  const SampleSet set = ClusteredSet();
  const std::vector<double> z = ValuesOf(set);
  // numpy.histogram(z, bins=5, range=(min, max)): last bin closed.
  const Outcome<Histogram> h = MakeHistogram(z, {}, SturgesBinCount(z.size()));
  ASSERT_TRUE(h) << h.Problem;
  const double edges[] = {8.0, 15.4, 22.8, 30.200000000000003, 37.6, 45.0};
  const std::size_t counts[] = {6, 0, 2, 1, 3};
  ASSERT_EQ(h->Bins.size(), 5u);
  for (std::size_t k = 0; k < 5; ++k) {
    SCOPED_TRACE(k);
    EXPECT_NEAR(h->Bins[k].Lower, edges[k], 1e-12);
    EXPECT_NEAR(h->Bins[k].Upper, edges[k + 1], 1e-12);
    EXPECT_EQ(h->Bins[k].Count, counts[k]);
    EXPECT_NEAR(h->Bins[k].Weight, counts[k] / 12.0, 1e-15);
  }
  // Weighted by the declustering weights: each bin's share of their sum.
  const Outcome<Histogram> weighted = MakeHistogram(z, *CellDeclusteringWeights(set, 2.5, 5), 5);
  const double shares[] = {0.7761904761904761, 0.0, 0.07807539682539688, 0.027579365079365092, 0.11815476190476182};
  for (std::size_t k = 0; k < 5; ++k) EXPECT_NEAR(weighted->Bins[k].Weight, shares[k], 1e-14) << k;
  // Log scale: numpy.histogram(log10(z), bins=4), edges given back as values.
  const Outcome<Histogram> logs = MakeHistogram(z, {}, 4, true);
  ASSERT_TRUE(logs && logs->LogScale);
  const double log_edges[] = {8, 12.32028115296409, 18.973665961010276, 29.220112392758903, 45.0};
  const std::size_t log_counts[] = {6, 0, 1, 5};
  for (std::size_t k = 0; k < 4; ++k) {
    EXPECT_NEAR(logs->Bins[k].Lower, log_edges[k], 1e-12);
    EXPECT_NEAR(logs->Bins[k].Upper, log_edges[k + 1], 1e-12);
    EXPECT_EQ(logs->Bins[k].Count, log_counts[k]);
  }
}

TEST(MakeHistogram, EdgesAndRefusals) {
  // A value on an inner edge goes to the bin above it; the maximum to the last.
  const Outcome<Histogram> h = MakeHistogram(std::vector<double>{0, 1, 2, 3, 4}, {}, 4);
  ASSERT_TRUE(h);
  for (std::size_t k = 0; k < 4; ++k) EXPECT_EQ(h->Bins[k].Count, k == 3 ? 2u : 1u) << k;
  // Equal values: one bin of width 1 around them (log scale: a decade).
  const Outcome<Histogram> same = MakeHistogram(std::vector<double>{5, 5}, {}, 7);
  ASSERT_TRUE(same && same->Bins.size() == 1);
  EXPECT_EQ(same->Bins[0].Lower, 4.5);
  EXPECT_EQ(same->Bins[0].Upper, 5.5);
  EXPECT_EQ(same->Bins[0].Count, 2u);
  const Outcome<Histogram> same_log = MakeHistogram(std::vector<double>{10}, {}, 3, true);
  EXPECT_NEAR(same_log->Bins[0].Lower, std::sqrt(10.0), 1e-12);
  EXPECT_NEAR(same_log->Bins[0].Upper, std::sqrt(1000.0), 1e-12);
  EXPECT_EQ(MakeHistogram(std::vector<double>{1, 0}, {}, 3, true).Problem,
            "Value 2 is 0: a histogram on a log scale needs values above 0.");
  EXPECT_EQ(MakeHistogram(std::vector<double>{1}, {}, 0).Problem, "A histogram takes from 1 to 10000 bins.");
  EXPECT_EQ(MakeHistogram(std::vector<double>{1}, {}, 10001).Problem, "A histogram takes from 1 to 10000 bins.");
}

TEST(MakeProbabilityPlot, HazenPositionsWithTiesAveraged) {
  // R: qnorm((rank(z, ties = "average") - 0.5) / n) for z = 3, 1, 2, 2.
  const std::vector<double> z{3, 1, 2, 2};
  const Outcome<std::vector<ProbabilityPoint>> plot = MakeProbabilityPlot(z, {});
  ASSERT_TRUE(plot) << plot.Problem;
  ASSERT_EQ(plot->size(), 4u);
  const struct {
    double value, p;
    std::size_t index;
  } expected[] = {{1, 0.125, 1}, {2, 0.5, 2}, {2, 0.5, 3}, {3, 0.875, 0}};
  for (std::size_t k = 0; k < 4; ++k) {
    EXPECT_EQ((*plot)[k].Value, expected[k].value);
    EXPECT_NEAR((*plot)[k].Probability, expected[k].p, 1e-15);
    EXPECT_EQ((*plot)[k].Index, expected[k].index);
  }
  EXPECT_NEAR((*plot)[0].NormalQuantile, -1.1503493803760079, 1e-13);  // qnorm(0.125)
  EXPECT_NEAR((*plot)[1].NormalQuantile, 0, 1e-15);
  // Weights 1, 3: the steps are [0, .25) and [.25, 1], their middles .125 and .625.
  const Outcome<std::vector<ProbabilityPoint>> weighted = MakeProbabilityPlot(std::vector<double>{1, 2}, std::vector<double>{1, 3});
  EXPECT_NEAR((*weighted)[0].Probability, 0.125, 1e-15);
  EXPECT_NEAR((*weighted)[1].Probability, 0.625, 1e-15);
  EXPECT_EQ(MakeProbabilityPlot(std::vector<double>{2, -1}, {}, ProbabilityScale::Lognormal).Problem,
            "Value 2 is -1: a lognormal probability plot needs values above 0.");
}

}  // namespace
}  // namespace kardelo
