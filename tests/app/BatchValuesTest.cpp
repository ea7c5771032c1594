// The batch command's values before the variogram: --stats, --histogram,
// --declus, --weights-out, --transform nscore and the back-transform. The
// expected numbers come from scripts/value-statistics-oracle.py (numpy,
// scipy and direct loops) on the clustered set of tests/core/preparation/ClusteredSet.h.
#include "app/BatchCommand.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/TempFolder.h"

namespace kardelo {
namespace {

// The clustered set as a table: line 1 names the columns, so sample i is on line i + 2.
constexpr const char* kClustered =
    "x,y,z\n0.5,0.5,10\n9.5,0.5,12\n0.5,9.5,8\n9.5,9.5,11\n5,1,9\n6.2,5.8,30\n6.6,6.1,34\n7.1,5.7,41\n6.9,6.4,29\n"
    "7.4,6.2,45\n6.5,6.6,38\n3,7,12\n";

using Rows = std::vector<std::vector<std::string>>;

// The blocks of an output: each its header row, then its rows, split at commas.
std::vector<Rows> Blocks(const std::string& text) {
  // Starting with one block means the result is never empty, so blocks[0] exists even for empty
  // output. blocks[0][0], the header, does not, which is why tests check sizes first where they
  // can.
  std::vector<Rows> blocks(1);
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    // A blank line ends a block and opens the next. A blank line at the very end would therefore
    // add an empty block, so the exact block counts asserted below also fail on stray blank lines.
    if (line.empty()) {
      blocks.emplace_back();
      continue;
    }
    std::vector<std::string> fields;
    std::string field;
    std::istringstream cells(line);
    while (std::getline(cells, field, ',')) fields.push_back(field);
    // getline yields no field after a final comma: "5,0,," gives 5, 0 and one empty field. Adding
    // the last one here keeps the columns lined up with the header. The line is not empty at this
    // point, so back() is valid.
    if (line.back() == ',') fields.emplace_back();
    blocks.back().push_back(fields);
  }
  return blocks;
}

// A statistic,value block as a map.
std::map<std::string, std::string> Statistics(const Rows& block) {
  std::map<std::string, std::string> values;
  // Row 0 is the header and is skipped. Every other row needs two fields, as block[i][1] is read
  // unchecked. A name that came twice would keep its last value, and the order of the rows is
  // lost, so order has to be tested on the block itself.
  for (std::size_t i = 1; i < block.size(); ++i) values[block[i][0]] = block[i][1];
  return values;
}

// Runs the batch command in-process on the clustered table. SetUp writes the table for each test,
// Run puts its path before the options, and the tests read the tables from out_ and the messages
// from err_.
class BatchValuesTest : public ::testing::Test {
 protected:
  void SetUp() override { file_ = folder_.Write("clustered.csv", kClustered); }

  int Run(std::vector<std::string> args) {
    // Several tests call Run more than once. Without clearing both streams, the blocks and
    // messages of an earlier run would be found again in the later one.
    out_.str("");
    err_.str("");
    // args is a copy, so putting the file first leaves the caller's list as it was; Refusals
    // passes its constant cases this way.
    args.insert(args.begin(), file_);
    return RunBatch(args, out_, err_, false);
  }

