/*
 * Exercises the import of sample files into the main window, from the choice of columns and
 * missing-value codes to the points, messages and views that follow. The flow tests build a
 * WindowFixture, queue scripted answers for the import dialog, the prompts and the message boxes,
 * call OpenSampleFile or trigger a menu action, and then read the recorded calls and the analysis
 * state. Answers must be queued before the step that asks for them, and an import question with no
 * answer left counts as Cancel. The rule tests call the parsing and remembering functions directly
 * on a table read from text, and the dialog tests drive the real modal dialog from a timer. The
 * later flow tests load two small drillholes whose pair counts can be worked out by hand, and
 * follow them through the variogram, cloud, cross-validation and map windows.
 */
#include "ui/dialogs/ImportChoice.h"
#include "ui/dialogs/ImportDialog.h"
#include "ui/commands/OpenCommand.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QStandardItemModel>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <tuple>

#include "core/reading/TableReader.h"
#include "draw/PlotDrawing.h"
#include "tests/support/TempFolder.h"
#include "tests/ui/GuiTestSupport.h"
#include "ui/windows/CloudWindow.h"
#include "ui/windows/CrossValidationWindow.h"
#include "ui/windows/VariogramMapWindow.h"
#include "ui/windows/LocationMapWindow.h"
#include "ui/windows/VariablesWindow.h"

