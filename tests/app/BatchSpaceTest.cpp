// The batch command on drillholes: points with an elevation and a hole,
// their 3-D variograms by pairs and by direction, and the analyses that
// work in the plan only refusing them with one line.

#include "app/BatchCommand.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/TempFolder.h"

namespace kardelo {
namespace {

// Two vertical holes 5 apart in the plan (A at the origin, B at (3, 4)),
// samples every 2 down from elevation 100.
constexpr const char* kHoles =
    "bhid,x,y,elev,cu\n"
    "A,0,0,100,1\n"
    "A,0,0,98,3\n"
    "A,0,0,96,2\n"
    "A,0,0,94,5\n"
    "B,3,4,100,2\n"
    "B,3,4,98,4\n"
    "B,3,4,96,1\n";

struct Row {
  std::string Direction;  // empty for a table without directions
  double Bin = 0;
  long Pairs = 0;
  double Mean = NAN, Gamma = NAN;  // NaN: an empty class
};

class BatchSpaceTest : public ::testing::Test {
 protected:
  int Run(std::vector<std::string> args) {
    args.insert(args.begin(), folder_.Write("holes.csv", kHoles));
    out_.str("");
    err_.str("");
    return RunBatch(args, out_, err_, false);
  }

  // The rows of the first block of the output, the header skipped.
  std::vector<Row> Table() const {
    std::istringstream in(out_.str());
    std::string line;
    std::getline(in, line);
    const bool directional = line.starts_with("direction,");
    std::vector<Row> rows;
    while (std::getline(in, line) && !line.empty()) {
      std::vector<std::string> f;
      std::stringstream fields(line);
      for (std::string field; std::getline(fields, field, ',');) f.push_back(field);
      f.resize(6);
      const std::size_t at = directional ? 1 : 0;
      const auto number = [](const std::string& text) { return text.empty() ? NAN : std::strtod(text.c_str(), nullptr); };
      rows.push_back({directional ? f[0] : "", number(f[at]), std::strtol(f[at + 1].c_str(), nullptr, 10), number(f[at + 2]), number(f[at + 3])});
    }
    return rows;
  }

  testing::TempFolder folder_;
  std::ostringstream out_;
  std::ostringstream err_;
};

void ExpectRows(const std::vector<Row>& got, const std::vector<Row>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE("row " + std::to_string(i + 1));
    EXPECT_EQ(got[i].Direction, want[i].Direction);
    EXPECT_EQ(got[i].Bin, want[i].Bin);
    EXPECT_EQ(got[i].Pairs, want[i].Pairs);
    for (const auto& [g, w] : {std::pair{got[i].Mean, want[i].Mean}, std::pair{got[i].Gamma, want[i].Gamma}}) {
      if (std::isnan(w)) EXPECT_TRUE(std::isnan(g));
      else EXPECT_NEAR(g, w, 1e-13 * w);
    }
  }
}

// Expected rows from scripts/drillhole-oracle.py, a plain loop over the 21
// pairs. By hand: within a hole the pairs lie 2, 4 or 6 apart (5, 3 and 1 of
// them); between the holes at sqrt(25 + dz^2): 5 (3 pairs), 5.385 (4),
// 6.403 (3) and 7.81 (2).
const std::vector<Row> kAll = {{"", 2, 0}, {"", 4, 5, 2.0, 2.7}, {"", 6, 11, 4.902347639606592, 1.9545454545454546},
                               {"", 8, 5, 6.60392447764104, 2.6}};
const std::vector<Row> kDownhole = {{"", 2, 0}, {"", 4, 5, 2.0, 2.7}, {"", 6, 3, 4.0, 1.0}, {"", 8, 1, 6.0, 8.0}};
const std::vector<Row> kBetween = {{"", 2, 0}, {"", 4, 0}, {"", 6, 8, 5.240728004459065, 2.3125}, {"", 8, 4, 6.7549055970513, 1.25}};

TEST_F(BatchSpaceTest, PairsOfAllHolesWithinOneOrBetweenTwoAtTheir3dDistance) {
  const struct {
    const char* pairs;
    const std::vector<Row>& rows;
  } cases[] = {{"all", kAll}, {"downhole", kDownhole}, {"between", kBetween}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pairs);
    ASSERT_EQ(Run({"--elevation", "elev", "--hole", "bhid", "--bin", "2", "--max", "8", "--pairs", c.pairs}), 0) << err_.str();
    ExpectRows(Table(), c.rows);
  }
  // Without --pairs every pair counts, and without --hole too.
  ASSERT_EQ(Run({"--elevation", "4", "--bin", "2", "--max", "8"}), 0) << err_.str();
  ExpectRows(Table(), kAll);
  EXPECT_EQ(err_.str(),
            "kardelo-batch: Read as a table, comma-separated, names on line 1: x = x (column 2), y = y (column 3), elevation = elev "
            "(column 4), value = cu (column 5); 7 points, 0 rows skipped.\n");
  // In the plan the two holes are two points apart 5, each sampled many times.
  ASSERT_EQ(Run({"--bin", "2", "--max", "8"}), 0) << err_.str();
  EXPECT_EQ(Table()[0].Pairs, 9) << "the pairs of points at one place in the plan";
}

