// Keys that must reach the menus wherever the focus is, and user texts that
// must be shown as they are.

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QApplication>
#include <map>
#include <QSettings>
#include <QTimer>
#include <QtTest/QTest>

#include "tests/support/TempFolder.h"
#include "tests/ui/GuiTestSupport.h"
#include "ui/dialogs/PreparationDialogs.h"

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

// The letter after a lone "&" in a menu text, lower case; none for "&&".
QChar Mnemonic(const QString& text) {
  for (qsizetype i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != QLatin1Char('&')) continue;
    if (text[i + 1] == QLatin1Char('&')) {
      ++i;
      continue;
    }
    return text[i + 1].toLower();
  }
  return {};
}

// Walks `actions` and every submenu: a letter shared by two items of one
// menu no longer chooses either from the keyboard.
void ExpectUniqueMnemonics(const QList<QAction*>& actions, const QString& where) {
  std::map<QChar, QString> taken;
  for (const QAction* action : actions) {
    if (action->isSeparator()) continue;
    const QChar letter = Mnemonic(action->text());
    if (!letter.isNull()) {
      const auto [at, fresh] = taken.emplace(letter, action->text());
      EXPECT_TRUE(fresh) << where.toStdString() << ": \"" << action->text().toStdString() << "\" and \"" << at->second.toStdString()
                         << "\" share the letter " << QString(letter).toStdString();
    }
    if (action->menu()) ExpectUniqueMnemonics(action->menu()->actions(), where + QStringLiteral(" > ") + action->text());
  }
}

TEST(MenuMnemonics, AreUniqueInEveryMenuAndTheOriginalItemsKeepTheirs) {
  WindowFixture f;
  testing::ShowFakeResults(f, 12);
  ExpectUniqueMnemonics(f.Window->menuBar()->actions(), QStringLiteral("menu bar"));
  const std::pair<const char*, QChar> original[] = {{"Open", QLatin1Char('o')},           {"MenuPrint", QLatin1Char('p')},
                                                    {"Exit", QLatin1Char('x')},           {"Calculate", QLatin1Char('c')},
                                                    {"MenuBackground", QLatin1Char('b')}, {"MenuInstruct", QLatin1Char('i')},
                                                    {"MenuDisclaimer", QLatin1Char('l')}, {"About", QLatin1Char('a')}};
  for (const auto& [name, letter] : original) {
    SCOPED_TRACE(name);
    const auto* action = f.Find<QAction>(QLatin1String(name));
    ASSERT_TRUE(action);
    EXPECT_EQ(Mnemonic(action->text()), letter);
  }
}

// Alt and a menu's letter, then an item's letter, as a user types them: the
// item runs at once (a shared letter would only move between the items).
TEST(MenuMnemonics, ChooseTheirItemsFromTheKeyboard) {
  WindowFixture f;
  testing::ShowFakeResults(f, 12);
  f.Window->show();
  f.Window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(f.Window.get()));
  int printed = 0;
  f.Window->SetCommand(WindowCommand::Print, [&] { ++printed; });
  const auto choose = [&](Qt::Key menu, Qt::Key item) {
    QTest::keyClick(f.Window.get(), menu, Qt::AltModifier);
    QWidget* popup = QApplication::activePopupWidget();
    ASSERT_TRUE(popup) << "no menu opened";
    QTest::keyClick(popup, item);
    if (QWidget* still = QApplication::activePopupWidget()) still->close();
  };
  auto* robust = f.Find<QAction>(QStringLiteral("RobustEstimator"));
  const bool was = robust->isChecked();
  choose(Qt::Key_A, Qt::Key_R);
  EXPECT_NE(robust->isChecked(), was) << "Alt+A, R: Robust Estimator";
  choose(Qt::Key_F, Qt::Key_P);
  EXPECT_EQ(printed, 1) << "Alt+F, P: Print Variogram Report";
}

// Ctrl+O opens and Ctrl+P prints, from a box that holds the focus too.
TEST(MenuShortcuts, OpenAndPrintHaveTheirKeys) {
  WindowFixture f;
  testing::ShowFakeResults(f, 12);
  f.Window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(f.Window.get()));
  int opened = 0, printed = 0;
  f.Window->SetCommand(WindowCommand::Open, [&] { ++opened; });
  f.Window->SetCommand(WindowCommand::Print, [&] { ++printed; });
  auto* company = f.Find<QLineEdit>(QStringLiteral("Company"));
  company->setFocus();
  QTest::keyClick(company, Qt::Key_O, Qt::ControlModifier);
  QTest::keyClick(company, Qt::Key_P, Qt::ControlModifier);
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(printed, 1);
}

// The Transform dialog opens with the focus on the checked choice: Down
// and Enter, typed, choose the next one.
TEST(TransformDialog, OpensWithTheFocusOnItsChoice) {
  WindowFixture f;
  QString focused;
  QTimer::singleShot(0, [&] {
    QDialog* dialog = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (w->objectName() == QStringLiteral("TransformDialog") && w->isVisible()) dialog = qobject_cast<QDialog*>(w);
    }
    if (!dialog) return;
    const bool exposed = QTest::qWaitForWindowExposed(dialog);
    if (QWidget* focus = exposed ? dialog->focusWidget() : nullptr) {
      focused = focus->objectName();
      QTest::keyClick(focus, Qt::Key_Down);
      QTest::keyClick(dialog->focusWidget(), Qt::Key_Return);
    }
    if (dialog->isVisible()) dialog->reject();
  });
  const std::optional<ValueTransform> chosen = RunTransformDialog(f.Window.get(), {TransformKind::Log, 0});
  EXPECT_EQ(focused, QStringLiteral("TransformLog"));
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(chosen->Kind, TransformKind::Log10);
}

// The views of their own close with Esc and with Ctrl+W, typed into them.
TEST(ViewKeys, EscAndCtrlWCloseTheViews) {
  WindowFixture f;
  testing::ShowFakeResults(f, 12);
  const std::pair<const char*, const char*> views[] = {{"LocationMap", "LocationMapWindow"},
                                                       {"CrossValidate", "CrossValidationWindow"},
                                                       {"VariogramMap", "VariogramMapWindow"},
                                                       {"VariogramCloud", "VariogramCloudWindow"}};
  for (const auto& [action, name] : views) {
    for (const QKeyCombination keys : {QKeyCombination(Qt::Key_Escape), QKeyCombination(Qt::ControlModifier, Qt::Key_W)}) {
      SCOPED_TRACE(::testing::Message() << name << " " << QKeySequence(keys).toString().toStdString());
      f.Find<QAction>(QLatin1String(action))->trigger();
      auto* view = f.Find<QWidget>(QLatin1String(name));
      ASSERT_TRUE(view);
      // The offscreen platform activates no window by itself: as the user's click would.
      QApplication::setActiveWindow(view);
      ASSERT_TRUE(QTest::qWaitForWindowActive(view));
      QWidget* target = view->focusWidget() ? view->focusWidget() : view;
      QTest::keyClick(target, keys.key(), keys.keyboardModifiers());
      EXPECT_FALSE(view->isVisible());
    }
  }
}

TEST(FormBoxes, HaveAccessibleNames) {
  WindowFixture f;
  for (const char* name : {"Company", "Address", "Project", "Model", "Nugget", "Range", "Sill"}) {
    EXPECT_EQ(f.Find<QWidget>(QLatin1String(name))->accessibleName(), QLatin1String(name));
  }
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