namespace kardelo {
namespace {

using testing::WindowFixture;

// As R's write.csv writes a data frame: a quoted header, the row names as
// an unnamed first column, an id, a text column, NA and a -999 code.
// Columns (0-based): 0 row names, 1 id, 2 x, 3 y, 4 soil, 5 zinc, 6 lead.
constexpr const char* kSurvey =
    "\"\",\"id\",\"x\",\"y\",\"soil\",\"zinc\",\"lead\"\n"
    "\"1\",1,10,20,\"clay\",100,5\n"
    "\"2\",2,13,24,\"sand\",NA,7\n"
    "\"3\",3,16,20,\"clay\",300,-999\n"
    "\"4\",4,10,28,\"loam\",-999,11\n";

using Point = std::tuple<double, double, double>;

// The loaded points, in x then y order.
std::vector<Point> LoadedPoints(const AnalysisState& state) {
  // Tuples compare by x, then y, then value, so the sorted list has one fixed order for a given
  // set of points. An expectation therefore lists (10, 20) and (10, 28) next to each other
  // although they are the first and the last data row of kSurvey.
  std::vector<Point> points;
  for (const SamplePoint& p : state.PointList()) points.emplace_back(p.X, p.Y, p.Value);
  std::sort(points.begin(), points.end());
  return points;
}

// Pairs the full path with the bare file name, so "<folder>/survey.csv" is given together with
// "survey.csv".
FileChoice Choice(const std::string& path) {
  const QString q = QString::fromStdString(path);
  return {q, QString::fromStdString(std::filesystem::path(path).filename().string())};
}

// Needs at least one recorded ShowMessage, since back() on an empty list is undefined. The text is
// returned by value, so it outlives the list of calls it was taken from.
QString LastMessage(const ScriptedServices& services) { return services.CallsOf(QStringLiteral("ShowMessage")).back().Text; }

// The queued answer differs from the offered defaults on purpose: zinc is offered and lead is
// chosen, so the loaded values show that the answer was used and not the default.
TEST(ImportFlow, ATableFileGoesThroughTheDialogBeforeTheDescriptionAndLoadsTheChosenColumns) {
  testing::TempFolder folder;
  const std::string path = folder.Write("survey.csv", kSurvey);
  WindowFixture f;
  // Column 6 with an empty code list: -999 is then an ordinary value, which is why the third row
  // is expected to load as (16, 20, -999) and the count is 4.
  f.Services.ImportAnswers.push_back(ImportChoice{{2, 3, 6}, {}});  // lead
  f.Services.TextAnswers = {QStringLiteral("Lead ppm")};
  ASSERT_TRUE(OpenSampleFile(*f.Window, Choice(path)));

  // The core's defaults: x and y by name, the value the first numeric column
  // that is neither taken nor an identifier (row names, id).
  ASSERT_EQ(f.Services.OfferedImports.size(), 1u);
  // Column 5 is zinc. Its NA does not keep it from counting as numeric, while the text column soil
  // before it is passed over.
  EXPECT_EQ(f.Services.OfferedImports[0], (ImportChoice{{2, 3, 5}, {}}));
  QStringList kinds;
  // Keeps just the two kinds of question, in the order they were asked. Messages and other calls
  // are left out, so they cannot disturb the comparison of the order.
  for (const auto& call : f.Services.Calls) {
    if (call.Kind == QStringLiteral("ChooseImport") || call.Kind == QStringLiteral("AskText")) kinds << call.Kind;
  }
  EXPECT_EQ(kinds, (QStringList{QStringLiteral("ChooseImport"), QStringLiteral("AskText")}));
  EXPECT_EQ(f.Services.CallsOf(QStringLiteral("AskText"))[0].Default, QStringLiteral("lead")) << "the value column's name is offered";

  EXPECT_EQ(LoadedPoints(f.State), (std::vector<Point>{{10, 20, 5}, {10, 28, 11}, {13, 24, 7}, {16, 20, -999}}));
  EXPECT_EQ(f.State.ParameterName, "Lead ppm");
  const QString message = LastMessage(f.Services);
  // Checks the start of the message and then one part of it, so the wording between and after them
  // may change without breaking the test.
  EXPECT_TRUE(message.startsWith(QStringLiteral(" 4 data points loaded.\r\nRead as a table, comma-separated"))) << message.toStdString();
  EXPECT_TRUE(message.contains(QStringLiteral("value = lead (column 7)"))) << message.toStdString();
  EXPECT_TRUE(f.Find<QAction>(QStringLiteral("Variable"))->isEnabled());
  // For a table the codes are given in the import dialog, which Variable opens again.
  // MissingValues stays disabled here and is enabled for a classic file, as a later test shows.
  EXPECT_FALSE(f.Find<QAction>(QStringLiteral("MissingValues"))->isEnabled());
  EXPECT_TRUE(f.Window->CalculateAction()->isEnabled());
  EXPECT_EQ(f.Window->RecentFiles().value(0), QString::fromStdString(path));
}

TEST(ImportFlow, MissingCodesSkipRowsAndTheMessageSaysWhichAndWhy) {
  testing::TempFolder folder;
  const std::string path = folder.Write("survey.csv", kSurvey);
  const struct {
    ImportChoice answer;
    std::vector<Point> points;
    QString says;
  } cases[] = {
      {{{2, 3, 5}, {-999}}, {{10, 20, 100}, {16, 20, 300}}, QStringLiteral("2 points, 2 rows skipped (the first, line 3: zinc is missing)")},
      {{{2, 3, 6}, {-99, -999}}, {{10, 20, 5}, {10, 28, 11}, {13, 24, 7}},
       QStringLiteral("3 points, 1 row skipped (the first, line 4: lead is the missing code -999)")},
  };
  // Every case gets a fresh fixture, so neither queued answers nor loaded points carry over from
  // one to the next, while the file on disk is shared.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.says.toStdString());
    WindowFixture f;
    f.Services.ImportAnswers.push_back(c.answer);
    f.Services.TextAnswers = {QStringLiteral("Metal")};
    ASSERT_TRUE(OpenSampleFile(*f.Window, Choice(path)));
    EXPECT_EQ(LoadedPoints(f.State), c.points);
    EXPECT_TRUE(LastMessage(f.Services).contains(c.says)) << LastMessage(f.Services).toStdString();
    // The codes are kept in the order they were answered, including -99, which no row of the file
    // uses.
    EXPECT_EQ(f.State.MissingCodes, c.answer.MissingCodes);
  }
}

// Cancelling is only a real test when there is something to lose, so a classic file is opened and
// results are shown before the table is tried.
TEST(ImportFlow, CancelLoadsNothingAndChangesNothing) {
  testing::TempFolder folder;
  const std::string table = folder.Write("survey.csv", kSurvey);
  WindowFixture f;
  f.Services.TextAnswers = {QStringLiteral("Zinc ppm")};
  ASSERT_TRUE(OpenSampleFile(*f.Window, {testing::ExamplePath(QStringLiteral("zinc_soil.txt")), QStringLiteral("zinc_soil.txt")}));
  testing::ShowFakeResults(f, 5);
  // The snapshots are taken after the first file is open. That open has already asked for a
  // description, so the later checks compare with these counts and not with zero.
  const SharedSamples points = f.State.Points;
  const std::string file = f.State.FilePath;
  const QStringList recent = f.Window->RecentFiles();
  const std::size_t messages = f.Services.CallsOf(QStringLiteral("ShowMessage")).size();
  const std::size_t prompts = f.Services.CallsOf(QStringLiteral("AskText")).size();
  const std::size_t bins = f.State.Result.Bins.size();

  EXPECT_FALSE(OpenSampleFile(*f.Window, Choice(table)));  // no import answer: Cancel

  // The single call belongs to the table: the first file was opened without the import dialog.
  EXPECT_EQ(f.Services.CallsOf(QStringLiteral("ChooseImport")).size(), 1u);
  EXPECT_EQ(f.Services.CallsOf(QStringLiteral("AskText")).size(), prompts) << "no description is asked";
  EXPECT_EQ(f.Services.CallsOf(QStringLiteral("ShowMessage")).size(), messages);
  EXPECT_EQ(f.State.Points, points);
  EXPECT_EQ(f.State.FilePath, file);
  EXPECT_EQ(f.State.ParameterName, "Zinc ppm");
  EXPECT_TRUE(f.State.IsCalculated);
  EXPECT_EQ(f.State.Result.Bins.size(), bins);
  EXPECT_TRUE(f.Shown(QStringLiteral("VarioPlot")));
  EXPECT_EQ(f.Window->RecentFiles(), recent);
  // A cancelled open must leave the busy state as well, or the window would go on looking occupied
  // with nothing running.
  EXPECT_FALSE(f.Services.Busy());
}

// Variable works on the table kept from the first open. The test proves it by deleting the file
// before the action is triggered.
TEST(ImportFlow, VariableSwitchesTheValueColumnWithoutReadingTheFileAgain) {
  testing::TempFolder folder;
  const std::string path = folder.Write("survey.csv", kSurvey);
  WindowFixture f;
  EXPECT_FALSE(f.Find<QAction>(QStringLiteral("Variable"))->isEnabled()) << "nothing loaded";
  f.Services.ImportAnswers.push_back(ImportChoice{{2, 3, 5}, {-999}});
  f.Services.TextAnswers = {QStringLiteral("Zinc")};
  ASSERT_TRUE(OpenSampleFile(*f.Window, Choice(path)));
  testing::ShowFakeResults(f, 5);
  // From here on a second read of the path would fail, so the four points expected below can only
  // come from memory.
  std::filesystem::remove(path);

  f.Services.ImportAnswers.push_back(ImportChoice{{2, 3, 6}, {}});
  f.Services.TextAnswers = {QStringLiteral("Lead")};
  f.Find<QAction>(QStringLiteral("Variable"))->trigger();

  EXPECT_EQ(f.Services.OfferedImports.back(), (ImportChoice{{2, 3, 5}, {-999}})) << "the dialog starts from the open choice";
  EXPECT_EQ(f.Services.CallsOf(QStringLiteral("AskText")).back().Default, QStringLiteral("lead"));
  EXPECT_EQ(LoadedPoints(f.State), (std::vector<Point>{{10, 20, 5}, {10, 28, 11}, {13, 24, 7}, {16, 20, -999}}));
  EXPECT_EQ(f.State.ParameterName, "Lead");
  EXPECT_TRUE(LastMessage(f.Services).startsWith(QStringLiteral(" 4 data points loaded.\r\n")));
  // The shown variogram is dropped, as after Open.
  EXPECT_FALSE(f.State.IsCalculated);
  // The bins have to go together with the flag, because they were worked out from the zinc values
  // and would otherwise describe points that are no longer loaded.
  EXPECT_TRUE(f.State.Result.Bins.empty());
  EXPECT_FALSE(f.Shown(QStringLiteral("VarioPlot")));
  EXPECT_TRUE(f.Window->CalculateAction()->isEnabled());

  // Cancel leaves the new variable as it is.
  f.Find<QAction>(QStringLiteral("Variable"))->trigger();
  // No import answer is queued for the second trigger, since the lead choice was used up by the
  // first. The state must therefore still hold lead with its four points.
  EXPECT_EQ(f.State.ParameterName, "Lead");
  EXPECT_EQ(f.State.Points->size(), 4u);
}

// Three plain numeric columns need no question about which is which, so no import answer is queued
// for the open. The codes come later through MissingValues, which offers columns 0, 1 and 2 with
// no codes yet.
TEST(ImportFlow, AClassicFileOpensWithoutTheDialogAndTakesCodesFromMissingValues) {
  testing::TempFolder folder;
  const std::string path = folder.Write("gold.txt", "1 2 3\n4 5 -999\n7 8 9\n");
  WindowFixture f;
  f.Services.TextAnswers = {QStringLiteral("Gold")};
  ASSERT_TRUE(OpenSampleFile(*f.Window, Choice(path)));
  EXPECT_TRUE(f.Services.CallsOf(QStringLiteral("ChooseImport")).empty());
  EXPECT_EQ(LastMessage(f.Services), QStringLiteral(" 3 data points loaded.\r\n"));
  // Until a code is given, -999 is a value like any other and its row counts as a point.
  EXPECT_EQ(f.State.Points->size(), 3u);
  EXPECT_FALSE(f.Find<QAction>(QStringLiteral("Variable"))->isEnabled());
  ASSERT_TRUE(f.Find<QAction>(QStringLiteral("MissingValues"))->isEnabled());

  f.Services.ImportAnswers.push_back(ImportChoice{{0, 1, 2}, {-999}});
  f.Services.TextAnswers = {QStringLiteral("Gold")};
  f.Find<QAction>(QStringLiteral("MissingValues"))->trigger();
  ASSERT_EQ(f.Services.OfferedImports.size(), 1u);
  EXPECT_EQ(f.Services.OfferedImports[0], (ImportChoice{{0, 1, 2}, {}}));
  EXPECT_EQ(LoadedPoints(f.State), (std::vector<Point>{{1, 2, 3}, {7, 8, 9}}));
  EXPECT_TRUE(LastMessage(f.Services).contains(QStringLiteral("1 row skipped (the first, line 2: z is the missing code -999)")))
      << LastMessage(f.Services).toStdString();

  // The codes stay with the open file, not with the next one.
  f.Services.TextAnswers = {QStringLiteral("Gold")};
  // No import answer is queued for this second open and none is needed. Three points again, and
  // still one offered import in all, show that the code -999 was forgotten and that no dialog
  // appeared.
  ASSERT_TRUE(OpenSampleFile(*f.Window, Choice(path)));
  EXPECT_EQ(f.State.Points->size(), 3u);
  EXPECT_EQ(f.Services.OfferedImports.size(), 1u);
}

// The first line ends in 2020, which reads as a number, so a reader that looked at the last field
// alone would take the names for data. The test expects the line to be recognised as names and the
// dialog to be shown.
TEST(ImportFlow, ANamesRowWhoseLastNameLooksLikeANumberGoesThroughTheDialog) {
  testing::TempFolder folder;
  const std::string path = folder.Write("copper.txt", "x\ty\t2020\n6\t8\t7\n0\t0\t1\n3\t4\t3\n");
  WindowFixture f;
  f.Services.ImportAnswers.push_back(ImportChoice{{0, 1, 2}, {}});
  f.Services.TextAnswers = {QStringLiteral("Copper 2020")};
  ASSERT_TRUE(OpenSampleFile(*f.Window, Choice(path)));
  ASSERT_EQ(f.Services.OfferedImports.size(), 1u) << "the import dialog was shown";
  EXPECT_EQ(f.Services.OfferedImports[0], (ImportChoice{{0, 1, 2}, {}}));
  // Three points in sorted order, not in the order of the file, where (6, 8, 7) comes first.
  EXPECT_EQ(LoadedPoints(f.State), (std::vector<Point>{{0, 0, 1}, {3, 4, 3}, {6, 8, 7}})) << "the names are no point (0, 0, 2020)";
  EXPECT_TRUE(LastMessage(f.Services).contains(QStringLiteral("names on line 1"))) << LastMessage(f.Services).toStdString();
}

// In "181,125" three digits follow the comma, so the text alone cannot settle its meaning. Yes
// reads it as 181.125 and No as 181125, and the answer applies to the value column too: 1,250
// becomes 1.25 or 1250. The value 640 has no comma and is the same in both cases.
TEST(ImportFlow, CommasThatMayMarkDecimalsOrThousandsAreAskedAndReadAsAnswered) {
  testing::TempFolder folder;
  const std::string path = folder.Write("meuse.txt", "x\ty\tzinc\n181,125\t333,500\t1,250\n181,250\t333,625\t640\n");
  const struct {
    Answer answer;
    std::vector<Point> points;
  } cases[] = {
      {Answer::Yes, {{181.125, 333.5, 1.25}, {181.25, 333.625, 640}}},
      {Answer::No, {{181125, 333500, 1250}, {181250, 333625, 640}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.answer));
    WindowFixture f;
    f.Services.MessageAnswers = {c.answer};
    f.Services.ImportAnswers.push_back(ImportChoice{{0, 1, 2}, {}});
    f.Services.TextAnswers = {QStringLiteral("Zinc")};
    ASSERT_TRUE(OpenSampleFile(*f.Window, Choice(path)));
    const std::vector<ScriptedServices::Call> messages = f.Services.CallsOf(QStringLiteral("ShowMessage"));
    // At least two messages are needed: the question about the commas, which comes first, and the
    // report after loading.
    ASSERT_GE(messages.size(), 2u);
    // For a message the recorded Default holds the set of buttons offered, not a text to start
    // from.
    EXPECT_EQ(messages[0].Default, QStringLiteral("YesNo"));
    EXPECT_TRUE(messages[0].Text.startsWith(
        QStringLiteral("In column 1 (x), numbers such as 181,125 may have a decimal comma (181.125) or a thousands separator (181125).")))
        << messages[0].Text.toStdString();
    EXPECT_EQ(LoadedPoints(f.State), c.points);
  }
}

// Two windows in turn stand for two sessions, and the settings store is the one thing they share
// besides the files. It is cleared before and after, so that choices left by other tests cannot
// enter and these cannot leak out.
TEST(ImportFlow, ChoicesAreRememberedPerFileAcrossSessions) {
  QSettings().clear();
  testing::TempFolder folder;
  const std::string path = folder.Write("survey.csv", kSurvey);
  const std::string other = folder.Write("other.csv", kSurvey);
  {
    // The inner scope destroys this window before the second one is built, so whatever the second
    // window knows of the choice must have come from the settings.
    WindowFixture f;
    f.Window->UseSettings();
    f.Services.ImportAnswers.push_back(ImportChoice{{2, 3, 6, std::nullopt, {5}}, {-999, -99}});
    f.Services.TextAnswers = {QStringLiteral("Lead")};
    ASSERT_TRUE(OpenSampleFile(*f.Window, Choice(path)));
  }
  // The file's columns move: the choice follows their names, zinc as a further value too.
  folder.Write("survey.csv", "\"lead\",\"y\",\"x\",\"zinc\"\n5,20,10,100\n");
  // UseSettings is called on this window too, since the remembered choice is to be read through
  // it.
  WindowFixture f;
  f.Window->UseSettings();
  f.Services.TextAnswers = {QStringLiteral("Lead"), QStringLiteral("Zinc")};
  // No import answers are queued, so both opens end as cancelled and return false. The offered
  // choices are recorded all the same, and those are what the test looks at.
  EXPECT_FALSE(OpenSampleFile(*f.Window, Choice(path)));
  EXPECT_FALSE(OpenSampleFile(*f.Window, Choice(other)));
  ASSERT_EQ(f.Services.OfferedImports.size(), 2u);
  // The choice was saved for columns 2, 3, 6 and the further value 5, that is x, y, lead and zinc.
  // In the rewritten header these names stand at 2, 1, 0 and 3. Kept by position, the old choice
  // would point past the four columns.
  EXPECT_EQ(f.Services.OfferedImports[0], (ImportChoice{{2, 1, 0, std::nullopt, {3}}, {-999, -99}}));
  // This file has the same contents as the first one had, so the difference lies in the path: the
  // remembered choice belongs to one file, not to a layout of columns.
  EXPECT_EQ(f.Services.OfferedImports[1], (ImportChoice{{2, 3, 5}, {}})) << "another file starts from the defaults";
  QSettings().clear();
}

// An empty text is a valid answer meaning no codes, and is kept apart from nullopt, which means
// that the text could not be read. Repeated separators and a trailing comma add no code.
TEST(ImportChoiceRules, MissingCodesAreNumbersBetweenCommasSemicolonsOrBlanks) {
  const struct {
    QString text;
    std::optional<std::vector<double>> codes;
  } cases[] = {
      {QString(), std::vector<double>{}},
      {QStringLiteral("-999, -99"), std::vector<double>{-999, -99}},
      {QStringLiteral(" -999;-99  1e3 ,"), std::vector<double>{-999, -99, 1000}},
      {QStringLiteral("1,5"), std::vector<double>{1, 5}},  // a comma separates, it is no decimal mark
      {QStringLiteral("0.5 -0"), std::vector<double>{0.5, 0}},
      {QStringLiteral("-999, abc"), std::nullopt},
      {QStringLiteral("NaN"), std::nullopt},
      {QStringLiteral("inf"), std::nullopt},
      {QStringLiteral("1e999"), std::nullopt},
  };
  // NaN, inf and 1e999, which is beyond the range of a double, are refused although a number
  // parser may accept or overflow on them. The case with -0 compares equal to 0 whichever sign is
  // kept, since doubles compare that way.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    const CodesReading reading = ReadMissingCodes(c.text);
    EXPECT_EQ(reading.Codes, c.codes);
    // Exactly one of the two results is given: codes with an empty problem, or a problem without
    // codes.
    EXPECT_EQ(reading.Problem.isEmpty(), c.codes.has_value());
  }
  EXPECT_EQ(ReadMissingCodes(QStringLiteral("-999, abc")).Problem,
            QStringLiteral("\"abc\" is not a number: give missing-value codes as numbers, such as -999, -99."));
  // The written form uses the comma and blank that ReadMissingCodes accepts, so a list can be
  // turned into text and read back.
  EXPECT_EQ(MissingCodesText({-999, -99, 0.25}), QStringLiteral("-999, -99, 0.25"));
}

