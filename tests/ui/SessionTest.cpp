// What the window keeps between sessions and takes from outside: settings,
// recent files, a dropped file, a file named at start, the logo caption.

#include <gtest/gtest.h>
#include <QFileInfo>

#include <filesystem>

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QSettings>
#include <QUrl>
#include <QtTest/QTest>

#include "tests/support/TempFolder.h"
#include "tests/ui/GuiTestSupport.h"

namespace kardelo {
namespace {

using testing::WindowFixture;

TEST(Session, ChoicesComeBackInTheNextSession) {
  // QSettings without arguments opens the store shared by the whole program. It is emptied at both
  // ends so that no test sees the values of another.
  QSettings().clear();
  {
    // The first window is destroyed at the end of this block, so what the second one shows can
    // only have come from the store.
    WindowFixture f;
    f.Window->UseSettings();
    f.Find<QLineEdit>(QStringLiteral("Company"))->setText(QStringLiteral("Acme Geo"));
    f.Find<QLineEdit>(QStringLiteral("Project"))->setText(QStringLiteral("Zinc 2026"));
    f.Find<QCheckBox>(QStringLiteral("PrintLogo"))->setChecked(false);
    // These are the values expected back below, apart from the estimator, which the next menu
    // action changes.
    VariogramOptions typed{Estimator::Classical, {30, 120}, 15, 250.0};
    f.Services.DirectionAnswers.push_back(typed);
    f.Find<QAction>(QStringLiteral("Directions"))->trigger();
    // Triggered after the dialog has set the classical estimator, so the later choice must win:
    // CressieHawkins is what comes back.
    f.Find<QAction>(QStringLiteral("RobustEstimator"))->trigger();
    f.Find<QAction>(QStringLiteral("PairCounts"))->trigger();
    FitOptions fit;
    fit.Weights = Weighting::Ordinary;
    fit.MinPairs = 30;
    f.Services.FitOptionAnswers.push_back(fit);
    f.Find<QAction>(QStringLiteral("FitOptions"))->trigger();
    f.Window->close();
  }
  WindowFixture g;
  // Read before UseSettings on purpose: a window touches the stored values only once it is told
  // to.
  EXPECT_EQ(g.Text(QStringLiteral("Company")), QString()) << "a window without settings starts fresh";
  g.Window->UseSettings();
  EXPECT_EQ(g.Text(QStringLiteral("Company")), QStringLiteral("Acme Geo"));
  EXPECT_EQ(g.Text(QStringLiteral("Project")), QStringLiteral("Zinc 2026"));
  EXPECT_FALSE(g.Find<QCheckBox>(QStringLiteral("PrintLogo"))->isChecked());
  EXPECT_EQ(g.State.Options.Azimuths, (std::vector<double>{30, 120}));
  EXPECT_EQ(g.State.Options.Tolerance, 15);
  EXPECT_EQ(g.State.Options.Bandwidth, 250.0);
  // The option and the check mark in the menu are tested separately, since one could be restored
  // without the other.
  EXPECT_EQ(g.State.Options.Estimate, Estimator::CressieHawkins);
  EXPECT_TRUE(g.Find<QAction>(QStringLiteral("RobustEstimator"))->isChecked());
  EXPECT_TRUE(g.Find<QAction>(QStringLiteral("PairCounts"))->isChecked());
  EXPECT_TRUE(g.State.ShowPairCounts);
  EXPECT_EQ(g.Window->FitSettings().Weights, Weighting::Ordinary);
  EXPECT_EQ(g.Window->FitSettings().MinPairs, 30);
  QSettings().clear();
}

TEST(Session, DamagedSettingsChangeNothing) {
  QSettings().clear();
  QSettings().setValue(QStringLiteral("analysis/directions"), QStringList{QStringLiteral("0")});
  // Azimuth 0 is a usual direction, but next to a tolerance of 400 it is not taken either: the
  // list stays empty and the tolerance stays 22.5.
  QSettings().setValue(QStringLiteral("analysis/tolerance"), 400);
  // A weighting name that is not known leaves the default, PairsOverH2.
  QSettings().setValue(QStringLiteral("fit/weights"), QStringLiteral("bogus"));
  WindowFixture f;
  f.Window->UseSettings();
  EXPECT_TRUE(f.State.Options.Azimuths.empty());
  EXPECT_EQ(f.State.Options.Tolerance, 22.5);
  EXPECT_EQ(f.Window->FitSettings().Weights, Weighting::PairsOverH2);
  QSettings().clear();
}

TEST(Session, RecentFilesKeepTheLastFiveAndDropAFileThatHasGone) {
  QSettings().clear();
  testing::TempFolder folder;
  WindowFixture f;
  f.Window->UseSettings();
  auto* recent = f.Window->findChild<QMenu*>(QStringLiteral("RecentFiles"));
  ASSERT_TRUE(recent);
  EXPECT_FALSE(recent->isEnabled());
  std::vector<QString> paths;
  // Six files go into a list of five. The newest comes first, so s6 leads, s2 is last and s1 has
  // dropped out.
  for (int i = 1; i <= 6; ++i) {
    paths.push_back(QString::fromStdString(folder.Write("s" + std::to_string(i) + ".txt", "0,0,1\n3,4,3\n6,8,7\n")));
    // OpenPath asks for a description as well, so each file needs its own answer.
    f.Services.TextAnswers = {QStringLiteral("Zinc")};
    ASSERT_TRUE(f.Window->OpenPath(paths.back()));
  }
  const QStringList files = f.Window->RecentFiles();
  ASSERT_EQ(files.size(), 5);
  EXPECT_EQ(files.first(), paths[5]);
  EXPECT_EQ(files.last(), paths[1]);
  EXPECT_EQ(recent->actions().size(), 5);
  EXPECT_EQ(recent->actions().first()->text(), QStringLiteral("&1 s6.txt"));

  // Opening from the menu: the third entry is s4.txt.
  f.Services.TextAnswers = {QStringLiteral("Copper")};
  // The order is s6, s5, s4, s3, s2, so index 2 is s4. Opening it moves it to the front and pushes
  // s6 to index 1, which the next step relies on.
  recent->actions()[2]->trigger();
  EXPECT_EQ(f.State.ParameterName, "Copper");
  EXPECT_EQ(f.Window->RecentFiles().first(), paths[3]);

  // A file that has gone: a message, and it leaves the list; nothing is loaded.
  QFile::remove(paths[5]);
  // This is the path of s4, the file open at the moment; the failed attempt must leave it in
  // place.
  const std::string loaded = f.State.FilePath;
  f.Window->findChild<QMenu*>(QStringLiteral("RecentFiles"))->actions()[1]->trigger();  // s6.txt
  const auto messages = f.Services.CallsOf(QStringLiteral("ShowMessage"));
  EXPECT_TRUE(messages.back().Text.contains(QStringLiteral("is no longer there"))) << messages.back().Text.toStdString();
  EXPECT_FALSE(f.Window->RecentFiles().contains(paths[5]));
  EXPECT_EQ(f.State.FilePath, loaded);
  // The store is already up to date here, while the window is still open, so the removal does not
  // wait for it to close.
  EXPECT_EQ(QSettings().value(QStringLiteral("recent/files")).toStringList(), f.Window->RecentFiles());
  EXPECT_EQ(recent->font(), f.Window->findChild<QMenu*>(QStringLiteral("FileMenu"))->font()) << "the menu's face";
  QSettings().clear();
}

TEST(Session, RecentFilesOfOneNameShowTheirFolders) {
  testing::TempFolder folder;
  WindowFixture f;
  std::filesystem::create_directories(folder.Path() / "2019");
  std::filesystem::create_directories(folder.Path() / "2020");
  // Two files share the name zinc.txt and can be told apart only by their folder. lead.txt is the
  // only one of its name and is listed without one.
  const QString older = QString::fromStdString(folder.Write("2019/zinc.txt", "0,0,1\n3,4,3\n"));
  const QString newer = QString::fromStdString(folder.Write("2020/zinc.txt", "0,0,1\n3,4,3\n"));
  const QString other = QString::fromStdString(folder.Write("lead.txt", "0,0,1\n3,4,3\n"));
  // The menu shows the reverse of this order: lead.txt, then the one from 2020, then the one from
  // 2019.
  for (const QString& path : {older, newer, other}) {
    f.Services.TextAnswers = {QStringLiteral("Zinc")};
    ASSERT_TRUE(f.Window->OpenPath(path));
  }
  const QList<QAction*> items = f.Window->findChild<QMenu*>(QStringLiteral("RecentFiles"))->actions();
  ASSERT_EQ(items.size(), 3);
  EXPECT_EQ(items[0]->text(), QStringLiteral("&1 lead.txt"));
  EXPECT_EQ(items[1]->text(), QStringLiteral("&2 zinc.txt  \u2014  ") + QFileInfo(newer).absolutePath());
  EXPECT_EQ(items[2]->text(), QStringLiteral("&3 zinc.txt  \u2014  ") + QFileInfo(older).absolutePath());
}

TEST(Session, ADroppedFileOpensLikeOpen) {
  testing::TempFolder folder;
  const QString path = QString::fromStdString(folder.Write("dropped.txt", "0,0,1\n3,4,3\n"));
  WindowFixture f;
  // A drag event keeps only a pointer to this data, so the data must outlive both events.
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(path)});
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  // sendEvent delivers at once, so the answer can be read on the next line. The enter event goes
  // first, as in a real drag.
  QApplication::sendEvent(f.Window.get(), &enter);
  EXPECT_TRUE(enter.isAccepted());
  f.Services.TextAnswers = {QStringLiteral("Dropped ppm")};
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(f.Window.get(), &drop);
  EXPECT_EQ(f.State.ParameterName, "Dropped ppm");
  // The file has two lines, so two points show that it was really read and not just named.
  EXPECT_EQ(f.State.Points->size(), 2u);
  EXPECT_EQ(f.Services.CallsOf(QStringLiteral("AskText")).size(), 1u) << "the description is asked as Open asks it";

