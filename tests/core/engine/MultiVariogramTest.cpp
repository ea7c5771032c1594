#include "core/engine/MultiVariogram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <stop_token>

namespace kardelo {
namespace {

struct GstatRow {
  int First, Second;
  double Azimuth, Edge;
  std::int64_t Pairs;
  double MeanDistance, Semivariance;
};
struct BruteRow {
  int First, Second, Pseudo;
  double Azimuth, Edge;
  std::int64_t Pairs;
  double MeanDistance, Semivariance;
};

#include "MultiVariogramBrute.inc"
#include "MultiVariogramGstat.inc"

template <std::size_t N>
SampleSet SurveyOf(const double (&rows)[N][5], std::size_t variables) {
  SampleSet set;
  set.MoreValues.assign(variables - 1, {});
  for (const auto& row : rows) {
    set.Points.push_back({row[0], row[1], row[2]});
    for (std::size_t v = 1; v < variables; ++v) set.MoreValues[v - 1].push_back(row[2 + v]);
  }
  return set;
}

BinGrid GridOf(double width, double max) { return MakeBinGrid(width, AdjustBinSettings(width, max)); }

const LagBin& BinAt(const VariablePairVariogram& pair, const VariogramOptions& options, double azimuth, double edge, double width) {
  const std::size_t k = static_cast<std::size_t>(std::lround(edge / width));
  if (azimuth < 0) return pair.Result.Bins.at(k);
  for (std::size_t t = 0; t < options.Azimuths.size(); ++t) {
    if (options.Azimuths[t] == azimuth) return pair.Result.Directions.at(t).Bins.at(k);
  }
  ADD_FAILURE() << "no direction " << azimuth;
  return pair.Result.Bins.at(k);
}

// Every non-empty bin of the oracle, and no other bin holds pairs.
template <typename Row, std::size_t N>
void ExpectRows(const MultiVariogram& result, const Row (&rows)[N], double width) {
  std::int64_t expected_pairs = 0, pairs = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.First << "-" << row.Second << " azimuth " << row.Azimuth << " edge " << row.Edge);
    const VariablePairVariogram* pair = result.Find(static_cast<std::size_t>(row.First), static_cast<std::size_t>(row.Second));
    ASSERT_NE(pair, nullptr);
    const LagBin& bin = BinAt(*pair, result.Options, row.Azimuth, row.Edge, width);
    EXPECT_EQ(bin.PairCount, row.Pairs);
    EXPECT_NEAR(bin.MeanDistance, row.MeanDistance, 1e-9 * row.MeanDistance);
    EXPECT_NEAR(bin.Semivariance, row.Semivariance, 1e-9 * std::fabs(row.Semivariance) + 1e-12);
    expected_pairs += row.Pairs;
  }
  for (const VariablePairVariogram& pair : result.Pairs) {
    for (const LagBin& bin : pair.Result.Bins) pairs += bin.PairCount;
    for (const DirectionalBins& d : pair.Result.Directions) {
      for (const LagBin& bin : d.Bins) pairs += bin.PairCount;
    }
  }
  EXPECT_EQ(pairs, expected_pairs);
}

