#include "app/BatchCommand.h"

#include <gtest/gtest.h>

#include "tests/support/TempFolder.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace kardelo {
namespace {

namespace fs = std::filesystem;

class BatchCommandTest : public ::testing::Test {
 protected:
  std::string Write(const std::string& content) { return folder_.Write("points.txt", content); }

  int Run(std::vector<std::string> args) {
    out_.str("");
    err_.str("");
    return RunBatch(args, out_, err_, false);
  }

  testing::TempFolder folder_;
  std::ostringstream out_;
  std::ostringstream err_;
};

TEST_F(BatchCommandTest, PrintsOneRowPerBin) {
  const std::string file = Write("6,8,7\n0,0,1\n3,4,3\n");
  ASSERT_EQ(Run({file, "--bin", "5", "--max", "10"}), 0) << err_.str();
  EXPECT_EQ(out_.str(),
            "bin,pairs,mean_distance,semivariance\n"
            "5,0,0,0\n"
            "10,2,5,5\n");
  EXPECT_EQ(err_.str(), "");
}

TEST_F(BatchCommandTest, HeaderLineIsReadAsTheOriginAndNotedOnStderr) {
  // The header becomes (0, 0, 0): one pair at distance 0 from (0, 0) with
  // dz 1, one at 5 from (3, 4) with dz 3; (6, 8) lies 10 away, not below
  // the maximum. Bin 2 then holds dz² 9, 16 and 4: 29 / 6.
  const std::string file = Write("x,y,zinc\n6,8,7\n0,0,1\n3,4,3\n");
  ASSERT_EQ(Run({file, "--bin", "5", "--max", "10"}), 0);
  EXPECT_EQ(out_.str(),
            "bin,pairs,mean_distance,semivariance\n"
            "5,1,0,0.5\n"
            "10,3,5,4.833333333333333\n");
  EXPECT_EQ(err_.str(), "kardelo-batch: Line 1 holds no number and was read as the point 0, 0, 0: \"x,y,zinc\".\n");
}

// Lines of `text` from the one after `header` to the next empty line.
std::vector<std::string> Block(const std::string& text, const std::string& header) {
  std::vector<std::string> lines;
  std::istringstream in(text.substr(text.find(header) + header.size() + 1));
  for (std::string line; std::getline(in, line) && !line.empty();) lines.push_back(line);
  return lines;
}

TEST_F(BatchCommandTest, FitsWriteOneRowPerModelAfterTheTable) {
  const std::string file = std::string(KARDELO_SOURCE_DIR) + "/examples/zinc_soil.txt";
  ASSERT_EQ(Run({file, "--bin", "50", "--max", "500", "--fit-all"}), 0) << err_.str();
  const std::string header = "model,nugget,sill,range,weighting,weighted_ss";
  ASSERT_NE(out_.str().find("\n\n" + header + "\n"), std::string::npos) << "an empty line, then the header";
  const std::vector<std::string> rows = Block(out_.str(), header);
  ASSERT_EQ(rows.size(), 5u);
  const char* models[] = {"Spherical,", "Exponential,", "Gaussian,", "Power,", "Linear,"};
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(rows[i].rfind(models[i], 0), 0u) << rows[i];
    EXPECT_NE(rows[i].find(",npairs/h2,"), std::string::npos) << rows[i];
    const std::size_t commas = static_cast<std::size_t>(std::count(rows[i].begin(), rows[i].end(), ','));
    EXPECT_EQ(commas, 5u);
  }
  EXPECT_NE(rows[3].find(",,"), std::string::npos) << "no sill for Power: " << rows[3];
  // The Gaussian fit of these bins (checked against gstat in the core tests):
  // nugget 142.04, sill 3473.4, range 380.84.
  EXPECT_EQ(rows[2].rfind("Gaussian,142.04", 0), 0u) << rows[2];

  ASSERT_EQ(Run({file, "--bin", "50", "--max", "500", "--model", "Gaussian", "--fit", "ols", "--fix-nugget", "0"}), 0) << err_.str();
  const std::vector<std::string> one = Block(out_.str(), header);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].rfind("Gaussian,0,", 0), 0u) << one[0];
  EXPECT_NE(one[0].find(",ols,"), std::string::npos);
  EXPECT_NE(out_.str().find("\ndistance,model\n"), std::string::npos) << "the fitted curve follows";
}

TEST_F(BatchCommandTest, BadFitOptionsExitTwoWithOneLine) {
  const std::string file = Write("0 0 1\n3 4 2\n");
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{file, "--bin", "5", "--max", "10", "--fit"}, "kardelo-batch: --fit needs --model (or use --fit-all)\n"},
      {{file, "--bin", "5", "--max", "10", "--model", "Linear", "--fit", "wls"},
       "kardelo-batch: unknown weighting 'wls' (npairs/h2, npairs, ols or cressie)\n"},
      {{file, "--bin", "5", "--max", "10", "--fit-all", "--min-pairs", "0"}, "kardelo-batch: --min-pairs needs a whole number of at least 1\n"},
      {{file, "--bin", "5", "--max", "10", "--fit-all", "--fix-nugget", "-1"}, "kardelo-batch: the fixed nugget must not be negative\n"},
      {{file, "--bin", "5", "--max", "10", "--min-pairs", "3"}, "kardelo-batch: --fix-nugget and --min-pairs need --fit or --fit-all\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(Run(c.args), kBatchUsageError);
    EXPECT_EQ(err_.str(), c.message);
  }
}

