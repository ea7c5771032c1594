#include "app/BatchCommand.h"

#include <gtest/gtest.h>

#include "tests/support/TempFolder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <streambuf>
#include <cerrno>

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

TEST_F(BatchCommandTest, MapPrintsEveryCellFromTheTopRowDown) {
  // The unit square, cells of 1, one lag each way (the defaults of --bin 1
  // --max 1). Each pair counts once each way: AB and CD at (±1, 0), AC and
  // BD at (0, ±1), AD at ±(1, 1), BC at ±(-1, 1); nothing at the centre.
  const std::string file = Write(kSquare);
  ASSERT_EQ(Run({file, "--bin", "1", "--max", "1", "--map"}), 0) << err_.str();
  EXPECT_EQ(out_.str(),
            "dx,dy,pairs,semivariance\n"
            "-1,1,1,2\n"       // BC: 2² / 2
            "0,1,2,11.25\n"    // (3² + 6²) / 4
            "1,1,1,24.5\n"     // AD: 7² / 2
            "-1,0,2,4.25\n"    // (1² + 4²) / 4
            "0,0,0,\n"
            "1,0,2,4.25\n"
            "-1,-1,1,24.5\n"
            "0,-1,2,11.25\n"
            "1,-1,1,2\n");
  EXPECT_EQ(err_.str(), "");

  // Fewer than 2 pairs: no semivariance. The robust estimator with n = 2.
  ASSERT_EQ(Run({file, "--bin", "1", "--max", "1", "--map", "--map-min-pairs", "2", "--estimator", "cressie"}), 0) << err_.str();
  const std::vector<std::string> rows = Block(out_.str(), "dx,dy,pairs,semivariance");
  ASSERT_EQ(rows.size(), 9u);
  EXPECT_EQ(rows[0], "-1,1,1,");
  const double north = (std::sqrt(3.0) + std::sqrt(6.0)) / 2;
  EXPECT_EQ(rows[1].rfind("0,1,2,", 0), 0u) << rows[1];
  EXPECT_NEAR(std::stod(rows[1].substr(6)), 0.5 * std::pow(north, 4) / (0.457 + 0.494 / 2), 1e-14);

  // Cells of 0.5 reach the maximum in two lags; --map-lags takes three.
  ASSERT_EQ(Run({file, "--bin", "1", "--max", "1", "--map", "--map-cell", "0.5"}), 0) << err_.str();
  const std::string half = out_.str();
  EXPECT_EQ(half.rfind("dx,dy,pairs,semivariance\n-1,1,1,2\n", 0), 0u) << half;
  EXPECT_EQ(std::count(half.begin(), half.end(), '\n'), 1 + 25);
  ASSERT_EQ(Run({file, "--bin", "1", "--max", "1", "--map", "--map-cell=0.5", "--map-lags=3"}), 0) << err_.str();
  const std::string wider = out_.str();
  EXPECT_EQ(wider.rfind("dx,dy,pairs,semivariance\n-1.5,1.5,0,\n", 0), 0u) << wider;
  EXPECT_EQ(std::count(wider.begin(), wider.end(), '\n'), 1 + 49);

  const fs::path dir = folder_.Path() / "out";
  fs::create_directories(dir);
  ASSERT_EQ(Run({file, "--bin", "1", "--max", "1", "--map", "--out", dir.string()}), 0) << err_.str();
  EXPECT_EQ(FileText(dir / "map.csv"), out_.str());
  EXPECT_FALSE(fs::exists(dir / "table.csv"));
}

