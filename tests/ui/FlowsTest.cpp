/*
 * Walks the main window through opening a sample file and calculating a variogram, including
 * cancelled prompts, refused settings and unreadable files. Most tests queue answers in the
 * fixture's scripted services, trigger the Open and Calculate actions, and then compare the
 * recorded calls, the widget texts and the shared state. Answers are taken in the order the
 * prompts appear, so they have to be queued before the action is triggered, and an exhausted list
 * acts as a cancel. The final test uses real Qt dialogs, which a polling timer answers while the
 * triggered action blocks.
 */
#include "ui/commands/CalculateCommand.h"
#include "ui/commands/Commands.h"
#include "ui/commands/OpenCommand.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest/QTest>
#include <functional>

#include "core/formats/NumberFormat.h"
#include "tests/ui/GuiTestSupport.h"
#include "ui/QtServices.h"

namespace kardelo {
namespace {

using testing::WindowFixture;

// The surrounding blanks belong to the status text, and the tests compare it exactly.
const QString kCalculated = QStringLiteral("  Zinc ppm Variogram  ");

FileChoice Example(const QString& name) { return {testing::ExamplePath(name), name}; }

// A recorded RefreshNow call carries the widget's name in Text and what it showed in Extra.
// Filtering on the status box gives the messages in the order they were painted, including those
// that were soon replaced.
QStringList StatusTexts(const ScriptedServices& services) {
  QStringList texts;
  for (const auto& call : services.CallsOf(QStringLiteral("RefreshNow"))) {
    if (call.Text == QStringLiteral("StatusBox")) texts << call.Extra;
  }
  return texts;
}

// Opens zinc_soil.txt as 'Zinc ppm' and calculates with bin 10, maximum 95:
// No at the first confirmation, then the defaults are taken back and Yes.
void WalkTheWholeRoad(WindowFixture& f) {
  f.Services.FileAnswers.push_back(Example(QStringLiteral("zinc_soil.txt")));
  // The first answer goes to Open, the others to Calculate. 10 and 95 lead to the confirmation
  // that is refused; " 10" and " 100" are the defaults of the second round, typed back with their
  // leading blank. The default is 100 rather than 95 because the maximum was raised to a whole
  // number of bins.
  f.Services.TextAnswers = {QStringLiteral("Zinc ppm"), QStringLiteral("10"), QStringLiteral("95"), QStringLiteral(" 10"),
                            QStringLiteral(" 100")};
  // The message that reports the loaded points takes nothing from this list, so No reaches the
  // first confirmation and Yes the second.
  f.Services.MessageAnswers = {Answer::No, Answer::Yes};
  f.Find<QAction>(QStringLiteral("Open"))->trigger();
  f.Find<QAction>(QStringLiteral("Calculate"))->trigger();
}

TEST(Flows, TheWholeRoad) {
  WindowFixture f;
  WalkTheWholeRoad(f);

  const auto asked = f.Services.CallsOf(QStringLiteral("AskText"));
  ASSERT_EQ(asked.size(), 5u);
  EXPECT_EQ(asked[0].Text, QStringLiteral("ENTER PARAMETER DESCRIPTION\r\n(NOTE: This will be used to label the\r\n\tvariable being analyzed)"));
  EXPECT_EQ(asked[0].Title, QStringLiteral("Variogram Options"));
  EXPECT_EQ(asked[0].Default, QString());
  EXPECT_EQ(asked[1].Text, QStringLiteral("ENTER BIN INTERVAL\r\n(NOTE: This is the distance interval for sample grouping)"));
  // A new file offers round settings from its extent (zinc_soil.txt: a
  // diagonal of 1,404.3; a tenth of it, 140.4, is nearer to 100 than to 200
  // on a log scale; half of it, 702.2, is 7 such widths).
  EXPECT_EQ(asked[1].Default, QStringLiteral(" 100"));
  EXPECT_EQ(asked[2].Text, QStringLiteral("ENTER MAXIMUM DISTANCE\r\n(NOTE: This is the maximum distance for sample\r\n"
                                          "\tgrouping.  It will be adjusted to a\r\n\tmultiple of the Bin Interval.)"));
  // Still the offer made from the file's extent: the interval of 10 typed just before does not
  // change it.
  EXPECT_EQ(asked[2].Default, QStringLiteral(" 700"));
  EXPECT_EQ(asked[3].Default, QStringLiteral(" 10"));
  EXPECT_EQ(asked[4].Default, QStringLiteral(" 100"));

  const auto messages = f.Services.CallsOf(QStringLiteral("ShowMessage"));
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[0].Text, QStringLiteral(" 300 data points loaded.\r\n"));
  EXPECT_EQ(messages[0].Title, QStringLiteral("Data Status"));
  EXPECT_EQ(messages[1].Text, QStringLiteral("Bin Interval =  10, Max. Distance =  100"));
  EXPECT_EQ(messages[1].Title, QStringLiteral("Variogram Options"));
  // For a message the Default field of the record holds the kind of buttons, here a question
  // rather than a plain notice.
  EXPECT_EQ(messages[1].Default, QStringLiteral("YesNo"));
  EXPECT_EQ(messages[2].Text, messages[1].Text);

