#include "app/BatchCommand.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "core/kriging/CrossValidation.h"
#include "tests/support/TempFolder.h"

namespace kardelo {
namespace {

class BatchVariablesTest : public ::testing::Test {
 protected:
  int Run(std::vector<std::string> args) {
    out_.str("");
    err_.str("");
    return RunBatch(args, out_, err_, false);
  }
  testing::TempFolder folder_;
  std::ostringstream out_;
  std::ostringstream err_;
};

// Three points 5 apart in a row: Cd = 1, 4, (missing); Ni = 3, -1, 5.
// Cd: (1 - 4)² / 2 = 4.5 on one pair; Ni: (16 + 36) / 4 = 13 on two; the
// cross-variogram (1 - 4)(3 + 1) / 2 = -6 on the one pair with both.
constexpr const char* kHand = "x,y,Cd,Ni\n0,0,1,3\n3,4,4,-1\n6,8,NA,5\n";

TEST_F(BatchVariablesTest, ListsEveryDirectAndCrossVariogramByNameOrNumber) {
  const std::string file = folder_.Write("hand.csv", kHand);
  const std::string expected =
      "first,second,bin,pairs,mean_distance,semivariance\n"
      "Cd,Cd,5,0,,\n"
      "Cd,Cd,10,1,5,4.5\n"
      "Cd,Ni,5,0,,\n"
      "Cd,Ni,10,1,5,-6\n"
      "Ni,Ni,5,0,,\n"
      "Ni,Ni,10,2,5,13\n";
  for (const char* z : {"Cd,Ni", "3,4", "cd,4"}) {
    SCOPED_TRACE(z);
    ASSERT_EQ(Run({file, "--bin", "5", "--max", "10", "--z", z}), 0) << err_.str();
    EXPECT_EQ(out_.str(), expected);
    // The gaps are told, with the pairs of each variogram.
    EXPECT_NE(err_.str().find("Cd: 1 pair, Cd x Ni: 1 pair, Ni: 2 pairs"), std::string::npos) << err_.str();
  }
}

// Residuals of the means (Cd 2.5, Ni 7/3): the pair of points 1 and 2 gives
// (-1.5 + 10/3)² and (1.5 - 2/3)², the pair 2 and 3 (1.5 - 8/3)² (point 3
// has no Cd): (121 + 25 + 49) / 36 / (2 · 3).
TEST_F(BatchVariablesTest, PseudoCrossVariogramsByHand) {
  const std::string file = folder_.Write("hand.csv", kHand);
  ASSERT_EQ(Run({file, "--bin", "5", "--max", "10", "--z", "Cd,Ni", "--pseudo-cross"}), 0) << err_.str();
  const std::string text = out_.str();
  const std::string row = "Cd,Ni,10,3,5,";
  const std::size_t at = text.find(row);
  ASSERT_NE(at, std::string::npos) << text;
  EXPECT_NEAR(std::stod(text.substr(at + row.size())), 195.0 / 216.0, 1e-15);
}

// Each direct variogram is the one variable's own table (its own points,
// transform, trend and excluded lines), from the single-variable run.
TEST_F(BatchVariablesTest, DirectVariogramsAreEachVariablesOwnTable) {
  std::string content = "east,north,Cd,Ni,Zn\n";
  for (int i = 0; i < 50; ++i) {
    const double x = std::fmod(i * 37.3, 100.0), y = std::fmod(i * 61.7, 100.0);
    content += std::to_string(x) + "," + std::to_string(y) + "," + (i % 5 == 1 ? "NA" : std::to_string(1.0 + std::fmod(i * 0.37, 3.0))) +
               "," + (i % 4 == 2 ? "-999" : std::to_string(2.0 + std::sin(i * 0.7))) + "," + std::to_string(3.0 + std::cos(i * 1.3)) + "\n";
  }
  const std::string file = folder_.Write("survey.csv", content);
  const std::vector<std::string> common = {file, "--bin", "10", "--max", "60", "--transform", "log", "--trend", "linear",
                                           "--exclude", "7-9", "--missing", "-999", "--direction", "30"};
  std::vector<std::string> several = common;
  several.insert(several.end(), {"--z", "Cd,Ni,Zn"});
  ASSERT_EQ(Run(several), 0) << err_.str();
  // direction,first,second,bin,... -> by variable, the rows direction,bin,pairs,mean_distance,semivariance,tolerance
  std::map<std::string, std::string> direct;
  std::istringstream rows(out_.str());
  std::string line;
  std::getline(rows, line);
  EXPECT_EQ(line, "direction,first,second,bin,pairs,mean_distance,semivariance,tolerance");
  while (std::getline(rows, line)) {
    const std::size_t a = line.find(','), b = line.find(',', a + 1), c = line.find(',', b + 1);
    const std::string first = line.substr(a + 1, b - a - 1), second = line.substr(b + 1, c - b - 1);
    if (first == second) direct[first] += line.substr(0, a) + line.substr(c) + "\n";
  }
  for (const char* z : {"Cd", "Ni", "Zn"}) {
    SCOPED_TRACE(z);
    std::vector<std::string> one = common;
    one.insert(one.end(), {"--z", z});
    ASSERT_EQ(Run(one), 0) << err_.str();
    std::string table = out_.str();
    table = table.substr(table.find('\n') + 1);
    // Sums in another order than the single engine's: compare to rounding.
    std::istringstream mine(direct[z]), theirs(table);
    std::string m, t;
    int count = 0;
    while (std::getline(theirs, t)) {
      ASSERT_TRUE(std::getline(mine, m));
      std::vector<std::string> mf, tf;
      for (auto [text, fields] : {std::pair{&m, &mf}, std::pair{&t, &tf}}) {
        std::stringstream cells(*text);
        for (std::string cell; std::getline(cells, cell, ',');) fields->push_back(cell);
      }
      ASSERT_EQ(mf.size(), tf.size()) << m << " / " << t;
      EXPECT_EQ(mf[0], tf[0]);
      EXPECT_EQ(mf[1], tf[1]);
      EXPECT_EQ(mf[2], tf[2]);  // pairs
      for (std::size_t f : {std::size_t{3}, std::size_t{4}}) {
        if (tf[f].empty()) EXPECT_TRUE(mf[f].empty());
        else EXPECT_NEAR(std::stod(mf[f]), std::stod(tf[f]), 1e-12 * std::fabs(std::stod(tf[f])) + 1e-15) << t;
      }
      ++count;
    }
    EXPECT_EQ(count, 12);
  }
}

// What works on one variable alone is refused in one line, never run on the first.
TEST_F(BatchVariablesTest, RefusesWhatTakesOneVariable) {
  const std::string file = folder_.Write("hand.csv", kHand);
  const std::vector<std::vector<std::string>> cases = {
      {"--map"},
      {"--cloud", "2"},
      {"--model", "sph"},
      {"--model", "sph", "--cv"},
      {"--cv"},
      {"--cv", "--neighbours", "2"},
      {"--fit-all"},
      // The anisotropic fit's refusals, as for one variable, and the holds
      // that make no sense of matrices.
      {"--model", "sph", "--fit", "--anisotropy"},
      {"--model", "sph", "--fit", "--anisotropy", "--direction", "0,90"},
      {"--model", "sph", "--anisotropy", "--direction", "0,45,90"},
      {"--model", "sph", "--fit", "--hold", "azimuth=30", "--direction", "0,45,90"},
      {"--model", "sph", "--fit", "--anisotropy", "--direction", "0,45,90", "--hold", "sill1=1"},
      {"--model", "sph", "--fit", "--hold", "nugget=0"},
      {"--model", "power", "--fit"},
      {"--model", "sph", "--fit", "cressie"},
      {"--model", "sph", "--fit", "--export-model", "gstools"},
      {"--model", "sph", "--export-model", "gstat"},
      {"--estimator", "cressie"},
      {"--stats"},
  };
  for (const std::vector<std::string>& extra : cases) {
    SCOPED_TRACE(extra.front());
    std::vector<std::string> args = {file, "--bin", "5", "--max", "10", "--z", "Cd,Ni"};
    args.insert(args.end(), extra.begin(), extra.end());
    EXPECT_EQ(Run(args), kBatchUsageError);
    EXPECT_EQ(out_.str(), "");
    const std::string err = err_.str();
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  }
  EXPECT_EQ(Run({file, "--bin", "5", "--max", "10", "--z", "Cd", "--pseudo-cross"}), kBatchUsageError);
  EXPECT_NE(err_.str().find("--pseudo-cross needs several variables"), std::string::npos) << err_.str();
  EXPECT_EQ(Run({file, "--bin", "5", "--max", "10", "--z", "Cd", "--model", "sph", "--fit", "--lmc-scaling", "raw"}), kBatchUsageError);
  EXPECT_NE(err_.str().find("--lmc-scaling needs several variables"), std::string::npos) << err_.str();
  EXPECT_EQ(Run({file, "--bin", "5", "--max", "10", "--z", "Cd,Ni", "--lmc-scaling", "raw"}), kBatchUsageError);
  EXPECT_NE(err_.str().find("it needs --model and --fit"), std::string::npos) << err_.str();
  EXPECT_EQ(Run({file, "--bin", "5", "--max", "10", "--z", "Cd,Ni", "--model", "sph", "--fit", "--lmc-scaling", "unit"}), kBatchUsageError);
  EXPECT_NE(err_.str().find("unknown scaling 'unit'"), std::string::npos) << err_.str();
  EXPECT_EQ(Run({file, "--bin", "5", "--max", "10", "--z", "Cd", "--pseudo-cross"}), kBatchUsageError);
  EXPECT_NE(err_.str().find("--pseudo-cross needs several variables"), std::string::npos) << err_.str();
  EXPECT_EQ(Run({file, "--bin", "5", "--max", "10", "--z", "Cd,Cu"}), kBatchUsageError);
  EXPECT_NE(err_.str().find("Cu"), std::string::npos) << err_.str();
  EXPECT_EQ(Run({file, "--bin", "5", "--max", "10", "--z", "Cd,3"}), kBatchUsageError);
  EXPECT_NE(err_.str().find("twice"), std::string::npos) << err_.str();
}

// A usual missing-value code read as a further variable's data is named,
// with the option that leaves it out; with it, that variable has a gap there.
TEST_F(BatchVariablesTest, AUsualMissingCodeIsNamedForItsVariable) {
  const std::string file = folder_.Write("codes.csv", "x,y,Cd,Ni\n0,0,1,-999\n3,4,4,-999\n6,8,7,5\n");
  ASSERT_EQ(Run({file, "--bin", "5", "--max", "10", "--z", "Cd,Ni"}), 0) << err_.str();
  EXPECT_NE(err_.str().find("Ni: 2 rows hold -999"), std::string::npos) << err_.str();
  EXPECT_NE(err_.str().find("--missing -999"), std::string::npos) << err_.str();
  ASSERT_EQ(Run({file, "--bin", "5", "--max", "10", "--z", "Cd,Ni", "--missing", "-999"}), 0) << err_.str();
  EXPECT_EQ(err_.str().find("rows hold"), std::string::npos) << err_.str();
  EXPECT_NE(out_.str().find("Ni,Ni,10,0,,"), std::string::npos) << out_.str();
}

// A column whose name holds a comma is still one variable.
TEST_F(BatchVariablesTest, AColumnNamedWithACommaIsOneVariable) {
  const std::string file = folder_.Write("quoted.csv", "x,y,\"a,b\",c\n0,0,1,3\n3,4,4,-1\n6,8,2,5\n");
  ASSERT_EQ(Run({file, "--bin", "5", "--max", "10", "--z", "a,b"}), 0) << err_.str();
  EXPECT_EQ(out_.str(), "bin,pairs,mean_distance,semivariance\n5,0,,\n10,2,5,3.25\n");
}

// The blocks of a run: the CSV rows of each block after the first, split at commas.
std::vector<std::vector<std::vector<std::string>>> Blocks(const std::string& text) {
  std::vector<std::vector<std::vector<std::string>>> blocks(1);
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty()) {
      blocks.emplace_back();
      continue;
    }
    std::vector<std::string> fields;
    std::stringstream cells(line);
    for (std::string cell; std::getline(cells, cell, ',');) fields.push_back(cell);
    if (line.back() == ',') fields.emplace_back();
    blocks.back().push_back(fields);
  }
  return blocks;
}

