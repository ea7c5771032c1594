/*
 * Runs RunBatch inside the test process and compares its exit status, standard output and standard
 * error with what is expected. The expectations are worked by hand, read from tables written by
 * gstat and R, or computed by pair loops and a kriging solver written here. The fixture gives a
 * test a temporary folder and two string streams; Run clears the streams, so output has to be
 * copied before the next run if two runs are compared. Helpers cut the output into blocks, rows
 * and fields. Runs that must be refused form one table, which a single test walks.
 */
#include "app/BatchCommand.h"

#include <gtest/gtest.h>

#include "core/kriging/CrossValidation.h"
#include "core/models/ModelExport.h"
#include "core/models/ModelTable.h"
#include "core/formats/ResultsCsv.h"
#include "core/reading/SampleReader.h"
#include "tests/support/FullDisk.h"
#include "tests/support/TempFolder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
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
  // Uses the one name points.txt, so a test that needs two files side by side calls folder_.Write
  // with names of its own, as the tests of excluded lines and of tables against classic files do.
  std::string Write(const std::string& content) { return folder_.Write("points.txt", content); }

  // Both streams are emptied first, so out_ and err_ hold the last run alone. The arguments begin
  // with the first real one; the program's name is not among them.
  int Run(std::vector<std::string> args) {
    out_.str("");
    err_.str("");
    return RunBatch(args, out_, err_, false);
  }

  testing::TempFolder folder_;
  std::ostringstream out_;
  std::ostringstream err_;
};

// The three points lie on one straight line, 5 apart, with the ends 10 apart. A bin is named by
// its upper edge and leaves that edge out: distance 5 falls in bin 10, and the pair at 10 falls in
// none. Bin 10 then holds the differences 2 and 4, so (4 + 16) / (2 * 2) = 5, and bin 5 keeps its
// row with two empty fields.
TEST_F(BatchCommandTest, PrintsOneRowPerBin) {
  const std::string file = Write("6,8,7\n0,0,1\n3,4,3\n");
  ASSERT_EQ(Run({file, "--bin", "5", "--max", "10"}), 0) << err_.str();
  EXPECT_EQ(out_.str(),
            "bin,pairs,mean_distance,semivariance\n"
            "5,0,,\n"
            "10,2,5,5\n");
  EXPECT_EQ(err_.str(), "");
}

TEST_F(BatchCommandTest, ANamesRowNamesTheColumnsAndStderrSaysSo) {
  // The names row is no point: the table is that of PrintsOneRowPerBin.
  const std::string file = Write("x,y,zinc\n6,8,7\n0,0,1\n3,4,3\n");
  ASSERT_EQ(Run({file, "--bin", "5", "--max", "10"}), 0);
  EXPECT_EQ(out_.str(),
            "bin,pairs,mean_distance,semivariance\n"
            "5,0,,\n"
            "10,2,5,5\n");
  // The plain file of PrintsOneRowPerBin leaves standard error empty; a names row makes the run
  // say which columns it took and how many points it read. The message goes to standard error, so
  // the table on standard output stays clear of it.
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
  // Bin 5 holds the pair of the two points at the origin: mean distance 0 and semivariance 1² / 2
  // = 0.5. The three pairs of bin 10 are each 5 long, which gives their mean distance.
  EXPECT_EQ(out_.str(),
            "bin,pairs,mean_distance,semivariance\n"
            "5,1,0,0.5\n"
            "10,3,5,4.833333333333333\n");
  EXPECT_EQ(err_.str(), "kardelo-batch: Line 4 holds no number and was read as the point 0, 0, 0: \"end\".\n");
}

// Lines of `text` from the one after `header` to the next empty line.
std::vector<std::string> Block(const std::string& text, const std::string& header) {
  std::vector<std::string> lines;
  // Reading starts one character after the header, past its newline. The first occurrence of the
  // header counts, and it has to be in the text: npos plus the lengths would wrap round to a small
  // offset and the lines returned would belong to something else. Tests therefore look for the
  // header first or check the number of rows and their fields.
  std::istringstream in(text.substr(text.find(header) + header.size() + 1));
  for (std::string line; std::getline(in, line) && !line.empty();) lines.push_back(line);
  return lines;
}

// A run with --fit-all is followed by one with a single model. The first must give the five models
// in their set order with the default weighting, npairs/h2; the second must give one row, the
// weighting it named, and the curve of the fitted model.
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
    // Five commas make the six fields of the header. A value that a model lacks leaves an empty
    // field and its comma, so the columns stay in line for a reader of the CSV.
    const std::size_t commas = static_cast<std::size_t>(std::count(rows[i].begin(), rows[i].end(), ','));
    EXPECT_EQ(commas, 5u);
  }
  EXPECT_NE(rows[3].find(",,"), std::string::npos) << "no sill for Power: " << rows[3];

  ASSERT_EQ(Run({file, "--bin", "50", "--max", "500", "--model", "Gaussian", "--fit", "ols", "--fix-nugget", "0"}), 0) << err_.str();
  const std::vector<std::string> one = Block(out_.str(), header);
  ASSERT_EQ(one.size(), 1u);
  // The held nugget is written as plain 0 in the second field, which shows that the fit left it
  // alone.
  EXPECT_EQ(one[0].rfind("Gaussian,0,", 0), 0u) << one[0];
  EXPECT_NE(one[0].find(",ols,"), std::string::npos);
  EXPECT_NE(out_.str().find("\ndistance,model\n"), std::string::npos) << "the fitted curve follows";
}

TEST_F(BatchCommandTest, FitAllTakesTheWeightingOfFitOrItsOwn) {
  const std::string file = std::string(KARDELO_SOURCE_DIR) + "/examples/zinc_soil.txt";
  const std::string header = "model,nugget,sill,range,weighting,weighted_ss";
  // Three spellings of one request: the weighting given to --fit beside a bare --fit-all, given as
  // the word after --fit-all, and joined to it with an equals sign. Each has to put ols in all
  // five rows.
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
  // Both options may carry a weighting, and here they disagree. The run is refused with a usage
  // error instead of letting one of them win.
  EXPECT_EQ(Run({file, "--bin", "50", "--max", "500", "--fit", "ols", "--fit-all", "npairs"}), kBatchUsageError);
  EXPECT_EQ(err_.str(), "kardelo-batch: --fit and --fit-all name different weightings\n");
}

// A failed fit has an exit status of its own, so a script can tell it from success and from a
// usage error, while the variogram table is still printed. The row of the model stays too, with
// its name and weighting filled in.
TEST_F(BatchCommandTest, AFitThatWasAskedForAndFailedIsNotSuccess) {
  const std::string file = std::string(KARDELO_SOURCE_DIR) + "/examples/zinc_soil.txt";
  const std::string header = "model,nugget,sill,range,weighting,weighted_ss";
  // No bin has 100,000 pairs: nothing to fit.
  EXPECT_EQ(Run({file, "--bin", "50", "--max", "500", "--model", "Spherical", "--fit", "--min-pairs", "100000"}), kBatchFitFailed);
  // Six fields of which four are empty: nugget, sill, range and the weighted sum of squares. The
  // weighting is known without a fit, so it is written.
  EXPECT_EQ(Block(out_.str(), header), std::vector<std::string>{"Spherical,,,,npairs/h2,"}) << "the table and the empty row stay";
  EXPECT_NE(err_.str().find("kardelo-batch: the fit found no parameters\n"), std::string::npos) << err_.str();
  EXPECT_EQ(out_.str().find("distance,model"), std::string::npos) << "no curve of a model that was not fitted";
  // A nugget held above every semivariance still fits (a flat model).
  EXPECT_EQ(Run({file, "--bin", "50", "--max", "500", "--fit-all", "--min-pairs", "100000"}), kBatchFitFailed);
  EXPECT_NE(err_.str().find("kardelo-batch: no model could be fitted\n"), std::string::npos) << err_.str();
}

TEST_F(BatchCommandTest, OptionsTakeJoinedValuesAndModelNamesInAnyCase) {
  const std::string file = Write("0,0,1\n3,4,3\n6,8,7\n");
  // Joined and separate values are mixed in one command. The nugget is -2 to show that a value may
  // begin with a dash when it is joined to its option, and that a given model, unlike a held
  // nugget in a fit, may have a negative one.
  ASSERT_EQ(Run({file, "--bin=5", "--max=10", "--model=linear", "--nugget=-2", "--range", "2"}), 0) << err_.str();
  EXPECT_NE(out_.str().find("\n10,18\n"), std::string::npos) << "-2 + 0.5 * 4 * 10: " << out_.str();
  ASSERT_EQ(Run({file, "--bin", "5", "--max", "10", "--model", "GAUSSIAN"}), 0) << err_.str();
}

// Opened in binary mode, so the bytes are compared as they are on disk. A file that cannot be
// opened gives an empty string and no failure here; the comparison that follows has to notice it.
std::string FileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A stream that takes `room` characters and then fails, as a full disk does.
class ShortStream : public std::streambuf {
 public:
  // The stream buffer is given no put area, so characters reach overflow one at a time and Taken
  // holds just those that were accepted.
  explicit ShortStream(std::size_t room) : room_(room) {}
  std::string Taken;

