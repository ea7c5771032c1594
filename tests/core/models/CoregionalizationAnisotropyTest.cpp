// The coregionalization with one geometric anisotropy shared by every
// structure and variable, fitted to directional direct and cross variograms.
#include "core/models/Coregionalization.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/kriging/CrossValidation.h"

namespace kardelo {
namespace {

std::string DataPath(const std::string& name) { return std::string(KARDELO_SOURCE_DIR) + "/tests/core/data/" + name; }

std::vector<std::map<std::string, std::string>> ReadCsv(const std::string& name) {
  std::ifstream in(DataPath(name));
  EXPECT_TRUE(in) << name;
  const auto split = [](const std::string& text) {
    std::vector<std::string> fields;
    std::stringstream stream(text);
    for (std::string field; std::getline(stream, field, ',');) fields.push_back(field);
    return fields;
  };
  std::string line;
  std::getline(in, line);
  const std::vector<std::string> header = split(line);
  std::vector<std::map<std::string, std::string>> rows;
  while (std::getline(in, line)) {
    const std::vector<std::string> fields = split(line);
    std::map<std::string, std::string> row;
    for (std::size_t i = 0; i < header.size() && i < fields.size(); ++i) row[header[i]] = fields[i];
    rows.push_back(row);
  }
  return rows;
}

double Number(const std::map<std::string, std::string>& row, const std::string& name) { return std::stod(row.at(name)); }

const std::vector<std::string> kNames{"A", "B", "C"};
int IndexOf(const std::string& name) { return static_cast<int>(std::find(kNames.begin(), kNames.end(), name) - kNames.begin()); }

// The directional bins of scripts/lmc-anisotropy-field.py's draw (600
// points, seed 7) at azimuths 0, 45, 90 and 135 (tolerance 22.5), bins of 50
// to 500: tests/core/data/lmc-aniso-bins.csv.
CoregionalizationData FieldData(int variables = 3) {
  const double azimuths[] = {0, 45, 90, 135};
  std::map<std::pair<int, int>, Variogram> by_pair;
  for (const auto& row : ReadCsv("lmc-aniso-bins.csv")) {
    const int i = IndexOf(row.at("first")), j = IndexOf(row.at("second"));
    if (j >= variables) continue;
    Variogram& v = by_pair[{i, j}];
    if (v.Directions.empty()) {
      v.Grid.BinCount = 10;
      v.Grid.MaxDistance = 500;
      v.Bins.resize(11);
      for (const double a : azimuths) v.Directions.push_back({a, std::vector<LagBin>(11)});
    }
    const double azimuth = Number(row, "direction");
    const std::size_t d = static_cast<std::size_t>(std::find(std::begin(azimuths), std::end(azimuths), azimuth) - std::begin(azimuths));
    const double h = Number(row, "mean_distance");
    LagBin& b = v.Directions.at(d).Bins.at(static_cast<std::size_t>(std::ceil(h / 50.0)));
    b.MeanDistance = h;
    b.PairCount = static_cast<std::int64_t>(Number(row, "pairs"));
    b.Semivariance = Number(row, "semivariance");
  }
  CoregionalizationData data;
  data.Variables.assign(kNames.begin(), kNames.begin() + variables);
  for (auto& [pair, v] : by_pair) data.Pairs.push_back({pair.first, pair.second, v});
  return data;
}

LmcOptions Anisotropic(std::optional<double> azimuth = std::nullopt, std::optional<double> ratio = std::nullopt) {
  LmcOptions options;
  options.FitAnisotropy = true;
  options.FixedAzimuth = azimuth;
  options.FixedRatio = ratio;
  return options;
}

// The best of scripts/lmc-anisotropy-oracle.py (every matrix L L^T, all
// parameters at once by L-BFGS-B from many random starts) on the same bins:
// the search must be at or below it, at the same place.
TEST(CoregionalizationAnisotropy, AtOrBelowTheIndependentOracle) {
  struct Case {
    const char* name;
    std::vector<Model> structures;
    std::optional<double> azimuth, ratio;  // held
    double ss;                              // the oracle's
    std::vector<double> ranges;
    double fitted_azimuth, fitted_ratio;
  };
  const Case cases[] = {
      // lmc-anisotropy-oracle.py lmc-aniso-bins.csv Sph --starts 20
      {"Sph", {Model::Spherical}, {}, {}, 0.028708643692727326, {276.03577999678134}, 25.690925000892349, 0.47495730670562269},
      // ... Sph --azimuth 30 --starts 20
      {"Sph, azimuth 30", {Model::Spherical}, 30.0, {}, 0.030023337946436218, {264.54026708430047}, 30.0, 0.49632419489116297},
      // ... Exp --ratio 0.5 --starts 20
      {"Exp, ratio 0.5", {Model::Exponential}, {}, 0.5, 0.04089285252888078, {120.33908771427322}, 24.499847320615345, 0.5},
  };
  const CoregionalizationData data = FieldData();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LmcFitResult fit = FitCoregionalization(data, c.structures, Anisotropic(c.azimuth, c.ratio));
    ASSERT_TRUE(fit.Ok) << fit.Note;
    EXPECT_LE(fit.WeightedSS, c.ss * (1 + 1e-9));
    EXPECT_GE(fit.WeightedSS, c.ss * (1 - 1e-6));  // the same optimum, not a number of another criterion
    ASSERT_TRUE(fit.Fitted.Anis.has_value());
    EXPECT_NEAR(fit.Fitted.Anis->Azimuth, c.fitted_azimuth, 1e-3);
    EXPECT_NEAR(fit.Fitted.Anis->Ratio, c.fitted_ratio, 1e-5);
    for (std::size_t k = 0; k < c.ranges.size(); ++k) EXPECT_NEAR(fit.Fitted.Structures[k].Range, c.ranges[k], 1e-5 * c.ranges[k]);
    // Held values as given; every matrix positive semi-definite.
    if (c.azimuth) {
      EXPECT_EQ(fit.Fitted.Anis->Azimuth, *c.azimuth);
    }
    if (c.ratio) {
      EXPECT_EQ(fit.Fitted.Anis->Ratio, *c.ratio);
    }
    for (const std::vector<double>& e : fit.MatrixEigenvalues) EXPECT_GE(e.front(), -1e-12);
    // The criterion as a user would sum it over every direction's bins.
    EXPECT_NEAR(CoregionalizationCriterion(data, fit.Fitted, Anisotropic()), fit.WeightedSS, 1e-14);
  }
}

// Two structures: a search over two ranges, the azimuth and the ratio at
// once (seconds in a sanitizer's Debug build).
TEST(CoregionalizationAnisotropy, TwoStructuresAtOrBelowTheOracle) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a search over two ranges, the azimuth and the ratio: minutes in the sanitizers' Debug build";
#endif
  const CoregionalizationData data = FieldData();
  const LmcFitResult fit = FitCoregionalization(data, {Model::Spherical, Model::Exponential}, Anisotropic());
  ASSERT_TRUE(fit.Ok) << fit.Note;
  // lmc-anisotropy-oracle.py lmc-aniso-bins.csv Sph+Exp --starts 40
  EXPECT_LE(fit.WeightedSS, 0.028033768987518148 * (1 + 1e-9));
  EXPECT_NEAR(fit.Fitted.Structures[0].Range, 265.76301705311801, 1e-2);
  EXPECT_NEAR(fit.Fitted.Structures[1].Range, 528.71060443301315, 5e-2);
  EXPECT_NEAR(fit.Fitted.Anis->Azimuth, 25.775078747283075, 1e-3);
  EXPECT_NEAR(fit.Fitted.Anis->Ratio, 0.47642100734402004, 1e-5);
  ASSERT_TRUE(fit.NextBasinSS.has_value());
  EXPECT_GT(*fit.NextBasinSS, fit.WeightedSS);
  ASSERT_TRUE(fit.NextBasinAnis.has_value());
}