// A choice is stored as texts with column names in place of numbers, and is checked against the
// table when it is read back. One part that no longer fits drops the whole choice, so there is
// never a mixture of remembered and default columns.
TEST(ImportChoiceRules, ARememberedChoiceIsTakenOnlyWhileItFitsTheFile) {
  const Outcome<Table> table = ReadTableText(kSurvey, "survey.csv");
  ASSERT_TRUE(table);
  const ImportChoice lead{{2, 3, 6}, {-999}};
  // The order of the texts is the storage format: x, y, value, then the codes in one string. The
  // elevation, the hole and the further values follow when there are any.
  const QStringList texts = ImportChoiceTexts(*table, lead);
  EXPECT_EQ(texts, (QStringList{QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("lead"), QStringLiteral("-999")}));
  EXPECT_EQ(ImportChoiceFromTexts(*table, texts), lead);
  EXPECT_EQ(ImportChoiceFromTexts(*table, {QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("copper"), QString()}), std::nullopt)
      << "a column that is gone";
  EXPECT_EQ(ImportChoiceFromTexts(*table, {QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("soil"), QString()}), std::nullopt)
      << "a text column";
  // Here the value text "7" is none of the header's names and "abc" is no number, so the texts
  // cannot make a choice.
  EXPECT_EQ(ImportChoiceFromTexts(*table, {QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("7"), QStringLiteral("abc")}), std::nullopt);
  // The further values are remembered after the codes, the elevation and
  // the hole (none here), by name, and a remembered one that is gone or
  // holds text drops the remembered choice.
  ImportChoice both = lead;
  both.Columns.MoreValues = {5};
  const QStringList more = ImportChoiceTexts(*table, both);
  // The two empty texts hold the places of the elevation and the hole. Without them zinc would
  // stand fifth, where an elevation is expected, and would be read back as one.
  EXPECT_EQ(more, (QStringList{QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("lead"), QStringLiteral("-999"), QString(), QString(),
                               QStringLiteral("zinc")}));
  EXPECT_EQ(ImportChoiceFromTexts(*table, more), both);
  // The other texts fit the file and the empty codes text is valid, so the last text alone causes
  // the refusal.
  for (const QString& gone : {QStringLiteral("copper"), QStringLiteral("soil")}) {
    EXPECT_EQ(ImportChoiceFromTexts(*table, {QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("lead"), QString(), QString(), QString(), gone}),
              std::nullopt)
        << gone.toStdString();
  }

  QString problem;
  // A remembered choice that fits is returned unchanged, with its codes.
  EXPECT_EQ(DefaultImportChoice(*table, lead, &problem), lead);
  // The value falls back to zinc (5) although the remembered lead (6) was usable by itself, which
  // shows that the defaults replace the choice as a whole.
  EXPECT_EQ(DefaultImportChoice(*table, ImportChoice{{2, 2, 6}, {}}, &problem), (ImportChoice{{2, 3, 5}, {}})) << "x and y the same";
  EXPECT_EQ(DefaultImportChoice(*table, ImportChoice{{2, 3, 4}, {}}, &problem), (ImportChoice{{2, 3, 5}, {}})) << "soil is text";
  EXPECT_EQ(DefaultImportChoice(*table, both, &problem), both);
  // One unsuitable further value is enough: x, y and lead all fit, yet the defaults come back,
  // without any further value.
  EXPECT_EQ(DefaultImportChoice(*table, ImportChoice{{2, 3, 6, std::nullopt, {4}}, {}}, &problem), (ImportChoice{{2, 3, 5}, {}}))
      << "a further value of text";
  // The values 1 and 2 make two numeric columns and "clay" a text one, so there is no column left
  // for the value and no default can be offered.
  const Outcome<Table> narrow = ReadTableText("\"x\",\"y\",\"soil\"\n1,2,clay\n", "narrow.csv");
  ASSERT_TRUE(narrow);
  EXPECT_EQ(DefaultImportChoice(*narrow, std::nullopt, &problem), std::nullopt);
  EXPECT_EQ(problem, QStringLiteral("The file has 2 numeric columns (identifiers aside); x, y and a value need three."));
}

