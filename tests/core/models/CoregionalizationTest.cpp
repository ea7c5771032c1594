#include "core/models/Coregionalization.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/models/ModelTable.h"

namespace kardelo {
namespace {

// The fixtures of scripts/gstat-lmc-oracle.R (R's gstat 2.1-0 and sp): a
// survey of Cd, Ni and Pb at 600 points drawn from a known model.
std::string DataPath(const std::string& name) { return std::string(KARDELO_SOURCE_DIR) + "/tests/core/data/" + name; }

std::vector<std::map<std::string, std::string>> ReadCsv(const std::string& name) {
  std::ifstream in(DataPath(name));
  EXPECT_TRUE(in) << name;
  std::vector<std::map<std::string, std::string>> rows;
  std::string line;
  std::vector<std::string> header;
  const auto split = [](const std::string& text) {
    std::vector<std::string> fields;
    std::stringstream stream(text);
    std::string field;
    while (std::getline(stream, field, ',')) fields.push_back(field);
    return fields;
  };
  if (std::getline(in, line)) header = split(line);
  while (std::getline(in, line)) {
    const std::vector<std::string> fields = split(line);
    std::map<std::string, std::string> row;
    for (std::size_t i = 0; i < header.size() && i < fields.size(); ++i) row[header[i]] = fields[i];
    rows.push_back(row);
  }
  return rows;
}

double Number(const std::map<std::string, std::string>& row, const std::string& name) { return std::stod(row.at(name)); }

const std::vector<std::string> kNames{"Cd", "Ni", "Pb"};

int IndexOf(const std::string& name) {
  return static_cast<int>(std::find(kNames.begin(), kNames.end(), name) - kNames.begin());
}

struct Bin {
  double H;
  std::int64_t Pairs;
  double G;
};

Variogram VariogramOf(const std::vector<Bin>& bins) {
  Variogram v;
  v.Grid.BinCount = static_cast<std::int32_t>(bins.size());
  v.Grid.MaxDistance = 1400.0;
  v.Bins.resize(bins.size() + 1);
  for (std::size_t k = 0; k < bins.size(); ++k) {
    v.Bins[k + 1].MeanDistance = bins[k].H;
    v.Bins[k + 1].PairCount = bins[k].Pairs;
    v.Bins[k + 1].Semivariance = bins[k].G;
  }
  return v;
}

CoregionalizationData SurveyData() {
  std::map<std::pair<int, int>, std::vector<Bin>> bins;
  for (const auto& row : ReadCsv("lmc-survey-bins.csv")) {
    bins[{IndexOf(row.at("first")), IndexOf(row.at("second"))}].push_back(
        {Number(row, "dist"), static_cast<std::int64_t>(Number(row, "np")), Number(row, "gamma")});
  }
  CoregionalizationData data;
  data.Variables = kNames;
  for (const auto& [pair, b] : bins) data.Pairs.push_back({pair.first, pair.second, VariogramOf(b)});
  return data;
}

// gstat's matrices of one method ("single": each variogram fitted alone;
// "lmc": fit.lmc's, clipped), nugget first, and its weighted sum.
struct GstatFit {
  CoregionalizationModel Model;
  double WeightedSS = 0.0;
};

// `ranges`: "true" (250, 900) or "searched" (what this program's search found).
GstatFit GstatFitOf(const std::string& method, const std::string& ranges = "true") {
  GstatFit fit;
  fit.Model.Variables = kNames;
  fit.Model.Nugget = SillMatrix(3);
  fit.Model.Structures = {{Model::Spherical, 0.0, SillMatrix(3)}, {Model::Spherical, 0.0, SillMatrix(3)}};
  for (const auto& row : ReadCsv("lmc-fitlmc-oracle.csv")) {
    if (row.at("method") != method || row.at("ranges") != ranges) continue;
    fit.Model.Structures[0].Range = Number(row, "range1");
    fit.Model.Structures[1].Range = Number(row, "range2");
    const int k = static_cast<int>(Number(row, "structure"));
    SillMatrix& m = k == 0 ? fit.Model.Nugget : fit.Model.Structures[static_cast<std::size_t>(k - 1)].Sills;
    m.Set(IndexOf(row.at("first")), IndexOf(row.at("second")), Number(row, "psill"));
    fit.WeightedSS = Number(row, "weighted_ss");
  }
  return fit;
}

double Spherical(double h, double a) { return h >= a ? 1.0 : h / a * (1.5 - 0.5 * (h / a) * (h / a)); }

double LeastEigenvalue(const SillMatrix& m) { return Eigenvalues(m).front(); }
double LargestMagnitude(const SillMatrix& m) {
  const std::vector<double> e = Eigenvalues(m);
  return std::max(std::fabs(e.front()), std::fabs(e.back()));
}

LmcOptions HeldAt(double a1, double a2) {
  LmcOptions options;
  options.FixedRanges = {a1, a2};
  return options;
}

const std::vector<Model> kTwoSpherical{Model::Spherical, Model::Spherical};

TEST(Coregionalization, CriterionIsGstatsSumOverTheSixVariograms) {
  const CoregionalizationData data = SurveyData();
  for (const std::string ranges : {"true", "searched"}) {
    for (const std::string method : {"single", "lmc"}) {
      SCOPED_TRACE(ranges + " " + method);
      const GstatFit fit = GstatFitOf(method, ranges);
      EXPECT_NEAR(CoregionalizationCriterion(data, fit.Model), fit.WeightedSS, 1e-12 * fit.WeightedSS);
    }
  }
}

// At the true ranges the exact solve is at or below fit.lmc (clipped
// independent fits), at or above the independent fits (no constraint, not
// positive semi-definite), and its matrices are positive semi-definite.
TEST(Coregionalization, FixedRangesBeatFitLmcWithSemidefiniteMatrices) {
  const CoregionalizationData data = SurveyData();
  const LmcFitResult fit = FitCoregionalization(data, kTwoSpherical, HeldAt(250, 900));
  ASSERT_TRUE(fit.Ok) << fit.Note;
  const GstatFit lmc = GstatFitOf("lmc"), single = GstatFitOf("single");
  EXPECT_LT(LeastEigenvalue(single.Model.Structures[0].Sills), -1e-3);  // the case: gstat's own fits are not a model
  EXPECT_LE(fit.WeightedSS, lmc.WeightedSS);
  EXPECT_GE(fit.WeightedSS, single.WeightedSS * (1 - 1e-9));
  EXPECT_LE(fit.OptimalityGap, 1e-9 * fit.WeightedSS);
  ASSERT_EQ(fit.MatrixEigenvalues.size(), 3u);
  const std::vector<const SillMatrix*> matrices{&fit.Fitted.Nugget, &fit.Fitted.Structures[0].Sills, &fit.Fitted.Structures[1].Sills};
  for (std::size_t k = 0; k < matrices.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_GE(fit.MatrixEigenvalues[k].front(), -1e-12 * LargestMagnitude(*matrices[k]));
    EXPECT_EQ(fit.MatrixEigenvalues[k], Eigenvalues(*matrices[k]));
  }
  EXPECT_EQ(fit.Fitted.Structures[0].Range, 250.0);
  EXPECT_EQ(fit.RangeHeld, (std::vector<bool>{true, true}));
  double sum = 0.0;
  for (const double v : fit.PairSS) sum += v;
  EXPECT_NEAR(sum, fit.WeightedSS, 1e-12 * sum);
  EXPECT_NEAR(CoregionalizationCriterion(data, fit.Fitted), fit.WeightedSS, 1e-12 * fit.WeightedSS);
}

// How far a model at ranges 250 and 900 is from the conditions of
// optimality, from the bins by a loop of their own: the gradient of the
// criterion in each matrix, Z_k, must be positive semi-definite and
// orthogonal to B_k (the convex problem's KKT conditions, sufficient for
// the global optimum). The largest of -min eig Z_k and |<Z_k, B_k>|, each
// over the criterion.
double OptimalityViolation(const CoregionalizationData& data, const CoregionalizationModel& m) {
  std::vector<SillMatrix> z(3, SillMatrix(3));
  for (const PairVariogram& pv : data.Pairs) {
    const VariogramModel pair = m.PairModel(pv.First, pv.Second);
    double dz[3] = {0, 0, 0};
    for (std::int32_t k = 1; k <= pv.Bins.Grid.BinCount; ++k) {
      const LagBin& b = pv.Bins.Bins[static_cast<std::size_t>(k)];
      const double w = static_cast<double>(b.PairCount) / (b.MeanDistance * b.MeanDistance);
      const double r = b.Semivariance - EvaluateModel(pair, b.MeanDistance);
      const double shapes[3] = {1.0, Spherical(b.MeanDistance, 250), Spherical(b.MeanDistance, 900)};
      for (int s = 0; s < 3; ++s) dz[s] += -2 * w * r * shapes[s];
    }
    // An entry off the diagonal stands twice in the matrix: half its derivative in each place.
    for (int s = 0; s < 3; ++s) z[static_cast<std::size_t>(s)].Set(pv.First, pv.Second, pv.First == pv.Second ? dz[s] : dz[s] / 2);
  }
  const std::vector<const SillMatrix*> b{&m.Nugget, &m.Structures[0].Sills, &m.Structures[1].Sills};
  const double ss = CoregionalizationCriterion(data, m);
  double violation = 0.0;
  for (std::size_t k = 0; k < 3; ++k) {
    double inner = 0.0;
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) inner += z[k].At(i, j) * b[k]->At(i, j);
    }
    violation = std::max({violation, -LeastEigenvalue(z[k]) / ss, std::fabs(inner) / ss});
  }
  return violation;
}