TEST_F(BatchCommandTest, RoundsTheMaximumAndWritesSeventeenDigits) {
  const std::string file = Write("0 0 0\n0.1 0 1\n");
  ASSERT_EQ(Run({file, "--bin", "0.3", "--max", "0.5"}), 0);
  EXPECT_EQ(out_.str(),
            "bin,pairs,mean_distance,semivariance\n"
            "0.29999999999999999,1,0.10000000000000001,0.5\n"
            "0.59999999999999998,0,0,0\n");
}

TEST_F(BatchCommandTest, PointsOptionShowsHowTheFileWasRead) {
  const std::string file = Write("5\t6\t7\r\n1,2,3\nX,Y,Z\n");
  ASSERT_EQ(Run({file, "--points"}), 0);
  EXPECT_EQ(out_.str(), "x,y,z\n0,0,0\n1,2,3\n5,6,7\n");
}

TEST_F(BatchCommandTest, ModelCurveFollowsTheTable) {
  const std::string file = Write("0,0,1\n3,4,3\n6,8,7\n");
  ASSERT_EQ(Run({file, "--bin", "5", "--max", "10", "--model", "Linear", "--nugget", "2", "--range", "2"}), 0);
  const std::string text = out_.str();
  const std::size_t curve = text.find("\n\ndistance,model\n");
  ASSERT_NE(curve, std::string::npos);
  EXPECT_NE(text.find("\n0,2\n", curve), std::string::npos);
  EXPECT_NE(text.find("\n10,22\n", curve), std::string::npos);  // 2 + 0.5 * 4 * 10
  const std::string rows = text.substr(curve + std::string("\n\ndistance,model\n").size());
  EXPECT_EQ(std::count(rows.begin(), rows.end(), '\n'), 101);
}

TEST_F(BatchCommandTest, ModelDefaultsAreTheProgramDefaults) {
  const std::string file = Write("0,0,1\n3,4,3\n6,8,7\n");
  ASSERT_EQ(Run({file, "--bin", "5", "--max", "10", "--model", "Spherical"}), 0);
  // nugget 0, range 5, sill = mean of bins 1..2 = 2.5
  EXPECT_NE(out_.str().find("\n0,0\n"), std::string::npos);
  EXPECT_NE(out_.str().find("\n10,2.5\n"), std::string::npos);
}

TEST_F(BatchCommandTest, BadInputGivesOneLineAndStatusTwo) {
  const std::string file = Write("1,2,3\n");
  const std::string missing = (folder_.Path() / "nope.txt").string();
  const struct {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{}, "kardelo-batch: no sample file given (see --help)\n"},
      {{file}, "kardelo-batch: --bin and --max are required (see --help)\n"},
      {{file, "--bin", "0", "--max", "5"}, "kardelo-batch: the bin interval must be greater than 0\n"},
      {{file, "--bin", "1", "--max", "-5"}, "kardelo-batch: the maximum distance must be greater than 0\n"},
      {{file, "--bin", "x1", "--max", "5"}, "kardelo-batch: option --bin: 'x1' is not a number\n"},
      {{file, "--bin", "1e999", "--max", "5"}, "kardelo-batch: option --bin: '1e999' is not a number\n"},
      {{file, "--bin"}, "kardelo-batch: option --bin needs a value\n"},
      {{file, "--frobnicate"}, "kardelo-batch: unknown option --frobnicate\n"},
      {{file, "--bin", "1", "--max", "5", "--model", "Cubic"},
       "kardelo-batch: unknown model 'Cubic' (Spherical, Exponential, Gaussian, Power or Linear)\n"},
      {{file, "--bin", "1", "--max", "5", "--sill", "3"}, "kardelo-batch: --nugget, --sill and --range need --model\n"},
      {{file, "--bin", "0.001", "--max", "1000"}, "kardelo-batch: these settings give 1000000 bins; at most 100000 are allowed\n"},
      {{missing, "--bin", "1", "--max", "5"}, "kardelo-batch: Cannot open \"" + missing + "\": No such file or directory.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    EXPECT_EQ(Run(c.args), kBatchUsageError);
    EXPECT_EQ(err_.str(), c.error);
    EXPECT_EQ(out_.str(), "");
  }
}

TEST_F(BatchCommandTest, HelpExplainsTheOptions) {
  ASSERT_EQ(Run({"--help"}), 0);
  for (const char* word : {"--bin", "--max", "--points", "--model", "--nugget", "--sill", "--range", "bin,pairs,mean_distance,semivariance"}) {
    EXPECT_NE(out_.str().find(word), std::string::npos) << word;
  }
}

}  // namespace
}  // namespace kardelo
