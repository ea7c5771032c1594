/*
 * Checks leave-one-out cokriging of a first variable from surveys of one to three variables, where
 * NaN marks a value that was not measured. Small builders turn literal rows, CSV files or a fixed
 * number sequence into a SampleSet, and others supply the CoregionalizationModel. A test hands
 * both to CrossValidateCokriging, usually with a Neighbourhood, and reads back rows and a summary,
 * a Problem text, or the Cancelled flag. The expected numbers come from a hand oracle, from gstat
 * results stored as CSV, and from the library's own CrossValidate and detail::CokrigeAt. The first
 * variable sits in Points and the others in MoreValues at the same index, so a builder must grow
 * these vectors together.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>

#include "core/kriging/CrossValidation.h"
#include "core/kriging/detail/Cokriging.h"
#include "tests/support/StopAtCall.h"
#include "tests/support/FixedSequence.h"

namespace kardelo {
namespace {

// KARDELO_SOURCE_DIR has to be a string literal supplied by the build. The data are read from the
// source tree, so that tree must still be there when the tests run.
const std::string kData = std::string(KARDELO_SOURCE_DIR) + "/tests/core/data/";
// NaN compares unequal even to itself, so code that looks for a missing value has to use
// std::isnan rather than ==.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Splits on bare commas with no quoting, so a field cannot contain a comma. An empty field in the
// middle of a line is kept as an empty string, but one after a trailing comma is not produced,
// which makes that row shorter. A file that does not open records a test failure and yields no
// rows, because EXPECT_TRUE does not end the function.
std::vector<std::vector<std::string>> CsvRows(const std::string& path) {
  std::ifstream in(path);
  EXPECT_TRUE(in) << path;
  std::vector<std::vector<std::string>> rows;
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    std::istringstream parts(line);
    for (std::string field; std::getline(parts, field, ',');) fields.push_back(field);
    rows.push_back(fields);
  }
  return rows;
}

// NA is how R writes a missing value. Other text that does not start with a number makes std::stod
// throw, which fails the test that was reading it.
double Number(const std::string& text) { return text == "NA" ? kNaN : std::stod(text); }

// The values replace the matrix's storage as a whole and their count is not checked here, so a
// caller must pass size * size of them: 4 for a 2 by 2 matrix, 9 for a 3 by 3.
SillMatrix Matrix(int size, std::vector<double> values) {
  SillMatrix m(size);
  m.Values = std::move(values);
  return m;
}

// Points (x, y) with each variable's value (NaN: not measured), lines from 1.
SampleSet Survey(const std::vector<std::vector<double>>& rows) {
  SampleSet s;
  // The width of the first row decides the number of variables: {0, 0, 1, 2} has 4 columns, so 2
  // variables and one vector in MoreValues. Rows must exist, have at least 3 columns, and be no
  // narrower than the first. With 3 columns MoreValues stays empty, which is the single-variable
  // case.
  const std::size_t variables = rows.front().size() - 2;
  s.MoreValues.resize(variables - 1);
  for (const std::vector<double>& r : rows) {
    s.Points.push_back({r[0], r[1], r[2]});
    for (std::size_t v = 1; v < variables; ++v) s.MoreValues[v - 1].push_back(r[2 + v]);
  }
  return s;
}

// The model of scripts/cokriging-hand-oracle.py.
CoregionalizationModel HandModel() {
  CoregionalizationModel m;
  m.Variables = {"a", "b"};
  m.Nugget = Matrix(2, {0.1, 0.02, 0.02, 0.2});
  // A spherical covariance is 0 from its range of 60 onwards. The widest spacing in the hand
  // survey is 50, between (30, 0) and (0, 40), so each pair of its points is still correlated and
  // the off-diagonal terms of the system matter.
  m.Structures = {{Model::Spherical, 60.0, Matrix(2, {1.0, 0.5, 0.5, 0.8})}};
  return m;
}

// Its survey: b is not measured at the second point, a not at the fourth.
SampleSet HandSurvey() { return Survey({{0, 0, 1, 2}, {30, 0, 3, kNaN}, {0, 40, 2, 1}, {25, 25, kNaN, 4}}); }

TEST(CrossValidateCokriging, HeterotopicSurveyMatchesABorderedSolve) {
  // scripts/cokriging-hand-oracle.py: line, predicted, variance.
  const double expected[][3] = {{1, 2.743757916090416, 1.1913894027640151},
                                {2, 2.0048199801478495, 1.2622340476745597},
                                {3, 2.1472812314197869, 1.5500443297311217}};
  // No neighbourhood is passed, so the default applies. The fourth point gets no row of its own,
  // but its b value still helps to predict the others.
  const Outcome<CrossValidation> cv = CrossValidateCokriging(HandSurvey(), HandModel());
  ASSERT_TRUE(cv) << cv.Problem;
  ASSERT_EQ(cv->Rows.size(), 3u);  // the fourth point has no primary value
  const double observed[] = {1, 3, 2};
  for (std::size_t k = 0; k < 3; ++k) {
    const CrossValidationRow& r = cv->Rows[k];
    // The oracle table is all doubles, so the line number is cast back before an exact comparison.
    // Observed is compared exactly too, since it is an input handed through and not a computed
    // value.
    EXPECT_EQ(r.Line, static_cast<std::int64_t>(expected[k][0]));
    EXPECT_EQ(r.Observed, observed[k]);
    EXPECT_NEAR(r.Predicted, expected[k][1], 1e-12);
    EXPECT_NEAR(r.Variance, expected[k][2], 1e-12);
    EXPECT_NEAR(r.Residual, observed[k] - expected[k][1], 1e-12);
    EXPECT_NEAR(r.ZScore, (observed[k] - expected[k][1]) / std::sqrt(expected[k][2]), 1e-12);
  }
}

TEST(CrossValidateCokriging, AVariableMeasuredAtOnePointDropsItsConstraintWhereThatPointIsLeftOut) {
  // scripts/cokriging-hand-oracle.py, "one b": line, predicted, variance.
  const double expected[][3] = {{1, 2.1709245786054412, 1.1588374131798671},
                                {2, 0.82212071555889921, 1.0342287812096695},
                                {3, 0.90521216795604487, 1.2555514991195185},
                                {4, 2.2870402882257417, 0.90835927832712171}};
  const Outcome<CrossValidation> cv =
      CrossValidateCokriging(Survey({{0, 0, 1, kNaN}, {30, 0, 3, kNaN}, {0, 40, 2, 1}, {25, 25, 0.5, kNaN}}), HandModel());
  ASSERT_TRUE(cv) << cv.Problem;
  ASSERT_EQ(cv->Rows.size(), 4u);
  for (std::size_t k = 0; k < 4; ++k) {
    EXPECT_EQ(cv->Rows[k].Line, static_cast<std::int64_t>(expected[k][0]));
    EXPECT_NEAR(cv->Rows[k].Predicted, expected[k][1], 1e-12) << k;
    EXPECT_NEAR(cv->Rows[k].Variance, expected[k][2], 1e-12) << k;
  }
}

TEST(CrossValidateCokriging, OneVariableIsOrdinaryKriging) {
  // With a single variable the system is ordinary kriging's: the other
  // solver (the projected system, or Dubrule's formulas when global) agrees.
  SampleSet s = Survey({{0, 0, 1.5}, {30, 5, 3}, {4, 40, 2}, {25, 25, 0.5}, {60, 10, 2.5}, {45, 50, 1}});
  CoregionalizationModel m;
  m.Variables = {"a"};
  m.Nugget = Matrix(1, {0.2});
  m.Structures = {{Model::Exponential, 15.0, Matrix(1, {1.3})}, {Model::Gaussian, 40.0, Matrix(1, {0.4})}};
  // The three neighbourhoods are all points, the 3 nearest, and a radius of 45. Both solvers get
  // the same one, so a difference in how they pick neighbours would show as well as a difference
  // in the solving.
  for (const Neighbourhood& near : {Neighbourhood{}, Neighbourhood{3, std::nullopt}, Neighbourhood{std::nullopt, 45.0}}) {
    const Outcome<CrossValidation> co = CrossValidateCokriging(s, m, near);
    // PairModel(0, 0) takes the first variable's own model out of the coregionalization, so both
    // runs start from the same nugget and structures.
    const Outcome<CrossValidation> ok = CrossValidate(s, m.PairModel(0, 0), near);
    ASSERT_TRUE(co) << co.Problem;
    ASSERT_TRUE(ok) << ok.Problem;
    ASSERT_EQ(co->Rows.size(), ok->Rows.size());
    for (std::size_t i = 0; i < co->Rows.size(); ++i) {
      EXPECT_NEAR(co->Rows[i].Predicted, ok->Rows[i].Predicted, 1e-11) << NeighbourhoodText(near) << " " << i;
      EXPECT_NEAR(co->Rows[i].Variance, ok->Rows[i].Variance, 1e-11) << NeighbourhoodText(near) << " " << i;
    }
  }
}

// The cases of scripts/gstat-cokriging-cv-oracle.R.
struct GstatCase {
  const char* name;
  bool three;        // the first 60 points of lmc-survey.csv; else cokriging_survey.csv
  bool heterotopic;  // its columns ah, bh; else a, b
  Neighbourhood neighbourhood;
};

// Loads the columns that a case asks for. Each branch fills Lines itself, so the rows of the
// result carry the line numbers that the gstat files use and not plain positions.
SampleSet GstatSurvey(const GstatCase& c) {
  SampleSet s;
  if (c.three) {
    const std::vector<std::vector<std::string>> rows = CsvRows(kData + "lmc-survey.csv");
    s.MoreValues.resize(2);
    for (std::size_t r = 0; r < 60; ++r) {
      s.Points.push_back({Number(rows[r][0]), Number(rows[r][1]), Number(rows[r][2])});
      s.MoreValues[0].push_back(Number(rows[r][3]));
      s.MoreValues[1].push_back(Number(rows[r][4]));
      s.Lines.push_back(static_cast<std::int64_t>(r) + 2);
    }
    return s;
  }
  s.MoreValues.resize(1);
  // The value columns come in pairs after line, x and y: a and b at 3 and 4, ah and bh at 5 and 6.
  // Reading first and first + 1 keeps the pair together.
  const std::size_t first = c.heterotopic ? 5 : 3;
  for (const std::vector<std::string>& row : CsvRows(kData + "cokriging_survey.csv")) {
    s.Lines.push_back(std::stoll(row[0]));
    s.Points.push_back({Number(row[1]), Number(row[2]), Number(row[first])});
    s.MoreValues[0].push_back(Number(row[first + 1]));
  }
  return s;
}

// Must stay equal to the model that produced the stored gstat results; changing a sill or a range
// here means generating those files again.
CoregionalizationModel GstatModel(bool three) {
  CoregionalizationModel m;
  if (three) {  // tests/core/data/lmc-truth.csv
    m.Variables = {"Cd", "Ni", "Pb"};
    m.Nugget = Matrix(3, {0.2, 0.05, 0, 0.05, 0.3, 0.02, 0, 0.02, 0.1});
    // These sills are the outer product of (1, 0.8, 0.5) with itself, so the matrix has rank one:
    // positive semi-definite but not definite. The long 0.64000000000000012 is the double nearest
    // to what 0.8 * 0.8 gives in floating point. A check that demanded strict definiteness would
    // refuse this model.
    m.Structures = {{Model::Spherical, 250.0, Matrix(3, {1, 0.8, 0.5, 0.8, 0.64000000000000012, 0.4, 0.5, 0.4, 0.25})},
                    {Model::Spherical, 900.0, Matrix(3, {0.5, -0.3, 0.2, -0.3, 0.6, 0.1, 0.2, 0.1, 0.4})}};
    return m;
  }
  m.Variables = {"a", "b"};
  m.Nugget = Matrix(2, {0.1, 0.03, 0.03, 0.2});
  m.Structures = {{Model::Spherical, 80.0, Matrix(2, {1, 0.6, 0.6, 0.8})}, {Model::Exponential, 10.0, Matrix(2, {0.3, -0.1, -0.1, 0.4})}};
  return m;
}

TEST(CrossValidateCokriging, AgreesWithGstatCv) {
  // In a neighbourhood the first member is the number of nearest points and the second the radius;
  // {} sets neither and uses the whole survey. The names must match the first column of the gstat
  // files letter for letter.
  const GstatCase cases[] = {
      {"two_isotopic_global", false, false, {}},
      {"two_isotopic_nmax8", false, false, {8, std::nullopt}},
      {"two_isotopic_maxdist50", false, false, {std::nullopt, 50.0}},
      {"two_heterotopic_global", false, true, {}},
      {"two_heterotopic_maxdist50", false, true, {std::nullopt, 50.0}},
      {"three_isotopic_nmax10", true, false, {10, std::nullopt}},
      {"three_isotopic_global", true, false, {}},
  };
  std::map<std::string, std::vector<std::vector<std::string>>> expected;
  // Rows are grouped by the case name in column 0, and keep their file order within a case. The
  // comparison below relies on that order, as it pairs rows by index.
  for (auto& row : CsvRows(kData + "cokriging_gstat.csv")) expected[row[0]].push_back(row);
  std::map<std::string, std::vector<std::string>> summaries;
  for (auto& row : CsvRows(kData + "cokriging_summary.csv")) summaries[row[0]] = row;
  // Catches a case present in the stored results but not listed above, or the reverse.
  ASSERT_EQ(expected.size(), std::size(cases));
  // The tolerance is relative for large values and absolute for small ones: 250 may differ by
  // 2.5e-4, while 0.01 may differ by 1e-6. A NaN on either side makes the comparison false, so it
  // counts as a failure.
  const auto close = [](double ours, double theirs) { return std::fabs(ours - theirs) <= 1e-6 * std::max(1.0, std::fabs(theirs)); };
  for (const GstatCase& c : cases) {
    const Outcome<CrossValidation> cv = CrossValidateCokriging(GstatSurvey(c), GstatModel(c.three), c.neighbourhood);
    ASSERT_TRUE(cv) << c.name << ": " << cv.Problem;
    // An unknown name would insert an empty entry here. The size check that follows then stops the
    // test before a row is indexed.
    const auto& rows = expected[c.name];
    ASSERT_EQ(cv->Rows.size(), rows.size()) << c.name;
    double worst = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const CrossValidationRow& r = cv->Rows[i];
      EXPECT_EQ(r.Line, std::stoll(rows[i][1])) << c.name;
      EXPECT_EQ(r.Observed, Number(rows[i][2])) << c.name;
      EXPECT_TRUE(close(r.Predicted, Number(rows[i][3]))) << c.name << " line " << r.Line << ": " << r.Predicted << " " << rows[i][3];
      EXPECT_TRUE(close(r.Variance, Number(rows[i][4]))) << c.name << " line " << r.Line << ": " << r.Variance << " " << rows[i][4];
      EXPECT_TRUE(close(r.ZScore, Number(rows[i][5]))) << c.name << " line " << r.Line;
      worst = std::max({worst, std::fabs(r.Predicted - Number(rows[i][3])), std::fabs(r.Variance - Number(rows[i][4]))});
    }
    const std::vector<std::string>& s = summaries[c.name];
    EXPECT_TRUE(close(cv->Summary.MeanError, Number(s[1]))) << c.name;
    EXPECT_TRUE(close(cv->Summary.Rmse, Number(s[2]))) << c.name;
    EXPECT_TRUE(close(cv->Summary.MeanSquaredZScore, Number(s[3]))) << c.name;
    EXPECT_TRUE(close(cv->Summary.MeanZScore, Number(s[4]))) << c.name;
    ASSERT_TRUE(cv->Summary.Correlation) << c.name;
    EXPECT_TRUE(close(*cv->Summary.Correlation, Number(s[5]))) << c.name;
    // Printed for information only; the largest difference is absolute and is not itself tested.
    std::printf("%s: %zu points, largest difference from gstat %.3g\n", c.name, rows.size(), worst);
  }
}

TEST(CrossValidateCokriging, RefusesWhatCannotBeCokrigedWithAMessage) {
  const SampleSet hand = HandSurvey();
  struct Case {
    const char* name;
    SampleSet samples;
    CoregionalizationModel model;
    Neighbourhood neighbourhood;
    const char* says;
  };
  std::vector<Case> cases;
  // Every case starts from a fresh hand model and applies one change to it, so the refusal can be
  // traced to that change. The text in says need only be a part of the message.
  const auto with = [&](const char* name, const auto& change, const char* says, Neighbourhood near = {}, SampleSet samples = HandSurvey()) {
    CoregionalizationModel m = HandModel();
    change(m);
    cases.push_back({name, std::move(samples), std::move(m), near, says});
  };
  // The determinant is 1 * 0.8 - 1.2 * 1.2 = -0.64, so one eigenvalue is negative. The nugget case
  // after it gives 0.1 * 0.2 - 0.5 * 0.5 = -0.23.
  with("not PSD", [](CoregionalizationModel& m) { m.Structures[0].Sills = Matrix(2, {1, 1.2, 1.2, 0.8}); }, "not positive semi-definite");
  with("nugget not PSD", [](CoregionalizationModel& m) { m.Nugget = Matrix(2, {0.1, 0.5, 0.5, 0.2}); }, "nugget matrix is not positive semi-definite");
  with("unbounded", [](CoregionalizationModel& m) { m.Structures[0].Type = Model::Power; }, "no covariance");
  with("linear", [](CoregionalizationModel& m) { m.Structures[0].Type = Model::Linear; }, "no covariance");
  with("unknown", [](CoregionalizationModel& m) { m.Structures[0].Type = Model::Unknown; }, "no known type");
  with("zero range", [](CoregionalizationModel& m) { m.Structures[0].Range = 0; }, "greater than 0");
  with("NaN sill", [](CoregionalizationModel& m) { m.Structures[0].Sills.Set(0, 1, kNaN); }, "not a number");
  // Writes one entry of the storage directly, leaving its mirror image at 0.5.
  with("asymmetric", [](CoregionalizationModel& m) { m.Structures[0].Sills.Values[1] = 0.4; }, "not symmetric");
  with("wrong size", [](CoregionalizationModel& m) { m.Structures[0].Sills = Matrix(3, std::vector<double>(9, 0.1)); }, "is not 2 by 2");
  with("three variables for two", [](CoregionalizationModel& m) { m.Nugget = Matrix(3, std::vector<double>(9, 0.0)); }, "one model row per variable");
  with("no structure", [](CoregionalizationModel& m) { m.Structures.clear(); }, "no structure");
  // The first variable loses both its nugget and its sill while b keeps its own. Both matrices
  // remain positive semi-definite, so the case gets past that condition and is refused for the
  // missing variance.
  with("flat primary", [](CoregionalizationModel& m) {
    m.Nugget = Matrix(2, {0, 0, 0, 0.2});
    m.Structures[0].Sills = Matrix(2, {0, 0, 0, 0.8});
  }, "sill of 0");
  with("no primary within the radius", [](CoregionalizationModel&) {}, "line 3 has no other measurement of the first variable", {std::nullopt, 31.0});
  with("one primary point", [](CoregionalizationModel&) {}, "only 1", {}, Survey({{0, 0, 1, 2}, {30, 0, kNaN, 3}, {0, 40, kNaN, 1}}));
  with("same place", [](CoregionalizationModel&) {}, "Lines 1 and 3 are at the same place", {}, Survey({{0, 0, 1, 2}, {30, 0, 3, 3}, {0, 0, 2, 1}}));
  with("singular", [](CoregionalizationModel& m) {
    // Variables perfectly correlated, measured at the same points: b is a's double.
    m.Nugget = Matrix(2, {0, 0, 0, 0});
    // Here 1 * 4 - 2 * 2 = 0, so the matrix is semi-definite and allowed. The trouble arises only
    // with the data: with b the double of a at the same points, weight can move from a to b
    // without changing the estimate's variance, and the system has no unique solution.
    m.Structures[0].Sills = Matrix(2, {1, 2, 2, 4});
  }, "singular", {}, Survey({{0, 0, 1, 2}, {30, 0, 3, 6}, {0, 40, 2, 4}, {25, 25, 1, 2}}));
  SampleSet raised = HandSurvey();
  // Four finite elevations for four points are valid in themselves, so the only conflict is with
  // the anisotropy in the plan.
  raised.Elevations = {1, 2, 3, 4};
  with("elevation and an anisotropy in the plan", [](CoregionalizationModel& m) { m.Anis = Anisotropy{30, 0.5}; },
       "An anisotropy in the plan does not apply to points with an elevation", {}, raised);
  SampleSet short_of_elevations = HandSurvey();
  short_of_elevations.Elevations = {1, 2, 3};
  with("elevations short", [](CoregionalizationModel&) {}, "elevations do not match", {}, short_of_elevations);
  SampleSet not_finite = HandSurvey();
  not_finite.Elevations = {1, kNaN, 3, 4};
  with("elevation not a number", [](CoregionalizationModel&) {}, "elevation that is a finite number", {}, not_finite);
  SampleSet stacked = Survey({{0, 0, 1, 2}, {30, 0, 3, 3}, {0, 0, 2, 1}});
  stacked.Elevations = {5, 5, 5};
  with("same place in 3-D", [](CoregionalizationModel&) {}, "Lines 1 and 3 are at the same place", {}, stacked);
  with("bad neighbourhood", [](CoregionalizationModel&) {}, "at least 1", {0, std::nullopt});
  for (const Case& c : cases) {
    const Outcome<CrossValidation> cv = CrossValidateCokriging(c.samples, c.model, c.neighbourhood);
    ASSERT_FALSE(cv) << c.name;
    // A refusal and a stopped run are both false as an Outcome; Cancelled tells them apart.
    EXPECT_FALSE(cv.Cancelled) << c.name;
    EXPECT_NE(cv.Problem.find(c.says), std::string::npos) << c.name << ": " << cv.Problem;
  }
}

// Points with an elevation: the cases of scripts/gstat-cokriging-3d-cv-oracle.R
// (gstat with locations ~x + y + z), an isotropic model at the 3-D lag.
TEST(CrossValidateCokriging, AgreesWithGstatCvIn3d) {
  const struct {
    const char* name;
    bool heterotopic;  // the columns ah, bh; else a, b
    Neighbourhood neighbourhood;
  } cases[] = {
      {"isotopic_global", false, {}},
      {"isotopic_nmax8", false, {8, std::nullopt}},
      {"isotopic_maxdist15", false, {std::nullopt, 15.0}},
      {"heterotopic_global", true, {}},
      {"heterotopic_maxdist15", true, {std::nullopt, 15.0}},
  };
  CoregionalizationModel model;
  model.Variables = {"a", "b"};
  model.Nugget = Matrix(2, {0.1, 0.03, 0.03, 0.2});
  model.Structures = {{Model::Spherical, 30.0, Matrix(2, {1, 0.6, 0.6, 0.8})},
                      {Model::Exponential, 8.0, Matrix(2, {0.3, -0.1, -0.1, 0.4})}};
  std::map<std::string, std::vector<std::vector<std::string>>> expected;
  for (auto& row : CsvRows(kData + "cokriging3d_gstat.csv")) expected[row[0]].push_back(row);
  ASSERT_EQ(expected.size(), std::size(cases));
  const auto close = [](double ours, double theirs) { return std::fabs(ours - theirs) <= 1e-6 * std::max(1.0, std::fabs(theirs)); };
  for (const auto& c : cases) {
    SampleSet s;
    s.MoreValues.resize(1);
    // Elevation takes column 3 in this file, which moves the value pairs one place along from the
    // plan survey: a and b at 4 and 5, ah and bh at 6 and 7.
    const std::size_t first = c.heterotopic ? 6 : 4;
    for (const std::vector<std::string>& row : CsvRows(kData + "cokriging3d_survey.csv")) {
      s.Lines.push_back(std::stoll(row[0]));
      s.Points.push_back({Number(row[1]), Number(row[2]), Number(row[first])});
      s.Elevations.push_back(Number(row[3]));
      s.MoreValues[0].push_back(Number(row[first + 1]));
    }
    const Outcome<CrossValidation> cv = CrossValidateCokriging(s, model, c.neighbourhood);
    ASSERT_TRUE(cv) << c.name << ": " << cv.Problem;
    const auto& rows = expected[c.name];
    ASSERT_EQ(cv->Rows.size(), rows.size()) << c.name;
    double worst = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const CrossValidationRow& r = cv->Rows[i];
      worst = std::max({worst, std::fabs(r.Predicted - Number(rows[i][3])), std::fabs(r.Variance - Number(rows[i][4]))});
      EXPECT_EQ(r.Line, std::stoll(rows[i][1])) << c.name;
      EXPECT_EQ(r.Observed, Number(rows[i][2])) << c.name;
      // Using the line number minus 1 as an index works only while the survey file numbers its
      // rows 1, 2, 3 and so on in order. Rows without a first variable are missing from the
      // result, so the loop index i could not be used instead.
      EXPECT_EQ(r.Z, s.Elevations[static_cast<std::size_t>(r.Line - 1)]) << c.name;
      EXPECT_TRUE(close(r.Predicted, Number(rows[i][3]))) << c.name << " line " << r.Line << ": " << r.Predicted << " " << rows[i][3];
      EXPECT_TRUE(close(r.Variance, Number(rows[i][4]))) << c.name << " line " << r.Line << ": " << r.Variance << " " << rows[i][4];
      EXPECT_TRUE(close(r.ZScore, Number(rows[i][5]))) << c.name << " line " << r.Line;
    }
    std::printf("%s: %zu points, largest difference from gstat %.3g\n", c.name, rows.size(), worst);
  }
}

// The same points with one 3-D anisotropy on every structure
// (scripts/gstat-cokriging-3d-anis-cv-oracle.R: gstat.cv with
// vgm(..., anis = c(60, 330, 20, 0.5, 0.3))).
TEST(CrossValidateCokriging, AgreesWithGstatCvWithA3dAnisotropy) {
  CoregionalizationModel model;
  model.Variables = {"a", "b"};
  model.Nugget = Matrix(2, {0.1, 0.03, 0.03, 0.2});
  model.Structures = {{Model::Spherical, 30.0, Matrix(2, {1, 0.6, 0.6, 0.8})},
                      {Model::Exponential, 8.0, Matrix(2, {0.3, -0.1, -0.1, 0.4})}};
  // The second angle of -30 is the 330 given to gstat, less a full turn of 360.
  model.Anis3d = Anisotropy3d{60, -30, 20, 0.5, 0.3};
  SampleSet s;
  s.MoreValues.resize(1);
  for (const std::vector<std::string>& row : CsvRows(kData + "cokriging3d_survey.csv")) {
    s.Lines.push_back(std::stoll(row[0]));
    s.Points.push_back({Number(row[1]), Number(row[2]), Number(row[4])});
    s.Elevations.push_back(Number(row[3]));
    s.MoreValues[0].push_back(Number(row[5]));
  }
  std::map<std::string, std::vector<std::vector<std::string>>> expected;
  for (auto& row : CsvRows(kData + "cokriging3d_anis_gstat.csv")) expected[row[0]].push_back(row);
  const struct {
    const char* name;
    Neighbourhood neighbourhood;
  } cases[] = {{"global", {}}, {"nmax8", {8, std::nullopt}}};
  const auto close = [](double ours, double theirs) { return std::fabs(ours - theirs) <= 1e-6 * std::max(1.0, std::fabs(theirs)); };
  for (const auto& c : cases) {
    const Outcome<CrossValidation> cv = CrossValidateCokriging(s, model, c.neighbourhood);
    ASSERT_TRUE(cv) << c.name << ": " << cv.Problem;
    const auto& rows = expected[c.name];
    ASSERT_EQ(cv->Rows.size(), rows.size()) << c.name;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const CrossValidationRow& r = cv->Rows[i];
      EXPECT_EQ(r.Line, std::stoll(rows[i][1])) << c.name;
      EXPECT_TRUE(close(r.Predicted, Number(rows[i][3]))) << c.name << " line " << r.Line << ": " << r.Predicted << " " << rows[i][3];
      EXPECT_TRUE(close(r.Variance, Number(rows[i][4]))) << c.name << " line " << r.Line << ": " << r.Variance << " " << rows[i][4];
    }
  }
  // A 3-D anisotropy needs elevations, a usable ellipsoid, and no anisotropy in the plan beside it.
  SampleSet flat = s;
  // The three refusals below each break one condition on a copy, leaving the survey and the model
  // that passed above as they were.
  flat.Elevations.clear();
  const Outcome<CrossValidation> no_z = CrossValidateCokriging(flat, model, {});
  ASSERT_FALSE(no_z);
  EXPECT_NE(no_z.Problem.find("needs points with an elevation"), std::string::npos) << no_z.Problem;
  CoregionalizationModel both = model;
  both.Anis = Anisotropy{45, 0.5};
  EXPECT_FALSE(CrossValidateCokriging(s, both, {}));
  CoregionalizationModel flat_ellipsoid = model;
  flat_ellipsoid.Anis3d->Anis1 = 0;
  EXPECT_FALSE(CrossValidateCokriging(s, flat_ellipsoid, {}));
}

TEST(CrossValidateCokriging, AStoppedRunIsCancelled) {
  std::stop_source source;
  // The stop is requested before the call, so the run meets it at its first check.
  source.request_stop();
  const Outcome<CrossValidation> cv = CrossValidateCokriging(HandSurvey(), HandModel(), {}, source.get_token());
  EXPECT_FALSE(cv);
  EXPECT_TRUE(cv.Cancelled);
}

// `count` points over a square of side 200 by a fixed sequence, with a
// second variable that follows the first; every seventh point lacks the
// second variable and every eleventh the first, so that points hold one or
// two data.
SampleSet Heterotopic(std::size_t count) {
  testing::FixedSequence next(777);
  SampleSet s;
  s.MoreValues.resize(1);
  for (std::size_t i = 0; i < count; ++i) {
    // Separate declarators are evaluated in order, so the draws go to x, y, a and b in a fixed
    // sequence. Four numbers are drawn for each point even when a value is then dropped, so a gap
    // does not shift the points that follow.
    const double x = 200 * next(), y = 200 * next();
    const double a = x / 50 + next(), b = a + 2 * next();
    // The two gaps coincide where i % 11 is 3 and i % 7 is 2, first at i = 58 and then every 77
    // points. Such a point has a position but no value of either variable.
    s.Points.push_back({x, y, i % 11 == 3 ? kNaN : a});
    s.MoreValues[0].push_back(i % 7 == 2 ? kNaN : b);
  }
  return s;
}

TEST(CrossValidateCokriging, EveryOtherPointGivesTheSameBitsOnOneThreadAndOnFour) {
  // 500 points, about 900 data: the factorisation's updates and the blocks
  // of the inverse factor's columns go to several threads.
  const SampleSet s = Heterotopic(500);
  CrossValidationSettings one, four;
  one.Threads = 1;
  four.Threads = 4;
  const Outcome<CrossValidation> a = CrossValidateCokriging(s, HandModel(), {}, {}, {}, one);
  const Outcome<CrossValidation> b = CrossValidateCokriging(s, HandModel(), {}, {}, {}, four);
  ASSERT_TRUE(a) << a.Problem;
  ASSERT_TRUE(b) << b.Problem;
  ASSERT_EQ(a->Rows.size(), b->Rows.size());
  for (std::size_t i = 0; i < a->Rows.size(); ++i) {
    // Exact equality is intended: sharing the work between threads must not change the order of
    // the floating-point operations that lead to a result.
    ASSERT_EQ(a->Rows[i].Predicted, b->Rows[i].Predicted) << i;
    ASSERT_EQ(a->Rows[i].Variance, b->Rows[i].Variance) << i;
  }
  // And the same numbers, to rounding, as some points each solved from the
  // bordered system of all the others' data.
  const detail::CoregionalizationCovariance covariance(HandModel());
  std::size_t row = 0;
  for (std::size_t i = 0; i < s.Points.size(); ++i) {
    // Points without a first variable have no row in the result. Skipping them before row is
    // advanced keeps row in step with a->Rows.
    if (std::isnan(s.Points[i].Value)) continue;
    // Solving each point alone is slow, so only every sixtieth row is checked: 454 of the 500
    // points have a row, which gives 8 solves.
    if (row % 60 == 0) {
      SCOPED_TRACE(i);
      std::vector<detail::CokrigingDatum> others;
      for (std::size_t j = 0; j < s.Points.size(); ++j) {
        const SamplePoint& p = s.Points[j];
        // Leaves out the whole point, its b value as well as its a value, which is what the
        // cross-validation does. The last member of a datum is the index of its variable, and the
        // 0 passed to CokrigeAt asks for the first.
        if (j == i) continue;
        if (!std::isnan(p.Value)) others.push_back({p.X, p.Y, p.Value, 0});
        if (!std::isnan(s.MoreValues[0][j])) others.push_back({p.X, p.Y, s.MoreValues[0][j], 1});
      }
      const std::optional<detail::KrigedValue> alone = detail::CokrigeAt(others, s.Points[i].X, s.Points[i].Y, 0, covariance);
      ASSERT_TRUE(alone);
      EXPECT_NEAR(a->Rows[row].Predicted, alone->Predicted, 1e-8 * (1 + std::fabs(alone->Predicted)));
      EXPECT_NEAR(a->Rows[row].Variance, alone->Variance, 1e-8 * alone->Variance);
    }
    ++row;
  }
}

TEST(CrossValidateCokriging, AStopAskedForDuringTheRunCancelsIt) {
  // The stop is asked for from the progress call: at the first, and (on one
  // thread) a third and two thirds of the way through the calls of a whole
  // run (the covariances, the factorisation, the inverse factor's columns).
  // On three threads only the calling thread reports, after the pieces it
  // happens to take, so how many calls a run makes depends on the threads'
  // timing: there the stop comes at the first call, which every run makes
  // before the factorisation's and the columns' own checks. Nothing is
  // reported after it.
  const SampleSet s = Heterotopic(700);
  for (const unsigned threads : {1u, 3u}) {
    SCOPED_TRACE(threads);
    CrossValidationSettings every;
    every.ProgressInterval = 0;
    every.Threads = threads;
    std::size_t calls = 0;
    // A plain counter is enough because only the calling thread reports progress.
    ASSERT_TRUE(CrossValidateCokriging(s, HandModel(), {}, {}, [&](double) { ++calls; }, every));
    // With at least 6 calls the stops at 1, calls / 3 and 2 * calls / 3 are distinct and fall
    // before the end; for 6 they are 1, 2 and 4.
    ASSERT_GE(calls, 6u);
    std::vector<std::size_t> stops = {1};
    if (threads == 1) stops.insert(stops.end(), {calls / 3, 2 * calls / 3});
    for (const std::size_t at : stops) {
      SCOPED_TRACE(at);
      testing::StopAtCall stop(at);
      const Outcome<CrossValidation> cv = CrossValidateCokriging(s, HandModel(), {}, stop.Token(), stop.Progress(), every);
      EXPECT_TRUE(cv.Cancelled);
      EXPECT_FALSE(cv);
      // A cancelled run carries no message, unlike a refused one.
      EXPECT_EQ(cv.Problem, "");
      EXPECT_EQ(stop.After(), 0u);
    }
  }
}

TEST(CrossValidateCokriging, ARunBeyondItsTimeLimitIsRefusedWithTheEstimate) {
  SampleSet s;
  s.MoreValues.resize(1);
  for (int i = 0; i < 2000; ++i) {
    // The remainder and the integer quotient lay the points on a grid of 200 by 10, so i = 450 is
    // at (50, 2). No two coincide, which would be refused with a different message. Both variables
    // are present everywhere, giving 4000 data.
    s.Points.push_back({static_cast<double>(i % 200), static_cast<double>(i / 200), 1.0 + (i % 7)});
    s.MoreValues[0].push_back(static_cast<double>(i % 5));
  }
  CrossValidationSettings settings;
  settings.TimeLimit = 1.0;
  settings.Threads = 1;
  const Outcome<CrossValidation> cv = CrossValidateCokriging(s, HandModel(), {}, {}, {}, settings);
  ASSERT_FALSE(cv);
  EXPECT_NE(cv.Problem.find("would take about"), std::string::npos) << cv.Problem;
}

}  // namespace
}  // namespace kardelo