// The oracle's model of the first case, written out: the criterion summed
// over every direction at each bin's azimuth is the oracle's own sum.
TEST(CoregionalizationAnisotropy, CriterionIsTheSumOverEveryDirection) {
  CoregionalizationModel m;
  m.Variables = kNames;
  m.Nugget = SillMatrix(3);
  SillMatrix b(3);
  const double nugget[6] = {0.11071456820160547, 0.055619887408611346, 0.040469228933039024,
                            0.19956434491812461, 0.031617332220214525, 0.18010585909773288};
  const double sills[6] = {0.98949926597600724, 0.49000981337919036, -0.4055749120156355,
                           0.58436030007587825, -0.1506477013278279,  0.53767530867967772};
  int k = 0;
  for (int i = 0; i < 3; ++i) {
    for (int j = i; j < 3; ++j, ++k) {
      m.Nugget.Set(i, j, nugget[k]);
      b.Set(i, j, sills[k]);
    }
  }
  m.Structures = {{Model::Spherical, 276.03577999678134, b}};
  m.Anis = Anisotropy{25.690925000892349, 0.47495730670562269};
  const CoregionalizationData data = FieldData();
  EXPECT_NEAR(CoregionalizationCriterion(data, m), 0.028708643692727326, 1e-15);
  // Without the anisotropy the sum is that of the omnidirectional bins
  // (here none: the data hold directions only).
  CoregionalizationModel round = m;
  round.Anis.reset();
  EXPECT_EQ(CoregionalizationCriterion(data, round), 0.0);
  // Every pair's model carries the anisotropy.
  EXPECT_EQ(m.PairModel(0, 2).Anis, m.Anis);
  EXPECT_DOUBLE_EQ(EvaluateModel(m.PairModel(0, 2), 100.0, 25.690925000892349 + 90),
                   nugget[2] + sills[2] * (1.5 * (100 / 0.47495730670562269 / 276.03577999678134) -
                                           0.5 * std::pow(100 / 0.47495730670562269 / 276.03577999678134, 3)));
}

