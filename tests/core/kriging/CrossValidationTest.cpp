/*
 * Checks leave-one-out cross-validation by ordinary kriging against three kinds of reference:
 * results of gstat read from CSV files, a plain dense solve of one system for each point checked,
 * and small surveys worked by hand. NeighboursOf picks the points that a place is kriged from and
 * DenseSolve weighs them, so a row of CrossValidate can be compared with a slow but simple
 * calculation of the same numbers. The later tests cover refusals and their messages, cancelling,
 * progress reports and the limits on time and memory. The random surveys come from Scattered,
 * whose seed fixes the points within one standard library.
 */
#include "core/kriging/CrossValidation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <map>
#include <random>
#include <sstream>

#include "core/reading/SampleReader.h"
#include "core/preparation/Transforms.h"
#include "core/kriging/detail/OrdinaryKriging.h"
#include "tests/support/StopAtCall.h"

namespace kardelo {
namespace {

// Ends in a slash, so a file name is appended as it stands.
const std::string kData = std::string(KARDELO_SOURCE_DIR) + "/tests/core/data/";

// The fields of each line of a CSV file after its header.
std::vector<std::vector<std::string>> CsvRows(const std::string& path) {
  std::ifstream in(path);
  // EXPECT rather than ASSERT, which cannot be used in a function that returns a value. After a
  // failed opening the reads below fail too and the result is empty.
  EXPECT_TRUE(in) << path;
  std::vector<std::vector<std::string>> rows;
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    std::istringstream parts(line);
    // A plain split that knows nothing of quotes. An empty field in the middle is kept, but one at
    // the end of the line is lost: "a,,b" gives three fields and "a,b," gives two.
    for (std::string field; std::getline(parts, field, ',');) fields.push_back(field);
    rows.push_back(fields);
  }
  return rows;
}

SampleSet Survey() {
  Outcome<ReadResult> read = ReadSampleFile(kData + "cv_survey.txt");
  EXPECT_TRUE(read) << read.Problem;
  // The samples are moved out of the local result. A failed reading gives an empty set, after the
  // failure has been recorded above.
  return read ? std::move(read->Samples) : SampleSet{};
}

// The tolerance is relative for references above 1 in size and absolute below that, so a reference
// near 0 does not demand an impossible closeness. At 1e-9, a reference of 200 allows 2e-7 and one
// of 0.01 allows 1e-9.
void ExpectClose(double ours, double theirs, double tolerance, const char* what) {
  EXPECT_NEAR(ours, theirs, tolerance * std::max(1.0, std::fabs(theirs))) << what;
}

Structure Of(Model type, double partialSill, double range, std::optional<Anisotropy> anis = std::nullopt) {
  return Structure{type, partialSill, range, anis};
}

// The cases of scripts/gstat-cv-oracle.R whose variable is z or log(z),
// with the model of each in this program's terms (gstat's vgm(psill, model,
// range, nugget); its linear slope s is 0.5 a^2 here).
struct GstatCase {
  // Must equal the first column of both CSV files, which are looked up by it.
  const char* name;
  VariogramModel model;
  Neighbourhood neighbourhood;
  bool logarithm = false;
};

TEST(CrossValidate, AgreesWithGstatKrigeCv) {
  // ClassicModel takes the nugget, the whole sill and the range, whereas Of takes a partial sill.
  // Nugget 2 and sill 12 here mean a structure that adds 10.
  const VariogramModel spherical = ClassicModel(Model::Spherical, 2, 12, 80);
  // An empty neighbourhood means all other points. The linear case has the range sqrt(0.4), which
  // stands for a slope of 0.5 * 0.4 = 0.2.
  const GstatCase cases[] = {
      {"sph_global", spherical, {}},
      {"exp_anis_global", {1, {Of(Model::Exponential, 12, 30)}, Anisotropy{30, 0.5}}, {}},
      {"sph_nmax10", spherical, {10, std::nullopt}},
      {"sph_maxdist60", spherical, {std::nullopt, 60.0}},
      {"sph_nmax8_maxdist60", spherical, {8, 60.0}},
      {"gau_nmax12", ClassicModel(Model::Gaussian, 1, 11, 40), {12, std::nullopt}},
      {"lin_global", {1, {Of(Model::Linear, 0, std::sqrt(0.4))}, std::nullopt}, {}},
      {"log_sph_global", ClassicModel(Model::Spherical, 0.01, 0.11, 70), {}, true},
  };
  // Grouped by case with the order of the file kept inside each group, since row i is later paired
  // with row i of the result.
  std::map<std::string, std::vector<std::vector<std::string>>> expected;
  for (auto& row : CsvRows(kData + "cv_gstat.csv")) expected[row[0]].push_back(row);
  std::map<std::string, std::vector<std::string>> summaries;
  for (auto& row : CsvRows(kData + "cv_gstat_summary.csv")) summaries[row[0]] = row;
  const SampleSet survey = Survey();
  // The logarithmic case is kriged and compared in log units throughout; nothing is transformed
  // back.
  const SampleSet logs = *TransformValues(survey, {TransformKind::Log, 0});

  for (const GstatCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome<CrossValidation> cv = CrossValidate(c.logarithm ? logs : survey, c.model, c.neighbourhood);
    ASSERT_TRUE(cv) << cv.Problem;
    // A name that the file lacks gives an empty list here, and the size check that follows then
    // fails instead of passing with nothing compared.
    const auto& rows = expected[c.name];
    ASSERT_EQ(cv->Rows.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
      SCOPED_TRACE("line " + rows[i][1]);
      const CrossValidationRow& r = cv->Rows[i];
      EXPECT_EQ(r.Line, std::stoll(rows[i][1]));
      // Compared exactly: the observed value is only carried through, so the text in the file must
      // read back as the same double.
      EXPECT_EQ(r.Observed, std::stod(rows[i][2]));
      ExpectClose(r.Predicted, std::stod(rows[i][3]), 1e-9, "predicted");
      ExpectClose(r.Variance, std::stod(rows[i][4]), 1e-9, "variance");
      ExpectClose(r.ZScore, std::stod(rows[i][5]), 1e-9, "zscore");
      // The residual has no column of its own and is derived here. This also fixes its sign:
      // observed minus predicted, so 5 observed and 3 predicted give +2.
      ExpectClose(r.Residual, std::stod(rows[i][2]) - std::stod(rows[i][3]), 1e-9, "residual");
    }
    const std::vector<std::string>& s = summaries[c.name];
    ExpectClose(cv->Summary.MeanError, std::stod(s[1]), 1e-9, "mean error");
    ExpectClose(cv->Summary.Rmse, std::stod(s[2]), 1e-9, "rmse");
    ExpectClose(cv->Summary.MeanSquaredZScore, std::stod(s[3]), 1e-9, "mean squared z-score");
    ExpectClose(cv->Summary.MeanZScore, std::stod(s[4]), 1e-9, "mean z-score");
    // The correlation is optional, so the test must end here if it is absent, before the value is
    // read.
    ASSERT_TRUE(cv->Summary.Correlation);
    ExpectClose(*cv->Summary.Correlation, std::stod(s[5]), 1e-9, "correlation");
  }
}

// Ordinary kriging of one place, solved directly: the bordered system
//   [Gamma 1; 1' 0] [w; mu] = [gamma0; 1]
// by Gaussian elimination with partial pivoting; the prediction is w'z and
// the variance w'gamma0 + mu.
struct Direct {
  double predicted, variance;
};
// The place (x, y) must not be among the points in `use`, or it would be predicted from itself,
// and no two of those points may coincide, as their rows would be equal. The semivariances come
// from the program's own EvaluateModelAt, so an error in that function has to show against gstat
// or the hand-worked figures, not here. The work grows with the cube of the number of points.
Direct DenseSolve(const std::vector<SamplePoint>& points, const std::vector<std::size_t>& use, double x, double y,
                  const VariogramModel& model) {
  // For two neighbours there are 3 unknowns, the two weights and mu, and 4 columns with the
  // right-hand side.
  const std::size_t m = use.size(), size = m + 1, width = size + 1;
  // The zeros matter: the corner at (m, m) is not written below and has to be 0.
  std::vector<double> a(size * width, 0.0);  // row-major, the right-hand side last
  const auto at = [&](std::size_t r, std::size_t c) -> double& { return a[r * width + c]; };
  for (std::size_t i = 0; i < m; ++i) {
    const SamplePoint& p = points[use[i]];
    for (std::size_t j = 0; j < m; ++j) at(i, j) = EvaluateModelAt(model, p.X - points[use[j]].X, p.Y - points[use[j]].Y);
    // The column of ones adds mu to each equation, and the row of ones, with the 1 on its
    // right-hand side, makes the weights sum to 1.
    at(i, m) = 1;
    at(m, i) = 1;
    at(i, size) = EvaluateModelAt(model, p.X - x, p.Y - y);
  }
  at(m, size) = 1;
  for (std::size_t col = 0; col < size; ++col) {
    // The search for a pivot is needed even for well-behaved data. The diagonal holds the
    // semivariance at distance 0, which is 0, so the first column cannot be eliminated without
    // swapping rows.
    std::size_t pivot = col;
    for (std::size_t r = col + 1; r < size; ++r) {
      if (std::fabs(at(r, col)) > std::fabs(at(pivot, col))) pivot = r;
    }
    // The swap runs over the full width, so the right-hand side moves with its row.
    for (std::size_t k = 0; k < width; ++k) std::swap(at(col, k), at(pivot, k));
    for (std::size_t r = col + 1; r < size; ++r) {
      // The factor is saved first, because the first step of the loop below overwrites the element
      // it is computed from.
      const double f = at(r, col) / at(col, col);
      for (std::size_t k = col; k < width; ++k) at(r, k) -= f * at(col, k);
    }
  }
  std::vector<double> solution(size);
  // Counts down from size - 1 to 0 with an unsigned index: the comparison comes before the
  // decrement, so the loop ends without using a wrapped value.
  for (std::size_t r = size; r-- > 0;) {
    double v = at(r, size);
    for (std::size_t k = r + 1; k < size; ++k) v -= at(r, k) * solution[k];
    solution[r] = v / at(r, r);
  }
  // Starts from mu, the last unknown. With a single neighbour the weight is 1 and mu equals
  // gamma0, so the variance comes to 2 gamma0.
  double predicted = 0, variance = solution[m];
  for (std::size_t i = 0; i < m; ++i) {
    predicted += solution[i] * points[use[i]].Value;
    variance += solution[i] * EvaluateModelAt(model, points[use[i]].X - x, points[use[i]].Y - y);
  }
  return {predicted, variance};
}

// The neighbours of point i by brute force: nearest first, ties by index.
std::vector<std::size_t> NeighboursOf(const std::vector<SamplePoint>& points, std::size_t i, const Neighbourhood& hood) {
  std::vector<std::pair<double, std::size_t>> all;
  for (std::size_t j = 0; j < points.size(); ++j) {
    // The plain distance, even when the model is anisotropic: anisotropy changes the weights but
    // not the choice of neighbours.
    const double d = std::hypot(points[j].X - points[i].X, points[j].Y - points[i].Y);
    // The point is left out by its index, and a point exactly at the radius counts as within it.
    if (j != i && (!hood.Radius || d <= *hood.Radius)) all.push_back({d, j});
  }
  // Pairs compare by distance first and then by index, which settles ties the same way each time.
  std::sort(all.begin(), all.end());
  // The cut comes after the radius, so both limits hold together. Asking for more points than
  // there are keeps them all: nearest 500 of 119 leaves 119.
  if (hood.Nearest && all.size() > static_cast<std::size_t>(*hood.Nearest)) all.resize(static_cast<std::size_t>(*hood.Nearest));
  std::vector<std::size_t> use;
  for (const auto& [d, j] : all) use.push_back(j);
  return use;
}

// A survey of `n` points: scattered over 200 x 100, with a tight cluster,
// values from a smooth surface and noise.
std::vector<SamplePoint> Scattered(std::size_t n, unsigned seed) {
  // The standard fixes the numbers of mt19937 but not how uniform_real_distribution uses them, so
  // the points can differ between standard libraries. Expected values must therefore be computed
  // from the points and not written down.
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> unit(0, 1);
  std::vector<SamplePoint> points;
  for (std::size_t i = 0; i < n; ++i) {
    // Every tenth point, from index 0 on, falls in a 4 by 4 square with its corner at (60, 40): 12
    // of 120 points. Close points make the system harder to solve accurately.
    const bool cluster = i % 10 == 0;
    const double x = cluster ? 60 + 4 * unit(random) : 200 * unit(random);
    const double y = cluster ? 40 + 4 * unit(random) : 100 * unit(random);
    points.push_back({x, y, 10 + std::sin(x / 20) * std::cos(y / 15) * 5 + unit(random)});
  }
  return points;
}

// The neighbourhoods cover the whole system, a count, a radius and both together. A count of 500
// exceeds the 119 other points and so has to agree with using them all.
TEST(CrossValidate, MatchesADenseSolveAtEachPoint) {
  SampleSet samples;
  samples.Points = Scattered(120, 3);
  const VariogramModel spherical = ClassicModel(Model::Spherical, 0.5, 8, 60);
  // Two structures, one with its own anisotropy and one with the model's.
  const VariogramModel nested{0.2, {Of(Model::Exponential, 3, 20, Anisotropy{120, 0.3}), Of(Model::Gaussian, 4, 70)}, Anisotropy{45, 0.6}};
  const VariogramModel power{0.3, {Of(Model::Power, 0, 0.05)}, std::nullopt};
  const struct {
    const char* name;
    VariogramModel model;
    Neighbourhood hood;
  } cases[] = {
      {"spherical, all", spherical, {}},
      {"nested anisotropic, all", nested, {}},
      {"power, all", power, {}},
      {"spherical, nearest 5", spherical, {5, std::nullopt}},
      {"nested, nearest 1", nested, {1, std::nullopt}},
      {"spherical, radius 30", spherical, {std::nullopt, 30.0}},
      {"power, nearest 7 within 25", power, {7, 25.0}},
      {"spherical, nearest 500 = all", spherical, {500, std::nullopt}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome<CrossValidation> cv = CrossValidate(samples, c.model, c.hood);
    ASSERT_TRUE(cv) << cv.Problem;
    // Every fourth point of the whole system (one factorisation serves all
    // alike), every point of a restricted neighbourhood.
    const bool whole = c.hood.Global() || c.hood.Nearest >= static_cast<std::int64_t>(samples.size());
    // For the whole system this is 30 dense solves instead of 120. An empty Nearest compares as
    // less than any number, so a neighbourhood with only a radius counts as restricted and is
    // checked at each point.
    for (std::size_t i = 0; i < samples.size(); i += whole ? 4 : 1) {
      SCOPED_TRACE(i);
      const SamplePoint& p = samples.Points[i];
      const Direct direct = DenseSolve(samples.Points, NeighboursOf(samples.Points, i, c.hood), p.X, p.Y, c.model);
      const CrossValidationRow& r = cv->Rows[i];
      // The sample set has no line numbers here, so a row is given its position counted from 1.
      EXPECT_EQ(r.Line, static_cast<std::int64_t>(i + 1));
      EXPECT_EQ(r.X, p.X);
      EXPECT_EQ(r.Observed, p.Value);
      ExpectClose(r.Predicted, direct.predicted, 1e-9, "predicted");
      ExpectClose(r.Variance, direct.variance, 1e-9, "variance");
      // Ten times looser than the others, as the z-score carries the rounding of both the
      // prediction and the variance.
      ExpectClose(r.ZScore, (p.Value - direct.predicted) / std::sqrt(direct.variance), 1e-8, "zscore");
    }
  }
}

TEST(CrossValidate, ManyPointsOnEveryCoreMatchADenseSolve) {
  // Large enough for the threaded paths: the blocked factorisation shared
  // among threads, and neighbourhoods kriged on several threads.
  SampleSet samples;
  samples.Points = Scattered(700, 11);
  const VariogramModel model = ClassicModel(Model::Exponential, 0.4, 6, 35);
  const Outcome<CrossValidation> all = CrossValidate(samples, model);
  ASSERT_TRUE(all) << all.Problem;
  // Only points 0, 349 and 698, since each dense solve has 700 unknowns. The neighbourhoods of 12
  // below have 13 unknowns each and are checked at all points.
  for (std::size_t i = 0; i < samples.size(); i += 349) {
    SCOPED_TRACE(i);
    const Direct direct = DenseSolve(samples.Points, NeighboursOf(samples.Points, i, {}), samples.Points[i].X, samples.Points[i].Y, model);
    ExpectClose(all->Rows[i].Predicted, direct.predicted, 1e-8, "predicted");
    ExpectClose(all->Rows[i].Variance, direct.variance, 1e-8, "variance");
  }
  const Neighbourhood hood{12, std::nullopt};
  const Outcome<CrossValidation> near = CrossValidate(samples, model, hood);
  ASSERT_TRUE(near) << near.Problem;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const Direct direct = DenseSolve(samples.Points, NeighboursOf(samples.Points, i, hood), samples.Points[i].X, samples.Points[i].Y, model);
    ExpectClose(near->Rows[i].Predicted, direct.predicted, 1e-9, "predicted");
    ExpectClose(near->Rows[i].Variance, direct.variance, 1e-9, "variance");
  }
}

TEST(CrossValidate, SmallSurveysByHand) {
  // Two points 5 apart: each is predicted by the other, with variance
  // 2 gamma(5) = 2 (1 + 2 (1.5 * 0.5 - 0.5 * 0.5^3)) = 4.75.
  SampleSet two;
  two.Points = {{0, 0, 1}, {3, 4, 5}};
  // With two points the single nearest neighbour is also the only other point, so the same figures
  // hold for both ways of kriging.
  for (const Neighbourhood& hood : {Neighbourhood{}, Neighbourhood{1, std::nullopt}}) {
    const Outcome<CrossValidation> cv = CrossValidate(two, ClassicModel(Model::Spherical, 1, 3, 10), hood);
    ASSERT_TRUE(cv) << cv.Problem;
    EXPECT_NEAR(cv->Rows[0].Predicted, 5, 1e-12);
    EXPECT_NEAR(cv->Rows[1].Predicted, 1, 1e-12);
    EXPECT_NEAR(cv->Rows[0].Variance, 4.75, 1e-12);
    EXPECT_NEAR(cv->Rows[1].ZScore, 4 / std::sqrt(4.75), 1e-12);
    // The errors are 1 - 5 = -4 and 5 - 1 = 4: their mean is 0 and their root mean square is 4.
    // The observed values 1, 5 against the predicted 5, 1 give a correlation of -1.
    EXPECT_NEAR(cv->Summary.MeanError, 0, 1e-12);
    EXPECT_NEAR(cv->Summary.Rmse, 4, 1e-12);
    EXPECT_NEAR(cv->Summary.MeanSquaredZScore, 16 / 4.75, 1e-12);
    ASSERT_TRUE(cv->Summary.Correlation);
    EXPECT_NEAR(*cv->Summary.Correlation, -1, 1e-12);
  }
  // A pure nugget weighs the others alike: the mean of the other three,
  // with variance nugget (1 + 1/3).
  SampleSet four;
  four.Points = {{0, 0, 1}, {10, 0, 2}, {0, 10, 4}, {7, 7, 9}};
  // A model without structures is still usable when its nugget is above 0. With weights of 1/3
  // each equation reads 2/3 * 3 + mu = 3, so mu is 1 and the variance is 3 + 1 = 4.
  const Outcome<CrossValidation> cv = CrossValidate(four, VariogramModel{3, {}, std::nullopt});
  ASSERT_TRUE(cv) << cv.Problem;
  // The first is (2 + 4 + 9) / 3 = 5, the second (1 + 4 + 9) / 3 = 14/3, and so on, each leaving
  // out its own value.
  const double expected[] = {5, 14.0 / 3, 4, 7.0 / 3};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_NEAR(cv->Rows[i].Predicted, expected[i], 1e-12);
    EXPECT_NEAR(cv->Rows[i].Variance, 4, 1e-12);
  }
}