  testing::TempFolder folder_;
  std::string file_;
  std::ostringstream out_;
  std::ostringstream err_;
};

// Without --bin and --max only the values' blocks are printed: the statistics first, then the
// histogram.
TEST_F(BatchValuesTest, StatsAndHistogramWithoutAVariogram) {
  ASSERT_EQ(Run({"--stats", "--histogram", "auto"}), 0) << err_.str();
  const std::vector<Rows> blocks = Blocks(out_.str());
  ASSERT_EQ(blocks.size(), 2u) << out_.str();
  ASSERT_EQ(blocks[0][0], (std::vector<std::string>{"statistic", "value"}));
  std::vector<std::string> names;
  // The names are collected as a list because their order is part of the output, and the map made
  // below would sort them.
  for (std::size_t i = 1; i < blocks[0].size(); ++i) names.push_back(blocks[0][i][0]);
  EXPECT_EQ(names, (std::vector<std::string>{"count", "mean", "variance", "std_dev", "cv", "skewness", "minimum", "q1", "median", "q3",
                                             "maximum"}));
  // The quartiles interpolate between sorted values: q1 sits at position 0.25 * 11 = 2.75, between
  // 10 and 11, so 10.75; q3 at 8.25, between 34 and 38, so 35.
  const std::map<std::string, std::string> s = Statistics(blocks[0]);
  // numpy: var(ddof=1), scipy.stats.skew(bias=True), percentile (type 7).
  const struct {
    const char* name;
    double value;
  } expected[] = {{"count", 12},     {"mean", 23.25},  {"variance", 201.29545454545453}, {"std_dev", 14.187862930880554},
                  {"cv", 0.6102306636937873}, {"skewness", 0.2452994936647809}, {"minimum", 8}, {"q1", 10.75},
                  {"median", 20.5},  {"q3", 35},       {"maximum", 45}};
  // The tolerance is relative above 1 and absolute below: about 2e-10 for the variance of 201.3,
  // but 1e-12 for the skewness of 0.245. A missing name makes at() throw, which fails the test.
  for (const auto& e : expected) EXPECT_NEAR(std::stod(s.at(e.name)), e.value, 1e-12 * std::max(1.0, e.value)) << e.name;
  // numpy.histogram(z, bins=5): Sturges' 5 bins from 8 to 45.
  const Rows& h = blocks[1];
  ASSERT_EQ(h.size(), 6u);
  EXPECT_EQ(h[0], (std::vector<std::string>{"lower", "upper", "count", "weight"}));
  // Five equal bins over 8 to 45 are 37 / 5 = 7.4 wide, so the first ends at 15.4. Each bin's
  // upper edge is the next one's lower edge.
  const double edges[] = {8.0, 15.4, 22.8, 30.2, 37.6, 45.0};
  // The last bin includes its upper edge: it holds 38, 41 and the maximum 45. The empty second bin
  // must still be printed as a row.
  const int counts[] = {6, 0, 2, 1, 3};
  for (std::size_t k = 0; k < 5; ++k) {
    EXPECT_NEAR(std::stod(h[k + 1][0]), edges[k], 1e-12);
    EXPECT_NEAR(std::stod(h[k + 1][1]), edges[k + 1], 1e-12);
    EXPECT_EQ(std::stoi(h[k + 1][2]), counts[k]);
    // With no declustering each sample weighs the same, so a bin's weight is its share of the 12
    // samples: 6 / 12 = 0.5 for the first.
    EXPECT_NEAR(std::stod(h[k + 1][3]), counts[k] / 12.0, 1e-15);
  }
}

TEST_F(BatchValuesTest, CellDeclusteringWeighsTheStatisticsAndIsWrittenPerLine) {
  const std::string weights = (folder_.Path() / "weights.csv").string();
  ASSERT_EQ(Run({"--stats", "--histogram", "5", "--declus", "2.5", "--weights-out", weights}), 0) << err_.str();
  const std::vector<Rows> blocks = Blocks(out_.str());
  const std::map<std::string, std::string> s = Statistics(blocks[0]);
  // The mean is the sum of weight times value over 12, using the weights expected further down:
  // 193.439 / 12 = 16.1199.
  EXPECT_NEAR(std::stod(s.at("declustered_mean")), 16.119940476190475, 1e-12);
  EXPECT_NEAR(std::stod(s.at("declustered_variance")), 125.04384840915533, 1e-10);
  EXPECT_EQ(s.at("cell_size"), "2.5");
  // Declustering adds its own rows; the plain mean stays unweighted.
  EXPECT_NEAR(std::stod(s.at("mean")), 23.25, 1e-13);
  // The histogram's weight column now follows the declustering weights. The first bin holds six
  // samples of weight 1.55238, so 9.3143 / 12 = 0.77619, where equal weights would give 0.5.
  const double shares[] = {0.7761904761904761, 0.0, 0.07807539682539688, 0.027579365079365092, 0.11815476190476182};
  for (std::size_t k = 0; k < 5; ++k) EXPECT_NEAR(std::stod(blocks[1][k + 1][3]), shares[k], 1e-14) << k;
  EXPECT_NE(err_.str().find("kardelo-batch: cell declustering, cells of 2.5 (5 origins)\n"), std::string::npos) << err_.str();

  std::ifstream in(weights);
  std::stringstream text;
  text << in.rdbuf();
  const Rows rows = Blocks(text.str())[0];
  ASSERT_EQ(rows.size(), 13u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"line", "x", "y", "z", "weight"}));
  // The weights sum to the number of samples, 12, so 1 is the weight of a sample under no
  // declustering. The six scattered samples get 1.552 each, and the six crowded around (6.8, 6.1)
  // get less than 1.
  const double expected[] = {1.5523809523809524, 1.5523809523809524, 1.5523809523809524, 1.5523809523809524,
                             1.5523809523809524, 0.6059523809523811, 0.33095238095238105, 0.4809523809523811,
                             0.33095238095238105, 0.40595238095238106, 0.530952380952381, 1.5523809523809524};
  for (std::size_t i = 0; i < 12; ++i) {
    EXPECT_EQ(rows[i + 1][0], std::to_string(i + 2));  // in the file's order, by line
    EXPECT_NEAR(std::stod(rows[i + 1][4]), expected[i], 1e-14) << i;
  }
}