// The vertical direction with a dip tolerance of 10 degrees takes the pairs
// within the holes (the pairs between them are 40 degrees or more off the
// vertical); the horizontal one at azimuth 30, with an azimuth tolerance of
// 90, the three pairs at one elevation in the two holes, 5 apart:
// differences 1, 1 and -1, semivariance 3 / 6.
TEST_F(BatchSpaceTest, DirectionsTakeADipAndAreNamedByAzimuthAndDip) {
  ASSERT_EQ(Run({"--elevation", "elev", "--bin", "2", "--max", "8", "--direction", "0/-90,30/0", "--tolerance", "90", "--dip-tolerance", "10"}), 0)
      << err_.str();
  EXPECT_TRUE(out_.str().starts_with("direction,bin,pairs,mean_distance,semivariance,tolerance,dip_tolerance\n")) << out_.str();
  std::vector<Row> want;
  for (Row row : kAll) want.push_back((row.Direction = "omni", row));
  for (Row row : kDownhole) want.push_back((row.Direction = "0/-90", row));
  for (const Row& row : std::vector<Row>{{"30/0", 2, 0}, {"30/0", 4, 0}, {"30/0", 6, 3, 5.0, 0.5}, {"30/0", 8, 0}}) want.push_back(row);
  ExpectRows(Table(), want);
  EXPECT_NE(out_.str().find("0/-90,4,5,2,2.7000000000000002,90,10\n"), std::string::npos) << out_.str();
}

TEST_F(BatchSpaceTest, PointsListTheElevationAndTheHole) {
  ASSERT_EQ(Run({"--elevation", "elev", "--hole", "bhid", "--points"}), 0) << err_.str();
  EXPECT_TRUE(out_.str().starts_with("x,y,elevation,z,line,hole\n0,0,100,1,2,A\n0,0,98,3,3,A\n")) << out_.str();
}

// The rows of the block of --cv: line, x, y, elevation, observed,
// predicted, variance, zscore as numbers.
std::vector<std::vector<double>> CvRows(const std::string& out) {
  const std::size_t at = out.find("\n\nline,");
  EXPECT_NE(at, std::string::npos) << out;
  std::istringstream in(out.substr(at + 2));
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "line,x,y,elevation,observed,predicted,variance,zscore");
  std::vector<std::vector<double>> rows;
  while (std::getline(in, line) && !line.empty()) {
    std::vector<double> row;
    std::stringstream fields(line);
    for (std::string field; std::getline(fields, field, ',');) row.push_back(std::strtod(field.c_str(), nullptr));
    rows.push_back(row);
  }
  return rows;
}

// --cv kriges the holes' points in 3-D: gstat's krige.cv(cu ~ 1, ~x + y + z,
// ...) with vgm(0.8, "Sph", 6, 0.2), by scripts/gstat-cv3d-oracle.R, from
// every other point and from the 3 nearest by 3-D distance.
TEST_F(BatchSpaceTest, CrossValidationKrigesIn3dAndListsTheElevation) {
  const struct {
    std::vector<std::string> more;
    std::vector<std::pair<double, double>> gstat;
  } cases[] = {
      {{}, {{2.8254594205, 0.928788367062}, {1.67381496462, 0.708911667286}, {3.66211237617, 0.708296198106},
            {1.90066493728, 0.936545654206}, {3.34211724485, 0.921461329179}, {1.72883563845, 0.707187741876},
            {3.41890690129, 0.922177125967}}},
      {{"--neighbours", "3"}, {{2.61373815501, 0.972568642236}, {1.67325702393, 0.726681311905}, {3.8657648283, 0.726681311905},
                               {1.86674159672, 0.989864791993}, {2.84121446503, 0.972568642236}, {1.66003023845, 0.712159065323},
                               {3.22747631002, 0.972568642236}}},
  };
  const double elevations[] = {100, 98, 96, 94, 100, 98, 96}, observed[] = {1, 3, 2, 5, 2, 4, 1};
  for (const auto& c : cases) {
    std::vector<std::string> args = {"--elevation", "elev", "--bin", "2", "--max", "8", "--model", "spherical", "--nugget", "0.2",
                                     "--sill", "1", "--range", "6", "--cv"};
    args.insert(args.end(), c.more.begin(), c.more.end());
    SCOPED_TRACE(c.more.empty() ? "global" : "3 nearest");
    ASSERT_EQ(Run(args), 0) << err_.str();
    const std::vector<std::vector<double>> rows = CvRows(out_.str());
    ASSERT_EQ(rows.size(), 7u);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      SCOPED_TRACE("point " + std::to_string(i));
      ASSERT_EQ(rows[i].size(), 8u);
      EXPECT_EQ(rows[i][0], static_cast<double>(i + 2));
      EXPECT_EQ(rows[i][3], elevations[i]);
      EXPECT_EQ(rows[i][4], observed[i]);
      EXPECT_NEAR(rows[i][5], c.gstat[i].first, 1e-9);
      EXPECT_NEAR(rows[i][6], c.gstat[i].second, 1e-9);
    }
  }
  // In the plan a hole's samples are at one place, which kriging refuses.
  ASSERT_EQ(Run({"--bin", "2", "--max", "8", "--model", "spherical", "--nugget", "0.2", "--sill", "1", "--range", "6", "--cv"}), 2);
  EXPECT_NE(err_.str().find("at the same place (0, 0)"), std::string::npos) << err_.str();
}