 protected:
  // Refuses the character once Taken has reached the room and sets errno, because the message
  // expected of the program ends in the system's words for that error. With a room of 100,
  // characters 1 to 100 are stored and the 101st fails.
  int_type overflow(int_type c) override {
    // Called with the end-of-file value, overflow has no character to store. It must still report
    // success, and not_eof gives a value that is not taken for a failure.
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

// Output that breaks off must not pass for a complete result. The short streams fail at a chosen
// character, /dev/full fails as a real device does, and the last loop repeats this for the other
// modes of the program.
TEST_F(BatchCommandTest, ResultsThatCannotBeWrittenWholeAreAFailure) {
  const std::string file = std::string(KARDELO_SOURCE_DIR) + "/examples/zinc_soil.txt";
  // A room of 0 fails at the first character; 100 and 600 fail after part of the output has gone
  // out, so an error that comes late has to be noticed as well.
  for (const std::size_t room : {0u, 100u, 600u}) {
    SCOPED_TRACE(room);
    ShortStream buffer(room);
    std::ostream out(&buffer);
    err_.str("");
    EXPECT_EQ(RunBatch({file, "--bin", "50", "--max", "500", "--fit-all"}, out, err_, false), kBatchWriteFailed);
    const std::string last = "kardelo-batch: cannot write the results: No space left on device\n";
    ASSERT_GE(err_.str().size(), last.size());
    // The end of standard error is compared, not the whole, so notes that a run writes before the
    // failure do not matter here.
    EXPECT_EQ(err_.str().substr(err_.str().size() - last.size()), last);
    // The stream was filled to its limit, so the run failed by writing and not by giving up
    // beforehand.
    EXPECT_EQ(buffer.Taken.size(), room);
  }
  // Linux refuses every write to /dev/full for lack of space. The ofstream has a buffer, so a
  // short output may seem written until it is flushed; the run has to flush and look at the stream
  // before it reports success.
  std::ofstream full("/dev/full");
  ASSERT_TRUE(full);
  err_.str("");
  EXPECT_EQ(RunBatch({file, "--bin", "50", "--max", "500"}, full, err_, false), kBatchWriteFailed);
  EXPECT_EQ(err_.str(), "kardelo-batch: cannot write the results: No space left on device\n");
  // Every mode says the system's reason, the help too.
  const std::vector<std::vector<std::string>> modes = {{"--help"},
                                                       {file, "--points"},
                                                       {file, "--bin", "50", "--max", "500", "--map"},
                                                       {file, "--bin", "50", "--max", "500", "--cloud", "3"},
                                                       {file, "--bin", "50", "--max", "500", "--model", "spherical", "--cv"}};
  for (const std::vector<std::string>& args : modes) {
    SCOPED_TRACE(args.back());
    // A fresh stream for each mode, because the error state of a stream that has failed would
    // carry over to the next run.
    std::ofstream device("/dev/full");
    err_.str("");
    EXPECT_EQ(RunBatch(args, device, err_, false), kBatchWriteFailed);
    const std::string said = err_.str(), last = "kardelo-batch: cannot write the results: No space left on device\n";
    ASSERT_GE(said.size(), last.size()) << said;
    EXPECT_EQ(said.substr(said.size() - last.size()), last);
    // The first and the last occurrence are the same place, so the message is there once even if
    // several steps of the run meet the broken stream.
    EXPECT_EQ(said.find("cannot write"), said.rfind("cannot write")) << "said once: " << said;
  }
}

// The files of --out are replaced together or not at all. Three obstacles are tried in turn on one
// folder: a folder in the place of a file, a limit on file size, and a symbolic link. The steps
// build on each other, since table.csv keeps its early text through the first two.
TEST_F(BatchCommandTest, FilesOfOutAreReplacedOnlyWhenAllWereWrittenWhole) {
  const std::string file = std::string(KARDELO_SOURCE_DIR) + "/examples/zinc_soil.txt";
  const fs::path dir = folder_.Path() / "out";
  fs::create_directories(dir);
  const std::vector<std::string> args = {file, "--bin", "50", "--max", "500", "--model", "Gaussian", "--fit", "ols", "--out", dir.string()};
  // The stream is a temporary, so it is closed, and its text is on disk, at the end of this
  // statement, before the run starts.
  std::ofstream(dir / "table.csv") << "earlier table\n";
  // A folder where the fit's file would go: nothing may be replaced.
  fs::create_directories(dir / "fit.csv");
  EXPECT_EQ(Run(args), kBatchWriteFailed);
  EXPECT_EQ(err_.str(), "kardelo-batch: cannot write \"" + (dir / "fit.csv").string() + "\": it is a folder; no file in \"" +
                            dir.string() + "\" was changed\n");
  EXPECT_EQ(FileText(dir / "table.csv"), "earlier table\n");
  EXPECT_FALSE(fs::exists(dir / "curve.csv"));
  // No temporary file is left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);

  // A full disk (files limited to 1,000 bytes): the same.
  fs::remove(dir / "fit.csv");
  {
    // The inner scope ends the limit as soon as the run is over, so the writes of the test after
    // it are not affected.
    const testing::FullDisk full(1000);
    EXPECT_EQ(Run(args), kBatchWriteFailed);
  }
  // The message names curve.csv, the file that outgrows 1,000 bytes. The system's words are those
  // for a file beyond its size limit, not those for a full disk.
  EXPECT_EQ(err_.str(), "kardelo-batch: cannot write \"" + (dir / "curve.csv").string() + "\": File too large; no file in \"" +
                            dir.string() + "\" was changed\n");
  // The error concerns curve.csv alone, yet the table must keep its earlier text too.
  EXPECT_EQ(FileText(dir / "table.csv"), "earlier table\n");

  // A link is written through, and stays a link.
  const fs::path kept = folder_.Path() / "kept-table.csv";
  std::ofstream(kept) << "earlier\n";
  fs::remove(dir / "table.csv");
  // The link takes the place of the table. Replacing the file by renaming a new one over it would
  // turn the link into a plain file and leave its target with the earlier text; the two checks
  // below would show that.
  fs::create_symlink(kept, dir / "table.csv");
  ASSERT_EQ(Run(args), 0) << err_.str();
  EXPECT_TRUE(fs::is_symlink(dir / "table.csv"));
  EXPECT_EQ(out_.str().rfind(FileText(kept), 0), 0u) << FileText(kept);
}

TEST_F(BatchCommandTest, OptionsGivenTwiceFlagsWithValuesAndTheEndOfOptionsAreNamed) {
  const std::string file = std::string(KARDELO_SOURCE_DIR) + "/examples/zinc_soil.txt";
  // Each case gives the arguments and the message without the program's name and the newline. The
  // word after --fit npairs is blamed on --fit, which takes at most one value, even though a lone
  // word elsewhere would be a file. A bare -- at the end is allowed, and words after it are files.
  const struct {
    std::vector<std::string> args;
    std::string said;
  } cases[] = {
      {{file, "--bin=10", "--max=10", "--bin=20"}, "option --bin is given more than once"},
      {{file, "--bin", "10", "--max", "100", "--max", "200"}, "option --max is given more than once"},
      {{file, "--bin", "10", "--max", "100", "--model", "spherical", "--fit", "npairs", "extra"}, "option --fit takes at most one value"},
      {{file, "--bin", "10", "--max", "100", "--model", "spherical", "--fit", "--anisotropy=0"},
       "option --anisotropy takes no value ('--anisotropy=0')"},
      {{file, "--points=1"}, "option --points takes no value ('--points=1')"},
      {{file, "--bin", "10", "--max", "100", "--"}, ""},
      {{"--bin", "10", "--max", "100", "--", file, "other"}, "more than one file given ('" + file + "' and 'other')"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    const int status = Run(c.args);
    // A case without a message is one that must succeed.
    if (c.said.empty()) {
      EXPECT_EQ(status, 0) << err_.str();
      continue;
    }
    EXPECT_EQ(status, kBatchUsageError);
    EXPECT_EQ(err_.str(), "kardelo-batch: " + c.said + "\n");
  }
  // After "--" a name that starts with a dash is a file.
  const std::string dashed = folder_.Write("-points.txt", "0 0 1\n3 4 2\n");
  // The current folder belongs to the whole process, so it is kept here to be put back for the
  // tests that follow.
  const fs::path before = fs::current_path();
  // The argument itself has to begin with a dash. A full path would begin with a slash and prove
  // nothing, so the run happens inside the folder and names the file alone.
  fs::current_path(folder_.Path());
  // EXPECT and not ASSERT: a failure must not leave the test before the next statement has put the
  // folder back.
  EXPECT_EQ(Run({"--points", "--", "-points.txt"}), 0) << err_.str();
  fs::current_path(before);
  EXPECT_EQ(out_.str(), "x,y,z\n0,0,1\n3,4,2\n");
}

// Compares the files of --out with the blocks on standard output: first the three blocks of a
// fitted model, then the single block of --points. A folder that does not exist is refused; the
// run does not create it.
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
  // The header and one row, as a single model was fitted.
  EXPECT_EQ(std::count(fit.begin(), fit.end(), '\n'), 2);
  EXPECT_EQ(curve.rfind("distance,model\n", 0), 0u);
  // The header and 101 distances.
  EXPECT_EQ(std::count(curve.begin(), curve.end(), '\n'), 102);

  ASSERT_EQ(Run({file, "--points", "--out", dir.string()}), 0);
  EXPECT_EQ(FileText(dir / "points.csv"), out_.str());

  EXPECT_EQ(Run({file, "--bin", "50", "--max", "500", "--out", (folder_.Path() / "none").string()}), kBatchUsageError);
  EXPECT_EQ(err_.str(), "kardelo-batch: --out: '" + (folder_.Path() / "none").string() + "' is not a folder\n");
}

// The fields of a CSV row.
std::vector<std::string> Fields(const std::string& row) {
  // Empty fields are kept, the last one included: "Spherical,,,,npairs/h2," gives six fields, the
  // final one empty. The loop takes what stands before each comma and the line after it takes the
  // rest, so a row without a comma gives one field.
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (std::size_t comma; (comma = row.find(',', start)) != std::string::npos; start = comma + 1) fields.push_back(row.substr(start, comma - start));
  fields.push_back(row.substr(start));
  return fields;
}

// Fits two structures without an anisotropy, then one structure with an anisotropy over four
// directions. In both, row 0 is the nugget and the structures follow in the order of --model, so a
// model of n structures gives n + 1 rows.
TEST_F(BatchCommandTest, NestedAndAnisotropicFitsWriteOneRowPerStructure) {
  const std::string file = std::string(KARDELO_SOURCE_DIR) + "/tests/core/data/anisotropic-field.txt";
  const std::string header = "structure,model,partial_sill,range,angle,ratio,weighting,weighted_ss";
  ASSERT_EQ(Run({file, "--bin", "25", "--max", "500", "--model", "Spherical+exponential", "--fit", "ols"}), 0) << err_.str();
  ASSERT_NE(out_.str().find("\n\n" + header + "\n"), std::string::npos) << out_.str();
  std::vector<std::string> rows = Block(out_.str(), header);
  ASSERT_EQ(rows.size(), 3u);
  const std::vector<std::string> nugget = Fields(rows[0]);
  ASSERT_EQ(nugget.size(), 8u);
  // Two fields are joined to be checked in one comparison: structure number 0 and the name Nugget.
  // The next check does the same with three fields that must all be empty.
  EXPECT_EQ(nugget[0] + nugget[1], "0Nugget");
  EXPECT_EQ(nugget[3] + nugget[4] + nugget[5], "") << "no range, angle or ratio for the nugget";
  const char* names[] = {"Nugget", "Spherical", "Exponential"};
  for (std::size_t i = 0; i < 3; ++i) {
    const std::vector<std::string> f = Fields(rows[i]);
    ASSERT_EQ(f.size(), 8u) << rows[i];
    EXPECT_EQ(f[0], std::to_string(i));
    EXPECT_EQ(f[1], names[i]);
    EXPECT_EQ(f[6], "ols");
    // The sum of squares belongs to the fit as a whole, so the rows repeat it, character for
    // character.
    EXPECT_EQ(f[7], nugget[7]) << "the criterion on every row";
    if (i > 0) {
      EXPECT_EQ(f[4] + f[5], "") << "isotropic: no angle or ratio";
    }
  }
  EXPECT_NE(out_.str().find("\ndistance,model\n"), std::string::npos) << "the fitted curve follows";
  // The nested fit reports on its search on standard error, which keeps the CSV on standard output
  // free of it.
  EXPECT_NE(err_.str().find("kardelo-batch: global search: "), std::string::npos) << err_.str();

  // The bare --fit stands last and takes its default weighting. Four directions are more than the
  // three that are needed to tell the azimuth from the ratio.
  ASSERT_EQ(Run({file, "--bin", "25", "--max", "500", "--model", "Spherical", "--anisotropy", "--direction", "0,45,90,135", "--fit"}), 0)
      << err_.str();
  rows = Block(out_.str(), header);
  ASSERT_EQ(rows.size(), 2u);
  const std::vector<std::string> sph = Fields(rows[1]);
  EXPECT_EQ(sph[1], "Spherical");
  // The survey has a major azimuth of 30 and a ratio of 0.4. The margins are wide, as a fit to a
  // finite sample comes near these values without meeting them.
  EXPECT_NEAR(std::stod(sph[4]), 30, 10) << "the field's major azimuth";
  EXPECT_NEAR(std::stod(sph[5]), 0.4, 0.1) << "and its ratio";
  const std::vector<std::string> curve = Block(out_.str(), "direction,distance,model");
  // With directions the curve has a leading direction column and 101 distances for each of the
  // four. Rows 0 to 100 belong to direction 0, so row 101 is the first of direction 45, at
  // distance 0.
  ASSERT_EQ(curve.size(), 4u * 101);
  EXPECT_EQ(curve[101].rfind("45,0,", 0), 0u) << curve[101];
}

// Covers the three tools and the three sources of a model: given by its parameters, fitted with
// --fit, and taken from --fit-all. The exported text closes the output and, with --out, also goes
// to a file, which is model.R for gstat.
TEST_F(BatchCommandTest, ExportModelIsTheLastBlockInTheToolsTerms) {
  const std::string file = std::string(KARDELO_SOURCE_DIR) + "/tests/core/data/anisotropic-field.txt";
  const fs::path dir = folder_.Path() / "export";
  fs::create_directories(dir);
  // 0.1 + 0.3 Sph(60) + 0.7 Sph(250): gstat nests the first structure
  // inside the last; each value in 17 significant digits (%.17g), so that
  // it reads back as the same double.
  ASSERT_EQ(Run({file, "--bin", "25", "--max", "500", "--model", "Spherical+Spherical", "--nugget", "0.1", "--sill", "0.3,0.7", "--range",
                 "60,250", "--export-model", "gstat", "--out", dir.string()}),
            0)
      << err_.str();
  const std::string expected =
      "vgm(0.69999999999999996, \"Sph\", 250, add.to = vgm(0.29999999999999999, \"Sph\", 60, nugget = 0.10000000000000001))\n";
  // One character more than the expected text is taken from the end. It must be a newline; the
  // block before ends in one of its own, and together they make the empty line.
  EXPECT_EQ(out_.str().substr(out_.str().size() - expected.size() - 1), "\n" + expected) << "after an empty line, at the end";
  EXPECT_EQ(FileText(dir / "model.R"), expected);
  // After a fit, the model exported is the one fitted.
  ASSERT_EQ(Run({file, "--bin", "25", "--max", "500", "--model", "Spherical+Spherical", "--fit", "--export-model", "gstat", "--out",
                 dir.string()}),
            0)
      << err_.str();
  const std::string fitted = FileText(dir / "model.R");
  EXPECT_EQ(fitted.rfind("vgm(", 0), 0u) << fitted;
  EXPECT_EQ(out_.str().substr(out_.str().size() - fitted.size() - 1), "\n" + fitted);
  // The folder still held the export of the given model. A different text shows that the file was
  // replaced and that the fit's own parameters were exported.
  EXPECT_NE(fitted, expected);

  // For a single model --sill is the total, while in the nested run above the values were partial
  // sills. So 1.1 with a nugget of 0.1 leaves a structure of 1, the second number of the "2  1"
  // line. The tool's name is accepted in capitals.
  ASSERT_EQ(Run({file, "--bin", "25", "--max", "500", "--model", "Exponential", "--nugget", "0.1", "--sill", "1.1", "--range", "50",
                 "--export-model", "GSLIB"}),
            0)
      << err_.str();
  // The range is written as 150, not 50. GSLIB's exponential reaches about 95 % of its sill at the
  // range it is given, exp(-3h/a), whereas here the model is exp(-h/a), so 50 becomes 3 * 50.
  EXPECT_EQ(out_.str().substr(out_.str().find("\n\n1  0.10000000000000001")),
            "\n\n1  0.10000000000000001  - nst, nugget effect\n"
            "2  1  0  0  0  - it, cc, ang1, ang2, ang3\n"
            "150  150  150  - a_hmax, a_hmin, a_vert\n");
  // No single model is named here: --fit-all alone is enough for an export.
  ASSERT_EQ(Run({file, "--bin", "25", "--max", "500", "--fit-all", "--export-model", "gstools"}), 0) << err_.str();
  EXPECT_NE(out_.str().find("\n\nimport gstools as gs\n\nmodel = gs."), std::string::npos) << out_.str();
}

TEST_F(BatchCommandTest, RoundsTheMaximumAndWritesSeventeenDigits) {
  const std::string file = Write("0 0 0\n0.1 0 1\n");
  // The maximum 0.5 is no whole number of bins of 0.3, so it becomes 0.6 and there are two bins.
  // The one pair is 0.1 long with a difference of 1, which gives 0.5 in the first. The long
  // decimals are the exact doubles, written so that they read back unchanged.
  ASSERT_EQ(Run({file, "--bin", "0.3", "--max", "0.5"}), 0);
  EXPECT_EQ(out_.str(),
            "bin,pairs,mean_distance,semivariance\n"
            "0.29999999999999999,1,0.10000000000000001,0.5\n"
            "0.59999999999999998,0,,\n");
}

TEST_F(BatchCommandTest, PointsOptionShowsHowTheFileWasRead) {
  // Tabs, commas and a carriage return are mixed in one file. The names stand on the last line,
  // where they are no header, so they read as the origin. The list below is in order of x, not in
  // the order of the file.
  const std::string file = Write("5\t6\t7\r\n1,2,3\nX,Y,Z\n");
  ASSERT_EQ(Run({file, "--points"}), 0);
  EXPECT_EQ(out_.str(), "x,y,z\n0,0,0\n1,2,3\n5,6,7\n");
}

// A model given by its parameters, without a fit, is evaluated from distance 0 to the maximum. Its
// block comes after the table and an empty line.
TEST_F(BatchCommandTest, ModelCurveFollowsTheTable) {
  const std::string file = Write("0,0,1\n3,4,3\n6,8,7\n");
  ASSERT_EQ(Run({file, "--bin", "5", "--max", "10", "--model", "Linear", "--nugget", "2", "--range", "2"}), 0);
  const std::string text = out_.str();
  const std::size_t curve = text.find("\n\ndistance,model\n");
  ASSERT_NE(curve, std::string::npos);
  EXPECT_NE(text.find("\n0,2\n", curve), std::string::npos);
  EXPECT_NE(text.find("\n10,22\n", curve), std::string::npos);  // 2 + 0.5 * 4 * 10
  const std::string rows = text.substr(curve + std::string("\n\ndistance,model\n").size());
  // Counted after the header, to the end of the text: the curve has 101 rows and nothing follows
  // it.
  EXPECT_EQ(std::count(rows.begin(), rows.end(), '\n'), 101);
}

TEST_F(BatchCommandTest, ModelDefaultsAreTheProgramDefaults) {
  const std::string file = Write("0,0,1\n3,4,3\n6,8,7\n");
  ASSERT_EQ(Run({file, "--bin", "5", "--max", "10", "--model", "Spherical"}), 0);
  // nugget 0, range 5, sill = mean of bins 1..2 = 2.5
  EXPECT_NE(out_.str().find("\n0,0\n"), std::string::npos);
  // Bin 5 is empty and counts as 0, and bin 10 has 5, as in PrintsOneRowPerBin: (0 + 5) / 2 = 2.5.
  // A spherical model is flat beyond its range of 5, so the last row shows the sill itself.
  EXPECT_NE(out_.str().find("\n10,2.5\n"), std::string::npos);
}

// The unit square A(0,0) B(1,0) C(0,1) D(1,1), z = 0, 1, 3, 7: AC and BD
// run north-south (dz 3, 6), AB and CD east-west (1, 4), AD on 45 (7), BC on
// 135 (2).
constexpr const char* kSquare = "0,0,0\n1,0,1\n0,1,3\n1,1,7\n";

TEST_F(BatchCommandTest, DirectionsAddAColumnAndFollowTheOmnidirectionalRows) {
  const std::string file = Write(kSquare);
  // With a tolerance of 10 the four axes do not overlap, so a pair of the square falls in one
  // direction at most. The direction 22.5 lies 22.5 from both 0 and 45, which leaves it without
  // pairs. Rows come in the order in which the directions were given.
  ASSERT_EQ(Run({file, "--bin", "2", "--max", "2", "--direction", "0,90,22.5,45", "--tolerance", "10"}), 0) << err_.str();
  std::istringstream lines(out_.str());
  std::string line;
  std::vector<std::string> rows;
  while (std::getline(lines, line)) rows.push_back(line);
  ASSERT_EQ(rows.size(), 6u) << out_.str();
  // The tolerance travels with the directional rows.
  EXPECT_EQ(rows[0], "direction,bin,pairs,mean_distance,semivariance,tolerance");
  // Four points make six pairs, and the longest, the diagonal, is shorter than 2, so one bin takes
  // them all.
  EXPECT_EQ(rows[1].rfind("omni,2,6,", 0), 0u) << rows[1];
  EXPECT_EQ(rows[1].back(), ',') << "no tolerance for the omnidirectional rows";
  EXPECT_EQ(rows[2], "0,2,2,1,11.25,10");                      // (9 + 36) / 4
  EXPECT_EQ(rows[3], "90,2,2,1,4.25,10");                      // (1 + 16) / 4
  EXPECT_EQ(rows[4], "22.5,2,0,,,10");                         // nothing within 10 of 22.5
  EXPECT_EQ(rows[5], "45,2,1,1.4142135623730951,24.5,10");     // 49 / 2
  // The omnidirectional row is the one without directions.
  const std::string with = rows[1].substr(5, rows[1].size() - 6);
  // The text taken from the row drops "omni," at the front, five characters, and the comma before
  // the empty tolerance at the end. What remains must be the row of a run without directions.
  ASSERT_EQ(Run({file, "--bin", "2", "--max", "2"}), 0);
  EXPECT_EQ(out_.str(), "bin,pairs,mean_distance,semivariance\n" + with + "\n");
}

TEST_F(BatchCommandTest, DirectionsAreNamedAsTheirAxisInZeroTo180) {
  // -90 is the east-west axis (90), 225 the 45 axis: their rows are those of 90 and 45.
  const std::string file = Write(kSquare);
  ASSERT_EQ(Run({file, "--bin", "2", "--max", "2", "--direction", "-90,225", "--tolerance", "10"}), 0) << err_.str();
  // Half a turn leaves an axis as it is: -90 + 180 = 90 and 225 - 180 = 45. The rows carry the
  // reduced angle and not the one typed.
  EXPECT_NE(out_.str().find("\n90,2,2,1,4.25,10\n"), std::string::npos) << out_.str();
  EXPECT_NE(out_.str().find("\n45,2,1,1.4142135623730951,24.5,10\n"), std::string::npos) << out_.str();
}

// Checks the robust estimator against its formula, for the six pairs together and for the two that
// run north-south. It also checks the columns that bandwidth and estimator add behind the
// tolerance.
TEST_F(BatchCommandTest, CressieEstimatorFollowsItsFormula) {
  const std::string file = Write(kSquare);
  ASSERT_EQ(Run({file, "--bin", "2", "--max", "2", "--estimator", "cressie", "--direction", "0", "--bandwidth", "0.5"}), 0)
      << err_.str();
  std::istringstream lines(out_.str());
  std::string header, omni, north;
  std::getline(lines, header);
  std::getline(lines, omni);
  std::getline(lines, north);
  // direction,bin,pairs,mean_distance,semivariance,tolerance,bandwidth,estimator
  EXPECT_EQ(header, "direction,bin,pairs,mean_distance,semivariance,tolerance,bandwidth,estimator");
  // Tolerance and bandwidth stay empty in the omnidirectional row, but the estimator applies to it
  // as well and is named.
  EXPECT_EQ(omni.substr(omni.size() - 10), ",,,cressie") << omni;
  // The 22.5 was not given in the arguments: it is the tolerance taken when --tolerance is left
  // out.
  EXPECT_EQ(north.substr(north.size() - 17), ",22.5,0.5,cressie") << north;
  const auto gamma = [](const std::string& row) {
    std::vector<std::string> fields;
    std::istringstream parts(row);
    for (std::string field; std::getline(parts, field, ',');) fields.push_back(field);
    return std::stod(fields.at(4));
  };
  // The six roots summed in another order than the engine's (which sums
  // them by the pairs' directions): within a few units in the last place.
  const double all = (1 + std::sqrt(3.0) + std::sqrt(7.0) + std::sqrt(2.0) + std::sqrt(6.0) + 2) / 6;
  // The mean of the square roots of the absolute differences, to the fourth power, halved, over
  // 0.457 + 0.494 / n. Here n is 6 and the differences are 1, 3, 7, 2, 6 and 4.
  const double omni_gamma = 0.5 * std::pow(all, 4) / (0.457 + 0.494 / 6);
  EXPECT_NEAR(gamma(omni), omni_gamma, 1e-14 * omni_gamma);
  // The north-south pairs of the square are AC and BD, with differences 3 and 6, so n is 2 in the
  // line below.
  const double ns = (std::sqrt(3.0) + std::sqrt(6.0)) / 2;
  EXPECT_NEAR(gamma(north), 0.5 * std::pow(ns, 4) / (0.457 + 0.494 / 2), 1e-14);
  EXPECT_EQ(north.rfind("0,2,2,1,", 0), 0u) << north;
}

// Rows of a CSV table by their first two fields (direction, bin).
std::map<std::pair<std::string, std::string>, std::vector<std::string>> RowsOf(const std::string& text) {
  // The keys are compared as text, so two tables match only if they write their directions and
  // bins alike. A trailing empty field is dropped by getline, which does no harm as long as
  // callers read the first five fields of bins that hold pairs.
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
  // Each case runs the program with the settings the R script used and walks our rows, looking
  // each up in gstat's table. The omnidirectional rows are looked up as well, so the fixtures have
  // to hold them.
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
      // An empty bin of ours must be absent from gstat's table. Its distance and semivariance
      // fields are empty, so the numeric comparison below has to be skipped.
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
    // Our rows were each found in gstat's table; equal counts show the reverse, that no row of
    // gstat's is left over. The check below makes sure that a fair number of bins was compared.
    EXPECT_EQ(matched, expected.size());
    EXPECT_GT(matched, 20u);
  }
}

TEST_F(BatchCommandTest, HelpExplainsTheOptions) {
  ASSERT_EQ(Run({"--help"}), 0);
  for (const char* word : {"--bin", "--max", "--points", "--model", "--nugget", "--sill", "--range", "bin,pairs,mean_distance,semivariance"}) {
    EXPECT_NE(out_.str().find(word), std::string::npos) << word;
  }
}

// The survey, gstat's cross-validations and R's lm coefficients of
// scripts/gstat-cv-oracle.R.
const std::string kCvData = std::string(KARDELO_SOURCE_DIR) + "/tests/core/data/";

std::vector<std::vector<std::string>> CsvFields(const std::vector<std::string>& lines) {
  std::vector<std::vector<std::string>> rows;
  for (const std::string& line : lines) {
    std::vector<std::string> fields;
    std::istringstream parts(line);
    for (std::string field; std::getline(parts, field, ',');) fields.push_back(field);
    // getline gives nothing after a last comma, so the empty last field is added here: "a,b,"
    // becomes three fields. An empty line gives a row without fields.
    if (!line.empty() && line.back() == ',') fields.push_back("");
    rows.push_back(fields);
  }
  return rows;
}

// The rows of `file` (after its header) whose first field is `name`.
std::vector<std::vector<std::string>> FixtureRows(const std::string& file, const std::string& name) {
  std::istringstream text(FileText(kCvData + file));
  std::vector<std::string> lines;
  std::string line;
  std::getline(text, line);
  while (std::getline(text, line)) {
    // The comma is part of the match, so a name that merely begins like another one is not taken.
    // Name and comma are cut off, and the fields count from what follows them.
    if (line.rfind(name + ",", 0) == 0) lines.push_back(line.substr(name.size() + 1));
  }
  return CsvFields(lines);
}

TEST_F(BatchCommandTest, CrossValidationAgreesWithGstatAfterTransformsAndTrends) {
  const std::vector<std::string> base = {kCvData + "cv_survey.txt", "--bin", "20", "--max", "100"};
  // Four cases with different neighbourhoods and preparations: a radius, all other points with a
  // log transform and a linear trend, all other points with a quadratic trend, and the nearest 16
  // on an indicator. The names are the keys of the fixture rows, and stderr_text is all that the
  // run may say.
  const struct {
    std::string name;
    std::vector<std::string> args;
    std::string stderr_text;
  } cases[] = {
      {"sph_maxdist60", {"--model", "spherical", "--nugget", "2", "--sill", "12", "--range", "80", "--cv", "--radius", "60"}, ""},
      {"log_linear_sph_global",
       {"--model", "Spherical", "--nugget", "0.01", "--sill", "0.09", "--range", "60", "--cv", "--transform", "log", "--trend", "linear"},
       // R's lm: 0.96989571309305567, 0.0046729916095656293, -0.0028046752024812644.
       "kardelo-batch: log transform applied to the values read: log(z)\n"
       "kardelo-batch: linear trend removed: log(z) = 0.9698957131 + 0.00467299161 x - 0.002804675202 y\n"},
      {"quadratic_exp_global",
       {"--model", "exponential", "--nugget", "1", "--sill", "7", "--range", "25", "--trend", "quadratic", "--cv"},
       "kardelo-batch: quadratic trend removed: z = 4.245189516 - 0.003425267912 x - 0.02467071741 y + 6.027163953e-05 x^2 + "
       "6.326066793e-05 x y + 4.77767273e-05 y^2\n"},
      {"indicator3_sph_nmax16",
       {"--model", "spherical", "--nugget", "0.05", "--sill", "0.25", "--range", "60", "--cv", "--indicator", "3", "--neighbours", "16"},
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = base;
    args.insert(args.end(), c.args.begin(), c.args.end());
    ASSERT_EQ(Run(args), 0) << err_.str();
    EXPECT_EQ(err_.str(), c.stderr_text);
    // After the table and the curve: the rows, then the summary.
    const std::string& text = out_.str();
    const std::size_t curve = text.find("\n\ndistance,model\n"), rows_at = text.find("\n\nline,x,y,observed,predicted,variance,zscore\n"),
                      summary_at = text.find("\n\nstatistic,value\n");
    ASSERT_NE(rows_at, std::string::npos) << text;
    // If the curve is not found its position is npos, the largest value, and this comparison
    // fails. The order is therefore checked together with the presence of the curve.
    EXPECT_LT(curve, rows_at);
    EXPECT_LT(rows_at, summary_at);
    const auto rows = CsvFields(Block(text, "line,x,y,observed,predicted,variance,zscore"));
    const auto expected = FixtureRows("cv_gstat.csv", c.name);
    ASSERT_EQ(rows.size(), 80u);
    ASSERT_EQ(expected.size(), 80u);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      SCOPED_TRACE(i);
      ASSERT_EQ(rows[i].size(), 7u);
      EXPECT_EQ(rows[i][0], expected[i][0]);  // the line
      // observed, predicted, variance, zscore against gstat's columns 1..4
      for (std::size_t k = 0; k < 4; ++k) {
        // The fixture has the line first and then the four values; our rows have line, x and y
        // before them. Hence the offsets 1 and 3 for the same quantity.
        const double want = std::stod(expected[i][1 + k]);
        // The margin is relative for values above 1 and absolute below. A z-score or an error
        // close to 0 would otherwise be held to a margin close to 0.
        EXPECT_NEAR(std::stod(rows[i][3 + k]), want, 1e-9 * std::max(1.0, std::fabs(want))) << k;
      }
    }
    const auto summary = CsvFields(Block(text, "statistic,value"));
    // The fixture has one summary row per case. The call of at throws when the name is missing, so
    // a case cannot pass without its reference.
    const auto gstat = FixtureRows("cv_gstat_summary.csv", c.name).at(0);
    const char* names[] = {"mean_error", "rmse", "mean_squared_zscore", "mean_zscore", "correlation"};
    ASSERT_EQ(summary.size(), 5u);
    for (std::size_t k = 0; k < 5; ++k) {
      EXPECT_EQ(summary[k][0], names[k]);
      const double want = std::stod(gstat[k]);
      EXPECT_NEAR(std::stod(summary[k][1]), want, 1e-9 * std::max(1.0, std::fabs(want))) << names[k];
    }
  }
}

// The omnidirectional table by an independent pair loop over `values`:
// (pairs, semivariance) per class [(k-1) w, k w) below `max`.
std::vector<std::pair<std::int64_t, double>> PairLoop(const std::vector<std::array<double, 3>>& values, double w, int classes) {
  // Adds up counts and squared differences first and turns the sums into semivariances in a last
  // pass. It shares no code with the program, which is what makes agreement between the two worth
  // something.
  std::vector<std::pair<std::int64_t, double>> bins(static_cast<std::size_t>(classes), {0, 0.0});
  for (std::size_t i = 0; i < values.size(); ++i) {
    for (std::size_t j = i + 1; j < values.size(); ++j) {
      const double d = std::hypot(values[i][0] - values[j][0], values[i][1] - values[j][1]);
      // A distance on a class boundary belongs to the class above it: with w = 15, d = 30 gives k
      // = 2, the third class, [30, 45). Distances from the maximum on give an index past the end
      // and are passed over.
      const auto k = static_cast<std::size_t>(std::floor(d / w));
      if (k >= bins.size()) continue;
      bins[k].first += 1;
      bins[k].second += (values[i][2] - values[j][2]) * (values[i][2] - values[j][2]);
    }
  }
  // An empty class becomes 0 instead of a division by zero. Otherwise the sum is divided by twice
  // the number of pairs, which is the classical semivariance.
  for (auto& [n, sum] : bins) sum = n > 0 ? sum / (2.0 * static_cast<double>(n)) : 0.0;
  return bins;
}

// Prepares the values by hand, as residuals of a logarithm or as an indicator, runs the plain pair
// loop over them, and expects the same table from the program working on the original file.
TEST_F(BatchCommandTest, TheVariogramIsOfTheTransformedAndDetrendedValues) {
  std::vector<std::array<double, 3>> survey;
  {
    std::istringstream text(FileText(kCvData + "cv_survey.txt"));
    for (double x, y, z; text >> x >> y >> z;) survey.push_back({x, y, z});
  }
  // Reading stops at the first field that is no number. The count makes sure that the survey was
  // read to its end.
  ASSERT_EQ(survey.size(), 80u);
  // log(z) less R's lm trend; the indicator of z below 3.
  const auto lm = FixtureRows("cv_trend.csv", "log_linear");
  std::vector<std::array<double, 3>> residuals, indicators;
  for (const auto& [x, y, z] : survey) {
    // The three fixture rows are the intercept, the coefficient of x and the coefficient of y,
    // with the number in the second field.
    residuals.push_back({x, y, std::log(z) - (std::stod(lm[0][1]) + std::stod(lm[1][1]) * x + std::stod(lm[2][1]) * y)});
    // The comparison is strict: a value of exactly 3 gives 0.
    indicators.push_back({x, y, z < 3 ? 1.0 : 0.0});
  }
  const struct {
    std::vector<std::string> options;
    // A reference, so the vectors have to outlive the table; both are declared above it in the
    // same function.
    const std::vector<std::array<double, 3>>& values;
  } cases[] = {{{"--transform", "log", "--trend", "linear"}, residuals}, {{"--indicator=3"}, indicators}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options[0]);
    std::vector<std::string> args = {kCvData + "cv_survey.txt", "--bin", "15", "--max", "120"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    ASSERT_EQ(Run(args), 0) << err_.str();
    const auto rows = CsvFields(Block("\n" + out_.str(), ""));
    const auto expected = PairLoop(c.values, 15, 8);
    // The header and the eight classes of 120 / 15. The loop below therefore reads row k + 1 for
    // class k.
    ASSERT_EQ(rows.size(), 9u) << out_.str();
    for (std::size_t k = 0; k < 8; ++k) {
      SCOPED_TRACE(k);
      EXPECT_EQ(std::stoll(rows[k + 1][1]), expected[k].first);
      EXPECT_NEAR(std::stod(rows[k + 1][3]), expected[k].second, 1e-9 * expected[k].second);
    }
  }
}

// A fit of all the models can be cross-validated without naming one. The point list and the
// summary each get a file, and on standard output they are the last two blocks, with an empty line
// between them.
TEST_F(BatchCommandTest, CrossValidationBlocksGoToTheirOwnFiles) {
  const fs::path dir = folder_.Path() / "cv";
  fs::create_directories(dir);
  ASSERT_EQ(Run({kCvData + "cv_survey.txt", "--bin", "20", "--max", "100", "--fit-all", "--cv", "--neighbours", "12", "--out",
                 dir.string()}),
            0)
      << err_.str();
  const std::string cv = FileText(dir / "cv.csv"), summary = FileText(dir / "cv_summary.csv");
  // The first row is point 1 of the file, its coordinates and value in full digits. It is an
  // outside check on the columns, apart from the comparison of the files with standard output.
  EXPECT_EQ(cv.rfind("line,x,y,observed,predicted,variance,zscore\n1,189.80000000000001,140.69999999999999,4.7027000000000001,", 0), 0u)
      << cv;
  EXPECT_EQ(std::count(cv.begin(), cv.end(), '\n'), 81);
  EXPECT_EQ(summary.rfind("statistic,value\nmean_error,", 0), 0u) << summary;
  const std::string& text = out_.str();
  EXPECT_EQ(text.substr(text.size() - cv.size() - 1 - summary.size()), cv + "\n" + summary);
  EXPECT_EQ(text.find("distance,model"), std::string::npos) << "--fit-all writes no curve";
}

// Leave-one-out ordinary kriging of `points` (x, y, z) with every other
// point, written here apart from the program: the system of semivariances
// with its Lagrange row, solved by Gaussian elimination with partial
// pivoting. Per point: {prediction, kriging variance}.
std::vector<std::pair<double, double>> LeaveOneOutKriging(const std::vector<std::array<double, 3>>& points,
                                                          const std::function<double(double)>& gamma) {
  std::vector<std::pair<double, double>> out;
  // One point is left out at a time, so the system has n weights and one multiplier. At least two
  // points are needed for a weight to exist.
  const std::size_t n = points.size() - 1;
  for (std::size_t left = 0; left < points.size(); ++left) {
    std::vector<std::array<double, 3>> others;
    for (std::size_t j = 0; j < points.size(); ++j) {
      if (j != left) others.push_back(points[j]);
    }
    const auto distance = [](const std::array<double, 3>& a, const std::array<double, 3>& b) { return std::hypot(a[0] - b[0], a[1] - b[1]); };
    // An augmented matrix of n + 1 rows: the semivariances between the other points, a border of
    // ones that makes the weights add up to 1, and in the last column, n + 1, the right-hand side.
    std::vector<std::vector<double>> a(n + 1, std::vector<double>(n + 2, 0.0));
    for (std::size_t j = 0; j < n; ++j) {
      // The diagonal is 0, so the very first pivot would be 0 as well. The row exchange below is
      // needed for the elimination to work at all, not just for accuracy.
      for (std::size_t k = 0; k < n; ++k) a[j][k] = j == k ? 0.0 : gamma(distance(others[j], others[k]));
      a[j][n] = 1.0;
      a[n][j] = 1.0;
      a[j][n + 1] = gamma(distance(others[j], points[left]));
    }
    a[n][n + 1] = 1.0;
    for (std::size_t c = 0; c <= n; ++c) {
      std::size_t pivot = c;
      for (std::size_t r = c + 1; r <= n; ++r) {
        if (std::fabs(a[r][c]) > std::fabs(a[pivot][c])) pivot = r;
      }
      std::swap(a[c], a[pivot]);
      // Clears the column above the pivot as well as below it. When the loop is done the matrix is
      // diagonal, and each unknown is its right-hand side over its diagonal entry, without back
      // substitution.
      for (std::size_t r = 0; r <= n; ++r) {
        if (r == c) continue;
        // Taken before the inner loop, whose first step sets a[r][c] to zero. Columns to the left
        // of c are zero already in the pivot row and are left out.
        const double factor = a[r][c] / a[c][c];
        for (std::size_t k = c; k <= n + 1; ++k) a[r][k] -= factor * a[c][k];
      }
    }
    double prediction = 0.0, variance = 0.0;
    for (std::size_t j = 0; j <= n; ++j) {
      const double x = a[j][n + 1] / a[j][j];
      if (j < n) {
        prediction += x * others[j][2];
        // The variance is the sum of the weights times the semivariances to the point left out,
        // plus the multiplier. With a single other point at semivariance g the weight is 1 and the
        // multiplier g, so the variance is 2g.
        variance += x * gamma(distance(others[j], points[left]));
      } else {
        variance += x;  // the Lagrange multiplier
      }
    }
    out.push_back({prediction, variance});
  }
  return out;
}

// The points of cv_survey.txt, in file order.
std::vector<std::array<double, 3>> CvSurvey() {
  // Reads with the stream's own number parsing, apart from the program's reader. Index i is line i
  // + 1 of the file, which the tests rely on when they compare the line column.
  std::ifstream in(kCvData + "cv_survey.txt");
  std::vector<std::array<double, 3>> points;
  for (std::array<double, 3> p; in >> p[0] >> p[1] >> p[2];) points.push_back(p);
  return points;
}

// The climb of a structure from 0 to 1, to be multiplied by its partial sill. The spherical one
// reaches 1 at h = a and stays there; the exponential is at 1 - 1/e, about 0.632, at h = a and
// only approaches 1.
double Rise(const std::string& type, double h, double a) {
  if (type == "Spherical") return h < a ? 1.5 * h / a - 0.5 * std::pow(h / a, 3) : 1.0;
  if (type == "Exponential") return 1 - std::exp(-h / a);
  // A type without a formula here fails the test that asked for it; the 0 below is there to return
  // something.
  ADD_FAILURE() << "no formula here for " << type;
  return 0.0;
}

TEST_F(BatchCommandTest, CrossValidationKrigesWithTheNestedFit) {
  // The fit block's structures, read back as a model, predict what the cv
  // block says, by the kriging written above.
  ASSERT_EQ(Run({kCvData + "cv_survey.txt", "--bin", "15", "--max", "120", "--model", "Spherical+Exponential", "--fit", "--cv"}), 0)
      << err_.str();
  const auto structures = CsvFields(Block(out_.str(), "structure,model,partial_sill,range,angle,ratio,weighting,weighted_ss"));
  ASSERT_EQ(structures.size(), 3u) << out_.str();
  // Row 0 of the fit block is the nugget, with its value in the partial_sill column. Rows 1 and 2
  // are the structures, with type, partial sill and range in columns 1 to 3.
  const double nugget = std::stod(structures[0][2]);
  const auto gamma = [&](double h) {
    // The nugget counts for distances above 0 alone. The semivariance of a point with itself is 0,
    // and the kriging system needs it so. The structures add nothing at 0 either, as Rise gives 0
    // there.
    double value = h > 0 ? nugget : 0.0;
    for (std::size_t i = 1; i < structures.size(); ++i) value += std::stod(structures[i][2]) * Rise(structures[i][1], h, std::stod(structures[i][3]));
    return value;
  };
  const auto expected = LeaveOneOutKriging(CvSurvey(), gamma);
  const auto rows = CsvFields(Block(out_.str(), "line,x,y,observed,predicted,variance,zscore"));
  ASSERT_EQ(rows.size(), expected.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(std::stoll(rows[i][0]), static_cast<long long>(i + 1));
    EXPECT_NEAR(std::stod(rows[i][4]), expected[i].first, 1e-9 * (1 + std::fabs(expected[i].first)));
    // The margin adds 1 to the size of the value, so it is about 1e-9 for small numbers and
    // relative for large ones. The fitted parameters are read from text that keeps full precision,
    // and without that this margin could not be kept.
    EXPECT_NEAR(std::stod(rows[i][5]), expected[i].second, 1e-9 * (1 + std::fabs(expected[i].second)));
  }
}

// Held values come back digit for digit, while what is left free is fitted within --range-max. A
// second run holds the azimuth, which makes two directions enough for an anisotropy.
TEST_F(BatchCommandTest, HeldValuesStayAsGivenAndFittedRangesKeepToTheirBound) {
  const std::string file = std::string(KARDELO_SOURCE_DIR) + "/tests/core/data/anisotropic-field.txt";
  const std::string header = "structure,model,partial_sill,range,angle,ratio,weighting,weighted_ss";
  ASSERT_EQ(Run({file, "--bin", "25", "--max", "500", "--model", "Nug+Sph+Exp", "--fit", "--hold", "nugget=0.05,range2=400,sill1=0.3",
                 "--range-max", "150"}),
            0)
      << err_.str();
  const auto rows = CsvFields(Block(out_.str(), header));
  // Nug in --model is the nugget term and does not count as a structure. So sill1 belongs to Sph
  // in row 1 and range2 to Exp in row 2.
  ASSERT_EQ(rows.size(), 3u) << out_.str();
  EXPECT_EQ(rows[0][2], "0.050000000000000003") << "the nugget as given";
  EXPECT_EQ(rows[1][1] + rows[2][1], "SphericalExponential");
  EXPECT_EQ(rows[1][2], "0.29999999999999999") << "the partial sill as given";
  EXPECT_LE(std::stod(rows[1][3]), 150.0) << "a fitted range within --range-max";
  EXPECT_EQ(rows[2][3], "400") << "a held range may exceed the bound";

  // Two directions: with the azimuth held the ratio is fitted.
  ASSERT_EQ(Run({file, "--bin", "25", "--max", "500", "--model", "Sph", "--anisotropy", "--direction", "30,120", "--fit", "--hold",
                 "azimuth=30"}),
            0)
      << err_.str();
  const auto anisotropic = CsvFields(Block(out_.str(), header));
  ASSERT_EQ(anisotropic.size(), 2u);
  // The held angle is written as given. In the refused runs the same two directions without a held
  // angle are turned down, because they cannot tell azimuth and ratio apart.
  EXPECT_EQ(anisotropic[1][4], "30");
  EXPECT_NEAR(std::stod(anisotropic[1][5]), 0.4, 0.1) << "the field's ratio";
}

TEST_F(BatchCommandTest, GstatNamesAndTheNuggetTermNameTheSameModels) {
  const std::string file = std::string(KARDELO_SOURCE_DIR) + "/examples/zinc_soil.txt";
  ASSERT_EQ(Run({file, "--bin", "50", "--max", "500", "--model", "Spherical", "--fit"}), 0) << err_.str();
  // A copy, since the runs in the loop clear out_.
  const std::string full = out_.str();
  // Short names in either case, and a nugget term in front, must give the whole output of the full
  // name, from the table to the curve. Nug+Sph is a single model with a nugget and so gets the
  // plain fit block, not the one of nested models.
  for (const char* name : {"Sph", "sph", "Nug+Sph", "NUG+Sph"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(Run({file, "--bin", "50", "--max", "500", "--model", name, "--fit"}), 0) << err_.str();
    EXPECT_EQ(out_.str(), full);
  }
}

// Three things are checked on one given model: the curve against its formulas, the
// cross-validation against gstat and the solver of this test, and the text exported for gstat.
TEST_F(BatchCommandTest, AGivenNestedModelIsEvaluatedExportedAndCrossValidated) {
  // nugget 0.1 + 0.5 Sph(100) + 1 Exp(300), computed here from the formulas.
  ASSERT_EQ(Run({kCvData + "cv_survey.txt", "--bin", "15", "--max", "120", "--model", "Nug+Sph+Exp", "--nugget", "0.1", "--sill",
                 "0.5,1", "--range", "100,300", "--cv", "--export-model", "gstat"}),
            0)
      << err_.str();
  const auto curve = CsvFields(Block(out_.str(), "distance,model"));
  ASSERT_EQ(curve.size(), 101u);
  // At distance 0 the printed curve shows the nugget, 0.1, the value it starts from. The kriging
  // below uses 0 at distance 0 instead; the two must not be mixed up.
  EXPECT_EQ(curve[0][1], "0.10000000000000001");
  // Every seventh distance is enough to check both sides of the spherical range of 100, as the
  // curve runs to 120.
  for (std::size_t i = 1; i < curve.size(); i += 7) {
    const double h = std::stod(curve[i][0]);
    const double sph = h < 100 ? 1.5 * h / 100 - 0.5 * std::pow(h / 100, 3) : 1.0;
    EXPECT_NEAR(std::stod(curve[i][1]), 0.1 + 0.5 * sph + (1 - std::exp(-h / 300)), 1e-12) << h;
  }
  // The cross-validation: gstat's krige.cv of the same model
  // (scripts/gstat-cv-oracle.R), which the kriging written above matches too.
  const auto rows = CsvFields(Block(out_.str(), "line,x,y,observed,predicted,variance,zscore"));
  const auto gstat = FixtureRows("cv_gstat.csv", "nested_sph_exp_global");
  const auto here = LeaveOneOutKriging(CvSurvey(), [](double h) {
    return h > 0 ? 0.1 + 0.5 * Rise("Spherical", h, 100) + 1.0 * Rise("Exponential", h, 300) : 0.0;
  });
  ASSERT_EQ(rows.size(), 80u);
  ASSERT_EQ(gstat.size(), 80u);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(rows[i][0], gstat[i][0]);
    for (std::size_t k = 0; k < 4; ++k) {
      const double want = std::stod(gstat[i][1 + k]);
      EXPECT_NEAR(std::stod(rows[i][3 + k]), want, 1e-9 * std::max(1.0, std::fabs(want))) << k;
    }
    // Checks the solver itself against gstat: columns 2 and 3 of the fixture are prediction and
    // variance. That is what gives weight to the test of the nested fit, which has this solver as
    // its only reference.
    EXPECT_NEAR(here[i].first, std::stod(gstat[i][2]), 1e-9 * std::max(1.0, std::fabs(here[i].first)));
    EXPECT_NEAR(here[i].second, std::stod(gstat[i][3]), 1e-9 * std::max(1.0, here[i].second));
  }
  // The last structure is the outer vgm call, and the first one sits inside it with the nugget.
  // The cross-validation blocks come before the export.
  EXPECT_NE(out_.str().find("\n\nvgm(1, \"Exp\", 300, add.to = vgm(0.5, \"Sph\", 100, nugget = 0.10000000000000001))\n"), std::string::npos)
      << out_.str();
}

TEST_F(BatchCommandTest, PointsShowTheTransformedValues) {
  const std::string file = Write("3 0 100\n1 0 10\n2 0 0.1\n");
  ASSERT_EQ(Run({file, "--points", "--transform", "log10"}), 0) << err_.str();
  // The logarithms of 100, 10 and 0.1 are 2, 1 and -1. The rows come in order of x, though the
  // file began with x = 3.
  EXPECT_EQ(out_.str(), "x,y,z\n1,0,1\n2,0,-1\n3,0,2\n");
}

// Stderr says that the values were transformed, naming what is analysed.
TEST_F(BatchCommandTest, ATransformIsSaidOnStderr) {
  const std::string file = Write("0 0 1\n3 4 2\n6 1 5\n");
  ASSERT_EQ(Run({file, "--bin", "5", "--max", "10", "--transform", "log10"}), 0) << err_.str();
  EXPECT_EQ(err_.str(), "kardelo-batch: log10 transform applied to the values read: log10(z)\n");
}

// The cost has to be judged from the number of points and neighbours before any work is done. If
// the check were lost, this test would not fail quickly; it would try to run the full calculation.
TEST_F(BatchCommandTest, ACrossValidationBeyondItsBudgetIsRefusedBeforeItStarts) {
  // 60,000 points with every other as neighbour: 29 GB and about 2 x 60,000^3 / 3
  // operations, beyond the memory or the time a run may take on any
  // computer of today; the nearest 32 of each take moments.
  std::string content;
  for (int i = 0; i < 60000; ++i) {
    // The points form a grid of 300 by 200, so no two share a place; samples at one place are
    // refused for a reason of their own. The product with 7919 stays below 2^31 up to the last i,
    // about 475 million, and the remainder spreads the values over 0 to 100.
    content += std::to_string(i % 300) + " " + std::to_string(i / 300) + " " + std::to_string((i * 7919) % 101) + "\n";
  }
  const std::string file = Write(content);
  const std::vector<std::string> args = {file, "--bin", "5", "--max", "20", "--model", "spherical", "--nugget", "10", "--sill", "110",
                                         "--range", "50", "--cv"};
  EXPECT_EQ(Run(args), kBatchUsageError);
  // The refusal comes before the variogram table is printed, although that part of the run could
  // have been done.
  EXPECT_EQ(out_.str(), "");
  const std::string err = err_.str();
  EXPECT_NE(err.find("kardelo-batch: Cross-validation with all other points as neighbours would "), std::string::npos) << err;
  EXPECT_NE(err.find(" for 60,000 points"), std::string::npos) << err;
  const std::string advice = " Give --neighbours N (for example --neighbours 32) to krige each point from its N nearest points only.\n";
  ASSERT_GE(err.size(), advice.size());
  // The message must end in the advice. What stands between its start and the number of points is
  // left open, since it depends on whether memory or time is the limit that is met.
  EXPECT_EQ(err.substr(err.size() - advice.size()), advice);
  // The same command with the advice followed has to succeed, so the message recommends something
  // that works.
  std::vector<std::string> nearest = args;
  nearest.insert(nearest.end(), {"--neighbours", "32"});
  EXPECT_EQ(Run(nearest), 0) << err_.str();
  EXPECT_NE(out_.str().find("line,x,y"), std::string::npos);
}

// Looks for the options together with the form of their values, so the help has to say what they
// take and not merely that they exist.
TEST_F(BatchCommandTest, HelpExplainsCrossValidationTransformsAndTrends) {
  ASSERT_EQ(Run({"--help"}), 0);
  for (const char* word : {"--cv", "--neighbours N", "--radius R", "--transform log|log10", "--indicator T", "--trend linear|quadratic",
                           "cv.csv and cv_summary.csv", "mean_squared_zscore"}) {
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
  // The diagonal BC gives one pair, below the minimum of 2. Its count is still printed and the
  // semivariance alone is left out.
  EXPECT_EQ(rows[0], "-1,1,1,");
  const double north = (std::sqrt(3.0) + std::sqrt(6.0)) / 2;
  EXPECT_EQ(rows[1].rfind("0,1,2,", 0), 0u) << rows[1];
  // The first six characters are "0,1,2,", so the number begins at position 6. The cell holds AC
  // and BD, with the differences 3 and 6, and n is 2.
  EXPECT_NEAR(std::stod(rows[1].substr(6)), 0.5 * std::pow(north, 4) / (0.457 + 0.494 / 2), 1e-14);

  // Cells of 0.5 reach the maximum in two lags; --map-lags takes three.
  ASSERT_EQ(Run({file, "--bin", "1", "--max", "1", "--map", "--map-cell", "0.5"}), 0) << err_.str();
  const std::string half = out_.str();
  EXPECT_EQ(half.rfind("dx,dy,pairs,semivariance\n-1,1,1,2\n", 0), 0u) << half;
  // Two lags each way make 2 * 2 + 1 = 5 cells a side, 25 in all, and a header.
  EXPECT_EQ(std::count(half.begin(), half.end(), '\n'), 1 + 25);
  ASSERT_EQ(Run({file, "--bin", "1", "--max", "1", "--map", "--map-cell=0.5", "--map-lags=3"}), 0) << err_.str();
  const std::string wider = out_.str();
  // Three lags of 0.5 reach 1.5, beyond the longest separation of the square along either axis,
  // which is 1. The corner cell is therefore printed with 0 pairs. Its 7 * 7 = 49 cells are
  // counted below.
  EXPECT_EQ(wider.rfind("dx,dy,pairs,semivariance\n-1.5,1.5,0,\n", 0), 0u) << wider;
  EXPECT_EQ(std::count(wider.begin(), wider.end(), '\n'), 1 + 49);

  const fs::path dir = folder_.Path() / "out";
  fs::create_directories(dir);
  ASSERT_EQ(Run({file, "--bin", "1", "--max", "1", "--map", "--out", dir.string()}), 0) << err_.str();
  EXPECT_EQ(FileText(dir / "map.csv"), out_.str());
  // A map takes the place of the variogram table, in the folder as on standard output.
  EXPECT_FALSE(fs::exists(dir / "table.csv"));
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
    // getline drops the empty field after the last comma, so "0,0,0," gives three fields. Both
    // this and an empty fourth field count as no semivariance.
    const double gamma = fields.size() > 3 && !fields[3].empty() ? std::stod(fields[3]) : NAN;
    // Cells are keyed by whole numbers of cells, rounded, because the centres are decimals that
    // two programs may write with different last digits. With cells of 48.7 a centre at 146.1 is
    // cell 3.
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
  // The map's cell and its number of lags are given, so --bin and --max do not decide them here.
  // Both estimators are covered, one on each survey.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.gstat);
    ASSERT_EQ(Run({std::string(KARDELO_SOURCE_DIR) + "/" + c.file, "--bin", "50", "--max", "500", "--map", "--map-cell", c.cell,
                   "--map-lags", c.lags, "--estimator", c.estimator}),
              0)
        << err_.str();
    const auto ours = MapRows(out_.str(), std::stod(c.cell));
    const auto expected = MapRows(SourceText("tests/app/data/" + c.gstat), std::stod(c.cell));
    // Ten lags make 21 cells a side and 441 cells; eight make 17 and 289. Both maps must hold all
    // of them, the empty ones too.
    const std::size_t side = 2 * std::stoul(c.lags) + 1;
    ASSERT_EQ(ours.size(), side * side);
    ASSERT_EQ(expected.size(), side * side);
    long pairs = 0;
    for (const auto& [cell, row] : expected) {
      SCOPED_TRACE(::testing::Message() << "cell (" << cell.first << ", " << cell.second << ")");
      const auto& [count, gamma] = ours.at(cell);
      ASSERT_EQ(count, row.first);
      pairs += count;
      // Both sides have to agree on which cells have no semivariance. NaN compares unequal to
      // itself, so those cells are settled here and kept out of the comparison below.
      ASSERT_EQ(std::isnan(gamma), std::isnan(row.second));
      if (!std::isnan(gamma)) {
        EXPECT_NEAR(gamma, row.second, 1e-12 * row.second);
      }
    }
    // Guards against a run in which both maps are nearly empty and would agree about nothing.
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
    // Both orders of a pair are visited, so it counts in two opposite cells, as it does in the
    // printed map.
    for (std::size_t j = 0; j < points.size(); ++j) {
      if (i == j) continue;
      const double qx = (points[i][0] - points[j][0]) / cell, qy = (points[i][1] - points[j][1]) / cell;
      const long a = std::lround(qx), b = std::lround(qy);
      // A separation of 3 with cells of 2 is 1.5 cells and goes to 2; -3 goes to -2, so opposite
      // lags land in opposite cells. At 5.5 the result is 6, past the fifth lag, and the pair is
      // left out.
      if (std::labs(a) <= lags && std::labs(b) <= lags) ++kardelo[{a, b}];
      // By gstat's rule 1.5 becomes 2 in x but 1 in y, and -1.5 becomes -1 in x but -2 in y. The
      // edge at 5.5 is let in, and the clamp puts the 6 that x gives back into cell 5.
      if (std::fabs(qx) <= lags + 0.5 && std::fabs(qy) <= lags + 0.5) {
        ++gstat[{std::clamp(static_cast<long>(std::floor(qx + 0.5)), -lags, lags),
                 std::clamp(static_cast<long>(std::ceil(qy - 0.5)), -lags, lags)}];
      }
    }
  }
  // No cell size is given. The defaults from --bin 2 and --max 10 are cells of 2 and five lags
  // each way, 11 * 11 = 121 cells, the same as lags and cell above.
  ASSERT_EQ(Run({std::string(KARDELO_SOURCE_DIR) + "/tests/app/data/half_cells.txt", "--bin", "2", "--max", "10", "--map"}), 0)
      << err_.str();
  const auto ours = MapRows(out_.str(), cell);
  const auto theirs = MapRows(SourceText("tests/app/data/half_cells_gstat_map.csv"), cell);
  ASSERT_EQ(ours.size(), 121u);
  ASSERT_EQ(theirs.size(), 121u);
  int differ = 0;
  for (const auto& [at, row] : ours) {
    SCOPED_TRACE(::testing::Message() << "cell (" << at.first << ", " << at.second << ")");
    // Asking for a cell that the loop above did not count adds it with 0, which is the right
    // expectation for an empty cell.
    EXPECT_EQ(row.first, kardelo[at]);
    // The model of gstat's rounding is checked against gstat's own map. The differences counted
    // below are thus explained by the rounding rule, cell by cell.
    EXPECT_EQ(theirs.at(at).first, gstat[at]);
    EXPECT_EQ(row.first, ours.at({-at.first, -at.second}).first) << "point-symmetric";
    differ += row.first != theirs.at(at).first;
  }
  // If the data had no lags on half cells both maps would agree and this test would show nothing;
  // the count makes sure that the two rules really part.
  EXPECT_GT(differ, 50) << "gstat's map is not point-symmetric on such data";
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
std::vector<BinRow> PairLoopRows(const std::vector<Point3>& points, double width, std::size_t bins) {
  // Like PairLoop above, but with the mean distance as well. While the pairs are visited,
  // mean_distance holds the sum of the distances and squares the sum of the squared differences.
  std::vector<BinRow> rows(bins);
  std::vector<double> squares(bins, 0.0);
  for (std::size_t i = 0; i < points.size(); ++i) {
    for (std::size_t j = i + 1; j < points.size(); ++j) {
      const double d = std::sqrt((points[i].x - points[j].x) * (points[i].x - points[j].x) + (points[i].y - points[j].y) * (points[i].y - points[j].y));
      // The class index is the whole part of d / width: with width 100, a distance of 250 is k =
      // 2, printed by the program as bin 300.
      const auto k = static_cast<std::size_t>(std::floor(d / width));
      if (k >= bins) continue;
      ++rows[k].pairs;
      rows[k].mean_distance += d;
      squares[k] += (points[i].z - points[j].z) * (points[i].z - points[j].z);
    }
  }
  // Turns the sums into means in a separate pass, once the counts are complete. Classes without
  // pairs keep their zeros and avoid a division by zero.
  for (std::size_t k = 0; k < bins; ++k) {
    if (rows[k].pairs == 0) continue;
    rows[k].mean_distance /= static_cast<double>(rows[k].pairs);
    rows[k].semivariance = squares[k] / (2.0 * static_cast<double>(rows[k].pairs));
  }
  return rows;
}

// The rows of kardelo-batch's table (bin,pairs,mean_distance,semivariance).
std::vector<BinRow> TableRows(const std::string& csv) {
  // Stops at the first empty line, so blocks that follow the table are not read. It expects the
  // four plain columns; a table with directions has another column in front and would be misread.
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
    // An empty class has no mean distance and no semivariance: 0 as the pair loop gives.
    rows.push_back({std::stoll(pairs), distance.empty() ? 0.0 : std::stod(distance), gamma.empty() ? 0.0 : std::stod(gamma)});
  }
  return rows;
}

void ExpectRows(const std::vector<BinRow>& read, const std::vector<BinRow>& expected) {
  // ASSERT leaves this helper alone and not the test that called it. It is still needed here,
  // since the loop reads both vectors by the same index.
  ASSERT_EQ(read.size(), expected.size());
  for (std::size_t k = 0; k < read.size(); ++k) {
    SCOPED_TRACE("bin " + std::to_string(k + 1));
    // Counts must be equal. Distances and semivariances may differ by the rounding of sums taken
    // in another order, and so have a relative margin of 1e-12.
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
  // The fourth number, the id, is read and dropped. Had the loop asked for three numbers, the ids
  // would have become the x of the next point.
  for (double x, y, z, id; in >> x >> y >> z >> id;) points.push_back({x, y, z});
  ASSERT_EQ(points.size(), 155u);
  const std::vector<BinRow> expected = PairLoopRows(points, 100, 15);
  // gstat's first class (variogram(zinc ~ 1, ~x + y, meuse, width = 100)): 52 pairs, 37,096.27.
  EXPECT_EQ(expected[0].pairs, 52);
  // Ties the loop of this test to gstat before the program is compared with it. The number of
  // pairs and the semivariance of one class are enough to show that it forms the classes in the
  // same way.
  EXPECT_NEAR(expected[0].semivariance, 37096.269230769234, 1e-9);

  ASSERT_EQ(Run({data + "meuse_zinc_id.tsv", "--bin", "100", "--max", "1500"}), 0) << err_.str();
  ExpectRows(TableRows(out_.str()), expected);
  EXPECT_EQ(err_.str(),
            "kardelo-batch: Read as a table, tab-separated, no names (line 1 holds more than three fields): x = column 1, y = column 2, "
            "value = column 3; 155 points, 0 rows skipped.\n");
  // The column is asked for as ZINC and found as zinc, so names match in any case. The numbers
  // must be those of the tab file, though the value is in column 7 here.
  ASSERT_EQ(Run({data + "meuse_write_csv.csv", "--bin", "100", "--max", "1500", "--z", "ZINC"}), 0) << err_.str();
  ExpectRows(TableRows(out_.str()), expected);
  EXPECT_EQ(err_.str(),
            "kardelo-batch: Read as a table, comma-separated, names on line 1: x = x (column 2), y = y (column 3), value = zinc "
            "(column 7); 155 points, 0 rows skipped.\n");
  // om has two NA: their rows are left out and named.
  ASSERT_EQ(Run({data + "meuse_write_csv.csv", "--points", "--z", "10"}), 0);
  const std::string listed = out_.str();
  // The header and 153 points: of the 155 rows, the two without a value in column 10 are gone.
  // Columns may be chosen by number as well as by name.
  EXPECT_EQ(std::count(listed.begin(), listed.end(), '\n'), 154);
  EXPECT_NE(err_.str().find("153 points, 2 rows skipped (the first, line 43: om is missing)"), std::string::npos) << err_.str();
}

// Writes a number with `decimals` decimals and `mark` as decimal mark.
std::string Decimal(double value, int decimals, char mark = '.') {
  char buffer[64];
  // Rounds to the given number of decimals, so the text may differ from the double it came from.
  // Expected results have to be computed from the text read back, as KeptPoints does.
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
  std::string text = buffer;
  std::replace(text.begin(), text.end(), '.', mark);
  return text;
}

// A survey as files practitioners have: each row a place and a value as
// written (three decimals), and whether the file marks the value missing.
struct SurveyRow {
  // Places and values are kept as text, so the files in different formats hold the same digits,
  // and the expected points are parsed from those digits too.
  std::string x, y, z;
  bool missing;
};

std::vector<SurveyRow> SurveyRows() {
  std::vector<SurveyRow> rows;
  // Fixed formulas and no random numbers, so a failure can be repeated. The values lie between 10
  // and 30 and the coordinates are not negative, so none can be mistaken for the codes -99 and
  // -999. Rows 4, 13, 22, 31, 40, 49 and 58 are marked missing, 7 of 60.
  for (int i = 0; i < 60; ++i) {
    const double x = std::fmod(i * 37.137, 101.3), y = std::fmod(i * 53.911, 97.1), z = 20 + 10 * std::sin(i * 0.7);
    rows.push_back({Decimal(x, 3), Decimal(y, 3), Decimal(z, 3), i % 9 == 4});
  }
  return rows;
}

// The points a careful reader takes from the rows: the missing left out.
std::vector<Point3> KeptPoints(const std::vector<SurveyRow>& rows) {
  std::vector<Point3> points;
  // Parses the rounded text and not the formula's result. These 53 points are what a reader should
  // get from any of the files made from the rows.
  for (const SurveyRow& row : rows) {
    if (!row.missing) points.push_back({std::stod(row.x), std::stod(row.y), std::stod(row.z)});
  }
  return points;
}

std::string Comma(std::string text) {
  std::replace(text.begin(), text.end(), '.', ',');
  return text;
}

// Adds runs that read standard input, for the tests of file formats. Standard input is replaced
// for one run by the reading end of a pipe and then put back.
class BatchFormatTest : public BatchCommandTest {
 protected:
  // Runs with `input` as standard input.
  int RunWithInput(const std::vector<std::string>& args, const std::string& input) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    // The whole input is written before the run starts to read. It has to fit into the pipe's
    // buffer, 64 KiB on Linux by default, or this call would wait for a reader that does not exist
    // yet. The inputs used here are a few kilobytes.
    EXPECT_EQ(write(fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    // The reader sees the end of the input once no writing end is open, so this has to happen
    // before the run.
    close(fds[1]);
    // A second descriptor keeps the real standard input open while dup2 puts the pipe in its
    // place.
    const int saved = dup(STDIN_FILENO);
    dup2(fds[0], STDIN_FILENO);
    close(fds[0]);
    // The end-of-file mark of stdin stays set from an earlier run and would make the next one look
    // empty. It is cleared before the run and again after it.
    clearerr(stdin);
    const int status = Run(args);
    dup2(saved, STDIN_FILENO);
    close(saved);
    clearerr(stdin);
    return status;
  }
};

// Writes one survey in six formats and expects one and the same table from each, the table of the
// pair loop. The message on standard error then shows that the program got there by recognizing
// the format.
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
    // The first column has an empty name and holds row numbers. NA appears in two columns: in zinc
    // it removes the row, while in landuse, which takes no part in the analysis, it must not.
    r_csv += "\"" + id + "\"," + r.x + "," + r.y + "," + (r.missing ? "NA" : r.z) + "," + (i % 4 == 0 ? "NA" : "\"Ah\"") + "\n";
    // The remark in every fifth row has a semicolon inside its quotes, which must not be taken for
    // the end of a field. A missing value is simply left empty here.
    spreadsheet += Comma(r.x) + ";" + Comma(r.y) + ";" + (r.missing ? "" : Comma(r.z)) + ";" + (i % 5 == 0 ? "\"am Weg; feucht\"" : "") + "\r\n";
    geoeas += "  " + r.x + "  " + r.y + "  " + (r.missing ? "-999" : r.z) + "  " + id + "\n";
    tab_id += id + "\t" + r.x + "\t" + r.y + "\t" + (r.missing ? "NaN" : r.z) + "\n";
    wide += r.x + " " + r.y + " " + (r.missing ? "NA" : r.z) + (i % 3 == 1 ? " " + id : "") + "\n";
    // Two codes for missing, and one of them in a coordinate: even rows have -99 as x, odd ones
    // -999 as z. A code has to remove the row in whichever of the columns it stands.
    classic_codes += (r.missing && i % 2 == 0 ? "-99" : r.x) + "," + r.y + "," + (r.missing && i % 2 == 1 ? "-999" : r.z) + "\n";
  }
  const std::vector<BinRow> expected = PairLoopRows(KeptPoints(rows), 10, 10);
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
    // Files are written under one name, one after the other. The name "-" stands for standard
    // input.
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
  // With semicolons between the fields, the comma in 2,5 can mark a decimal, and the value is 2.5.
  // The delimiter's name is accepted in capitals.
  ASSERT_EQ(RunWithInput({"-", "--points", "--delimiter", "SEMICOLON"}, "1;2,5;3\n"), 0) << err_.str();
  EXPECT_EQ(out_.str(), "x,y,z,line\n1,2.5,3,1\n");
}

// The last name is 2020, which would pass for a value. The row is still taken as names, and the
// column is called 2020 in the message.
TEST_F(BatchFormatTest, ANamesRowWhoseLastNameLooksLikeANumberIsNoPoint) {
  // The table of PrintsOneRowPerBin; read as a point, the names would add (0, 0, 2020).
  const std::string file = Write("x\ty\t2020\n6\t8\t7\n0\t0\t1\n3\t4\t3\n");
  ASSERT_EQ(Run({file, "--bin", "5", "--max", "10"}), 0) << err_.str();
  EXPECT_EQ(out_.str(),
            "bin,pairs,mean_distance,semivariance\n"
            "5,0,,\n"
            "10,2,5,5\n");
  EXPECT_EQ(err_.str(),
            "kardelo-batch: Read as a table, tab-separated, names on line 1: x = x (column 1), y = y (column 2), value = 2020 "
            "(column 3); 3 points, 0 rows skipped.\n");
}

TEST_F(BatchFormatTest, AClassicRowWithAMissingOrTextFieldIsSkippedAndNamed) {
  ASSERT_EQ(RunWithInput({"-", "--points"}, "1 2 3\n4 5 NA\n7 8 9\n"), 0) << err_.str();
  EXPECT_EQ(out_.str(), "x,y,z\n1,2,3\n7,8,9\n");
  EXPECT_EQ(err_.str(), "kardelo-batch: Read as x, y, z columns; 2 points, 1 row skipped (the first, line 2: z is missing).\n");
  // Two ways to lose a row: nothing where z should be, and the word inf, which is not accepted as
  // a number. The message counts both rows as skipped, names the first, and adds where the text
  // stands.
  ASSERT_EQ(RunWithInput({"-", "--points"}, "1 2 3\n4 5 \n7 8 inf\n9 9 9\n"), 0) << err_.str();
  EXPECT_EQ(out_.str(), "x,y,z\n1,2,3\n9,9,9\n");
  EXPECT_EQ(err_.str(),
            "kardelo-batch: Read as x, y, z columns; 2 points, 2 rows skipped (the first, line 2: z is missing; 1 row holds text, on "
            "line 3: 'inf' in z is not a number).\n");
}

TEST_F(BatchFormatTest, CommasThatMayMarkDecimalsOrThousandsAreRefusedUntilTheMarkIsGiven) {
  // Numbers a binary double holds either way, so that both readings print exactly.
  const std::string file = Write("x\ty\tzinc\n181,125\t333,500\t1,250\n181,250\t333,625\t1,375\n181,375\t333,750\t640\n");
  // Every comma in the file has exactly three digits after it, so both readings fit all the
  // numbers. The run is refused instead of choosing one, because the coordinates would differ by a
  // factor of 1,000.
  EXPECT_EQ(Run({file, "--bin", "100", "--max", "500"}), kBatchUsageError);
  EXPECT_EQ(err_.str(),
            "kardelo-batch: \"" + file + "\": in column 1 (x), numbers such as 181,125 may have a decimal comma (181.125) or a "
            "thousands separator (181125); give --decimal comma or --decimal point\n");
  EXPECT_EQ(out_.str(), "");
  // With --decimal point the commas separate thousands and 181,125 is 181125. The 640 has no comma
  // and is the same in both readings.
  ASSERT_EQ(Run({file, "--points", "--decimal", "point"}), 0) << err_.str();
  EXPECT_EQ(out_.str(), "x,y,z,line\n181125,333500,1250,2\n181250,333625,1375,3\n181375,333750,640,4\n");
  EXPECT_NE(err_.str().find("tab-separated with thousands separators,"), std::string::npos) << err_.str();
  ASSERT_EQ(Run({file, "--points", "--decimal=COMMA"}), 0) << err_.str();
  EXPECT_EQ(out_.str(), "x,y,z,line\n181.125,333.5,1.25,2\n181.25,333.625,1.375,3\n181.375,333.75,640,4\n");
  EXPECT_NE(err_.str().find("tab-separated with decimal commas,"), std::string::npos) << err_.str();
}

TEST_F(BatchFormatTest, InputThatGivesNoPointIsAnErrorWithItsReason) {
  // Puts a zero byte after each character, which is how plain Latin text looks in little-endian
  // UTF-16, without the mark that would announce it.
  std::string utf16;
  for (const char c : std::string("x y z\r\n1 2 3\r\n4 5 6\r\n")) {
    utf16 += c;
    utf16 += '\0';
  }
  const std::string empty = folder_.Write("empty.txt", "");
  const std::string names = folder_.Write("names.csv", "x,y,zinc\n");
  // The binary case gives its length, 17, because the text has zero bytes in it and would
  // otherwise end at the first. Its opening literal is cut in two after the escape, since the E
  // that follows would be read as a further hexadecimal digit.
  const struct {
    std::string what;
    std::vector<std::string> args;
    std::string input;
    std::string error;
  } cases[] = {
      {"an empty file", {empty, "--bin", "1", "--max", "5"}, "", "\"" + empty + "\" is empty"},
      {"empty standard input", {"-", "--bin", "1", "--max", "5"}, "", "\"standard input\" is empty"},
      {"names without data", {names, "--points"}, "", "\"" + names + "\" holds names but no data"},
      {"no row with a value", {"-", "--bin", "1", "--max", "5"}, "1 2 NA\n3 4 NA\n5 6 NA\n",
       "no point read from \"standard input\": read as x, y, z columns; 0 points, 3 rows skipped (the first, line 1: z is missing)"},
      {"binary on standard input", {"-", "--points"}, std::string("\x7f" "ELF\x02\x01\x01\0\0\0\n1 2 3\n", 17),
       "\"standard input\" is not a text file (it holds binary data, as an image, a workbook or an archive does), so it cannot be "
       "read as samples."},
      {"UTF-16 without a byte-order mark", {"-", "--points"}, utf16,
       "\"standard input\" is UTF-16 text, which cannot be read as samples; save it as UTF-8 text (in a spreadsheet: CSV UTF-8)."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The first argument decides how the case runs: "-" takes the input through the pipe, a path
    // is read from disk.
    EXPECT_EQ(c.args[0] == "-" ? RunWithInput(c.args, c.input) : Run(c.args), kBatchUsageError);
    EXPECT_EQ(err_.str(), "kardelo-batch: " + c.error + "\n");
    EXPECT_EQ(out_.str(), "");
  }
}

TEST_F(BatchFormatTest, EveryAnalysisTakesTheTablesPointsAsItTakesAClassicFiles) {
  // The cross-validation survey, as x-y-z lines and as a table with names,
  // an id, a text column and a missing row: each analysis gives the same
  // output, the table's file lines one further down.
  const std::string classic_text = FileText(kCvData + "cv_survey.txt");
  std::istringstream lines(classic_text);
  // The table puts an id and a text column before the coordinates, so a reader that simply took
  // the first three columns would go wrong.
  std::string table_text = "id,soil,x,y,zinc\n";
  int id = 0;
  for (double x, y, z; lines >> x >> y >> z;) {
    table_text += std::to_string(++id) + ",clay," + CsvNumber(x) + "," + CsvNumber(y) + "," + CsvNumber(z) + "\n";
  }
  table_text += std::to_string(++id) + ",sand,1,2,NA\n";
  const std::string classic = folder_.Write("survey.txt", classic_text);
  const std::string table = folder_.Write("survey.csv", table_text);
  const std::vector<std::vector<std::string>> runs = {
      {"--bin", "20", "--max", "100", "--map"},
      {"--bin", "20", "--max", "100", "--fit-all", "--cv", "--neighbours", "12"},
      {"--bin", "20", "--max", "100", "--transform", "log", "--trend", "linear", "--model", "exponential", "--fit"},
      {"--points"},
  };
  for (const std::vector<std::string>& run : runs) {
    SCOPED_TRACE(run[run.size() - 1]);
    std::vector<std::string> args = {classic};
    args.insert(args.end(), run.begin(), run.end());
    // The output is copied before the table's run replaces it. The same arguments are used again
    // with the other file in the first place.
    ASSERT_EQ(Run(args), 0) << err_.str();
    const std::string classic_out = out_.str();
    args[0] = table;
    ASSERT_EQ(Run(args), 0) << err_.str();
    EXPECT_NE(err_.str().find("Read as a table, comma-separated, names on line 1: x = x (column 3), y = y (column 4), value = zinc "
                              "(column 5); 80 points, 1 row skipped (the first, line 82: zinc is missing)."),
              std::string::npos)
        << err_.str();
    std::string table_out = out_.str();
    if (run[0] == "--points") {
      // x,y,z,line: the table's listing adds each point's file line.
      std::istringstream listed(table_out);
      table_out.clear();
      // Cuts off the last field of each row, the header's "line" included, which leaves the three
      // columns of the classic list.
      for (std::string line; std::getline(listed, line);) table_out += line.substr(0, line.rfind(',')) + "\n";
    }
    // The line column of a cross-validation differs between the two files, so its rows are
    // compared one at a time. The other outputs are compared as a whole below.
    if (classic_out.find("line,x,y,observed") != std::string::npos) {
      const std::vector<std::string> a = Block(classic_out, "line,x,y,observed,predicted,variance,zscore");
      const std::vector<std::string> b = Block(table_out, "line,x,y,observed,predicted,variance,zscore");
      ASSERT_EQ(a.size(), b.size());
      for (std::size_t i = 0; i < a.size(); ++i) {
        // stoi reads up to the first comma, which is the line. The names row puts each point of
        // the table one line further down, and the rest of the row must be identical.
        EXPECT_EQ(std::stoi(b[i]), std::stoi(a[i]) + 1);
        EXPECT_EQ(b[i].substr(b[i].find(',')), a[i].substr(a[i].find(',')));
      }
      // What comes before and after the block of points, the fits and the summary, does not
      // mention lines and has to be the same text.
      EXPECT_EQ(table_out.substr(0, table_out.find("line,x,y,observed")), classic_out.substr(0, classic_out.find("line,x,y,observed")));
      EXPECT_EQ(table_out.substr(table_out.find("statistic,value")), classic_out.substr(classic_out.find("statistic,value")));
      continue;
    }
    EXPECT_EQ(table_out, classic_out);
  }
}

}  // namespace
}  // namespace kardelo

