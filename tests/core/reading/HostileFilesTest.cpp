// Files a user could feed the reader on purpose or by mistake. Each must give
// either the documented reading or a clear error that leaves the previous
// points alone, in memory bounded by a small multiple of the file. The large
// ones are generated here rather than kept in the repository.

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/TempFolder.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "core/reading/SampleReader.h"

namespace kardelo {
namespace {

namespace fs = std::filesystem;

// A sanitizer's shadow memory, redzones and quarantine make peak memory meaningless.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kMeasuresMemory = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kMeasuresMemory = false;
#else
constexpr bool kMeasuresMemory = true;
#endif
#else
constexpr bool kMeasuresMemory = true;
#endif

class HostileFiles : public ::testing::Test {
 protected:

  std::string Write(const std::string& name, const std::string& content) { return folder_.Write(name, content); }

  // Reads `path`; on success checks the documented invariants, on failure
  // that the message names the file. The points read are in points_.
  Outcome<ReadResult> Read(const std::string& path) {
    Outcome<ReadResult> result = ReadSampleFile(path);
    if (result) {
      EXPECT_EQ(static_cast<std::int64_t>(result->Samples.size()), result->Count);
      for (const SamplePoint& p : result->Samples.Points) {
        EXPECT_TRUE(std::isfinite(p.X) && std::isfinite(p.Y) && std::isfinite(p.Value));
      }
      points_ = std::move(result->Samples.Points);
    } else {
      EXPECT_NE(result.Problem.find(path), std::string::npos) << result.Problem;
    }
    return result;
  }

  static long PeakKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
  }

  testing::TempFolder folder_;
  std::vector<SamplePoint> points_;
};

TEST_F(HostileFiles, BinaryDataNulBytesAndUtf16) {
  std::mt19937 rng(3);
  std::string binary(1 << 20, '\0');
  for (char& c : binary) c = static_cast<char>(rng());
  Read(Write("binary.dat", binary));

  const Outcome<ReadResult> nul = Read(Write("nul.txt", std::string("1\0 2 3\n4 5\0 6\n", 14)));
  ASSERT_TRUE(nul);
  EXPECT_EQ(nul->Count, 2);
  EXPECT_EQ(points_[0].X, 1);  // the NUL ends the number

  // UTF-16 is not 8-bit text: it is read byte by byte, and says so by its points.
  std::string utf16 = "\xFF\xFE";
  for (char c : std::string("1,2,3\r\n4,5,6\r\n")) {
    utf16 += c;
    utf16 += '\0';
  }
  const Outcome<ReadResult> wide = Read(Write("utf16.txt", utf16));
  ASSERT_TRUE(wide);
  EXPECT_EQ(wide->Count, 5);  // "..3\0" "\0" ends at CR, LF, CR, LF; the last LF ends the file
}

TEST_F(HostileFiles, NumbersAtTheEdges) {
  const struct {
    std::string line;
    bool ok;
    double x, y, z;
  } cases[] = {
      {"1e999,1,1", false, 0, 0, 0},
      {"1,-1e309,1", false, 0, 0, 0},
      {"-0,-0.0,-0e5", true, 0, 0, 0},
      {std::string(10000, '9') + ",1,1", false, 0, 0, 0},
      {"0." + std::string(10000, '0') + "1,1,1", true, 0, 1, 1},
      {"1" + std::string(300, '0') + ",2,3", true, 1e300, 2, 3},
      {"&HFF,&O17,&H", true, 255, 15, 0},
      {"&H" + std::string(300, 'F') + ",1,1", false, 0, 0, 0},
      {"0x1F,017,1e", true, 0, 17, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line.substr(0, 40));
    const Outcome<ReadResult> result = Read(Write("edge.txt", c.line + "\r\n"));
    ASSERT_EQ(static_cast<bool>(result), c.ok) << result.Problem;
    if (!c.ok) {
      EXPECT_NE(result.Problem.find("line 1: the number '"), std::string::npos) << result.Problem;
      EXPECT_LT(result.Problem.size(), 200u) << "a huge field is shortened in the message";
      continue;
    }
    EXPECT_EQ(points_[0].X, c.x);
    EXPECT_EQ(points_[0].Y, c.y);
    EXPECT_EQ(points_[0].Value, c.z);
    EXPECT_FALSE(std::signbit(points_[0].X));
  }
}

TEST_F(HostileFiles, AHundredMegabyteLine) {
  std::string line = "1 2 ";
  line.append(100u << 20, '7');
  const std::string path = Write("long-line.txt", line);
  line.clear();
  line.shrink_to_fit();
  const long before = PeakKilobytes();
  const Outcome<ReadResult> result = Read(path);
  EXPECT_FALSE(result);
  EXPECT_NE(result.Problem.find("line 1: the number '7777"), std::string::npos);
  // The file is held once while it is read; nothing the size of the line is copied.
  if (kMeasuresMemory) {
    EXPECT_LT(PeakKilobytes() - before, 3 * 100 * 1024);
  }
}

TEST_F(HostileFiles, TwoMillionShortLines) {
  std::string content;
  content.reserve(20'000'000);
  for (int i = 0; i < 2'000'000; ++i) content += "12 34 56\n";
  const std::string path = Write("many-lines.txt", content);
  const std::size_t file_size = content.size();
  content.clear();
  content.shrink_to_fit();
  const long before = PeakKilobytes();
  const Outcome<ReadResult> result = Read(path);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->Count, 2'000'000);
  // File once plus 24 bytes a point (the points are the result).
  if (kMeasuresMemory) {
    EXPECT_LT(PeakKilobytes() - before, static_cast<long>(5 * file_size / 1024));
  }
}

TEST_F(HostileFiles, TenMillionBlankLines) {
  // Every line is the point 0, 0, 0: 24 bytes a byte of file. The points
  // take their room once, and the two halves read into it (no second copy).
  const std::size_t file_size = 10'000'000;
  const std::string path = Write("blank.txt", std::string(file_size, '\n'));
  const long before = PeakKilobytes();
  const Outcome<ReadResult> result = Read(path);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->Count, 10'000'000);
  EXPECT_EQ(result->NoNumberLines, 10'000'000);
  if (kMeasuresMemory) {
    EXPECT_LT(PeakKilobytes() - before, static_cast<long>(26 * file_size / 1024));
  }
}

TEST_F(HostileFiles, PathsThatAreNotFilesOrVanish) {
  for (const std::string& path : {std::string("/dev/zero"), std::string("/dev/null")}) {
    SCOPED_TRACE(path);
    const Outcome<ReadResult> result = Read(path);
    EXPECT_FALSE(result);
    EXPECT_EQ(result.Problem, "Cannot open \"" + path + "\": it is not a regular file.");
  }
  const std::string fifo = (folder_.Path() / "pipe").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(Read(fifo)) << "a pipe would block until someone writes to it";

  const std::string gone = Write("gone.txt", "1 2 3\n");
  fs::remove(gone);
  const Outcome<ReadResult> vanished = Read(gone);
  EXPECT_EQ(vanished.Problem, "Cannot open \"" + gone + "\": No such file or directory.");

  if (::geteuid() != 0) {  // root reads anything
    const std::string locked = Write("locked.txt", "1 2 3\n");
    fs::permissions(locked, fs::perms::none);
    EXPECT_FALSE(Read(locked));
  }
}

}  // namespace
}  // namespace kardelo