TEST(Coregionalization, FixedRangeOptimumMeetsTheOptimalityConditions) {
  const CoregionalizationData data = SurveyData();
  const LmcFitResult fit = FitCoregionalization(data, kTwoSpherical, HeldAt(250, 900));
  ASSERT_TRUE(fit.Ok) << fit.Note;
  const double ours = OptimalityViolation(data, fit.Fitted), gstat = OptimalityViolation(data, GstatFitOf("lmc").Model);
  EXPECT_LT(ours, 1e-5);
  EXPECT_GT(gstat, 1e-2);  // the test tells: fit.lmc's clipped matrices are not the optimum
}

// The ranges searched without a start: no worse than at the true ranges,
// and the model drawn from recovered within the noise of a fit (three
// standard deviations of gstat's fits over 40 draws at the true ranges).
TEST(Coregionalization, SearchedRangesRecoverTheModelDrawnFrom) {
  const CoregionalizationData data = SurveyData();
  const LmcFitResult fixed = FitCoregionalization(data, kTwoSpherical, HeldAt(250, 900));
  const LmcFitResult fit = FitCoregionalization(data, kTwoSpherical);
  ASSERT_TRUE(fit.Ok) << fit.Note;
  EXPECT_LE(fit.WeightedSS, fixed.WeightedSS * (1 + 1e-9));
  EXPECT_GT(fit.BasinsRefined, 0);
  ASSERT_TRUE(fit.NextBasinSS.has_value());
  EXPECT_GT(*fit.NextBasinSS, fit.WeightedSS);
  ASSERT_EQ(fit.NextBasinRanges.size(), 2u);
  EXPECT_EQ(fit.RangeHeld, (std::vector<bool>{false, false}));
  // gstat at the ranges found (rounded to 6 digits): its independent fits
  // are a model there, and the search is at or below them.
  const GstatFit there = GstatFitOf("single", "searched");
  EXPECT_NEAR(fit.Fitted.Structures[0].Range, there.Model.Structures[0].Range, 1e-3);
  EXPECT_NEAR(fit.Fitted.Structures[1].Range, there.Model.Structures[1].Range, 1e-2);
  EXPECT_LE(fit.WeightedSS, there.WeightedSS * (1 + 1e-9));
  // (Its ranges against the spread of the fit over further draws: below.)
  std::map<std::tuple<int, int, int>, double> sd;
  for (const auto& row : ReadCsv("lmc-noise.csv")) {
    sd[{static_cast<int>(Number(row, "structure")), IndexOf(row.at("first")), IndexOf(row.at("second"))}] = Number(row, "sd");
  }
  for (const auto& row : ReadCsv("lmc-truth.csv")) {
    const int k = static_cast<int>(Number(row, "structure"));
    const int i = IndexOf(row.at("first")), j = IndexOf(row.at("second"));
    const SillMatrix& m = k == 0 ? fit.Fitted.Nugget : fit.Fitted.Structures[static_cast<std::size_t>(k - 1)].Sills;
    SCOPED_TRACE(testing::Message() << k << " " << i << " " << j);
    EXPECT_NEAR(m.At(i, j), Number(row, "psill"), 3 * sd.at({k, i, j}));
  }
}