// The draw's model (scripts/lmc-anisotropy-field.py: azimuth 30, ratio
// 0.5, Spherical 300) recovered within three standard deviations of the
// oracle's fits over 20 further draws (scripts/lmc-anisotropy-noise.sh).
TEST(CoregionalizationAnisotropy, RecoversTheModelDrawnFrom) {
  const LmcFitResult fit = FitCoregionalization(FieldData(), {Model::Spherical}, Anisotropic());
  ASSERT_TRUE(fit.Ok) << fit.Note;
  std::map<std::string, double> sd;
  for (const auto& row : ReadCsv("lmc-aniso-noise.csv")) sd[row.at("value")] = Number(row, "sd");
  EXPECT_NEAR(fit.Fitted.Structures[0].Range, 300.0, 3 * sd.at("range1"));
  EXPECT_NEAR(fit.Fitted.Anis->Azimuth, 30.0, 3 * sd.at("azimuth"));
  EXPECT_NEAR(fit.Fitted.Anis->Ratio, 0.5, 3 * sd.at("ratio"));
  const double truth_nugget[3][3] = {{0.10, 0.03, 0.00}, {0.03, 0.15, 0.02}, {0.00, 0.02, 0.20}};
  const double truth_sills[3][3] = {{1.00, 0.60, -0.40}, {0.60, 0.80, -0.20}, {-0.40, -0.20, 0.60}};
  for (int i = 0; i < 3; ++i) {
    for (int j = i; j < 3; ++j) {
      const std::string pair = kNames[static_cast<std::size_t>(i)] + "/" + kNames[static_cast<std::size_t>(j)];
      SCOPED_TRACE(pair);
      EXPECT_NEAR(fit.Fitted.Nugget.At(i, j), truth_nugget[i][j], 3 * sd.at("nugget/" + pair));
      EXPECT_NEAR(fit.Fitted.Structures[0].Sills.At(i, j), truth_sills[i][j], 3 * sd.at("structure1/" + pair));
    }
  }
}