  const auto files = f.Services.CallsOf(QStringLiteral("ChooseFileToOpen"));
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].Text, QStringLiteral("Open Text File"));
  EXPECT_EQ(files[0].Extra, QStringLiteral("Text (*.txt;*.dat;*.csv;*.tsv;*.prn)|*.txt;*.dat;*.csv;*.tsv;*.prn|All Files (*.*)|*.*"));

  // 300 points are binned at once, without estimates of the time remaining.
  const QStringList statuses = StatusTexts(f.Services);
  EXPECT_EQ(statuses, (QStringList{QStringLiteral(" No Variogram Calculated "), QStringLiteral("  Opening File zinc_soil.txt as Zinc ppm  "),
                                   QStringLiteral("  Sorting  "), QStringLiteral("  zinc_soil.txt Opened as Zinc ppm  "),
                                   QStringLiteral("  Calculating  "), kCalculated}));
  EXPECT_EQ(f.Text(QStringLiteral("StatusBox")), kCalculated);
  EXPECT_FALSE(f.Services.Busy());
  // The whole window is repainted after the confirmation closes and before the work.
  const auto& calls = f.Services.Calls;
  // Searching backwards finds the last message, which is the accepted confirmation. The base() of
  // that reverse iterator points to the call after it, so the two forward searches below see just
  // what happened once the user had said Yes.
  const auto yes = std::find_if(calls.rbegin(), calls.rend(), [](const auto& c) { return c.Kind == QStringLiteral("ShowMessage"); });
  const auto repaint = std::find_if(yes.base(), calls.end(), [](const auto& c) { return c.Kind == QStringLiteral("RefreshNow") && c.Text == QStringLiteral("Form1"); });
  ASSERT_NE(repaint, calls.end());
  const auto shown = std::find_if(yes.base(), calls.end(), [](const auto& c) { return c.Extra == kCalculated; });
  ASSERT_NE(shown, calls.end());
  EXPECT_LT(repaint - calls.begin(), shown - calls.begin()) << "the repaint comes before the variogram is shown";
  // One beep when the file is loaded and one when the calculation is done.
  EXPECT_EQ(f.Services.CallsOf(QStringLiteral("Beep")).size(), 2u);

  EXPECT_EQ(f.State.ParameterName, "Zinc ppm");
  EXPECT_EQ(f.State.Points->size(), 300u);
  EXPECT_EQ(f.State.Result.Grid.BinCount, 10);
  EXPECT_EQ(f.State.Result.Grid.MaxDistance, 100);
  EXPECT_TRUE(f.State.IsCalculated);
  // A bin is labelled with its far end, so ten bins of width 10 read 10 to 100 and the label of an
  // eleventh stays hidden.
  EXPECT_EQ(f.Text(QStringLiteral("Bin(1)")), QStringLiteral("10"));
  EXPECT_EQ(f.Text(QStringLiteral("Bin(10)")), QStringLiteral("100"));
  EXPECT_FALSE(f.Shown(QStringLiteral("Bin(11)")));
  EXPECT_FALSE(f.Shown(QStringLiteral("NoteLabel")));

  EXPECT_EQ(f.Text(QStringLiteral("Nugget")), QStringLiteral("0"));
  // The first range offered is half the maximum distance: 100 / 2 = 50.
  EXPECT_EQ(f.Text(QStringLiteral("Range")), QStringLiteral("50"));
  // Bins 5..10 of zinc_soil.txt hold 185.220, 218.882, 235.234, 269.737,
  // 307.514 and 342.649 (a plain pair loop outside the program): the mean
  // 259.87 in the axis pattern of a top of 400 is "260".
  EXPECT_EQ(f.Text(QStringLiteral("Sill")), QStringLiteral("260"));
  EXPECT_EQ(f.State.ModelName, Model::Spherical);
  EXPECT_EQ(f.State.RangeValue, 50);
  EXPECT_FALSE(f.Window->Plot()->OverlayCurve().empty());
  EXPECT_TRUE(f.Shown(QStringLiteral("VarioPlot")));
  EXPECT_TRUE(f.Find<QAction>(QStringLiteral("MenuPrint"))->isEnabled());
}

TEST(Flows, CancelledPromptsLeaveAnEarlierVariogram) {
  WindowFixture f;
  WalkTheWholeRoad(f);
  const std::vector<LagBin> bins = f.State.Result.Bins;
  // Counting every recorded call, not just the messages, lets the check below catch a stray beep
  // or repaint too.
  const std::size_t calls = f.Services.Calls.size();

  f.Find<QAction>(QStringLiteral("Open"))->trigger();  // no file chosen
  const auto messages = f.Services.CallsOf(QStringLiteral("ShowMessage"));
  EXPECT_EQ(messages.back().Text, QStringLiteral("No File Selected"));
  EXPECT_EQ(messages.back().Title, QStringLiteral("Kardelo"));

  // A null string is what a cancelled prompt gives back.
  f.Services.TextAnswers = {QString()};  // empty bin interval
  f.Find<QAction>(QStringLiteral("Calculate"))->trigger();
  f.Services.TextAnswers = {QStringLiteral("20"), QString()};  // empty maximum distance
  f.Find<QAction>(QStringLiteral("Calculate"))->trigger();

  EXPECT_EQ(f.Services.CallsOf(QStringLiteral("ShowMessage")).size(), messages.size()) << "cancels say nothing more";
  EXPECT_EQ(f.Services.Calls.size(), calls + 5);  // file dialog, message, three prompts
  // The 20 typed before the second cancel was not kept either: a new interval takes effect just
  // when the whole dialogue is completed.
  EXPECT_EQ(f.State.Result.Grid.BinInterval, 10);
  EXPECT_EQ(f.State.Result.Bins.size(), bins.size());
  EXPECT_EQ(f.State.Result.Bins[3].PairCount, bins[3].PairCount);
  EXPECT_TRUE(f.Shown(QStringLiteral("VarioPlot")));
  EXPECT_EQ(f.Text(QStringLiteral("StatusBox")), kCalculated);
}

