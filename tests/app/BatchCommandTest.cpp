#include "app/BatchCommand.h"

#include <gtest/gtest.h>

#include "tests/support/TempFolder.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <streambuf>
#include <cerrno>
#include <cstdio>
#include <unistd.h>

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

TEST_F(BatchCommandTest, ANamesRowNamesTheColumnsAndStderrSaysSo) {
  // The names row is no point: the table is that of PrintsOneRowPerBin.
  const std::string file = Write("x,y,zinc\n6,8,7\n0,0,1\n3,4,3\n");
  ASSERT_EQ(Run({file, "--bin", "5", "--max", "10"}), 0);
  EXPECT_EQ(out_.str(),
            "bin,pairs,mean_distance,semivariance\n"
            "5,0,0,0\n"
            "10,2,5,5\n");
  EXPECT_EQ(err_.str(),
            "kardelo-batch: Read as a table, comma-separated, names on line 1: x = x (column 1), y = y (column 2), value = zinc "
            "(column 3); 3 points, 0 rows skipped.\n");
}

TEST_F(BatchCommandTest, AClassicLineWithoutANumberIsReadAsTheOriginAndNotedOnStderr) {
  // Line 4 becomes (0, 0, 0): one pair at distance 0 from (0, 0) with dz 1,
  // one at 5 from (3, 4) with dz 3; (6, 8) lies 10 away, not below the
  // maximum. Bin 2 then holds dz² 16, 4 and 9: 29 / 6.
  const std::string file = Write("6,8,7\n0,0,1\n3,4,3\nend\n");
  ASSERT_EQ(Run({file, "--bin", "5", "--max", "10"}), 0);
  EXPECT_EQ(out_.str(),
            "bin,pairs,mean_distance,semivariance\n"
            "5,1,0,0.5\n"
            "10,3,5,4.833333333333333\n");
  EXPECT_EQ(err_.str(), "kardelo-batch: Line 4 holds no number and was read as the point 0, 0, 0: \"end\".\n");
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

  ASSERT_EQ(Run({file, "--bin", "50", "--max", "500", "--model", "Gaussian", "--fit", "ols", "--fix-nugget", "0"}), 0) << err_.str();
  const std::vector<std::string> one = Block(out_.str(), header);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].rfind("Gaussian,0,", 0), 0u) << one[0];
  EXPECT_NE(one[0].find(",ols,"), std::string::npos);
  EXPECT_NE(out_.str().find("\ndistance,model\n"), std::string::npos) << "the fitted curve follows";
}

TEST_F(BatchCommandTest, FitAllTakesTheWeightingOfFitOrItsOwn) {
  const std::string file = std::string(KARDELO_SOURCE_DIR) + "/examples/zinc_soil.txt";
  const std::string header = "model,nugget,sill,range,weighting,weighted_ss";
  for (const std::vector<std::string>& extra :
       {std::vector<std::string>{"--fit", "ols", "--fit-all"}, std::vector<std::string>{"--fit-all", "ols"},
        std::vector<std::string>{"--fit-all=ols"}}) {
    std::vector<std::string> args = {file, "--bin", "50", "--max", "500"};
    args.insert(args.end(), extra.begin(), extra.end());
    ASSERT_EQ(Run(args), 0) << err_.str();
    const std::vector<std::string> rows = Block(out_.str(), header);
    ASSERT_EQ(rows.size(), 5u);
    for (const std::string& row : rows) EXPECT_NE(row.find(",ols,"), std::string::npos) << row;
  }
  EXPECT_EQ(Run({file, "--bin", "50", "--max", "500", "--fit", "ols", "--fit-all", "npairs"}), kBatchUsageError);
  EXPECT_EQ(err_.str(), "kardelo-batch: --fit and --fit-all name different weightings\n");
}

