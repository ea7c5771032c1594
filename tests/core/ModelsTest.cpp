/*
 * Checks the sampled model curve and the proposed nugget, sill and range texts against values
 * worked by hand. WithModel and WithBins each build a fresh state, so the tests share nothing. The
 * curve tests read the points that EvaluateModelCurve leaves in that state; the others compare the
 * optional texts that DefaultParameters returns.
 */
#include "core/Models.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "core/NumberFormat.h"

namespace kardelo {
namespace {

// State whose curve samples h = 0, 1, ..., 100 (MaxDistance 100).
AnalysisState WithModel(const std::string& name, double n, double s, double a, double max_distance = 100) {
  AnalysisState state;
  state.ModelName = ModelFromName(name);
  state.NuggetValue = n;
  state.SillValue = s;
  state.RangeValue = a;
  state.MaxDistance = max_distance;
  // The curve is computed once, here. A test that changes a field afterwards has to evaluate
  // again.
  EvaluateModelCurve(state);
  return state;
}

struct ModelCase {
  std::string model;
  // Passed on as nugget, sill and range, but Linear and Power use a as a factor: 2 + 2·3 = 8 and 2
  // + 2·3² = 20, so their sill of 99 plays no part.
  double n, s, a;
  int i;  // curve index = h for MaxDistance 100
  double expected;
};

TEST(EvaluateModelCurve, FormulasAtKnownPoints) {
  // Spherical at h = 5 has h/a = 0.5, so 1 + (5 − 1)(1.5·0.5 − 0.5·0.5³) = 1 + 4·0.6875 = 3.75.
  const ModelCase cases[] = {
      {"Spherical", 1, 5, 10, 5, 3.75},
      {"Spherical", 1, 5, 10, 10, 5},
      {"Spherical", 1, 5, 10, 40, 5},
      {"Exponential", 0, 1, 10, 10, 1 - std::exp(-1.0)},
      {"Gaussian", 0, 1, 10, 10, 1 - std::exp(-1.0)},
      {"Gaussian", 2, 4, 5, 10, 2 + 2 * (1 - std::exp(-4.0))},
      {"Linear", 2, 99, 2, 3, 8},
      {"Power", 2, 99, 2, 3, 20},
  };
  for (const ModelCase& c : cases) {
    SCOPED_TRACE(c.model + " at h = " + std::to_string(c.i));
    const AnalysisState state = WithModel(c.model, c.n, c.s, c.a);
    EXPECT_EQ(state.Curve[c.i].Distance, c.i);
    EXPECT_NEAR(state.Curve[c.i].Semivariance, c.expected, 1e-12);
  }
}

TEST(EvaluateModelCurve, CurveStartsAtTheNugget) {
  const AnalysisState state = WithModel("Spherical", 3, 10, 50);
  EXPECT_EQ(state.Curve[0].Distance, 0);
  EXPECT_EQ(state.Curve[0].Semivariance, 3);
  EXPECT_EQ(state.Curve[100].Distance, 100);
}

TEST(EvaluateModelCurve, ZeroRangeGivesTheSillAndNeverNaN) {
  for (const char* model : {"Spherical", "Exponential", "Gaussian"}) {
    SCOPED_TRACE(model);
    const AnalysisState state = WithModel(model, 1, 7, 0);
    // Starts at 1 because h = 0 with a range of 0 would make h/a the undefined 0/0.
    for (int i = 1; i <= 100; ++i) EXPECT_EQ(state.Curve[i].Semivariance, 7);
    // No bins: every distance is 0, and the formula is not defined there.
    const AnalysisState flat = WithModel(model, 1, 7, 0, 0);
    for (const CurvePoint& p : flat.Curve) EXPECT_TRUE(std::isfinite(p.Semivariance));
  }
}

TEST(EvaluateModelCurve, ExtremeParametersStayFinite) {
  for (const char* model : {"Spherical", "Exponential", "Gaussian", "Power", "Linear"}) {
    SCOPED_TRACE(model);
    // Sill minus nugget overflows a double in the first and third states; in the third, h/a and h²
    // overflow too.
    for (const AnalysisState& state : {WithModel(model, -DBL_MAX, DBL_MAX, 1e300), WithModel(model, 0, 1, -1e-300),
                                        WithModel(model, 1e308, -1e308, 1e-320, 1e308)}) {
      for (const CurvePoint& p : state.Curve) {
        EXPECT_TRUE(std::isfinite(p.Semivariance));
        EXPECT_TRUE(std::isfinite(p.Distance));
      }
    }
  }
}

TEST(EvaluateModelCurve, UnknownNameLeavesSemivariances) {
  AnalysisState state = WithModel("Linear", 0, 0, 2);
  const double before = state.Curve[50].Semivariance;
  state.ModelName = ModelFromName("linear");
  EvaluateModelCurve(state);
  EXPECT_EQ(state.Curve[50].Semivariance, before);
}

AnalysisState WithBins(int count, double max_distance, const std::string& axis_format) {
  AnalysisState state;
  state.BinCount = count;
  state.MaxDistance = max_distance;
  state.AxisFormat = PatternFromName(axis_format);
  // Bins are numbered from 1, so there is one slot more than the count and slot 0 keeps its
  // defaults.
  state.Bins.resize(static_cast<std::size_t>(count) + 1);
  for (int k = 1; k <= count; ++k) state.Bins[k].Semivariance = k;  // bin k has semivariance k
  return state;
}

TEST(DefaultParameters, SillAveragesTheUpperHalfOfTheBins) {
  // The average starts at bin count / 2 in whole numbers, but not below 1. For 10 bins it is (5 +
  // 6 + ... + 10) / 6 = 45 / 6 = 7.5.
  const struct {
    int count;
    std::string sill;
  } cases[] = {
      {10, "7.50"},  // bins 5..10
      {3, "2.00"},   // bins 1..3
      {1, "1.00"},   // bin 1
      {0, "0.00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    const ParameterTexts texts = DefaultParameters(WithBins(c.count, 100, "Standard"), "", "");
    EXPECT_EQ(texts.Nugget, "0");
    // Half the maximum distance.
    EXPECT_EQ(texts.Range, "50");
    EXPECT_EQ(texts.Sill, c.sill);
  }
  EXPECT_EQ(DefaultParameters(WithBins(0, 0, "Standard"), "", "").Range, "0");
}

TEST(DefaultParameters, LargeSillReadsBackAsTheSameNumber) {
  AnalysisState state = WithBins(2, 100, "#,##0");
  state.Bins[1].Semivariance = 2700;
  state.Bins[2].Semivariance = 2700.4;
  // The mean is 2700.2. The text must leave out the thousands separator that the axis pattern
  // would put in.
  EXPECT_EQ(DefaultParameters(state, "", "").Sill, "2700");
}

TEST(DefaultParameters, TypedValuesAreKept) {
  const AnalysisState state = WithBins(10, 100, "Standard");
  ParameterTexts texts = DefaultParameters(state, "2", "0.0");
  // An empty optional means that no text is proposed for that parameter.
  EXPECT_FALSE(texts.Nugget);
  EXPECT_FALSE(texts.Range);
  EXPECT_FALSE(texts.Sill);
  // An empty text and a plain "0" do not hold the defaults back.
  texts = DefaultParameters(state, "", "0");
  EXPECT_EQ(texts.Nugget, "0");
  EXPECT_EQ(texts.Sill, "7.50");
}

}  // namespace
}  // namespace kardelo
