// kardelo-batch as a process under an address-space limit (`ulimit -v`):
// whatever the limit, a run either writes its whole output, exactly as
// without one, and succeeds, or fails with a line that says why. A cut
// output called success, or an abort, is the fault these catch.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/LimitedRun.h"
#include "tests/support/TempFolder.h"

namespace kardelo {
namespace {

namespace fs = std::filesystem;

std::string FileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// `count` points scattered over a square of side 1000, by a fixed sequence.
std::string ScatteredPoints(std::size_t count) {
  std::uint64_t state = 12345;
  const auto next = [&] {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(state >> 11) / 9007199254740992.0;
  };
  std::ostringstream text;
  text.precision(10);
  text << "x,y,z\n";
  for (std::size_t i = 0; i < count; ++i) {
    const double x = 1000 * next(), y = 1000 * next();
    text << x << ',' << y << ',' << (x / 100 + 5 * next()) << '\n';
  }
  return text.str();
}

// One way of running the program: the name of the block that --out writes
// and the arguments before --out.
struct Mode {
  const char* name;
  std::vector<std::string> args;
};

// What a mode's runs read and write inside `folder`: its arguments with --out
// into folder/out, the file its block goes to there, and the files that take
// the output of a run without a limit, a limited run's output and its messages.
struct ModeFiles {
  ModeFiles(const Mode& mode, const fs::path& folder)
      : args(mode.args),
        block(folder / "out" / (std::string(mode.name) + ".csv")),
        whole(folder / "whole.txt"),
        text(folder / "stdout.txt"),
        said(folder / "stderr.txt") {
    args.insert(args.end(), {"--out", (folder / "out").string()});
  }
  std::vector<std::string> args;
  fs::path block, whole, text, said;
};

bool SanitizedBuild() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  return true;
#else
  return false;
#endif
#else
  return false;
#endif
}

TEST(BatchUnderMemoryLimits, EveryModeWritesItsWholeOutputOrSaysWhyNot) {
  if (SanitizedBuild()) GTEST_SKIP() << "a sanitizer reserves more address space than any limit here";
  testing::TempFolder folder;
  const std::string many = folder.Write("many.csv", ScatteredPoints(200000));
  const std::string some = folder.Write("some.csv", ScatteredPoints(6000));
  const std::string few = folder.Write("few.csv", ScatteredPoints(1500));
  // A study of the many points, saved by a run and replayed by --project.
  const std::string study = (folder.Path() / "study.kardelo").string();
  ASSERT_EQ(testing::RunLimited(KARDELO_BATCH_PROGRAM, {many, "--bin", "2", "--max", "20", "--save-project", study}, 0,
                                (folder.Path() / "saved.txt").string(), (folder.Path() / "saved-err.txt").string())
                .Status,
            0)
      << FileText(folder.Path() / "saved-err.txt");
  const Mode modes[] = {
      {"points", {many, "--points"}},
      {"table", {many, "--bin", "2", "--max", "20"}},
      {"table", {"--project", study}},
      {"map", {some, "--bin", "25", "--max", "500", "--map"}},
      {"cloud", {some, "--bin", "40", "--max", "400", "--cloud", "4"}},
      {"cv", {few, "--bin", "50", "--max", "500", "--model", "Spherical", "--nugget", "1", "--sill", "9", "--range", "300", "--cv"}},
      // Qt cannot be stopped safely when memory runs out while it writes a
      // page: a report is begun only with room for it.
      {"table", {few, "--bin", "50", "--max", "500", "--model", "Spherical", "--report", (folder.Path() / "report.pdf").string()}},
  };
  fs::create_directories(folder.Path() / "out");
  for (const Mode& mode : modes) {
    SCOPED_TRACE(mode.name);
    const ModeFiles files(mode, folder.Path());
    const auto& [args, block, whole, text, said] = files;
    const bool report = std::find(args.begin(), args.end(), "--report") != args.end();
    const testing::LimitedRunResult free = testing::RunLimited(KARDELO_BATCH_PROGRAM, args, 0, whole.string(), said.string());
    if (report && FileText(said).find("cannot write reports") != std::string::npos) continue;  // a build without Qt
    ASSERT_EQ(free.Status, 0) << FileText(said);
    const std::string pdf = report ? FileText(folder.Path() / "report.pdf") : std::string();
    const std::string expected = FileText(whole);
    ASSERT_GT(expected.size(), 300u);
    for (const rlim_t megabytes : {16, 20, 24, 28, 32, 48, 64, 128, 256}) {
      SCOPED_TRACE(std::to_string(megabytes) + " MB");
      std::ofstream(block, std::ios::binary) << "earlier\n";
      if (report) std::ofstream(folder.Path() / "report.pdf", std::ios::binary) << "earlier\n";
      const testing::LimitedRunResult run = testing::RunLimited(KARDELO_BATCH_PROGRAM, args, megabytes << 20, text.string(), said.string());
      const std::string err = FileText(said);
      ASSERT_EQ(run.Signal, 0) << err;
      if (run.Status == 0) {
        EXPECT_TRUE(FileText(text) == expected) << "a run called success wrote " << FileText(text).size() << " of " << expected.size() << " bytes";
        // Its block's file holds that block whole.
        const std::string written = FileText(block);
        EXPECT_TRUE(written.size() > 100 && expected.find(written) != std::string::npos) << written.substr(0, 200);
        if (report) {
          EXPECT_EQ(FileText(folder.Path() / "report.pdf").size(), pdf.size());
        }
        continue;
      }
      EXPECT_EQ(run.Status, 2) << err;
      EXPECT_NE(err.find("memory"), std::string::npos) << err;
      EXPECT_EQ(err.rfind("kardelo-batch: "), err.find_last_of('\n', err.size() - 2) + 1) << err;
      // Nothing it would have written was replaced.
      EXPECT_EQ(FileText(report ? folder.Path() / "report.pdf" : block), "earlier\n");
    }
  }
}

// The same with one request for memory of 64 KiB or more failing, the
// first, the second, ... (support/FailingAllocation.cpp, preloaded), on
// whichever of the program's threads makes it, until a run succeeds.
TEST(BatchUnderAllocationFailures, EachRequestInTurnEndsTheRunWholeOrWithTheMemoryMessage) {
#if !defined(KARDELO_FAILING_ALLOCATION)
  GTEST_SKIP() << "a sanitizer keeps the heap: nothing may be preloaded before it";
#else
  testing::TempFolder folder;
  const std::string few = folder.Write("few.csv", ScatteredPoints(1500));
  const std::string some = folder.Write("some.csv", ScatteredPoints(6000));
  const Mode modes[] = {
      {"cv", {few, "--bin", "50", "--max", "500", "--model", "Spherical", "--nugget", "1", "--sill", "9", "--range", "300", "--cv"}},
      {"table", {some, "--bin", "25", "--max", "500"}},
  };
  fs::create_directories(folder.Path() / "out");
  for (const Mode& mode : modes) {
    SCOPED_TRACE(mode.name);
    const ModeFiles files(mode, folder.Path());
    const auto& [args, block, whole, text, said] = files;
    ASSERT_EQ(testing::RunLimited(KARDELO_BATCH_PROGRAM, args, 0, whole.string(), said.string()).Status, 0) << FileText(said);
    const std::string expected = FileText(whole), expected_block = FileText(block);
    ASSERT_GT(expected.size(), 300u);
    int status = -1;
    for (int nth = 1; nth <= 500 && status != 0; ++nth) {
      SCOPED_TRACE("request " + std::to_string(nth));
      std::ofstream(block, std::ios::binary) << "earlier\n";
      const testing::LimitedRunResult run =
          testing::RunLimited(KARDELO_BATCH_PROGRAM, args, 0, text.string(), said.string(),
                              {"LD_PRELOAD=" KARDELO_FAILING_ALLOCATION, "KARDELO_FAIL_ALLOCATION=" + std::to_string(nth) + ":65536"});
      const std::string err = FileText(said);
      ASSERT_EQ(run.Signal, 0) << err;
      status = run.Status;
      if (status == 0) {
        EXPECT_TRUE(FileText(text) == expected) << "a run called success wrote " << FileText(text).size() << " of " << expected.size() << " bytes";
        EXPECT_TRUE(FileText(block) == expected_block);
        continue;
      }
      ASSERT_EQ(status, 2) << err;
      EXPECT_NE(err.find("not enough memory"), std::string::npos) << err;
      EXPECT_EQ(err.rfind("kardelo-batch: "), err.find_last_of('\n', err.size() - 2) + 1) << err;
      EXPECT_EQ(FileText(block), "earlier\n");
    }
    EXPECT_EQ(status, 0) << "every run failed";
  }
#endif
}

}  // namespace
}  // namespace kardelo
