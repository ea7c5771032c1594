/*
 * Tests the steps a sample set goes through before use: TransformValues maps the values, FitTrend
 * fits a plane or quadratic surface in x and y, RemoveTrend leaves the residuals, and
 * PrepareSamples applies transform and trend in that order. Fits are compared with stored
 * reference coefficients and with NormalEquations, a separate solver kept here. Refusals come back
 * as an Outcome that tests false and carries a Problem, whose wording is compared in full. The
 * remaining tests cover the texts that describe a preparation and the names of the kinds.
 */
#include "core/preparation/Preparation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <random>
#include <sstream>

#include "core/formats/NumberFormat.h"
#include "core/reading/SampleReader.h"

namespace kardelo {
namespace {

SampleSet Of(std::vector<SamplePoint> points, std::vector<std::int64_t> lines = {}) {
  SampleSet set;
  set.Points = std::move(points);
  set.Lines = std::move(lines);
  return set;
}

TEST(TransformValues, TransformsEachValueAndKeepsPlacesAndLines) {
  const SampleSet samples = Of({{1, 2, 100}, {3, 4, 0.5}, {5, 6, 150}, {7, 8, 151}}, {4, 2, 9, 1});
  const struct {
    // The second field is the indicator's threshold; rows of other kinds pass 0. The expected
    // values follow the order of the samples.
    ValueTransform transform;
    double expected[4];
  } cases[] = {
      {{TransformKind::None, 0}, {100, 0.5, 150, 151}},
      {{TransformKind::Log, 0}, {4.605170185988091, -0.6931471805599453, 5.0106352940962555, 5.017279836814924}},
      {{TransformKind::Log10, 0}, {2, -0.3010299956639812, 2.1760912590556813, 2.1789769472931693}},
      {{TransformKind::Indicator, 150}, {1, 1, 0, 0}},  // 1 below the threshold; at it, 0
      {{TransformKind::Indicator, -1}, {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(TransformKindName(c.transform.Kind));
    const Outcome<SampleSet> out = TransformValues(samples, c.transform);
    ASSERT_TRUE(out) << out.Problem;
    ASSERT_EQ(out->size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
      // The tolerance is relative above 1 and absolute below it: 5e-15 for log(150) = 5.01, but
      // 1e-15 for log(0.5) = -0.69.
      EXPECT_NEAR(out->Points[i].Value, c.expected[i], 1e-15 * std::max(1.0, std::fabs(c.expected[i])));
      EXPECT_EQ(out->Points[i].X, samples.Points[i].X);
      EXPECT_EQ(out->LineOf(i), samples.LineOf(i));
    }
  }
}

TEST(TransformValues, ALogarithmOfZeroOrLessNamesTheFirstSuchLineInTheFile) {
  // Sorted by x, the point of line 3 comes after that of line 7.
  const SampleSet samples = Of({{1, 0, 5}, {2, 0, -2.5}, {3, 0, 0}, {4, 0, 1}}, {1, 7, 3, 2});
  for (const TransformKind kind : {TransformKind::Log, TransformKind::Log10}) {
    const Outcome<SampleSet> out = TransformValues(samples, {kind, 0});
    EXPECT_FALSE(out);
    EXPECT_EQ(out.Problem, "Line 3 holds the value 0, which has no logarithm: a log transform needs values above 0.");
  }
  const Outcome<SampleSet> negative = TransformValues(Of({{0, 0, 1}, {0, 1, -2.5}}), {TransformKind::Log, 0});
  EXPECT_EQ(negative.Problem, "Line 2 holds the value -2.5, which has no logarithm: a log transform needs values above 0.");
  // Comparisons with NaN are false, so such a threshold could not split the values; it is refused
  // although the sample itself is fine.
  const Outcome<SampleSet> threshold = TransformValues(Of({{0, 0, 1}}), {TransformKind::Indicator, std::nan("")});
  EXPECT_EQ(threshold.Problem, "The indicator threshold must be a finite number.");
}

// An independent least squares: the normal equations in long double, solved
// by Gaussian elimination, in raw x and y. Returns b0, b1, ...
std::vector<double> NormalEquations(const SampleSet& samples, std::size_t terms) {
  // Each row holds one equation, with its right-hand side in the extra last column, so elimination
  // updates both sides together.
  std::vector<std::vector<long double>> a(terms, std::vector<long double>(terms + 1, 0.0L));
  for (const SamplePoint& p : samples.Points) {
    const long double x = p.X, y = p.Y;
    // The order must match TrendSurface::Coefficients for a trend in the plan. The first 3 entries
    // make a plane and all 6 a quadratic, so terms may not exceed 6.
    const long double row[6] = {1, x, y, x * x, x * y, y * y};
    for (std::size_t i = 0; i < terms; ++i) {
      for (std::size_t j = 0; j < terms; ++j) a[i][j] += row[i] * row[j];
      a[i][terms] += row[i] * p.Value;
    }
  }
  // There is no row exchange, so each pivot a[c][c] must be non-zero: call this only with points
  // that determine the surface.
  for (std::size_t c = 0; c < terms; ++c) {
    for (std::size_t r = c + 1; r < terms; ++r) {
      const long double f = a[r][c] / a[c][c];
      for (std::size_t k = c; k <= terms; ++k) a[r][k] -= f * a[c][k];
    }
  }
  std::vector<double> b(terms);
  std::vector<long double> solved(terms);
  // Back substitution runs from the last unknown to the first, because row r needs the solved
  // values after it. The test r-- > 0 lets the unsigned index reach 0 and stop without wrapping.
  // Later rows use the long double values in solved, so rounding to double touches only the
  // returned copy.
  for (std::size_t r = terms; r-- > 0;) {
    long double v = a[r][terms];
    for (std::size_t k = r + 1; k < terms; ++k) v -= a[r][k] * solved[k];
    solved[r] = v / a[r][r];
    b[r] = static_cast<double>(solved[r]);
  }
  return b;
}

TEST(FitTrend, AgreesWithRsLmAndAnIndependentLeastSquares) {
  // R's lm on the survey of scripts/gstat-cv-oracle.R: log(z) ~ x + y and
  // z ~ x + y + x^2 + x y + y^2.
  Outcome<ReadResult> read = ReadSampleFile(std::string(KARDELO_SOURCE_DIR) + "/tests/core/data/cv_survey.txt");
  ASSERT_TRUE(read);
  const SampleSet logs = *TransformValues(read->Samples, {TransformKind::Log, 0});
  std::ifstream in(std::string(KARDELO_SOURCE_DIR) + "/tests/core/data/cv_trend.csv");
  std::string line;
  // Skips the header row, which has no number for std::stod to read.
  std::getline(in, line);
  std::vector<double> linear, quadratic;
  // The coefficient is the text after the last comma. Rows starting with "log_linear," go to
  // linear and other rows to quadratic, in file order, which must therefore be the order of the
  // fitted terms.
  while (std::getline(in, line)) {
    (line.rfind("log_linear,", 0) == 0 ? linear : quadratic).push_back(std::stod(line.substr(line.rfind(',') + 1)));
  }
  // If the file cannot be opened both vectors are empty, and these counts stop the test before it
  // compares nothing.
  ASSERT_EQ(linear.size(), 3u);
  ASSERT_EQ(quadratic.size(), 6u);
  const struct {
    const char* name;
    const SampleSet& samples;
    TrendKind kind;
    const std::vector<double>& lm;
  } cases[] = {{"linear", logs, TrendKind::Linear, linear}, {"quadratic", read->Samples, TrendKind::Quadratic, quadratic}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome<TrendSurface> trend = FitTrend(c.samples, c.kind);
    ASSERT_TRUE(trend) << trend.Problem;
    ASSERT_EQ(trend->Coefficients.size(), c.lm.size());
    for (std::size_t k = 0; k < c.lm.size(); ++k) EXPECT_NEAR(trend->Coefficients[k], c.lm[k], 1e-9 * std::fabs(c.lm[k])) << k;
    // The residuals are checked against values computed from the stored coefficients, not from the
    // fitted ones, so RemoveTrend is tested independently of the trend it was given.
    const SampleSet residuals = RemoveTrend(c.samples, *trend);
    for (std::size_t i = 0; i < c.samples.size(); ++i) {
      const SamplePoint& p = c.samples.Points[i];
      double fitted = 0;
      const double terms[6] = {1, p.X, p.Y, p.X * p.X, p.X * p.Y, p.Y * p.Y};
      for (std::size_t k = 0; k < c.lm.size(); ++k) fitted += c.lm[k] * terms[k];
      EXPECT_NEAR(residuals.Points[i].Value, p.Value - fitted, 1e-11);
      EXPECT_EQ(residuals.Points[i].X, p.X);
    }
  }
}

TEST(FitTrend, KeepsItsDigitsFarFromTheOrigin) {
  // Map coordinates (UTM-like: 500 km east, 5,000 km north) and a surface
  // known exactly plus noise: the residuals agree with the normal equations
  // solved in long double about the centre, and the coefficients with
  // those solved in raw x and y.
  std::mt19937 random(4);
  std::uniform_real_distribution<double> unit(0, 1);
  SampleSet samples;
  for (int i = 0; i < 200; ++i) {
    const double x = 500000 + 2000 * unit(random), y = 5000000 + 3000 * unit(random);
    // u runs from -1 to 1 and v from -1.5 to 1.5, which keeps the terms of the surface similar in
    // size.
    const double u = (x - 501000) / 1000, v = (y - 5001500) / 1000;
    // The noise keeps the residuals away from zero, so the comparison below has something to
    // measure. It does not depend on the particular random draws, since both fits use the same
    // points.
    samples.Points.push_back({x, y, 12 + 3 * u - 2 * v + 0.5 * u * u - 0.25 * u * v + v * v + 0.1 * unit(random)});
  }
  // Moving the origin changes the coefficients but not the fitted values, because a shifted plane
  // or quadratic is still one. Residuals from the two coordinate systems can therefore be compared
  // directly. The subtraction itself adds no rounding, as each coordinate is within a factor of
  // two of its centre.
  SampleSet centred = samples;
  for (SamplePoint& p : centred.Points) {
    p.X -= 501000;
    p.Y -= 5001500;
  }
  for (const auto& [kind, terms] : {std::pair{TrendKind::Linear, std::size_t{3}}, std::pair{TrendKind::Quadratic, std::size_t{6}}}) {
    SCOPED_TRACE(TrendKindName(kind));
    const Outcome<TrendSurface> trend = FitTrend(samples, kind);
    ASSERT_TRUE(trend) << trend.Problem;
    const std::vector<double> about_centre = NormalEquations(centred, terms);
    const SampleSet residuals = RemoveTrend(samples, *trend);
    for (std::size_t i = 0; i < samples.size(); ++i) {
      const SamplePoint& p = centred.Points[i];
      const double t[6] = {1, p.X, p.Y, p.X * p.X, p.X * p.Y, p.Y * p.Y};
      double fitted = 0;
      for (std::size_t k = 0; k < terms; ++k) fitted += about_centre[k] * t[k];
      EXPECT_NEAR(residuals.Points[i].Value, p.Value - fitted, 1e-9);
    }
    const std::vector<double> raw = NormalEquations(samples, terms);
    // Only the plane's raw coefficients are compared. With y near 5e6, y * y is near 2.5e13 and
    // its square in the normal matrix near 6e26, so solving the quadratic in raw coordinates loses
    // many digits to cancellation.
    if (kind == TrendKind::Linear) {
      for (std::size_t k = 0; k < terms; ++k) EXPECT_NEAR(trend->Coefficients[k], raw[k], 1e-7 * std::fabs(raw[k])) << k;
    }
  }
}

TEST(FitTrend, RefusesPointsThatDoNotDetermineTheSurface) {
  const std::string linear = "A linear trend cannot be fitted to these points: there are fewer than 3, or they all lie on one line.";
  const std::string quadratic =
      "A quadratic trend cannot be fitted to these points: there are fewer than 6, or they all lie on one line or one conic (a circle, "
      "for example).";
  // Twelve steps of 0.5236 radians make one full turn of radius 50. Twelve points are more than
  // the 6 needed, so the refusal has to come from their shape. Rounding puts them slightly off the
  // circle, so an exact test for a zero pivot would not be enough.
  SampleSet circle;
  for (int i = 0; i < 12; ++i) circle.Points.push_back({1e5 + 50 * std::cos(i * 0.5236), 2e5 + 50 * std::sin(i * 0.5236), 1.0 * i});
  const struct {
    const char* name;
    SampleSet samples;
    TrendKind kind;
    std::string problem;
  } cases[] = {
      {"two points", Of({{0, 0, 1}, {1, 1, 2}}), TrendKind::Linear, linear},
      {"a transect", Of({{0, 0, 1}, {1, 2, 2}, {2, 4, 0}, {3, 6, 5}}), TrendKind::Linear, linear},
      {"one place", Of({{5, 5, 1}, {5, 5, 2}, {5, 5, 3}}), TrendKind::Linear, linear},
      {"five points", Of({{0, 0, 1}, {1, 0, 2}, {0, 1, 0}, {1, 1, 5}, {2, 3, 1}}), TrendKind::Quadratic, quadratic},
      {"a circle", circle, TrendKind::Quadratic, quadratic},
  };
  // The transect lies on y = 2x, and "one place" has the 3 points a plane needs but in a single
  // spot; both get the same message as too few points.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome<TrendSurface> trend = FitTrend(c.samples, c.kind);
    EXPECT_FALSE(trend);
    EXPECT_EQ(trend.Problem, c.problem);
  }
  // The circle determines a linear trend.
  EXPECT_TRUE(FitTrend(circle, TrendKind::Linear));
}

TEST(PrepareSamples, TransformsFirstThenRemovesTheTrendOfTheTransformedValues) {
  // log10 z = 1 + 2x - y exactly: no residual is left.
  SampleSet samples;
  // The values at the four corners are 10, 1000, 1 and 100. They lie on no plane, but their
  // logarithms 1, 3, 0 and 2 do, so zero residuals are possible only if the transform runs before
  // the fit.
  for (const auto& [x, y] : {std::pair{0.0, 0.0}, {1.0, 0.0}, {0.0, 1.0}, {1.0, 1.0}, {0.5, 0.25}}) {
    samples.Points.push_back({x, y, std::pow(10.0, 1 + 2 * x - y)});
  }
  const Preparation preparation{{TransformKind::Log10, 0}, TrendKind::Linear, {}};
  const Outcome<PreparedSamples> prepared = PrepareSamples(samples, preparation);
  ASSERT_TRUE(prepared) << prepared.Problem;
  ASSERT_TRUE(prepared->Trend);
  const double expected[] = {1, 2, -1};
  for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(prepared->Trend->Coefficients[k], expected[k], 1e-13);
  for (const SamplePoint& p : prepared->Samples.Points) EXPECT_NEAR(p.Value, 0, 1e-13);
  // Four digits hide the rounding error in the fitted coefficients, and the negative one is
  // written as a subtraction.
  EXPECT_EQ(TrendEquation(preparation, *prepared->Trend, "Zinc ppm", 4), "log10(Zinc ppm) = 1 + 2 x - 1 y");

  // A value the transform refuses stops the preparation.
  samples.Points[2].Value = 0;
  EXPECT_EQ(PrepareSamples(samples, preparation).Problem,
            "Line 3 holds the value 0, which has no logarithm: a log transform needs values above 0.");
}

TEST(PreparationText, SaysWhatWasApplied) {
  const struct {
    Preparation preparation;
    const char* text;
  } cases[] = {
      {{}, "Zinc ppm"},
      {{{TransformKind::Log, 0}, TrendKind::Linear, {}}, "log(Zinc ppm), linear trend removed"},
      {{{TransformKind::Log10, 0}, TrendKind::None, {}}, "log10(Zinc ppm)"},
      {{{TransformKind::Indicator, 150}, TrendKind::None, {}}, "I(Zinc ppm < 150)"},
      {{{TransformKind::Indicator, -0.25}, TrendKind::Quadratic, {}}, "I(Zinc ppm < -0.25), quadratic trend removed"},
      {{{TransformKind::None, 0}, TrendKind::Quadratic, {}}, "Zinc ppm, quadratic trend removed"},
  };
  // The text follows the order of application: the transform wraps the name, then the removed
  // trend is added. A default Preparation leaves the bare name.
  for (const auto& c : cases) EXPECT_EQ(PreparationText(c.preparation, "Zinc ppm"), c.text);
}

// A description that already names the transform names it once.
TEST(TransformedName, NamesTheTransformOnce) {
  // A name is kept only if one call of the same transform encloses it entirely. "log(a) - log(b)"
  // starts and ends like a call, but its first bracket closes early, so it is wrapped. Case is
  // ignored and ln counts as log, while log10 does not, and empty brackets do not count as a call.
  const struct {
    TransformKind kind;
    const char* name;
    const char* text;
  } cases[] = {
      {TransformKind::Log, "log(zinc)", "log(zinc)"},        {TransformKind::Log, "Log(Zinc ppm)", "Log(Zinc ppm)"},
      {TransformKind::Log, "ln(zinc)", "ln(zinc)"},          {TransformKind::Log, "log10(zinc)", "log(log10(zinc))"},
      {TransformKind::Log, "logzinc", "log(logzinc)"},       {TransformKind::Log, "log(a) - b", "log(log(a) - b)"},
      {TransformKind::Log10, "log10(zinc)", "log10(zinc)"},  {TransformKind::Log10, "log(zinc)", "log10(log(zinc))"},
      {TransformKind::Log, "log()", "log(log())"},           {TransformKind::Log, "log(a) - log(b)", "log(log(a) - log(b))"},
      {TransformKind::Log, "log((a + b) / 2)", "log((a + b) / 2)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TransformedName({c.kind, 0}, c.name), c.text);
  }
}

TEST(TrendFormula, WritesSignsBetweenTerms) {
  TrendSurface trend;
  trend.Kind = TrendKind::Quadratic;
  // Covers a leading minus, rounding to 4 digits, exponent notation and negative zero, whose sign
  // is still written, giving "- 0 x y".
  trend.Coefficients = {-1.5, 0.25, -0.000123456789, 2e-9, -0.0, 3};
  EXPECT_EQ(TrendFormula(trend, 4), "-1.5 + 0.25 x - 0.0001235 y + 2e-09 x^2 - 0 x y + 3 y^2");
  // A default surface has no terms to write, and the formula is "0" rather than an empty text.
  EXPECT_EQ(TrendFormula(TrendSurface{}), "0");
}

TEST(TransformAndTrendNames, ReadBackAsTheirKinds) {
  // The kinds are listed by hand, so a new kind is covered only once it is added to these loops.
  for (const TransformKind kind : {TransformKind::None, TransformKind::Log, TransformKind::Log10, TransformKind::Indicator}) {
    EXPECT_EQ(TransformKindFromName(TransformKindName(kind)), kind);
  }
  for (const TrendKind kind : {TrendKind::None, TrendKind::Linear, TrendKind::Quadratic}) EXPECT_EQ(TrendKindFromName(TrendKindName(kind)), kind);
  // An unknown name gives an empty result, not a default such as None, so a caller can tell the
  // two apart.
  EXPECT_FALSE(TransformKindFromName("sqrt"));
  EXPECT_FALSE(TrendKindFromName("cubic"));
}

}  // namespace
}  // namespace kardelo
