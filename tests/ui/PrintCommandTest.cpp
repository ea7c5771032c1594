/*
 * Runs the print command from the window's menu with a device set whose default-printer lookup
 * fails, so that each run ends in the offer to save a PDF. Answers are queued in the fixture's
 * services before an action is triggered, and the calls those services recorded are read
 * afterwards. Both tests go on to a folder that does not exist, to see the failure told to the
 * user. The second also gathers Qt's own warnings through a message handler, which has to be in
 * place before the window is built and is put back after it is gone.
 */
#include "ui/commands/PrintCommand.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QFile>
#include <QTemporaryDir>

#include "tests/ui/GuiTestSupport.h"
#include "ui/commands/ModelCommand.h"

namespace kardelo {
namespace {

TEST(PrintVariogramReport, WithoutAPrinterOffersAPdf) {
  testing::WindowFixture f;
  testing::ShowFakeResults(f, 10);
  f.State.ParameterName = "Zinc ppm";
  ComputeModelCurve(*f.Window);
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("saved.pdf"));
  ReportDevices none;
  // This text comes back as the first line of the question the user is asked, with the offer of a
  // PDF after a line break.
  none.DefaultPrinter = [] { return PrinterOutcome::Failure(QStringLiteral("No printer is installed, so the report cannot be printed.")); };
  // The command holds a reference to `none`, so the devices have to live as long as Print can be
  // triggered.
  f.Window->SetCommand(WindowCommand::Print, [&] { PrintVariogramReport(*f.Window, none); });
  const std::vector<LagBin> bins = f.State.Result.Bins;

  // A refusal has to end the command before any file is chosen or written.
  f.Services.MessageAnswers = {Answer::No};
  f.Find<QAction>(QStringLiteral("MenuPrint"))->trigger();
  EXPECT_FALSE(QFile::exists(path));
  const auto asked = f.Services.CallsOf(QStringLiteral("ShowMessage"));
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].Text, QStringLiteral("No printer is installed, so the report cannot be printed.\r\nSave the report as a PDF file instead?"));

  f.Services.MessageAnswers = {Answer::Yes};
  f.Services.SaveAnswers = {path};
  f.Find<QAction>(QStringLiteral("MenuPrint"))->trigger();
  EXPECT_TRUE(QFile::exists(path));
  EXPECT_EQ(f.Services.CallsOf(QStringLiteral("ChooseFileToSave")).back().Default, QStringLiteral("Zinc ppm variogram.pdf"));
  EXPECT_EQ(f.State.Result.Bins.size(), bins.size());
  EXPECT_TRUE(f.State.IsCalculated);

  f.Services.MessageAnswers = {Answer::Yes};
  // The temporary folder has no subfolder "missing", so the PDF cannot be created there and the
  // last message has to say so.
  f.Services.SaveAnswers = {dir.filePath(QStringLiteral("missing/x.pdf"))};
  f.Find<QAction>(QStringLiteral("MenuPrint"))->trigger();
  EXPECT_TRUE(f.Services.CallsOf(QStringLiteral("ShowMessage")).back().Text.startsWith(QStringLiteral("Cannot write the report")));
  EXPECT_TRUE(f.Find<QAction>(QStringLiteral("MenuPrint"))->isEnabled());
}

// Held at namespace scope because a Qt message handler is a plain function pointer and can capture
// nothing.
QStringList g_messages;
void Collect(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type != QtDebugMsg && type != QtInfoMsg) g_messages << message;
}

// A user who describes the parameter as "Zinc mg/kg" opens, calculates and
// saves the report under the suggested name, then tries a folder that does
// not exist: the PDF is written, the failure is said, and Qt warns of nothing.
TEST(PrintVariogramReport, SuggestedNameIsAFileNameAndNothingWarns) {
  g_messages.clear();
  const QtMessageHandler previous = qInstallMessageHandler(Collect);
  {
    // The inner block ends the window's life while Collect is still installed, so warnings given
    // during its destruction are caught too.
    testing::WindowFixture f;
    f.Services.FileAnswers.push_back(FileChoice{testing::ExamplePath(QStringLiteral("zinc_soil.txt")), QStringLiteral("zinc_soil.txt")});
    f.Services.TextAnswers = {QStringLiteral("Zinc mg/kg"), QStringLiteral("10"), QStringLiteral("100")};
    f.Services.MessageAnswers = {Answer::Yes};
    f.Find<QAction>(QStringLiteral("Open"))->trigger();
    f.Find<QAction>(QStringLiteral("Calculate"))->trigger();
    ASSERT_TRUE(f.State.IsCalculated);

    ReportDevices none;
    none.DefaultPrinter = [] { return PrinterOutcome::Failure(QString()); };
    f.Window->SetCommand(WindowCommand::Print, [&] { PrintVariogramReport(*f.Window, none); });
    QTemporaryDir dir;
    f.Services.MessageAnswers = {Answer::Yes};
    // The user accepts the suggested name in the temporary folder.
    f.Services.SaveAnswers = {dir.filePath(QStringLiteral("Zinc mg_kg variogram.pdf"))};
    f.Find<QAction>(QStringLiteral("MenuPrint"))->trigger();
    const auto saves = f.Services.CallsOf(QStringLiteral("ChooseFileToSave"));
    ASSERT_EQ(saves.size(), 1u);
    // The slash of "mg/kg" would split the name into a folder and a file, so the suggestion
    // carries "mg_kg" in its place.
    EXPECT_EQ(saves[0].Default, QStringLiteral("Zinc mg_kg variogram.pdf"));
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("Zinc mg_kg variogram.pdf"))));

    f.Services.MessageAnswers = {Answer::Yes};
    f.Services.SaveAnswers = {dir.filePath(QStringLiteral("missing/x.pdf"))};
    f.Find<QAction>(QStringLiteral("MenuPrint"))->trigger();
    EXPECT_TRUE(f.Services.CallsOf(QStringLiteral("ShowMessage")).back().Text.startsWith(QStringLiteral("Cannot write the report")));
  }
  qInstallMessageHandler(previous);
  EXPECT_EQ(g_messages.join(QLatin1Char('\n')).toStdString(), "");
}


}  // namespace
}  // namespace kardelo