namespace kardelo {
namespace {

// Four points close together and one far away. Bin 2 of --bin 5 --max 10
// holds, by hand: 1-2 and 1-4 and 2-3 at 5, 3-4 at sqrt(45); 1-3 lies 10
// apart (not below the maximum), 2-4 sqrt(10) (bin 1).
constexpr const char* kFivePoints = "0 0 1\n3 4 3\n6 8 7\n0 5 2\n100 100 50\n";

TEST_F(BatchCommandTest, CloudPrintsThePairsOfOneBinByFileLine) {
  const std::string file = Write(kFivePoints);
  ASSERT_EQ(Run({file, "--bin", "5", "--max", "10", "--cloud", "2"}), 0) << err_.str();
  // A pair is named by the lines of its two points, the lower one first. The last one joins (6, 8)
  // and (0, 5): the distance is the root of 36 + 9, and the half squared difference is (7 - 2)² /
  // 2 = 12.5. The point at (100, 100) has no partner within the bin.
  EXPECT_EQ(out_.str(),
            "line_i,line_j,distance,half_squared_difference\n"
            "1,2,5,2\n"
            "1,4,5,0.5\n"
            "2,3,5,8\n"
            "3,4,6.7082039324993694,12.5\n");
  EXPECT_EQ(err_.str(), "");

  // North within 10°: only 1-4 (straight north); 1-2 and 2-3 lie 36.9° off, 3-4 63.4°.
  ASSERT_EQ(Run({file, "--bin", "5", "--max", "10", "--cloud", "2", "--direction", "0", "--tolerance", "10"}), 0) << err_.str();
  EXPECT_EQ(out_.str(), "line_i,line_j,distance,half_squared_difference\n1,4,5,0.5\n");

  // Lines keep their numbers when others are left out.
  ASSERT_EQ(Run({file, "--bin", "5", "--max", "10", "--cloud", "2", "--exclude", "2,9-10"}), 0) << err_.str();
  // Without point 2 the pairs 1-2 and 2-3 are gone, and 3-4 is still called 3-4: points are not
  // renumbered.
  EXPECT_EQ(out_.str(), "line_i,line_j,distance,half_squared_difference\n1,4,5,0.5\n3,4,6.7082039324993694,12.5\n");
  // The file has five lines, so 9-10 match nothing. This is noted and the run goes on; the note
  // protects the user from a slip that would otherwise stay unseen.
  EXPECT_EQ(err_.str(),
            "kardelo-batch: --exclude: 1 point left out (line 2)\n"
            "kardelo-batch: --exclude: lines 9-10 hold no point of the file\n");

  // The folder holds the sample file as well, and the cloud is written beside it.
  ASSERT_EQ(Run({file, "--bin", "5", "--max", "10", "--cloud", "2", "--out", folder_.Path().string()}), 0) << err_.str();
  std::ifstream saved(folder_.Path() / "cloud.csv");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(saved), {}), out_.str());
}