// Direct and cross-variograms of three variables measured at every point,
// omnidirectional and in two directions, against gstat (its double count
// of cross pairs undone in the table).
TEST(CalculateVariograms, MatchesGstatOnThreeVariables) {
  const SampleSet survey = SurveyOf(kSurvey, 3);
  const BinGrid grid = GridOf(kWidth, kCutoff);
  const Outcome<MultiVariogram> omni = CalculateVariograms(survey, grid, {});
  ASSERT_TRUE(omni) << omni.Problem;
  ASSERT_EQ(omni->Pairs.size(), 6u);
  ExpectRows(*omni, kGstatOmni, kWidth);
  // A and C are built with opposite signs: their cross-variogram is negative.
  EXPECT_LT(omni->Find(0, 2)->Result.Bins[3].Semivariance, 0.0);

  VariogramOptions options;
  options.Azimuths = {0, 90};
  options.Tolerance = 22.5;
  const Outcome<MultiVariogram> directions = CalculateVariograms(survey, grid, options);
  ASSERT_TRUE(directions) << directions.Problem;
  // The omnidirectional bins are the same bits with directions binned beside them.
  for (std::size_t e = 0; e < omni->Pairs.size(); ++e) {
    const std::vector<LagBin>& x = omni->Pairs[e].Result.Bins;
    const std::vector<LagBin>& y = directions->Pairs[e].Result.Bins;
    for (std::size_t k = 0; k < x.size(); ++k) {
      EXPECT_EQ(x[k].PairCount, y[k].PairCount);
      EXPECT_EQ(x[k].Semivariance, y[k].Semivariance);
    }
  }
  std::int64_t directional = 0;
  for (const GstatRow& row : kGstatDirections) {
    SCOPED_TRACE(testing::Message() << row.First << "-" << row.Second << " azimuth " << row.Azimuth << " edge " << row.Edge);
    const LagBin& bin = BinAt(*directions->Find(row.First, row.Second), options, row.Azimuth, row.Edge, kWidth);
    EXPECT_EQ(bin.PairCount, row.Pairs);
    EXPECT_NEAR(bin.Semivariance, row.Semivariance, 1e-9 * std::fabs(row.Semivariance));
    directional += row.Pairs;
  }
  std::int64_t counted = 0;
  for (const VariablePairVariogram& pair : directions->Pairs) {
    for (const DirectionalBins& d : pair.Result.Directions) {
      for (const LagBin& bin : d.Bins) counted += bin.PairCount;
    }
  }
  EXPECT_EQ(counted, directional);
}

// gstat's pseudo-cross-variogram of two variables never measured at one
// point: A at the first 30 points, B at the last 30.
TEST(CalculateVariograms, PseudoCrossMatchesGstatForVariablesNeverMeasuredTogether) {
  SampleSet survey = SurveyOf(kSurvey, 2);
  for (std::size_t i = 0; i < survey.size(); ++i) {
    if (i < 30) {
      survey.MoreValues[0][i] = NAN;
    } else {
      survey.Points[i].Value = NAN;
    }
  }
  const Outcome<MultiVariogram> result = CalculateVariograms(survey, GridOf(kWidth, kCutoff), {}, CrossKind::Pseudo);
  ASSERT_TRUE(result) << result.Problem;
  const VariablePairVariogram* pseudo = result->Find(0, 1);
  ASSERT_NE(pseudo, nullptr);
  std::int64_t pairs = 0;
  for (const GstatRow& row : kGstatPseudo) {
    SCOPED_TRACE(testing::Message() << "edge " << row.Edge);
    const LagBin& bin = pseudo->Result.Bins.at(static_cast<std::size_t>(std::lround(row.Edge / kWidth)));
    EXPECT_EQ(bin.PairCount, row.Pairs);
    EXPECT_NEAR(bin.MeanDistance, row.MeanDistance, 1e-9 * row.MeanDistance);
    EXPECT_NEAR(bin.Semivariance, row.Semivariance, 1e-9 * row.Semivariance);
    pairs += row.Pairs;
  }
  EXPECT_EQ(pseudo->Pairs, pairs);
  // The ordinary cross-variogram has no pair at all: no point carries both.
  const Outcome<MultiVariogram> cross = CalculateVariograms(survey, GridOf(kWidth, kCutoff), {}, CrossKind::Cross);
  ASSERT_TRUE(cross);
  EXPECT_EQ(cross->Find(0, 1)->Pairs, 0);
  ASSERT_EQ(cross->Notes.size(), 1u);
  EXPECT_NE(cross->Notes[0].find("variable 1 x variable 2: 0 pairs"), std::string::npos) << cross->Notes[0];
}