// --cloud K lists the pairs of the bin at their 3-D distance, by --pairs.
// By hand (values 1, 3, 2, 5 down hole A, lines 2 to 5; 2, 4, 1 down B,
// lines 6 to 8): bin 2, [2, 4), holds the 5 pairs 2 apart down a hole;
// bin 3, [4, 6), between the holes, the 3 at one elevation 5 apart and
// the 5 whose elevations differ by 2, sqrt(29) apart.
TEST_F(BatchSpaceTest, TheCloudListsABinsPairsAtTheir3dDistance) {
  const double d = std::sqrt(29.0);
  const struct {
    std::vector<std::string> more;
    std::vector<std::vector<double>> rows;  // line_i, line_j, distance, half_squared_difference
  } cases[] = {
      {{"--cloud", "2"}, {{2, 3, 2, 2}, {3, 4, 2, 0.5}, {4, 5, 2, 4.5}, {6, 7, 2, 2}, {7, 8, 2, 4.5}}},
      {{"--cloud", "3", "--hole", "bhid", "--pairs", "between"},
       {{2, 6, 5, 0.5}, {2, 7, d, 4.5}, {3, 6, d, 0.5}, {3, 7, 5, 0.5}, {3, 8, d, 2}, {4, 7, d, 2}, {4, 8, 5, 0.5}, {5, 8, d, 8}}},
      // The vertical direction takes the pairs down a hole only.
      {{"--cloud", "2", "--direction", "0/-90", "--dip-tolerance", "10"},
       {{2, 3, 2, 2}, {3, 4, 2, 0.5}, {4, 5, 2, 4.5}, {6, 7, 2, 2}, {7, 8, 2, 4.5}}},
      {{"--cloud", "3", "--direction", "0/-90", "--dip-tolerance", "10"}, {{2, 4, 4, 0.5}, {3, 5, 4, 2}, {6, 8, 4, 0.5}}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"--elevation", "elev", "--bin", "2", "--max", "8"};
    args.insert(args.end(), c.more.begin(), c.more.end());
    SCOPED_TRACE(c.more[1] + (c.more.size() > 2 ? " " + c.more[2] + " " + c.more.back() : ""));
    ASSERT_EQ(Run(args), 0) << err_.str();
    std::istringstream in(out_.str());
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "line_i,line_j,distance,half_squared_difference");
    std::vector<std::vector<double>> rows;
    while (std::getline(in, line) && !line.empty()) {
      std::vector<double> row;
      std::stringstream fields(line);
      for (std::string field; std::getline(fields, field, ',');) row.push_back(std::strtod(field.c_str(), nullptr));
      rows.push_back(row);
    }
    ASSERT_EQ(rows.size(), c.rows.size()) << out_.str();
    for (std::size_t i = 0; i < rows.size(); ++i) {
      ASSERT_EQ(rows[i].size(), 4u);
      EXPECT_EQ(rows[i][0], c.rows[i][0]);
      EXPECT_EQ(rows[i][1], c.rows[i][1]);
      EXPECT_NEAR(rows[i][2], c.rows[i][2], 1e-14);
      EXPECT_EQ(rows[i][3], c.rows[i][3]);
    }
  }
}