TEST_F(BatchValuesTest, AutomaticCellSizeTakesTheStatedExtreme) {
  // The oracle's curve for sizes 0.5..5 with 4 origins: the minimum at 4,
  // the maximum at 0.5.
  ASSERT_EQ(Run({"--stats", "--declus", "auto", "--declus-sizes", "0.5,5,10", "--declus-origins", "4"}), 0) << err_.str();
  std::vector<Rows> blocks = Blocks(out_.str());
  ASSERT_EQ(blocks.size(), 2u);
  // A header and one row for each of the 10 sizes. This curve comes before the statistics, so
  // those are in blocks[1] here.
  ASSERT_EQ(blocks[0].size(), 11u);
  EXPECT_EQ(blocks[0][0], (std::vector<std::string>{"cell_size", "declustered_mean"}));
  // The sizes rise by 0.5 from 0.5, and row 0 is the header, so row 8 is the size 8 * 0.5 = 4.
  EXPECT_NEAR(std::stod(blocks[0][8][1]), 14.978794642857139, 1e-12);
  EXPECT_EQ(Statistics(blocks[1]).at("cell_size"), "4");
  EXPECT_NEAR(std::stod(Statistics(blocks[1]).at("declustered_mean")), 14.978794642857139, 1e-12);
  EXPECT_NE(err_.str().find("cell declustering: the minimum declustered mean, 14.9788, is at cell size 4 (of 10 sizes from 0.5 to 5); "
                            "the mean of the values is 23.25\n"),
            std::string::npos)
      << err_.str();
  // Without --declus-pick the run above took the minimum; the same curve with maximum must choose
  // its other end.
  ASSERT_EQ(Run({"--stats", "--declus", "auto", "--declus-sizes", "0.5,5,10", "--declus-origins", "4", "--declus-pick", "maximum"}), 0);
  EXPECT_EQ(Statistics(Blocks(out_.str())[1]).at("cell_size"), "0.5");
}

TEST_F(BatchValuesTest, PolygonalWeights) {
  // The oracle's raster of nearest samples over the bounding rectangle.
  const std::string weights = (folder_.Path() / "polygons.csv").string();
  ASSERT_EQ(Run({"--stats", "--declus", "polygon", "--weights-out", weights}), 0) << err_.str();
  // The tolerance is wide because the oracle approximates the polygon areas by counting raster
  // cells.
  EXPECT_NEAR(std::stod(Statistics(Blocks(out_.str())[0]).at("declustered_mean")), 19.80408575, 2e-2);
  // Polygons have no cell size, so the row is left out rather than printed empty.
  EXPECT_EQ(Statistics(Blocks(out_.str())[0]).count("cell_size"), 0u);
  ASSERT_EQ(Run({"--stats", "--declus", "polygon", "--declus-region", "0,0,10,12"}), 0) << err_.str();
  EXPECT_NE(err_.str().find("polygonal declustering within x 0..10, y 0..12\n"), std::string::npos);
  ASSERT_EQ(Run({"--stats", "--declus", "polygon", "--declus-region", "1,1,10,12"}), 2);
  EXPECT_NE(err_.str().find("The sample of line 2 lies outside the region of the polygons"), std::string::npos) << err_.str();
}

