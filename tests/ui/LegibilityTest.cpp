// What a user sees with real survey data in other units: every number whole,
// no text over another, user text as plain text, editing keys in the boxes.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QtTest/QTest>

#include "core/formats/NumberFormat.h"
#include "tests/ui/GuiTestSupport.h"
#include "draw/LocaleFormat.h"
#include "ui/Twips.h"

namespace kardelo {
namespace {

using testing::WindowFixture;

// Grid labels are found by object name, the column followed by the row in parentheses: `Cell(f,
// "Bin", 25)` looks up `Bin(25)`. Callers dereference the result at once, so the column and row
// must name a label that exists.
QLabel* Cell(const WindowFixture& f, const char* column, int row) {
  return f.Find<QLabel>(QStringLiteral("%1(%2)").arg(QLatin1String(column)).arg(row));
}

// Each magnitude gets a window of its own, so no font size or label text carries over from the one
// before.
TEST(Legibility, EveryNumberShowsWholeInTheWindowAtAnyMagnitude) {
  for (const testing::Magnitude& m : testing::RealMagnitudes()) {
    SCOPED_TRACE(m.Name);
    WindowFixture f;
    testing::FakeCalculation(f.State, m);
    f.State.ParameterName = "Zinc ppb";
    f.Window->SetStatus(QStringLiteral("  Zinc ppb Variogram  "));
    testing::ShowResultsOfState(f);
    // Joined by newlines and compared with an empty string, so a failure prints each collision
    // found.
    EXPECT_EQ(testing::TextCollisions(f.Find(QStringLiteral("Form1Client"))).join(QLatin1Char('\n')).toStdString(), "");

    // No more than 25 rows are looked at: 40 bins would give 25 rows, 12 bins give 12.
    const int rows = std::min(m.Bins, 25);
    for (const char* column : {"Bin", "Num", "h", "Gamma"}) {
      SCOPED_TRACE(column);
      // Row 1 sets the size the rest of its column must match exactly. A column therefore shrinks
      // as a whole, while two columns may differ.
      const double face = Cell(f, column, 1)->font().pointSizeF();
      EXPECT_GE(face, 6.5);
      for (int row = 1; row <= rows; ++row) EXPECT_EQ(Cell(f, column, row)->font().pointSizeF(), face) << row;
    }
    for (int i = 0; i <= 10; ++i) {
      EXPECT_GE(f.Window->YValue(i)->font().pointSizeF(), 6.5);
      EXPECT_GE(f.Window->XValue(i)->font().pointSizeF(), 6.5);
    }
    // The top label is the axis top, whole, in the axis pattern or in scientific form.
    const double top = NiceCeiling(f.State.Result.MaxSemivariance);
    const QString label = f.Window->YValue(10)->text();
    EXPECT_TRUE(label == FormatForDisplay(top, f.State.AxisFormat) || label == FormatForDisplay(top, NumberPattern::Scientific)) << label.toStdString();
    EXPECT_EQ(TwipsGeometry(f.Window->Plot()).left(), 4200) << "the plot stays where it is";
  }
}

TEST(Legibility, TheValuesOfTheReportedCasesShowAsTheyAre) {
  WindowFixture f;
  // The cases are picked by position, so reordering `RealMagnitudes()` breaks the values expected
  // below.
  testing::FakeCalculation(f.State, testing::RealMagnitudes()[1]);  // ppb and millimetres
  testing::ShowResultsOfState(f);
  // Labels count up from 0 to 10 in equal steps, so label 1 is a tenth of the top: 200,000,000 /
  // 10 = 20,000,000.
  EXPECT_EQ(f.Window->YValue(10)->text(), QStringLiteral("200,000,000"));
  EXPECT_EQ(f.Window->YValue(1)->text(), QStringLiteral("20,000,000"));
  EXPECT_EQ(Cell(f, "Bin", 25)->text(), QStringLiteral("1,000,000"));

  testing::FakeCalculation(f.State, testing::RealMagnitudes()[2]);
  // Set after the fake calculation and before the results are shown, or it would not reach the
  // grid. `Bins[3]` appears in row 3, so index and row are the same number.
  f.State.Result.Bins[3].Semivariance = 37096269231.0;
  testing::ShowResultsOfState(f);
  EXPECT_EQ(Cell(f, "Gamma", 3)->text(), QStringLiteral("37,096,269,231"));
}


// A QLabel left at its default, AutoText, guesses from the content whether to render markup, so
// each label has to be set to plain text explicitly.
TEST(Legibility, UserTextIsPlainText) {
  WindowFixture f;
  for (const QLabel* label : f.Window->findChildren<QLabel*>()) {
    EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
  }
  const QLabel* status = f.Window->StatusBox();
  for (const QString& text : {QStringLiteral("<b>x</b>"), QStringLiteral("&amp;"), QStringLiteral("a & b"),
                              QStringLiteral("  <h1>Zn</h1> <i>mg/kg</i> Variogram  ")}) {
    SCOPED_TRACE(text.toStdString());
    f.Window->SetStatus(text);
    EXPECT_EQ(status->text(), text);
    EXPECT_TRUE(testing::TextFits(status));
    // `text()` returns the string however it is drawn, so the height is checked too. It is the
    // span between two edges, each converted to pixels on its own: 1500 - 1140 = 360 twips.
    EXPECT_EQ(status->height(), TwipsToPixels(1500) - TwipsToPixels(1140)) << "no huge heading";
  }
}

TEST(Legibility, StatusBoxKeepsClearOfTheAxisTitle) {
  WindowFixture f;
  testing::ShowFakeResults(f, 10);
  // `geometry()` is relative to the parent widget. Comparing it with the status box and with the
  // client's own `rect()` makes sense only while both labels are direct children of `Form1Client`.
  const QRect title = f.Find(QStringLiteral("YAxisLabel"))->geometry();
  const QRect client = f.Find(QStringLiteral("Form1Client"))->rect();
  const QLabel* status = f.Window->StatusBox();
  const QString walker = QStringLiteral("  Vanadium concentration ppm Walker Lake Variogram  ");
  const QString huge = QStringLiteral("  ") + QString(400, QLatin1Char('W')) + QStringLiteral(" Variogram  ");
  // A long description fits the box whole; 400 W's (far wider than any
  // window) cannot, and are elided.
  const struct {
    QString text;
    bool whole;
  } cases[] = {{walker, true}, {huge, false}, {walker, true}};
  // The fitting text comes again after the elided one, to show that the ellipsis and the tooltip
  // go away once they are no longer needed.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.size());
    f.Window->SetStatus(c.text);
    EXPECT_FALSE(status->geometry().intersects(title));
    EXPECT_TRUE(client.contains(status->geometry()));
    EXPECT_TRUE(testing::TextFits(status));
    // `StatusText()` gives the caption as it was set, even when the label itself holds only the
    // elided form.
    EXPECT_EQ(f.Window->StatusText(), c.text);
    if (c.whole) {
      EXPECT_EQ(status->text(), c.text);
      EXPECT_TRUE(status->toolTip().isEmpty());
    } else {
      EXPECT_NE(status->text(), c.text);
      EXPECT_EQ(status->toolTip(), PlainToolTip(c.text)) << "an elided caption tells the whole text";
      EXPECT_TRUE(status->text().contains(QChar(0x2026)));
    }
  }
}

TEST(Legibility, ModelBoxesTakeEditingAndClipboardKeys) {
  WindowFixture f;
  testing::ShowFakeResults(f, 10);
  auto* range = f.Find<QLineEdit>(QStringLiteral("Range"));
  auto* nugget = f.Find<QLineEdit>(QStringLiteral("Nugget"));
  range->setFocus();
  range->setText(QStringLiteral("125"));
  // Calls may already be recorded by now, so later checks compare against this count and not
  // against zero.
  const int beeps = static_cast<int>(f.Services.CallsOf(QStringLiteral("Beep")).size());

  // `setText` leaves the cursor at the end, where Delete has nothing to remove. From position 0 it
  // takes the "1" of "125".
  range->setCursorPosition(0);
  QTest::keyClick(range, Qt::Key_Delete);
  EXPECT_EQ(range->text(), QStringLiteral("25"));
  QTest::keyClick(range, Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(range->selectedText(), QStringLiteral("25"));
  QTest::keyClick(range, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("25"));
  QTest::keyClick(range, Qt::Key_X, Qt::ControlModifier);
  EXPECT_EQ(range->text(), QString());
  // One undo brings back only the cut, giving "25" and not the earlier "125".
  QTest::keyClick(range, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(range->text(), QStringLiteral("25"));

  QGuiApplication::clipboard()->setText(QStringLiteral("12.5"));
  // With everything selected the paste replaces "25"; otherwise it would be inserted beside it.
  range->selectAll();
  QTest::keyClick(range, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(range->text(), QStringLiteral("12.5"));
  EXPECT_EQ(static_cast<int>(f.Services.CallsOf(QStringLiteral("Beep")).size()), beeps) << "no key so far beeps";

  // A paste holding a character the box does not take: a beep, no change.
  for (const QString& bad : {QStringLiteral("12a"), QStringLiteral("-5"), QStringLiteral("1e3")}) {
    // Nothing is selected here, so an accepted "12a" would lengthen the text. One bad character
    // refuses the whole paste: the "12" is not kept either. "-5" fails on its sign and "1e3" on
    // its exponent.
    QGuiApplication::clipboard()->setText(bad);
    QTest::keyClick(range, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(range->text(), QStringLiteral("12.5")) << bad.toStdString();
  }
  // One beep for each of the three refused pastes, not one for each bad character.
  EXPECT_EQ(static_cast<int>(f.Services.CallsOf(QStringLiteral("Beep")).size()), beeps + 3);
  // The same texts are numbers for the nugget, which takes a sign and an exponent.
  nugget->setFocus();
  nugget->clear();
  QGuiApplication::clipboard()->setText(QStringLiteral("-1e3"));
  QTest::keyClick(nugget, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(nugget->text(), QStringLiteral("-1e3"));
  // A paste that bypasses the keys (the context menu) goes through the same filter.
  QGuiApplication::clipboard()->setText(QStringLiteral("7x"));
  nugget->paste();
  EXPECT_EQ(nugget->text(), QStringLiteral("-1e3"));
  // A default the program wrote may hold what typing cannot; it stays editable.
  range->setText(QStringLiteral("1E+20"));
  range->setFocus();
  // Moves the cursor to the end without selecting, so Backspace removes just the last "0". The "E"
  // and "+" left behind must not make the box refuse the edit.
  range->end(false);
  QTest::keyClick(range, Qt::Key_Backspace);
  EXPECT_EQ(range->text(), QStringLiteral("1E+2"));
}

// A menu is a window of its own and does not inherit a font set on the bar, so the two can drift
// apart unless both are set.
TEST(Legibility, MenuBarAndMenusShareOneFace) {
  WindowFixture f;
  const QFont bar = f.Window->menuBar()->font();
  for (const char* name : {"FileMenu", "HelpMenu"}) {
    const QFont menu = f.Find<QMenu>(QLatin1String(name))->font();
    EXPECT_EQ(menu.family(), bar.family()) << name;
    EXPECT_EQ(menu.pointSizeF(), bar.pointSizeF()) << name;
  }
}

}  // namespace
}  // namespace kardelo