TEST(Flows, BadSettingsBeepAndAskAgain) {
  WindowFixture f;
  f.Services.FileAnswers.push_back(Example(QStringLiteral("copper_ore.csv")));
  // A cancelled description does not stop the load; the parameter is named "Unknown" instead.
  f.Services.TextAnswers = {QString()};  // description left empty
  f.Find<QAction>(QStringLiteral("Open"))->trigger();
  EXPECT_EQ(f.State.ParameterName, "Unknown");

  // Three intervals are refused (negative, not a number, too large for a double) before 50 is
  // taken. The maximum of 0 is refused too, and then just the maximum is asked again. With the
  // description that makes 1 + 4 + 2 = 7 prompts, and 400 / 50 gives 8 bins.
  f.Services.TextAnswers = {QStringLiteral("-5"), QStringLiteral("abc"), QStringLiteral("1e999"), QStringLiteral("50"),
                            QStringLiteral("0"),  QStringLiteral("400")};
  f.Services.MessageAnswers = {Answer::Yes};
  f.Find<QAction>(QStringLiteral("Calculate"))->trigger();
  EXPECT_EQ(f.Services.CallsOf(QStringLiteral("Beep")).size(), 1u + 4u + 1u);  // load, four refusals, done
  const auto asked = f.Services.CallsOf(QStringLiteral("AskText"));
  ASSERT_EQ(asked.size(), 7u);
  // copper_ore.csv: a diagonal of 2,225.3; a tenth of it, 222.5, is nearer
  // to 200 than to 250 on a log scale; half of it is 5.56 such widths.
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(asked[i].Default, QStringLiteral(" 200"));
  // The width count is rounded to the nearest whole number: 5.56 becomes 6, and 6 x 200 = 1200.
  // For zinc_soil.txt 7.02 became 7, hence 700 there.
  EXPECT_EQ(asked[5].Default, QStringLiteral(" 1200"));
  EXPECT_EQ(f.State.Result.Grid.BinCount, 8);
  EXPECT_EQ(f.Text(QStringLiteral("StatusBox")), QStringLiteral("  Unknown Variogram  "));
}

TEST(Flows, TooManyBinsAreRefusedAndAskedAgain) {
  WindowFixture f;
  f.Services.FileAnswers.push_back(Example(QStringLiteral("zinc_soil.txt")));
  f.Services.TextAnswers = {QStringLiteral("Zinc")};
  f.Find<QAction>(QStringLiteral("Open"))->trigger();
  // 1000 / 0.001 asks for a million bins, ten times the limit named in the message. Unlike a
  // single bad value, this is a fault of the pair, so both prompts come again. 1000 / 100 then
  // gives 10 bins.
  f.Services.TextAnswers = {QStringLiteral("0.001"), QStringLiteral("1000"), QStringLiteral("100"), QStringLiteral("1000")};
  f.Services.MessageAnswers = {Answer::Yes};
  f.Find<QAction>(QStringLiteral("Calculate"))->trigger();
  const auto messages = f.Services.CallsOf(QStringLiteral("ShowMessage"));
  ASSERT_GE(messages.size(), 3u);
  EXPECT_EQ(messages[1].Text, QStringLiteral("A bin interval of 0.001 and a maximum distance of 1000 would give more than 100,000 bins.\r\n"
                                             "Please enter a larger bin interval or a smaller maximum distance."));
  const auto asked = f.Services.CallsOf(QStringLiteral("AskText"));
  ASSERT_EQ(asked.size(), 5u);
  // After a refusal the values are offered as they were typed, so the user can correct one of them
  // and keep the other.
  EXPECT_EQ(asked[3].Default, QStringLiteral(" 0.001"));
  EXPECT_EQ(asked[4].Default, QStringLiteral(" 1000"));
  EXPECT_EQ(f.State.Result.Grid.BinCount, 10);
}

// A maximum below one width still gets the one class that reaches it.
TEST(Flows, AMaximumBelowOneWidthGivesTheClassThatReachesIt) {
  WindowFixture f;
  f.Services.FileAnswers.push_back(Example(QStringLiteral("zinc_soil.txt")));
  f.Services.TextAnswers = {QStringLiteral("Zinc")};
  f.Find<QAction>(QStringLiteral("Open"))->trigger();
  // 0.4 / 10 is 0.04 of a width, which is rounded up to one class. The confirmation therefore
  // shows a maximum of 10, and nothing is asked twice: one description and two settings make three
  // prompts.
  f.Services.TextAnswers = {QStringLiteral("10"), QStringLiteral("0.4")};
  f.Services.MessageAnswers = {Answer::Yes};
  f.Find<QAction>(QStringLiteral("Calculate"))->trigger();
  const auto messages = f.Services.CallsOf(QStringLiteral("ShowMessage"));
  ASSERT_GE(messages.size(), 2u);
  EXPECT_EQ(messages[1].Text, QStringLiteral("Bin Interval =  10, Max. Distance =  10"));
  EXPECT_EQ(f.Services.CallsOf(QStringLiteral("AskText")).size(), 3u);
  EXPECT_EQ(f.State.Result.Grid.BinCount, 1);
}

