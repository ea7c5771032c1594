// The batch command's 3-D anisotropic fit (--elevation --direction A/D
// --anisotropy --fit): its block, what it held, the downhole nugget, the
// exports, the cross-validation, and what it refuses. The expected figures
// come from scripts/fit3d-batch-oracle.sh and
// scripts/downhole-nugget-oracle.py, independent multi-start searches on
// the same bins, and from gstat's krige.cv (scripts/win3d-cv-oracle.sh).

#include "app/BatchCommand.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace kardelo {
namespace {

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> f;
  std::stringstream fields(line);
  for (std::string field; std::getline(fields, field, ',');) f.push_back(field);
  if (!line.empty() && line.back() == ',') f.emplace_back();
  return f;
}

// The block of `text` whose header starts with `header`: its lines, the header first.
std::vector<std::string> Block(const std::string& text, const std::string& header) {
  std::istringstream in(text);
  std::vector<std::string> lines;
  bool inside = false;
  for (std::string line; std::getline(in, line);) {
    if (!inside && line.starts_with(header)) inside = true;
    if (inside && line.empty()) break;
    if (inside) lines.push_back(line);
  }
  return lines;
}

class BatchFit3dTest : public ::testing::Test {
 protected:
  int Run(const std::string& file, std::vector<std::string> args) {
    args.insert(args.begin(), std::string(KARDELO_SOURCE_DIR) + "/tests/core/data/" + file);
    out_.str("");
    err_.str("");
    return RunBatch(args, out_, err_, false);
  }
  int RunField(std::vector<std::string> more) {
    std::vector<std::string> args = {"--x", "x", "--y", "y", "--elevation", "z", "--z", "v1", "--bin", "20", "--max", "200",
                                     "--model", "Sph", "--fit", "--anisotropy"};
    args.insert(args.end(), more.begin(), more.end());
    return Run("field3d.csv", args);
  }
  std::ostringstream out_, err_;
};

const std::string kEight = "0/0,45/0,90/0,135/0,0/-90,45/-45,135/-45,90/-30";

// Eight directions tell every angle and ratio: the block is the optimum
// the oracle's 400 starts found (weighted sum 0.0637920616411), the curve
// has a row per direction and distance, and each tool's export carries
// the five numbers.
TEST_F(BatchFit3dTest, EightDirectionsFitTheOraclesOptimum) {
  ASSERT_EQ(RunField({"--direction", kEight, "--export-model", "gstat"}), 0) << err_.str();
  const std::vector<std::string> block = Block(out_.str(), "structure,");
  ASSERT_EQ(block.size(), 3u) << out_.str();
  EXPECT_EQ(block[0], "structure,model,partial_sill,range,ang1,ang2,ang3,anis1,anis2,weighting,weighted_ss");
  const std::vector<std::string> nugget = Fields(block[1]), sph = Fields(block[2]);
  ASSERT_EQ(nugget.size(), 11u);
  ASSERT_EQ(sph.size(), 11u);
  EXPECT_EQ(nugget[1], "Nugget");
  EXPECT_EQ(sph[1], "Spherical");
  EXPECT_EQ(sph[9], "npairs/h2");
  const struct {
    std::string text;
    double expected, tolerance;
  } values[] = {
      {nugget[2], 0.2424736, 2e-6}, {sph[2], 0.75474541, 2e-6}, {sph[3], 131.9318, 2e-3},   {sph[4], 18.844511, 1e-3},
      {sph[5], -31.019492, 1e-3},   {sph[6], 177.75785, 1e-3},  {sph[7], 0.50837814, 1e-6}, {sph[8], 0.36840936, 1e-6},
      {sph[10], 0.0637920616411, 1e-10},
  };
  for (const auto& v : values) EXPECT_NEAR(std::strtod(v.text.c_str(), nullptr), v.expected, v.tolerance) << v.text;
  EXPECT_NE(err_.str().find("kardelo-batch: global search: "), std::string::npos) << err_.str();
  EXPECT_EQ(err_.str().find("held:"), std::string::npos) << err_.str();

  const std::vector<std::string> curve = Block(out_.str(), "direction,distance,model");
  ASSERT_EQ(curve.size(), 1u + 8u * 101u);
  EXPECT_EQ(curve[1], "0/0,0," + nugget[2]);
  EXPECT_TRUE(curve[1 + 5 * 101].starts_with("45/-45,0,")) << curve[1 + 5 * 101];

  const std::vector<std::string> gstat = Block(out_.str(), "vgm(");
  ASSERT_EQ(gstat.size(), 1u);
  // gstat's angles lie in [0, 360): the dip -31.02 is 328.98.
  EXPECT_NE(gstat[0].find("anis = c(" + sph[4] + ", 328.98"), std::string::npos) << gstat[0];
  EXPECT_NE(gstat[0].find(sph[7] + ", " + sph[8] + "))"), std::string::npos) << gstat[0];
  for (const char* tool : {"gslib", "gstools"}) {
    ASSERT_EQ(RunField({"--direction", kEight, "--export-model", tool}), 0) << err_.str();
    EXPECT_NE(out_.str().find(tool == std::string("gslib") ? "- it, cc, ang1, ang2, ang3" : "gs.Spherical(dim=3"), std::string::npos)
        << out_.str();
  }
}

