/*
 * Checks how the calculated variograms of a survey become the input of a coregionalization fit,
 * against gstat's bins and in the cases that must be refused. The survey's rows become a
 * SampleSet, CalculateVariograms bins it, and CoregionalizationDataOf turns the result into pairs
 * of variables. The tests vary one link of that chain at a time: the names, the kind of
 * cross-variogram, the number of variables or the list of pairs.
 */
#include "core/models/CoregionalizationOf.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "core/engine/BinGrid.h"

namespace kardelo {
namespace {

std::string DataPath(const std::string& name) { return std::string(KARDELO_SOURCE_DIR) + "/tests/core/data/" + name; }

std::vector<std::vector<std::string>> ReadRows(const std::string& name) {
  std::ifstream in(DataPath(name));
  // EXPECT, because gtest's ASSERT macros cannot stand in a function that returns a value; a file
  // that does not open gives no rows.
  EXPECT_TRUE(in) << name;
  std::vector<std::vector<std::string>> rows;
  std::string line;
  std::getline(in, line);  // the header
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    std::stringstream stream(line);
    // Splits at every comma, quoted or not, and drops an empty last field: "a,b," gives two
    // fields.
    for (std::string field; std::getline(stream, field, ',');) fields.push_back(field);
    rows.push_back(fields);
  }
  return rows;
}

// lmc-survey.csv's 600 points of Cd, Ni and Pb (scripts/gstat-lmc-oracle.R).
SampleSet Survey(bool named) {
  SampleSet set;
  // The first variable is the third number of each point; these two lists hold the others, in step
  // with Points.
  set.MoreValues.assign(2, {});
  if (named) set.ValueNames = {"Cd", "Ni", "Pb"};
  std::int64_t line = 2;
  for (const auto& row : ReadRows("lmc-survey.csv")) {
    set.Points.push_back({std::stod(row[0]), std::stod(row[1]), std::stod(row[2])});
    set.MoreValues[0].push_back(std::stod(row[3]));
    set.MoreValues[1].push_back(std::stod(row[4]));
    set.Lines.push_back(line++);
  }
  return set;
}

MultiVariogram VariogramsOf(const SampleSet& set, CrossKind cross = CrossKind::Cross) {
  const Outcome<MultiVariogram> result = CalculateVariograms(set, MakeBinGrid(100, AdjustBinSettings(100, 1400)), {}, cross);
  EXPECT_TRUE(result) << result.Problem;
  return *result;
}

// Every pair once, i <= j, its bins those gstat's variogram() gives for the
// same points (cutoff 1400, width 100: lmc-survey-bins.csv), but for the
// count of a cross-variogram's pairs.
TEST(CoregionalizationOf, PairsAreGstatsVariograms) {
  const Outcome<CoregionalizationData> data = CoregionalizationDataOf(VariogramsOf(Survey(true)));
  ASSERT_TRUE(data) << data.Problem;
  EXPECT_EQ(data->Variables, (std::vector<std::string>{"Cd", "Ni", "Pb"}));
  EXPECT_TRUE(data->Variances.empty());
  ASSERT_EQ(data->Pairs.size(), 6u);
  const std::map<std::string, int> index{{"Cd", 0}, {"Ni", 1}, {"Pb", 2}};
  std::map<std::tuple<int, int>, int> bin;  // the next bin of each pair in gstat's rows
  int rows = 0;
  for (const auto& row : ReadRows("lmc-survey-bins.csv")) {
    const int i = index.at(row[0]), j = index.at(row[1]);
    const PairVariogram* pair = nullptr;
    for (const PairVariogram& p : data->Pairs) {
      if (p.First == i && p.Second == j) pair = &p;
    }
    ASSERT_NE(pair, nullptr) << row[0] << " " << row[1];
    // A new pair starts at 0 in the map, so its first row is compared with Bins[1]; gstat's rows
    // of a pair must therefore stand in bin order.
    const int k = ++bin[{i, j}];
    ASSERT_LT(static_cast<std::size_t>(k), pair->Bins.Bins.size());
    const LagBin& b = pair->Bins.Bins[static_cast<std::size_t>(k)];
    SCOPED_TRACE(testing::Message() << row[0] << " " << row[1] << " bin " << k);
    // gstat counts a cross-variogram's pairs both ways, (a, b) and (b, a); each pair once here.
    EXPECT_EQ(b.PairCount * (i == j ? 1 : 2), std::stoll(row[2]));
    EXPECT_NEAR(b.MeanDistance, std::stod(row[3]), 1e-10 * std::stod(row[3]));
    // The tolerance is relative; fabs keeps it positive where a cross-semivariance is negative.
    EXPECT_NEAR(b.Semivariance, std::stod(row[4]), 1e-10 * std::fabs(std::stod(row[4])));
    ++rows;
  }
  // Six pairs of 14 bins, 84 rows: an empty or shortened file cannot pass unnoticed.
  EXPECT_EQ(rows, 6 * 14);
  for (const PairVariogram& p : data->Pairs) EXPECT_EQ(p.Bins.Grid.BinCount, 14);
}

TEST(CoregionalizationOf, UnnamedVariablesAndPseudoCross) {
  const Outcome<CoregionalizationData> data = CoregionalizationDataOf(VariogramsOf(Survey(false), CrossKind::Pseudo));
  ASSERT_TRUE(data) << data.Problem;
  EXPECT_EQ(data->Variables, (std::vector<std::string>{"z1", "z2", "z3"}));
  EXPECT_EQ(data->Pairs.size(), 6u);
}

TEST(CoregionalizationOf, Refusals) {
  const Outcome<CoregionalizationData> direct = CoregionalizationDataOf(VariogramsOf(Survey(true), CrossKind::None));
  ASSERT_FALSE(direct);
  EXPECT_NE(direct.Problem.find("cross-variograms"), std::string::npos) << direct.Problem;
  SampleSet one = Survey(true);
  // Values and names are cut together, so that one variable keeps one name.
  one.MoreValues.clear();
  one.ValueNames = {"Cd"};
  const Outcome<CoregionalizationData> single = CoregionalizationDataOf(VariogramsOf(one));
  ASSERT_FALSE(single);
  EXPECT_NE(single.Problem.find("two variables"), std::string::npos) << single.Problem;
  // A pair lost between the calculation and the fit.
  MultiVariogram lost = VariogramsOf(Survey(true));
  // The second pair is Cd and Ni, as the message below confirms; all three variables remain
  // listed.
  lost.Pairs.erase(lost.Pairs.begin() + 1);
  const Outcome<CoregionalizationData> missing = CoregionalizationDataOf(lost);
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.Problem.find("Cd and Ni"), std::string::npos) << missing.Problem;
}

}  // namespace
}  // namespace kardelo