// A maximum so far below the width that their quotient is 0 reaches no
// class: said, and asked again with the values typed.
TEST(Flows, AMaximumThatReachesNoClassIsRefusedAndAskedAgain) {
  WindowFixture f;
  f.Services.FileAnswers.push_back(Example(QStringLiteral("zinc_soil.txt")));
  f.Services.TextAnswers = {QStringLiteral("Zinc")};
  f.Find<QAction>(QStringLiteral("Open"))->trigger();
  // The exact quotient, 1e-600, lies far below the smallest double and underflows to 0. Rounding
  // up cannot help here, since 0 rounds up to 0 classes, whereas the 0.04 of the test above still
  // became 1.
  f.Services.TextAnswers = {QStringLiteral("1e300"), QStringLiteral("1e-300"), QStringLiteral("100"), QStringLiteral("1000")};
  f.Services.MessageAnswers = {Answer::Yes};
  f.Find<QAction>(QStringLiteral("Calculate"))->trigger();
  const auto messages = f.Services.CallsOf(QStringLiteral("ShowMessage"));
  ASSERT_GE(messages.size(), 3u);
  EXPECT_EQ(messages[1].Text, QStringLiteral("A maximum distance of 1E-300 rounds to no distance class of width 1E+300.\r\n"
                                             "Please enter a larger maximum distance."));
  EXPECT_EQ(f.Services.CallsOf(QStringLiteral("AskText")).size(), 5u);
  EXPECT_EQ(f.State.Result.Grid.BinCount, 10);
}

// Maxima that are exact multiples of a decimal width get no extra class,
// and a maximum between multiples is reached: the confirmation says so.
TEST(Flows, TheConfirmationShowsTheClassesThatCoverTheMaximum) {
  // The number of classes is the quotient rounded up: 5 / 2.5 is exactly 2, 10.4 / 2.5 = 4.16
  // becomes 5 (maximum 12.5), and 200 / 99.6 = 2.008 becomes 3 (maximum 298.8). The last case is
  // barely past a multiple and still gets its extra class.
  const struct {
    const char *bin, *max, *confirmation;
    int count;
  } cases[] = {
      {"2.5", "5", "Bin Interval =  2.5, Max. Distance =  5", 2},
      {"2.5", "10.4", "Bin Interval =  2.5, Max. Distance =  12.5", 5},
      {"99.6", "200", "Bin Interval =  99.6, Max. Distance =  298.8", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.confirmation);
    // A new window for each case, so that neither the settings nor the recorded messages of one
    // case carry over to the next.
    WindowFixture f;
    f.Services.FileAnswers.push_back(Example(QStringLiteral("zinc_soil.txt")));
    f.Services.TextAnswers = {QStringLiteral("Zinc")};
    f.Find<QAction>(QStringLiteral("Open"))->trigger();
    f.Services.TextAnswers = {QLatin1String(c.bin), QLatin1String(c.max)};
    f.Services.MessageAnswers = {Answer::Yes};
    f.Find<QAction>(QStringLiteral("Calculate"))->trigger();
    const auto messages = f.Services.CallsOf(QStringLiteral("ShowMessage"));
    ASSERT_GE(messages.size(), 2u);
    EXPECT_EQ(messages[1].Text, QLatin1String(c.confirmation));
    EXPECT_EQ(f.State.Result.Grid.BinCount, c.count);
  }
}

TEST(Flows, ARunBeyondTheMemoryBoundIsRefusedAndTheEarlierVariogramStays) {
  WindowFixture f;
  WalkTheWholeRoad(f);
  const Variogram before = f.State.Result;
  // Lowered after the first walk, so that the limit applies to the second run and an earlier
  // variogram is there to be kept. 1000 bytes appear in the message as 1 kB.
  f.Window->Engine().MemoryLimit = 1000;
  f.Services.TextAnswers = {QStringLiteral("50"), QStringLiteral("500")};
  f.Services.MessageAnswers = {Answer::Yes};
  f.Find<QAction>(QStringLiteral("Calculate"))->trigger();
  const QString message = f.Services.CallsOf(QStringLiteral("ShowMessage")).back().Text;
  // The amount needed is left out of the comparison; the wording before it and the limit after it
  // are what is fixed.
  EXPECT_TRUE(message.startsWith(QStringLiteral("This calculation would need about "))) << message.toStdString();
  EXPECT_TRUE(message.contains(QStringLiteral("at most 1 kB may be used"))) << message.toStdString();
  EXPECT_EQ(f.State.Result.Grid, before.Grid);
  EXPECT_EQ(f.State.Result.Bins.size(), before.Bins.size());
  EXPECT_EQ(f.Text(QStringLiteral("StatusBox")), kCalculated);
  EXPECT_TRUE(f.Shown(QStringLiteral("VarioPlot")));
}