// --map in 3-D, cells 2 wide, 2 lags each way. By hand (every ordered
// pair, its lag (xj - xi, yj - yi, zj - zi); B - A = (3, 4) in the plan):
// horizontally the 12 pairs from A to B fall in the cell (3, 4) / 2
// rounded away from zero, (2, 2), with the mean of their 12 half squared
// differences, 23.5 / 12. In the section along north (along = dy) a hole's
// 5 pairs 2 apart fall in (0, 1) with 2.7 (as the table's bin), none at
// (0, 0), and the pairs from A to B at one elevation in (2, 0) with
// differences 1, 1, 1, and those 2 higher in B in (2, 1): 0.5, 2, 8.
TEST_F(BatchSpaceTest, TheMapIn3dIsHorizontalOrAVerticalSection) {
  const auto cells = [&](const char* header) {
    std::istringstream in(out_.str());
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, header);
    std::map<std::pair<double, double>, std::pair<long, double>> got;
    while (std::getline(in, line) && !line.empty()) {
      std::vector<std::string> f;
      std::stringstream fields(line);
      for (std::string field; std::getline(fields, field, ',');) f.push_back(field);
      f.resize(4);
      got[{std::strtod(f[0].c_str(), nullptr), std::strtod(f[1].c_str(), nullptr)}] = {
          std::strtol(f[2].c_str(), nullptr, 10), f[3].empty() ? NAN : std::strtod(f[3].c_str(), nullptr)};
    }
    EXPECT_EQ(got.size(), 25u);
    return got;
  };
  const std::vector<std::string> base = {"--elevation", "elev", "--bin", "2", "--max", "8", "--map", "--map-cell", "2", "--map-lags", "2"};
  for (const char* plane : {"", "horizontal"}) {
    std::vector<std::string> args = base;
    if (*plane) args.insert(args.end(), {"--map-plane", plane});
    ASSERT_EQ(Run(args), 0) << err_.str();
    const auto got = cells("dx,dy,pairs,semivariance");
    EXPECT_EQ(got.at({4, 4}).first, 12);
    EXPECT_NEAR(got.at({4, 4}).second, 23.5 / 12, 1e-14);
    EXPECT_EQ(got.at({-4, -4}).first, 12);
  }
  std::vector<std::string> args = base;
  args.insert(args.end(), {"--map-plane", "section", "--map-azimuth", "0"});
  ASSERT_EQ(Run(args), 0) << err_.str();
  const auto got = cells("along,dz,pairs,semivariance");
  EXPECT_EQ(got.at({0, 2}).first, 5);
  EXPECT_NEAR(got.at({0, 2}).second, 2.7, 1e-14);
  EXPECT_EQ(got.at({0, 0}).first, 0);
  EXPECT_TRUE(std::isnan(got.at({0, 0}).second));
  EXPECT_EQ(got.at({4, 0}).first, 3);
  EXPECT_NEAR(got.at({4, 0}).second, 0.5, 1e-14);
  EXPECT_EQ(got.at({4, 2}).first, 3);
  EXPECT_NEAR(got.at({4, 2}).second, 3.5, 1e-14);
  EXPECT_EQ(got.at({-4, -2}).first, 3);

  // Rows 1 high: the pairs 2 apart down the holes two rows up, none one row
  // up. B lies 3 across the section from A: a thickness of 3 keeps the pairs
  // from A to B (exactly 3 off), one of 2.5 leaves them out, not the holes' own.
  const struct {
    const char* thickness;
    long across;
  } thick[] = {{nullptr, 3}, {"3", 3}, {"2.5", 0}};
  for (const auto& t : thick) {
    SCOPED_TRACE(t.thickness ? t.thickness : "none");
    std::vector<std::string> rows = args;
    rows.insert(rows.end(), {"--map-vertical-lag", "1"});
    if (t.thickness) rows.insert(rows.end(), {"--map-thickness", t.thickness});
    ASSERT_EQ(Run(rows), 0) << err_.str();
    const auto high = cells("along,dz,pairs,semivariance");
    EXPECT_EQ(high.at({0, 2}).first, 5);
    EXPECT_NEAR(high.at({0, 2}).second, 2.7, 1e-14);
    EXPECT_EQ(high.at({0, 1}).first, 0);
    EXPECT_EQ(high.count({0, 4}), 0u) << "the rows reach dz 2";
    EXPECT_EQ(high.at({4, 0}).first, t.across);
    EXPECT_EQ(high.at({4, 2}).first, t.across);
  }
}

// Several variables down the holes: the direct variogram of cu is the one
// variable's table, and the cross-variogram of cu and ag, by hand, over
// the downhole pairs (2 apart: five pairs, products 0, -2, -3, 8, 9; 4
// apart: three, 2, 2, -1; 6 apart: one, 4), named by the 3-D direction.
TEST_F(BatchSpaceTest, SeveralVariablesDownTheHolesGiveTheDirectAndCrossVariograms) {
  const std::string file = folder_.Write("two.csv",
                                         "bhid,x,y,elev,cu,ag\n"
                                         "A,0,0,100,1,2\n"
                                         "A,0,0,98,3,2\n"
                                         "A,0,0,96,2,4\n"
                                         "A,0,0,94,5,3\n"
                                         "B,3,4,100,2,1\n"
                                         "B,3,4,98,4,5\n"
                                         "B,3,4,96,1,2\n");
  const std::vector<std::string> common = {"--elevation", "elev", "--hole", "bhid", "--pairs", "downhole", "--direction", "0/-90",
                                           "--bin",       "2",    "--max",  "8"};
  std::vector<std::string> one = {file, "--z", "cu"};
  one.insert(one.end(), common.begin(), common.end());
  std::vector<std::string> two = {file, "--z", "cu,ag"};
  two.insert(two.end(), common.begin(), common.end());
  ASSERT_EQ(RunBatch(one, out_, err_, false), 0) << err_.str();
  const std::vector<Row> alone = Table();
  out_.str("");
  err_.str("");
  ASSERT_EQ(RunBatch(two, out_, err_, false), 0) << err_.str();
  std::istringstream in(out_.str());
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "direction,first,second,bin,pairs,mean_distance,semivariance,tolerance,dip_tolerance");
  std::map<std::pair<std::string, std::string>, std::vector<Row>> rows;
  while (std::getline(in, line) && !line.empty()) {
    std::vector<std::string> f;
    std::stringstream fields(line);
    for (std::string field; std::getline(fields, field, ',');) f.push_back(field);
    f.resize(7);
    const auto number = [](const std::string& text) { return text.empty() ? NAN : std::strtod(text.c_str(), nullptr); };
    rows[{f[1], f[2]}].push_back({f[0], number(f[3]), std::strtol(f[4].c_str(), nullptr, 10), number(f[5]), number(f[6])});
  }
  ExpectRows(rows[{"cu", "cu"}], alone);
  ExpectRows(rows[{"cu", "ag"}], {{"omni", 2, 0}, {"omni", 4, 5, 2, 12.0 / 10}, {"omni", 6, 3, 4, 3.0 / 6}, {"omni", 8, 1, 6, 4.0 / 2},
                                  {"0/-90", 2, 0}, {"0/-90", 4, 5, 2, 12.0 / 10}, {"0/-90", 6, 3, 4, 3.0 / 6}, {"0/-90", 8, 1, 6, 4.0 / 2}});
  EXPECT_NE(err_.str().find("elevation = elev, hole = bhid"), std::string::npos) << err_.str();
}