// Weights that sum to 1 reproduce a constant, whatever the model and the neighbours.
TEST(CrossValidate, EqualValuesArePredictedExactlyWithNoCorrelation) {
  SampleSet samples;
  samples.Points = Scattered(40, 5);
  for (SamplePoint& p : samples.Points) p.Value = 7.25;
  for (const Neighbourhood& hood : {Neighbourhood{}, Neighbourhood{6, std::nullopt}}) {
    const Outcome<CrossValidation> cv = CrossValidate(samples, ClassicModel(Model::Spherical, 0.1, 1, 50), hood);
    ASSERT_TRUE(cv) << cv.Problem;
    for (const CrossValidationRow& r : cv->Rows) {
      EXPECT_NEAR(r.Predicted, 7.25, 1e-12);
      EXPECT_NEAR(r.ZScore, 0, 1e-10);
      // The variance depends on the places and the model but not on the values, so it stays above
      // 0 although the errors vanish.
      EXPECT_GT(r.Variance, 0);
    }
    EXPECT_FALSE(cv->Summary.Correlation) << "observed values that do not vary have no correlation";
  }
}

TEST(CrossValidate, RowsKeepTheOrderAndLinesOfTheSampleSet) {
  // Sorted by x as the window holds them: the lines go with the points.
  SampleSet samples;
  samples.Points = {{0, 0, 1}, {1, 5, 2}, {4, 1, 6}, {9, 9, 3}};
  // Deliberately neither sorted nor equal to the positions, so a row numbered by its index, or
  // rows sorted by line, would fail.
  samples.Lines = {3, 1, 4, 2};
  const Outcome<CrossValidation> cv = CrossValidate(samples, ClassicModel(Model::Exponential, 0, 2, 3));
  ASSERT_TRUE(cv) << cv.Problem;
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(cv->Rows[i].Line, samples.Lines[i]);
    EXPECT_EQ(cv->Rows[i].Y, samples.Points[i].Y);
  }
}