// RunImportDialog does not return until the dialog closes, so the checks of the open dialog have
// to run from inside its event loop.
TEST(ImportDialog, ShowsTheFirstRowsUnderTheNamesAndChecksTheCodesBeforeOk) {
  const Outcome<Table> table = ReadTableText(kSurvey, "survey.csv");
  ASSERT_TRUE(table);
  QStringList headers, xs;
  // Starts at a count that no table can have, so a callback that never got as far as the preview
  // is seen in the check below.
  int rows = -1;
  QString first_row, x_default, value_default, refused, counts, problem;
  bool open_after_bad_code = false;
  // Queued before the dialog is started, the callback runs once the dialog's event loop is
  // turning, when the dialog is the active modal widget. It copies what it sees into the locals
  // above, because the widgets are not to be used after the dialog has closed.
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    ASSERT_TRUE(dialog);
    auto* preview = dialog->findChild<QTableWidget*>(QStringLiteral("ImportPreview"));
    auto* x = dialog->findChild<QComboBox*>(QStringLiteral("ImportX"));
    auto* value = dialog->findChild<QComboBox*>(QStringLiteral("ImportValue"));
    auto* codes = dialog->findChild<QLineEdit*>(QStringLiteral("ImportMissing"));
    auto* count_label = dialog->findChild<QLabel*>(QStringLiteral("ImportCounts"));
    auto* ok = dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
    ASSERT_TRUE(preview && x && value && codes && count_label && ok);
    rows = preview->rowCount();
    // Takes the first line of each header text, which is the column's name, and leaves out
    // whatever follows the line break.
    for (int c = 0; c < preview->columnCount(); ++c) headers << preview->horizontalHeaderItem(c)->text().section(QLatin1Char('\n'), 0, 0);
    for (int c = 0; c < preview->columnCount(); ++c) first_row += (c ? QStringLiteral("|") : QString()) + preview->item(0, c)->text();
    for (int i = 0; i < x->count(); ++i) xs << x->itemText(i);
    x_default = x->currentText();
    value_default = value->currentText();
    // An unreadable code comes first: Ok must then leave the dialog open and state the problem,
    // which is read before the text is corrected.
    codes->setText(QStringLiteral("-999, abc"));
    ok->click();
    open_after_bad_code = dialog->isVisible();
    problem = dialog->findChild<QLabel*>(QStringLiteral("ImportProblem"))->text();
    codes->setText(QStringLiteral("-999"));
    // Read before the second click, so the counts must follow the codes as they are typed and not
    // wait for Ok.
    counts = count_label->text();
    ok->click();
  });
  // The event loop runs inside this call. The variables captured by reference are filled in when
  // it returns, so the expectations have to stand after it.
  const std::optional<ImportChoice> chosen = RunImportDialog(nullptr, *table, ImportChoice{{2, 3, 5}, {}});

  EXPECT_EQ(rows, 4) << "data rows only: the names are the header";
  // The row-name column has an empty name in the file and is shown by its number, counted from 1
  // as in the lists.
  EXPECT_EQ(headers, (QStringList{QStringLiteral("column 1"), QStringLiteral("id"), QStringLiteral("x"), QStringLiteral("y"),
                                  QStringLiteral("soil"), QStringLiteral("zinc"), QStringLiteral("lead")}));
  EXPECT_EQ(first_row, QStringLiteral("1|1|10|20|clay|100|5"));
  EXPECT_FALSE(xs.contains(QStringLiteral("soil (column 5)"))) << "text columns are no choice";
  EXPECT_TRUE(xs.contains(QStringLiteral("lead (column 7)")));
  EXPECT_EQ(x_default, QStringLiteral("x (column 3)"));
  EXPECT_EQ(value_default, QStringLiteral("zinc (column 6)"));
  EXPECT_TRUE(open_after_bad_code);
  EXPECT_TRUE(problem.contains(QStringLiteral("\"abc\" is not a number"))) << problem.toStdString();
  EXPECT_TRUE(counts.contains(QStringLiteral("2 points, 2 rows skipped (the first, line 3: zinc is missing)"))) << counts.toStdString();
  // The columns stay as they were offered and the corrected text supplies the code; nothing is
  // left of the refused "abc".
  EXPECT_EQ(chosen, (ImportChoice{{2, 3, 5}, {-999}}));
}