// The study of several variables names the rows it leaves out, as the
// study of one does: line 3 lacks its elevation and line 5 both values
// (skipped), line 7 only cu (kept for ag). Where the first row left out by
// every variable is no variable's first one skipped (line 4 lacks cu,
// line 5 ag, line 6 both), the reason is that no value comes with it.
TEST_F(BatchSpaceTest, SeveralVariablesNameTheRowsTheySkip) {
  const struct {
    std::string Data;
    std::string Expected;  // empty: no such line
  } cases[] = {
      {"A,0,0,100,1,2\nA,0,0,,3,2\nA,0,0,96,2,4\nA,0,0,94,,\nB,3,4,100,2,1\nB,3,4,98,,5\nB,3,4,96,1,2\n",
       "kardelo-batch: 2 rows skipped (the first, line 3: elev is missing)\n"},
      {"A,0,0,100,1,2\nA,0,0,98,3,2\nA,0,0,96,,4\nA,0,0,94,5,\nB,3,4,100,,\nB,3,4,98,4,5\nB,3,4,96,1,2\n",
       "kardelo-batch: 1 row skipped (the first, line 6: no variable is read with its coordinates)\n"},
      {"A,0,0,100,1,2\nA,0,0,98,3,2\nA,0,0,96,,4\nA,0,0,94,5,3\nB,3,4,100,2,1\nB,3,4,98,4,5\nB,3,4,96,1,2\n", ""},
  };
  for (const auto& c : cases) {
    const std::string file = folder_.Write("skips.csv", "bhid,x,y,elev,cu,ag\n" + c.Data);
    out_.str("");
    err_.str("");
    ASSERT_EQ(RunBatch({file, "--z", "cu,ag", "--elevation", "elev", "--hole", "bhid", "--bin", "2", "--max", "8"}, out_, err_, false), 0)
        << err_.str();
    if (c.Expected.empty()) {
      EXPECT_EQ(err_.str().find("skipped"), std::string::npos) << err_.str();
    } else {
      EXPECT_NE(err_.str().find(c.Expected), std::string::npos) << err_.str();
    }
  }
}

// The study of several variables in 3-D fits and cokriges: the cv block
// has a row per point where the first variable is measured (every 7th of
// the file's 293 rows lacks it: 251, the 8 rows with neither left out of
// the survey), each with the elevation of its line.
TEST_F(BatchSpaceTest, SeveralVariablesIn3dAreCokrigedWithTheirElevations) {
  const std::string file = std::string(KARDELO_SOURCE_DIR) + "/tests/core/data/drillholes-two.csv";
  ASSERT_EQ(RunBatch({file, "--z", "a,b", "--elevation", "z", "--hole", "hole", "--bin", "5", "--max", "30", "--model", "Sph", "--fit",
                      "--cv", "--neighbours", "16"},
                     out_, err_, false),
            0)
      << err_.str();
  std::ifstream in(file);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  const std::string text = out_.str();
  const std::string header = "line,x,y,elevation,observed,predicted,variance,zscore\n";
  const std::size_t at = text.find(header);
  ASSERT_NE(at, std::string::npos) << text;
  std::istringstream rows(text.substr(at + header.size()));
  std::size_t count = 0;
  for (std::string row; std::getline(rows, row) && !row.empty(); ++count) {
    std::vector<std::string> f;
    std::stringstream fields(row);
    for (std::string field; std::getline(fields, field, ',');) f.push_back(field);
    ASSERT_EQ(f.size(), 8u) << row;
    const std::size_t line = std::stoul(f[0]);
    ASSERT_LT(line - 1, lines.size());
    std::vector<std::string> g;
    std::stringstream source(lines[line - 1]);
    for (std::string field; std::getline(source, field, ',');) g.push_back(field);
    EXPECT_DOUBLE_EQ(std::stod(f[3]), std::stod(g[3])) << row;
    EXPECT_DOUBLE_EQ(std::stod(f[4]), std::stod(g[4])) << row;
  }
  EXPECT_EQ(count, 251u);
}

// A study of several variables in 3-D is saved with its elevation, holes,
// pairs and dipped directions, and replays to the same output; --pairs
// beside --project chooses the pairs again, as a new run with them does.
TEST_F(BatchSpaceTest, SeveralVariablesIn3dAreSavedAndReplayed) {
  const std::string file = folder_.Write("two.csv", [] {
    std::ifstream in(std::string(KARDELO_SOURCE_DIR) + "/tests/core/data/drillholes-two.csv");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }());
  const std::string project = (folder_.Path() / "two.kardelo").string();
  const auto run = [this](std::vector<std::string> args) {
    out_.str("");
    err_.str("");
    const int status = RunBatch(args, out_, err_, false);
    EXPECT_EQ(status, 0) << err_.str();
    return out_.str() + err_.str();
  };
  const std::vector<std::string> study = {file, "--z", "a,b", "--elevation", "z", "--hole", "hole", "--direction", "0/0,90/-60",
                                          "--dip-tolerance", "20", "--vertical-bandwidth", "5", "--bin", "5", "--max", "30",
                                          "--model", "Sph", "--fit", "--cv"};
  const auto with = [](std::vector<std::string> base, std::vector<std::string> more) {
    base.insert(base.end(), more.begin(), more.end());
    return base;
  };
  const std::string first = run(with(study, {"--pairs", "between", "--save-project", project}));
  EXPECT_NE(first.find("direction,first,second"), std::string::npos);
  EXPECT_NE(first.find("\n90/-60,a,b,"), std::string::npos);
  EXPECT_EQ(run({"--project", project}), first);
  EXPECT_EQ(run({"--project", project, "--pairs", "downhole"}), run(with(study, {"--pairs", "downhole"})));
  // The coregionalization of points in 3-D is isotropic: a replay asked for an anisotropy is refused.
  out_.str("");
  err_.str("");
  EXPECT_EQ(RunBatch({"--project", project, "--anisotropy", "--fit"}, out_, err_, false), 2);
  EXPECT_EQ(out_.str(), "");
  EXPECT_EQ(err_.str(),
            "kardelo-batch: the project's points have an elevation: their coregionalization takes isotropic structures only yet, "
            "without --anisotropy or a held azimuth or ratio\n");
}