// Heterotopic data (variables missing at different points), cross and
// pseudo-cross, omnidirectional and in one direction, against a brute-force
// loop over every ordered pair.
TEST(CalculateVariograms, MatchesABruteForceLoopWithGaps) {
  const SampleSet survey = SurveyOf(kGapSurvey, 3);
  VariogramOptions directional;
  directional.Azimuths = {kGapAzimuth};
  directional.Tolerance = kGapTolerance;
  // Omnidirectional runs take a loop of their own (a pair without gaps filed inline).
  for (const VariogramOptions& options : {directional, VariogramOptions{}}) {
    for (const CrossKind cross : {CrossKind::Cross, CrossKind::Pseudo}) {
      SCOPED_TRACE(testing::Message() << CrossKindName(cross) << (options.Azimuths.empty() ? ", omnidirectional" : ", one direction"));
      const Outcome<MultiVariogram> result = CalculateVariograms(survey, GridOf(kGapWidth, kGapCutoff), options, cross);
      ASSERT_TRUE(result) << result.Problem;
      std::int64_t expected = 0, counted = 0;
      for (const BruteRow& row : kBrute) {
        if (row.First != row.Second && row.Pseudo != (cross == CrossKind::Pseudo)) continue;
        if (row.Azimuth >= 0 && options.Azimuths.empty()) continue;
        SCOPED_TRACE(testing::Message() << row.First << "-" << row.Second << " azimuth " << row.Azimuth << " edge " << row.Edge);
        const LagBin& bin = BinAt(*result->Find(row.First, row.Second), options, row.Azimuth, row.Edge, kGapWidth);
        EXPECT_EQ(bin.PairCount, row.Pairs);
        EXPECT_NEAR(bin.MeanDistance, row.MeanDistance, 1e-9 * row.MeanDistance);
        EXPECT_NEAR(bin.Semivariance, row.Semivariance, 1e-9 * std::fabs(row.Semivariance) + 1e-12);
        expected += row.Pairs;
      }
      for (const VariablePairVariogram& pair : result->Pairs) {
        for (const LagBin& bin : pair.Result.Bins) counted += bin.PairCount;
        for (const DirectionalBins& d : pair.Result.Directions) {
          for (const LagBin& bin : d.Bins) counted += bin.PairCount;
        }
      }
      EXPECT_EQ(counted, expected);
      // The gaps are told, with each variogram's pairs.
      ASSERT_FALSE(result->Notes.empty());
      EXPECT_NE(result->Notes[0].find("not all measured"), std::string::npos) << result->Notes[0];
    }
  }
}

struct HandCase {
  const char* name;
  double w1, w2;  // the second variable at the two points
  CrossKind cross;
  std::int64_t pairs00, pairs11, pairs01;
  double gamma00, gamma11, gamma01;
};

// Two points 5 apart (bin 3 of width 2): z = 1 and 4, w as given.
TEST(CalculateVariograms, TwoPointsByHand) {
  const HandCase cases[] = {
      // (1-4)(3-(-1)) / 2 = -6
      {"both measured", 3, -1, CrossKind::Cross, 1, 1, 1, 4.5, 8, -6},
      // w missing at one end: no pair for w's direct and the cross-variogram
      {"w missing at one end", 3, NAN, CrossKind::Cross, 1, 0, 0, 4.5, 0, 0},
      // residuals z: -1.5, 1.5; w: 2, -2; terms (-1.5 + 2)² and (1.5 - 2)², n = 2
      {"pseudo, both measured", 3, -1, CrossKind::Pseudo, 1, 1, 2, 4.5, 8, 0.125},
      // w only at the first point (residual 0): the term (r_z(b) - r_w(a))² = 1.5²
      {"pseudo, w at one end", 3, NAN, CrossKind::Pseudo, 1, 0, 1, 4.5, 0, 1.125},
  };
  for (const HandCase& c : cases) {
    SCOPED_TRACE(c.name);
    SampleSet set;
    set.Points = {{0, 0, 1}, {3, 4, 4}};
    set.MoreValues = {{c.w1, c.w2}};
    const Outcome<MultiVariogram> result = CalculateVariograms(set, GridOf(2, 10), {}, c.cross);
    ASSERT_TRUE(result) << result.Problem;
    const std::int64_t pairs[] = {c.pairs00, c.pairs11, c.pairs01};
    const double gammas[] = {c.gamma00, c.gamma11, c.gamma01};
    const std::pair<int, int> which[] = {{0, 0}, {1, 1}, {0, 1}};
    for (int t = 0; t < 3; ++t) {
      const VariablePairVariogram* pair = result->Find(which[t].first, which[t].second);
      ASSERT_NE(pair, nullptr);
      EXPECT_EQ(pair->Pairs, pairs[t]);
      EXPECT_EQ(pair->Result.Bins[3].PairCount, pairs[t]);
      EXPECT_DOUBLE_EQ(pair->Result.Bins[3].Semivariance, gammas[t]);
      if (pairs[t] > 0) {
        EXPECT_DOUBLE_EQ(pair->Result.Bins[3].MeanDistance, 5.0);
      }
    }
  }
}

