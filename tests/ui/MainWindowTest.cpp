/*
 * Drives the main window as a user would and compares what it then shows with fixed tables. A test
 * builds its own WindowFixture, so no window state carries over from one test to the next, and it
 * reaches widgets and actions by object name, which makes those names part of what is tested.
 * Results come from testing helpers that fill f.State and show it, without a file being opened.
 * Actions, signals, keys and focus changes go in; widget texts, visibility, f.State and the calls
 * recorded by f.Services are read back.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollBar>
#include <QtTest/QTest>

#include "tests/ui/GuiTestSupport.h"
#include "ui/dialogs/InfoPages.h"
#include "ui/Twips.h"

namespace kardelo {
namespace {

using testing::WindowFixture;

TEST(MainWindow, ControlsSitWhereTheLayoutPutsThem) {
  // The pixel table holds at one scale alone: 1440 twips per inch over 96 dots is 15 twips per
  // pixel, so a width of 345 pixels is 5175 twips. At another scale every row would fail, so the
  // test stops here.
  ASSERT_DOUBLE_EQ(PixelsPerTwip(), 1.0 / 15.0) << "the table below is for 96 dpi";
  WindowFixture f;
  const struct {
    const char* name;
    // Left, top, width, height. A width of -1 leaves the width unchecked, as for StatusBox, whose
    // width follows its text.
    QRect pixels;
  } cases[] = {
      {"Company", {280, 4, 345, 21}},     {"CompanyLabel", {220, 8, 57, 13}}, {"Project", {280, 44, 345, 21}},
      {"StatusBox", {352, 76, -1, 24}},   {"VarioPlot", {280, 108, 333, 253}}, {"Bin(1)", {4, 52, 41, 13}},
      {"Gamma(25)", {160, 436, 49, 13}},  {"Num(3)", {52, 84, 53, 13}},        {"NoteLabel", {20, 456, 29, 13}},
      {"Model", {276, 420, 89, 21}},      {"Nugget", {372, 420, 73, 21}},      {"Sill", {532, 420, 73, 21}},
      {"XValue(0)", {264, 364, 33, 17}},  {"YValue(0)", {228, 352, 49, 17}},   {"YAxisLabel", {224, 72, 51, 28}},
      {"PrintLogo", {276, 452, 13, 13}},  {"Line2", {4, 48, 44, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QWidget* w = f.Find(QString::fromLatin1(c.name));
    ASSERT_NE(w, nullptr);
    QRect expected = c.pixels;
    // Taking over the actual width makes the comparison below cover left, top and height alone for
    // such a row.
    if (expected.width() < 0) expected.setWidth(w->width());
    EXPECT_EQ(w->geometry(), expected);
  }
  EXPECT_EQ(f.Find(QStringLiteral("Form1Client"))->size(), QSize(632, 474));
  EXPECT_EQ(f.Window->windowTitle(), QStringLiteral("Kardelo - Variogram Modeling Program"));
  // The designed size is the smallest: the window grows from it, and maximises.
  EXPECT_EQ(f.Find(QStringLiteral("Form1Client"))->minimumSize(), QSize(632, 474));
  // A window of fixed size has equal minimum and maximum sizes, so a smaller minimum shows that it
  // can be resized.
  EXPECT_LT(f.Window->minimumSize().width(), f.Window->maximumSize().width());
  EXPECT_TRUE(f.Window->windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(f.Window->windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(f.Window->windowIcon().isNull());
}

// Checks the window before any file is opened: result widgets hidden, the model box on its
// default, and commands that need data or results disabled.
TEST(MainWindow, StartsWithResultsHiddenAndTheMenusOfTheLayout) {
  WindowFixture f;
  EXPECT_EQ(f.Text(QStringLiteral("StatusBox")), QStringLiteral(" No Variogram Calculated "));
  for (const char* name : {"VarioPlot", "Bin(1)", "Model", "Nugget", "Sill", "ResultsLabel", "Line1", "NoteLabel", "XValue(0)", "PrintLogo"}) {
    EXPECT_FALSE(f.Shown(QString::fromLatin1(name))) << name;
  }
  EXPECT_EQ(f.Find<QComboBox>(QStringLiteral("Model"))->currentText(), QStringLiteral("Spherical"));
  // Model events start enabled although nothing is calculated, so the flag alone does not say that
  // there is a model to draw.
  EXPECT_TRUE(f.State.ModelEventsEnabled);
  EXPECT_FALSE(f.State.IsCalculated);
  EXPECT_TRUE(f.Find<QCheckBox>(QStringLiteral("PrintLogo"))->isChecked());

  // In these texts a single & marks the shortcut letter and && shows one ampersand.
  const struct {
    const char* name;
    const char* text;
    bool enabled;
  } actions[] = {
      {"Open", "&Open X-Y-Z Text File", true},   {"MenuPrint", "&Print Variogram Report", false},
      {"Exit", "E&xit", true},                    {"Calculate", "&Calculate", false},
      {"MenuBackground", "&Background", true},    {"MenuInstruct", "&Instructions", true},
      {"MenuDisclaimer", "&License Agreement && Disclaimer", true}, {"About", "&About Kardelo", true},
      {"FitModel", "&Fit Model", false},          {"FitAllModels", "Fit &All Models\u2026", false},
      {"FitOptions", "Fit &Options\u2026", true},
  };
  for (const auto& a : actions) {
    const QAction* action = f.Window->findChild<QAction*>(QString::fromLatin1(a.name));
    ASSERT_NE(action, nullptr) << a.name;
    // Some texts hold an ellipsis outside Latin-1, so they are read as UTF-8; the plain ASCII
    // object names can go through fromLatin1.
    EXPECT_EQ(action->text(), QString::fromUtf8(a.text));
    EXPECT_EQ(action->isEnabled(), a.enabled) << a.name;
  }
  // Calculate is a command on the menu bar itself; the Analysis menu follows it.
  const QList<QAction*> bar = f.Window->menuBar()->actions();
  // Must stop the test on a mismatch, because the lines below index the list up to 3.
  ASSERT_EQ(bar.size(), 4);
  EXPECT_EQ(bar[1]->objectName(), QStringLiteral("Calculate"));
  // An entry without a submenu triggers its action straight from the bar.
  EXPECT_EQ(bar[1]->menu(), nullptr);
  EXPECT_EQ(bar[2]->text(), QStringLiteral("&Analysis"));
  EXPECT_EQ(bar[3]->text(), QStringLiteral("&Help"));
  EXPECT_EQ(f.Window->findChild<QAction*>(QStringLiteral("FitModel"))->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_F));
}

// Walks kMenuRows instead of a copy of it, so a new command row is covered without touching this
// test.
TEST(MainWindow, EveryItemOfTheMenuTableIsBuiltAndRunsACommand) {
  // A row added to the table without its run in ConnectCommands would be
  // an item that silently does nothing.
  WindowFixture f;
  int items = 0;
  for (const MenuRow& row : kMenuRows) {
    // Rows of other kinds carry no command to look up.
    if (row.Kind != MenuRowKind::Command) continue;
    ++items;
    SCOPED_TRACE(row.Name);
    const QAction* action = f.Window->findChild<QAction*>(QLatin1String(row.Name));
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->text(), QString::fromUtf8(row.Text));
    EXPECT_TRUE(f.Window->HasCommand(row.Command));
  }
  // Without this count the test would pass if the loop had skipped every row.
  EXPECT_GT(items, 0);
  EXPECT_TRUE(f.Window->HasCommand(WindowCommand::ModelChange)) << "the model event's command has no item";
}

// The table has 25 rows of labels, and the scroll bar moves the bins through them. Up to 25 bins
// the labels show them directly; with 30 the bar appears with 30 - 25 = 5 steps. With 0 bins the
// plot still shows and every row stays hidden.
TEST(MainWindow, ShowResultsListsEveryBinAndScrollsBeyondTheRows) {
  const struct {
    int bins;
    int rows;
    bool scroll;
  } cases[] = {{0, 0, false}, {25, 25, false}, {30, 25, true}, {3, 3, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bins);
    // A new window for each case, so rows left visible by a longer case cannot hide a fault in a
    // shorter one.
    WindowFixture f;
    testing::ShowFakeResults(f, c.bins);
    EXPECT_TRUE(f.Shown(QStringLiteral("VarioPlot")));
    EXPECT_TRUE(f.Find<QAction>(QStringLiteral("MenuPrint"))->isEnabled());
    EXPECT_FALSE(f.Shown(QStringLiteral("NoteLabel"))) << "every bin can be reached: no note that some are not listed";
    EXPECT_EQ(f.Shown(QStringLiteral("TableScroll")), c.scroll);
    for (int i = 1; i <= 25; ++i) {
      EXPECT_EQ(f.Shown(QStringLiteral("Bin(%1)").arg(i)), i <= c.rows) << i;
      EXPECT_EQ(f.Shown(QStringLiteral("Gamma(%1)").arg(i)), i <= c.rows) << i;
    }
    if (c.rows >= 3) {
      // Row 3 holds bin 3 of the fake results: bin distance 30, mean distance 25, and a pair count
      // shown with a thousands separator.
      EXPECT_EQ(f.Text(QStringLiteral("Bin(3)")), QStringLiteral("30"));
      EXPECT_EQ(f.Text(QStringLiteral("Num(3)")), QStringLiteral("3,000"));
      EXPECT_EQ(f.Text(QStringLiteral("h(3)")), QStringLiteral("25"));
    }
    if (c.scroll) {
      // Scrolled to the end: the last rows show bins 6..30.
      auto* scroll = f.Find<QScrollBar>(QStringLiteral("TableScroll"));
      // Setting the value makes the window refill the same labels. At value 5, row 1 shows bin 6
      // (distance 60) and row 25 shows bin 30 (distance 300).
      scroll->setValue(scroll->maximum());
      EXPECT_EQ(scroll->maximum(), 5);
      EXPECT_EQ(f.Text(QStringLiteral("Bin(1)")), QStringLiteral("60"));
      EXPECT_EQ(f.Text(QStringLiteral("Bin(25)")), QStringLiteral("300"));
    }
    // Hiding must undo what showing did, including the scroll bar of the 30 bin case and the
    // enabled print command.
    f.Window->HideResults();
    EXPECT_FALSE(f.Shown(QStringLiteral("Bin(1)")));
    EXPECT_FALSE(f.Shown(QStringLiteral("TableScroll")));
    EXPECT_FALSE(f.Find<QAction>(QStringLiteral("MenuPrint"))->isEnabled());
  }
}

TEST(MainWindow, LongTextsStayWholeInsideTheWindow) {
  WindowFixture f;
  f.Window->SetStatus(QStringLiteral("  Calculating - Estimated time remaining: 12:34  "));
  const QLabel* status = f.Find<QLabel>(QStringLiteral("StatusBox"));
  EXPECT_LE(status->geometry().right(), f.Find(QStringLiteral("Form1Client"))->width());
  // The label must be at least as wide as its text measures in its own font, or the end would be
  // cut off.
  EXPECT_GE(status->width(), status->fontMetrics().horizontalAdvance(status->text()));
  // Set after the long text on purpose: whatever room the long text took, the label must return to
  // its place.
  f.Window->SetStatus(QStringLiteral(" No Variogram Calculated "));
  EXPECT_EQ(status->x(), 352) << "a short text keeps the designed left edge";

  testing::FakeCalculation(f.State, 3);
  // Changed before the results are shown, since the labels are filled at that point. Bins[2]
  // appears in row 2, so Bins[0] has no row of its own.
  f.State.Result.Bins[2].PairCount = 339'094'035;
  testing::ShowResultsOfState(f);
  const QLabel* cell = f.Find<QLabel>(QStringLiteral("Num(2)"));
  EXPECT_EQ(cell->text(), QStringLiteral("339,094,035"));
  EXPECT_LE(cell->fontMetrics().horizontalAdvance(cell->text()), cell->width());
  // If the wide number needs a smaller font, the short numbers of the column must get it too.
  EXPECT_EQ(f.Find<QLabel>(QStringLiteral("Num(1)"))->font().pointSizeF(), cell->font().pointSizeF())
      << "all rows of a column share one face";
}

TEST(MainWindow, SillIsHiddenForPowerAndLinear) {
  WindowFixture f;
  testing::ShowFakeResults(f, 10);
  auto* model = f.Find<QComboBox>(QStringLiteral("Model"));
  const struct {
    const char* name;
    bool sill;
  } cases[] = {{"Power", false}, {"Gaussian", true}, {"Linear", false}, {"Exponential", true}, {"Spherical", true}};
  // The order alternates hidden and shown, so the box must come back after Power and after Linear,
  // not just disappear.
  for (const auto& [name, sill] : cases) {
    SCOPED_TRACE(name);
    model->setCurrentIndex(model->findText(QString::fromLatin1(name)));
    // QComboBox emits activated for a user's choice, not for setCurrentIndex, so the test sends it
    // itself.
    emit model->activated(model->currentIndex());
    EXPECT_EQ(f.Shown(QStringLiteral("Sill")), sill);
    EXPECT_EQ(f.Shown(QStringLiteral("SillLabel")), sill);
  }
}

TEST(MainWindow, EnterCyclesTheHeaderBoxesBeforeACalculation) {
  WindowFixture f;
  auto* company = f.Find<QLineEdit>(QStringLiteral("Company"));
  company->setFocus();
  // One full round through the three boxes plus one step, which shows that the cycle starts again
  // after Company.
  const char* expected[] = {"Address", "Project", "Company", "Address"};
  for (const char* name : expected) {
    // The key goes to whichever widget has the focus now, so each step starts where the last one
    // ended.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    EXPECT_EQ(QApplication::focusWidget()->objectName(), QString::fromLatin1(name));
  }
  EXPECT_EQ(company->text(), QString());
}

TEST(MainWindow, ModelBoxesSwallowKeysTheyDoNotTake) {
  WindowFixture f;
  testing::ShowFakeResults(f, 10);
  // Nugget and Sill take signs, points and an exponent; Range takes digits and a point. Refused
  // keys are dropped one by one with a beep and typing goes on: "1e3" in Range loses the e and
  // leaves "13", while "abcE" in Nugget beeps three times and keeps the E.
  const struct {
    const char* box;
    const char* typed;
    const char* result;
    int beeps;
  } cases[] = {
      {"Nugget", "-1.5e+2x", "-1.5e+2", 1}, {"Nugget", "abcE", "E", 3}, {"Sill", "+3E2", "+3E2", 0},
      {"Range", "12.5", "12.5", 0},         {"Range", "-5", "5", 1},   {"Range", "1e3", "13", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.box) + " <- " + c.typed);
    auto* box = f.Find<QLineEdit>(QString::fromLatin1(c.box));
    box->clear();
    box->setFocus();
    // The call list grows over the whole test, so the beeps of a case are the difference from this
    // count.
    const std::size_t before = f.Services.CallsOf(QStringLiteral("Beep")).size();
    QTest::keyClicks(box, QString::fromLatin1(c.typed));
    EXPECT_EQ(box->text(), QString::fromLatin1(c.result));
    EXPECT_EQ(f.Services.CallsOf(QStringLiteral("Beep")).size() - before, static_cast<std::size_t>(c.beeps));
  }
  auto* range = f.Find<QLineEdit>(QStringLiteral("Range"));
  range->setText(QStringLiteral("12"));
  // Editing keys must get past the filter that refuses characters.
  QTest::keyClick(range, Qt::Key_Backspace);
  EXPECT_EQ(range->text(), QStringLiteral("1"));
}

// Runs the same kinds of event with the flag off and then on. ModelName staying Unknown and an
// empty overlay curve are the signs that nothing was recomputed.
TEST(MainWindow, ModelEventsRecomputeOnlyWhileEnabled) {
  WindowFixture f;
  testing::ShowFakeResults(f, 10);
  auto* model = f.Find<QComboBox>(QStringLiteral("Model"));
  auto* nugget = f.Find<QLineEdit>(QStringLiteral("Nugget"));
  auto* range = f.Find<QLineEdit>(QStringLiteral("Range"));
  // The boxes are filled from code, so no typing or leaving of a box is involved yet.
  range->setText(QStringLiteral("50"));
  f.Find<QLineEdit>(QStringLiteral("Sill"))->setText(QStringLiteral("80"));
  nugget->setText(QStringLiteral("7"));

  f.State.ModelEventsEnabled = false;
  // The signal is sent without changing the current item, so the box still reads Spherical for the
  // second half.
  emit model->activated(1);
  nugget->setFocus();
  range->setFocus();  // leaves Nugget
  f.Find<QLineEdit>(QStringLiteral("Company"))->setFocus();  // leaves Range
  EXPECT_EQ(f.State.ModelName, Model::Unknown);
  EXPECT_TRUE(f.Window->Plot()->OverlayCurve().empty());

  f.State.ModelEventsEnabled = true;
  nugget->setFocus();
  EXPECT_EQ(f.State.ModelName, Model::Unknown) << "typing or entering a box alone does not recompute";
  range->setFocus();  // leaves Nugget
  EXPECT_EQ(f.State.ModelName, Model::Spherical);
  EXPECT_EQ(f.State.NuggetValue, 7);
  EXPECT_EQ(f.State.RangeValue, 50);
  EXPECT_EQ(f.State.SillValue, 80);
  EXPECT_FALSE(f.Window->Plot()->OverlayCurve().empty());

  // Enter in a model box commits it as leaving would.
  QTest::keyClicks(range, QStringLiteral("0"));
  // The box now reads 500, but the state keeps 50 until the text is committed.
  EXPECT_EQ(f.State.RangeValue, 50);
  QTest::keyClick(range, Qt::Key_Return);
  EXPECT_EQ(f.State.RangeValue, 500);
}

TEST(InformationPages, OpenModelessAndOkHidesThemWhereTheyWere) {
  WindowFixture f;
  const struct {
    const char* action;
    InfoPageKind kind;
    const char* caption;
  } pages[] = {
      {"MenuBackground", InfoPageKind::Background, "Kardelo - Background"},
      {"MenuInstruct", InfoPageKind::Instruct, "Kardelo - Instructions"},
      {"MenuDisclaimer", InfoPageKind::Disclaimer, "Kardelo - License Agreement & Disclaimer"},
      {"About", InfoPageKind::About, "About Kardelo"},
  };
  for (const auto& p : pages) {
    SCOPED_TRACE(p.caption);
    f.Find<QAction>(QString::fromLatin1(p.action))->trigger();
    InfoPage* page = f.Window->InformationPage(p.kind);
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->isVisible());
    EXPECT_FALSE(page->isModal());
    EXPECT_EQ(page->windowTitle(), QString::fromLatin1(p.caption));
    auto* image = page->findChild<QLabel*>(QStringLiteral("Image1"));
    // The checks below dereference the label, so a missing one ends the test here.
    ASSERT_NE(image, nullptr);
    // The page's text fits its picture.
    EXPECT_LE(image->heightForWidth(image->width()), image->height());
    // Moved away from where it opened, so a page placed anew on the second trigger would fail the
    // position check.
    page->move(page->pos() + QPoint(13, 7));
    const QPoint where = page->pos();
    auto* ok = page->findChild<QPushButton*>(QStringLiteral("OKButton"));
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->text(), QStringLiteral("OK"));
    ok->click();
    EXPECT_FALSE(page->isVisible());
    f.Find<QAction>(QString::fromLatin1(p.action))->trigger();
    // The second trigger must show the same page object again; a new one would have lost the
    // position.
    EXPECT_EQ(f.Window->InformationPage(p.kind), page);
    EXPECT_EQ(page->pos(), where);
    // The main window stays usable while a page is open, as fits a modeless page.
    EXPECT_TRUE(f.Window->isEnabled());
  }
  EXPECT_TRUE(InfoPage::PageText(InfoPageKind::Disclaimer).contains(QStringLiteral("WITHOUT WARRANTY")));
}

}  // namespace
}  // namespace kardelo
