/*
 * Writes whole files on a real file system: a write that fails midway keeps the earlier contents,
 * a good one replaces them, a pipe gets the bytes directly and a folder is refused.
 */
#include "core/formats/FileOutput.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/FullDisk.h"
#include "tests/support/TempFolder.h"

namespace kardelo {
namespace {

std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(WriteFileWhole, AFullDiskLeavesTheEarlierFileAndAPipeIsWrittenStraight) {
  testing::TempFolder folder;
  const std::string path = folder.Write("table.csv", std::string(5031, 'o'));
  chmod(path.c_str(), 0640);
  {
    // The limit must end with this block, or the shorter write below would not be a test of a
    // normal disk.
    const testing::FullDisk full(4096);
    const Status full_write = WriteFileWhole(path, std::string(10000, 'n'));
    EXPECT_FALSE(full_write);
    EXPECT_EQ(full_write.Problem, "cannot write \"" + path + "\": File too large");
  }
  EXPECT_EQ(Contents(path), std::string(5031, 'o'));
  EXPECT_TRUE(WriteFileWhole(path, "bin,pairs\n"));
  EXPECT_EQ(Contents(path), "bin,pairs\n");
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u) << "the file keeps its permissions";

  const std::string fifo = (folder.Path() / "pipe").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string received;
  // Opening a pipe for writing waits for a reader, hence the thread. 70000 bytes exceed the 65536
  // a Linux pipe holds by default, so both sides must run at once; received may be read only after
  // the join.
  std::thread reader([&] { received = Contents(fifo); });
  EXPECT_TRUE(WriteFileWhole(fifo, std::string(70000, 'p')));
  reader.join();
  EXPECT_EQ(received.size(), 70000u);
  const Status to_folder = WriteFileWhole(folder.Path().string(), "x");
  EXPECT_FALSE(to_folder);
  EXPECT_EQ(to_folder.Problem, "cannot write \"" + folder.Path().string() + "\": it is a folder");
}

}  // namespace
}  // namespace kardelo