// Two horizontal directions tell the major range and one ratio: the rest
// is held at the user's values (--hold) or at 0 and 1, and standard error
// says which and why; with the vertical too, the second ratio is fitted.
TEST_F(BatchFit3dTest, WhatTheDirectionsCannotTellIsHeldAndNamed) {
  ASSERT_EQ(RunField({"--direction", "0/0,90/0"}), 0) << err_.str();
  EXPECT_NE(err_.str().find("kardelo-batch: held: ang1=0 (undetermined by the directions), ang2=0 (undetermined by the directions), "
                            "ang3=0 (undetermined by the directions), anis2=1 (undetermined by the directions)\n"),
            std::string::npos)
      << err_.str();
  ASSERT_EQ(RunField({"--direction", "0/0,90/0", "--hold", "ang1=30,anis2=0.5"}), 0) << err_.str();
  EXPECT_NE(err_.str().find("held: ang1=30 (--hold), ang2=0 (undetermined by the directions), ang3=0 (undetermined by the directions), "
                            "anis2=0.5 (--hold)\n"),
            std::string::npos)
      << err_.str();
  const std::vector<std::string> block = Block(out_.str(), "structure,");
  ASSERT_EQ(block.size(), 3u);
  const std::vector<std::string> sph = Fields(block[2]);
  EXPECT_EQ(sph[4], "30");
  EXPECT_EQ(sph[5], "0");
  EXPECT_EQ(sph[6], "0");
  EXPECT_EQ(sph[8], "0.5");
  // North, east and the vertical show the three axes' ranges: both ratios
  // fitted, the angles held with the axes along the directions.
  ASSERT_EQ(RunField({"--direction", "0/0,90/0,0/-90"}), 0) << err_.str();
  EXPECT_NE(err_.str().find("kardelo-batch: held: ang1=0 (undetermined by the directions), ang2=0 (undetermined by the directions), "
                            "ang3=0 (undetermined by the directions)\n"),
            std::string::npos)
      << err_.str();
  EXPECT_NE(err_.str().find("determine the major range and anis1, anis2;"), std::string::npos) << err_.str();
  const std::vector<std::string> drill = Fields(Block(out_.str(), "structure,").at(2));
  EXPECT_LT(std::strtod(drill[7].c_str(), nullptr), 1.0);
  EXPECT_LT(std::strtod(drill[8].c_str(), nullptr), 1.0);
}

// --downhole-nugget takes the nugget from the pairs within holes: the
// oracle's fit of a nugget and a spherical structure to those bins gives
// 0.1110314168.
TEST_F(BatchFit3dTest, TheDownholeVariogramGivesTheNugget) {
  ASSERT_EQ(Run("drillholes.csv", {"--x", "x", "--y", "y", "--elevation", "z", "--hole", "hole", "--z", "value", "--bin", "4", "--max",
                                   "40", "--direction", "0/0,90/0,0/-90", "--model", "Sph", "--fit", "--anisotropy", "--downhole-nugget"}),
            0)
      << err_.str();
  const std::vector<std::string> block = Block(out_.str(), "structure,");
  ASSERT_EQ(block.size(), 3u) << out_.str();
  EXPECT_NEAR(std::strtod(Fields(block[1])[2].c_str(), nullptr), 0.1110314168, 1e-8);
  EXPECT_NE(err_.str().find("is the downhole variogram's, held"), std::string::npos) << err_.str();
}