double SphericalShape(double h, double a) { return h >= a ? 1.0 : h / a * (1.5 - 0.5 * (h / a) * (h / a)); }

// A pair's model from the fit block's rows: nugget, then (partial sill, range) per structure.
struct PairFit {
  double Nugget = 0.0;
  std::vector<std::pair<double, double>> Structures;
  double WeightedSS = 0.0;
  double At(double h) const {
    double g = Nugget;
    for (const auto& [sill, range] : Structures) g += sill * SphericalShape(h, range);
    return g;
  }
};

std::map<std::string, PairFit> PairFits(const std::vector<std::vector<std::string>>& rows) {
  std::map<std::string, PairFit> fits;
  for (std::size_t r = 1; r < rows.size(); ++r) {
    const std::vector<std::string>& f = rows[r];
    PairFit& pair = fits[f[0] + "," + f[1]];
    if (f[2] == "0") pair.Nugget = std::stod(f[4]);
    else pair.Structures.push_back({std::stod(f[4]), std::stod(f[5])});
    pair.WeightedSS = std::stod(f[7]);
  }
  return fits;
}

// Every principal minor of the symmetric 3 x 3 matrix m at or above -tol:
// positive semi-definite (Sylvester's criterion for semi-definiteness).
void ExpectSemidefinite(const double m[3][3], double tol) {
  for (int i = 0; i < 3; ++i) EXPECT_GE(m[i][i], -tol);
  for (int i = 0; i < 3; ++i) {
    for (int j = i + 1; j < 3; ++j) EXPECT_GE(m[i][i] * m[j][j] - m[i][j] * m[i][j], -tol);
  }
  const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                     m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  EXPECT_GE(det, -tol);
}

