/*
 * Checks the model formulas along three routes: the sampled curve of an AnalysisState, the default
 * parameter texts derived from a variogram's bins, and direct evaluation of nested, anisotropic
 * models. The curve tests go through WithModel, which fills the state and has EvaluateModelCurve
 * write its Curve; the defaults tests build bins with easily averaged values through WithBins.
 * Expected numbers are worked by hand, and degenerate or huge parameters are checked mainly for
 * finite results. The table of names and formulas is tested in between.
 */
#include "core/state/AnalysisState.h"
#include "core/models/Models.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "core/formats/NumberFormat.h"

namespace kardelo {
namespace {

// State whose curve samples h = 0, 1, ..., 100 (MaxDistance 100).
AnalysisState WithModel(const std::string& name, double n, double s, double a, double max_distance = 100) {
  AnalysisState state;
  state.ModelName = ModelFromName(name);
  state.NuggetValue = n;
  state.SillValue = s;
  state.RangeValue = a;
  // The inputs must all be in the state before the evaluation below. The curve has steps of a
  // hundredth of MaxDistance, so the default of 100 makes an index equal its distance.
  state.Result.Grid.MaxDistance = max_distance;
  EvaluateModelCurve(state);
  return state;
}

// The sill s is the total, nugget included. For Linear and Power a is the slope and s is not used,
// which the 99 in their rows shows.
struct ModelCase {
  std::string model;
  double n, s, a;
  int i;  // curve index = h for MaxDistance 100
  double expected;
};

// Spherical with nugget 1, sill 5 and range 10 gives at h = 5: 1 + 4 * (1.5 * 0.5 - 0.5 * 0.125) =
// 1 + 4 * 0.6875 = 3.75. Exponential and Gaussian take a as the plain parameter, without a factor
// 3, so both reach 1 - e^-1 at h = a. Power gives 2 + 2 * 3² = 20.
TEST(EvaluateModelCurve, FormulasAtKnownPoints) {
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

// The curve shows the limit towards 0, so its first point is the nugget, whereas EvaluateModelAt
// gives 0 for a lag of exactly 0.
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
    // With a range of 0 every positive distance lies beyond it and has the full sill. Index 0 is
    // left out because 0 / 0 has no value to expect.
    for (int i = 1; i <= 100; ++i) EXPECT_EQ(state.Curve[i].Semivariance, 7);
    // No bins: every distance is 0, and the formula is not defined there.
    const AnalysisState flat = WithModel(model, 1, 7, 0, 0);
    for (const CurvePoint& p : flat.Curve) EXPECT_TRUE(std::isfinite(p.Semivariance));
  }
}

TEST(EvaluateModelCurve, ExtremeParametersStayFinite) {
  for (const char* model : {"Spherical", "Exponential", "Gaussian", "Power", "Linear"}) {
    SCOPED_TRACE(model);
    // The first state overflows sill minus nugget, the second has a tiny negative range, and the
    // third combines a subnormal range with distances up to 1e308, whose squares overflow.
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
  // This is 2 * 50 = 100 and not 0, so a curve that was reset instead of left alone would be
  // noticed.
  const double before = state.Curve[50].Semivariance;
  state.ModelName = Model::Unknown;
  EvaluateModelCurve(state);
  EXPECT_EQ(state.Curve[50].Semivariance, before);
}

Variogram WithBins(int count, double max_distance) {
  Variogram variogram;
  variogram.Grid.BinCount = count;
  variogram.Grid.MaxDistance = max_distance;
  // Bins are numbered from 1, so the vector has one more element than BinCount and element 0
  // belongs to no bin.
  variogram.Bins.resize(static_cast<std::size_t>(count) + 1);
  for (int k = 1; k <= count; ++k) variogram.Bins[k].Semivariance = k;  // bin k has semivariance k
  return variogram;
}

ParameterTexts DefaultTexts(const Variogram& variogram, const std::string& axis_format, std::string_view nugget,
                            std::string_view sill) {
  return DefaultParameterTexts(variogram, PatternFromName(axis_format), nugget, sill);
}

// Averaging starts at half the bin count, rounded down but at least 1: for 10 bins that is (5 +
// ... + 10) / 6 = 7.5, for 3 bins (1 + 2 + 3) / 3 = 2. No bins give 0 instead of a division by
// zero. The range is half of MaxDistance.
TEST(DefaultParameters, SillAveragesTheUpperHalfOfTheBins) {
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
    const ParameterTexts texts = DefaultTexts(WithBins(c.count, 100), "Standard", "", "");
    EXPECT_EQ(texts.Nugget, "0");
    EXPECT_EQ(texts.Range, "50");
    EXPECT_EQ(texts.Sill, c.sill);
  }
  EXPECT_EQ(DefaultTexts(WithBins(0, 0), "Standard", "", "").Range, "0");
}

// The mean 2700.2 is rounded by the pattern, but its thousands separator must not reach the text,
// which is later read back as a number.
TEST(DefaultParameters, LargeSillReadsBackAsTheSameNumber) {
  Variogram variogram = WithBins(2, 100);
  variogram.Bins[1].Semivariance = 2700;
  variogram.Bins[2].Semivariance = 2700.4;
  EXPECT_EQ(DefaultTexts(variogram, "#,##0", "", "").Sill, "2700");
}

TEST(DefaultParameters, TypedValuesAreKept) {
  const Variogram variogram = WithBins(10, 100);
  ParameterTexts texts = DefaultTexts(variogram, "Standard", "2", "0.0");
  // An unset text means that the field keeps what it has. A typed nugget of 2 holds back all three
  // defaults, the range included.
  EXPECT_FALSE(texts.Nugget);
  EXPECT_FALSE(texts.Range);
  EXPECT_FALSE(texts.Sill);
  // An empty nugget with a sill of 0 counts as nothing typed, so the defaults are filled in.
  texts = DefaultTexts(variogram, "Standard", "", "0");
  EXPECT_EQ(texts.Nugget, "0");
  EXPECT_EQ(texts.Sill, "7.50");
}

TEST(ModelTable, NamesInAnyCaseAndOneRowPerModel) {
  EXPECT_EQ(ModelFromName("spherical"), Model::Spherical);
  EXPECT_EQ(ModelFromName("GAUSSIAN"), Model::Gaussian);
  EXPECT_EQ(ModelFromName("Sph"), Model::Unknown);
  EXPECT_EQ(ModelFromName(""), Model::Unknown);
  // The loop below indexes five rows, so the size has to be certain first.
  ASSERT_EQ(ModelFormulas().size(), 5u);
  // Row i holds the model whose enum value is i + 1; Unknown has no row, and its lookup gives a
  // null pointer.
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(static_cast<int>(ModelFormulas()[i].Id), static_cast<int>(i) + 1);
  EXPECT_EQ(FormulaOf(Model::Unknown), nullptr);
}

// Nested structures and a geometric anisotropy, against hand values.
TEST(EvaluateModel, NestedStructuresAddTheirRises) {
  // Nugget 1, Sph (c 2, a 10) and Exp (c 3, a 5) at h = 5:
  // 1 + 2 * 0.6875 + 3 * (1 - e^-1).
  VariogramModel model{1.0, {{Model::Spherical, 2.0, 10.0, {}}, {Model::Exponential, 3.0, 5.0, {}}}, {}};
  EXPECT_NEAR(EvaluateModel(model, 5), 1 + 2 * 0.6875 + 3 * (1 - std::exp(-1.0)), 1e-15);
  // Far beyond both ranges the structures reach their sills: 1 + 2 + 3 = 6, the same as TotalSill.
  EXPECT_NEAR(EvaluateModel(model, 1e9), 6, 1e-12);
  EXPECT_EQ(model.TotalSill(), 6);
  EXPECT_EQ(EvaluateModelAt(model, 0, 0), 0) << "no nugget at a lag of 0";
}

// The part of a lag across the major axis is divided by the ratio before the range applies.
// Across, 5 / 0.5 = 10 reaches the sill and 2.5 / 0.5 = 5 gives the 0.6875 of half the range. An
// azimuth and its opposite are one axis, so 30° and 210° must agree.
TEST(EvaluateModel, GeometricAnisotropyStretchesTheMinorAxis) {
  // Sph, sill 1, range 10 along 30°, 5 across (ratio 0.5).
  const VariogramModel model{0.0, {{Model::Spherical, 1.0, 10.0, {}}}, Anisotropy{30, 0.5}};
  EXPECT_NEAR(EvaluateModel(model, 5, 30), 0.6875, 1e-15);   // along the major axis
  EXPECT_NEAR(EvaluateModel(model, 5, 210), 0.6875, 1e-15);  // the same axis
  EXPECT_NEAR(EvaluateModel(model, 5, 120), 1.0, 1e-15);     // across: h' = 10, the range
  EXPECT_NEAR(EvaluateModel(model, 2.5, 120), 0.6875, 1e-15);
  // At 60° from the major axis: h' = h sqrt(cos² 60 + sin² 60 / 0.25) = h sqrt(13) / 2.
  EXPECT_NEAR(EvaluateModel(model, 2, 90), 1.5 * std::sqrt(13.0) / 10 - 0.5 * std::pow(std::sqrt(13.0) / 10, 3), 1e-14);
  // A lag vector: (dx, dy) = (sin 120°, cos 120°) * 2.5 lies across.
  EXPECT_NEAR(EvaluateModelAt(model, 2.5 * std::sin(2 * M_PI / 3), 2.5 * std::cos(2 * M_PI / 3)), 0.6875, 1e-12);
  EXPECT_TRUE(model.Anisotropic());
}

}  // namespace
}  // namespace kardelo
