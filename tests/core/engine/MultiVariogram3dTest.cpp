/*
 * Checks the 3-D calculation of direct, cross- and pseudo-cross-variograms on drillhole samples in
 * which either variable can be missing at a point. A CSV survey becomes a SampleSet, a named Case
 * becomes VariogramOptions, and the resulting bins are compared with a stored table, with the
 * single-variable 3-D engine and with a case worked by hand. The remaining tests cover
 * repeatability across thread counts, refusal messages, cancellation and the memory limit. Bin k
 * spans [(k - 1) * width, k * width), so slot 0 of a bin vector stands for no distance range.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <stop_token>

#include "core/engine/MultiVariogram.h"
#include "core/engine/Variogram3d.h"
#include "tests/support/GamvDirection.h"

namespace kardelo {
namespace {

const std::string kData = std::string(KARDELO_SOURCE_DIR) + "/tests/core/data/";
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

BinGrid Grid(double interval, double max) { return MakeBinGrid(interval, AdjustBinSettings(interval, max)); }

// tests/core/data/drillholes-two.csv: hole,x,y,z,a,b, an empty field where a variable is not measured.
SampleSet ReadTwoVariables() {
  // The check on the stream is non-fatal because a fatal gtest assertion needs a function
  // returning void. A file that can't be opened therefore gives an empty set, which the size check
  // in the first test catches.
  std::ifstream in(kData + "drillholes-two.csv");
  EXPECT_TRUE(in);
  std::string line;
  std::getline(in, line);
  SampleSet set;
  set.ValueNames = {"a", "b"};
  set.MoreValues.resize(1);
  std::map<std::string, std::uint32_t> holes;
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    std::stringstream fields(line);
    for (std::string field; std::getline(fields, field, ',');) f.push_back(field);
    // std::getline yields no last field when a line ends in a comma, so "H,1,2,3,4," splits into
    // five fields. Padding to six makes the missing b an empty string, which becomes NaN, and
    // keeps f[5] in range.
    f.resize(6);
    // Only the two variables go through this conversion. The coordinates are passed to std::stod
    // directly, which throws on an empty field.
    const auto number = [](const std::string& text) { return text.empty() ? kNaN : std::stod(text); };
    // The size is read before the insertion, so a new hole gets the next free number: 0, then 1,
    // and so on. A hole already seen keeps its number, whatever the order of the rows.
    const auto found = holes.try_emplace(f[0], static_cast<std::uint32_t>(holes.size())).first;
    // The numbers equal only for a hole just added, so each name is stored once, at the index that
    // Holes refers to.
    if (found->second == set.HoleNames.size()) set.HoleNames.push_back(f[0]);
    // Points, Elevations, Holes and MoreValues[0] are parallel arrays, so each row must append to
    // all four. Variable 0 lives in the point itself and variable 1 in MoreValues[0].
    set.Points.push_back({std::stod(f[1]), std::stod(f[2]), number(f[4])});
    set.Elevations.push_back(std::stod(f[3]));
    set.Holes.push_back(found->second);
    set.MoreValues[0].push_back(number(f[5]));
  }
  return set;
}

using testing::Own;  // one direction, gamv's six numbers

// One set of options to run. azimuths[i] and dips[i] together describe direction i, so the two
// lists need the same length; both empty leaves only the omnidirectional bins.
struct Case {
  CrossKind cross;
  HolePairs pairs;
  std::vector<double> azimuths;
  std::vector<DirectionDip> dips;
};

// The cases of scripts/multi3d-oracle.py.
std::map<std::string, Case> OracleCases() {
  const DirectionDip horizontal = Own(22.5, 20, 0, 22.5, 10);
  const DirectionDip inclined = Own(30, INFINITY, -60, 20, 15);
  return {
      {"omni", {CrossKind::Cross, HolePairs::All, {}, {}}},
      {"two", {CrossKind::Cross, HolePairs::All, {30, 120}, {horizontal, inclined}}},
      {"downhole", {CrossKind::Cross, HolePairs::WithinHoles, {0}, {Own(90, INFINITY, -90, 15, INFINITY)}}},
      {"between", {CrossKind::Cross, HolePairs::BetweenHoles, {0}, {Own(45, INFINITY, 0, 10, 5)}}},
      {"pseudo", {CrossKind::Pseudo, HolePairs::All, {120}, {inclined}}},
  };
}

VariogramOptions OptionsOf(const Case& c) {
  VariogramOptions options;
  options.Pairs = c.pairs;
  options.Azimuths = c.azimuths;
  options.Dips = c.dips;
  return options;
}

// A failed run is recorded as a test failure with its message, and an empty result is returned so
// that the caller doesn't dereference a missing value.
MultiVariogram Calculate(const SampleSet& set, const Case& c, unsigned threads = 0) {
  EngineSettings settings;
  settings.Threads = threads;
  Outcome<MultiVariogram> run = CalculateVariograms(set, Grid(5, 60), OptionsOf(c), c.cross, {}, {}, settings);
  EXPECT_TRUE(run) << run.Problem;
  return run ? std::move(*run) : MultiVariogram{};
}

// Every direct, cross- and pseudo-cross-variogram of two variables with
// gaps, against a brute-force loop over every pair that follows gamv's
// tests literally (scripts/multi3d-oracle.py).
TEST(MultiVariogram3d, AgreesWithGamvsRulesForEveryPairOfVariables) {
  const SampleSet survey = ReadTwoVariables();
  ASSERT_EQ(survey.size(), 293u);
  std::map<std::string, MultiVariogram> results;
  for (const auto& [name, c] : OracleCases()) results[name] = Calculate(survey, c);
  std::ifstream in(kData + "drillholes-two-gamv.csv");
  ASSERT_TRUE(in);
  std::string line;
  std::getline(in, line);
  // Pairs the table lists, summed over the bins under keys such as "two/ab/1": case, variable
  // pair, series. Looking up an absent key gives 0, so a series without rows is expected to be
  // empty.
  std::map<std::string, std::int64_t> oracle_pairs;
  while (std::getline(in, line)) {
    std::stringstream fields(line);
    std::string name, first, second, series, bin, pairs, mean, gamma;
    for (std::string* f : {&name, &first, &second, &series, &bin, &pairs, &mean, &gamma}) std::getline(fields, *f, ',');
    SCOPED_TRACE(line);
    // This must come before the lookup by operator[], which would insert an empty result for an
    // unknown case.
    ASSERT_TRUE(results.contains(name));
    const VariablePairVariogram* pair = results[name].Find(first == "a" ? 0 : 1, second == "a" ? 0 : 1);
    ASSERT_NE(pair, nullptr);
    // The series column is either "omni" or a direction's index into the case's azimuths; at()
    // throws if the index is out of range.
    const std::vector<LagBin>& bins = series == "omni" ? pair->Result.Bins : pair->Result.Directions.at(std::stoul(series)).Bins;
    // The column holds the bin's upper edge: 15 / 5 gives k = 3, the bin [10, 15). Rounding keeps
    // a quotient just below a whole number from falling into the bin before.
    const std::size_t k = static_cast<std::size_t>(std::lround(std::stod(bin) / 5));
    EXPECT_EQ(bins[k].PairCount, std::stoll(pairs));
    EXPECT_NEAR(bins[k].MeanDistance, std::stod(mean), 1e-12 * std::stod(mean));
    // Cross products can cancel to nearly 0, where a purely relative tolerance would vanish. Below
    // 1 in magnitude the tolerance is therefore an absolute 1e-12.
    EXPECT_NEAR(bins[k].Semivariance, std::stod(gamma), 1e-12 * std::max(1.0, std::fabs(std::stod(gamma))));
    oracle_pairs[name + "/" + first + second + "/" + series] += std::stoll(pairs);
  }
  // No bin the oracle leaves out holds a pair here.
  for (const auto& [name, result] : results) {
    for (const VariablePairVariogram& pair : result.Pairs) {
      const std::string key = name + "/" + result.Names[pair.First] + result.Names[pair.Second] + "/";
      std::int64_t n = 0;
      for (const LagBin& b : pair.Result.Bins) n += b.PairCount;
      // The listed bins already match one by one and counts aren't negative, so equal totals leave
      // no pairs for an unlisted bin.
      EXPECT_EQ(n, oracle_pairs[key + "omni"]) << key;
      for (std::size_t i = 0; i < pair.Result.Directions.size(); ++i) {
        n = 0;
        for (const LagBin& b : pair.Result.Directions[i].Bins) n += b.PairCount;
        EXPECT_EQ(n, oracle_pairs[key + std::to_string(i)]) << key << i;
      }
    }
  }
}

// Each direct variogram is the single-variable 3-D engine's on the points
// where its variable is measured: the same pairs, the same bins; the robust
// estimator too, with the direct variograms alone.
TEST(MultiVariogram3d, DirectVariogramsAreTheSingleVariableEnginesVariableByVariable) {
  const SampleSet survey = ReadTwoVariables();
  std::map<std::string, Case> cases = OracleCases();
  cases["robust"] = {CrossKind::None, HolePairs::All, {30, 120}, {Own(22.5, 20, 0, 22.5, 10), Own(30, INFINITY, -60, 20, 15)}};
  for (const auto& [name, c] : cases) {
    VariogramOptions options = OptionsOf(c);
    if (name == "robust") options.Estimate = Estimator::CressieHawkins;
    const Outcome<MultiVariogram> several = CalculateVariograms(survey, Grid(5, 60), options, c.cross);
    ASSERT_TRUE(several) << name << ": " << several.Problem;
    for (std::size_t v = 0; v < 2; ++v) {
      std::vector<std::size_t> measured;
      for (std::size_t i = 0; i < survey.size(); ++i) {
        if (!std::isnan(survey.ValueOf(v, i))) measured.push_back(i);
      }
      // Taken must use the indices of the full survey, so the gaps are dropped first and variable
      // v is moved into first place afterwards. Clearing MoreValues then leaves a survey of that
      // variable alone.
      SampleSet own = survey.Taken(measured).WithFirstVariable(v);
      own.MoreValues.clear();
      const Outcome<Variogram> one = CalculateVariogram3d(own, Grid(5, 60), options);
      ASSERT_TRUE(one) << one.Problem;
      const VariablePairVariogram* direct = several->Find(v, v);
      ASSERT_NE(direct, nullptr);
      // Series 0 is the omnidirectional one and series d + 1 is direction d. The pointers refer
      // into several and one, which outlive the comparison.
      std::vector<const std::vector<LagBin>*> ours = {&direct->Result.Bins}, theirs = {&one->Bins};
      ASSERT_EQ(direct->Result.Directions.size(), one->Directions.size());
      for (std::size_t d = 0; d < one->Directions.size(); ++d) {
        ours.push_back(&direct->Result.Directions[d].Bins);
        theirs.push_back(&one->Directions[d].Bins);
      }
      for (std::size_t s = 0; s < ours.size(); ++s) {
        ASSERT_EQ(ours[s]->size(), theirs[s]->size());
        for (std::size_t k = 1; k < ours[s]->size(); ++k) {
          const LagBin& a = (*ours[s])[k];
          const LagBin& b = (*theirs[s])[k];
          SCOPED_TRACE(name + " variable " + std::to_string(v) + " series " + std::to_string(s) + " bin " + std::to_string(k));
          EXPECT_EQ(a.PairCount, b.PairCount);
          // An empty bin has no pairs behind its averages, so only its count is compared.
          if (b.PairCount == 0) continue;
          EXPECT_NEAR(a.MeanDistance, b.MeanDistance, 1e-12 * b.MeanDistance);
          EXPECT_NEAR(a.Semivariance, b.Semivariance, 1e-12 * b.Semivariance);
        }
      }
    }
  }
}

// The sums are compared exactly, not within a tolerance. Floating-point addition depends on its
// order, so the engine must combine partial sums in an order that doesn't change with the thread
// count.
TEST(MultiVariogram3d, IsTheSameOnAnyNumberOfThreads) {
  const SampleSet survey = ReadTwoVariables();
  const Case c = OracleCases().at("two");
  const MultiVariogram one = Calculate(survey, c, 1);
  const MultiVariogram four = Calculate(survey, c, 4);
  ASSERT_EQ(one.Pairs.size(), four.Pairs.size());
  for (std::size_t e = 0; e < one.Pairs.size(); ++e) {
    for (std::size_t k = 0; k < one.Pairs[e].Result.Bins.size(); ++k) {
      EXPECT_EQ(one.Pairs[e].Result.Bins[k].PairCount, four.Pairs[e].Result.Bins[k].PairCount);
      EXPECT_EQ(one.Pairs[e].Result.Bins[k].SumSquaredDifference, four.Pairs[e].Result.Bins[k].SumSquaredDifference);
      EXPECT_EQ(one.Pairs[e].Result.Bins[k].SumDistance, four.Pairs[e].Result.Bins[k].SumDistance);
    }
  }
}

// Two points 3 m apart vertically, a 4 m away in the plan from both: the
// vertical pair is in bin [2, 4) at 3 m, the two others at 5 m in [4, 6);
// by hand: a = (1, 3, 4), b = (2, 2, 5) give the cross sums
// (1-3)(2-2) = 0 at 3 m, and (1-4)(2-5) + (3-4)(2-5) = 9 + 3 at 5 m.
TEST(MultiVariogram3d, SeparatesPointsByTheirElevation) {
  SampleSet set;
  set.Points = {{0, 0, 1}, {0, 0, 3}, {4, 0, 4}};
  // Without the elevations the distances would be 0, 4 and 4. With them they are 3, 4 and sqrt(16
  // + 9) = 5, so the expectations below fail if z is ignored.
  set.Elevations = {0, 3, 0};
  set.MoreValues = {{2, 2, 5}};
  // The third point is 4 m from the first and 5 m from the second.
  const Outcome<MultiVariogram> run = CalculateVariograms(set, Grid(2, 6), VariogramOptions{}, CrossKind::Cross);
  ASSERT_TRUE(run) << run.Problem;
  const VariablePairVariogram* cross = run->Find(0, 1);
  ASSERT_NE(cross, nullptr);
  const std::vector<LagBin>& bins = cross->Result.Bins;
  // Three bins of width 2 up to 6, plus the unused slot 0.
  ASSERT_EQ(bins.size(), 4u);
  EXPECT_EQ(bins[2].PairCount, 1);  // [2, 4): the vertical pair, 3 m
  EXPECT_DOUBLE_EQ(bins[2].MeanDistance, 3.0);
  EXPECT_DOUBLE_EQ(bins[2].Semivariance, 0.0);
  EXPECT_EQ(bins[3].PairCount, 2);  // [4, 6): 4 m and 5 m
  EXPECT_DOUBLE_EQ(bins[3].MeanDistance, 4.5);
  // The products are 9 and 3; their sum 12 over twice the 2 pairs gives 3.
  EXPECT_DOUBLE_EQ(bins[3].Semivariance, ((1 - 4) * (2 - 5) + (3 - 4) * (2 - 5)) / 4.0);
}

TEST(MultiVariogram3d, RefusesWhatItCannotCalculateWithAMessage) {
  SampleSet survey = ReadTwoVariables();
  SampleSet no_holes = survey;
  no_holes.Holes.clear();
  no_holes.HoleNames.clear();
  SampleSet short_of_elevations = survey;
  short_of_elevations.Elevations.pop_back();
  SampleSet flat = survey;
  // No elevations at all makes this a survey in the plan, a different refusal from a list that is
  // one entry short.
  flat.Elevations.clear();
  VariogramOptions within;
  within.Pairs = HolePairs::WithinHoles;
  VariogramOptions dipped;
  dipped.Azimuths = {0};
  dipped.Dips = {Own(30, INFINITY, -45, 20, INFINITY)};
  VariogramOptions robust;
  // The estimator itself is accepted with CrossKind::None, as the robust case above shows; asking
  // for cross-variograms is what gets it refused.
  robust.Estimate = Estimator::CressieHawkins;
  robust.Azimuths = {0};
  robust.Dips = {Own(30, INFINITY, -45, 20, INFINITY)};
  const struct {
    const char* name;
    // Points to the sets declared above, which avoids copying the survey for each case and
    // requires them to outlive the loop.
    const SampleSet* samples;
    VariogramOptions options;
    CrossKind cross;
    const char* says;
  } cases[] = {
      {"pairs by hole without holes", &no_holes, within, CrossKind::Cross, "need the hole of each point"},
      {"elevations short", &short_of_elevations, dipped, CrossKind::Cross, "292 elevations for 293 points"},
      {"a dip in the plan", &flat, dipped, CrossKind::Cross, "A direction with a dip needs the elevation"},
      {"robust cross", &survey, robust, CrossKind::Cross, "Cressie-Hawkins estimator is defined for direct variograms only"},
  };
  for (const auto& c : cases) {
    const Outcome<MultiVariogram> run = CalculateVariograms(*c.samples, Grid(5, 60), c.options, c.cross);
    ASSERT_FALSE(run) << c.name;
    EXPECT_NE(run.Problem.find(c.says), std::string::npos) << c.name << ": " << run.Problem;
  }
}

TEST(MultiVariogram3d, StopsAndRefusesBeyondItsMemory) {
  const SampleSet survey = ReadTwoVariables();
  const VariogramOptions options = OptionsOf(OracleCases().at("two"));
  std::stop_source stop;
  // Stop is requested before the call, so the outcome doesn't depend on timing.
  stop.request_stop();
  const Outcome<MultiVariogram> stopped = CalculateVariograms(survey, Grid(5, 60), options, CrossKind::Cross, {}, stop.get_token());
  EXPECT_FALSE(stopped);
  EXPECT_TRUE(stopped.Cancelled);
  EngineSettings small;
  small.MemoryLimit = 1024;
  const Outcome<MultiVariogram> refused = CalculateVariograms(survey, Grid(5, 60), options, CrossKind::Cross, {}, {}, small);
  ASSERT_FALSE(refused);
  // A refusal for memory and a cancelled run both yield no result; Cancelled is what tells them
  // apart, and the refusal also carries a message.
  EXPECT_FALSE(refused.Cancelled);
  EXPECT_NE(refused.Problem.find("of working memory"), std::string::npos) << refused.Problem;
  EXPECT_NE(refused.Problem.find("293 points"), std::string::npos) << refused.Problem;
}

}  // namespace
}  // namespace kardelo