// The coregionalization of the LMC survey (tests/core/data/lmc-survey.csv,
// three variables drawn from a nugget, Sph 250 and Sph 900): each pair's
// weighted_ss is its npairs/h2 sum over the table's own bins, summed here;
// every matrix is positive semi-definite; the sum of the eigenvalues told is
// each matrix's trace; and the exported R code, evaluated by gstat
// (scripts/gstat-lmc-batch-export.R: lmc-batch-export-values.csv), gives
// the fit block's models.
TEST_F(BatchVariablesTest, CoregionalizationOfTheSurvey) {
  const std::string file = std::string(KARDELO_SOURCE_DIR) + "/tests/core/data/lmc-survey.csv";
  ASSERT_EQ(Run({file, "--bin", "100", "--max", "1400", "--z", "Cd,Ni,Pb", "--model", "Sph+Sph", "--fit", "--export-model", "gstat"}), 0)
      << err_.str();
  const auto blocks = Blocks(out_.str());
  ASSERT_EQ(blocks.size(), 3u) << out_.str();
  ASSERT_FALSE(blocks[1].empty());
  EXPECT_EQ(blocks[1][0], (std::vector<std::string>{"first", "second", "structure", "model", "partial_sill", "range", "weighting",
                                                      "weighted_ss"}));
  ASSERT_EQ(blocks[1].size(), 1u + 6 * 3);
  const std::map<std::string, PairFit> fits = PairFits(blocks[1]);
  ASSERT_EQ(fits.size(), 6u);
  // The criterion by pair, from the table: first,second,bin,pairs,mean_distance,semivariance.
  std::map<std::string, double> sums;
  for (std::size_t r = 1; r < blocks[0].size(); ++r) {
    const std::vector<std::string>& f = blocks[0][r];
    if (f[4].empty()) continue;
    const double n = std::stod(f[3]), h = std::stod(f[4]), g = std::stod(f[5]);
    const double residual = g - fits.at(f[0] + "," + f[1]).At(h);
    sums[f[0] + "," + f[1]] += n / (h * h) * residual * residual;
  }
  double total = 0.0;
  for (const auto& [pair, fit] : fits) {
    SCOPED_TRACE(pair);
    EXPECT_NEAR(fit.WeightedSS, sums.at(pair), 1e-9 * sums.at(pair));
    ASSERT_EQ(fit.Structures.size(), 2u);
    EXPECT_EQ(fit.Structures[0].second, fits.begin()->second.Structures[0].second);  // the ranges shared by every pair
    total += fit.WeightedSS;
  }
  const std::string err = err_.str();
  const std::string told = "coregionalization: weighted_ss ";
  ASSERT_NE(err.find(told), std::string::npos) << err;
  EXPECT_NEAR(std::stod(err.substr(err.find(told) + told.size())), total, 1e-5 * total);
  EXPECT_NE(err.find("grid minima refined; the next-best optimum has weighted_ss "), std::string::npos) << err;
  EXPECT_NE(err.find(", at ranges "), std::string::npos) << err;
  // The matrices, and the eigenvalues told of each: their sum is its trace.
  const std::vector<std::string> names{"Cd", "Ni", "Pb"};
  const std::string eigen = "eigenvalues of the sill matrices (rising): ";
  ASSERT_NE(err.find(eigen), std::string::npos) << err;
  std::string line = err.substr(err.find(eigen) + eigen.size());
  line = line.substr(0, line.find('\n'));
  std::vector<double> traces;
  for (const std::string& part : {std::string("nugget "), std::string("structure 1 (Spherical) "), std::string("structure 2 (Spherical) ")}) {
    const std::size_t at = line.find(part);
    ASSERT_NE(at, std::string::npos) << line;
    std::stringstream values(line.substr(at + part.size(), line.find(';', at) - at - part.size()));
    double trace = 0.0;
    for (std::string v; std::getline(values, v, ',');) trace += std::stod(v);
    traces.push_back(trace);
  }
  for (std::size_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    double m[3][3];
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) {
        const PairFit& pair = fits.at(names[static_cast<std::size_t>(std::min(i, j))] + "," + names[static_cast<std::size_t>(std::max(i, j))]);
        m[i][j] = k == 0 ? pair.Nugget : pair.Structures[k - 1].first;
      }
    }
    ExpectSemidefinite(m, 1e-12);
    EXPECT_NEAR(traces[k], m[0][0] + m[1][1] + m[2][2], 1e-5 * traces[k]);
  }
  // gstat's own reading of the exported code.
  std::ifstream values(std::string(KARDELO_SOURCE_DIR) + "/tests/app/data/lmc-batch-export-values.csv");
  ASSERT_TRUE(values);
  std::string row;
  std::getline(values, row);
  int checked = 0;
  while (std::getline(values, row)) {
    std::stringstream cells(row);
    std::string id, dist, gamma;
    std::getline(cells, id, ',');
    std::getline(cells, dist, ',');
    std::getline(cells, gamma, ',');
    const std::size_t dot = id.find('.');
    const std::string pair = dot == std::string::npos ? id + "," + id : id.substr(0, dot) + "," + id.substr(dot + 1);
    SCOPED_TRACE(row);
    EXPECT_NEAR(fits.at(pair).At(std::stod(dist)), std::stod(gamma), 1e-9);
    ++checked;
  }
  EXPECT_EQ(checked, 6 * 8);
}