TEST_F(BatchCommandTest, BadMapOptionsExitTwoWithOneLine) {
  const std::string file = Write(kSquare);
  const std::vector<std::string> base = {file, "--bin", "1", "--max", "2"};
  const struct {
    std::vector<std::string> extra;
    std::string error;
  } cases[] = {
      {{"--map-cell", "2"}, "--map-cell, --map-lags and --map-min-pairs need --map"},
      {{"--map-min-pairs", "2"}, "--map-cell, --map-lags and --map-min-pairs need --map"},
      {{"--map", "--direction", "0"}, "--map prints the variogram map and cannot be combined with a model, a fit, a report or directions"},
      {{"--map", "--model", "Linear"}, "--map prints the variogram map and cannot be combined with a model, a fit, a report or directions"},
      {{"--map", "--fit-all"}, "--map prints the variogram map and cannot be combined with a model, a fit, a report or directions"},
      {{"--map", "--report", "r.pdf"}, "--map prints the variogram map and cannot be combined with a model, a fit, a report or directions"},
      {{"--map", "--map-cell", "0"}, "the map's cell size must be greater than 0"},
      {{"--map", "--map-cell", "wide"}, "option --map-cell: 'wide' is not a number"},
      {{"--map", "--map-lags", "0"}, "--map-lags needs a whole number from 1 to 1000"},
      {{"--map", "--map-lags", "2.5"}, "--map-lags needs a whole number from 1 to 1000"},
      {{"--map", "--map-lags", "1001"}, "--map-lags needs a whole number from 1 to 1000"},
      {{"--map", "--map-min-pairs", "0"}, "--map-min-pairs needs a whole number of at least 1"},
      {{"--map", "--map-cell", "0.001"},
       "cells 0.001 wide need more than 1000 lags each way to reach the maximum distance 2; give --map-lags, or larger cells "
       "with --map-cell"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    std::vector<std::string> args = base;
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    EXPECT_EQ(Run(args), kBatchUsageError);
    EXPECT_EQ(err_.str(), "kardelo-batch: " + c.error + "\n");
    EXPECT_EQ(out_.str(), "");
  }
  EXPECT_EQ(Run({file, "--points", "--map"}), kBatchUsageError);
  EXPECT_EQ(err_.str(), "kardelo-batch: --points prints the points as read and cannot be combined with a map\n");
}

// Rows of a map's CSV by cell: (round(dx / cell), round(dy / cell)) ->
// {pairs, semivariance}; a missing semivariance is NaN.
std::map<std::pair<long, long>, std::pair<long, double>> MapRows(const std::string& text, double cell) {
  std::map<std::pair<long, long>, std::pair<long, double>> rows;
  std::istringstream lines(text);
  std::string line;
  std::getline(lines, line);  // header
  while (std::getline(lines, line)) {
    std::vector<std::string> fields;
    std::istringstream parts(line);
    for (std::string field; std::getline(parts, field, ',');) fields.push_back(field);
    const double gamma = fields.size() > 3 && !fields[3].empty() ? std::stod(fields[3]) : NAN;
    rows[{std::lround(std::stod(fields.at(0)) / cell), std::lround(std::stod(fields.at(1)) / cell)}] = {std::stol(fields.at(2)), gamma};
  }
  return rows;
}

std::string SourceText(const std::string& path) { return FileText(fs::path(KARDELO_SOURCE_DIR) / path); }

TEST_F(BatchCommandTest, MapAgreesWithGstatWhereNoLagIsOnAHalfCell) {
  // Maps written by scripts/gstat-map-oracle.R (gstat's variogram() with
  // map = TRUE) on the example surveys, with cells whose halves no
  // separation of their coordinates (0.1 and 0.01 apart) can meet: every
  // cell the same pairs, and semivariances within 1e-12.
  const struct {
    std::string file, cell, lags, estimator, gstat;
  } cases[] = {
      {"examples/zinc_soil.txt", "48.7", "10", "classical", "zinc_soil_gstat_map.csv"},
      {"examples/copper_ore.csv", "97.33", "8", "cressie", "copper_ore_gstat_map_cressie.csv"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.gstat);
    ASSERT_EQ(Run({std::string(KARDELO_SOURCE_DIR) + "/" + c.file, "--bin", "50", "--max", "500", "--map", "--map-cell", c.cell,
                   "--map-lags", c.lags, "--estimator", c.estimator}),
              0)
        << err_.str();
    const auto ours = MapRows(out_.str(), std::stod(c.cell));
    const auto expected = MapRows(SourceText("tests/app/data/" + c.gstat), std::stod(c.cell));
    const std::size_t side = 2 * std::stoul(c.lags) + 1;
    ASSERT_EQ(ours.size(), side * side);
    ASSERT_EQ(expected.size(), side * side);
    long pairs = 0;
    for (const auto& [cell, row] : expected) {
      SCOPED_TRACE(::testing::Message() << "cell (" << cell.first << ", " << cell.second << ")");
      const auto& [count, gamma] = ours.at(cell);
      ASSERT_EQ(count, row.first);
      pairs += count;
      ASSERT_EQ(std::isnan(gamma), std::isnan(row.second));
      if (!std::isnan(gamma)) {
        EXPECT_NEAR(gamma, row.second, 1e-12 * row.second);
      }
    }
    EXPECT_GT(pairs, 10000);
  }
}

TEST_F(BatchCommandTest, MapDiffersFromGstatOnlyByHowHalfCellsRound) {
  // 60 points on whole coordinates, cells of 2: every odd separation is
  // half a cell off a centre. Every ordered pair by the two rules, with the
  // lag x_i - x_j: Kardelo rounds halves away from zero and leaves out a
  // lag on the outer edge (it rounds beyond the map); gstat's grid lookup
  // (map_xy2rowcol in src/mapio.c, floor((x - x_ul) / c)) rounds x halves
  // up and y halves down and keeps the outer edge in the last cell.
  const std::string file = SourceText("tests/app/data/half_cells.txt");
  std::vector<std::array<double, 3>> points;
  std::istringstream in(file);
  for (std::array<double, 3> p; in >> p[0] >> p[1] >> p[2];) points.push_back(p);
  ASSERT_EQ(points.size(), 60u);
  const long lags = 5;
  const double cell = 2;
  std::map<std::pair<long, long>, long> kardelo, gstat;
  for (std::size_t i = 0; i < points.size(); ++i) {
    for (std::size_t j = 0; j < points.size(); ++j) {
      if (i == j) continue;
      const double qx = (points[i][0] - points[j][0]) / cell, qy = (points[i][1] - points[j][1]) / cell;
      const long a = std::lround(qx), b = std::lround(qy);
      if (std::labs(a) <= lags && std::labs(b) <= lags) ++kardelo[{a, b}];
      if (std::fabs(qx) <= lags + 0.5 && std::fabs(qy) <= lags + 0.5) {
        ++gstat[{std::clamp(static_cast<long>(std::floor(qx + 0.5)), -lags, lags),
                 std::clamp(static_cast<long>(std::ceil(qy - 0.5)), -lags, lags)}];
      }
    }
  }
  ASSERT_EQ(Run({std::string(KARDELO_SOURCE_DIR) + "/tests/app/data/half_cells.txt", "--bin", "2", "--max", "10", "--map"}), 0)
      << err_.str();
  const auto ours = MapRows(out_.str(), cell);
  const auto theirs = MapRows(SourceText("tests/app/data/half_cells_gstat_map.csv"), cell);
  ASSERT_EQ(ours.size(), 121u);
  ASSERT_EQ(theirs.size(), 121u);
  int differ = 0;
  for (const auto& [at, row] : ours) {
    SCOPED_TRACE(::testing::Message() << "cell (" << at.first << ", " << at.second << ")");
    EXPECT_EQ(row.first, kardelo[at]);
    EXPECT_EQ(theirs.at(at).first, gstat[at]);
    EXPECT_EQ(row.first, ours.at({-at.first, -at.second}).first) << "point-symmetric";
    differ += row.first != theirs.at(at).first;
  }
  EXPECT_GT(differ, 50) << "gstat's map is not point-symmetric on such data";
}

}  // namespace
}  // namespace kardelo