TEST_F(BatchValuesTest, NormalScoresAndTheirBackTransform) {
  ASSERT_EQ(Run({"--transform", "nscore", "--points", "--back-transform"}), 0) << err_.str();
  const Rows points = Blocks(out_.str())[0];
  ASSERT_EQ(points.size(), 13u);
  EXPECT_EQ(points[0], (std::vector<std::string>{"x", "y", "z", "line", "back_transformed"}));
  // scipy: norm.ppf((rankdata(z, "average") - 0.5) / n), by file line.
  const std::map<int, std::pair<double, double>> by_line = {
      {2, {-0.8122178014999129, 10}},  {3, {-0.2104283942479247, 12}}, {4, {-1.731664396122245, 8}},
      {5, {-0.5485222826980979, 11}},  {6, {-1.1503493803760079, 9}},  {7, {0.31863936396437514, 30}},
      {8, {0.5485222826980981, 34}},   {9, {1.1503493803760079, 41}},  {10, {0.10463345561407526, 29}},
      {11, {1.7316643961222453, 45}},  {12, {0.8122178014999129, 38}}, {13, {-0.2104283942479247, 12}}};
  for (std::size_t i = 1; i < points.size(); ++i) {
    const auto& [score, value] = by_line.at(std::stoi(points[i][3]));
    EXPECT_NEAR(std::stod(points[i][2]), score, 1e-13);
    EXPECT_NEAR(std::stod(points[i][4]), value, 1e-12);  // the scores come back to the values
  }
  EXPECT_NE(err_.str().find("normal-score transform applied to the values read: normal scores of z\n"), std::string::npos);

  // A model of the scores: its sill in the values' units (scipy's quad of
  // the back-transform, linear tails to 4.3 and 48.7).
  ASSERT_EQ(Run({"--transform", "nscore", "--bin", "2", "--max", "8", "--model", "sph", "--sill", "1", "--range", "5"}), 0) << err_.str();
  const std::vector<Rows> blocks = Blocks(out_.str());
  ASSERT_EQ(blocks.size(), 3u);
  const std::map<std::string, std::string> back = Statistics(blocks[2]);
  EXPECT_EQ(back.at("score_sill"), "1");
  // The tolerance is about one millionth of the expected variance, since that number comes from
  // numerical integration. The tails it assumes reach a tenth of the range of 37 beyond the
  // extremes: 8 - 3.7 and 45 + 3.7.
  EXPECT_NEAR(std::stod(back.at("back_transformed_variance")), 180.54267872451408, 180.5e-6);
  // A power model grows without bound and has no sill to take back. The run still succeeds, but
  // the third block is dropped and the reason is told on err_.
  ASSERT_EQ(Run({"--transform", "nscore", "--bin", "2", "--max", "8", "--model", "power", "--sill", "1", "--range", "1"}), 0);
  EXPECT_EQ(Blocks(out_.str()).size(), 2u);
  EXPECT_NE(err_.str().find("the model has no sill (Power), so no back-transformed variance applies"), std::string::npos) << err_.str();
}

TEST_F(BatchValuesTest, ValuesBlocksComeBeforeTheVariogram) {
  ASSERT_EQ(Run({"--stats", "--bin", "5", "--max", "10"}), 0) << err_.str();
  const std::vector<Rows> blocks = Blocks(out_.str());
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0][0][0], "statistic");
  EXPECT_EQ(blocks[1][0][0], "bin");
}