TEST(CoregionalizationAnisotropy, RefusesWhatItCannotFit) {
  const CoregionalizationData field = FieldData(2);
  const auto without_directions = [&] {
    CoregionalizationData d = field;
    for (PairVariogram& p : d.Pairs) p.Bins.Directions.clear();
    return d;
  };
  const auto keeping = [&](std::size_t count) {
    CoregionalizationData d = field;
    for (PairVariogram& p : d.Pairs) p.Bins.Directions.resize(count);
    return d;
  };
  const auto mismatched = [&] {
    CoregionalizationData d = field;
    d.Pairs.back().Bins.Directions[1].Azimuth = 60;
    return d;
  };
  const auto opposite = [&] {  // 0 and 180 are one axis: two axes in all
    CoregionalizationData d = keeping(3);
    for (PairVariogram& p : d.Pairs) p.Bins.Directions[2].Azimuth = 180;
    return d;
  };
  struct Case {
    const char* name;
    CoregionalizationData data;
    LmcOptions options;
    const char* says;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {"no directions", without_directions(), Anisotropic(), "at least two directions"},
      {"no direction, both held", without_directions(), Anisotropic(30.0, 0.5), "at least one direction"},
      {"one direction, one held", keeping(1), Anisotropic(30.0), "at least two directions"},
      {"two axes", keeping(2), Anisotropic(), "cannot tell the azimuth and the ratio apart"},
      {"opposite azimuths", opposite(), Anisotropic(), "cannot tell the azimuth and the ratio apart"},
      {"directions differ", mismatched(), Anisotropic(), "in the same directions"},
      {"ratio 0", field, Anisotropic({}, 0.0), "ratio must lie in (0, 1]"},
      {"ratio above 1", field, Anisotropic({}, 1.5), "ratio must lie in (0, 1]"},
      {"azimuth NaN", field, Anisotropic(nan), "azimuth must be a number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LmcFitResult fit = FitCoregionalization(c.data, {Model::Spherical}, c.options);
    EXPECT_FALSE(fit.Ok);
    EXPECT_NE(fit.Note.find(c.says), std::string::npos) << fit.Note;
  }
  // Two axes with one of the two held fit.
  EXPECT_TRUE(FitCoregionalization(keeping(2), {Model::Spherical}, Anisotropic(30.0)).Ok);
  EXPECT_TRUE(FitCoregionalization(keeping(2), {Model::Spherical}, Anisotropic({}, 0.5)).Ok);
}

// A model of two variables with every structure anisotropic.
CoregionalizationModel HandModel() {
  CoregionalizationModel m;
  m.Variables = {"A", "B"};
  m.Nugget = SillMatrix(2);
  m.Nugget.Set(0, 0, 0.1);
  m.Nugget.Set(0, 1, 0.03);
  m.Nugget.Set(1, 1, 0.15);
  SillMatrix sph(2), exp(2);
  sph.Set(0, 0, 1.0);
  sph.Set(0, 1, 0.6);
  sph.Set(1, 1, 0.8);
  exp.Set(0, 0, 0.3);
  exp.Set(0, 1, -0.1);
  exp.Set(1, 1, 0.4);
  m.Structures = {{Model::Spherical, 300.0, sph}, {Model::Exponential, 80.0, exp}};
  m.Anis = Anisotropy{30.0, 0.5};
  return m;
}

std::string FileText(const std::string& name) {
  std::ifstream in(DataPath(name));
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The R code is the file scripts/gstat-lmc-anisotropy-oracle.R evaluated in
// gstat, whose variogramLine(..., dir = ...) of each model it built is this
// program's model in that direction.
TEST(CoregionalizationAnisotropy, GstatCodeBuildsTheAnisotropicModelInGstat) {
  const CoregionalizationModel m = HandModel();
  const Outcome<std::string> code = ExportCoregionalization(m, ExportTool::Gstat);
  ASSERT_TRUE(code) << code.Problem;
  EXPECT_EQ(*code, FileText("lmc-aniso-export-gstat.R"));
  int rows = 0;
  for (const auto& row : ReadCsv("lmc-aniso-export-values.csv")) {
    const std::string id = row.at("id");
    const int i = id == "B" ? 1 : 0, j = id == "A" ? 0 : 1;
    SCOPED_TRACE(id + " " + row.at("azimuth") + " " + row.at("dist"));
    EXPECT_NEAR(EvaluateModel(m.PairModel(i, j), Number(row, "dist"), Number(row, "azimuth")), Number(row, "gamma"), 1e-9);
    ++rows;
  }
  EXPECT_GT(rows, 0);
}

// cokb3d's lines: per structure the azimuth as ang1 and the minor range as
// a_hmin (and a_vert, as the single model's export writes it), the cross
// model's too; GSLIB's exponential range is the practical one, 3 x 80.
TEST(CoregionalizationAnisotropy, GslibLinesCarryTheAnisotropy) {
  const Outcome<std::string> lines = ExportCoregionalization(HandModel(), ExportTool::Gslib);
  ASSERT_TRUE(lines) << lines.Problem;
  EXPECT_EQ(*lines,
            "2  0.10000000000000001  - nst, nugget effect of A and A\n"
            "1  1  30  0  0  - it, cc, ang1, ang2, ang3\n"
            "300  150  150  - a_hmax, a_hmin, a_vert\n"
            "2  0.29999999999999999  30  0  0  - it, cc, ang1, ang2, ang3\n"
            "240  120  120  - a_hmax, a_hmin, a_vert\n"
            "2  0.029999999999999999  - nst, nugget effect of A and B\n"
            "1  0.59999999999999998  30  0  0  - it, cc, ang1, ang2, ang3\n"
            "300  150  150  - a_hmax, a_hmin, a_vert\n"
            "2  -0.10000000000000001  30  0  0  - it, cc, ang1, ang2, ang3\n"
            "240  120  120  - a_hmax, a_hmin, a_vert\n"
            "2  0.14999999999999999  - nst, nugget effect of B and B\n"
            "1  0.80000000000000004  30  0  0  - it, cc, ang1, ang2, ang3\n"
            "300  150  150  - a_hmax, a_hmin, a_vert\n"
            "2  0.40000000000000002  30  0  0  - it, cc, ang1, ang2, ang3\n"
            "240  120  120  - a_hmax, a_hmin, a_vert\n");
}

// Leave-one-out cokriging of A from A and B with the anisotropic model, as
// gstat.cv does it (scripts/gstat-lmc-anisotropy-oracle.R).
TEST(CoregionalizationAnisotropy, CokrigingAgreesWithGstatCv) {
  SampleSet s;
  s.MoreValues.resize(1);
  for (const auto& row : ReadCsv("lmc-aniso-survey.csv")) {
    s.Points.push_back({Number(row, "x"), Number(row, "y"), Number(row, "A")});
    s.MoreValues[0].push_back(Number(row, "B"));
    s.Lines.push_back(static_cast<std::int64_t>(Number(row, "line")));
  }
  std::map<std::string, std::vector<std::map<std::string, std::string>>> expected;
  for (const auto& row : ReadCsv("lmc-aniso-cv-gstat.csv")) expected[row.at("case")].push_back(row);
  const std::pair<const char*, Neighbourhood> cases[] = {{"global", {}}, {"nmax10", {10, std::nullopt}}};
  for (const auto& [name, near] : cases) {
    SCOPED_TRACE(name);
    const Outcome<CrossValidation> cv = CrossValidateCokriging(s, HandModel(), near);
    ASSERT_TRUE(cv) << cv.Problem;
    const auto& rows = expected[name];
    ASSERT_EQ(cv->Rows.size(), rows.size());
    double worst = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(cv->Rows[i].Line, static_cast<std::int64_t>(Number(rows[i], "line")));
      EXPECT_NEAR(cv->Rows[i].Predicted, Number(rows[i], "predicted"), 1e-6) << cv->Rows[i].Line;
      EXPECT_NEAR(cv->Rows[i].Variance, Number(rows[i], "variance"), 1e-6) << cv->Rows[i].Line;
      worst = std::max({worst, std::fabs(cv->Rows[i].Predicted - Number(rows[i], "predicted")),
                        std::fabs(cv->Rows[i].Variance - Number(rows[i], "variance"))});
    }
    std::printf("%s: %zu points, largest difference from gstat %.3g\n", name, rows.size(), worst);
    // The isotropic model predicts otherwise: the test tells the lag vector from its length.
    CoregionalizationModel round = HandModel();
    round.Anis.reset();
    const Outcome<CrossValidation> iso = CrossValidateCokriging(s, round, near);
    ASSERT_TRUE(iso);
    double largest = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) largest = std::max(largest, std::fabs(iso->Rows[i].Predicted - Number(rows[i], "predicted")));
    EXPECT_GT(largest, 1e-2);
  }
}

}  // namespace
}  // namespace kardelo
