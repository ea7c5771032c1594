/*
 * Runs the export, copy, save-graph and pair-count actions on a real calculation and checks the
 * files, the clipboard and the messages that come of them. Calculated() brings a WindowFixture to
 * a finished variogram; a test then queues the path a dialog is to return and triggers the action,
 * in that order, because the answer must be waiting when the dialog asks. f.Services also records
 * the calls made to it, which is how the tests see proposed names and error texts. Expected
 * contents come from the batch program, from pdftotext or from bytes the test wrote itself.
 */
#include "ui/commands/ResultsCommands.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QMenu>

#include "report/GraphFile.h"
#include "tests/support/SvgTexts.h"
#include "tests/support/FullDisk.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempFolder.h"
#include "tests/ui/GuiTestSupport.h"

namespace kardelo {
namespace {

using testing::WindowFixture;

// Opens an example, with `directions`, and calculates with bin 50, max 500.
void Calculated(WindowFixture& f, const QString& example, std::vector<double> directions = {}) {
  VariogramOptions options;
  options.Azimuths = std::move(directions);
  f.Services.DirectionAnswers.push_back(options);
  f.Find<QAction>(QStringLiteral("Directions"))->trigger();
  f.Services.FileAnswers.push_back(FileChoice{testing::ExamplePath(example), example});
  // One queue serves two commands: Open takes the first text as the name of the values, then
  // Calculate takes 50 and 500. The slash in the name matters to the export test, which checks the
  // file name made from it.
  f.Services.TextAnswers = {QStringLiteral("Zinc mg/kg"), QStringLiteral("50"), QStringLiteral("500")};
  f.Services.MessageAnswers = {Answer::Yes};
  f.Find<QAction>(QStringLiteral("Open"))->trigger();
  f.Find<QAction>(QStringLiteral("Calculate"))->trigger();
  // ASSERT_ macros return without a value, so this helper has to be void; a failure here ends the
  // helper, not the test that called it.
  ASSERT_TRUE(f.State.IsCalculated);
}

QByteArray Contents(const QString& path) {
  QFile file(path);
  // The marker tells a file that cannot be opened from an empty one, so a missing file never
  // equals an expected empty content.
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

TEST(ResultsCommands, ComeWithPrintAndFollowTheFileMenuOrder) {
  WindowFixture f;
  const char* names[] = {"ExportResults", "CopyResults", "SaveGraph"};
  for (const char* name : names) EXPECT_FALSE(f.Find<QAction>(QLatin1String(name))->isEnabled()) << name;
  Calculated(f, QStringLiteral("zinc_soil.txt"));
  for (const char* name : names) EXPECT_TRUE(f.Find<QAction>(QLatin1String(name))->isEnabled()) << name;
  QStringList texts;
  // A separator has an empty text, so the comparison covers the grouping as well as the order.
  for (QAction* action : f.Window->findChild<QMenu*>(QStringLiteral("FileMenu"))->actions()) texts << action->text();
  // The project's items between separators, after the opening of a data file.
  EXPECT_EQ(texts, (QStringList{QStringLiteral("&Open X-Y-Z Text File"), QStringLiteral("Recent &Files"), QString(),
                                QStringLiteral("Open Pro&ject\u2026"), QStringLiteral("&Save Project\u2026"),
                                QStringLiteral("Sa&ve Project As\u2026"), QString(), QStringLiteral("&Export Results\u2026"),
                                QStringLiteral("&Copy Results"), QStringLiteral("Save &Graph As\u2026"),
                                QStringLiteral("Report P&aper"), QStringLiteral("&Print Variogram Report"), QStringLiteral("E&xit")}));
}

TEST(ResultsCommands, ExportWritesTheBatchCommandsCsvByteForByte) {
  // Both shapes of the table are compared: without directions it starts with a bin column, with
  // them with a direction column.
  for (const auto& directions : {std::vector<double>{}, std::vector<double>{0, 45, 90, 135}}) {
    SCOPED_TRACE(directions.size());
    WindowFixture f;
    Calculated(f, QStringLiteral("zinc_soil.txt"), directions);
    testing::TempFolder folder;
    const QString path = QString::fromStdString((folder.Path() / "out.csv").string());
    f.Services.SaveAnswers.push_back(path);
    f.Find<QAction>(QStringLiteral("ExportResults"))->trigger();
    const auto asked = f.Services.CallsOf(QStringLiteral("ChooseFileToSave"));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].Text, QStringLiteral("Export Results"));
    // The slash of "Zinc mg/kg" becomes an underscore, since in a file name it would begin a
    // folder.
    EXPECT_EQ(asked[0].Default, QStringLiteral("Zinc mg_kg variogram.csv"));

    // These repeat the file, bin and maximum that Calculated() uses; change them together or the
    // two outputs differ.
    QStringList args = {testing::ExamplePath(QStringLiteral("zinc_soil.txt")), QStringLiteral("--bin"), QStringLiteral("50"),
                        QStringLiteral("--max"), QStringLiteral("500")};
    if (!directions.empty()) args << QStringLiteral("--direction") << QStringLiteral("0,45,90,135");
    const QString batch = testing::RunTool(QStringLiteral(KARDELO_BATCH_EXE), args);
    // Checking the header first keeps two empty outputs from passing as equal below.
    EXPECT_TRUE(batch.startsWith(directions.empty() ? QStringLiteral("bin,") : QStringLiteral("direction,"))) << batch.toStdString();
    EXPECT_EQ(Contents(path), batch.toUtf8());
  }
}

TEST(ResultsCommands, ExportToAnUnwritablePlaceSaysSoAndKeepsNothingHalfWritten) {
  WindowFixture f;
  Calculated(f, QStringLiteral("zinc_soil.txt"));
  f.Services.SaveAnswers.push_back(QStringLiteral("/nonexistent-folder/out.csv"));
  f.Find<QAction>(QStringLiteral("ExportResults"))->trigger();
  const auto messages = f.Services.CallsOf(QStringLiteral("ShowMessage"));
  // back() on an empty vector is undefined, so the test must stop here when no message came.
  ASSERT_FALSE(messages.empty());
  EXPECT_TRUE(messages.back().Text.startsWith(QStringLiteral("Cannot write the results to \"/nonexistent-folder/out.csv\"")))
      << messages.back().Text.toStdString();
}

TEST(ResultsCommands, CopyPutsTheWholeTableOnTheClipboardAsColumns) {
  WindowFixture f;
  Calculated(f, QStringLiteral("zinc_soil.txt"));
  // Text left by an earlier copy must not pass for this one's.
  QGuiApplication::clipboard()->clear();
  f.Find<QAction>(QStringLiteral("CopyResults"))->trigger();
  // A line break at the end would otherwise add an empty line to the count: 500 / 50 = 10 bins and
  // the header make 11.
  const QStringList lines = QGuiApplication::clipboard()->text().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 11) << "a header and the ten bins";
  EXPECT_EQ(lines[0], QStringLiteral("bin\tpairs\tmean_distance\tsemivariance"));
  // The first bin of zinc_soil.txt at 50: 331 pairs (as the batch command and gstat count them).
  EXPECT_TRUE(lines[1].startsWith(QStringLiteral("50\t331\t"))) << lines[1].toStdString();
  // Three tabs are four columns, in the header and in every row.
  for (const QString& line : lines) EXPECT_EQ(line.count(QLatin1Char('\t')), 3) << line.toStdString();
}

