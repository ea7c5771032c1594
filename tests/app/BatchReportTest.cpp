#include "app/BatchReport.h"

#include <gtest/gtest.h>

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

  EXPECT_EQ(RunBatch({"x.txt", "--bin", "1", "--max", "2", "--company", "A"}, out, err, false, WriteBatchReport), kBatchUsageError);
}

}  // namespace
}  // namespace kardelo
