#include "app/BatchReport.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QTemporaryDir>
#include <sstream>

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

}  // namespace
}  // namespace kardelo
