#include "app/BatchReport.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QTemporaryDir>
#include <sstream>
#include <fstream>
#include <iterator>
#include <thread>
#include <sys/stat.h>
#include <QProcess>
#include <QFile>

#include "tests/support/FullDisk.h"
#include "tests/support/RunTool.h"

namespace kardelo {
namespace {

using testing::RunTool;

TEST(BatchReport, WritesThePageWithoutAWindow) {
  QTemporaryDir dir;
  const std::string pdf = dir.filePath(QStringLiteral("batch.pdf")).toStdString();
  std::ostringstream out, err;
  const int status = RunBatch({std::string(KARDELO_SOURCE_DIR "/examples/zinc_soil.txt"), "--bin", "50", "--max", "500", "--model",
                               "Gaussian", "--report", pdf, "--parameter", "Zinc ppm", "--company", "Acme", "--no-logo"},
                              out, err, false, WriteBatchReport);
  ASSERT_EQ(status, 0) << err.str();
  const QString text = RunTool(QStringLiteral("pdftotext"), {QString::fromStdString(pdf), QStringLiteral("-")});
  EXPECT_TRUE(text.contains(QStringLiteral("VARIOGRAM ANALYSIS OF ZINC PPM")));
  EXPECT_TRUE(text.contains(QStringLiteral("GAUSSIAN MODEL")));
  EXPECT_FALSE(text.contains(QStringLiteral("Quillmark")));
  // The graph is vector drawing with real text: its axis labels are found
  // in the page's text (maximum distance 500: x labels " 50" .. " 500"),
  // and the file holds no picture at all.
  for (const char* label : {"250", "500"}) EXPECT_TRUE(text.contains(QLatin1String(label))) << label;
  const QStringList images = RunTool(QStringLiteral("pdfimages"), {QStringLiteral("-list"), QString::fromStdString(pdf)})
                                 .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  EXPECT_EQ(images.size(), 2) << "only the header of the list: " << images.join(QLatin1Char('\n')).toStdString();
  EXPECT_LT(QFileInfo(QString::fromStdString(pdf)).size(), 100 * 1024);

  EXPECT_EQ(RunBatch({"x.txt", "--bin", "1", "--max", "2", "--company", "A"}, out, err, false, WriteBatchReport), kBatchUsageError);
}

TEST(BatchReport, TheProgramLoadsItsReportWriterOnlyForAReport) {
  // kardelo-batch itself links no Qt; --report loads the writer beside it.
  const QString ldd = RunTool(QStringLiteral("ldd"), {QStringLiteral(KARDELO_BATCH_EXE)});
  EXPECT_FALSE(ldd.contains(QStringLiteral("libQt6"))) << ldd.toStdString();
  QTemporaryDir dir;
  const QString pdf = dir.filePath(QStringLiteral("exe.pdf"));
  const QString csv = RunTool(QStringLiteral(KARDELO_BATCH_EXE),
                              {QStringLiteral(KARDELO_SOURCE_DIR "/examples/zinc_soil.txt"), QStringLiteral("--bin"), QStringLiteral("50"),
                               QStringLiteral("--max"), QStringLiteral("500"), QStringLiteral("--report"), pdf});
  EXPECT_TRUE(csv.startsWith(QStringLiteral("bin,pairs,mean_distance,semivariance\n"))) << csv.toStdString();
  EXPECT_TRUE(RunTool(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")}).contains(QStringLiteral("VARIOGRAM ANALYSIS OF UNKNOWN")));
}

TEST(BatchReport, ADevicePipeOrFullDiskIsNeverReplacedOrReportedAsWritten) {
  const QString exe = QStringLiteral(KARDELO_BATCH_EXE);
  const QStringList analysis = {QStringLiteral(KARDELO_SOURCE_DIR "/examples/zinc_soil.txt"), QStringLiteral("--bin"),
                                QStringLiteral("50"), QStringLiteral("--max"), QStringLiteral("500")};
  const auto run = [&](const QStringList& extra, QByteArray* out = nullptr) {
    QProcess process;
    process.start(exe, analysis + extra);
    process.waitForFinished(60000);
    if (out) *out = process.readAllStandardOutput();
    return process.exitCode();
  };
  // /dev/null stays the device it is.
  EXPECT_EQ(run({QStringLiteral("--report"), QStringLiteral("/dev/null")}), 0);
  struct stat null_status {};
  ASSERT_EQ(stat("/dev/null", &null_status), 0);
  EXPECT_TRUE(S_ISCHR(null_status.st_mode));

  // A pipe's reader gets the whole PDF.
  QTemporaryDir dir;
  const std::string fifo = dir.filePath(QStringLiteral("pipe")).toStdString();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string received;
  std::thread reader([&] {
    std::ifstream in(fifo, std::ios::binary);
    received.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  });
  EXPECT_EQ(run({QStringLiteral("--report"), QString::fromStdString(fifo)}), 0);
  reader.join();
  EXPECT_EQ(received.substr(0, 5), "%PDF-");
  EXPECT_NE(received.find("%%EOF"), std::string::npos);

  // "-" writes the PDF alone to standard output.
  QByteArray out;
  EXPECT_EQ(run({QStringLiteral("--report"), QStringLiteral("-")}, &out), 0);
  EXPECT_TRUE(out.startsWith("%PDF-")) << out.left(40).toStdString();

  // On a full disk the earlier report stays and the status says so.
  const QString pdf = dir.filePath(QStringLiteral("report.pdf"));
  ASSERT_EQ(run({QStringLiteral("--report"), pdf}), 0);
  QFile earlier(pdf);
  ASSERT_TRUE(earlier.open(QIODevice::ReadOnly));
  const QByteArray before = earlier.readAll();
  earlier.close();
  int status = 0;
  {
    const testing::FullDisk full(16384);  // the program inherits the limit
    status = run({QStringLiteral("--report"), pdf});
  }
  EXPECT_EQ(status, kBatchWriteFailed);
  ASSERT_TRUE(earlier.open(QIODevice::ReadOnly));
  EXPECT_EQ(earlier.readAll(), before);
}

}  // namespace
}  // namespace kardelo