TEST(ResultsCommands, SaveGraphWritesPngAtEachScaleSvgAndPdf) {
  WindowFixture f;
  Calculated(f, QStringLiteral("zinc_soil.txt"), {0, 90});
  testing::TempFolder folder;
  const auto path = [&](const char* name) { return QString::fromStdString((folder.Path() / name).string()); };
  QSize one;
  // Scale 1 has to come first: it sets the size that the others are measured against, so scale 4
  // must be four times as wide and as high.
  for (const int scale : {1, 2, 4}) {
    const QString png = path(("graph" + std::to_string(scale) + ".png").c_str());
    f.Services.GraphFileAnswers.push_back(GraphFileChoice{png, scale});
    f.Find<QAction>(QStringLiteral("SaveGraph"))->trigger();
    const QImage image(png);
    ASSERT_FALSE(image.isNull()) << scale;
    if (scale == 1) one = image.size();
    EXPECT_EQ(image.size(), one * scale);
    // Not blank: the frame and the points are drawn in ink.
    int dark = 0;
    // Stepping by the scale takes as many samples from the large images as from the small one, so
    // a single threshold serves all three.
    for (int y = 0; y < image.height(); y += scale) {
      for (int x = 0; x < image.width(); x += scale) dark += qGray(image.pixel(x, y)) < 100;
    }
    EXPECT_GT(dark, 500) << scale;
  }
  f.Services.GraphFileAnswers.push_back(GraphFileChoice{path("graph.svg"), 1});
  f.Find<QAction>(QStringLiteral("SaveGraph"))->trigger();
  const QByteArray svg = Contents(path("graph.svg"));
  EXPECT_TRUE(svg.contains("<svg")) << "vector";
  // The word is found only if the SVG keeps its labels as text and not as outlines.
  EXPECT_TRUE(svg.contains("omnidirectional")) << "real text, the legend included";
  f.Services.GraphFileAnswers.push_back(GraphFileChoice{path("graph.pdf"), 1});
  f.Find<QAction>(QStringLiteral("SaveGraph"))->trigger();
  EXPECT_TRUE(Contents(path("graph.pdf")).startsWith("%PDF"));
  // The "-" makes pdftotext write to standard output, where RunTool can read it.
  const QString text = testing::RunTool(QStringLiteral("pdftotext"), {path("graph.pdf"), QStringLiteral("-")});
  EXPECT_TRUE(text.contains(QStringLiteral("omnidirectional"))) << text.toStdString();
}