// --cv kriges with the fitted 3-D anisotropy, not with the bare
// structures: gstat's krige.cv with the fitted model, nmax = 16, gives
// these predictions, variances and RMSE (the structures alone give an
// RMSE of 0.756).
TEST_F(BatchFit3dTest, CrossValidationKrigesWithTheFittedAnisotropy) {
  ASSERT_EQ(RunField({"--direction", kEight, "--cv", "--neighbours", "16"}), 0) << err_.str();
  const std::vector<std::string> rows = Block(out_.str(), "line,x,y,elevation");
  ASSERT_EQ(rows.size(), 1201u) << out_.str();
  const struct {
    double Predicted, Variance;
  } gstat[] = {{0.305685835057, 0.757961825335}, {-0.238657202151, 0.550259131323}, {0.157958655314, 0.505296538673}};
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(rows[i + 1]);
    const std::vector<std::string> f = Fields(rows[i + 1]);
    EXPECT_NEAR(std::strtod(f[5].c_str(), nullptr), gstat[i].Predicted, 1e-9);
    EXPECT_NEAR(std::strtod(f[6].c_str(), nullptr), gstat[i].Variance, 1e-9);
  }
  const std::vector<std::string> summary = Block(out_.str(), "statistic,value");
  ASSERT_GE(summary.size(), 3u);
  EXPECT_EQ(Fields(summary[2])[0], "rmse");
  EXPECT_NEAR(std::strtod(Fields(summary[2])[1].c_str(), nullptr), 0.714833895003, 1e-9);
}

TEST_F(BatchFit3dTest, WhatA3dFitRefusesIsOneLine) {
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"--direction", "0/0,90/0", "--hold", "azimuth=10"},
       "in 3-D the anisotropy is ang1, ang2, ang3, anis1 and anis2: hold ang1= (the major axis's azimuth) or anis1= instead of azimuth= "
       "and ratio="},
      {{"--direction", "0/0,90/0", "--hold", "anis1=1.5"}, "the held anis1 must lie in (0, 1]"},
      {{"--direction", "0/0,90/0", "--hold", "anis2=0"}, "the held anis2 must lie in (0, 1]"},
      {{"--direction", "0/0,90/0", "--downhole-nugget"}, "--downhole-nugget needs --hole: the downhole variogram pairs points of one hole"},
      {{"--direction", "0/0"}, "--anisotropy needs at least two directions in --direction (three or more tell the ratio and the azimuth apart)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(RunField(c.args), 2);
    EXPECT_EQ(out_.str(), "");
    EXPECT_EQ(err_.str(), std::string("kardelo-batch: ") + c.message + "\n");
  }
  // In the plan, the 3-D names need --elevation; --downhole-nugget a 3-D fit.
  EXPECT_EQ(Run("field3d.csv", {"--x", "x", "--y", "y", "--z", "v1", "--bin", "20", "--max", "200", "--model", "Sph", "--fit",
                                "--anisotropy", "--direction", "0,45,90", "--hold", "ang2=10"}),
            2);
  EXPECT_EQ(err_.str(),
            "kardelo-batch: --hold ang1=, ang2=, ang3=, anis1= and anis2= name a 3-D anisotropy and need --elevation (in the plan: azimuth= "
            "and ratio=)\n");
  EXPECT_EQ(Run("drillholes.csv", {"--x", "x", "--y", "y", "--elevation", "z", "--hole", "hole", "--z", "value", "--bin", "4", "--max",
                                   "40", "--model", "Sph", "--fit", "--downhole-nugget"}),
            2);
  EXPECT_EQ(err_.str(), "kardelo-batch: --downhole-nugget gives the nugget of a 3-D anisotropic fit: add --anisotropy and --fit\n");
}

}  // namespace
}  // namespace kardelo