// Every refusal is one line that names what is wrong, and nothing is written.
TEST_F(BatchSpaceTest, WhatWorksInThePlanOnlyOrNeedsAnElevationIsRefusedInOneLine) {
  const std::vector<std::string> bins = {"--bin", "2", "--max", "8"};
  const std::vector<std::string> space = {"--elevation", "elev", "--bin", "2", "--max", "8"};
  const auto with = [](std::vector<std::string> base, std::vector<std::string> more) {
    base.insert(base.end(), more.begin(), more.end());
    return base;
  };
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {with(bins, {"--map", "--map-plane", "section"}), "--map-plane needs --elevation: without it the points lie in the plan"},
      {with(space, {"--map", "--map-azimuth", "30"}), "--map-azimuth needs --map-plane section"},
      {with(space, {"--map-plane", "section"}), "--map-plane and --map-azimuth need --map"},
      {with(space, {"--map-thickness", "2"}), "--map-vertical-lag and --map-thickness need --map"},
      {with(space, {"--map", "--map-vertical-lag", "1"}), "--map-vertical-lag needs --map-plane section"},
      {with(space, {"--map", "--map-plane", "section", "--map-vertical-lag", "0"}), "the section's vertical lag must be greater than 0"},
      {with(space, {"--map", "--map-plane", "section", "--map-vertical-lag", "thin"}), "option --map-vertical-lag: 'thin' is not a number"},
      {with(space, {"--map", "--map-thickness", "-1"}), "the map's thickness must be greater than 0"},
      {with(bins, {"--map", "--map-thickness", "1"}), "--map-thickness needs --elevation: without it the points lie in the plan"},
      {with(space, {"--map", "--map-plane", "vertical"}), "unknown map plane 'vertical' (horizontal or section)"},
      {with(space, {"--map", "--map-plane", "section", "--map-azimuth", "north"}), "option --map-azimuth: 'north' is not a number"},
      {with(space, {"--z", "cu,x", "--model", "Sph", "--fit", "--anisotropy", "--direction", "0,45,90"}),
       "with several variables in --z, --anisotropy fits a coregionalization in the plan; for points with an elevation (--elevation) "
       "it takes isotropic structures only yet: leave out --anisotropy"},
      {with(space, {"--declus", "polygon", "--stats"}),
       "--declus polygon does not work in 3-D: the volumes nearest to the outer samples of a drillhole survey reach to whatever box is "
       "drawn around it; use --declus SIZE or auto (cells, see --declus-vertical), or leave out --elevation"},
      {with(space, {"--declus", "5", "--declus-vertical", "0", "--stats"}), "--declus-vertical needs a factor above 0"},
      {with(space, {"--declus-vertical", "2", "--stats"}), "--declus-vertical needs --declus SIZE or auto"},
      {with(bins, {"--declus", "5", "--declus-vertical", "2", "--stats"}),
       "--declus-vertical needs --elevation: without it the cells are squares in the plan"},
      {with(bins, {"--direction", "0,30/-45"}), "--direction 30/-45: a dip other than 0 needs --elevation; without it the points lie in the plan"},
      {with(bins, {"--direction", "0", "--dip-tolerance", "5"}), "--dip-tolerance and --vertical-bandwidth need --elevation"},
      {with(space, {"--vertical-bandwidth", "5"}), "--dip-tolerance and --vertical-bandwidth need --direction"},
      {with(bins, {"--hole", "bhid"}), "--hole needs --elevation: drillholes are a survey in 3-D"},
      {with(space, {"--pairs", "downhole"}), "--pairs needs --hole: the pairs are chosen by their holes"},
      {with(space, {"--hole", "bhid", "--pairs", "within"}), "unknown pairs 'within' (all, downhole or between)"},
      {with(space, {"--direction", "0/-95"}), "option --direction: the dip of '0/-95' is not from -90 to 90 degrees"},
      {with(space, {"--direction", "0/down"}), "option --direction: '0/down' is not an angle in degrees nor an azimuth and a dip (A/D)"},
      {with(space, {"--direction", "0/-90", "--dip-tolerance", "0"}), nullptr},  // the engine's own words, checked below
      {{"--elevation", "bhid", "--bin", "2", "--max", "8"}, "column 1 (bhid) holds text, not numbers: it cannot be the elevation"},
      {{"--x", "x", "--elevation", "x", "--bin", "2", "--max", "8"}, "x and the elevation are the same column, x (column 2): a column takes one role"},
      {{"--elevation", "depth", "--bin", "2", "--max", "8"}, nullptr},
  };
  for (const auto& c : cases) {
    std::string joined;
    for (const std::string& a : c.args) joined += a + " ";
    SCOPED_TRACE(joined);
    EXPECT_EQ(Run(c.args), 2);
    EXPECT_EQ(out_.str(), "");
    const std::string err = err_.str();
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_TRUE(err.starts_with("kardelo-batch: ")) << err;
    if (c.message) {
      EXPECT_EQ(err, std::string("kardelo-batch: ") + c.message + "\n");
    }
  }
}