// GSLIB's cokriging lines follow the fit block pair by pair; with the
// standardised scaling each pair's share is its raw sum over the product of
// its variables' variances (the pair-weighted mean semivariance of the upper
// half of each direct variogram's bins), and the weighting column says so.
TEST_F(BatchVariablesTest, CoregionalizationStandardisedAndGslib) {
  const std::string file = std::string(KARDELO_SOURCE_DIR) + "/tests/core/data/lmc-survey.csv";
  ASSERT_EQ(Run({file, "--bin", "100", "--max", "1400", "--z", "Cd,Ni", "--model", "Sph", "--fit", "ols", "--lmc-scaling", "standardised",
                 "--export-model", "gslib"}),
            0)
      << err_.str();
  const auto blocks = Blocks(out_.str());
  ASSERT_EQ(blocks.size(), 3u) << out_.str();
  ASSERT_EQ(blocks[1].size(), 1u + 3 * 2);
  for (std::size_t r = 1; r < blocks[1].size(); ++r) EXPECT_EQ(blocks[1][r][6], "ols standardised");
  const std::map<std::string, PairFit> fits = PairFits(blocks[1]);
  std::map<std::string, double> raw;
  std::map<std::string, std::pair<double, double>> upper;  // by variable: sum of n g, sum of n over bins 7..14
  for (std::size_t r = 1; r < blocks[0].size(); ++r) {
    const std::vector<std::string>& f = blocks[0][r];
    if (f[4].empty()) continue;
    const double n = std::stod(f[3]), h = std::stod(f[4]), g = std::stod(f[5]);
    const double residual = g - fits.at(f[0] + "," + f[1]).At(h);
    raw[f[0] + "," + f[1]] += residual * residual;
    if (f[0] == f[1] && std::stod(f[2]) >= 700) {
      upper[f[0]].first += n * g;
      upper[f[0]].second += n;
    }
  }
  const auto variance = [&](const std::string& v) { return upper.at(v).first / upper.at(v).second; };
  for (const auto& [pair, fit] : fits) {
    SCOPED_TRACE(pair);
    const std::string first = pair.substr(0, pair.find(',')), second = pair.substr(pair.find(',') + 1);
    EXPECT_NEAR(fit.WeightedSS, raw.at(pair) / (variance(first) * variance(second)), 1e-9 * fit.WeightedSS);
  }
  // nst c0 / it cc ang1 ang2 ang3 / a_hmax a_hmin a_vert, for Cd-Cd, Cd-Ni, Ni-Ni.
  ASSERT_EQ(blocks[2].size(), 3u * 3);  // three lines per pair
  std::istringstream lines(out_.str().substr(out_.str().rfind("\n\n") + 2));
  const std::vector<std::string> pairs{"Cd,Cd", "Cd,Ni", "Ni,Ni"};
  for (const std::string& pair : pairs) {
    SCOPED_TRACE(pair);
    double nst = 0, c0 = 0, it = 0, cc = 0, a = 0;
    std::string rest;
    ASSERT_TRUE(lines >> nst >> c0);
    std::getline(lines, rest);
    ASSERT_TRUE(lines >> it >> cc);
    std::getline(lines, rest);
    ASSERT_TRUE(lines >> a);
    std::getline(lines, rest);
    EXPECT_EQ(nst, 1);
    EXPECT_EQ(it, 1);  // GSLIB's spherical
    EXPECT_EQ(c0, fits.at(pair).Nugget);
    EXPECT_EQ(cc, fits.at(pair).Structures[0].first);
    EXPECT_EQ(a, fits.at(pair).Structures[0].second);
  }
}

