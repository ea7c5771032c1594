/*
 * Runs WriteWholeFile on real paths, then compares the message it returns, empty on success, with
 * what is left on disk. One helper reads a path to its end and another writes a run of 'x' bytes
 * through the callback. The cases are a write that meets a size limit, a callback that reports
 * failure, and targets that are no regular files.
 */
#include "draw/FileWriting.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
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

QString WriteBytes(const std::string& path, std::size_t size) {
  const QByteArray bytes(static_cast<qsizetype>(size), 'x');
  // A short or failed write returns a count other than the size, which the callback turns into
  // false.
  return WriteWholeFile(QString::fromStdString(path), QStringLiteral("the results"),
                        [&](QIODevice& device) { return device.write(bytes) == bytes.size(); });
}

TEST(WriteWholeFile, AFullDiskLeavesTheEarlierFileAndSaysWhy) {
  testing::TempFolder folder;
  const std::string old(5031, 'o');
  const std::string path = folder.Write("results.csv", old);
  // 4097 goes over the limit of 4096 by a single byte, 100000 by far.
  for (const std::size_t size : {std::size_t{4097}, std::size_t{100000}}) {
    SCOPED_TRACE(size);
    QString problem;
    {
      // The limit ends with this block, before the later write that needs room.
      const testing::FullDisk full(4096);
      problem = WriteBytes(path, size);
    }
    EXPECT_EQ(problem.toStdString(), "Cannot write the results to \"" + path + "\": File too large.");
    EXPECT_EQ(Contents(path), old) << "the earlier file is whole";
  }
  // With room, the new bytes replace the old ones.
  EXPECT_EQ(WriteBytes(path, 100000), QString());
  EXPECT_EQ(Contents(path), std::string(100000, 'x'));
}

TEST(WriteWholeFile, AWriterThatFailsChangesNothing) {
  testing::TempFolder folder;
  const std::string path = folder.Write("graph.png", "old");
  const QString problem = WriteWholeFile(QString::fromStdString(path), QStringLiteral("the graph"), [](QIODevice& device) {
    // Four bytes are already out when the callback gives up; they must not reach the path.
    device.write("half", 4);
    return false;
  });
  EXPECT_EQ(problem, QStringLiteral("Cannot write the graph to \"%1\": the output failed.").arg(QString::fromStdString(path)));
  EXPECT_EQ(Contents(path), "old");
}

TEST(WriteWholeFile, DevicesAndPipesAreWrittenStraightNeverReplaced) {
  // /dev/null stays the device it was.
  EXPECT_EQ(WriteBytes("/dev/null", 1000), QString());
  struct stat null_status {};
  ASSERT_EQ(stat("/dev/null", &null_status), 0);
  EXPECT_TRUE(S_ISCHR(null_status.st_mode));

  // A pipe's reader gets every byte.
  testing::TempFolder folder;
  const std::string fifo = (folder.Path() / "pipe").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string received;
  // Opening a pipe to write waits for a reader, hence the thread. It reads until the writer
  // closes.
  std::thread reader([&] { received = Contents(fifo); });
  EXPECT_EQ(WriteBytes(fifo, 70000), QString());
  reader.join();
  EXPECT_EQ(received.size(), 70000u);
  struct stat fifo_status {};
  ASSERT_EQ(stat(fifo.c_str(), &fifo_status), 0);
  EXPECT_TRUE(S_ISFIFO(fifo_status.st_mode));

  EXPECT_EQ(WriteBytes(folder.Path().string(), 10),
            QStringLiteral("Cannot write the results to \"%1\": it is a folder.").arg(QString::fromStdString(folder.Path().string())));
}

}  // namespace
}  // namespace kardelo
