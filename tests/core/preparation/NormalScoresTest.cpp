/*
 * Checks the path from sample values to normal scores and back. Values are ranked, with or without
 * declustering weights, and each rank's probability goes through InverseNormalCdf; a table of
 * distinct values and their scores then takes scores back, with separate tail rules beyond its
 * ends. Expected numbers come from scipy, numpy or a separate script. The table must be built
 * before any back-transform, and one test runs the weighted transform through PrepareSamples to
 * tie it to the declustering choice.
 */
#include "core/preparation/NormalScores.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "core/preparation/Declustering.h"
#include "core/preparation/Preparation.h"
#include "core/preparation/ValueStatistics.h"
#include "tests/core/preparation/ClusteredSet.h"

namespace kardelo {
namespace {

using testing::ClusteredSet;

TEST(InverseNormalCdf, AgainstScipy) {
  // scipy.stats.norm.ppf
  const struct {
    double p, x;
  } cases[] = {{0.5, 0.0},
               {0.975, 1.959963984540054},
               {0.025, -1.9599639845400545},
               {1e-10, -6.361340902404056},
               {1 - 1e-10, 6.361340889697422},  // 1 - 1e-10 is not exact in binary
               {0.02425, -1.972961051311885},
               {0.3, -0.5244005127080409}};
  // The tolerance is relative once x exceeds 1 in size and absolute near 0, where a relative one
  // would shrink to nothing.
  for (const auto& c : cases) EXPECT_NEAR(InverseNormalCdf(c.p), c.x, 1e-13 * std::max(1.0, std::abs(c.x))) << c.p;
  // The ends of the probability range map to infinities, and anything outside 0 to 1 is not a
  // number.
  EXPECT_EQ(InverseNormalCdf(0), -INFINITY);
  EXPECT_EQ(InverseNormalCdf(1), INFINITY);
  EXPECT_TRUE(std::isnan(InverseNormalCdf(1.5)));
  // Above 5, Phi(x) is within 3e-7 of 1 and keeps too few digits of x.
  for (double x = -8; x <= 5; x += 0.25) EXPECT_NEAR(InverseNormalCdf(NormalCdf(x)), x, 1e-9 * std::max(1.0, std::abs(x))) << x;
}

TEST(NormalScores, ByRanksWithTiesAveraged) {
  // The lowest value, 8, has rank 1 and probability (1 - 0.5) / 12 = 0.0417, hence -1.73. The two
  // 12s hold ranks 5 and 6, average 5.5, and get 5 / 12 = 0.417, hence -0.21. The half keeps
  // probabilities off 0 and 1, whose scores would be infinite.
  const std::vector<double> z = ValuesOf(ClusteredSet());
  // scipy: norm.ppf((rankdata(z, "average") - 0.5) / n); the two 12s share a score.
  const double expected[] = {-0.8122178014999129, -0.2104283942479247, -1.731664396122245, -0.5485222826980979,
                             -1.1503493803760079, 0.31863936396437514, 0.5485222826980981, 1.1503493803760079,
                             0.10463345561407526, 1.7316643961222453,  0.8122178014999129, -0.2104283942479247};
  const Outcome<std::vector<double>> scores = NormalScores(z);
  ASSERT_TRUE(scores) << scores.Problem;
  for (std::size_t i = 0; i < z.size(); ++i) EXPECT_NEAR((*scores)[i], expected[i], 1e-13) << i;
  const Outcome<NormalScoreTable> table = MakeNormalScoreTable(z);
  EXPECT_EQ(table->Values.size(), 11u);  // twelve values, one tie
}

TEST(NormalScores, WeightedByDeclustering) {
  const SampleSet set = ClusteredSet();
  // The weights sum to 12. For the value 8 nothing lies below, and half its share is 1.5524 / 12 /
  // 2 = 0.0647, whose score is -1.517.
  const std::vector<double> weights = *CellDeclusteringWeights(set, 2.5, 5);
  // The oracle's loop: norm.ppf(weight below + half the weight of the group).
  const double expected[] = {-0.4581768409639214, 0.376763717486451, -1.5166103948762675, -0.11864633375546639,
                             -0.8630768082997791, 0.9502912460153683, 1.1172466278630775, 1.608443435230419,
                             0.8063524037467537,  2.122099718088002,  1.3044990240382084, 0.376763717486451};
  const Outcome<std::vector<double>> scores = NormalScores(ValuesOf(set), weights);
  ASSERT_TRUE(scores) << scores.Problem;
  for (std::size_t i = 0; i < set.size(); ++i) EXPECT_NEAR((*scores)[i], expected[i], 1e-13) << i;

  // Through the preparation: the declustering choice weighs the transform,
  // the points keep their places, and the scores' declustered variance is
  // their weighted one.
  Preparation preparation;
  preparation.Transform.Kind = TransformKind::NormalScores;
  preparation.Declustering = {DeclusteringMethod::Cell, 2.5, 5, {}};
  const Outcome<PreparedSamples> prepared = PrepareSamples(set, preparation);
  ASSERT_TRUE(prepared) << prepared.Problem;
  for (std::size_t i = 0; i < set.size(); ++i) {
    EXPECT_NEAR(prepared->Samples.Points[i].Value, expected[i], 1e-13);
    // Coordinates are compared exactly, because the transform replaces values only.
    EXPECT_EQ(prepared->Samples.Points[i].X, set.Points[i].X);
  }
  EXPECT_EQ(prepared->Weights, weights);
  // Both optional results must be present before the variance is dereferenced below.
  ASSERT_TRUE(prepared->ScoreTable && prepared->DeclusteredVariance);
  // The weighted variance is worked out directly from the expected scores, dividing by the sum of
  // the weights with no correction for sample size.
  double m = 0, w = 0;
  for (std::size_t i = 0; i < set.size(); ++i) m += weights[i] * expected[i], w += weights[i];
  m /= w;
  double v = 0;
  for (std::size_t i = 0; i < set.size(); ++i) v += weights[i] * (expected[i] - m) * (expected[i] - m);
  EXPECT_NEAR(*prepared->DeclusteredVariance, v / w, 1e-12);
  // The text names the transform and the variable; the declustering that is also set does not
  // appear in it.
  EXPECT_EQ(PreparationText(preparation, "Zinc ppm"), "normal scores of Zinc ppm");
  EXPECT_EQ(TransformKindFromName("nscore"), TransformKind::NormalScores);
}

TEST(BackTransform, ReturnsTheValuesAndFollowsTheTails) {
  const std::vector<double> z = ValuesOf(ClusteredSet());
  const NormalScoreTable table = *MakeNormalScoreTable(z);
  // The scores come back to the values.
  const Outcome<std::vector<double>> back = BackTransformScores(table, *NormalScores(z));
  ASSERT_TRUE(back) << back.Problem;
  for (std::size_t i = 0; i < z.size(); ++i) EXPECT_NEAR((*back)[i], z[i], 1e-12) << i;
  // Between the table's scores linear (numpy.interp), beyond them the tails
  // to the default bounds 8 - 3.7 and 45 + 3.7.
  const double probes[] = {-3.0, -1.9, -0.3, 0.0, 0.77, 1.8, 2.5};
  // A linear tail is linear in probability, not in score. At -3 the probability 0.00135 is 0.0324
  // of the 0.0417 at the table's lowest score, so the value is 4.3 + 3.7 x 0.0324 = 4.420.
  const double linear[] = {4.419870945208752, 6.85003051166096, 11.73506884089898, 23.354223635078647,
                           37.35959774073154, 45.50938766277219, 48.14858171907108};
  // The power acts on the fraction of the way up from the tail's lower end. At -3 that is 4.3 +
  // 3.7 x 0.0324^2.5 = 4.3007; at 1.8 it is 45 + 3.7 x 0.138^2.5 = 45.026. The three middle probes
  // lie within the table, so they match the linear list.
  const double power[] = {4.300699008148622, 5.759018693008748, 11.73506884089898, 23.354223635078647,
                          37.35959774073154, 45.02602066967905, 47.47163785321206};
  // The empty bounds ask for the default ones.
  const BackTransformTails power_tails{TailKind::Power, 2.5, {}, {}};
  for (std::size_t k = 0; k < 7; ++k) {
    SCOPED_TRACE(probes[k]);
    EXPECT_NEAR(BackTransform(table, probes[k]), linear[k], 1e-11);
    EXPECT_NEAR(BackTransform(table, probes[k], power_tails), power[k], 1e-11);
  }
  // An infinite score lands on the tail's bound itself.
  EXPECT_NEAR(BackTransform(table, -INFINITY), 4.3, 1e-12);
  EXPECT_NEAR(BackTransform(table, INFINITY), 48.7, 1e-12);
  // Explicit bounds replace the defaults: the upper tail now spans 100 - 45 = 55, and the share of
  // it left above is the ratio of the two upper probabilities.
  EXPECT_NEAR(BackTransform(table, 5, {TailKind::Linear, 1, 0.0, 100.0}), 100 - 55 * (1 - NormalCdf(5)) / (1 - NormalCdf(table.Scores.back())), 1e-9);
  const BackTransformTails bounds = DefaultTails(table, {});
  EXPECT_NEAR(*bounds.Lower, 4.3, 1e-14);
  EXPECT_NEAR(*bounds.Upper, 48.7, 1e-14);
  // The default bound lies a tenth of the spread beyond the data: 1 - 0.1 = 0.9.
  EXPECT_NEAR(*DefaultTails(*MakeNormalScoreTable(std::vector<double>{1, 2}), {}).Lower, 0.9, 1e-15);
  // A tenth of the spread would give 0.05 - 0.495 = -0.445, but data without negative values stop
  // at 0. The next set has a negative value and so may go lower, to -2 - 1 = -3.
  EXPECT_EQ(*DefaultTails(*MakeNormalScoreTable(std::vector<double>{0.05, 5}), {}).Lower, 0.0);  // never below 0
  EXPECT_EQ(*DefaultTails(*MakeNormalScoreTable(std::vector<double>{-2, 8}), {}).Lower, -3.0);
  // One value has no spread, yet its upper bound still lies 0.5 above it.
  EXPECT_EQ(*DefaultTails(*MakeNormalScoreTable(std::vector<double>{5}), {}).Upper, 5.5);
  // Near the limits of double the bounds stop at the largest numbers, and
  // the back-transform stays finite.
  const NormalScoreTable extremes = *MakeNormalScoreTable(std::vector<double>{-1.7e308, 1.7e308});
  EXPECT_EQ(*DefaultTails(extremes, {}).Lower, std::numeric_limits<double>::lowest());
  EXPECT_EQ(*DefaultTails(extremes, {}).Upper, std::numeric_limits<double>::max());
  // Score 0 is midway between the two symmetric scores, so the value is 0, although the difference
  // of the two values is too large for a double.
  EXPECT_EQ(BackTransform(extremes, 0), 0);
}

TEST(BackTransform, VarianceOfAGaussianScore) {
  const NormalScoreTable table = *MakeNormalScoreTable(ValuesOf(ClusteredSet()));
  // scipy.integrate.quad of the back-transform against the normal density,
  // split at the table's kinks; Simpson's rule over them agrees to 1e-6.
  EXPECT_NEAR(*BackTransformedVariance(table, 1.0), 180.54267872451408, 180.5e-6);
  // Halving the argument leaves about three quarters of the variance, not half, because the
  // back-transform is not a straight line.
  EXPECT_NEAR(*BackTransformedVariance(table, 0.5), 135.66477940004324, 135.7e-6);
  // A score that does not vary gives a constant value, so the result is exactly 0.
  EXPECT_EQ(*BackTransformedVariance(table, 0.0), 0.0);
  EXPECT_FALSE(BackTransformedVariance(table, -1));
}

TEST(BackTransform, Refusals) {
  const NormalScoreTable table = *MakeNormalScoreTable(std::vector<double>{1, 2, 3});
  // The score 0 is an ordinary one, so each refusal below comes from the table or the tails, not
  // from the scores.
  const std::vector<double> scores{0};
  EXPECT_EQ(BackTransformScores({}, scores).Problem, "There is no normal-score table to take scores back with.");
  // The tails list kind, power, lower bound and upper bound. A lower bound of 1.5 would lie above
  // the smallest value, 1, and the tail would run backwards.
  EXPECT_EQ(BackTransformScores(table, scores, {TailKind::Linear, 1, 1.5, {}}).Problem,
            "The lower tail's bound must be a finite number at most the smallest value, 1.");
  EXPECT_EQ(BackTransformScores(table, scores, {TailKind::Linear, 1, {}, 2.5}).Problem,
            "The upper tail's bound must be a finite number at least the largest value, 3.");
  EXPECT_EQ(BackTransformScores(table, scores, {TailKind::Power, 0, {}, {}}).Problem,
            "A power tail needs a power that is a finite number above 0.");
  EXPECT_EQ(TailKindFromName("power"), TailKind::Power);
  EXPECT_FALSE(TailKindFromName("hyperbolic"));
}

}  // namespace
}  // namespace kardelo