// Leaving lines out with --exclude must equal removing them from the file by hand. Fits, a map and
// the list of points are compared as whole texts, which works because none of them prints the
// lines of a classic file.
TEST_F(BatchCommandTest, ExcludedLinesGiveTheAnalysisOfTheFileWithoutThem) {
  std::ifstream source(std::string(KARDELO_SOURCE_DIR) + "/examples/zinc_soil.txt");
  std::string whole, reduced;
  int line = 0;
  for (std::string text; std::getline(source, text);) {
    ++line;
    whole += text + "\n";
    // Drops 3, 17 and 42 to 45, six lines, the same that --exclude names below.
    if (line != 3 && line != 17 && (line < 42 || line > 45)) reduced += text + "\n";
  }
  const std::string whole_file = folder_.Write("whole.txt", whole);
  const std::string reduced_file = folder_.Write("reduced.txt", reduced);
  const std::vector<std::vector<std::string>> analyses = {
      {"--bin", "50", "--max", "500", "--fit-all", "--direction", "0,90"},
      {"--bin", "50", "--max", "500", "--map", "--map-lags", "3"},
      {"--points"},
  };
  for (const std::vector<std::string>& analysis : analyses) {
    SCOPED_TRACE(analysis[0] == "--points" ? "points" : analysis.back());
    std::vector<std::string> args = {reduced_file};
    args.insert(args.end(), analysis.begin(), analysis.end());
    ASSERT_EQ(Run(args), 0) << err_.str();
    const std::string expected = out_.str();
    args[0] = whole_file;
    // The lines are given out of order on purpose. The message lists them sorted, with the range
    // kept together.
    args.insert(args.end(), {"--exclude", "42-45,17,3"});
    ASSERT_EQ(Run(args), 0) << err_.str();
    EXPECT_EQ(out_.str(), expected);
    // The first message is compared and the rest of standard error is left open, since a fit may
    // add notes of its own.
    EXPECT_EQ(err_.str().substr(0, err_.str().find('\n')), "kardelo-batch: --exclude: 6 points left out (lines 3,17,42-45)");
  }
}