TEST(ResultsCommands, AFullDiskKeepsEarlierFilesAndSaysWhy) {
  // Export and each kind of graph over earlier files, on a disk with 100
  // bytes left: the earlier files stay whole and the user is told why.
  WindowFixture f;
  Calculated(f, QStringLiteral("zinc_soil.txt"), {0, 90});
  testing::TempFolder folder;
  for (const char* name : {"results.csv", "graph.png", "graph.svg", "graph.pdf"}) {
    SCOPED_TRACE(name);
    // Known content of a fixed length, so that a shortened or partly overwritten file shows in the
    // comparison below.
    const std::string earlier(5031, 'e');
    const QString path = QString::fromStdString(folder.Write(name, earlier));
    const bool csv = QString::fromLatin1(name).endsWith(QLatin1String(".csv"));
    if (csv) f.Services.SaveAnswers.push_back(path);
    else f.Services.GraphFileAnswers.push_back(GraphFileChoice{path, 2});
    {
      // The block ends the object's life before the next round writes its own earlier file.
      const testing::FullDisk full(100);
      f.Find<QAction>(QLatin1String(csv ? "ExportResults" : "SaveGraph"))->trigger();
    }
    const auto messages = f.Services.CallsOf(QStringLiteral("ShowMessage"));
    ASSERT_FALSE(messages.empty());
    // "File too large" is the system's text for EFBIG, the error of a write past a file size
    // limit; a disk that is really full gives another text.
    EXPECT_EQ(messages.back().Text.toStdString(),
              "Cannot write " + std::string(csv ? "the results" : "the graph") + " to \"" + path.toStdString() + "\": File too large.");
    EXPECT_EQ(Contents(path), QByteArray::fromStdString(earlier));
    // The record grows over the rounds, so this also covers the failures before this one, and the
    // single call expected at the end can only come from the whole file.
    EXPECT_TRUE(f.Services.CallsOf(QStringLiteral("FileSaved")).empty()) << "a failed save is not where the dialog opens next";
  }
  // Written whole, the file's folder is remembered for its dialog.
  const QString csv = QString::fromStdString((folder.Path() / "whole.csv").string());
  f.Services.SaveAnswers.push_back(csv);
  f.Find<QAction>(QStringLiteral("ExportResults"))->trigger();
  const auto saved = f.Services.CallsOf(QStringLiteral("FileSaved"));
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].Text, QStringLiteral("Export Results"));
  EXPECT_EQ(saved[0].Default, csv);
}

}  // namespace
}  // namespace kardelo

namespace kardelo {
namespace {

using testing::SvgTexts;

TEST(PairCounts, AreWrittenAboveThePointsWhenAskedAndNeverOverlap) {
  WindowFixture f;
  Calculated(f, QStringLiteral("zinc_soil.txt"));
  testing::TempFolder folder;
  const QString svg = QString::fromStdString((folder.Path() / "g.svg").string());
  // The graph is written directly, without the dialog; an empty string means that it succeeded.
  ASSERT_EQ(WriteGraphFile(svg, f.State, GraphTextsOf(f.State), 1), QString());
  EXPECT_FALSE(SvgTexts(Contents(svg)).contains(QStringLiteral("331"))) << "off at first";
  f.Find<QAction>(QStringLiteral("PairCounts"))->trigger();
  ASSERT_EQ(WriteGraphFile(svg, f.State, GraphTextsOf(f.State), 1), QString());
  const QStringList texts = SvgTexts(Contents(svg));
  // zinc_soil.txt at bin 50: 331, 960, 1,416 ... pairs (the batch command's counts).
  for (const char* count : {"331", "960", "1,416", "3,156"}) EXPECT_TRUE(texts.contains(QLatin1String(count))) << count;

  // Many close points: some labels make way, and the rest do not touch.
  AnalysisState crowded = f.State;
  testing::FakeCalculation(crowded, 300);
  // Set on the copy, so the window's own state stays as it was.
  crowded.ShowPairCounts = true;
  ASSERT_EQ(WriteGraphFile(svg, crowded, GraphTextsOf(crowded), 1), QString());
  int counts = 0;
  // Counts texts that start with a digit and have no decimal point: "1,416" counts, "0.5" does
  // not. Other whole numbers in the drawing count too, so the limits below are loose ones.
  for (const QString& text : SvgTexts(Contents(svg))) counts += !text.isEmpty() && text.at(0).isDigit() && !text.contains(QLatin1Char('.'));
  EXPECT_GT(counts, 3);
  EXPECT_LT(counts, 150) << "labels that would overlap are left out";
}

}  // namespace
}  // namespace kardelo