// --cv with several variables: the first is cokriged with the fitted
// coregionalization, the block as for one variable. The core's cokriging
// is checked against gstat; here the batch must hand it the fitted model,
// the points (heterotopic: ah is missing at 12 points, bh at 10) and the
// neighbourhood, and write what it gives.
TEST_F(BatchVariablesTest, CrossValidationCokrigesTheFirstVariableWithTheFittedModel) {
  const std::string file = std::string(KARDELO_SOURCE_DIR) + "/tests/core/data/cokriging_survey.csv";
  std::ifstream in(file);
  std::string text;
  std::getline(in, text);
  SampleSet samples;
  samples.MoreValues.resize(1);
  for (std::int64_t line = 2; std::getline(in, text); ++line) {
    std::vector<std::string> f;
    std::istringstream parts(text);
    for (std::string field; std::getline(parts, field, ',');) f.push_back(field);
    const auto number = [](const std::string& t) { return t == "NA" ? std::nan("") : std::stod(t); };
    samples.Points.push_back({std::stod(f[1]), std::stod(f[2]), number(f[5])});
    samples.MoreValues[0].push_back(number(f[6]));
    samples.Lines.push_back(line);
  }
  for (const Neighbourhood& near : {Neighbourhood{}, Neighbourhood{8, std::nullopt}}) {
    SCOPED_TRACE(NeighbourhoodText(near));
    std::vector<std::string> args = {file, "--x", "x", "--y", "y", "--bin", "10", "--max", "150", "--z", "ah,bh", "--model", "sph", "--fit", "--cv"};
    if (near.Nearest) args.insert(args.end(), {"--neighbours", std::to_string(*near.Nearest)});
    ASSERT_EQ(Run(args), 0) << err_.str();
    const auto blocks = Blocks(out_.str());
    ASSERT_EQ(blocks.size(), 4u) << out_.str();
    CoregionalizationModel model;
    model.Nugget = SillMatrix(2);
    model.Structures = {{Model::Spherical, 0.0, SillMatrix(2)}};
    const std::vector<std::string> names = {"ah", "bh"};
    for (std::size_t r = 1; r < blocks[1].size(); ++r) {
      const std::vector<std::string>& f = blocks[1][r];
      const int i = static_cast<int>(std::find(names.begin(), names.end(), f[0]) - names.begin());
      const int j = static_cast<int>(std::find(names.begin(), names.end(), f[1]) - names.begin());
      if (f[2] == "0") {
        model.Nugget.Set(i, j, std::stod(f[4]));
      } else {
        model.Structures[0].Sills.Set(i, j, std::stod(f[4]));
        model.Structures[0].Range = std::stod(f[5]);
      }
    }
    const Outcome<CrossValidation> expected = CrossValidateCokriging(samples, model, near);
    ASSERT_TRUE(expected) << expected.Problem;
    ASSERT_EQ(blocks[2].front(), (std::vector<std::string>{"line", "x", "y", "observed", "predicted", "variance", "zscore"}));
    ASSERT_EQ(blocks[2].size(), 1u + 58);  // the points where ah is measured
    for (std::size_t r = 0; r < 58; ++r) {
      const std::vector<std::string>& f = blocks[2][r + 1];
      const CrossValidationRow& e = expected->Rows[r];
      EXPECT_EQ(std::stoll(f[0]), e.Line);
      EXPECT_EQ(std::stod(f[3]), e.Observed);
      EXPECT_NEAR(std::stod(f[4]), e.Predicted, 1e-9 * std::fabs(e.Predicted));
      EXPECT_NEAR(std::stod(f[5]), e.Variance, 1e-9 * e.Variance);
    }
    ASSERT_EQ(blocks[3].size(), 6u);
    EXPECT_EQ(blocks[3][2][0], "rmse");
    EXPECT_NEAR(std::stod(blocks[3][2][1]), expected->Summary.Rmse, 1e-9 * expected->Summary.Rmse);
  }
}