TEST_F(BatchCommandTest, AFitThatWasAskedForAndFailedIsNotSuccess) {
  const std::string file = std::string(KARDELO_SOURCE_DIR) + "/examples/zinc_soil.txt";
  const std::string header = "model,nugget,sill,range,weighting,weighted_ss";
  // No bin has 100,000 pairs: nothing to fit.
  EXPECT_EQ(Run({file, "--bin", "50", "--max", "500", "--model", "Spherical", "--fit", "--min-pairs", "100000"}), kBatchFitFailed);
  EXPECT_EQ(Block(out_.str(), header), std::vector<std::string>{"Spherical,,,,npairs/h2,"}) << "the table and the empty row stay";
  EXPECT_NE(err_.str().find("kardelo-batch: the fit found no parameters\n"), std::string::npos) << err_.str();
  EXPECT_EQ(out_.str().find("distance,model"), std::string::npos) << "no curve of a model that was not fitted";
  // A nugget held above every semivariance still fits (a flat model).
  EXPECT_EQ(Run({file, "--bin", "50", "--max", "500", "--fit-all", "--min-pairs", "100000"}), kBatchFitFailed);
  EXPECT_NE(err_.str().find("kardelo-batch: no model could be fitted\n"), std::string::npos) << err_.str();
}

TEST_F(BatchCommandTest, OptionsTakeJoinedValuesAndModelNamesInAnyCase) {
  const std::string file = Write("0,0,1\n3,4,3\n6,8,7\n");
  ASSERT_EQ(Run({file, "--bin=5", "--max=10", "--model=linear", "--nugget=-2", "--range", "2"}), 0) << err_.str();
  EXPECT_NE(out_.str().find("\n10,18\n"), std::string::npos) << "-2 + 0.5 * 4 * 10: " << out_.str();
  ASSERT_EQ(Run({file, "--bin", "5", "--max", "10", "--model", "GAUSSIAN"}), 0) << err_.str();
}

// A stream that takes `room` characters and then fails, as a full disk does.
class ShortStream : public std::streambuf {
 public:
  explicit ShortStream(std::size_t room) : room_(room) {}
  std::string Taken;

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    if (Taken.size() >= room_) {
      errno = ENOSPC;
      return traits_type::eof();
    }
    Taken.push_back(traits_type::to_char_type(c));
    return c;
  }

 private:
  std::size_t room_;
};

TEST_F(BatchCommandTest, ResultsThatCannotBeWrittenWholeAreAFailure) {
  const std::string file = std::string(KARDELO_SOURCE_DIR) + "/examples/zinc_soil.txt";
  for (const std::size_t room : {0u, 100u, 600u}) {
    SCOPED_TRACE(room);
    ShortStream buffer(room);
    std::ostream out(&buffer);
    err_.str("");
    EXPECT_EQ(RunBatch({file, "--bin", "50", "--max", "500", "--fit-all"}, out, err_, false), kBatchWriteFailed);
    const std::string last = "kardelo-batch: cannot write the results: No space left on device\n";
    ASSERT_GE(err_.str().size(), last.size());
    EXPECT_EQ(err_.str().substr(err_.str().size() - last.size()), last);
    EXPECT_EQ(buffer.Taken.size(), room);
  }
  std::ofstream full("/dev/full");
  ASSERT_TRUE(full);
  err_.str("");
  EXPECT_EQ(RunBatch({file, "--bin", "50", "--max", "500"}, full, err_, false), kBatchWriteFailed);
  EXPECT_EQ(err_.str(), "kardelo-batch: cannot write the results: No space left on device\n");
  err_.str("");
  EXPECT_EQ(RunBatch({"--help"}, full, err_, false), kBatchWriteFailed);
}

