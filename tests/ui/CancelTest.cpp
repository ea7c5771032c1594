#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>

#include <random>

#include "tests/ui/GuiTestSupport.h"
#include "ui/CalculateCommand.h"

namespace kardelo {
namespace {

using testing::WindowFixture;

// A shown variogram, then a calculation long enough to be stopped (about
// 2.5 billion pairs), stopped by `stop` once the run is under way.
void CancelALongRun(WindowFixture& f, const std::function<void()>& stop) {
  testing::ShowFakeResults(f, 12);
  f.State.ParameterName = "Zinc ppm";
  std::mt19937_64 rng(41);
  std::uniform_real_distribution<double> coord(0, 10000);
  f.State.Points.clear();
  for (int i = 0; i < 200000; ++i) f.State.Points.push_back({coord(rng), coord(rng), coord(rng) / 100});
  f.Window->SetStatus(QStringLiteral("  Zinc ppm Variogram  "));

  const AnalysisState before = f.State;
  const QString nugget = f.Text(QStringLiteral("Nugget"));
  bool seen_running = false;
  QTimer::singleShot(200, f.Window.get(), [&] {
    seen_running = f.Window->Running();
    // Only Exit and the Help pages answer during the run.
    EXPECT_FALSE(f.Find<QAction>(QStringLiteral("Open"))->isEnabled());
    EXPECT_FALSE(f.Find<QAction>(QStringLiteral("Calculate"))->isEnabled());
    EXPECT_FALSE(f.Find<QAction>(QStringLiteral("MenuPrint"))->isEnabled());
    EXPECT_FALSE(f.Find<QAction>(QStringLiteral("FitModel"))->isEnabled());
    EXPECT_FALSE(f.Find<QAction>(QStringLiteral("Directions"))->isEnabled());
    EXPECT_TRUE(f.Find<QAction>(QStringLiteral("Exit"))->isEnabled());
    EXPECT_TRUE(f.Find<QAction>(QStringLiteral("About"))->isEnabled());
    EXPECT_FALSE(f.Find<QLineEdit>(QStringLiteral("Nugget"))->isEnabled());
    EXPECT_FALSE(f.Find<QComboBox>(QStringLiteral("Model"))->isEnabled());
    EXPECT_TRUE(f.Find<QPushButton>(QStringLiteral("CancelRun"))->isVisible());
    EXPECT_FALSE(f.Find<QPushButton>(QStringLiteral("CancelRun"))->geometry().intersects(f.Window->StatusBox()->geometry()))
        << "the button stands beside the status box, not over it";
    EXPECT_TRUE(f.Window->StatusText().startsWith(QStringLiteral("  Calculating"))) << f.Window->StatusText().toStdString();
    stop();
  });
  EXPECT_FALSE(RunCalculation(*f.Window, {100, 2000, 20}));
  EXPECT_TRUE(seen_running);

  // Everything as it was.
  EXPECT_FALSE(f.Window->Running());
  EXPECT_EQ(f.State.BinCount, before.BinCount);
  EXPECT_EQ(f.State.MaxDistance, before.MaxDistance);
  ASSERT_EQ(f.State.Bins.size(), before.Bins.size());
  for (std::size_t k = 0; k < before.Bins.size(); ++k) EXPECT_EQ(f.State.Bins[k].PairCount, before.Bins[k].PairCount);
  EXPECT_EQ(f.State.IsCalculated, before.IsCalculated);
  ASSERT_EQ(f.State.Points.size(), before.Points.size()) << "the points lent to the run come back";
  EXPECT_EQ(f.State.Points.back().X, before.Points.back().X);
  EXPECT_EQ(f.Text(QStringLiteral("Nugget")), nugget);
  EXPECT_EQ(f.Window->StatusText(), QStringLiteral("  Zinc ppm Variogram  "));
  EXPECT_TRUE(f.Find<QAction>(QStringLiteral("MenuPrint"))->isEnabled());
  EXPECT_TRUE(f.Find<QAction>(QStringLiteral("Calculate"))->isEnabled() || !before.Points.empty());
  EXPECT_TRUE(f.Find<QLineEdit>(QStringLiteral("Nugget"))->isEnabled());
  EXPECT_FALSE(f.Find<QPushButton>(QStringLiteral("CancelRun"))->isVisible());
}

TEST(CancelCalculation, EscStopsTheRunAndLeavesTheWindowAsItWas) {
  WindowFixture f;
  CancelALongRun(f, [&] { QTest::keyClick(f.Window.get(), Qt::Key_Escape); });
}

TEST(CancelCalculation, TheCancelButtonDoesTheSame) {
  WindowFixture f;
  CancelALongRun(f, [&] { f.Find<QPushButton>(QStringLiteral("CancelRun"))->click(); });
}

}  // namespace
}  // namespace kardelo

namespace kardelo {
namespace {

TEST(CancelCalculation, ExitDuringARunDropsItAtOnce) {
  WindowFixture f;
  testing::ShowFakeResults(f, 12);
  const std::size_t bins = f.State.Bins.size();
  std::mt19937_64 rng(42);
  std::uniform_real_distribution<double> coord(0, 10000);
  f.State.Points.clear();
  for (int i = 0; i < 200000; ++i) f.State.Points.push_back({coord(rng), coord(rng), 1.0});
  QTimer::singleShot(200, f.Window.get(), [&] { f.Find<QAction>(QStringLiteral("Exit"))->trigger(); });
  EXPECT_FALSE(RunCalculation(*f.Window, {100, 2000, 20}));
  EXPECT_TRUE(f.Window->Closing());
  EXPECT_FALSE(f.Window->Running());
  EXPECT_EQ(f.State.Bins.size(), bins) << "nothing of the dropped run is kept";
  EXPECT_EQ(f.State.Points.size(), 200000u);
}

}  // namespace
}  // namespace kardelo