// The fit with its ranges searched over 12 further draws of the model at
// the same points: the spread of its ranges is the noise the survey's
// ranges are judged against, and the draws' mean lies near the truth.
TEST(Coregionalization, SearchedRangesOverDrawsCentreOnTheTruth) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "twelve more searches on the path the survey's test takes: minutes in the sanitizers' Debug build";
#endif
  std::map<int, std::map<std::pair<int, int>, std::vector<Bin>>> draws;
  for (const auto& row : ReadCsv("lmc-draws-bins.csv")) {
    draws[static_cast<int>(Number(row, "draw"))][{IndexOf(row.at("first")), IndexOf(row.at("second"))}].push_back(
        {Number(row, "dist"), static_cast<std::int64_t>(Number(row, "np")), Number(row, "gamma")});
  }
  ASSERT_EQ(draws.size(), 12u);
  std::vector<double> a1, a2;
  for (const auto& [draw, bins] : draws) {
    CoregionalizationData data;
    data.Variables = kNames;
    for (const auto& [pair, b] : bins) data.Pairs.push_back({pair.first, pair.second, VariogramOf(b)});
    const LmcFitResult fit = FitCoregionalization(data, kTwoSpherical);
    ASSERT_TRUE(fit.Ok) << fit.Note;
    a1.push_back(fit.Fitted.Structures[0].Range);
    a2.push_back(fit.Fitted.Structures[1].Range);
  }
  const auto mean_sd = [](const std::vector<double>& v) {
    double m = 0, q = 0;
    for (const double x : v) m += x / static_cast<double>(v.size());
    for (const double x : v) q += (x - m) * (x - m) / static_cast<double>(v.size() - 1);
    return std::pair<double, double>{m, std::sqrt(q)};
  };
  const auto [m1, s1] = mean_sd(a1);
  const auto [m2, s2] = mean_sd(a2);
  // The mean of 12 draws within 3 standard errors of the truth.
  EXPECT_NEAR(m1, 250, 3 * s1 / std::sqrt(12.0));
  EXPECT_NEAR(m2, 900, 3 * s2 / std::sqrt(12.0));
  // The survey's own ranges within 4 standard deviations: its first range
  // is its least typical figure, about 3.1 of them above the truth.
  const LmcFitResult survey = FitCoregionalization(SurveyData(), kTwoSpherical);
  ASSERT_TRUE(survey.Ok) << survey.Note;
  EXPECT_NEAR(survey.Fitted.Structures[0].Range, 250, 4 * s1);
  EXPECT_NEAR(survey.Fitted.Structures[1].Range, 900, 4 * s2);
}