// The elevation and hole lists start at "(none)", so that a survey in the
// plan stays one; chosen, they reach the choice, the counts and the memory.
TEST(ImportDialog, ElevationAndHoleAreChosenFromListsThatStartAtNone) {
  // The survey has no real elevation. Lead stands in for one because it is numeric, and soil
  // serves as the hole because an id may be text.
  const Outcome<Table> table = ReadTableText(kSurvey, "survey.csv");
  ASSERT_TRUE(table);
  QString elevation_default, hole_default, note, hole_alone_problem, counts;
  QStringList holes;
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    ASSERT_TRUE(dialog);
    auto* elevation = dialog->findChild<QComboBox*>(QStringLiteral("ImportElevation"));
    auto* hole = dialog->findChild<QComboBox*>(QStringLiteral("ImportHole"));
    auto* note_label = dialog->findChild<QLabel*>(QStringLiteral("ImportElevationNote"));
    auto* ok = dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
    ASSERT_TRUE(elevation && hole && note_label && ok);
    elevation_default = elevation->currentText();
    hole_default = hole->currentText();
    note = note_label->text();
    for (int i = 0; i < hole->count(); ++i) holes << hole->itemText(i);
    // The hole is chosen before the elevation on purpose, to pass through the state that is not
    // allowed. The problem text is read at once, since choosing an elevation next makes the choice
    // valid.
    hole->setCurrentIndex(hole->findText(QStringLiteral("soil (column 5)")));
    hole_alone_problem = dialog->findChild<QLabel*>(QStringLiteral("ImportProblem"))->text();
    elevation->setCurrentIndex(elevation->findText(QStringLiteral("lead (column 7)")));
    counts = dialog->findChild<QLabel*>(QStringLiteral("ImportCounts"))->text();
    ok->click();
  });
  const std::optional<ImportChoice> chosen = RunImportDialog(nullptr, *table, ImportChoice{{2, 3, 5}, {}});
  EXPECT_EQ(elevation_default, QStringLiteral("(none)"));
  EXPECT_EQ(hole_default, QStringLiteral("(none)"));
  EXPECT_TRUE(note.contains(QStringLiteral("depths below a collar"))) << note.toStdString();
  EXPECT_TRUE(holes.contains(QStringLiteral("soil (column 5)"))) << "a hole id may be text";
  EXPECT_EQ(hole_alone_problem, QStringLiteral("Holes need an elevation: drillholes are a survey in 3-D."));
  EXPECT_TRUE(counts.contains(QStringLiteral("elevation = lead (column 7), hole = soil (column 5), value = zinc (column 6)"))) << counts.toStdString();
  ImportChoice want{{2, 3, 5}, {}};
  // Lead is column 7 in the list and index 6 in the choice: the labels count from 1, the indexes
  // from 0. In the same way soil, column 5, is index 4.
  want.Columns.Elevation = 6;
  want.Columns.Hole = 4;
  ASSERT_EQ(chosen, want);

  // Remembered with its two columns; a plan's choice keeps its four texts.
  const QStringList texts = ImportChoiceTexts(*table, want);
  // The fourth text is empty because there are no codes, but it has to be there so that the
  // elevation and the hole keep the fifth and sixth places.
  EXPECT_EQ(texts, (QStringList{QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("zinc"), QString(), QStringLiteral("lead"),
                                QStringLiteral("soil")}));
  EXPECT_EQ(ImportChoiceFromTexts(*table, texts), want);
  EXPECT_EQ(ImportChoiceTexts(*table, ImportChoice{{2, 3, 5}, {}}).size(), 4);
  EXPECT_EQ(ImportChoiceFromTexts(*table, {QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("zinc"), QString(), QStringLiteral("soil"), QString()}),
            std::nullopt)
      << "a text column is no elevation";
}