SampleSet RandomSurvey(std::size_t n, std::size_t variables, std::uint32_t seed) {
  std::mt19937_64 random(seed);
  std::uniform_real_distribution<double> place(0, 1000), value(0, 10);
  SampleSet set;
  set.MoreValues.assign(variables - 1, {});
  for (std::size_t i = 0; i < n; ++i) {
    set.Points.push_back({place(random), place(random), value(random)});
    for (std::size_t v = 1; v < variables; ++v) set.MoreValues[v - 1].push_back(value(random));
  }
  return set;
}

bool SameBits(const std::vector<LagBin>& a, const std::vector<LagBin>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t k = 0; k < a.size(); ++k) {
    const double fa[] = {a[k].BinDistance, a[k].MeanDistance, a[k].Semivariance, a[k].SumDistance, a[k].SumSquaredDifference,
                         a[k].SumRootDifference};
    const double fb[] = {b[k].BinDistance, b[k].MeanDistance, b[k].Semivariance, b[k].SumDistance, b[k].SumSquaredDifference,
                         b[k].SumRootDifference};
    if (std::memcmp(fa, fb, sizeof fa) != 0 || a[k].PairCount != b[k].PairCount) return false;
  }
  return true;
}

// One variable: CalculateVariogram's result, bit for bit, whatever the estimator.
TEST(CalculateVariograms, OneVariableIsTheSingleVariogram) {
  const SampleSet set = RandomSurvey(500, 1, 7);
  VariogramOptions options;
  options.Azimuths = {30, 120};
  for (const Estimator estimator : {Estimator::Classical, Estimator::CressieHawkins}) {
    options.Estimate = estimator;
    const Outcome<Variogram> single = CalculateVariogram(set.Points, GridOf(25, 300), options);
    const Outcome<MultiVariogram> multi = CalculateVariograms(set, GridOf(25, 300), options);
    ASSERT_TRUE(single && multi);
    ASSERT_EQ(multi->Pairs.size(), 1u);
    EXPECT_TRUE(SameBits(multi->Pairs[0].Result.Bins, single->Bins));
    for (std::size_t t = 0; t < 2; ++t) EXPECT_TRUE(SameBits(multi->Pairs[0].Result.Directions[t].Bins, single->Directions[t].Bins));
  }
}

// Each direct variogram, of several variables with gaps, is the single
// variogram of the points at which its variable is measured (sums to
// rounding), the robust one included; the robust estimator has no
// cross-variogram and is refused for one.
TEST(CalculateVariograms, DirectVariogramsAreEachVariablesOwn) {
  const SampleSet survey = SurveyOf(kGapSurvey, 3);
  VariogramOptions robust;
  robust.Estimate = Estimator::CressieHawkins;
  const BinGrid grid = GridOf(kGapWidth, kGapCutoff);
  const Outcome<MultiVariogram> refused = CalculateVariograms(survey, grid, robust, CrossKind::Cross);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.Problem.find("Cressie-Hawkins"), std::string::npos);
  EXPECT_FALSE(CalculateVariograms(survey, grid, robust, CrossKind::Pseudo));

  for (const Estimator estimator : {Estimator::Classical, Estimator::CressieHawkins}) {
    VariogramOptions options;
    options.Estimate = estimator;
    const Outcome<MultiVariogram> direct = CalculateVariograms(survey, grid, options, CrossKind::None);
    ASSERT_TRUE(direct) << direct.Problem;
    ASSERT_EQ(direct->Pairs.size(), 3u);
    for (std::size_t v = 0; v < 3; ++v) {
      std::vector<SamplePoint> own;
      for (std::size_t i = 0; i < survey.size(); ++i) {
        if (!std::isnan(survey.ValueOf(v, i))) own.push_back({survey.Points[i].X, survey.Points[i].Y, survey.ValueOf(v, i)});
      }
      std::stable_sort(own.begin(), own.end(), [](const SamplePoint& a, const SamplePoint& b) { return a.X < b.X; });
      const Variogram single = CalculateVariogramReference(own, grid, options);
      const VariablePairVariogram* pair = direct->Find(v, v);
      ASSERT_NE(pair, nullptr);
      for (std::size_t k = 1; k < single.Bins.size(); ++k) {
        EXPECT_EQ(pair->Result.Bins[k].PairCount, single.Bins[k].PairCount);
        EXPECT_NEAR(pair->Result.Bins[k].Semivariance, single.Bins[k].Semivariance, 1e-12 * single.Bins[k].Semivariance);
      }
    }
  }
}