TEST(Flows, SecondCalculationKeepsTypedParametersUnlessSillIsEmptyOrZero) {
  WindowFixture f;
  WalkTheWholeRoad(f);
  f.Find<QLineEdit>(QStringLiteral("Nugget"))->setText(QStringLiteral("3"));
  f.Find<QLineEdit>(QStringLiteral("Range"))->setText(QStringLiteral("77"));
  // The rule goes by the text of the box, not its value: "0.0" counts as typed by the user and
  // stays, while the plain "0" further down is replaced.
  f.Find<QLineEdit>(QStringLiteral("Sill"))->setText(QStringLiteral("0.0"));
  f.Services.TextAnswers = {QStringLiteral("20"), QStringLiteral("200")};
  f.Services.MessageAnswers = {Answer::Yes};
  f.Find<QAction>(QStringLiteral("Calculate"))->trigger();
  EXPECT_EQ(f.State.Result.Grid.BinCount, 10);
  EXPECT_EQ(f.Text(QStringLiteral("Nugget")), QStringLiteral("3"));
  EXPECT_EQ(f.Text(QStringLiteral("Range")), QStringLiteral("77"));
  EXPECT_EQ(f.Text(QStringLiteral("Sill")), QStringLiteral("0.0"));
  EXPECT_EQ(f.State.RangeValue, 77);

  // A sill of "0" asks for new starting values. The sill and the range are both set again, the
  // range to half of 200, and the nugget of 3 survives.
  f.Find<QLineEdit>(QStringLiteral("Sill"))->setText(QStringLiteral("0"));
  f.Services.TextAnswers = {QStringLiteral("20"), QStringLiteral("200")};
  f.Services.MessageAnswers = {Answer::Yes};
  f.Find<QAction>(QStringLiteral("Calculate"))->trigger();
  EXPECT_EQ(f.Text(QStringLiteral("Nugget")), QStringLiteral("3"));
  EXPECT_EQ(f.Text(QStringLiteral("Range")), QStringLiteral("100"));
  // Bins 5..10 of width 20 hold 325.759, 389.045, 498.096, 619.462,
  // 699.788 and 889.461 (a plain pair loop outside the program): their mean
  // 570.27 in the axis pattern of whole numbers is "570".
  EXPECT_EQ(f.Text(QStringLiteral("Sill")), QStringLiteral("570"));
}

TEST(Flows, OpeningAnotherFileResetsTheWindowBeforeTheDescription) {
  WindowFixture f;
  WalkTheWholeRoad(f);
  // Moves the list away from Spherical, so that the return to it seen below can be told from a
  // list that was never touched.
  f.Find<QComboBox>(QStringLiteral("Model"))->setCurrentIndex(4);
  bool checked = false;
  // Runs while Open is still waiting for its answer, the one moment at which the window can be
  // seen already reset but without new data. The flag limits the checks to the first text prompt;
  // other modal calls pass through.
  f.Services.OnModal = [&](const ScriptedServices::Call& call) {
    if (call.Kind != QStringLiteral("AskText") || checked) return;
    checked = true;
    EXPECT_FALSE(f.Shown(QStringLiteral("VarioPlot")));
    EXPECT_EQ(f.Text(QStringLiteral("Nugget")), QString());
    EXPECT_EQ(f.Text(QStringLiteral("Sill")), QString());
    EXPECT_EQ(f.Find<QComboBox>(QStringLiteral("Model"))->currentText(), QStringLiteral("Spherical"));
    EXPECT_TRUE(f.Window->Plot()->OverlayCurve().empty());
    // A fully transparent pixel shows that the stored plot image was wiped, not just hidden along
    // with its widget.
    EXPECT_EQ(qAlpha(f.Window->Plot()->PersistentImage().pixel(0, 100)), 0);
    // The previous description is offered again, although the rest of the window has been reset.
    EXPECT_EQ(call.Default, QStringLiteral("Zinc ppm"));
  };
  f.Services.FileAnswers.push_back(Example(QStringLiteral("copper_ore.csv")));
  f.Services.TextAnswers = {QStringLiteral("Copper %")};
  f.Find<QAction>(QStringLiteral("Open"))->trigger();
  EXPECT_TRUE(checked);
  EXPECT_EQ(f.State.Result.Grid.BinCount, 0);
  EXPECT_FALSE(f.State.IsCalculated);
  EXPECT_EQ(f.State.Points->size(), 400u);

  // The next Calculate offers settings from the new file's extent.
  f.Services.TextAnswers = {};
  f.Find<QAction>(QStringLiteral("Calculate"))->trigger();
  EXPECT_EQ(f.Services.CallsOf(QStringLiteral("AskText")).back().Default, QStringLiteral(" 200"));
}

// Gives its tests a temporary folder for files with awkward contents. A new fixture object is made
// for each test, and the folder goes away with it.
class BadFiles : public ::testing::Test {
 protected:
  // Writes the bytes as given, since without the Text flag line ends are not translated. Writing
  // to an existing name replaces the old content, which lets a loop reuse one name. The file is
  // closed when the function returns, so the content is on hand before the path is opened for
  // reading.
  QString Write(const QString& name, const QByteArray& content) {
    const QString path = dir_.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
    return path;
  }
  QTemporaryDir dir_;
};

TEST_F(BadFiles, LinesWithoutNumbersAreToldAfterTheLoad) {
  WindowFixture f;
  // A line without numbers still counts as a point, which is why a heading and one row load as 2
  // points. The quoted line comes back literally, markup included, with a question mark for each
  // control character. The length of 11 cuts off the last line end of the third case, and its
  // second line is counted all the same.
  const struct {
    QByteArray content;
    QString message;
  } cases[] = {
      {"1 2 3\n4 5 6\n", QStringLiteral(" 2 data points loaded.\r\n")},
      {"<b>x</b>;y;z\n1 2 3\n", QStringLiteral(" 2 data points loaded.\r\nLine 1 holds no number and was read as the point 0, 0, 0: "
                                           "\"<b>x</b>;y;z\".\r\n")},
      {QByteArray("\x7f" "ELF\x02\x01\x03\x04\n\x01\x02\n", 11),
       QStringLiteral(" 2 data points loaded.\r\n2 lines hold no number and were read as the point 0, 0, 0; the first is line 1: "
                      "\"?ELF????\".\r\n")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message.toStdString());
    f.Services.FileAnswers.push_back(FileChoice{Write(QStringLiteral("points.txt"), c.content), QStringLiteral("points.txt")});
    f.Services.TextAnswers = {QStringLiteral("Zinc")};
    f.Find<QAction>(QStringLiteral("Open"))->trigger();
    EXPECT_EQ(f.Services.CallsOf(QStringLiteral("ShowMessage")).back().Text, c.message);
  }
}

