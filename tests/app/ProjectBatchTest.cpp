// kardelo-batch --project and --save-project: a study saved by a run (or by
// the window) replayed from a script, the settings given beside it, and the
// data files and projects it refuses.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/BatchCommand.h"
#include "core/models/FitState.h"
#include "core/formats/Project.h"
#include "core/state/ProjectState.h"
#include "core/Version.h"
#include "tests/support/TempFolder.h"

namespace kardelo {
namespace {

namespace fs = std::filesystem;

// Read in binary, so line ends come back untouched and two files can be compared byte by byte. A
// file that cannot be opened gives an empty string, not an error. Two missing files would
// therefore compare equal, so check that the file exists or has text before relying on an
// equality.
std::string Contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The block of a run's output that starts with `header`, up to the next empty line.
std::string Block(const std::string& output, const std::string& header) {
  // The first match anywhere in the output counts, not only one at the start of a line, so
  // `header` has to be long enough to be unique. An absent header gives an empty string: tests
  // compare with "" to show that a table was not printed. Two absent blocks also compare equal.
  const std::size_t start = output.find(header);
  if (start == std::string::npos) return {};
  const std::size_t end = output.find("\n\n", start);
  // The `+ 1` keeps the line end of the last row and drops the empty line after it: in
  // "bin,a\n1,2\n\nmodel" the gap is found at 9, so 10 characters are returned, "bin,a\n1,2\n".
  // The last block of an output has no gap behind it and runs to the end.
  return output.substr(start, end == std::string::npos ? std::string::npos : end + 1 - start);
}

// `good` with its first `from` replaced by `to`; a `from` it lacks fails the test.
std::string Edited(const std::string& good, const std::string& from, const std::string& to) {
  std::string text = good;
  const std::size_t at = text.find(from);
  // An EXPECT lets the function go on and return the text unedited, since an ASSERT cannot be used
  // in a function that returns a value. The message shows the `from` that no longer matches, which
  // happens when the layout of a project file changes.
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// What a run handed to the report writer.
struct ReportCall {
  // The writer of the fixture fills this in, and each run starts with a fresh one. `Called`
  // therefore tells whether the latest run got as far as its report, not whether an earlier one
  // did.
  bool Called = false;
  std::string Parameter;
  std::string Masked;
  std::string Analysis;
  bool Fitted = false;
  bool CrossValidated = false;
  Model ModelName = Model::Unknown;
  double Sill = 0.0;
  // A copy, so the path, header fields, paper and logo choice can still be checked after the run
  // has returned.
  BatchReportRequest Request;
};

// Runs the batch command inside the test process, with its output, messages and report caught in
// members instead of the console and a PDF. The constructor writes a sample file into a temporary
// folder. A typical test saves a project from that file, replays it through the same `Run` and
// compares tables cut out by `Block`. GoogleTest builds a new fixture for each test, so projects
// and edited data files do not carry over from one test to the next.
class ProjectBatchTest : public ::testing::Test {
 protected:
  ProjectBatchTest() {
    // 12 x 12 points 10 apart with a smooth, positive field and a little
    // roughness: a variogram that rises and a model that fits.
    std::ostringstream csv;
    // The coordinate columns come before two value columns. Most runs name no value column and the
    // project then records zinc; lead is there for the options that choose another column.
    csv << "id,x,y,zinc,lead\n";
    int id = 0;
    for (int i = 0; i < 12; ++i) {
      for (int j = 0; j < 12; ++j) {
        // The small shifts keep the points off an exact grid, and they also set the row order.
        // Within one i, x grows by 0.5 per row, at most 5.5, which is less than the step of 10 to
        // the next i, so x rises through the whole file. The declustering test depends on this
        // order.
        const double x = 10.0 * i + 0.5 * j, y = 10.0 * j + 0.25 * i;
        ++id;
        // The smooth part stays between 50 and 150 and the roughness adds 0 to 12, so logarithms
        // can be taken of every value. The roughness comes from the id instead of a random
        // generator, which makes the file the same on each run. The first row has x = 0 and y = 0,
        // so zinc is 100 + 0 + 20 + 2 = 122 and lead is 5 + 1 = 6.
        csv << id << ',' << x << ',' << y << ',' << 100.0 + 30.0 * std::sin(x / 25.0) + 20.0 * std::cos(y / 40.0) + (id * 7919 % 13)
            << ',' << 5 + id % 7 << '\n';
      }
    }
    data_ = folder_.Write("zinc.csv", csv.str());
    // Only the name is made here. No file exists under it until a run is given --save-project.
    project_ = (folder_.Path() / "study.kardelo").string();
  }

  // Returns the exit status of the command. `args` holds the arguments without a program name.
  // Each call wipes the output, messages and report of the call before, so a test that compares
  // two runs must copy `out_.str()` before it starts the second.
  int Run(std::vector<std::string> args) {
    out_.str("");
    err_.str("");
    report_ = ReportCall{};
    // Stands in for the PDF writer: it writes no file and only notes what the report would show.
    // The texts and flags are worked out during the call and stored as values, so nothing here
    // points into the analysis state after the run has ended.
    const BatchReportWriter writer = [this](const AnalysisState& state, const BatchReportRequest& request) {
      report_.Called = true;
      report_.Parameter = state.ParameterName;
      report_.Masked = MaskedLinesText(state);
      report_.Analysis = DescribeShownAnalysis(state);
      report_.Fitted = ParametersAreFitted(state);
      report_.CrossValidated = CurrentCrossValidation(state) != nullptr;
      report_.ModelName = state.ModelName;
      report_.Sill = state.SillValue;
      report_.Request = request;
      // An empty text lets the run end with status 0, as the report tests expect.
      return std::string();
    };
    return RunBatch(args, out_, err_, false, writer);
  }

  // The study of the tests: a fit on two directions of the log values, three
  // lines left out, a cross-validation of the 20 nearest, a report header.
  std::vector<std::string> Study() const {
    // The sample file comes first and the options follow, so a test can append further options
    // such as --save-project at the end. No --z and no --tolerance are given: the value column and
    // the angular tolerance are those the command takes by itself, and the expected texts rely on
    // them.
    return {data_,       "--bin",  "10",         "--max",     "80",   "--model",    "sph",     "--fit",       "npairs",
            "--direction", "0,90", "--transform", "log",       "--exclude", "5-7",  "--cv",       "--neighbours", "20",
            "--parameter", "Zinc ppm", "--company", "Acme Soils", "--page", "a4"};
  }

  testing::TempFolder folder_{"project-batch"};
  std::string data_;
  // Beside the data file on purpose: a project names its data file relative to its own folder when
  // the two lie together.
  std::string project_;
  std::ostringstream out_;
  std::ostringstream err_;
  ReportCall report_;
};

// Follows one study through saving, replaying, saving again and moving. The fields read back from
// the file are checked first, so a wrong number in the replay can be told apart from a setting
// that was never saved.
TEST_F(ProjectBatchTest, AStudySavedByARunReplaysToTheSameNumbers) {
  std::vector<std::string> save = Study();
  save.insert(save.end(), {"--save-project", project_});
  ASSERT_EQ(Run(save), 0) << err_.str();
  const std::string first = out_.str();
  ASSERT_TRUE(fs::exists(project_));
  const Outcome<Project> project = ReadProjectFile(project_);
  ASSERT_TRUE(project) << project.Problem;
  // No absolute folder may appear anywhere in the file. With one in it, the copy in the other
  // folder at the end of this test would not depend on the data file beside it.
  EXPECT_EQ(Contents(project_).find(folder_.Path().string()), std::string::npos) << "the data file beside it is named relatively";
  EXPECT_EQ(project->Description, "Zinc ppm");
  // The range "5-7" is stored in the project model as its single lines.
  EXPECT_EQ(project->MaskedLines, (std::vector<std::int64_t>{5, 6, 7}));
  EXPECT_EQ(project->Fit.Weights, Weighting::Pairs);
  // The result of the fit has to be in the project, since the replay draws the model's curve from
  // it without fitting.
  ASSERT_TRUE(project->Fit.Last);
  EXPECT_EQ(project->CrossValidation.Neighbours.Nearest, 20);
  EXPECT_EQ(project->Report.Company, "Acme Soils");
  EXPECT_EQ(project->Report.Paper, ReportPaper::A4);

  // The replay: the table and the fitted model's curve of the run that saved it.
  ASSERT_EQ(Run({"--project", project_}), 0) << err_.str();
  EXPECT_EQ(Block(out_.str(), "bin,"), Block(first, "bin,"));
  // Guards the comparison after it: if the first run had printed no curve, both blocks would be
  // empty and the equality would hold without showing anything.
  EXPECT_FALSE(Block(first, "distance,model").empty());
  EXPECT_EQ(Block(out_.str(), "distance,model"), Block(first, "distance,model"));
  EXPECT_EQ(Block(out_.str(), "model,nugget"), "") << "the saved fit is replayed, not fitted again";
  EXPECT_EQ(Block(out_.str(), "line,x,y"), "") << "no cross-validation unless --cv asks for it";

  // Saved again by the replay, the project is the same file.
  const std::string again = (folder_.Path() / "again.kardelo").string();
  // A replay that saves must lose and add nothing. Any setting that is read but not written back,
  // or a number that changes when it is written, shows up as a difference in the bytes.
  ASSERT_EQ(Run({"--project", project_, "--save-project", again}), 0) << err_.str();
  EXPECT_EQ(Contents(again), Contents(project_));

  // Moved together with its data file, it still runs.
  const fs::path moved = folder_.Path() / "moved";
  fs::create_directories(moved);
  fs::copy_file(data_, moved / "zinc.csv");
  fs::copy_file(project_, moved / "study.kardelo");
  ASSERT_EQ(Run({"--project", (moved / "study.kardelo").string()}), 0) << err_.str();
  EXPECT_EQ(Block(out_.str(), "bin,"), Block(first, "bin,"));
}

// The normal scores depend on the declustering weights, and the weights on the cell size. The
// table can only be repeated if the project keeps the exact size that the search found, so the
// test compares three runs: the replay, the size given by hand, and no declustering at all.
TEST_F(ProjectBatchTest, ADeclusteredStudyOfNormalScoresKeepsTheCellSizeItsRunChose) {
  // The fixture's rows are in ascending x, the order a replay takes them
  // in, so the replay's sums run in the same order as the run's.
  const std::vector<std::string> base = {data_, "--z", "zinc", "--bin", "10", "--max", "60", "--transform", "nscore"};
  std::vector<std::string> save = base;
  save.insert(save.end(), {"--declus", "auto", "--save-project", project_});
  ASSERT_EQ(Run(save), 0) << err_.str();
  const std::string first = out_.str();
  const Outcome<Project> project = ReadProjectFile(project_);
  ASSERT_TRUE(project) << project.Problem;
  EXPECT_EQ(project->Prepare.Transform.Kind, TransformKind::NormalScores);
  ASSERT_EQ(project->Prepare.Declustering.Method, DeclusteringMethod::Cell) << "the size auto found, not the choice of 'auto'";
  // The summary of the cell size is printed by the run that declusters. Finding it shows that the
  // first run did weight its data.
  const std::string size = Block(first, "cell_size,declustered_mean");
  ASSERT_FALSE(size.empty());

  // The same table from the project, and from the size given by hand.
  ASSERT_EQ(Run({"--project", project_}), 0) << err_.str();
  EXPECT_EQ(Block(out_.str(), "bin,"), Block(first, "bin,"));
  std::vector<std::string> by_hand = base;
  std::ostringstream cell;
  // 17 significant digits bring a double back unchanged when it is read again. With the stream's
  // default of 6, a size such as 23.456789 would be passed on as 23.4568, and the weights could
  // differ from those of the first run.
  cell.precision(17);
  cell << project->Prepare.Declustering.CellSize;
  by_hand.insert(by_hand.end(), {"--declus", cell.str()});
  ASSERT_EQ(Run(by_hand), 0) << err_.str();
  EXPECT_EQ(Block(out_.str(), "bin,"), Block(first, "bin,"));
  // Without the weights the scores, and so the table, are others.
  ASSERT_EQ(Run(base), 0) << err_.str();
  // The counter-check: if the weights had no effect on this data, the two equalities above would
  // prove nothing about the saved cell size.
  EXPECT_NE(Block(out_.str(), "bin,"), Block(first, "bin,"));
}

// Checks what reaches the report writer, first from the project alone, then with a
// cross-validation in the project, and last with nearly every setting overridden. The overridden
// replay is compared with a run on the data file given the same settings, so both ways in must
// lead to the same numbers.
TEST_F(ProjectBatchTest, TheReplayedReportIsTheStudysAndTheCommandLineOverridesIt) {
  std::vector<std::string> save = Study();
  save.insert(save.end(), {"--save-project", project_});
  ASSERT_EQ(Run(save), 0) << err_.str();
  const std::string pdf = (folder_.Path() / "report.pdf").string();

  ASSERT_EQ(Run({"--project", project_, "--report", pdf}), 0) << err_.str();
  ASSERT_TRUE(report_.Called);
  // As the window shows it: the description as typed, the transform and
  // the directions in the settings line, the masked lines in the foot, the
  // parameters still the fit's.
  EXPECT_EQ(report_.Parameter, "Zinc ppm");
  // The tolerance of 22.5° is not in the study's options; it is what the command uses when none is
  // given.
  EXPECT_EQ(report_.Analysis, "log(Zinc ppm); Directions 0°, 90° (tolerance ±22.5°)");
  EXPECT_EQ(report_.Masked, "3 points left out (lines 5-7)");
  EXPECT_TRUE(report_.Fitted);
  EXPECT_EQ(report_.ModelName, Model::Spherical);
  EXPECT_EQ(report_.Request.Path, pdf);
  EXPECT_EQ(report_.Request.Company, "Acme Soils");
  EXPECT_EQ(report_.Request.Paper, ReportPaper::A4);
  EXPECT_TRUE(report_.Request.Logo);

  // The saving run was given --cv, yet the report of its replay has no cross-validation. The
  // project kept the neighbourhood for a later one, and the `Run` flag set below is what brings it
  // into the report.
  EXPECT_FALSE(report_.CrossValidated);

  // A study saved with a cross-validation of its model (as the window saves
  // one) has it on its report, though only --cv writes its rows.
  Outcome<Project> validated = ReadProjectFile(project_);
  ASSERT_TRUE(validated);
  validated->CrossValidation.Run = true;
  const std::string validated_path = (folder_.Path() / "validated.kardelo").string();
  // Written through the project functions, since the flag is set in the structure and not by an
  // option of the command.
  ASSERT_TRUE(WriteProjectFile(validated_path, *validated));
  ASSERT_EQ(Run({"--project", validated_path, "--report", pdf}), 0) << err_.str();
  EXPECT_TRUE(report_.CrossValidated);
  EXPECT_EQ(Block(out_.str(), "line,x,y"), "");
  ASSERT_EQ(Run({"--project", validated_path}), 0) << err_.str();
  EXPECT_EQ(Block(out_.str(), "line,x,y"), "") << "without a report, nothing needs it";
  // A cross-validation describes one model. When --model replaces that model, the saved one must
  // not appear beside parameters it never tested, so the report goes without.
  ASSERT_EQ(Run({"--project", validated_path, "--report", pdf, "--model", "gaussian"}), 0) << err_.str();
  EXPECT_FALSE(report_.CrossValidated) << "it validated another model";

  // Given beside the project, settings win: the header, the paper, the
  // description, the model, the bins.
  ASSERT_EQ(Run({"--project", project_, "--report", pdf, "--company", "Other Ltd", "--header-project", "Meuse", "--page", "letter",
                 "--no-logo", "--parameter", "Zn", "--model", "exponential", "--nugget", "0", "--sill", "0.02", "--range", "30", "--bin",
                 "20", "--max", "60"}),
            0)
      << err_.str();
  EXPECT_EQ(report_.Request.Company, "Other Ltd");
  EXPECT_EQ(report_.Request.Project, "Meuse");
  EXPECT_EQ(report_.Request.Paper, ReportPaper::Letter);
  EXPECT_FALSE(report_.Request.Logo);
  EXPECT_EQ(report_.Parameter, "Zn");
  EXPECT_EQ(report_.ModelName, Model::Exponential);
  // An exact comparison works because the text 0.02 and the literal 0.02 are read as the same
  // double, with no arithmetic in between.
  EXPECT_EQ(report_.Sill, 0.02);
  // The project holds a fit, but parameters typed on the command line are not its result, so the
  // report must not call them fitted.
  EXPECT_FALSE(report_.Fitted);

  // The same settings given to a run from the file give the same table.
  const std::string overridden = out_.str();
  // The directions, the log transform and the excluded lines have to be spelled out here, as the
  // data file alone does not carry them.
  ASSERT_EQ(Run({data_, "--bin", "20", "--max", "60", "--direction", "0,90", "--transform", "log", "--exclude", "5-7", "--model",
                 "exponential", "--nugget", "0", "--sill", "0.02", "--range", "30"}),
            0)
      << err_.str();
  EXPECT_EQ(Block(overridden, "bin,"), Block(out_.str(), "bin,"));
  EXPECT_EQ(Block(overridden, "distance,model"), Block(out_.str(), "distance,model"));

  // A fit asked for again fits the project's model with its weighting.
  ASSERT_EQ(Run({"--project", project_, "--fit"}), 0) << err_.str();
  // --fit was given without a weighting, so the "npairs" in the fit's row can only come from the
  // project.
  EXPECT_NE(Block(out_.str(), "model,nugget").find(",npairs,"), std::string::npos) << out_.str();
}

// Replays with an output folder and looks for one file per result: the table, the curve, the
// exported model and the two of the cross-validation. Here --cv is given, so the rows that a plain
// replay leaves out are written.
TEST_F(ProjectBatchTest, CrossValidationExportAndOutFolderFollowTheProject) {
  std::vector<std::string> save = Study();
  save.insert(save.end(), {"--save-project", project_});
  ASSERT_EQ(Run(save), 0) << err_.str();
  const fs::path out = folder_.Path() / "out";
  fs::create_directories(out);
  ASSERT_EQ(Run({"--project", project_, "--cv", "--export-model", "gstat", "--out", out.string()}), 0) << err_.str();
  for (const char* name : {"table.csv", "curve.csv", "model.R", "cv.csv", "cv_summary.csv"}) {
    EXPECT_TRUE(fs::exists(out / name)) << name;
  }
  // 144 points, 3 left out: one row each, and the rows of the kriging from the 20 nearest.
  const std::string cv = Contents(out / "cv.csv");
  // Counts line ends: one for the header and 144 - 3 = 141 for the points that remain, 142 in all.
  // A masked line that came back on replay would raise the count.
  EXPECT_EQ(std::count(cv.begin(), cv.end(), '\n'), 1 + 141);
  // `rfind` with position 0 can only match at the very start, so a result of 0 means "begins
  // with". The same idiom is used for messages further down.
  EXPECT_EQ(Contents(out / "model.R").rfind("vgm(", 0), 0u) << Contents(out / "model.R");
}

// Three states of the data file are tried in turn: altered, gone, and without the value column.
// Each time the run has to stop before it prints a table, writes into the output folder or calls
// the report writer. The steps build on each other, since they all change the one file that the
// project names.
TEST_F(ProjectBatchTest, AChangedMovedOrNarrowedDataFileStopsTheRunAndWritesNothing) {
  std::vector<std::string> save = Study();
  save.insert(save.end(), {"--save-project", project_});
  ASSERT_EQ(Run(save), 0) << err_.str();
  const std::string original = Contents(data_);
  const fs::path out = folder_.Path() / "out";
  fs::create_directories(out);
  const std::string pdf = (folder_.Path() / "r.pdf").string();

  // One digit changed: the same size, another checksum.
  std::string changed = original;
  // The last 5 of the file is the first digit of zinc in row 144, about 53.16, which becomes
  // 63.16. The file still parses and has the same length, so a check of the size alone would not
  // notice the change.
  changed[changed.rfind('5')] = '6';
  folder_.Write("zinc.csv", changed);
  EXPECT_EQ(Run({"--project", project_, "--out", out.string(), "--report", pdf}), kBatchUsageError);
  EXPECT_EQ(out_.str(), "");
  EXPECT_FALSE(report_.Called);
  EXPECT_TRUE(fs::is_empty(out));
  EXPECT_EQ(err_.str().rfind("kardelo-batch: The data file " + data_ + " has changed since the project was saved: it held " +
                                 std::to_string(original.size()) + " bytes",
                             0),
            0u)
      << err_.str();
  EXPECT_NE(err_.str().find("--accept-changed-data runs the project on it"), std::string::npos);
  // The option lets the run go ahead but does not silence the message: the output is there and the
  // notice about the change is still on the error stream.
  ASSERT_EQ(Run({"--project", project_, "--accept-changed-data"}), 0) << err_.str();
  EXPECT_NE(err_.str().find("has changed since the project was saved"), std::string::npos);
  EXPECT_FALSE(Block(out_.str(), "bin,").empty());

  // Moved away.
  fs::rename(data_, folder_.Path() / "renamed.csv");
  // Accepting changed data is no help when there is no file to read, so the status is that of a
  // usage error even with the option.
  EXPECT_EQ(Run({"--project", project_, "--accept-changed-data"}), kBatchUsageError);
  EXPECT_EQ(out_.str(), "");
  EXPECT_EQ(err_.str(), "kardelo-batch: The data file " + data_ +
                            " of the project is not there any more: it was moved, renamed or deleted. Nothing was written.\n");

  // Back, but its value column renamed.
  std::string narrowed = original;
  // The first "zinc" is the one in the header, as all rows below it are numbers. The coordinates
  // and values stay as they were; only the column's name is missing.
  narrowed.replace(narrowed.find("zinc"), 4, "zn");
  folder_.Write("zinc.csv", narrowed);
  EXPECT_EQ(Run({"--project", project_, "--accept-changed-data"}), kBatchUsageError);
  EXPECT_EQ(out_.str(), "");
  EXPECT_EQ(err_.str(), "kardelo-batch: The data file " + data_ +
                            " has no column named zinc any more, which the project takes as the value. Nothing was written.\n");
  // ... which --z takes again.
  EXPECT_EQ(Run({"--project", project_, "--accept-changed-data", "--z", "zn"}), 0) << err_.str();
}

// Each case damages one thing in a project that was valid a moment before, so the message can only
// be about that change. The refusal has to name the project file, give the reason, and leave the
// standard output empty.
TEST_F(ProjectBatchTest, RefusesDamagedHostileAndNewerProjectsWithStatus2) {
  ASSERT_EQ(Run({data_, "--bin", "10", "--max", "80", "--save-project", project_}), 0) << err_.str();
  // A plan study of one variable, so the file says format 1 and the edit for the "newer" case
  // finds its text.
  const std::string good = Contents(project_);
  const auto edited = [&](const std::string& from, const std::string& to) { return Edited(good, from, to); };
  // The maximum distance of 80 over a bin width of 1e-200 would be 8e201 classes, so the limit has
  // to be applied before classes are laid out. The binary case passes its length of 10: without it
  // the string would end at the first zero byte, after 8.
  const struct {
    const char* Case;
    std::string Text;
    std::string Message;
  } cases[] = {
      {"newer", edited("\"format\": 1", "\"format\": 7"), "has format 7, from a newer Kardelo; this version (" + std::string(kVersion) +
                                                               ") reads projects up to format 3."},
      {"damaged", good.substr(0, good.size() / 2), "is no valid JSON text"},
      {"hostile bins", edited("\"bin_width\": 10.0", "\"bin_width\": 1e-200"), "gives more than 100000 distance classes."},
      {"wrong type", edited("\"estimator\": \"classical\"", "\"estimator\": 3"), "variogram.estimator: a text is expected, not a number."},
      {"escaping path", edited("\"path\": \"zinc.csv\"", "\"path\": \"../zinc.csv\""), "data.path: the relative path ../zinc.csv leaves"},
      {"binary", std::string("\x89PNG\r\n\x1a\n\0\0", 10), "is no valid JSON text"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Case);
    const std::string path = folder_.Write("bad.kardelo", c.Text);
    EXPECT_EQ(Run({"--project", path}), kBatchUsageError);
    EXPECT_EQ(out_.str(), "");
    EXPECT_EQ(err_.str().rfind("kardelo-batch: The project file " + path + " cannot be opened: ", 0), 0u) << err_.str();
    EXPECT_NE(err_.str().find(c.Message), std::string::npos) << err_.str();
  }
  // A missing project and a folder in place of one have messages of their own, checked as the
  // complete text and without the "cannot be opened" wording of the cases above.
  EXPECT_EQ(Run({"--project", (folder_.Path() / "none.kardelo").string()}), kBatchUsageError);
  EXPECT_EQ(err_.str(), "kardelo-batch: There is no project file " + (folder_.Path() / "none.kardelo").string() + ".\n");
  EXPECT_EQ(Run({"--project", folder_.Path().string()}), kBatchUsageError);
  EXPECT_EQ(err_.str(), "kardelo-batch: " + folder_.Path().string() + " is not a regular file, so it is no project.\n");
}

TEST_F(ProjectBatchTest, OptionsThatDoNotFitAProjectAreRefused) {
  // Saved without --model on purpose: the cases for --fit and --export-model need a project that
  // has no model.
  ASSERT_EQ(Run({data_, "--bin", "10", "--max", "80", "--save-project", project_}), 0) << err_.str();
  // The options are wrong either beside a project or beside a sample file, and a case says which
  // by its first argument. Messages that end in a line end here also fix where the sentence stops.
  // A bin of 1e-9 up to the saved 80 would be 8e10 classes, far over the limit of 100000.
  const struct {
    std::vector<std::string> Args;
    std::string Message;
  } cases[] = {
      {{"--project", project_, "--map"}, "--project replays a saved study and cannot be combined with --map"},
      {{"--project", project_, "--cloud", "2"}, "--project replays a saved study and cannot be combined with --cloud"},
      {{"--project", project_, "--fit-all"}, "--project replays a saved study and cannot be combined with --fit-all"},
      {{"--project", project_, "--points"}, "--project replays a saved study and cannot be combined with --points"},
      {{"--project", project_, "--anisotropy"}, "--min-pairs, --anisotropy and --range-max change the fit: they need --fit"},
      {{"--project", project_, "--fit"}, "the project has no model to fit: give --model"},
      {{"--project", project_, "--export-model", "gstat"}, "--export-model needs a model, and the project has none: give --model"},
      {{"--project", project_, "--bin", "0"}, "the bin interval must be greater than 0"},
      {{"--project", project_, "--bin", "1e-9"}, "these settings give more than 100000 distance classes"},
      {{"--project", project_, "--direction", "0", "--tolerance", "95"}, "the angular tolerance must be greater than 0 and at most 90 degrees\n"},
      {{"--project", project_, "--x", "0"}, "the columns are numbered from 1"},
      {{"--project", ""}, "--project needs a project file"},
      {{data_, "--bin", "10", "--max", "80", "--accept-changed-data"}, "--accept-changed-data needs --project"},
      {{"-", "--bin", "10", "--max", "80", "--save-project", project_}, "--save-project needs a sample file, not standard input"},
      // Every analysis but the variogram's is named, whichever was asked for.
      {{data_, "--bin", "10", "--max", "80", "--map", "--save-project", project_},
       "--save-project saves a variogram study: not with --points, --map or --cloud\n"},
      {{data_, "--bin", "10", "--max", "80", "--cloud", "2", "--save-project", project_},
       "--save-project saves a variogram study: not with --points, --map or --cloud\n"},
      {{data_, "--points", "--save-project", project_}, "--save-project saves a variogram study: not with --points, --map or --cloud\n"},
      {{data_, "--bin", "10", "--max", "80", "--save-project", ""}, "--save-project needs a file name"},
      {{data_, "--bin", "10", "--max", "80", "--project", "A", "--header-project", "B", "--report", "r.pdf"},
       "--project TEXT and --header-project both give the report's project line: give one"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Args.front() + " " + c.Args.back());
    EXPECT_EQ(Run(c.Args), kBatchUsageError);
    EXPECT_EQ(out_.str(), "");
    EXPECT_NE(err_.str().find(c.Message), std::string::npos) << err_.str();
  }
  // The data file is never written over.
  const std::string data = Contents(data_);
  // The refusal has to come before the project is opened for writing, since opening it would
  // already destroy the samples. Both ways of saving are tried, from a sample file and from a
  // replay, and the contents are compared after the two.
  EXPECT_EQ(Run({data_, "--bin", "10", "--max", "80", "--save-project", data_}), kBatchUsageError);
  EXPECT_EQ(err_.str(), "kardelo-batch: --save-project: \"" + data_ + "\" is the data file itself; give the project another name\n");
  EXPECT_EQ(out_.str(), "");
  EXPECT_EQ(Run({"--project", project_, "--save-project", data_}), kBatchUsageError);
  EXPECT_EQ(out_.str(), "");
  EXPECT_EQ(Contents(data_), data);

  // Beside a sample file --project is still the report's project line.
  ASSERT_EQ(Run({data_, "--bin", "10", "--max", "80", "--report", "r.pdf", "--project", "Meuse 2024"}), 0) << err_.str();
  EXPECT_EQ(report_.Request.Project, "Meuse 2024");
}

// Every option beside a project is either honoured (the output differs
// from the plain replay's) or refused in one line with status 2, never
// quietly dropped.
TEST_F(ProjectBatchTest, EveryOptionBesideAProjectIsHonouredOrRefused) {
  // This time with a model, so that --cv, --fit and --export-model have something to work on and
  // can be seen to change the output.
  ASSERT_EQ(Run({data_, "--bin", "10", "--max", "80", "--model", "sph", "--save-project", project_}), 0) << err_.str();
  ASSERT_EQ(Run({"--project", project_}), 0) << err_.str();
  const std::string plain = out_.str();
  const std::string values = ": the statistics, histogram, declustering and back-transform are run on the data file itself";
  const std::string replays = "--project replays a saved study and cannot be combined with ";
  // With several options in a case, the refusal names one of them: --weights-out together with
  // --declus is answered for --declus. The single-variable options are refused by name, while the
  // options for several variables say what they need in --z.
  const struct {
    std::vector<std::string> Given;
    std::string Refusal;  // empty: honoured
  } cases[] = {
      {{"--stats"}, replays + "--stats" + values},
      {{"--histogram", "10"}, replays + "--histogram" + values},
      {{"--histogram", "10", "--histogram-log"}, replays + "--histogram" + values},
      {{"--declus", "20"}, replays + "--declus" + values},
      {{"--declus", "auto", "--declus-pick", "maximum"}, replays + "--declus" + values},
      {{"--declus", "20", "--declus-origins", "3"}, replays + "--declus" + values},
      {{"--weights-out", "w.csv", "--declus", "20"}, replays + "--declus" + values},
      {{"--tails", "linear", "--transform", "nscore"}, replays + "--tails" + values},
      {{"--downhole-nugget"}, replays + "--downhole-nugget"},
      {{"--map-plane", "section"}, replays + "--map-plane"},
      {{"--map-azimuth", "30"}, replays + "--map-azimuth"},
      {{"--hold", "nugget=1"}, replays + "--hold"},
      {{"--fix-nugget", "1"}, replays + "--fix-nugget"},
      {{"--elevation", "lead"}, "--project replays a saved study with its own columns and cannot be combined with --elevation or --hole"},
      {{"--pseudo-cross"}, "--pseudo-cross needs several variables in --z (--z A,B)"},
      {{"--lmc-scaling", "raw"}, "--lmc-scaling needs several variables in --z (--z A,B) and --fit"},
      {{"--z", "zinc,lead"}, "--project replays the variables its study saved: several variables in --z cannot go with it"},
      {{"--estimator", "cressie"}, ""},
      {{"--trend", "linear"}, ""},
      {{"--transform", "log"}, ""},
      {{"--indicator", "110"}, ""},
      {{"--exclude", "3"}, ""},
      {{"--bin", "5", "--max", "40"}, ""},
      {{"--direction", "45"}, ""},
      {{"--z", "lead"}, ""},
      {{"--model", "exp"}, ""},
      {{"--fit"}, ""},
      {{"--cv"}, ""},
      {{"--export-model", "gstat"}, ""},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"--project", project_};
    args.insert(args.end(), c.Given.begin(), c.Given.end());
    SCOPED_TRACE(c.Given.front());
    const int status = Run(args);
    // An empty refusal means that the option must work. It is enough that the output differs from
    // the plain replay; whether the new numbers are right is not checked here.
    if (c.Refusal.empty()) {
      EXPECT_EQ(status, 0) << err_.str();
      EXPECT_NE(out_.str(), plain) << "the option changed nothing";
    } else {
      EXPECT_EQ(status, kBatchUsageError);
      EXPECT_EQ(out_.str(), "");
      // One line, which names the option (and where it belongs).
      const std::string said = err_.str();
      EXPECT_EQ(said.rfind("kardelo-batch: " + c.Refusal, 0), 0u) << said;
      // One line end in the whole message, and that one as its last character, means exactly one
      // line.
      EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
      EXPECT_EQ(said.back(), '\n');
    }
  }
}

TEST_F(ProjectBatchTest, AProjectSavedBeforeACalculationNeedsTheBins) {
  // The window saves a project before Calculate with no bins.
  ASSERT_EQ(Run({data_, "--bin", "10", "--max", "80", "--save-project", project_}), 0) << err_.str();
  Outcome<Project> project = ReadProjectFile(project_);
  ASSERT_TRUE(project);
  // A default-made variogram stands for "not calculated yet". It is put in by hand, because the
  // runs of the command in this test calculate before they save.
  project->Variogram = ProjectVariogram{};
  ASSERT_TRUE(WriteProjectFile(project_, *project));
  EXPECT_EQ(Run({"--project", project_}), kBatchUsageError);
  EXPECT_EQ(err_.str(), "kardelo-batch: the project was saved before a calculation: give --bin and --max to calculate it\n");
  // Half of the pair is refused with its own message: there is no saved maximum distance that
  // --bin could be combined with.
  EXPECT_EQ(Run({"--project", project_, "--bin", "10"}), kBatchUsageError);
  EXPECT_EQ(err_.str(), "kardelo-batch: the project was saved before a calculation: give both --bin and --max\n");
  ASSERT_EQ(Run({"--project", project_, "--bin", "10", "--max", "80"}), 0) << err_.str();
  const std::string replayed = out_.str();
  ASSERT_EQ(Run({data_, "--bin", "10", "--max", "80"}), 0);
  // The complete output is compared, not only a block: with both bins given, the project must
  // behave like its data file.
  EXPECT_EQ(replayed, out_.str());
}

}  // namespace
}  // namespace kardelo