// Bins that are the model's own values (the survey's distances and pairs):
// the search finds the model's ranges and matrices and a criterion of 0.
TEST(Coregionalization, ExactBinsGiveBackTheirModel) {
  CoregionalizationModel truth;
  truth.Variables = kNames;
  truth.Nugget = SillMatrix(3);
  truth.Structures = {{Model::Spherical, 250.0, SillMatrix(3)}, {Model::Exponential, 600.0, SillMatrix(3)}};
  for (const auto& row : ReadCsv("lmc-truth.csv")) {
    const int k = static_cast<int>(Number(row, "structure"));
    SillMatrix& m = k == 0 ? truth.Nugget : truth.Structures[static_cast<std::size_t>(k - 1)].Sills;
    m.Set(IndexOf(row.at("first")), IndexOf(row.at("second")), Number(row, "psill"));
  }
  CoregionalizationData data = SurveyData();
  for (PairVariogram& pv : data.Pairs) {
    const VariogramModel m = truth.PairModel(pv.First, pv.Second);
    for (std::int32_t k = 1; k <= pv.Bins.Grid.BinCount; ++k) {
      LagBin& b = pv.Bins.Bins[static_cast<std::size_t>(k)];
      const double h = b.MeanDistance;
      b.Semivariance = m.Nugget + m.Structures[0].PartialSill * Spherical(h, 250) + m.Structures[1].PartialSill * (1 - std::exp(-h / 600));
    }
  }
  const LmcFitResult fit = FitCoregionalization(data, {Model::Spherical, Model::Exponential});
  ASSERT_TRUE(fit.Ok) << fit.Note;
  EXPECT_NEAR(fit.Fitted.Structures[0].Range, 250, 1e-4);
  EXPECT_NEAR(fit.Fitted.Structures[1].Range, 600, 1e-3);
  EXPECT_LT(fit.WeightedSS, 1e-14);  // rounding: the data's own weighted sum of squares is about 1
  for (std::size_t v = 0; v < truth.Nugget.Values.size(); ++v) {
    EXPECT_NEAR(fit.Fitted.Nugget.Values[v], truth.Nugget.Values[v], 1e-6);
    EXPECT_NEAR(fit.Fitted.Structures[0].Sills.Values[v], truth.Structures[0].Sills.Values[v], 1e-6);
    EXPECT_NEAR(fit.Fitted.Structures[1].Sills.Values[v], truth.Structures[1].Sills.Values[v], 1e-6);
  }
}