  // Text, or two files, is not taken.
  QMimeData text;
  text.setText(QStringLiteral("hello"));
  QDragEnterEvent refused(QPoint(10, 10), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
  // The event starts out as ignored, so the check below fails only if the window accepts it.
  refused.ignore();
  QApplication::sendEvent(f.Window.get(), &refused);
  EXPECT_FALSE(refused.isAccepted());
}

TEST(Session, AMissingFileNamedFromOutsideSaysSoAndChangesNothing) {
  WindowFixture f;
  EXPECT_FALSE(f.Window->OpenPath(QStringLiteral("/no/such/file.txt")));
  const auto messages = f.Services.CallsOf(QStringLiteral("ShowMessage"));
  // Exactly one message: the failure must not be reported twice on its way out.
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(messages[0].Text.startsWith(QStringLiteral("Cannot open \"/no/such/file.txt\""))) << messages[0].Text.toStdString();
  EXPECT_TRUE(f.State.FilePath.empty());
}

TEST(Session, ClickingTheLogoCaptionTogglesTheBox) {
  WindowFixture f;
  testing::ShowFakeResults(f, 5);
  auto* box = f.Find<QCheckBox>(QStringLiteral("PrintLogo"));
  auto* caption = f.Find<QLabel>(QStringLiteral("PrintLogoCaption"));
  // The clicks are judged against this starting state, so it has to be confirmed first.
  ASSERT_TRUE(box->isChecked());
  // The caption is a label of its own beside the box, so the click has to be passed on. The second
  // click shows that it toggles and does not merely clear.
  QTest::mouseClick(caption, Qt::LeftButton);
  EXPECT_FALSE(box->isChecked());
  QTest::mouseClick(caption, Qt::LeftButton);
  EXPECT_TRUE(box->isChecked());
}

}  // namespace
}  // namespace kardelo