// A study saved in 3-D replays in 3-D, its pairs chosen again beside
// --project; what works in the plan only is refused there too.
// The drillholes of tests/core/data/drillholes.csv, their figures by
// scripts/space-preparation-oracle.py (numpy).
class BatchDrillholesTest : public ::testing::Test {
 protected:
  int Run(std::vector<std::string> args) {
    args.insert(args.begin(), {std::string(KARDELO_SOURCE_DIR) + "/tests/core/data/drillholes.csv", "--elevation", "z", "--z", "value"});
    out_.str("");
    err_.str("");
    return RunBatch(args, out_, err_, false);
  }
  // The value of `statistic` in the statistic,value block.
  double Statistic(const std::string& statistic) const {
    const std::string text = out_.str();
    const std::size_t at = text.find("\n" + statistic + ",");
    EXPECT_NE(at, std::string::npos) << text;
    return at == std::string::npos ? NAN : std::strtod(text.c_str() + at + statistic.size() + 2, nullptr);
  }
  std::ostringstream out_;
  std::ostringstream err_;
};

TEST_F(BatchDrillholesTest, TheTrendIsInXYAndZAndItsResidualsAreAnalysed) {
  ASSERT_EQ(Run({"--trend", "linear", "--points"}), 0) << err_.str();
  EXPECT_NE(err_.str().find("kardelo-batch: linear trend removed: value = 3.512895516 - 0.005027869743 x + 0.001128649687 y - "
                            "0.01163928277 z\n"),
            std::string::npos)
      << err_.str();
  // The points come sorted by x: the residuals of the file's first and last
  // lines (2 and 294) are found by their line.
  std::istringstream in(out_.str());
  std::string header, line;
  std::getline(in, header);
  EXPECT_EQ(header, "x,y,elevation,z,line");
  std::map<long, double> residuals;
  while (std::getline(in, line) && !line.empty()) {
    std::vector<std::string> f;
    std::stringstream fields(line);
    for (std::string field; std::getline(fields, field, ',');) f.push_back(field);
    ASSERT_EQ(f.size(), 5u) << line;
    residuals[std::strtol(f[4].c_str(), nullptr, 10)] = std::strtod(f[3].c_str(), nullptr);
  }
  ASSERT_EQ(residuals.size(), 293u);
  EXPECT_NEAR(residuals.at(2), -1.2910086105915912, 1e-9);
  EXPECT_NEAR(residuals.at(294), -0.22915126394063723, 1e-9);
  // The variogram of the residuals runs too, with the quadratic trend.
  ASSERT_EQ(Run({"--trend", "quadratic", "--bin", "10", "--max", "60"}), 0) << err_.str();
  EXPECT_NE(err_.str().find(" + 4.611615319e-05 x y + 0.0001108317532 x z - 0.0003288149132 y z\n"), std::string::npos) << err_.str();
}

TEST_F(BatchDrillholesTest, CellsAreCuboidsOfTheVerticalFactor) {
  testing::TempFolder folder;
  const std::string weights = (folder.Path() / "weights.csv").string();
  ASSERT_EQ(Run({"--stats", "--declus", "25", "--declus-vertical", "0.2", "--weights-out", weights}), 0) << err_.str();
  EXPECT_NEAR(Statistic("declustered_mean"), 2.218506990226652, 1e-12);
  EXPECT_EQ(Statistic("cell_size"), 25);
  EXPECT_EQ(Statistic("cell_height"), 5);
  // The weights file lists the elevation, in the file's order: lines 2, 3 and 101.
  std::ifstream in(weights);
  std::string header, line;
  std::getline(in, header);
  EXPECT_EQ(header, "line,x,y,elevation,z,weight");
  std::map<long, std::vector<double>> rows;
  while (std::getline(in, line)) {
    std::vector<double> row;
    std::stringstream fields(line);
    for (std::string field; std::getline(fields, field, ',');) row.push_back(std::strtod(field.c_str(), nullptr));
    rows[static_cast<long>(row.at(0))] = row;
  }
  ASSERT_EQ(rows.size(), 293u);
  EXPECT_EQ(rows.begin()->first, 2);
  EXPECT_EQ(rows.at(2)[3], 99.209);
  EXPECT_NEAR(rows.at(2)[5], 1.9809749909533192, 1e-12);
  EXPECT_NEAR(rows.at(3)[5], 0.9565568600646002, 1e-12);
  EXPECT_NEAR(rows.at(101)[5], 0.8860472679023763, 1e-12);
  EXPECT_NE(err_.str().find("kardelo-batch: cell declustering, cells of 25 by 25 by 5 (5 origins)\n"), std::string::npos) << err_.str();
  // Without --declus-vertical the cells are cubes.
  ASSERT_EQ(Run({"--stats", "--declus", "40", "--declus-origins", "3"}), 0) << err_.str();
  EXPECT_NEAR(Statistic("declustered_mean"), 2.281309803673392, 1e-12);
  // auto tries each size with the same factor.
  ASSERT_EQ(Run({"--stats", "--declus", "auto", "--declus-sizes", "5,100,20", "--declus-vertical", "0.2"}), 0) << err_.str();
  EXPECT_NE(err_.str().find("cell declustering: the minimum declustered mean, 2.18125, is at cell size 70 (of 20 sizes from 5 to 100, "
                            "cells 0.2 times as high as wide); the mean of the values is 2.15405\n"),
            std::string::npos)
      << err_.str();
  EXPECT_NEAR(Statistic("declustered_mean"), 2.1812451175283836, 1e-12);
}

