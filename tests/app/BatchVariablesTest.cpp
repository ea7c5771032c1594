#include "app/BatchCommand.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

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
      {"--model", "sph", "--fit"},
      {"--model", "sph", "--cv"},
      {"--estimator", "cressie"},
      {"--stats"},
      {"--save-project", "study.kardelo"},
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

}  // namespace
}  // namespace kardelo