namespace kardelo {
namespace {

// `output` without the block whose header starts with `header`.
std::string WithoutBlock(const std::string& output, const std::string& header) {
  // `Block` ends with the line end of the last row, so the empty line that follows is removed
  // separately. From "a\n\nb\n\nc\n" without "b" first "b\n" goes and then one more "\n", which
  // leaves "a\n\nc\n". A last block leaves nothing behind it; comparing at the end of the string
  // is allowed and simply does not match.
  const std::string block = Block(output, header);
  if (block.empty()) return output;
  std::string rest = output;
  const std::size_t at = rest.find(block);
  rest.erase(at, block.size());
  if (rest.compare(at, 1, "\n") == 0) rest.erase(at, 1);
  return rest;
}

// The saved projects contain the program's version, which would make the fixtures differ after
// each new one. They hold a mark in its place, filled in here. The mark must be there: without it,
// or with a fixture that cannot be read, `replace` throws std::out_of_range.
std::string FromFixture(const std::string& name) {
  std::string text = Contents(fs::path(KARDELO_SOURCE_DIR) / "tests/core/data" / name);
  const std::string mark = "@VERSION@";
  text.replace(text.find(mark), mark.size(), std::string(kVersion));
  return text;
}

// The fixture for the tests of the file format. It works on data files from the source tree in
// place of a generated one, and passes no report writer, so its tests ask for no report. Copies of
// the data lie in the same folder as the projects, which keeps the saved paths relative and the
// files comparable with the fixtures.
class ProjectFormatTest : public ::testing::Test {
 protected:
  int Run(std::vector<std::string> args) {
    out_.str("");
    err_.str("");
    return RunBatch(args, out_, err_, false);
  }
  // The data file `name` of the tests' data, copied beside the projects.
  std::string Data(const std::string& name) {
    const fs::path to = folder_.Path() / name;
    // Copied on first use only: `copy_file` throws when the target exists, and several cases share
    // one data file. Whoever changes a copy changes it for the rest of the test.
    if (!fs::exists(to)) fs::copy_file(fs::path(KARDELO_SOURCE_DIR) / "tests/core/data" / name, to);
    return to.string();
  }
  testing::TempFolder folder_{"project-format"};
  std::ostringstream out_;
  std::ostringstream err_;
};

// Shared by the two tests that make the 3-D anisotropic fit, so both fit the same variograms.
const char* const kEightDirections = "0/0,45/0,90/0,135/0,0/-90,45/-45,135/-45,90/-30";

// A study is saved in the lowest format that holds it: the plan and a
// survey in 3-D as the versions before wrote them (the fixtures are the
// files those versions saved of the same runs), further values and a 3-D
// fit in format 3. Replayed, each gives the output of the run that saved
// it (a saved fit is shown, not fitted again) and saves the same file again.
TEST_F(ProjectFormatTest, EachStudyIsSavedInTheLowestFormatThatHoldsItAndReplaysToTheSameOutput) {
  // `Keeps` is matched with its line breaks and indentation, so it also ties down the layout of
  // the file. `FittedBlock` is set only for the 3-D fit of one variable: the replays of several
  // variables have to repeat the complete output, their fit included.
  const struct {
    const char* Case;
    std::string File;
    std::vector<std::string> Args;
    int Format;
    std::string Fixture;       // the bytes an earlier version saved; empty: none
    std::string Keeps;         // a text the project holds
    std::string FittedBlock;   // the fit's block, which the replay leaves out; empty: none
  } cases[] = {
      {"plan, one variable", "project-plan.csv",
       {"--bin", "10", "--max", "60", "--model", "sph", "--nugget", "20", "--sill", "300", "--range", "45", "--direction", "0,90", "--exclude", "5-7",
        "--parameter", "Zinc ppm", "--company", "Acme Soils"},
       1, "project-format1.kardelo", "\"masked_lines\": [\n    [\n      5,\n      7\n    ]\n  ]", ""},
      {"3-D, one variable", "project-drill.csv",
       {"--x", "x", "--y", "y", "--elevation", "elev", "--hole", "bhid", "--z", "cu", "--bin", "2", "--max", "12", "--direction", "0/0,0/-90",
        "--model", "sph", "--nugget", "0.01", "--sill", "0.2", "--range", "8"},
       2, "project-format2.kardelo", "\"pairs\": \"all\"", ""},
      {"several variables", "project-plan.csv",
       {"--z", "zinc,lead", "--bin", "10", "--max", "60", "--model", "sph", "--fit", "npairs", "--cv", "--neighbours", "12", "--exclude", "5-7"},
       3, "", "\"more_values\": [\n      {\n        \"name\": \"lead\"\n      }\n    ]", ""},
      {"several variables, pseudo-cross, standardised", "project-plan.csv",
       {"--z", "lead,zinc", "--bin", "10", "--max", "60", "--pseudo-cross", "--model", "sph+exp", "--fit", "ols", "--lmc-scaling", "standardised",
        "--range-max", "200", "--min-pairs", "5"},
       3, "", "\"scaling\": \"standardised\"", ""},
      {"several variables, no fit", "project-plan.csv", {"--z", "zinc,lead", "--bin", "10", "--max", "60", "--direction", "0,90"}, 3, "",
       "\"coregionalization\": null", ""},
      {"several variables, an anisotropic coregionalization", "project-plan.csv",
       {"--z", "zinc,lead", "--bin", "10", "--max", "60", "--direction", "0,45,90", "--model", "sph", "--fit", "--anisotropy"}, 3, "",
       "\"ranges\": [\n        null\n      ],\n      \"anisotropy\": {\n        \"azimuth\": null,\n        \"ratio\": null\n      }", ""},
      {"several variables, a held range and azimuth", "project-plan.csv",
       {"--z", "zinc,lead", "--bin", "10", "--max", "60", "--direction", "0,45,90", "--model", "sph+exp", "--fit", "--anisotropy", "--hold",
        "range2=40,azimuth=30"},
       3, "", "\"ranges\": [\n        null,\n        40.0\n      ],\n      \"anisotropy\": {\n        \"azimuth\": 30.0,\n        \"ratio\": null\n      }",
       ""},
      {"several variables, a held first range and ratio", "project-plan.csv",
       {"--z", "lead,zinc", "--bin", "10", "--max", "60", "--direction", "0,60,120", "--model", "exp+sph", "--fit", "ols", "--anisotropy", "--hold",
        "range1=25,ratio=0.5"},
       3, "", "\"ranges\": [\n        25.0,\n        null\n      ],\n      \"anisotropy\": {\n        \"azimuth\": null,\n        \"ratio\": 0.5\n      }",
       ""},
      {"several variables, a held range without anisotropy", "project-plan.csv",
       {"--z", "zinc,lead", "--bin", "10", "--max", "60", "--model", "sph", "--fit", "--hold", "range1=35"}, 3, "",
       "\"ranges\": [\n        35.0\n      ],\n      \"anisotropy\": null", ""},
      {"3-D anisotropic fit", "field3d.csv",
       {"--x", "x", "--y", "y", "--elevation", "z", "--z", "v1", "--bin", "20", "--max", "200", "--model", "Sph", "--fit", "--anisotropy",
        "--direction", kEightDirections},
       3, "", "\"anisotropy_3d\": {\n      \"ang1\": ", "structure,"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Case);
    const std::string project = (folder_.Path() / "study.kardelo").string();
    const std::string again = (folder_.Path() / "again.kardelo").string();
    // The names are used again by each case. Removed first, a project left by the case before
    // cannot pass for one that this run failed to write; removing a file that is not there is no
    // error.
    fs::remove(project);
    fs::remove(again);
    std::vector<std::string> args = c.Args;
    // The sample file goes in front of the options and --save-project behind them, as on a command
    // line typed by hand.
    args.insert(args.begin(), Data(c.File));
    args.insert(args.end(), {"--save-project", project});
    ASSERT_EQ(Run(args), 0) << err_.str();
    const std::string first = out_.str();
    const std::string saved = Contents(project);
    // The comma belongs to the search: without it, format 1 would also be found in a number such
    // as 10.
    EXPECT_NE(saved.find("\"format\": " + std::to_string(c.Format) + ","), std::string::npos) << saved;
    // In a coregionalization null stands for what the fit is free to find and a number for what
    // was held. `range2=40,azimuth=30` gives the ranges null and 40.0, the azimuth 30.0 and a
    // ratio of null. Without --anisotropy the whole "anisotropy" entry is null.
    EXPECT_NE(saved.find(c.Keeps), std::string::npos) << saved;
    if (!c.Fixture.empty()) {
      EXPECT_EQ(saved, FromFixture(c.Fixture));
    }
    // The replay's output, byte for byte.
    ASSERT_EQ(Run({"--project", project}), 0) << err_.str();
    // A saved fit is not made again, so where the run printed a block for it, that block is cut
    // out before the outputs are compared.
    const std::string expected = c.FittedBlock.empty() ? first : WithoutBlock(first, c.FittedBlock);
    EXPECT_EQ(out_.str(), expected);
    // Saved again by the replay: the same file.
    ASSERT_EQ(Run({"--project", project, "--save-project", again}), 0) << err_.str();
    EXPECT_EQ(Contents(again), saved);
  }
}

// A 3-D fit's project keeps the five numbers the fit found, and its replay
// exports the anisotropic model as the run did.
TEST_F(ProjectFormatTest, A3dFitsProjectKeepsItsAnisotropyForTheExport) {
  const std::string project = (folder_.Path() / "fit.kardelo").string();
  ASSERT_EQ(Run({Data("field3d.csv"), "--x", "x", "--y", "y", "--elevation", "z", "--z", "v1", "--bin", "20", "--max", "200", "--model", "Sph",
                 "--fit", "--anisotropy", "--direction", kEightDirections, "--export-model", "gstat", "--save-project", project}),
            0)
      << err_.str();
  const std::string fitted = Block(out_.str(), "structure,");
  const std::string exported = Block(out_.str(), "vgm(");
  ASSERT_FALSE(exported.empty()) << out_.str();
  const Outcome<Project> read = ReadProjectFile(project);
  ASSERT_TRUE(read) << read.Problem;
  ASSERT_TRUE(read->Model.Anisotropy);
  EXPECT_TRUE(read->Model.AnisotropyFitted) << "found by --fit";
  ASSERT_TRUE(read->Model.Structures);
  // The fit's block names the same numbers (written there with 17 digits).
  std::istringstream rows(fitted);
  std::string header, nugget, structure;
  // The block has a header, then the row of the nugget, then the row of the one structure, and
  // only the last holds the range and the anisotropy.
  std::getline(rows, header);
  std::getline(rows, nugget);
  std::getline(rows, structure);
  std::vector<double> fields;
  std::stringstream cells(structure);
  // A cell that is no number becomes 0 instead of being skipped, so each field keeps the index of
  // its column. Column 3 is the range, 4 to 6 the angles and 7 and 8 the two ratios, hence the
  // nine fields asked for next.
  for (std::string cell; std::getline(cells, cell, ',');) fields.push_back(std::strtod(cell.c_str(), nullptr));
  ASSERT_GE(fields.size(), 9u) << structure;
  const Anisotropy3d& a = *read->Model.Anisotropy;
  EXPECT_EQ(a.Ang1, fields[4]);
  EXPECT_EQ(a.Ang2, fields[5]);
  EXPECT_EQ(a.Ang3, fields[6]);
  EXPECT_EQ(a.Anis1, fields[7]);
  EXPECT_EQ(a.Anis2, fields[8]);
  EXPECT_EQ(read->Model.Structures->Structures.at(0).Range, fields[3]);
  ASSERT_EQ(Run({"--project", project, "--export-model", "gstat"}), 0) << err_.str();
  EXPECT_EQ(Block(out_.str(), "vgm("), exported);
  // Fitting it again beside the project is the sample file's work.
  EXPECT_EQ(Run({"--project", project, "--fit"}), kBatchUsageError);
  EXPECT_NE(err_.str().find("does not work in 3-D yet"), std::string::npos) << err_.str();
}

// Edits a valid format 3 project in one place per case. The messages give the full path of the
// key, down to an index such as more_values[0], so the tests pin both the rule and the place that
// is reported.
TEST_F(ProjectFormatTest, RefusesANewerFormatAMissingKeyAndAFurtherValueTheFileLacks) {
  const std::string project = (folder_.Path() / "study.kardelo").string();
  // Two variables make it a format 3 file, and without a fit its "coregionalization" is null. The
  // cases with held values replace that null by a complete entry with a single wrong number in it.
  ASSERT_EQ(Run({Data("project-plan.csv"), "--z", "zinc,lead", "--bin", "10", "--max", "60", "--save-project", project}), 0) << err_.str();
  const std::string good = Contents(project);
  const auto edited = [&](const std::string& from, const std::string& to) { return Edited(good, from, to); };
  // A renamed key is reported under its new name as unknown, not under the old one as missing. The
  // ratio may be 1 but not above, so 2 is refused, and a held range has to be greater than 0.
  const struct {
    const char* Case;
    std::string Text;
    std::string Message;
  } cases[] = {
      {"format 4", edited("\"format\": 3", "\"format\": 4"), "has format 4, from a newer Kardelo"},
      {"no variables", edited(",\n  \"variables\"", ",\n  \"other\""), "other: this key is unknown to format 3."},
      {"no further values", edited("\"more_values\"", "\"more\""), "import.more: this key is unknown to format 3."},
      {"format 3 keys in format 2", edited("\"format\": 3", "\"format\": 2"), "variables: this key is unknown to format 2."},
      {"several variables without further values",
       edited("\"more_values\": [\n      {\n        \"name\": \"lead\"\n      }\n    ]", "\"more_values\": []"),
       "variables: a study of several variables needs further values in import.more_values."},
      {"a further value twice", edited("\"name\": \"lead\"", "\"name\": \"zinc\""), "import.more_values[0]: the column is taken twice as a value."},
      {"an unknown cross", edited("\"cross\": \"cross\"", "\"cross\": \"none\""), "variables.cross: 'none' is none of cross or pseudo."},
      {"a held range of 0", edited("\"coregionalization\": null", "\"coregionalization\": {\"structures\": [\"Spherical\"], \"scaling\": \"raw\", \"ranges\": [0], \"anisotropy\": null}"),
       "variables.coregionalization.ranges[0]: a held range of 0 is not above 0."},
      {"a held ratio of 2", edited("\"coregionalization\": null", "\"coregionalization\": {\"structures\": [\"Spherical\"], \"scaling\": \"raw\", \"ranges\": [null], \"anisotropy\": {\"azimuth\": null, \"ratio\": 2}}"),
       "variables.coregionalization.anisotropy.ratio: a held ratio of 2 is not in (0, 1]."},
      {"the downhole nugget without holes", edited("\"downhole_nugget\": false", "\"downhole_nugget\": true"),
       "fit.downhole_nugget: the downhole variogram needs the holes of import.hole."},
      {"a 3-D hold as text", edited("\"anis2\": false", "\"anis2\": \"yes\""), "fit.hold.anis2: true or false is expected, not a text."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Case);
    const std::string path = (folder_.Path() / "bad.kardelo").string();
    {
      std::ofstream out(path, std::ios::binary);
      out << c.Text;
    }
    EXPECT_EQ(Run({"--project", path}), kBatchUsageError);
    EXPECT_EQ(out_.str(), "");
    EXPECT_NE(err_.str().find(c.Message), std::string::npos) << err_.str();
  }
  // A data file without the further value: named, nothing written.
  std::string text = Contents(Data("project-plan.csv"));
  // The first "lead" is in the header. The file keeps its name and goes into a folder of its own,
  // where the copied project finds it by its relative path while the shared copy stays as it was.
  text.replace(text.find("lead"), 4, "pb");
  const fs::path moved = folder_.Path() / "renamed";
  fs::create_directories(moved);
  {
    std::ofstream out(moved / "project-plan.csv", std::ios::binary);
    out << text;
  }
  fs::copy_file(project, moved / "study.kardelo");
  // The new header also changes the checksum. --accept-changed-data takes the run past that check,
  // so that the missing column is what stops it.
  EXPECT_EQ(Run({"--project", (moved / "study.kardelo").string(), "--accept-changed-data"}), kBatchUsageError);
  EXPECT_EQ(out_.str(), "");
  EXPECT_NE(err_.str().find("has no column named lead any more, which the project takes as a further value"), std::string::npos) << err_.str();
}

// --anisotropy beside the project of an isotropic coregionalization fits
// the shared anisotropy as the run on the data file does; a held range the
// project kept belongs to its structures and goes when --model replaces them.
TEST_F(ProjectFormatTest, AReplayFitsTheCoregionalizationsAnisotropyWhenAskedAndDropsHoldsOfAnotherModel) {
  const std::string project = (folder_.Path() / "study.kardelo").string();
  const std::vector<std::string> study = {Data("project-plan.csv"), "--z", "zinc,lead", "--bin", "10", "--max", "60", "--direction", "0,45,90",
                                          "--model", "sph", "--fit"};
  std::vector<std::string> anisotropic = study;
  anisotropic.push_back("--anisotropy");
  ASSERT_EQ(Run(anisotropic), 0) << err_.str();
  const std::string direct = out_.str();
  std::vector<std::string> save = study;
  save.insert(save.end(), {"--save-project", project});
  ASSERT_EQ(Run(save), 0) << err_.str();
  // Makes sure that the two fits can be told apart. If they printed the same, the replay below
  // would match even when it ignored --anisotropy.
  ASSERT_NE(out_.str(), direct) << "the anisotropy changes nothing";
  ASSERT_EQ(Run({"--project", project, "--fit", "--anisotropy"}), 0) << err_.str();
  EXPECT_EQ(out_.str(), direct);

  std::vector<std::string> held = study;
  // The same project name is used again, so from here on the file holds the study with the held
  // range and no longer the first one.
  held.insert(held.end(), {"--hold", "range1=35", "--save-project", project});
  ASSERT_EQ(Run(held), 0) << err_.str();
  const std::string heldOutput = out_.str();
  // The reference has no --hold. If the replay still kept the range at 35 for the new model, its
  // fit would not have this free range and the outputs would part.
  ASSERT_EQ(Run({Data("project-plan.csv"), "--z", "zinc,lead", "--bin", "10", "--max", "60", "--direction", "0,45,90", "--model", "exp", "--fit"}), 0)
      << err_.str();
  const std::string exponential = out_.str();
  ASSERT_EQ(Run({"--project", project, "--model", "exp", "--fit"}), 0) << err_.str();
  EXPECT_EQ(out_.str(), exponential);
  // Replacing the model on a replay does not touch the project: replayed without options, it still
  // gives the held fit.
  ASSERT_EQ(Run({"--project", project}), 0) << err_.str();
  EXPECT_EQ(out_.str(), heldOutput);
}

}  // namespace
}  // namespace kardelo