// --anisotropy with several variables: the block gains angle,ratio after
// range (empty on the nugget's rows, one azimuth, ratio and range shared by
// every pair); each pair's weighted_ss is its sum over the table's bins of
// every direction with the model stretched at the direction's azimuth, summed
// here; the curve follows the model per direction and pair; the exported R
// code gives every model its anis; --cv cokriges with the anisotropic model.
// The field: scripts/lmc-anisotropy-field.py tests/app/data/lmc-aniso-field.csv 600 7.
TEST_F(BatchVariablesTest, AnisotropicCoregionalizationOfAField) {
  const std::string file = std::string(KARDELO_SOURCE_DIR) + "/tests/app/data/lmc-aniso-field.csv";
  ASSERT_EQ(Run({file, "--bin", "50", "--max", "500", "--z", "A,B,C", "--model", "Sph", "--fit", "--anisotropy", "--direction",
                 "0,45,90,135", "--export-model", "gstat", "--cv", "--neighbours", "12"}),
            0)
      << err_.str();
  const auto blocks = Blocks(out_.str());
  ASSERT_EQ(blocks.size(), 6u) << out_.str();
  EXPECT_EQ(blocks[1][0], (std::vector<std::string>{"first", "second", "structure", "model", "partial_sill", "range", "angle", "ratio",
                                                      "weighting", "weighted_ss"}));
  ASSERT_EQ(blocks[1].size(), 1u + 6 * 2);
  struct Fit {
    double Nugget = 0, Sill = 0, WeightedSS = 0;
  };
  std::map<std::string, Fit> fits;
  const std::vector<std::string>& first_structure = blocks[1][2];
  const double range = std::stod(first_structure[5]), azimuth = std::stod(first_structure[6]), ratio = std::stod(first_structure[7]);
  for (std::size_t r = 1; r < blocks[1].size(); ++r) {
    const std::vector<std::string>& f = blocks[1][r];
    Fit& fit = fits[f[0] + "," + f[1]];
    if (f[2] == "0") {
      EXPECT_EQ(f[5] + f[6] + f[7], "");
      fit.Nugget = std::stod(f[4]);
    } else {
      EXPECT_EQ(std::vector<std::string>(f.begin() + 5, f.begin() + 8), std::vector<std::string>(first_structure.begin() + 5, first_structure.begin() + 8));
      fit.Sill = std::stod(f[4]);
    }
    fit.WeightedSS = std::stod(f[9]);
  }
  const auto model = [&](const std::string& pair, double h, double direction) {
    const double d = (direction - azimuth) * std::numbers::pi / 180;
    const double stretched = h * std::sqrt(std::cos(d) * std::cos(d) + std::sin(d) * std::sin(d) / (ratio * ratio));
    return fits.at(pair).Nugget + fits.at(pair).Sill * SphericalShape(stretched, range);
  };
  // The table: direction,first,second,bin,pairs,mean_distance,semivariance,tolerance.
  std::map<std::string, double> sums;
  for (std::size_t r = 1; r < blocks[0].size(); ++r) {
    const std::vector<std::string>& f = blocks[0][r];
    if (f[0] == "omni" || f[5].empty()) continue;
    const std::string pair = f[1] + "," + f[2];
    const double n = std::stod(f[4]), h = std::stod(f[5]), g = std::stod(f[6]);
    const double residual = g - model(pair, h, std::stod(f[0]));
    sums[pair] += n / (h * h) * residual * residual;
  }
  ASSERT_EQ(sums.size(), 6u);
  for (const auto& [pair, sum] : sums) EXPECT_NEAR(fits.at(pair).WeightedSS, sum, 1e-9 * sum) << pair;
  // The curve: direction,first,second,distance,model, 101 distances per direction and pair.
  ASSERT_EQ(blocks[2][0], (std::vector<std::string>{"direction", "first", "second", "distance", "model"}));
  ASSERT_EQ(blocks[2].size(), 1u + 4 * 6 * 101);
  for (std::size_t r = 2; r < blocks[2].size(); r += 37) {
    const std::vector<std::string>& f = blocks[2][r];
    const double h = std::stod(f[3]);
    if (h == 0) continue;
    EXPECT_NEAR(std::stod(f[4]), model(f[1] + "," + f[2], h, std::stod(f[0])), 1e-12) << r;
  }
  // Every direct and cross model exported with the anisotropy.
  int anis = 0;
  for (const auto& row : blocks[3]) {
    for (const std::string& cell : row) anis += cell.find("anis = c(") != std::string::npos ? 1 : 0;
  }
  EXPECT_EQ(anis, 6);
  // The cross-validation is the core's cokriging with the block's anisotropic model.
  std::ifstream in(file);
  std::string text;
  std::getline(in, text);
  SampleSet samples;
  samples.MoreValues.resize(2);
  for (std::int64_t line = 2; std::getline(in, text); ++line) {
    std::vector<double> f;
    std::istringstream parts(text);
    for (std::string field; std::getline(parts, field, ',');) f.push_back(std::stod(field));
    samples.Points.push_back({f[0], f[1], f[2]});
    samples.MoreValues[0].push_back(f[3]);
    samples.MoreValues[1].push_back(f[4]);
    samples.Lines.push_back(line);
  }
  CoregionalizationModel fitted;
  fitted.Nugget = SillMatrix(3);
  fitted.Structures = {{Model::Spherical, range, SillMatrix(3)}};
  fitted.Anis = Anisotropy{azimuth, ratio};
  const std::vector<std::string> names{"A", "B", "C"};
  for (int i = 0; i < 3; ++i) {
    for (int j = i; j < 3; ++j) {
      const Fit& f = fits.at(names[static_cast<std::size_t>(i)] + "," + names[static_cast<std::size_t>(j)]);
      fitted.Nugget.Set(i, j, f.Nugget);
      fitted.Structures[0].Sills.Set(i, j, f.Sill);
    }
  }
  const Outcome<CrossValidation> expected = CrossValidateCokriging(samples, fitted, Neighbourhood{12, std::nullopt});
  ASSERT_TRUE(expected) << expected.Problem;
  ASSERT_EQ(blocks[4].size(), 1u + 600);
  for (std::size_t r = 0; r < 600; r += 7) {
    EXPECT_NEAR(std::stod(blocks[4][r + 1][4]), expected->Rows[r].Predicted, 1e-9 * std::fabs(expected->Rows[r].Predicted)) << r;
    EXPECT_NEAR(std::stod(blocks[4][r + 1][5]), expected->Rows[r].Variance, 1e-9 * expected->Rows[r].Variance) << r;
  }
  // Held values as given, the search line naming the next basin's anisotropy when there is one.
  ASSERT_EQ(Run({file, "--bin", "50", "--max", "500", "--z", "A,B", "--model", "Sph", "--fit", "--anisotropy", "--direction", "0,90",
                 "--hold", "azimuth=30,range1=300"}),
            0)
      << err_.str();
  const auto held = Blocks(out_.str());
  ASSERT_EQ(held.size(), 3u);
  EXPECT_EQ(held[1][2][5], "300");
  EXPECT_EQ(held[1][2][6], "30");
}

}  // namespace
}  // namespace kardelo