// A run that is refused: the file it reads, its arguments and all it says
// on standard error. "{file}" in the arguments and the message stands for
// the file's path, "{missing}" for one that does not exist.
struct Refusal {
  std::string FileName;
  std::string Content;
  std::vector<std::string> Args;
  std::string Error;
};

// Rows that read one file and begin with the same arguments; each message
// is one line after the program's name.
void AddRefusals(std::vector<Refusal>& table, const std::string& name, const std::string& content, const std::vector<std::string>& base,
                 const std::vector<std::pair<std::vector<std::string>, std::string>>& rows) {
  for (const auto& [extra, message] : rows) {
    // The program's name and the newline are added here, so the rows below hold the bare message.
    // A refusal that prints more than one line cannot be built this way and is added to the table
    // directly.
    Refusal refusal{name, content, base, "kardelo-batch: " + message + "\n"};
    // The common arguments come first and those of the row after them. A row can therefore add
    // options to a complete command but not replace one, since an option given twice is refused
    // for that reason.
    refusal.Args.insert(refusal.Args.end(), extra.begin(), extra.end());
    table.push_back(std::move(refusal));
  }
}

// Builds the table by topic. The common arguments of a group make a command that would run, or are
// empty where the rows are about missing basics, so that the reason for a refusal lies in what its
// row adds. Messages are compared whole; changing a wording in the program means changing it here.
std::vector<Refusal> Refusals() {
  std::vector<Refusal> t;
  const std::string two_points = "0 0 1\n3 4 2\n";
  const std::vector<std::string> bin5 = {"{file}", "--bin", "5", "--max", "10"};
  const std::vector<std::string> bin1 = {"{file}", "--bin", "1", "--max", "2"};
  // Fits.
  AddRefusals(t, "points.txt", two_points, bin5, {
      {{"--fit"}, "--fit needs --model (or use --fit-all)"},
      {{"--model", "Linear", "--fit", "wls"},
       "unknown weighting 'wls' (npairs/h2, npairs, ols or cressie)"},
      {{"--fit-all", "--min-pairs", "0"}, "--min-pairs needs a whole number of at least 1"},
      {{"--fit-all", "--fix-nugget", "-1"}, "the fixed nugget must not be negative"},
      {{"--min-pairs", "3"}, "--fix-nugget and --min-pairs need --fit or --fit-all"},
      {{"--model", "Linear", "--fit", ""},
       "unknown weighting '' (npairs/h2, npairs, ols or cressie)"},
      {{"--model", "Linear", "--range", "-1"}, "the range must not be negative"},
  });
  // Nested models, holds and exports.
  AddRefusals(t, "points.txt", two_points, bin5, {
      {{"--model", "Spherical+Power", "--fit"}, "Power and Linear stand alone: a nested --model joins Spherical, Exponential and Gaussian"},
      {{"--model", "Spherical+Foo", "--fit"}, "unknown model 'Foo' in --model (Spherical, Exponential or Gaussian)"},
      {{"--model", "Spherical+Spherical+Spherical+Spherical", "--fit"}, "--model takes at most 3 structures"},
      {{"--model", "Spherical+Gaussian"}, "a nested model without --fit needs --sill and --range with one value per structure (2)"},
      {{"--model", "Spherical+Gaussian", "--fit-all"}, "--fit-all fits the single isotropic models; fit a nested or anisotropic model with --fit"},
      {{"--model", "Spherical+Gaussian", "--fit", "--range", "3"},
       "--nugget, --sill and --range give a model as it is; --fit fits it (--hold keeps values as given)"},
      {{"--model", "Spherical", "--fit", "--anisotropy"},
       "--anisotropy needs at least two directions in --direction (three or more tell the ratio and the azimuth apart)"},
      {{"--model", "Spherical", "--fit", "--anisotropy", "--direction", "0"},
       "--anisotropy needs at least two directions in --direction (three or more tell the ratio and the azimuth apart)"},
      {{"--model", "Linear", "--fit", "--anisotropy", "--direction", "0,90"}, "Power and Linear take no anisotropy"},
      {{"--model", "Sph+Sph", "--fit", "--hold", "nugget=0.1,sil1=2"},
       "unknown parameter 'sil1' in --hold (nugget, sill1, range1, sill2, range2, sill3, range3, azimuth or ratio)"},
      {{"--model", "Sph+Sph", "--fit", "--hold", "range2=0"}, "a held range must be greater than 0 (range2)"},
      {{"--model", "Sph+Sph", "--fit", "--hold", "range1=-5"}, "a held range must be greater than 0 (range1)"},
      {{"--model", "Sph+Sph", "--fit", "--hold", "sill3=1"}, "--hold names structure 3, but --model has 2 structures"},
      {{"--model", "Nug+Sph", "--fit", "--hold", "range2=10"}, "--hold names structure 2, but --model has 1 structure"},
      {{"--model", "Sph+Sph", "--fit", "--hold", "sill1"}, "option --hold: 'sill1' is not name=number"},
      {{"--model", "Sph+Sph", "--fit", "--hold", "sill1=1,sill1=2"}, "--hold names sill1 twice"},
      {{"--model", "Sph+Sph", "--hold", "sill1=1"}, "--hold and --range-max need --fit"},
      {{"--model", "Sph+Sph", "--fit", "--range-max", "0"}, "--range-max must be greater than 0"},
      {{"--model", "Sph", "--fit", "--hold", "azimuth=30"}, "--hold azimuth= and ratio= need --anisotropy"},
      {{"--model", "Sph", "--fit", "--anisotropy", "--direction", "0,90", "--hold", "ratio=1.5"}, "the held ratio must lie in (0, 1]"},
      {{"--model", "Sph", "--fit", "--hold", "nugget=1", "--fix-nugget", "1"},
       "--fix-nugget and --hold nugget= both hold the nugget: give one"},
      {{"--model", "Sph", "--fit", "--anisotropy", "--direction", "0,90"},
       "--anisotropy on two directions cannot tell the azimuth from the ratio: hold one (--hold azimuth=D) or give three or more "
       "directions"},
      {{"--model", "Sph+Sph+Sph", "--sill", "1,2", "--range", "3,4,5"}, "--sill gives 2 values for 3 structures"},
      {{"--model", "Sph", "--sill", "1,2"}, "--sill gives 2 values for 1 structure"},
      {{"--model", "Sph+Exp", "--sill", "1,2", "--range", "3,0"}, "the ranges of a nested model must be greater than 0"},
      {{"--model", "Sph+Nug", "--fit"}, "Nug is the nugget, named first in --model (Nug+Sph)"},
      {{"--model", "Power", "--fit", "--range-max", "5"}, "--hold and --range-max fit Spherical, Exponential and Gaussian structures"},
      {{"--export-model", "gstat"}, "--export-model needs --model (or --fit-all)"},
      {{"--model", "Spherical", "--export-model", "kt3d"}, "unknown tool 'kt3d' for --export-model (gstat, gslib or gstools)"},
      {{"--model", "Power", "--export-model", "gslib"},
       "--export-model gslib: GSLIB's power model takes exponents below 2: the Power model (h\xC2\xB2) has no GSLIB form"},
      {{"--model", "Linear", "--export-model", "gstools"}, "--export-model gstools: GSTools has no unbounded model: Linear cannot be exported to it"},
  });
  // The file, the bins, the model, the report.
  const std::string points_alone =
      "--points prints the points as read and cannot be combined with a model, a fit, a report, a graph, directions or an estimator";
  // The common part is empty, because these rows test the command's basics: no file, missing bins,
  // and an option without its value. One row asks for 1000 / 0.001 = 1,000,000 bins, ten times the
  // limit.
  AddRefusals(t, "points.txt", "1,2,3\n", {}, {
      {{}, "no sample file given (see --help)"},
      {{"{file}"}, "--bin and --max are required (see --help)"},
      {{"{file}", "--bin", "0", "--max", "5"}, "the bin interval must be greater than 0"},
      {{"{file}", "--bin", "1", "--max", "-5"}, "the maximum distance must be greater than 0"},
      {{"{file}", "--bin", "x1", "--max", "5"}, "option --bin: 'x1' is not a number"},
      {{"{file}", "--bin", "1e999", "--max", "5"}, "option --bin: '1e999' is not a number"},
      {{"{file}", "--bin"}, "option --bin needs a value"},
      {{"{file}", "--frobnicate"}, "unknown option --frobnicate"},
      {{"{file}", "{file}2", "--bin", "1", "--max", "5"}, "more than one file given ('{file}' and '{file}2')"},
      {{"{file}", "--points", "--report", "r.pdf"}, points_alone},
      {{"{file}", "--points", "--fit-all"}, points_alone},
      {{"{file}", "--bin", "1", "--max", "5", "--model", "Cubic"},
       "unknown model 'Cubic' (Spherical, Exponential, Gaussian, Power or Linear)"},
      {{"{file}", "--bin", "1", "--max", "5", "--sill", "3"}, "--nugget, --sill and --range need --model"},
      {{"{file}", "--bin", "0.001", "--max", "1000"}, "these settings give 1000000 bins; at most 100000 are allowed"},
      {{"{missing}", "--bin", "1", "--max", "5"}, "Cannot open \"{missing}\": No such file or directory."},
      {{"{file}", "--bin", "1", "--max", "5", "--report", "r.pdf", "--page", "A5"}, "unknown page 'A5' (a4 or letter)"},
      // A project's word for the locale's paper is no page.
      {{"{file}", "--bin", "1", "--max", "5", "--report", "r.pdf", "--page", "default"}, "unknown page 'default' (a4 or letter)"},
      {{"{file}", "--bin", "1", "--max", "5", "--page", "a4"},
       "--company, --address, --project, --no-logo and --page need --report"},
      {{"{file}", "--bin", "1", "--max", "5", "--parameter", "Zinc"}, "--parameter needs --report or --graph"},
      {{"{file}", "--bin", "1", "--max", "5", "--graph", ""}, "--graph needs a file name"},
      {{"{file}", "--bin", "1", "--max", "5", "--graph", "-", "--report", "/dev/stdout"},
       "--report and --graph cannot both write to standard output"},
  });
  // Directions and estimators.
  AddRefusals(t, "points.txt", kSquare, bin1, {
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
      {{"--direction", "30,90,210"}, "the directions 30 and 210 are the same axis; give each direction once"},
      {{"--direction", "45,45"}, "the direction 45 is given twice; give each direction once"},
  });
  // Cross-validation, transforms and trends.
  const std::string three_points = "0 0 1\n3 4 2\n6 1 5\n";
  // A complete model with its parameters, so that rows about neighbours, transforms and trends are
  // not turned down for lack of a model.
  const std::vector<std::string> model = {"{file}", "--bin", "5", "--max", "10", "--model", "spherical", "--nugget", "0.5", "--sill", "3", "--range", "8"};
  AddRefusals(t, "points.txt", three_points, bin5, {
      {{"--cv"}, "--cv needs a model: --model, --fit or --fit-all"},
  });
  AddRefusals(t, "points.txt", three_points, model, {
      {{"--neighbours", "4"}, "--neighbours and --radius need --cv"},
      {{"--cv", "--neighbours", "0"}, "--neighbours needs a whole number of at least 1"},
      {{"--cv", "--neighbours", "2.5"}, "--neighbours needs a whole number of at least 1"},
      {{"--cv", "--radius", "0"}, "the neighbourhood radius must be greater than 0"},
      {{"--cv", "--radius", "far"}, "option --radius: 'far' is not a number"},
      {{"--transform", "sqrt"}, "unknown transform 'sqrt' (log, log10 or nscore)"},
      {{"--transform", "log", "--indicator", "3"}, "--transform and --indicator cannot be combined"},
      {{"--indicator", "many"}, "option --indicator: 'many' is not a number"},
      {{"--trend", "cubic"}, "unknown trend 'cubic' (linear or quadratic)"},
      {{"--trend", "quadratic"},
       "A quadratic trend cannot be fitted to these points: there are fewer than 6, or they all lie on one line or one conic (a "
       "circle, for example)."},
  });
  AddRefusals(t, "points.txt", three_points, {"{file}"}, {{{"--points", "--cv"}, "--points prints the points and cannot be combined with --cv"}});
  // What cannot be cross-validated: the message of the core, whole.
  const std::vector<std::string> cv = {"{file}", "--bin", "5", "--max", "10", "--model", "spherical", "--nugget", "0.5", "--sill", "3",
                                       "--range", "8", "--cv"};
  AddRefusals(t, "points.txt", "0 0 1\n3 4 2\n6 1 5\n3 4 7\n", cv, {{{},
       "Lines 2 and 4 are at the same place (3, 4): kriging cannot weigh two samples at one place. Average them into one point, or "
       "remove one."}});
  {
    std::vector<std::string> log = cv;
    log.insert(log.end(), {"--transform", "log"});
    t.push_back({"points.txt", "x y zinc\n3 4 0\n6 1 5\n", log,
                 "kardelo-batch: Read as a table, space-separated, names on line 1: x = x (column 1), y = y (column 2), value = zinc (column 3); "
                 "2 points, 0 rows skipped.\n"
                 "kardelo-batch: Line 2 holds the value 0, which has no logarithm: a log transform needs values above 0.\n"});
  }
  // The third point is more than 50 away from the other two, which are 5 apart. With a radius of
  // 10 it has no neighbour to be predicted from.
  AddRefusals(t, "points.txt", "0 0 1\n3 4 2\n60 1 5\n", cv, {{{"--radius", "10"},
       "The point at line 3 has no other point within the radius 10: choose a larger radius."}});
  // Variogram maps.
  const std::string map_alone =
      "--map prints the variogram map and cannot be combined with a model, a fit, a report, a graph, cross-validation or directions";
  // In the last row the maximum of 2 and cells of 0.001 would take 2,000 lags each way, twice the
  // limit. The message offers both ways out.
  AddRefusals(t, "points.txt", kSquare, bin1, {
      {{"--map-cell", "2"}, "--map-cell, --map-lags and --map-min-pairs need --map"},
      {{"--map-min-pairs", "2"}, "--map-cell, --map-lags and --map-min-pairs need --map"},
      {{"--map", "--direction", "0"}, map_alone},
      {{"--map", "--model", "Linear"}, map_alone},
      {{"--map", "--fit-all"}, map_alone},
      {{"--map", "--report", "r.pdf"}, map_alone},
      {{"--map", "--map-cell", "0"}, "the map's cell size must be greater than 0"},
      {{"--map", "--map-cell", "wide"}, "option --map-cell: 'wide' is not a number"},
      {{"--map", "--map-lags", "0"}, "--map-lags needs a whole number from 1 to 1000"},
      {{"--map", "--map-lags", "2.5"}, "--map-lags needs a whole number from 1 to 1000"},
      {{"--map", "--map-lags", "1001"}, "--map-lags needs a whole number from 1 to 1000"},
      {{"--map", "--map-min-pairs", "0"}, "--map-min-pairs needs a whole number of at least 1"},
      {{"--map", "--map-cell", "0.001"},
       "cells 0.001 wide need more than 1000 lags each way to reach the maximum distance 2; give --map-lags, or larger cells "
       "with --map-cell"},
  });
  AddRefusals(t, "points.txt", kSquare, {"{file}", "--points"}, {{{"--map"}, "--points prints the points as read and cannot be combined with a map"}});
  // Columns, codes and marks of tables.
  const std::string r_csv = "\"\",\"x\",\"y\",\"zinc\",\"landuse\"\n\"1\",1,2,3,\"Ah\"\n";
  // The first column of R's file has no name, so the message lists it as "column 1". Names are
  // matched in any case, and a name and a number can mean the same column, as --x x and --y 2 do
  // here.
  AddRefusals(t, "r.csv", r_csv, {"{file}"}, {
      {{"--points", "--x", "east"}, "--x: no column is named 'east'; the columns are column 1, x, y, zinc, landuse"},
      {{"--points", "--z", "9"}, "--z: there is no column 9: the file has 5 columns"},
      {{"--points", "--z", "landuse"}, "column 5 (landuse) holds text, not numbers: it cannot be the value"},
      {{"--points", "--y", ""}, "--y needs a column name or number"},
      {{"--points", "--missing", "-999,abc"}, "option --missing: 'abc' is not a number"},
      {{"--points", "--missing", "-999,"}, "option --missing: '' is not a number"},
      {{"--points", "--delimiter", "pipe"}, "unknown delimiter 'pipe' (tab, comma, semicolon or space)"},
      {{"--points", "--x", "zinc", "--z", "ZINC"}, "--x and --z name the same column (zinc): a column takes one role"},
      {{"--points", "--x", "x", "--y", "2"}, "--x and --y name the same column (x): a column takes one role"},
      {{"--points", "--decimal", "dot"}, "unknown decimal mark 'dot' (comma or point)"},
      {{"--points", "--decimal", "comma", "--delimiter", "comma"}, "--decimal comma and --delimiter comma: a comma cannot be both"},
  });
  // Of the four columns, soil is text and id is set aside as an identifier, which leaves x and y
  // and nothing for the value.
  AddRefusals(t, "two.csv", "id,x,y,soil\n1,2,3,clay\n", {"{file}"}, {
      {{"--points"}, "the file has 2 numeric columns (identifiers aside); x, y and a value need three"},
  });
  // Clouds and excluded lines.
  const std::string combined =
      "--cloud prints the pairs of a bin and cannot be combined with a model, a fit, a report, a graph, cross-validation or an estimator";
  // A maximum of 10 in bins of 5 gives two bins, so 3 is the first number out of reach. A cloud
  // lists the pairs of one series, hence the refusal of a second direction.
  AddRefusals(t, "points.txt", kFivePoints, bin5, {
      {{"--cloud", "0"}, "--cloud needs a bin number, a whole number from 1"},
      {{"--cloud", "1.5"}, "--cloud needs a bin number, a whole number from 1"},
      {{"--cloud", "two"}, "--cloud needs a bin number, a whole number from 1"},
      {{"--cloud", "3"}, "there is no bin 3: the bins are numbered 1 to 2"},
      {{"--cloud", "1", "--model", "Linear"}, combined},
      {{"--cloud", "1", "--fit-all"}, combined},
      {{"--cloud", "1", "--estimator", "cressie"}, combined},
      {{"--cloud", "1", "--model", "Linear", "--cv"}, combined},
      {{"--cloud", "1", "--map"}, "--map and --cloud cannot be combined"},
      {{"--cloud", "1", "--direction", "0,90"}, "--cloud lists the pairs of one series: give at most one direction"},
      {{"--exclude", "5-3"}, "--exclude: the range '5-3' runs backwards: write it 3-5"},
      {{"--exclude", "0"}, "--exclude: '0' names line 0: file lines are numbered from 1"},
      {{"--exclude", "3,x"}, "--exclude: 'x' is not a line number or a range of lines such as 42-45"},
      {{"--exclude", ""}, "--exclude: no line numbers were given (for example 3,17,42-45)"},
  });
  AddRefusals(t, "points.txt", kFivePoints, {"{file}", "--points"}, {
      {{"--cloud", "1"}, "--points prints the points and cannot be combined with --cloud"},
  });
  return t;
}