TEST_F(BadFiles, ValuesTooLargeToSquareGetANoteAndAPlainAxis) {
  WindowFixture f;
  // With bins of width 1 up to a distance of 2, two pairs count. The pair at distance 1 differs by
  // 1e200, whose square overflows to infinity; the pair at distance 0.5 differs by 1 and gives 1 /
  // 2 = 0.5. The other distances are 4 or more.
  const QString file = Write(QStringLiteral("huge.txt"), "0 0 0\n1 0 1e200\n5 0 1\n5.5 0 2\n");
  f.Services.FileAnswers.push_back(FileChoice{file, QStringLiteral("huge.txt")});
  f.Services.TextAnswers = {QStringLiteral("Gold"), QStringLiteral("1"), QStringLiteral("2")};
  f.Services.MessageAnswers = {Answer::Yes};
  f.Find<QAction>(QStringLiteral("Open"))->trigger();
  f.Find<QAction>(QStringLiteral("Calculate"))->trigger();
  const QString note = f.Services.CallsOf(QStringLiteral("ShowMessage")).back().Text;
  EXPECT_TRUE(note.startsWith(QStringLiteral("1 bin has a semivariance beyond the range of numbers"))) << note.toStdString();
  // The axis is scaled from the finite bin (0.5): its top label reads 0.600.
  EXPECT_EQ(f.Text(QStringLiteral("YValue(10)")), QStringLiteral("0.600"));
}

TEST_F(BadFiles, UnopenablePathChangesNothing) {
  WindowFixture f;
  WalkTheWholeRoad(f);
  const QString missing = dir_.filePath(QStringLiteral("typed-name.txt"));
  // A name that does not exist and a folder both fail at opening. This is noticed before the
  // window is reset, so the earlier variogram survives both rounds.
  for (const QString& path : {missing, dir_.path()}) {
    SCOPED_TRACE(path.toStdString());
    f.Services.FileAnswers.push_back(FileChoice{path, QStringLiteral("x")});
    f.Find<QAction>(QStringLiteral("Open"))->trigger();
    const auto message = f.Services.CallsOf(QStringLiteral("ShowMessage")).back();
    // The text after the colon gives the reason and is not compared.
    EXPECT_TRUE(message.Text.startsWith(QStringLiteral("Cannot open \"") + path + QStringLiteral("\": "))) << message.Text.toStdString();
    EXPECT_EQ(f.State.Points->size(), 300u);
    EXPECT_TRUE(f.State.IsCalculated);
    EXPECT_TRUE(f.Shown(QStringLiteral("VarioPlot")));
    EXPECT_EQ(f.Text(QStringLiteral("StatusBox")), kCalculated);
  }
}

TEST_F(BadFiles, FileThatFailsToReadKeepsNothing) {
  WindowFixture f;
  WalkTheWholeRoad(f);
  // This file can be opened and fails just at its second line, after the description was asked and
  // the window reset. There is then no earlier variogram to go back to, so the test expects an
  // empty state rather than the old one or the one good point.
  const QString bad = Write(QStringLiteral("bad.txt"), "1 2 3\n4 5 1e999\n");
  f.Services.FileAnswers.push_back(FileChoice{bad, QStringLiteral("bad.txt")});
  f.Services.TextAnswers = {QStringLiteral("Lead")};
  f.Find<QAction>(QStringLiteral("Open"))->trigger();
  const auto message = f.Services.CallsOf(QStringLiteral("ShowMessage")).back();
  EXPECT_EQ(message.Text, QStringLiteral("\"") + bad + QStringLiteral("\", line 2: the number '1e999' is too large."));
  EXPECT_EQ(message.Title, QStringLiteral("Data Status"));
  EXPECT_TRUE(f.State.Points->empty());
  EXPECT_FALSE(f.State.IsCalculated);
  EXPECT_FALSE(f.Find<QAction>(QStringLiteral("Calculate"))->isEnabled());
  EXPECT_FALSE(f.Shown(QStringLiteral("VarioPlot")));
  // The busy state has to end on the failing path as well.
  EXPECT_FALSE(f.Services.Busy());
  EXPECT_EQ(f.Text(QStringLiteral("StatusBox")), QStringLiteral(" No Variogram Calculated "));
}

