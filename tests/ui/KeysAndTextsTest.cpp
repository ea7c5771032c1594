// Keys that must reach the menus wherever the focus is, and user texts that
// must be shown as they are.

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSettings>
#include <QtTest/QTest>

#include "tests/support/TempFolder.h"
#include "tests/ui/GuiTestSupport.h"

namespace kardelo {
namespace {

using testing::WindowFixture;

TEST(MenuShortcuts, WorkWhereverTheFocusIs) {
  // A line edit on Linux takes Ctrl+E as "end of line": the menu's command
  // must come first, from every box that can hold the focus.
  WindowFixture f;
  testing::ShowFakeResults(f, 12);
  f.Window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(f.Window.get()));
  for (const char* name : {"Company", "Address", "Project", "Nugget", "Range", "Sill"}) {
    SCOPED_TRACE(name);
    auto* box = f.Find<QLineEdit>(QLatin1String(name));
    ASSERT_TRUE(box);
    box->setFocus();
    QTest::keyClick(box, Qt::Key_E, Qt::ControlModifier);
    EXPECT_EQ(f.Services.CallsOf(QStringLiteral("ChooseFileToSave")).size(), 1u) << "Ctrl+E: Export Results";
    QTest::keyClick(box, Qt::Key_G, Qt::ControlModifier);
    EXPECT_EQ(f.Services.CallsOf(QStringLiteral("ChooseGraphFile")).size(), 1u) << "Ctrl+G: Save Graph As";
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(box, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(QGuiApplication::clipboard()->text().startsWith(QStringLiteral("bin\tpairs"))) << "Ctrl+Shift+C: Copy Results";
    f.Services.Calls.clear();
  }
  // A key a line edit claims on every platform (Ctrl+Z, undo) as a menu's
  // shortcut: the menu's command runs, not the box's.
  auto* file_menu = f.Window->findChild<QMenu*>(QStringLiteral("FileMenu"));
  QAction* probe = file_menu->addAction(QStringLiteral("Probe"));
  probe->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
  int probed = 0;
  QObject::connect(probe, &QAction::triggered, [&] { ++probed; });
  for (const char* name : {"Company", "Nugget"}) {
    auto* box = f.Find<QLineEdit>(QLatin1String(name));
    box->setFocus();
    QTest::keyClick(box, Qt::Key_Z, Qt::ControlModifier);
  }
  EXPECT_EQ(probed, 2);
  // A key that is no menu's stays the box's own: Ctrl+A selects all.
  auto* company = f.Find<QLineEdit>(QStringLiteral("Company"));
  company->setText(QStringLiteral("Acme"));
  company->setFocus();
  QTest::keyClick(company, Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(company->selectedText(), QStringLiteral("Acme"));
}

TEST(UserTexts, AreShownAsTheyAre) {
  QSettings().clear();
  testing::TempFolder folder;
  WindowFixture f;
  f.Window->UseSettings();
  // A "&" in a recent file's name is shown, not taken as a mnemonic.
  const QString path = QString::fromStdString(folder.Write("Lead & Zinc.txt", "0,0,1\n3,4,3\n6,8,7\n"));
  f.Services.TextAnswers = {QStringLiteral("Zinc")};
  ASSERT_TRUE(f.Window->OpenPath(path));
  const QAction* recent = f.Window->findChild<QMenu*>(QStringLiteral("RecentFiles"))->actions().first();
  EXPECT_EQ(recent->text(), QStringLiteral("&1 Lead && Zinc.txt"));
  // A status caption too long for its line keeps its whole text, markup
  // included, in a tooltip shown as plain text.
  const QString markup = QStringLiteral("  <b>Zinc</b> & <i>Lead</i> ") + QString(300, QLatin1Char('x')) + QStringLiteral("  ");
  f.Window->SetStatus(markup);
  const QString tip = f.Window->StatusBox()->toolTip();
  ASSERT_FALSE(tip.isEmpty());
  EXPECT_TRUE(tip.contains(QStringLiteral("&lt;b&gt;Zinc&lt;/b&gt; &amp; &lt;i&gt;Lead&lt;/i&gt;"))) << tip.toStdString();
  EXPECT_FALSE(tip.contains(QStringLiteral("<b>")));
  QSettings().clear();
}

TEST(UserTexts, HeaderBoxesKeepLongTextsAndADamagedLogoSettingLeavesTheLogoOn) {
  QSettings().clear();
  const QString long_text(40000, QLatin1Char('a'));
  {
    WindowFixture f;
    f.Window->UseSettings();
    f.Find<QLineEdit>(QStringLiteral("Address"))->setText(long_text);
    EXPECT_EQ(f.Find<QLineEdit>(QStringLiteral("Address"))->text().size(), 40000);
    f.Window->SaveSettings();
  }
  QSettings().setValue(QStringLiteral("report/logo"), QStringLiteral("maybe"));
  WindowFixture f;
  f.Window->UseSettings();
  EXPECT_EQ(f.Find<QLineEdit>(QStringLiteral("Address"))->text(), long_text) << "nothing cut between sessions";
  EXPECT_TRUE(f.Find<QCheckBox>(QStringLiteral("PrintLogo"))->isChecked());
  QSettings().setValue(QStringLiteral("report/logo"), false);
  WindowFixture off;
  off.Window->UseSettings();
  EXPECT_FALSE(off.Find<QCheckBox>(QStringLiteral("PrintLogo"))->isChecked());
  QSettings().clear();
}

}  // namespace
}  // namespace kardelo