// The standardised scaling does not see the variables' units: Ni in units
// ten times smaller (its values times 10) gives the same fit in those units
// and the same criterion; the raw criterion weighs Ni a hundredfold.
TEST(Coregionalization, StandardisedScalingIgnoresUnits) {
  const CoregionalizationData data = SurveyData();
  CoregionalizationData scaled = data;
  const int ni = IndexOf("Ni");
  for (PairVariogram& pv : scaled.Pairs) {
    const double factor = (pv.First == ni ? 10.0 : 1.0) * (pv.Second == ni ? 10.0 : 1.0);
    for (LagBin& b : pv.Bins.Bins) b.Semivariance *= factor;
  }
  LmcOptions options = HeldAt(250, 900);
  options.Scaling = LmcScaling::Standardised;
  const LmcFitResult a = FitCoregionalization(data, kTwoSpherical, options);
  const LmcFitResult b = FitCoregionalization(scaled, kTwoSpherical, options);
  ASSERT_TRUE(a.Ok && b.Ok) << a.Note << b.Note;
  EXPECT_NEAR(a.WeightedSS, b.WeightedSS, 1e-9 * a.WeightedSS);
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      const double factor = (i == ni ? 10.0 : 1.0) * (j == ni ? 10.0 : 1.0);
      EXPECT_NEAR(b.Fitted.Structures[0].Sills.At(i, j), factor * a.Fitted.Structures[0].Sills.At(i, j), 1e-7 * factor);
    }
  }
  LmcOptions raw = HeldAt(250, 900);
  const LmcFitResult r = FitCoregionalization(data, kTwoSpherical, raw);
  const LmcFitResult rs = FitCoregionalization(scaled, kTwoSpherical, raw);
  EXPECT_GT(rs.WeightedSS, 10 * r.WeightedSS);
  // Variances given: the standardised sum is the raw one with each pair
  // divided by v_i v_j.
  CoregionalizationData given = data;
  given.Variances = {2.0, 4.0, 0.5};
  double by_pair = 0.0;
  LmcOptions standardised = raw;
  standardised.Scaling = LmcScaling::Standardised;
  for (const PairVariogram& pv : given.Pairs) {
    CoregionalizationData one = given;
    one.Pairs = {pv};
    by_pair += CoregionalizationCriterion(one, a.Fitted, raw) / (given.Variances[static_cast<std::size_t>(pv.First)] *
                                                                 given.Variances[static_cast<std::size_t>(pv.Second)]);
  }
  EXPECT_NEAR(CoregionalizationCriterion(given, a.Fitted, standardised), by_pair, 1e-12 * by_pair);
}