TEST_F(BatchDrillholesTest, AStudyWithATrendOrCellsIn3dIsReplayedAsItRan) {
  testing::TempFolder folder;
  const std::string project = (folder.Path() / "holes.kardelo").string();
  const struct {
    const char* name;
    std::vector<std::string> args;
  } cases[] = {
      {"trend", {"--trend", "quadratic"}},
      {"cubes weighing the normal scores", {"--declus", "30", "--transform", "nscore"}},
      {"flat cells weighing the normal scores", {"--declus", "30", "--declus-vertical", "0.5", "--transform", "nscore"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--bin", "10", "--max", "60", "--save-project", project});
    ASSERT_EQ(Run(args), 0) << err_.str();
    const std::string ran = out_.str();
    out_.str("");
    err_.str("");
    ASSERT_EQ(RunBatch({"--project", project}, out_, err_, false), 0) << err_.str();
    // The variogram's block again, to the last digits or so (the replay
    // sums in another order).
    const auto block = [](const std::string& text) {
      std::vector<std::vector<double>> rows;
      std::istringstream in(text);
      std::string line;
      std::getline(in, line);
      while (std::getline(in, line) && !line.empty()) {
        std::vector<double> row;
        std::stringstream fields(line);
        for (std::string field; std::getline(fields, field, ',');) row.push_back(std::strtod(field.c_str(), nullptr));
        rows.push_back(row);
      }
      return rows;
    };
    const auto want = block(ran), got = block(out_.str());
    ASSERT_EQ(got.size(), want.size()) << out_.str();
    ASSERT_EQ(want.size(), 6u) << ran;
    for (std::size_t r = 0; r < want.size(); ++r) {
      ASSERT_EQ(got[r].size(), want[r].size());
      for (std::size_t k = 0; k < want[r].size(); ++k) EXPECT_NEAR(got[r][k], want[r][k], 1e-12 * std::fabs(want[r][k])) << r << "," << k;
    }
  }
}

// A trend that the holes do not determine is refused once they are read,
// after the line that says how they were read, and nothing is written.
TEST_F(BatchSpaceTest, ATrendTheHolesDoNotDetermineIsRefused) {
  const struct {
    const char* trend;
    const char* message;
  } cases[] = {
      // The two vertical holes lie on one vertical plane.
      {"linear", "A linear trend in x, y and z cannot be fitted to these points: there are fewer than 4, or they all lie on one plane."},
      // 7 points are fewer than a quadratic trend's 10 terms.
      {"quadratic",
       "A quadratic trend in x, y and z cannot be fitted to these points: there are fewer than 10, or they all lie on one quadric surface "
       "(a plane, a sphere or a cylinder, for example; the points of a few straight drillholes do)."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.trend);
    EXPECT_EQ(Run({"--elevation", "elev", "--bin", "2", "--max", "8", "--trend", c.trend}), 2);
    EXPECT_EQ(out_.str(), "");
    EXPECT_TRUE(err_.str().ends_with(std::string("\nkardelo-batch: ") + c.message + "\n")) << err_.str();
  }
}

TEST_F(BatchSpaceTest, AStudyIn3dIsSavedAndReplayedWithItsColumns) {
  const std::string project = (folder_.Path() / "holes.kardelo").string();
  ASSERT_EQ(Run({"--elevation", "elev", "--hole", "bhid", "--bin", "2", "--max", "8", "--save-project", project}), 0) << err_.str();
  const auto replay = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"--project", project});
    out_.str("");
    err_.str("");
    return RunBatch(args, out_, err_, false);
  };
  ASSERT_EQ(replay({}), 0) << err_.str();
  ExpectRows(Table(), kAll);
  ASSERT_EQ(replay({"--pairs", "between"}), 0) << err_.str();
  ExpectRows(Table(), kBetween);
  ASSERT_EQ(replay({"--model", "sph", "--cv"}), 0) << err_.str();
  EXPECT_NE(out_.str().find("\n\nline,x,y,elevation,observed,predicted,variance,zscore\n2,0,0,100,1,"), std::string::npos) << out_.str();
  EXPECT_EQ(replay({"--elevation", "elev"}), 2);
  EXPECT_EQ(err_.str(), "kardelo-batch: --project replays a saved study with its own columns and cannot be combined with --elevation or --hole\n");
  EXPECT_EQ(out_.str(), "");
}

}  // namespace
}  // namespace kardelo