// A survey opened with an elevation is calculated in 3-D; the views that
// take the plan only say so instead of answering in 2-D, and the variograms
// of several variables open in 3-D.
TEST(ImportFlow, AnElevationMakesTheCalculation3dAndThePlanOnlyViewsSaySo) {
  testing::TempFolder folder;
  // Two vertical holes 5 apart in the plan, samples every 2 (as in the batch
  // command's tests): within 8, 5 pairs 2 apart, 11 from 4 to 6, 5 from 6 to 8.
  const std::string path = folder.Write("holes.csv",
                                        "bhid,x,y,elev,cu\nA,0,0,100,1\nA,0,0,98,3\nA,0,0,96,2\nA,0,0,94,5\n"
                                        "B,3,4,100,2\nB,3,4,98,4\nB,3,4,96,1\n");
  WindowFixture f;
  // Columns 1, 2 and 4 are x, y and cu. The hole id in column 0 and the elevation in column 3 are
  // set by name below.
  ImportChoice choice{{1, 2, 4}, {}};
  choice.Columns.Elevation = 3;
  choice.Columns.Hole = 0;
  f.Services.ImportAnswers.push_back(choice);
  // Taken in turn: the description when the file is opened, then 2 for the width of the bins and 8
  // for the largest distance when the variogram is calculated, which makes four bins.
  f.Services.TextAnswers = {QStringLiteral("Cu"), QStringLiteral("2"), QStringLiteral("8")};
  f.Services.MessageAnswers = {Answer::Yes};
  ASSERT_TRUE(OpenSampleFile(*f.Window, Choice(path)));
  ASSERT_TRUE(f.State.Points->HasElevation());
  ASSERT_TRUE(f.State.Points->HasHoles());
  f.Find<QAction>(QStringLiteral("Calculate"))->trigger();
  ASSERT_TRUE(f.State.IsCalculated);
  std::vector<std::int64_t> pairs;
  // Bin k covers distances from 2(k - 1) up to 2k, so the loop starts at 1 and bin 0 is left out.
  for (std::size_t k = 1; k < f.State.Result.Bins.size(); ++k) pairs.push_back(f.State.Result.Bins[k].PairCount);
  // The pairs 2 apart in height within a hole give the 5. Between the holes the distance is 5 at
  // equal height, and 5.39, 6.40 or 7.81 at 2, 4 or 6 of height difference. So the next bin holds
  // 3 + 8 pairs and the last 1 + 4.
  EXPECT_EQ(pairs, (std::vector<std::int64_t>{0, 5, 11, 5})) << "3-D distances; in the plan the first bin would hold 9";
  // With holes the plot shows the downhole and between-holes series too,
  // named in its legend: 5, 3 and 1 pairs within the holes, 8 and 4 between.
  ASSERT_EQ(f.State.ShownHoleSeries.size(), 2u);
  const auto counts = [](const HoleSeries& series) {
    std::vector<std::int64_t> n;
    for (std::size_t k = 1; k < series.Bins.size(); ++k) n.push_back(series.Bins[k].PairCount);
    return n;
  };
  EXPECT_EQ(f.State.ShownHoleSeries[0].Pairs, HolePairs::WithinHoles);
  // The two series split the pairs of the whole bin by bin: 5 + 0 = 5, 3 + 8 = 11 and 1 + 4 = 5.
  EXPECT_EQ(counts(f.State.ShownHoleSeries[0]), (std::vector<std::int64_t>{0, 5, 3, 1}));
  EXPECT_EQ(counts(f.State.ShownHoleSeries[1]), (std::vector<std::int64_t>{0, 0, 8, 4}));
  // The last downhole bin holds one pair, the top and bottom samples of hole A with the values 1
  // and 5: (5 - 1) squared, halved, is 8. The axis maximum must take in the hole series as well,
  // or this point would lie outside the plot.
  EXPECT_GE(f.State.Result.MaxSemivariance, 8.0) << "the y axis covers the downhole bin of semivariance 8";
  const QFont font;
  const LegendLayout legend = LayOutLegend(QSizeF(500, 380), f.State, QFontMetricsF(font));
  QStringList names;
  for (const LegendEntry& entry : legend.Entries) names << entry.Text;
  // The legend follows the order of the series: the whole first, then the two in the order in
  // which ShownHoleSeries keeps them.
  EXPECT_EQ(names, (QStringList{QStringLiteral("omnidirectional"), QStringLiteral("downhole"), QStringLiteral("between holes")}));

  f.Find<QAction>(QStringLiteral("Directions"))->trigger();
  ASSERT_FALSE(f.Services.DirectionSpaces.empty());
  EXPECT_TRUE(f.Services.DirectionSpaces.back()) << "the dialog offers the dip";

  // The trend is asked for in x, y and z, without a refusal.
  {
    // Messages are compared with the count just before the step, since opening and calculating
    // have already shown some of their own.
    const std::size_t before = f.Services.CallsOf(QStringLiteral("ShowMessage")).size();
    f.Services.TrendAnswers.push_back(TrendKind::Linear);
    f.Find<QAction>(QStringLiteral("Trend"))->trigger();
    EXPECT_EQ(f.Services.CallsOf(QStringLiteral("ShowMessage")).size(), before);
    const auto asked = f.Services.CallsOf(QStringLiteral("ChooseTrend"));
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.back().Extra, QStringLiteral("space"));
    EXPECT_EQ(f.State.Prepare.Trend, TrendKind::Linear);
    // Put back so that the windows opened below work on the values without a trend.
    f.State.Prepare.Trend = TrendKind::None;
  }

  // The variograms of several variables take the points in 3-D: the window opens without a message.
  {
    const std::size_t before = f.Services.CallsOf(QStringLiteral("ShowMessage")).size();
    f.Find<QAction>(QStringLiteral("Variables"))->trigger();
    auto* variables = f.Window->findChild<VariablesWindow*>(QStringLiteral("VariablesWindow"));
    ASSERT_TRUE(variables);
    // The window calculates after it opens. qWaitFor goes on handling events while it waits, so
    // the result can be delivered, and gives up after 20 seconds.
    ASSERT_TRUE(QTest::qWaitFor([variables] { return !variables->Busy(); }, 20000));
    EXPECT_EQ(f.Services.CallsOf(QStringLiteral("ShowMessage")).size(), before);
    EXPECT_TRUE(variables->isVisible());
  }

  // The statistics window declusters by cells, cuboids of a height factor;
  // polygons are not offered.
  f.Find<QAction>(QStringLiteral("Statistics"))->trigger();
  auto* statistics = f.Window->findChild<QWidget*>(QStringLiteral("StatisticsWindow"));
  ASSERT_TRUE(statistics);
  auto* method = statistics->findChild<QComboBox*>(QStringLiteral("DeclusterMethod"));
  auto* in_use = statistics->findChild<QLabel*>(QStringLiteral("DeclusterInUse"));
  auto* vertical = statistics->findChild<QLineEdit*>(QStringLiteral("DeclusterVerticalFactor"));
  ASSERT_TRUE(method && in_use && vertical);
  EXPECT_TRUE(method->isEnabled());
  EXPECT_FALSE(vertical->isHidden());
  EXPECT_EQ(in_use->text(), QStringLiteral("The analysis uses no declustering."));
  // Whether one entry of the list can be chosen is a flag of its model item, not of the combo box,
  // so the model is needed. The entries are found by their stored enum value, which keeps the test
  // independent of their order.
  auto* methods = qobject_cast<QStandardItemModel*>(method->model());
  ASSERT_TRUE(methods);
  EXPECT_FALSE(methods->item(method->findData(static_cast<int>(DeclusteringMethod::Polygon)))->isEnabled());
  EXPECT_TRUE(methods->item(method->findData(static_cast<int>(DeclusteringMethod::Cell)))->isEnabled());
}