// The sums do not depend on the threads (a run long enough to start them).
TEST(CalculateVariograms, SameBitsOnAnyNumberOfThreads) {
  SampleSet set = RandomSurvey(3000, 3, 11);
  for (std::size_t i = 0; i < set.size(); i += 7) set.MoreValues[1][i] = NAN;
  VariogramOptions options;
  options.Azimuths = {0, 45};
  EngineSettings one, many;
  one.Threads = 1;
  many.Threads = 4;
  const Outcome<MultiVariogram> a = CalculateVariograms(set, GridOf(50, 1500), options, CrossKind::Cross, {}, {}, one);
  const Outcome<MultiVariogram> b = CalculateVariograms(set, GridOf(50, 1500), options, CrossKind::Cross, {}, {}, many);
  ASSERT_TRUE(a && b);
  for (std::size_t e = 0; e < a->Pairs.size(); ++e) {
    EXPECT_TRUE(SameBits(a->Pairs[e].Result.Bins, b->Pairs[e].Result.Bins));
    EXPECT_TRUE(SameBits(a->Pairs[e].Result.Directions[1].Bins, b->Pairs[e].Result.Directions[1].Bins));
  }
}

// Every kernel gives the same bits: the packed loops of two and three
// variables (four partners at a time on AVX2, eight on AVX-512) file each
// pair as the scalar loop does, gaps and all.
TEST(CalculateVariograms, SameBitsWithEveryKernel) {
  for (const std::size_t variables : {std::size_t{2}, std::size_t{3}}) {
    SampleSet set = RandomSurvey(2000, variables, 17);
    for (std::size_t i = 0; i < set.size(); i += 5) set.MoreValues[0][i] = NAN;
    // Gaps in every variable, some at the same points, so that every mix of
    // measured variables at the two ends of a pair occurs.
    for (std::size_t i = 3; i < set.size(); i += 11) set.Points[i].Value = NAN;
    for (std::size_t i = 0; i < set.size(); i += 13) set.MoreValues.back()[i] = NAN;
    for (const CrossKind cross : {CrossKind::Cross, CrossKind::None}) {
      SCOPED_TRACE(testing::Message() << variables << " variables, " << CrossKindName(cross));
      EngineSettings scalar;
      scalar.Kernel = PairKernel::Scalar;
      const Outcome<MultiVariogram> a = CalculateVariograms(set, GridOf(50, 400), {}, cross, {}, {}, scalar);
      ASSERT_TRUE(a);
      for (const PairKernel kernel : {PairKernel::Avx2, PairKernel::Avx512}) {
        if (!KernelAvailable(kernel)) continue;
        EngineSettings packed;
        packed.Kernel = kernel;
        const Outcome<MultiVariogram> b = CalculateVariograms(set, GridOf(50, 400), {}, cross, {}, {}, packed);
        ASSERT_TRUE(b);
        ASSERT_EQ(a->Pairs.size(), b->Pairs.size());
        for (std::size_t e = 0; e < a->Pairs.size(); ++e) EXPECT_TRUE(SameBits(a->Pairs[e].Result.Bins, b->Pairs[e].Result.Bins)) << e;
      }
    }
  }
}

TEST(CalculateVariograms, StopsAndRefusesBeyondTheMemoryLimit) {
  const SampleSet set = RandomSurvey(3000, 3, 5);
  std::stop_source stop;
  stop.request_stop();
  const Outcome<MultiVariogram> stopped = CalculateVariograms(set, GridOf(50, 1500), {}, CrossKind::Cross, {}, stop.get_token());
  EXPECT_TRUE(stopped.Cancelled);
  EXPECT_FALSE(stopped);

  EngineSettings small;
  small.MemoryLimit = VariogramsMemory(set.size(), 3, GridOf(50, 1500), {}, CrossKind::Cross) - 1;
  const Outcome<MultiVariogram> refused = CalculateVariograms(set, GridOf(50, 1500), {}, CrossKind::Cross, {}, {}, small);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.Problem.find("working memory"), std::string::npos) << refused.Problem;
  small.MemoryLimit += 1;
  EXPECT_TRUE(CalculateVariograms(set, GridOf(50, 1500), {}, CrossKind::Cross, {}, {}, small));
}

}  // namespace
}  // namespace kardelo