TEST(Coregionalization, RefusesWhatItCannotFit) {
  const CoregionalizationData data = SurveyData();
  CoregionalizationData missing = data;
  missing.Pairs.erase(std::remove_if(missing.Pairs.begin(), missing.Pairs.end(), [](const PairVariogram& p) { return p.First == 0 && p.Second == 2; }),
                      missing.Pairs.end());
  CoregionalizationData twice = data;
  twice.Pairs.push_back(twice.Pairs.front());
  CoregionalizationData reversed = data;
  for (PairVariogram& p : reversed.Pairs) {
    if (p.First != p.Second) std::swap(p.First, p.Second);
  }
  CoregionalizationData empty;
  empty.Variables = {"Cd"};
  empty.Pairs = {{0, 0, VariogramOf({{50, 0, 0.0}, {150, 0, 0.0}})}};
  LmcOptions standardised;
  standardised.Scaling = LmcScaling::Standardised;
  CoregionalizationData flat = data;
  for (PairVariogram& p : flat.Pairs) {
    if (p.First == 1 && p.Second == 1) {
      for (LagBin& b : p.Bins.Bins) b.Semivariance = 0.0;
    }
  }
  LmcOptions cressie;
  cressie.Weights = Weighting::Cressie;
  LmcOptions bad_range;
  bad_range.FixedRanges = {0.0};
  struct Case {
    const char* Name;
    CoregionalizationData Data;
    std::vector<Model> Structures;
    LmcOptions Options;
    std::string Note;
  };
  const std::vector<Case> cases{
      {"no variable", CoregionalizationData{}, kTwoSpherical, {}, "No variable to fit."},
      {"seventeen variables", CoregionalizationData{std::vector<std::string>(17, "v"), {}, {}}, kTwoSpherical, {},
       "At most 16 variables can be fitted together."},
      {"no structure", data, {}, {}, "The model has no structure to fit."},
      {"four structures", data, {Model::Spherical, Model::Spherical, Model::Spherical, Model::Spherical}, {}, "At most 3 structures can be fitted."},
      {"unbounded", data, {Model::Linear}, {}, "A coregionalization has bounded structures only (Spherical, Exponential, Gaussian)."},
      {"cressie", data, kTwoSpherical, cressie,
       "The Cressie criterion is a ratio to the model, not linear in the sills: fit a coregionalization with npairs/h2, npairs or ols."},
      {"range 0", data, kTwoSpherical, bad_range, "A fixed range must be a number greater than 0."},
      {"no pairs in the bins", empty, kTwoSpherical, {}, "No bin has pairs: nothing to fit."},
      {"a constant variable standardised", flat, kTwoSpherical, standardised,
       "The variance of Ni is 0: the standardised scaling needs variables that vary."},
      {"missing", missing, kTwoSpherical, {}, "The cross variogram of Cd and Pb is missing."},
      {"twice", twice, kTwoSpherical, {}, "The variogram of Cd and Cd is given twice."},
      {"reversed", reversed, kTwoSpherical, {}, "A variogram names variables outside the list, or its first after its second."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const LmcFitResult fit = FitCoregionalization(c.Data, c.Structures, c.Options);
    EXPECT_FALSE(fit.Ok);
    EXPECT_EQ(fit.Note, c.Note);
  }
}

// One variable: the coregionalization is the nested fit's model (its
// matrices 1 x 1, non-negative).
TEST(Coregionalization, OneVariableIsTheNestedFit) {
  const CoregionalizationData survey = SurveyData();
  CoregionalizationData data;
  data.Variables = {"Cd"};
  for (const PairVariogram& pv : survey.Pairs) {
    if (pv.First == 0 && pv.Second == 0) data.Pairs.push_back(pv);
  }
  const LmcFitResult fit = FitCoregionalization(data, kTwoSpherical);
  ASSERT_TRUE(fit.Ok) << fit.Note;
  NestedFitOptions options;
  options.RangeMax = 3 * 1400.0;  // the coregionalization's default bound
  const NestedFitResult nested =
      FitNestedModel(data.Pairs[0].Bins, VariogramModel{0.0, {{Model::Spherical, 0, 0, {}}, {Model::Spherical, 0, 0, {}}}, {}}, options);
  ASSERT_TRUE(nested.Ok) << nested.Note;
  EXPECT_NEAR(fit.WeightedSS, nested.WeightedSS, 1e-7 * nested.WeightedSS);
  EXPECT_NEAR(fit.Fitted.Structures[0].Range, nested.Fitted.Structures[0].Range, 1e-3 * nested.Fitted.Structures[0].Range);
  EXPECT_NEAR(fit.Fitted.Structures[1].Range, nested.Fitted.Structures[1].Range, 1e-3 * nested.Fitted.Structures[1].Range);
}

CoregionalizationModel ExportedModel() {
  CoregionalizationModel m;
  m.Variables = {"Cd", "Ni"};
  m.Nugget = SillMatrix(2);
  m.Nugget.Set(0, 0, 0.25);
  m.Nugget.Set(0, 1, 0.125);
  m.Nugget.Set(1, 1, 0.5);
  SillMatrix sph(2), exp(2);
  sph.Set(0, 0, 1.0);
  sph.Set(0, 1, 0.5);
  sph.Set(1, 1, 0.75);
  exp.Set(0, 0, 0.5);
  exp.Set(0, 1, -0.25);
  exp.Set(1, 1, 0.625);
  m.Structures = {{Model::Spherical, 300.0, sph}, {Model::Exponential, 1000.0, exp}};
  return m;
}

std::string FileText(const std::string& name) {
  std::ifstream in(DataPath(name));
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The R code is the file gstat evaluated (scripts/gstat-lmc-oracle.R), and
// gstat's variogramLine of each model it built is this program's.
TEST(Coregionalization, GstatCodeBuildsTheModelInGstat) {
  const CoregionalizationModel m = ExportedModel();
  const Outcome<std::string> code = ExportCoregionalization(m, ExportTool::Gstat);
  ASSERT_TRUE(code) << code.Problem;
  EXPECT_EQ(*code, FileText("lmc-export-gstat.R"));
  int rows = 0;
  for (const auto& row : ReadCsv("lmc-export-values.csv")) {
    const std::string id = row.at("id");
    const int i = id == "Ni" ? 1 : 0, j = id == "Cd" ? 0 : 1;
    SCOPED_TRACE(id + " " + row.at("dist"));
    EXPECT_NEAR(EvaluateModel(m.PairModel(i, j), Number(row, "dist")), Number(row, "gamma"), 1e-12);
    ++rows;
  }
  EXPECT_EQ(rows, 24);
}

TEST(Coregionalization, GslibLinesPerPair) {
  const Outcome<std::string> lines = ExportCoregionalization(ExportedModel(), ExportTool::Gslib);
  ASSERT_TRUE(lines) << lines.Problem;
  // GSLIB's exponential range is 3a.
  EXPECT_EQ(*lines,
            "2  0.25  - nst, nugget effect of Cd and Cd\n"
            "1  1  0  0  0  - it, cc, ang1, ang2, ang3\n"
            "300  300  300  - a_hmax, a_hmin, a_vert\n"
            "2  0.5  0  0  0  - it, cc, ang1, ang2, ang3\n"
            "3000  3000  3000  - a_hmax, a_hmin, a_vert\n"
            "2  0.125  - nst, nugget effect of Cd and Ni\n"
            "1  0.5  0  0  0  - it, cc, ang1, ang2, ang3\n"
            "300  300  300  - a_hmax, a_hmin, a_vert\n"
            "2  -0.25  0  0  0  - it, cc, ang1, ang2, ang3\n"
            "3000  3000  3000  - a_hmax, a_hmin, a_vert\n"
            "2  0.5  - nst, nugget effect of Ni and Ni\n"
            "1  0.75  0  0  0  - it, cc, ang1, ang2, ang3\n"
            "300  300  300  - a_hmax, a_hmin, a_vert\n"
            "2  0.625  0  0  0  - it, cc, ang1, ang2, ang3\n"
            "3000  3000  3000  - a_hmax, a_hmin, a_vert\n");
}

TEST(Coregionalization, ExportRefusals) {
  CoregionalizationModel named = ExportedModel();
  named.Variables[1] = "2nd metal";
  CoregionalizationModel reserved = ExportedModel();
  reserved.Variables[0] = "NULL";
  CoregionalizationModel bare = ExportedModel();
  bare.Structures.clear();
  const struct {
    CoregionalizationModel Model;
    ExportTool Tool;
    std::string Problem;
  } cases[] = {
      {ExportedModel(), ExportTool::Gstools, "GSTools has no model of cross variograms: export the coregionalization to gstat or GSLIB."},
      {named, ExportTool::Gstat,
       "gstat takes the variables' names as R names: letters, digits, '.' and '_', not starting with a digit or '_', and not a word R "
       "reserves."},
      {reserved, ExportTool::Gstat,
       "gstat takes the variables' names as R names: letters, digits, '.' and '_', not starting with a digit or '_', and not a word R "
       "reserves."},
      {bare, ExportTool::Gstat, "The coregionalization has no structure to export."},
      {CoregionalizationModel{}, ExportTool::Gslib, "The coregionalization has no variable to export."},
  };
  for (const auto& c : cases) {
    const Outcome<std::string> out = ExportCoregionalization(c.Model, c.Tool);
    EXPECT_FALSE(out);
    EXPECT_EQ(out.Problem, c.Problem);
  }
}

}  // namespace
}  // namespace kardelo