// The cloud and cross-validation take the points in 3-D: the two holes
// above, the pairs of a bin at their 3-D distance and each point kriged
// from the others by the 3-D lag.
TEST(ImportFlow, TheCloudAndCrossValidationTakeThePointsIn3d) {
  testing::TempFolder folder;
  const std::string path = folder.Write("holes.csv",
                                        "bhid,x,y,elev,cu\nA,0,0,100,1\nA,0,0,98,3\nA,0,0,96,2\nA,0,0,94,5\n"
                                        "B,3,4,100,2\nB,3,4,98,4\nB,3,4,96,1\n");
  WindowFixture f;
  ImportChoice choice{{1, 2, 4}, {}};
  choice.Columns.Elevation = 3;
  choice.Columns.Hole = 0;
  f.Services.ImportAnswers.push_back(choice);
  f.Services.TextAnswers = {QStringLiteral("Cu"), QStringLiteral("2"), QStringLiteral("8")};
  f.Services.MessageAnswers = {Answer::Yes};
  ASSERT_TRUE(OpenSampleFile(*f.Window, Choice(path)));
  f.Find<QAction>(QStringLiteral("Calculate"))->trigger();
  ASSERT_TRUE(f.State.IsCalculated);

  // Bin 2, [2, 4): the 5 pairs 2 apart down the holes (in the plan the
  // first bin would hold them with the 4 at the same place).
  CloudWindow* cloud = ShowCloud(*f.Window, 2, std::nullopt);
  ASSERT_TRUE(cloud);
  // The cloud must be idle before its pairs are read, as they are filled in by a calculation that
  // may still be running.
  ASSERT_TRUE(QTest::qWaitFor([cloud] { return !cloud->Busy(); }, 10000));
  ASSERT_EQ(cloud->Cloud().Pairs.size(), 5u);
  // An exact comparison is right here: the pairs differ in height alone, and the square root of 4
  // is exactly 2.
  for (const CloudPair& pair : cloud->Cloud().Pairs) EXPECT_EQ(pair.Distance, 2.0);

  // gamma(h) = 2h (Linear, a = 2), every point from all the others; gstat's
  // krige.cv with ~x+y+z (scripts/gstat-cv3d-oracle.R).
  f.Window->SetModelText(QStringLiteral("Linear"));
  f.Window->Nugget()->setText(QStringLiteral("0"));
  f.Window->Range()->setText(QStringLiteral("2"));
  // The model's fields were set from code, so the command is run explicitly to put the new model
  // in force before cross-validation starts from it.
  f.Window->Run(WindowCommand::ModelChange);
  f.Find<QAction>(QStringLiteral("CrossValidate"))->trigger();
  auto* cv = f.Window->findChild<CrossValidationWindow*>(QStringLiteral("CrossValidationWindow"));
  ASSERT_TRUE(cv);
  ASSERT_TRUE(QTest::qWaitFor([cv] { return !cv->Busy(); }, 10000));
  const double gstat[][2] = {{2.86853032587, 6.85700479613}, {1.56418101852, 3.96508252033}, {3.92145242773, 3.96292155015},
                             {1.67825702853, 7.36551052034}, {3.24150563813, 6.8399732238},  {1.49838892842, 3.9632708158},
                             {4.29225872497, 6.5136992159}};
  // One row for each sample, in the order of the file, which is also the order of the reference
  // values: four for hole A, then three for hole B.
  ASSERT_EQ(cv->Rows().size(), 7u);
  for (std::size_t i = 0; i < 7; ++i) {
    SCOPED_TRACE(i);
    // The reference values are written to about twelve digits, so the tolerance allows for their
    // rounding but not for a different method.
    EXPECT_NEAR(cv->Rows()[i].Predicted, gstat[i][0], 1e-9);
    EXPECT_NEAR(cv->Rows()[i].Variance, gstat[i][1], 1e-9);
  }
  auto* table = cv->findChild<QTableWidget*>(QStringLiteral("CrossValidationTable"));
  ASSERT_TRUE(table);
  ASSERT_EQ(table->columnCount(), 9);
  EXPECT_EQ(table->horizontalHeaderItem(3)->text(), QStringLiteral("elevation"));

  // The map: horizontal (every pair projected onto the plan) or a vertical
  // section; cells 2 wide, 4 lags each way. In the plan the centre holds the
  // 12 + 6 ordered pairs within the holes.
  f.Find<QAction>(QStringLiteral("VariogramMap"))->trigger();
  auto* map = f.Window->findChild<VariogramMapWindow*>(QStringLiteral("VariogramMapWindow"));
  ASSERT_TRUE(map);
  ASSERT_TRUE(QTest::qWaitFor([map] { return !map->Busy(); }, 10000));
  auto* plane = map->findChild<QComboBox*>(QStringLiteral("MapPlane"));
  auto* azimuth = map->findChild<QLineEdit*>(QStringLiteral("MapSectionAzimuth"));
  ASSERT_TRUE(plane && azimuth);
  EXPECT_TRUE(plane->isVisibleTo(map));
  EXPECT_EQ(map->Map().Plane.Kind, MapPlaneKind::Horizontal);
  // Hole A has 6 pairs and hole B has 3, all at distance zero in the plan. Each is counted in both
  // orders: 2 x 9 = 18.
  EXPECT_EQ(map->Map().At(0, 0).Pairs, 18);
  // Along north: hole B is 4 along (column 2); the 5 ordered pairs 2 apart
  // down the holes lie in (0, -1), the 3 from A to B at one elevation in (2, 0).
  azimuth->setText(QStringLiteral("0"));
  plane->setCurrentIndex(1);
  ASSERT_TRUE(QTest::qWaitFor([map] { return !map->Busy(); }, 10000));
  ASSERT_EQ(map->Map().Plane.Kind, MapPlaneKind::Section);
  // Every pair has two orders, one pointing down and one up. The 5 in this cell are the downward
  // ones; their reverses fall in the cell above the centre.
  EXPECT_EQ(map->Map().At(0, -1).Pairs, 5);
  EXPECT_EQ(map->Map().At(2, 0).Pairs, 3);
  // DescribeLag takes distances, not cell numbers: a height of -2 is the cell (0, -1) when rows
  // are 2 high.
  EXPECT_TRUE(map->DescribeLag(QPointF(0, -2)).startsWith(QStringLiteral("along 0, dz -2 (azimuth 0\u00B0, dip -90\u00B0)")))
      << map->DescribeLag(QPointF(0, -2)).toStdString();
  // A click takes the direction with its dip and the one across it in the section.
  map->ChooseAxisAt(QPointF(4, -4));
  ASSERT_TRUE(QTest::qWaitFor([&f] { return !f.Window->Running(); }, 10000));
  EXPECT_EQ(f.State.Options.Azimuths, (std::vector<double>{0, 0}));
  ASSERT_EQ(f.State.Options.Dips.size(), 2u);
  // The click at (4, -4) goes equally far along and down, which is a dip of -45 degrees. The
  // direction across it in the section has the same azimuth and is 90 degrees away, at 45.
  EXPECT_EQ(f.State.Options.Dips[0].Dip, -45);
  EXPECT_EQ(f.State.Options.Dips[1].Dip, 45);
  // The main window finishing is not enough: the map works out its cells anew from the new
  // calculation, so it is waited for separately.
  ASSERT_TRUE(QTest::qWaitFor([map] { return !map->Busy(); }, 10000));
  EXPECT_EQ(map->Map().Plane.Kind, MapPlaneKind::Section) << "the new calculation keeps the section";
  EXPECT_EQ(plane->currentIndex(), 1);

  // Rows 1 high: the pairs 2 apart down the holes are two rows down. Hole B
  // lies 3 across the section from A: a thickness of 3 keeps the pairs
  // between the holes, one of 2.5 leaves them out.
  auto* vertical = map->findChild<QLineEdit*>(QStringLiteral("MapVerticalCell"));
  auto* thickness = map->findChild<QLineEdit*>(QStringLiteral("MapThickness"));
  ASSERT_TRUE(vertical && thickness);
  EXPECT_TRUE(vertical->isEnabled());
  // setText does not emit editingFinished, which a user's Enter or leaving the box would do, so
  // the signal is sent by hand. The result is false when the map is still busy after 10 seconds.
  const auto enter = [map](QLineEdit* box, const QString& text) {
    box->setText(text);
    emit box->editingFinished();
    return QTest::qWaitFor([map] { return !map->Busy(); }, 10000);
  };
  ASSERT_TRUE(enter(vertical, QStringLiteral("1")));
  EXPECT_EQ(map->Map().RowSize(), 1.0);
  // The same 5 pairs as before, now two rows down because a row is 1 high and not 2. The row
  // between must be empty, as no two samples lie 1 apart in height.
  EXPECT_EQ(map->Map().At(0, -2).Pairs, 5);
  EXPECT_EQ(map->Map().At(0, -1).Pairs, 0);
  EXPECT_EQ(map->Map().At(2, 0).Pairs, 3);
  // The height -2.6 falls in the row centred at -3, so the cell's own lag is described and not the
  // exact position of the pointer.
  EXPECT_TRUE(map->DescribeLag(QPointF(4, -2.6)).startsWith(QStringLiteral("along 4, dz -3 ")));
  ASSERT_TRUE(enter(thickness, QStringLiteral("3")));
  EXPECT_EQ(map->Map().At(2, 0).Pairs, 3);
  ASSERT_TRUE(enter(thickness, QStringLiteral("2.5")));
  EXPECT_EQ(map->Map().At(2, 0).Pairs, 0);
  // Pairs within a hole have no offset across the section, so no positive thickness can remove
  // them.
  EXPECT_EQ(map->Map().At(0, -2).Pairs, 5);
  ASSERT_TRUE(enter(thickness, QStringLiteral("thin")));
  EXPECT_NE(map->findChild<QLabel*>(QStringLiteral("MapStatus"))->text().indexOf(QStringLiteral("thickness")), -1);
  // An empty box lifts the limit, and the 3 pairs between the holes are back.
  ASSERT_TRUE(enter(thickness, QString()));
  EXPECT_EQ(map->Map().At(2, 0).Pairs, 3);
  // The click at (4, -3) is the cell centred there: rows 2 high would make it (4, -4) and dip -45.
  map->ChooseAxisAt(QPointF(4, -3));
  ASSERT_TRUE(QTest::qWaitFor([&f] { return !f.Window->Running(); }, 10000));
  ASSERT_EQ(f.State.Options.Dips.size(), 2u);
  EXPECT_EQ(f.State.Options.Dips[0].Dip, -36.9);  // atan(3 / 4) = 36.87 degrees
  // Dips are kept to one decimal, and the second direction is at a right angle to the first: 90 -
  // 36.9 = 53.1, with the opposite sign.
  EXPECT_EQ(f.State.Options.Dips[1].Dip, 53.1);
  ASSERT_TRUE(QTest::qWaitFor([map] { return !map->Busy(); }, 10000));
  // The row height entered by hand has to survive the calculation that the click started, or the
  // next click would be read on other cells.
  EXPECT_EQ(map->Map().Plane.VerticalCell, std::optional<double>(1.0));

  // A survey in the plan shows no plane row.
  const std::string flat = folder.Write("flat.txt", "0 0 1\n10 0 5\n20 0 3\n");
  f.Services.TextAnswers = {QStringLiteral("Zn"), QStringLiteral("10"), QStringLiteral("20")};
  f.Services.MessageAnswers = {Answer::Yes};
  ASSERT_TRUE(OpenSampleFile(*f.Window, Choice(flat)));
  // The directions stay from file to file, their dips do not: points in
  // the plan keep the two azimuths, horizontal, and calculate at once.
  EXPECT_EQ(f.State.Options.Azimuths, (std::vector<double>{0, 0}));
  EXPECT_TRUE(f.State.Options.Dips.empty());
  // Assigning the lists replaces them, so Calculate finds its two numbers first whatever was left
  // from opening the file.
  f.Services.TextAnswers = {QStringLiteral("10"), QStringLiteral("20")};
  f.Services.MessageAnswers = {Answer::Yes};
  f.Find<QAction>(QStringLiteral("Calculate"))->trigger();
  ASSERT_TRUE(f.State.IsCalculated);
  f.Find<QAction>(QStringLiteral("VariogramMap"))->trigger();
  // The map window opened for the drillholes is the one used again here, so its boxes must be
  // reset for the new file, as the checks below require.
  ASSERT_TRUE(QTest::qWaitFor([map] { return !map->Busy(); }, 10000));
  EXPECT_FALSE(plane->isVisibleTo(map));
  EXPECT_EQ(map->Map().Plane, MapPlane{});
  EXPECT_EQ(plane->currentIndex(), 0) << "another file starts horizontal";
  EXPECT_TRUE(vertical->text().isEmpty());
  EXPECT_FALSE(vertical->isEnabled());
}