std::string WithPaths(std::string text, const std::string& file, const std::string& missing) {
  for (const auto& [token, path] : {std::pair<std::string, std::string>{"{file}", file}, {"{missing}", missing}}) {
    // Searches from the start after each replacement until the token is gone, so the path put in
    // must not contain the token. "{file}2" becomes the path with a 2 behind it, a second name
    // that need not exist.
    for (std::size_t at; (at = text.find(token)) != std::string::npos;) text.replace(at, token.size(), path);
  }
  return text;
}

// Walks the whole table. The checks are EXPECT, so one wrong message does not hide the ones after
// it, and the message serves as the trace that tells which row failed.
TEST_F(BatchCommandTest, RefusedRunsExitTwoWithTheirReasonAndWriteNothing) {
  // This file is not created, so the run that reads it gets the system's own reason for the
  // failure.
  const std::string missing = (folder_.Path() / "nope.txt").string();
  for (const Refusal& c : Refusals()) {
    // The file is written anew for each row, since rows differ in name and content and many share
    // points.txt.
    const std::string file = folder_.Write(c.FileName, c.Content);
    std::vector<std::string> args;
    for (const std::string& arg : c.Args) args.push_back(WithPaths(arg, file, missing));
    const std::string error = WithPaths(c.Error, file, missing);
    SCOPED_TRACE(error);
    EXPECT_EQ(Run(args), kBatchUsageError);
    EXPECT_EQ(err_.str(), error);
    EXPECT_EQ(out_.str(), "");
  }
}

// With no bin of 100,000 pairs none of the models is fitted, so there is no model to krige with.
// The status is that of the failed fit, and the block of points is left out altogether.
TEST_F(BatchCommandTest, AFitThatFoundNothingLeavesNothingToCrossValidate) {
  EXPECT_EQ(Run({kCvData + "cv_survey.txt", "--bin", "20", "--max", "100", "--fit-all", "--min-pairs", "100000", "--cv"}), kBatchFitFailed);
  EXPECT_EQ(out_.str().find("line,x,y"), std::string::npos);
}

}  // namespace
}  // namespace kardelo