TEST_F(BatchValuesTest, HelpNamesTheOptions) {
  out_.str("");
  // Calls RunBatch directly because Run would put the data file before --help.
  ASSERT_EQ(RunBatch({"--help"}, out_, err_, false), 0);
  for (const char* word : {"--stats", "--histogram N|auto", "--histogram-log", "--declus SIZE|auto|polygon", "--declus-pick",
                           "--declus-sizes", "--declus-origins", "--declus-region", "--weights-out", "nscore", "--back-transform",
                           "--tails", "--tail-bounds", "lower,upper,count,weight", "cell_size,declustered_mean"}) {
    EXPECT_NE(out_.str().find(word), std::string::npos) << word;
  }
}

TEST_F(BatchValuesTest, Refusals) {
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"--histogram", "0"}, "--histogram needs a number of bins from 1 to 10000, or auto"},
      {{"--histogram", "2.5"}, "--histogram needs a number of bins from 1 to 10000, or auto"},
      {{"--stats", "--histogram-log"}, "--histogram-log needs --histogram"},
      {{"--stats", "--declus", "-1"}, "--declus needs a cell size above 0, auto or polygon"},
      {{"--stats", "--declus", "2", "--declus-pick", "maximum"}, "--declus-pick needs --declus auto"},
      {{"--stats", "--declus", "auto", "--declus-pick", "median"}, "unknown --declus-pick 'median' (minimum or maximum)"},
      {{"--stats", "--declus", "auto", "--declus-sizes", "5,1,3"},
       "--declus-sizes needs SMALLEST,LARGEST,COUNT: sizes above 0, the largest at least the smallest, 1 to 1000 of them"},
      {{"--stats", "--declus", "polygon", "--declus-origins", "3"}, "--declus-origins needs --declus SIZE or auto"},
      {{"--stats", "--declus", "2", "--declus-region", "0,0,1,1"}, "--declus-region needs --declus polygon"},
      {{"--stats", "--declus", "polygon", "--declus-region", "0,0,0,1"},
       "--declus-region needs XMIN,YMIN,XMAX,YMAX with XMIN below XMAX and YMIN below YMAX"},
      {{"--weights-out", "w.csv"}, "--weights-out needs --declus"},
      {{"--points", "--back-transform"}, "--back-transform needs --points and --transform nscore"},
      {{"--points", "--transform", "nscore", "--trend", "linear", "--back-transform"},
       "--back-transform takes scores back to values and cannot be combined with --trend, whose residuals are no scores"},
      {{"--stats", "--tails", "linear"}, "--tails and --tail-bounds need --transform nscore"},
      {{"--transform", "nscore", "--stats", "--tails", "power:0"}, "--tails power:W needs a power W above 0"},
      {{"--transform", "nscore", "--stats", "--tails", "cubic"}, "unknown --tails 'cubic' (linear or power:W)"},
      {{"--points", "--stats"}, "--points prints the points and cannot be combined with --stats or --histogram"},
      {{"--stats", "--model", "sph"},
       "without --bin and --max, --stats, --histogram and --weights-out print the values' blocks only and cannot be combined with a "
       "model, a fit, a report, a graph, cross-validation, directions or an estimator"},
      {{"--stats", "--bin", "5"}, "--bin and --max are required (see --help)"},
      {{"--stats", "--bin", "5", "--max", "10", "--map"}, "--stats, --histogram and --weights-out cannot be combined with --map or --cloud"},
      // A log histogram of scores below 0, named by the first one's file line
      // (the names are line 1), and tails that cut into the values.
      {{"--histogram", "3", "--histogram-log", "--transform", "nscore"},
       "Line 2 holds the value -0.812217801499913: a histogram on a log scale needs values above 0."},
      {{"--transform", "nscore", "--stats", "--tail-bounds", "9,50"},
       "The lower tail's bound must be a finite number at most the smallest value, 8."},
  };
  // Some cases fail on the options alone, others only once the values are known: the bound 9 is
  // refused because the smallest value is 8.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(Run(c.args), 2);
    // The prefix and the line end are part of the search, so a message that goes on after the
    // expected text does not pass.
    EXPECT_NE(err_.str().find(std::string("kardelo-batch: ") + c.message + "\n"), std::string::npos) << err_.str();
    // A refused run must leave no partial table on the output, even when --stats was asked for as
    // well.
    EXPECT_EQ(out_.str(), "");
  }
}

}  // namespace
}  // namespace kardelo