// The location map of drillholes: the plan or a vertical section, the
// holes drawn as traces, a point selected and masked in either view.
TEST(ImportFlow, TheLocationMapShowsHolesInThePlanOrASection) {
  testing::TempFolder folder;
  const std::string path = folder.Write("holes.csv",
                                        "bhid,x,y,elev,cu\nA,0,0,100,1\nA,0,0,98,3\nA,0,0,96,2\nA,0,0,94,5\n"
                                        "B,3,4,100,2\nB,3,4,98,4\nB,3,4,96,1\n");
  WindowFixture f;
  ImportChoice choice{{1, 2, 4}, {}};
  choice.Columns.Elevation = 3;
  choice.Columns.Hole = 0;
  f.Services.ImportAnswers.push_back(choice);
  f.Services.TextAnswers = {QStringLiteral("Cu"), QStringLiteral("2"), QStringLiteral("8")};
  f.Services.MessageAnswers = {Answer::Yes};
  ASSERT_TRUE(OpenSampleFile(*f.Window, Choice(path)));
  f.Find<QAction>(QStringLiteral("Calculate"))->trigger();
  ASSERT_TRUE(f.State.IsCalculated);
  LocationMapWindow* map = ShowLocationMap(*f.Window);
  ASSERT_TRUE(map);
  auto* choice_box = map->findChild<QComboBox*>(QStringLiteral("LocationViewChoice"));
  auto* azimuth = map->findChild<QLineEdit*>(QStringLiteral("LocationSectionAzimuth"));
  ASSERT_TRUE(choice_box && azimuth);
  EXPECT_TRUE(choice_box->isVisibleTo(map));
  // One number per sample in file order: the four samples of A belong to hole 0, the three of B to
  // hole 1. Samples with the same number are joined into one trace.
  EXPECT_EQ(map->Decorations().Holes, (std::vector<std::uint32_t>{0, 0, 0, 0, 1, 1, 1}));
  EXPECT_EQ(map->Decorations().Elevations, (std::vector<double>{100, 98, 96, 94, 100, 98, 96})) << "the traces go down each hole by these";
  // Index 4 is the first sample of hole B. In the plan its place is simply its x and y, (3, 4).
  EXPECT_EQ(map->ShownPlaces()[4].X, 3.0);
  EXPECT_EQ(map->ShownPlaces()[4].Y, 4.0);
  // Along east: x across, the elevation up.
  azimuth->setText(QStringLiteral("90"));
  choice_box->setCurrentIndex(1);
  ASSERT_EQ(map->ShownPlaces().size(), 7u);
  // Along azimuth 90 the place across is x times the sine plus y times the cosine. The cosine of
  // 90 degrees is not exactly zero in floating point, hence a tolerance here and an exact
  // comparison for the elevation.
  EXPECT_NEAR(map->ShownPlaces()[5].X, 3.0, 1e-12);
  EXPECT_EQ(map->ShownPlaces()[5].Y, 98.0);
  EXPECT_EQ(map->ShownPlaces()[5].Value, 4.0);
  // A click on point 5's place selects it; Mask Point leaves its line (7) out.
  auto* view = map->findChild<QWidget*>(QStringLiteral("LocationView"));
  ASSERT_TRUE(view);
  map->show();
  view->resize(400, 400);
  // The layout is worked out with the view's own rectangle and font, after the resize, so that the
  // pixel is where the view drew the point. With another size the click would land elsewhere.
  const LocationLayout layout = LayOutLocations(QRectF(view->rect()), map->ShownPlaces(), QApplication::font(), {});
  const QPointF pixel = layout.ToPixel(map->ShownPlaces()[5].X, map->ShownPlaces()[5].Y);
  QTest::mouseClick(view, Qt::LeftButton, {}, pixel.toPoint());
  ASSERT_EQ(map->Selected(), std::optional<std::size_t>(5));
  EXPECT_TRUE(map->DescribePoint(5).startsWith(QStringLiteral("Line 7 (hole B): x 3, y 4, elevation 98"))) << map->DescribePoint(5).toStdString();
  map->findChild<QPushButton*>(QStringLiteral("MaskPoint"))->click();
  ASSERT_TRUE(QTest::qWaitFor([&f] { return !f.Window->Running(); }, 10000));
  // The mask is kept as line numbers of the file and not as indexes, and the line stays valid when
  // the point is left out of the calculation.
  EXPECT_EQ(f.State.MaskedLines, (std::vector<std::int64_t>{7}));
  EXPECT_EQ(map->ShownPlaces().size(), 7u) << "the section keeps every loaded point, the masked one drawn as a cross";

  // A survey in the plan: no view row, no traces.
  const std::string flat = folder.Write("flat.txt", "0 0 1\n10 0 5\n20 0 3\n");
  f.Services.TextAnswers = {QStringLiteral("Zn"), QStringLiteral("10"), QStringLiteral("20")};
  f.Services.MessageAnswers = {Answer::Yes, Answer::Yes};
  ASSERT_TRUE(OpenSampleFile(*f.Window, Choice(flat)));
  // The map window stayed open over the change of file, and it is asked here to take over the new
  // points before its view row and decorations are checked.
  map->Refresh();
  EXPECT_FALSE(choice_box->isVisibleTo(map));
  EXPECT_TRUE(map->Decorations().Holes.empty());
  EXPECT_EQ(map->ShownPlaces().size(), 3u);
  EXPECT_EQ(map->ShownPlaces()[1].X, 10.0);
}

}  // namespace
}  // namespace kardelo