TEST(CrossValidate, RefusesWhatCannotBeKrigedWithAMessage) {
  SampleSet survey;
  survey.Points = Scattered(60, 9);
  SampleSet duplicated = survey;
  duplicated.Points[41] = {duplicated.Points[17].X, duplicated.Points[17].Y, 3};
  duplicated.Points.push_back({duplicated.Points[5].X, duplicated.Points[5].Y, 1});
  SampleSet sorted_duplicates;
  sorted_duplicates.Points = {{1, 1, 0}, {2, 2, 0}, {2, 2, 1}, {3, 0, 0}};
  sorted_duplicates.Lines = {4, 9, 2, 1};
  SampleSet dense;  // a Gaussian model without a nugget cannot tell these apart
  // The points span only 1.45 in x against a range of 50, where a Gaussian model is almost flat,
  // so the rows of the system are nearly dependent.
  for (int i = 0; i < 30; ++i) dense.Points.push_back({i * 0.05, (i % 3) * 0.05, static_cast<double>(i % 7)});
  SampleSet one;
  one.Points = {{0, 0, 1}};
  SampleSet box;  // 3 by 4
  // The diagonal is 5, the distance named in the overflow message. An anisotropy ratio of 1e-3
  // stretches it to 5 / 1e-3 = 5000 in the other case.
  box.Points = {{0, 0, 1}, {3, 4, 2}, {0, 4, 3}};
  SampleSet far = survey;
  far.Points.push_back({1000, 1000, 5});

  const VariogramModel spherical = ClassicModel(Model::Spherical, 0.5, 8, 60);
  // The common end of the messages. What precedes it tells whether the one system of all points
  // failed or that of a single point, which is named by its line.
  const std::string singular =
      " is singular or nearly so: the model is too smooth or too flat for points this close together (a Gaussian or Power model "
      "without a nugget, for example). Add a nugget or choose another model.";
  const struct {
    const char* name;
    // A reference, so the cases share the sets above. The empty set written inside the list lives
    // as long as the array, because it is bound in a braced aggregate initialisation.
    const SampleSet& samples;
    VariogramModel model;
    Neighbourhood hood;
    // The whole message, compared word for word. The coordinates of random points are formatted
    // with 15 significant digits from the points themselves.
    std::string problem;
  } cases[] = {
      {"duplicate places", duplicated, spherical, {},
       "Lines 6 and 61 are at the same place (" + SignificantText(survey.Points[5].X, 15) + ", " + SignificantText(survey.Points[5].Y, 15) +
           "): kriging cannot weigh two samples at one place. Average them into one point, or remove one."},
      {"duplicates named by file line", sorted_duplicates, spherical, {},
       "Lines 2 and 9 are at the same place (2, 2): kriging cannot weigh two samples at one place. Average them into one point, or "
       "remove one."},
      {"one point", one, spherical, {}, "Cross-validation needs at least 2 points; there is only 1."},
      {"no points", SampleSet{}, spherical, {}, "Cross-validation needs at least 2 points; there are none."},
      {"zero sill", survey, ClassicModel(Model::Spherical, 0, 0, 60), {},
       "The model is flat (its sill is 0): kriging needs a model that rises above 0."},
      {"no model", survey, VariogramModel{}, {}, "The model is flat (its sill is 0): kriging needs a model that rises above 0."},
      {"flat linear", survey, ClassicModel(Model::Linear, 0, 0, 0), {},
       "The model is flat (its sill is 0): kriging needs a model that rises above 0."},
      {"negative nugget", survey, ClassicModel(Model::Spherical, -1, 8, 60), {}, "The model's nugget must be 0 or more for kriging."},
      {"sill below the nugget", survey, ClassicModel(Model::Spherical, 2, 1, 60), {},
       "The model's sill must not be below its nugget for kriging."},
      {"bad anisotropy", survey, VariogramModel{0, {Of(Model::Spherical, 1, 10)}, Anisotropy{0, 0}}, {},
       "The model's anisotropy ratio must be above 0 and at most 1."},
      {"Gaussian without nugget", dense, ClassicModel(Model::Gaussian, 0, 1, 50), {}, "The kriging system" + singular},
      {"Power without nugget", survey, VariogramModel{0, {Of(Model::Power, 0, 1)}, std::nullopt}, {}, "The kriging system" + singular},
      {"Gaussian without nugget, nearest 10", dense, ClassicModel(Model::Gaussian, 0, 1, 50), {10, std::nullopt},
       "The kriging system of the point at line 1" + singular},
      {"no neighbour within the radius", far, spherical, {std::nullopt, 50.0},
       "The point at line 61 has no other point within the radius 50: choose a larger radius."},
      {"no nearest points", survey, spherical, {0, std::nullopt}, "The number of nearest points must be at least 1."},
      {"radius 0", survey, spherical, {std::nullopt, 0.0}, "The neighbourhood radius must be greater than 0."},
      {"semivariances beyond the doubles", box, VariogramModel{0, {Of(Model::Power, 0, 1e160)}, std::nullopt}, {},
       "The model's semivariance across the survey (5) is beyond the range of numbers."},
      {"semivariances beyond the doubles, anisotropic", box, VariogramModel{0, {Of(Model::Power, 0, 1e152)}, Anisotropy{0, 1e-3}}, {},
       "The model's semivariance across the survey (5000) is beyond the range of numbers."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome<CrossValidation> cv = CrossValidate(c.samples, c.model, c.hood);
    EXPECT_FALSE(cv);
    EXPECT_FALSE(cv.Cancelled);
    EXPECT_EQ(cv.Problem, c.problem);
  }
}

TEST(CrossValidate, RefusesAGlobalSystemBeyondTheMemoryLimit) {
  // 200,000 points would need 320 GB: refused before anything is allocated.
  SampleSet samples;
  // A grid of 1000 by 200 distinct places, so the refusal cannot come from duplicates. The matrix
  // alone would take 200,000^2 * 8 bytes = 320 GB.
  for (int i = 0; i < 200000; ++i) samples.Points.push_back({static_cast<double>(i % 1000), static_cast<double>(i / 1000), 1.0 * (i % 5)});
  const Outcome<CrossValidation> cv = CrossValidate(samples, ClassicModel(Model::Spherical, 0.5, 2, 10));
  ASSERT_FALSE(cv);
  // rfind from position 0 tests whether the text starts with these words. The limit that follows
  // them is left out of the comparison.
  EXPECT_EQ(cv.Problem.rfind("Cross-validation with all other points as neighbours would need about 320 GB of memory for 200,000 points; at most ", 0), 0u)
      << cv.Problem;
  EXPECT_NE(cv.Problem.find("Krige from the nearest points only, or from those within a radius."), std::string::npos);
}

TEST(CrossValidate, AStoppedRunIsCancelled) {
  SampleSet samples;
  samples.Points = Scattered(300, 2);
  std::stop_source stop;
  // Asked for before the run starts, so even the earliest check has to see it.
  stop.request_stop();
  for (const Neighbourhood& hood : {Neighbourhood{}, Neighbourhood{8, std::nullopt}}) {
    const Outcome<CrossValidation> cv = CrossValidate(samples, ClassicModel(Model::Spherical, 0.5, 8, 60), hood, stop.get_token());
    EXPECT_TRUE(cv.Cancelled);
    EXPECT_FALSE(cv);
    // An empty problem with Cancelled set is what tells a stopped run from a refused one.
    EXPECT_EQ(cv.Problem, "");
  }
}

TEST(CrossValidate, EveryProductKernelMatchesADenseSolve) {
  // 700 points: several blocks of the factorisation, a last block and
  // tiles cut short at the edges, shared among threads.
  SampleSet samples;
  samples.Points = Scattered(700, 5);
  const VariogramModel model = ClassicModel(Model::Spherical, 0.3, 7, 50);
  for (const detail::ProductKernel kernel : {detail::ProductKernel::Portable, detail::ProductKernel::Avx2, detail::ProductKernel::Avx512}) {
    // Instructions that the processor lacks cannot be run, so how many kernels are tested depends
    // on the machine.
    if (!detail::ProductKernelAvailable(kernel)) continue;
    SCOPED_TRACE(static_cast<int>(kernel));
    for (const unsigned threads : {1u, 3u}) {
      // Calls the inner function directly, because the kernel and the number of threads are chosen
      // here.
      const auto values = detail::LeaveOneOutAll(samples.Points, model, {}, threads, {}, kernel);
      ASSERT_TRUE(values);
      // The first two points, both sides of 128, the middle and the last. Each index added costs a
      // dense solve of 701 unknowns for each kernel and thread count.
      for (std::size_t i : {std::size_t{0}, std::size_t{1}, std::size_t{127}, std::size_t{128}, std::size_t{350}, std::size_t{699}}) {
        SCOPED_TRACE(i);
        const SamplePoint& p = samples.Points[i];
        const Direct direct = DenseSolve(samples.Points, NeighboursOf(samples.Points, i, {}), p.X, p.Y, model);
        ExpectClose((*values)[i].Predicted, direct.predicted, 1e-9, "predicted");
        ExpectClose((*values)[i].Variance, direct.variance, 1e-9, "variance");
      }
    }
  }
}

TEST(CrossValidate, ProgressRunsDownToTheEnd) {
  SampleSet samples;
  samples.Points = Scattered(900, 4);
  const VariogramModel model = ClassicModel(Model::Exponential, 0.4, 6, 35);
  CrossValidationSettings every;
  // With no interval to wait for, the number of reports does not depend on the speed of the
  // machine.
  every.ProgressInterval = 0;
  // Progress is shown from the calling thread's share of the work, so the
  // number of calls depends on how many threads share it: one thread makes
  // it the same on every machine.
  every.Threads = 1;
  for (const Neighbourhood& hood : {Neighbourhood{}, Neighbourhood{16, std::nullopt}, Neighbourhood{std::nullopt, 30.0}}) {
    SCOPED_TRACE(NeighbourhoodText(hood));
    std::vector<double> remaining;
    const Outcome<CrossValidation> cv = CrossValidate(samples, model, hood, {}, [&](double days) { remaining.push_back(days); }, every);
    ASSERT_TRUE(cv) << cv.Problem;
    // Several estimates on the way, none negative or undefined, and 0 last.
    ASSERT_GE(remaining.size(), 3u);
    EXPECT_EQ(remaining.back(), 0.0);
    // The remaining time is in days, so below 1 means less than 24 hours. A NaN fails the first
    // comparison and is caught as well.
    for (const double days : remaining) EXPECT_TRUE(days >= 0 && days < 1) << days;
    // The same results as without progress.
    const Outcome<CrossValidation> quiet = CrossValidate(samples, model, hood);
    ASSERT_TRUE(quiet);
    // Exact equality, although the quiet run uses the default settings and not the single thread
    // of the other: the result may not depend on the number of threads, not even in its last bit.
    EXPECT_EQ(cv->Summary.Rmse, quiet->Summary.Rmse);
  }
}

TEST(CrossValidate, AStopAskedForDuringTheRunCancelsIt) {
  // The stop is asked for from the progress call: at the first, and a third
  // and two thirds of the way through the calls of a whole run (the
  // semivariances, the factorisation, the inverse factor). Nothing is
  // reported after it: the run ends at its next check.
  SampleSet samples;
  samples.Points = Scattered(1500, 6);
  const VariogramModel model = ClassicModel(Model::Spherical, 0.5, 8, 60);
  CrossValidationSettings every;
  every.ProgressInterval = 0;
  every.Threads = 1;  // as many progress calls on every machine
  for (const Neighbourhood& hood : {Neighbourhood{}, Neighbourhood{12, std::nullopt}}) {
    SCOPED_TRACE(NeighbourhoodText(hood));
    std::size_t calls = 0;
    // A whole run first, only to count its progress calls, from which the places to stop are
    // taken.
    ASSERT_TRUE(CrossValidate(samples, model, hood, {}, [&](double) { ++calls; }, every));
    // Keeps calls / 3 at 1 or more, so each stop falls on a real call. With 12 calls the stops are
    // at 1, 4 and 8.
    ASSERT_GE(calls, 4u);
    for (const std::size_t at : {std::size_t{1}, calls / 3, 2 * calls / 3}) {
      SCOPED_TRACE(at);
      // A stop once requested cannot be withdrawn, so each run needs a new one.
      testing::StopAtCall stop(at);
      const Outcome<CrossValidation> cv = CrossValidate(samples, model, hood, stop.Token(), stop.Progress(), every);
      EXPECT_TRUE(cv.Cancelled);
      EXPECT_FALSE(cv);
      EXPECT_EQ(cv.Problem, "");
      EXPECT_EQ(stop.After(), 0u);
    }
  }
}

TEST(CrossValidate, ARunBeyondItsBudgetIsRefusedWithTheEstimate) {
  SampleSet samples;
  samples.Points = Scattered(3000, 8);
  const VariogramModel model = ClassicModel(Model::Spherical, 0.5, 8, 60);
  // Each of the two settings lowers one limit and leaves the other at its default, so it is clear
  // which of them causes a refusal.
  CrossValidationSettings short_time;
  short_time.TimeLimit = 0.01;
  CrossValidationSettings little_memory;
  // In bytes: the message gives it as 1 MB.
  little_memory.MemoryLimit = 1000000;
  const struct {
    const char* name;
    Neighbourhood hood;
    CrossValidationSettings settings;
    std::string start;  // of the refusal; empty when it runs
    // The estimate stands between `start` and `limit` in the message. It is not compared, as the
    // time depends on the computer.
    std::string limit;
  } cases[] = {
      {"all, time", {}, short_time, "Cross-validation with all other points as neighbours would take about ", " seconds for 3,000 points on this computer; runs estimated at more than 0.01 seconds are refused."},
      // 3,000^2 doubles: 72 MB and more, beyond 1 MB.
      {"all, memory", {}, little_memory, "Cross-validation with all other points as neighbours would need about ", " MB of memory for 3,000 points; at most 1 MB may be used."},
      // A radius wider than the survey is every other point.
      {"radius of all, memory", {std::nullopt, 1000.0}, little_memory, "Cross-validation with points within 1000 as neighbours would need about ", " MB of memory for 3,000 points; at most 1 MB may be used."},
      {"nearest 16, memory", {16, std::nullopt}, little_memory, "", ""},
      {"all, default budget", {}, {}, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The check takes no model: the cost is judged from the samples, the neighbourhood and the
    // settings alone.
    const Status affordable = CheckCrossValidationCost(samples, c.hood, c.settings);
    const std::string& problem = affordable.Problem;
    const Outcome<CrossValidation> cv = CrossValidate(samples, model, c.hood, {}, {}, c.settings);
    EXPECT_EQ(static_cast<bool>(affordable), c.start.empty());
    if (c.start.empty()) {
      EXPECT_EQ(problem, "");
      EXPECT_TRUE(cv) << cv.Problem;
      continue;
    }
    EXPECT_EQ(problem.rfind(c.start, 0), 0u) << problem;
    EXPECT_NE(problem.find(c.limit), std::string::npos) << problem;
    ASSERT_FALSE(cv);
    EXPECT_FALSE(cv.Cancelled);
    // The run has to refuse with the same text as the separate check, the estimated figure
    // included, and adds the advice on what to do instead.
    EXPECT_EQ(cv.Problem, problem + " Krige from the nearest points only, or from those within a radius.");
  }
}

// A count of 1 drops the number and the plural, and a radius is written without needless zeros:
// 1500.0 becomes 1500.
TEST(Neighbourhood, Words) {
  EXPECT_EQ(NeighbourhoodText({}), "all other points");
  EXPECT_EQ(NeighbourhoodText({16, std::nullopt}), "nearest 16 points");
  EXPECT_EQ(NeighbourhoodText({1, std::nullopt}), "nearest point");
  EXPECT_EQ(NeighbourhoodText({std::nullopt, 250.5}), "points within 250.5");
  EXPECT_EQ(NeighbourhoodText({8, 1500.0}), "nearest 8 points within 1500");
}

}  // namespace
}  // namespace kardelo