std::string FileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST_F(BatchCommandTest, OutWritesEachBlockToItsOwnCsvFile) {
  const std::string file = std::string(KARDELO_SOURCE_DIR) + "/examples/zinc_soil.txt";
  const fs::path dir = folder_.Path() / "out";
  fs::create_directories(dir);
  ASSERT_EQ(Run({file, "--bin", "50", "--max", "500", "--model", "Gaussian", "--fit", "ols", "--out", dir.string()}), 0) << err_.str();
  const std::string table = FileText(dir / "table.csv"), fit = FileText(dir / "fit.csv"), curve = FileText(dir / "curve.csv");
  // Standard output keeps every block, an empty line between two; each file
  // holds one block alone, header first.
  EXPECT_EQ(out_.str(), table + "\n" + fit + "\n" + curve);
  EXPECT_EQ(table.rfind("bin,pairs,mean_distance,semivariance\n", 0), 0u);
  EXPECT_EQ(fit.rfind("model,nugget,sill,range,weighting,weighted_ss\nGaussian,", 0), 0u) << fit;
  EXPECT_EQ(std::count(fit.begin(), fit.end(), '\n'), 2);
  EXPECT_EQ(curve.rfind("distance,model\n", 0), 0u);
  EXPECT_EQ(std::count(curve.begin(), curve.end(), '\n'), 102);

  ASSERT_EQ(Run({file, "--points", "--out", dir.string()}), 0);
  EXPECT_EQ(FileText(dir / "points.csv"), out_.str());

  EXPECT_EQ(Run({file, "--bin", "50", "--max", "500", "--out", (folder_.Path() / "none").string()}), kBatchUsageError);
  EXPECT_EQ(err_.str(), "kardelo-batch: --out: '" + (folder_.Path() / "none").string() + "' is not a folder\n");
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
      {{file, "--bin", "5", "--max", "10", "--model", "Linear", "--fit", ""},
       "kardelo-batch: unknown weighting '' (npairs/h2, npairs, ols or cressie)\n"},
      {{file, "--bin", "5", "--max", "10", "--model", "Linear", "--range", "-1"}, "kardelo-batch: the range must not be negative\n"},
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
      {{file, file + "2", "--bin", "1", "--max", "5"}, "kardelo-batch: more than one file given ('" + file + "' and '" + file + "2')\n"},
      {{file, "--bin", "10", "--max", "0.4"},
       "kardelo-batch: these settings give no distance class: a maximum distance of 0.4 rounds to no class of width 10; give a "
       "larger maximum distance\n"},
      {{file, "--points", "--report", "r.pdf"},
       "kardelo-batch: --points prints the points as read and cannot be combined with a model, a fit, a report, directions or an "
       "estimator\n"},
      {{file, "--points", "--fit-all"},
       "kardelo-batch: --points prints the points as read and cannot be combined with a model, a fit, a report, directions or an "
       "estimator\n"},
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

// The unit square A(0,0) B(1,0) C(0,1) D(1,1), z = 0, 1, 3, 7: AC and BD
// run north-south (dz 3, 6), AB and CD east-west (1, 4), AD on 45 (7), BC on
// 135 (2).
constexpr const char* kSquare = "0,0,0\n1,0,1\n0,1,3\n1,1,7\n";

TEST_F(BatchCommandTest, DirectionsAddAColumnAndFollowTheOmnidirectionalRows) {
  const std::string file = Write(kSquare);
  ASSERT_EQ(Run({file, "--bin", "2", "--max", "2", "--direction", "0,90,22.5,45", "--tolerance", "10"}), 0) << err_.str();
  std::istringstream lines(out_.str());
  std::string line;
  std::vector<std::string> rows;
  while (std::getline(lines, line)) rows.push_back(line);
  ASSERT_EQ(rows.size(), 6u) << out_.str();
  EXPECT_EQ(rows[0], "direction,bin,pairs,mean_distance,semivariance");
  EXPECT_EQ(rows[1].rfind("omni,2,6,", 0), 0u) << rows[1];
  EXPECT_EQ(rows[2], "0,2,2,1,11.25");                      // (9 + 36) / 4
  EXPECT_EQ(rows[3], "90,2,2,1,4.25");                      // (1 + 16) / 4
  EXPECT_EQ(rows[4], "22.5,2,0,0,0");                       // nothing within 10 of 22.5
  EXPECT_EQ(rows[5], "45,2,1,1.4142135623730951,24.5");     // 49 / 2
  // The omnidirectional row is the one without directions.
  const std::string with = rows[1].substr(5);
  ASSERT_EQ(Run({file, "--bin", "2", "--max", "2"}), 0);
  EXPECT_EQ(out_.str(), "bin,pairs,mean_distance,semivariance\n" + with + "\n");
}

TEST_F(BatchCommandTest, CressieEstimatorFollowsItsFormula) {
  const std::string file = Write(kSquare);
  ASSERT_EQ(Run({file, "--bin", "2", "--max", "2", "--estimator", "cressie", "--direction", "0", "--bandwidth", "0.5"}), 0)
      << err_.str();
  std::istringstream lines(out_.str());
  std::string header, omni, north;
  std::getline(lines, header);
  std::getline(lines, omni);
  std::getline(lines, north);
  const auto gamma = [](const std::string& row) { return std::stod(row.substr(row.rfind(',') + 1)); };
  const double all = (1 + std::sqrt(3.0) + std::sqrt(7.0) + std::sqrt(2.0) + std::sqrt(6.0) + 2) / 6;
  EXPECT_NEAR(gamma(omni), 0.5 * std::pow(all, 4) / (0.457 + 0.494 / 6), 1e-14);
  const double ns = (std::sqrt(3.0) + std::sqrt(6.0)) / 2;
  EXPECT_NEAR(gamma(north), 0.5 * std::pow(ns, 4) / (0.457 + 0.494 / 2), 1e-14);
  EXPECT_EQ(north.rfind("0,2,2,1,", 0), 0u) << north;
}

// Rows of a CSV table by their first two fields (direction, bin).
std::map<std::pair<std::string, std::string>, std::vector<std::string>> RowsOf(const std::string& text) {
  std::map<std::pair<std::string, std::string>, std::vector<std::string>> rows;
  std::istringstream lines(text);
  std::string line;
  std::getline(lines, line);  // header
  while (std::getline(lines, line)) {
    std::vector<std::string> fields;
    std::istringstream parts(line);
    for (std::string field; std::getline(parts, field, ',');) fields.push_back(field);
    rows[{fields.at(0), fields.at(1)}] = fields;
  }
  return rows;
}

TEST_F(BatchCommandTest, DirectionsAndTheRobustEstimatorAgreeWithGstat) {
  // Tables written by scripts/gstat-direction-oracle.R (gstat's variogram()
  // with alpha, tol.hor and cressie) on the example surveys. gstat leaves
  // empty bins out; every other row must match: the same pair counts, and
  // mean distances and semivariances within 1e-9.
  const struct {
    std::string file, bin, max, tolerance, estimator, directions, gstat;
  } cases[] = {
      {"examples/zinc_soil.txt", "50", "500", "22.5", "classical", "0,45,90,135", "zinc_soil_gstat_directions.csv"},
      {"examples/zinc_soil.txt", "50", "500", "22.5", "cressie", "0,45,90,135", "zinc_soil_gstat_cressie.csv"},
      {"examples/copper_ore.csv", "100", "1000", "30", "cressie", "20,110", "copper_ore_gstat_cressie.csv"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.gstat);
    const std::string source = KARDELO_SOURCE_DIR;
    std::ifstream in(source + "/tests/app/data/" + c.gstat);
    ASSERT_TRUE(in);
    std::stringstream expected_text;
    expected_text << in.rdbuf();
    const auto expected = RowsOf(expected_text.str());
    ASSERT_EQ(Run({source + "/" + c.file, "--bin", c.bin, "--max", c.max, "--direction", c.directions, "--tolerance",
                   c.tolerance, "--estimator", c.estimator}),
              0)
        << err_.str();
    const auto ours = RowsOf(out_.str());
    std::size_t matched = 0;
    for (const auto& [key, row] : ours) {
      SCOPED_TRACE(key.first + " " + key.second);
      const auto found = expected.find(key);
      if (row[2] == "0") {
        EXPECT_EQ(found, expected.end());
        continue;
      }
      ASSERT_NE(found, expected.end());
      ++matched;
      EXPECT_EQ(row[2], found->second[2]);
      for (const std::size_t i : {3u, 4u}) {
        const double want = std::stod(found->second[i]);
        EXPECT_NEAR(std::stod(row[i]), want, 1e-9 * std::fabs(want));
      }
    }
    EXPECT_EQ(matched, expected.size());
    EXPECT_GT(matched, 20u);
  }
}

TEST_F(BatchCommandTest, BadDirectionOptionsExitTwoWithOneLine) {
  const std::string file = Write(kSquare);
  const std::vector<std::string> base = {file, "--bin", "1", "--max", "2"};
  const struct {
    std::vector<std::string> extra;
    std::string error;
  } cases[] = {
      {{"--direction", "0,x"}, "option --direction: 'x' is not an angle in degrees"},
      {{"--direction", "0,,90"}, "option --direction: '' is not an angle in degrees"},
      {{"--direction", "nan"}, "option --direction: 'nan' is not an angle in degrees"},
      {{"--direction", "0", "--tolerance", "0"}, "the angular tolerance must be greater than 0 and at most 90 degrees"},
      {{"--direction", "0", "--tolerance", "90.5"}, "the angular tolerance must be greater than 0 and at most 90 degrees"},
      {{"--direction", "0", "--tolerance", "wide"}, "option --tolerance: 'wide' is not a number"},
      {{"--direction", "0", "--bandwidth", "0"}, "the bandwidth must be greater than 0"},
      {{"--direction", "0", "--bandwidth", "-3"}, "the bandwidth must be greater than 0"},
      {{"--tolerance", "30"}, "--tolerance and --bandwidth need --direction"},
      {{"--estimator", "robust"}, "unknown estimator 'robust' (classical or cressie)"},
      {{"--direction", "0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16"}, "at most 16 directions can be calculated at once"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    std::vector<std::string> args = base;
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    EXPECT_EQ(Run(args), kBatchUsageError);
    EXPECT_EQ(err_.str(), "kardelo-batch: " + c.error + "\n");
    EXPECT_EQ(out_.str(), "");
  }
}

TEST_F(BatchCommandTest, HelpExplainsTheOptions) {
  ASSERT_EQ(Run({"--help"}), 0);
  for (const char* word : {"--bin", "--max", "--points", "--model", "--nugget", "--sill", "--range", "bin,pairs,mean_distance,semivariance"}) {
    EXPECT_NE(out_.str().find(word), std::string::npos) << word;
  }
}

// One row of the variogram table.
struct BinRow {
  std::int64_t pairs = 0;
  double mean_distance = 0.0;
  double semivariance = 0.0;
};

struct Point3 {
  double x, y, z;
};

// The classes [(k-1)w, kw) of `bins` classes, by every pair of `points`.
std::vector<BinRow> PairLoop(const std::vector<Point3>& points, double width, std::size_t bins) {
  std::vector<BinRow> rows(bins);
  std::vector<double> squares(bins, 0.0);
  for (std::size_t i = 0; i < points.size(); ++i) {
    for (std::size_t j = i + 1; j < points.size(); ++j) {
      const double d = std::sqrt((points[i].x - points[j].x) * (points[i].x - points[j].x) + (points[i].y - points[j].y) * (points[i].y - points[j].y));
      const auto k = static_cast<std::size_t>(std::floor(d / width));
      if (k >= bins) continue;
      ++rows[k].pairs;
      rows[k].mean_distance += d;
      squares[k] += (points[i].z - points[j].z) * (points[i].z - points[j].z);
    }
  }
  for (std::size_t k = 0; k < bins; ++k) {
    if (rows[k].pairs == 0) continue;
    rows[k].mean_distance /= static_cast<double>(rows[k].pairs);
    rows[k].semivariance = squares[k] / (2.0 * static_cast<double>(rows[k].pairs));
  }
  return rows;
}

// The rows of kardelo-batch's table (bin,pairs,mean_distance,semivariance).
std::vector<BinRow> TableRows(const std::string& csv) {
  std::vector<BinRow> rows;
  std::istringstream lines(csv);
  std::string line;
  std::getline(lines, line);
  while (std::getline(lines, line) && !line.empty()) {
    std::istringstream fields(line);
    std::string bin, pairs, distance, gamma;
    std::getline(fields, bin, ',');
    std::getline(fields, pairs, ',');
    std::getline(fields, distance, ',');
    std::getline(fields, gamma, ',');
    rows.push_back({std::stoll(pairs), std::stod(distance), std::stod(gamma)});
  }
  return rows;
}

void ExpectRows(const std::vector<BinRow>& read, const std::vector<BinRow>& expected) {
  ASSERT_EQ(read.size(), expected.size());
  for (std::size_t k = 0; k < read.size(); ++k) {
    SCOPED_TRACE("bin " + std::to_string(k + 1));
    EXPECT_EQ(read[k].pairs, expected[k].pairs);
    EXPECT_NEAR(read[k].mean_distance, expected[k].mean_distance, 1e-12 * std::fabs(expected[k].mean_distance));
    EXPECT_NEAR(read[k].semivariance, expected[k].semivariance, 1e-12 * std::fabs(expected[k].semivariance));
  }
}

TEST_F(BatchCommandTest, TheMeuseSurveyReadsAlikeFromRsCsvAndFromATabFileWithAnId) {
  // The same 155 samples, exported by R (scripts/meuse-fixtures.R): written
  // by write.csv, and tab-separated with an id after zinc. Read as three
  // columns, the tab file would give zinc the id's digits.
  const std::string data = std::string(KARDELO_SOURCE_DIR) + "/tests/core/data/";
  std::ifstream in(data + "meuse_zinc_id.tsv");
  std::vector<Point3> points;
  for (double x, y, z, id; in >> x >> y >> z >> id;) points.push_back({x, y, z});
  ASSERT_EQ(points.size(), 155u);
  const std::vector<BinRow> expected = PairLoop(points, 100, 15);
  // gstat's first class (variogram(zinc ~ 1, ~x + y, meuse, width = 100)): 52 pairs, 37,096.27.
  EXPECT_EQ(expected[0].pairs, 52);
  EXPECT_NEAR(expected[0].semivariance, 37096.269230769234, 1e-9);

  ASSERT_EQ(Run({data + "meuse_zinc_id.tsv", "--bin", "100", "--max", "1500"}), 0) << err_.str();
  ExpectRows(TableRows(out_.str()), expected);
  EXPECT_EQ(err_.str(),
            "kardelo-batch: Read as a table, tab-separated, no names (line 1 holds more than three fields): x = column 1, y = column 2, "
            "value = column 3; 155 points, 0 rows skipped.\n");
  ASSERT_EQ(Run({data + "meuse_write_csv.csv", "--bin", "100", "--max", "1500", "--z", "ZINC"}), 0) << err_.str();
  ExpectRows(TableRows(out_.str()), expected);
  EXPECT_EQ(err_.str(),
            "kardelo-batch: Read as a table, comma-separated, names on line 1: x = x (column 2), y = y (column 3), value = zinc "
            "(column 7); 155 points, 0 rows skipped.\n");
  // om has two NA: their rows are left out and named.
  ASSERT_EQ(Run({data + "meuse_write_csv.csv", "--points", "--z", "10"}), 0);
  const std::string listed = out_.str();
  EXPECT_EQ(std::count(listed.begin(), listed.end(), '\n'), 154);
  EXPECT_NE(err_.str().find("153 points, 2 rows skipped (the first, line 43: om is missing)"), std::string::npos) << err_.str();
}

// Writes a number with `decimals` decimals and `mark` as decimal mark.
std::string Decimal(double value, int decimals, char mark = '.') {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
  std::string text = buffer;
  std::replace(text.begin(), text.end(), '.', mark);
  return text;
}

// A survey as files practitioners have: each row a place and a value as
// written (three decimals), and whether the file marks the value missing.
struct SurveyRow {
  std::string x, y, z;
  bool missing;
};

std::vector<SurveyRow> SurveyRows() {
  std::vector<SurveyRow> rows;
  for (int i = 0; i < 60; ++i) {
    const double x = std::fmod(i * 37.137, 101.3), y = std::fmod(i * 53.911, 97.1), z = 20 + 10 * std::sin(i * 0.7);
    rows.push_back({Decimal(x, 3), Decimal(y, 3), Decimal(z, 3), i % 9 == 4});
  }
  return rows;
}

// The points a careful reader takes from the rows: the missing left out.
std::vector<Point3> KeptPoints(const std::vector<SurveyRow>& rows) {
  std::vector<Point3> points;
  for (const SurveyRow& row : rows) {
    if (!row.missing) points.push_back({std::stod(row.x), std::stod(row.y), std::stod(row.z)});
  }
  return points;
}

std::string Comma(std::string text) {
  std::replace(text.begin(), text.end(), '.', ',');
  return text;
}

class BatchFormatTest : public BatchCommandTest {
 protected:
  // Runs with `input` as standard input.
  int RunWithInput(const std::vector<std::string>& args, const std::string& input) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    EXPECT_EQ(write(fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    close(fds[1]);
    const int saved = dup(STDIN_FILENO);
    dup2(fds[0], STDIN_FILENO);
    close(fds[0]);
    clearerr(stdin);
    const int status = Run(args);
    dup2(saved, STDIN_FILENO);
    close(saved);
    clearerr(stdin);
    return status;
  }
};

TEST_F(BatchFormatTest, TablesAsPractitionersWriteThemGiveThePairLoopOfTheValuesTheyHold) {
  const std::vector<SurveyRow> rows = SurveyRows();
  std::string r_csv = "\"\",\"x\",\"y\",\"zinc\",\"landuse\"\n";
  std::string spreadsheet = "\xEF\xBB\xBF" "Rechtswert;Hochwert;Zn (mg/kg);Bemerkung\r\n";
  std::string geoeas = "Zinc survey, 2026\n4\nEasting\nNorthing\nZinc\nSample\n";
  std::string tab_id;
  std::string wide;
  std::string classic_codes;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const SurveyRow& r = rows[i];
    const std::string id = std::to_string(i + 1);
    r_csv += "\"" + id + "\"," + r.x + "," + r.y + "," + (r.missing ? "NA" : r.z) + "," + (i % 4 == 0 ? "NA" : "\"Ah\"") + "\n";
    spreadsheet += Comma(r.x) + ";" + Comma(r.y) + ";" + (r.missing ? "" : Comma(r.z)) + ";" + (i % 5 == 0 ? "\"am Weg; feucht\"" : "") + "\r\n";
    geoeas += "  " + r.x + "  " + r.y + "  " + (r.missing ? "-999" : r.z) + "  " + id + "\n";
    tab_id += id + "\t" + r.x + "\t" + r.y + "\t" + (r.missing ? "NaN" : r.z) + "\n";
    wide += r.x + " " + r.y + " " + (r.missing ? "NA" : r.z) + (i % 3 == 1 ? " " + id : "") + "\n";
    classic_codes += (r.missing && i % 2 == 0 ? "-99" : r.x) + "," + r.y + "," + (r.missing && i % 2 == 1 ? "-999" : r.z) + "\n";
  }
  const std::vector<BinRow> expected = PairLoop(KeptPoints(rows), 10, 10);
  const std::int64_t skipped = static_cast<std::int64_t>(rows.size() - KeptPoints(rows).size());
  const struct {
    const char* what;
    std::string text;
    std::vector<std::string> options;
    bool standard_input;
    std::string read_as;
  } cases[] = {
      {"R's write.csv", r_csv, {}, false, "a table, comma-separated, names on line 1: x = x (column 2), y = y (column 3), value = zinc (column 4)"},
      {"R's write.csv on standard input", r_csv, {}, true, "a table, comma-separated, names on line 1: x = x (column 2), y = y (column 3), value = zinc (column 4)"},
      {"a spreadsheet export", spreadsheet, {}, false,
       "a table, semicolon-separated with decimal commas, names on line 1: x = Rechtswert (column 1), y = Hochwert (column 2), value = Zn "
       "(mg/kg) (column 3)"},
      {"GeoEAS with -999", geoeas, {"--missing", "-999"}, false,
       "a GeoEAS file titled \"Zinc survey, 2026\", space-separated: x = Easting (column 1), y = Northing (column 2), value = Zinc (column 3)"},
      {"a tab file with an id first", tab_id, {"--x", "2", "--y", "3", "--z", "4"}, false,
       "a table, tab-separated, no names (line 1 holds more than three fields): x = column 2, y = column 3, value = column 4"},
      {"lines of three and four fields", wide, {}, false,
       "a table, space-separated, no names (line 2 holds more than three fields): x = column 1, y = column 2, value = column 3"},
      {"a classic file with codes", classic_codes, {"--missing", "-999,-99"}, false, "x, y, z columns"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = {c.standard_input ? std::string("-") : Write(c.text), "--bin", "10", "--max", "100"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    ASSERT_EQ(c.standard_input ? RunWithInput(args, c.text) : Run(args), 0) << err_.str();
    ExpectRows(TableRows(out_.str()), expected);
    const std::string read_as = "kardelo-batch: Read as " + c.read_as + "; " + std::to_string(rows.size() - skipped) + " points, " +
                                std::to_string(skipped) + " rows skipped (the first, line ";
    EXPECT_EQ(err_.str().rfind(read_as, 0), 0u) << err_.str();
  }
}

TEST_F(BatchFormatTest, PointsOfATableCarryTheirFileLines) {
  const std::string file = Write("east,north,zn,soil\n5,0,1,clay\n1,2,NA,sand\n3,4,-999,silt\n2,9,7,clay\n");
  ASSERT_EQ(Run({file, "--points", "--missing", "-999"}), 0) << err_.str();
  EXPECT_EQ(out_.str(), "x,y,z,line\n2,9,7,5\n5,0,1,2\n");
  EXPECT_EQ(err_.str(),
            "kardelo-batch: Read as a table, comma-separated, names on line 1: x = east (column 1), y = north (column 2), value = zn "
            "(column 3); 2 points, 2 rows skipped (the first, line 3: zn is missing).\n");
  ASSERT_EQ(RunWithInput({"-", "--points", "--delimiter", "SEMICOLON"}, "1;2,5;3\n"), 0) << err_.str();
  EXPECT_EQ(out_.str(), "x,y,z,line\n1,2.5,3,1\n");
}

TEST_F(BatchFormatTest, BadColumnsAndCodesGiveOneLineAndStatusTwo) {
  const std::string file = folder_.Write("r.csv", "\"\",\"x\",\"y\",\"zinc\",\"landuse\"\n\"1\",1,2,3,\"Ah\"\n");
  const std::string two = folder_.Write("two.csv", "id,x,y,soil\n1,2,3,clay\n");
  const struct {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{file, "--points", "--x", "east"}, "--x: no column is named 'east'; the columns are column 1, x, y, zinc, landuse"},
      {{file, "--points", "--z", "9"}, "--z: there is no column 9: the file has 5 columns"},
      {{file, "--points", "--z", "landuse"}, "column 5 (landuse) holds text, not numbers: it cannot be the value"},
      {{file, "--points", "--y", ""}, "--y needs a column name or number"},
      {{file, "--points", "--missing", "-999,abc"}, "option --missing: 'abc' is not a number"},
      {{file, "--points", "--missing", "-999,"}, "option --missing: '' is not a number"},
      {{file, "--points", "--delimiter", "pipe"}, "unknown delimiter 'pipe' (tab, comma, semicolon or space)"},
      {{two, "--points"}, "the file has 2 numeric columns (identifiers aside); x, y and a value need three"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    EXPECT_EQ(Run(c.args), kBatchUsageError);
    EXPECT_EQ(err_.str(), "kardelo-batch: " + c.error + "\n");
    EXPECT_EQ(out_.str(), "");
  }
}

}  // namespace
}  // namespace kardelo