TEST_F(BadFiles, UnixLineEndsAndAnEmptyFile) {
  WindowFixture f;
  // The three points lie on one line at distances 5, 5 and 10. Both pairs at 5 fall into bin 2, as
  // a distance on the edge between two bins belongs to the farther one, and the pair at 10 falls
  // outside. The differences 2 and 4 give (4 + 16) / (2 x 2) = 5.
  const QString unix_file = Write(QStringLiteral("unix.txt"), "0 0 1\n3 4 3\n6 8 7\n");
  f.Services.FileAnswers.push_back(FileChoice{unix_file, QStringLiteral("unix.txt")});
  f.Services.TextAnswers = {QStringLiteral("Lead"), QStringLiteral("5"), QStringLiteral("10")};
  f.Services.MessageAnswers = {Answer::Yes};
  f.Find<QAction>(QStringLiteral("Open"))->trigger();
  f.Find<QAction>(QStringLiteral("Calculate"))->trigger();
  EXPECT_EQ(f.Services.CallsOf(QStringLiteral("ShowMessage"))[0].Text, QStringLiteral(" 3 data points loaded.\r\n"));
  EXPECT_EQ(f.Text(QStringLiteral("Num(2)")), QStringLiteral("2"));
  EXPECT_EQ(f.Text(QStringLiteral("Gamma(2)")), QStringLiteral("5.00"));

  const QString empty = Write(QStringLiteral("empty.txt"), "");
  f.Services.FileAnswers.push_back(FileChoice{empty, QStringLiteral("empty.txt")});
  f.Services.TextAnswers = {QStringLiteral("Lead"), QStringLiteral("5"), QStringLiteral("10")};
  f.Services.MessageAnswers = {Answer::Yes};
  f.Find<QAction>(QStringLiteral("Open"))->trigger();
  // An empty file is a successful load of 0 points, so the status names the file, unlike after a
  // failed read. Calculate is disabled for want of points.
  EXPECT_TRUE(f.State.Points->empty());
  EXPECT_EQ(f.Services.CallsOf(QStringLiteral("ShowMessage")).back().Text, QStringLiteral(" 0 data points loaded.\r\n"));
  EXPECT_FALSE(f.Find<QAction>(QStringLiteral("Calculate"))->isEnabled()) << "nothing to calculate";
  EXPECT_EQ(f.Text(QStringLiteral("StatusBox")), QStringLiteral("  empty.txt Opened as Lead  "));
}

TEST_F(BadFiles, BinaryFilesAreRefusedAndTheShownVariogramStays) {
  WindowFixture f;
  WalkTheWholeRoad(f);
  // The contents hold zero bytes, so their lengths are given: a QByteArray made from a plain
  // literal would end at the first zero.
  const struct {
    const char* name;
    QByteArray content;
    QString message;
  } cases[] = {
      {"map.png", QByteArray("\x89PNG\r\n\x1a\n\x00\x00\x00\rIHDR", 16),
       QStringLiteral("\"map.png\" is not a text file (it holds binary data, as an image, a workbook or an archive does), so it cannot "
                      "be read as samples.")},
      {"unicode.txt", QByteArray("\xFF\xFE" "1\x00 \x00" "2\x00 \x00" "3\x00", 12),
       QStringLiteral("\"unicode.txt\" is UTF-16 text, which cannot be read as samples; save it as UTF-8 text (in a spreadsheet: CSV "
                      "UTF-8).")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = Write(QLatin1String(c.name), c.content);
    // Counted anew for each case, because the walk at the start has already asked for texts.
    const std::size_t asked = f.Services.CallsOf(QStringLiteral("AskText")).size();
    // Dropped on the window, as from a file manager.
    EXPECT_FALSE(f.Window->OpenPath(path));
    EXPECT_EQ(f.Services.CallsOf(QStringLiteral("ShowMessage")).back().Text, c.message);
    EXPECT_EQ(f.Services.CallsOf(QStringLiteral("AskText")).size(), asked) << "refused before the description is asked";
    EXPECT_EQ(f.State.Points->size(), 300u);
    EXPECT_TRUE(f.State.IsCalculated);
    EXPECT_EQ(f.Text(QStringLiteral("StatusBox")), kCalculated);
    // A refused file must not turn up in the list of recent files.
    EXPECT_FALSE(f.Window->RecentFiles().contains(path));
  }
}

// The points are spread over about 10007 x 997 units, roughly 0.1 per unit of area. A circle of
// radius 40 covers about 5027 units and so holds some 500 neighbours; counting each pair once, a
// million points make about 250 million pairs.
TEST_F(BadFiles, AMillionPointsOpenAndCalculate) {
  std::string text;
  // A line takes at most 13 characters, so this is enough to avoid growing the string in the loop.
  text.reserve(20'000'000);
  for (int i = 0; i < 1'000'000; ++i) {
    // The product needs 64 bits: 999,999 x 7919 is close to 8 billion. The two moduli have no
    // common factor and their product is above a million, so no two points share a position.
    text += std::to_string((i * 7919LL) % 10007) + ' ' + std::to_string(i % 997) + ' ' + std::to_string(i % 13) + '\n';
  }
  const QByteArray content = QByteArray::fromStdString(text);
  WindowFixture f;
  const QString big = Write(QStringLiteral("big.txt"), content);
  f.Services.FileAnswers.push_back(FileChoice{big, QStringLiteral("big.txt")});
  // Wide enough for a few hundred million pairs: long enough for the status line to move.
  f.Services.TextAnswers = {QStringLiteral("Grid"), QStringLiteral("10"), QStringLiteral("40")};
  f.Services.MessageAnswers = {Answer::Yes};
  f.Find<QAction>(QStringLiteral("Open"))->trigger();
  EXPECT_EQ(f.State.Points->size(), 1'000'000u);
  f.Find<QAction>(QStringLiteral("Calculate"))->trigger();
  EXPECT_EQ(f.Text(QStringLiteral("StatusBox")), QStringLiteral("  Grid Variogram  "));
  std::int64_t pairs = 0;
  for (const LagBin& bin : f.State.Result.Bins) pairs += bin.PairCount;
  EXPECT_GT(pairs, 0);
  // The remaining time is shown while the work goes on, so at least one such text must have been
  // painted before the final one.
  const QStringList progress = StatusTexts(f.Services).filter(QStringLiteral("  Calculating - Estimated time remaining: "));
  EXPECT_GE(progress.size(), 1);
}

TEST(Flows, CalculateHasItsMnemonic) {
  WindowFixture f;
  // No file is loaded, so the action is enabled by hand. The key then reaches the command, whose
  // first prompt is cancelled for lack of an answer: exactly one prompt.
  f.Find<QAction>(QStringLiteral("Calculate"))->setEnabled(true);
  QTest::keyClick(f.Window.get(), Qt::Key_C, Qt::AltModifier);
  EXPECT_EQ(f.Services.CallsOf(QStringLiteral("AskText")).size(), 1u);
}

// Answers whatever modal dialog is open with the next step, polling the event loop.
class ModalDriver {
 public:
  using Step = std::function<void(QWidget*)>;
  // The timer keeps firing inside the event loop of an open dialog, which is how a step can run
  // while the code that opened the dialog is blocked. The callback holds a pointer to this object,
  // which therefore has to stay where it was made.
  explicit ModalDriver(std::vector<Step> steps) : steps_(std::move(steps)) {
    connect_ = std::make_unique<QTimer>();
    QObject::connect(connect_.get(), &QTimer::timeout, [this] { Poll(); });
    connect_->start(20);
  }
  // Lets a test check that as many dialogs appeared as it had prepared steps for.
  std::size_t Remaining() const { return steps_.size() - next_; }

 private:
  // Runs at most one step per dialog. The dialog is noted and the index moved on before the step
  // is called, so a later tick that still finds the same dialog open does not spend the next step
  // on it.
  void Poll() {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || modal == last_ || next_ >= steps_.size()) return;
    last_ = modal;
    steps_[next_++](modal);
  }
  std::vector<Step> steps_;
  std::size_t next_ = 0;
  QPointer<QWidget> last_;  // a QPointer: the next dialog may reuse the address of a closed one
  std::unique_ptr<QTimer> connect_;
};

// Fills in and accepts an input dialog. Any other dialog is reported and closed, so that the
// blocked caller gets control back and the test can end with a failure.
void TypeInto(QWidget* dialog, const QString& text) {
  if (auto* input = qobject_cast<QInputDialog*>(dialog)) {
    input->setTextValue(text);
    input->accept();
  } else {
    ADD_FAILURE() << "expected an input dialog, got " << dialog->metaObject()->className();
    dialog->close();
  }
}

// Clicks the button itself, so the message box closes with that button as its result.
void Press(QWidget* dialog, QMessageBox::StandardButton button) {
  auto* box = qobject_cast<QMessageBox*>(dialog);
  ASSERT_NE(box, nullptr) << dialog->metaObject()->className();
  box->button(button)->click();
}

TEST(Flows, RealQtDialogsDriveTheRoad) {
  AnalysisState state;
  // State and services are declared before the window that is given references to them, so they
  // are destroyed after it. The parent for the dialogs can be set just once the window exists.
  QtServices services;
  MainWindow window(state, services);
  ConnectCommands(window, ReportDevices{});
  services.SetParent(&window);
  window.show();
  QString file_title;
  QString description_label;
  QString confirmation;
  // Has to be in place before the first trigger, because the dialogs block inside it. The steps
  // follow the order of the dialogs: file, description, load message, interval, maximum,
  // confirmation.
  ModalDriver driver({
      [&](QWidget* dialog) {
        auto* files = qobject_cast<QFileDialog*>(dialog);
        ASSERT_NE(files, nullptr);
        file_title = files->windowTitle();
        // Qt separates the patterns of a filter with blanks, whereas the command passes them with
        // semicolons, as the scripted test shows.
        EXPECT_TRUE(files->nameFilters().contains(QStringLiteral("Text (*.txt *.dat *.csv *.tsv *.prn)")));
        // The dialog's folder model loads asynchronously: type the name as a user would.
        auto* name = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        name->setText(testing::ExamplePath(QStringLiteral("zinc_soil.txt")));
        // QFileDialog declares accept as protected, so it is called through the base class. It is
        // virtual, so the file dialog's own version still runs, with its check of the typed name.
        static_cast<QDialog*>(files)->accept();
      },
      [&](QWidget* dialog) {
        description_label = qobject_cast<QInputDialog*>(dialog)->labelText();
        TypeInto(dialog, QStringLiteral("Zinc ppm"));
      },
      [&](QWidget* dialog) { Press(dialog, QMessageBox::Ok); },
      [&](QWidget* dialog) { TypeInto(dialog, QStringLiteral("50")); },
      [&](QWidget* dialog) { TypeInto(dialog, QStringLiteral("480")); },
      [&](QWidget* dialog) {
        confirmation = qobject_cast<QMessageBox*>(dialog)->text();
        Press(dialog, QMessageBox::Yes);
      },
  });
  window.findChild<QAction*>(QStringLiteral("Open"))->trigger();
  window.findChild<QAction*>(QStringLiteral("Calculate"))->trigger();
  EXPECT_EQ(driver.Remaining(), 0u);
  EXPECT_EQ(file_title, QStringLiteral("Open Text File"));
  // The dialog shows plain line feeds and four blanks where the command's text has carriage
  // returns and a tab.
  EXPECT_EQ(description_label, QStringLiteral("ENTER PARAMETER DESCRIPTION\n(NOTE: This will be used to label the\n    variable being analyzed)"));
  // 480 / 50 = 9.6 is rounded up to 10 bins, hence a maximum of 500.
  EXPECT_EQ(confirmation, QStringLiteral("Bin Interval =  50, Max. Distance =  500"));
  EXPECT_EQ(state.Result.Grid.BinCount, 10);
  EXPECT_EQ(window.StatusBox()->text(), QStringLiteral("  Zinc ppm Variogram  "));
  // A null pointer means that no override cursor, such as a wait cursor, is left over from the
  // work.
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

}  // namespace
}  // namespace kardelo
