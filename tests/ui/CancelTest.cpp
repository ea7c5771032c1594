#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>

#include <condition_variable>
#include <mutex>
#include <random>
#include <stop_token>

#include "tests/ui/GuiTestSupport.h"
#include "ui/commands/CalculateCommand.h"

namespace kardelo {
namespace {

using testing::WindowFixture;

// Points enough for a run on worker threads (tens of millions of pairs), which reports its progress.
SharedSamples LongRunPoints(std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> coord(0, 10000);
  std::vector<SamplePoint> points;
  for (int i = 0; i < 20000; ++i) points.push_back({coord(rng), coord(rng), coord(rng) / 100});
  return MakeSamples(std::move(points));
}

// Calls `act` once, at the first estimate of the time remaining on the
// status line: the run is then under way, and is held at that estimate
// until it is stopped (however fast this machine bins).
void AtFirstProgress(WindowFixture& f, std::function<void()> act) {
  f.Window->ProgressHold() = [](const std::stop_token& stop) {
    std::mutex mutex;
    std::condition_variable_any stopped;
    std::unique_lock<std::mutex> lock(mutex);
    stopped.wait(lock, stop, [] { return false; });
  };
  f.Services.OnRefresh = [&f, act, done = false](const ScriptedServices::Call& call) mutable {
    if (done || !call.Extra.startsWith(QStringLiteral("  Calculating - Estimated time remaining"))) return;
    done = true;
    // Acted on from the event loop, as a user's key or click would be.
    QTimer::singleShot(0, f.Window.get(), act);
  };
}

// A shown variogram, then a calculation long enough to be stopped, stopped
// by `stop` once the run is under way.
void CancelALongRun(WindowFixture& f, const std::function<void()>& stop) {
  testing::ShowFakeResults(f, 12);
  f.State.ParameterName = "Zinc ppm";
  f.State.Points = LongRunPoints(41);
  f.Window->SetStatus(QStringLiteral("  Zinc ppm Variogram  "));

  const AnalysisState before = f.State;
  const bool calculate_before = f.Find<QAction>(QStringLiteral("Calculate"))->isEnabled();
  const QString nugget = f.Text(QStringLiteral("Nugget"));
  bool seen_running = false;
  AtFirstProgress(f, [&] {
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
  EXPECT_EQ(f.State.Result.Grid, before.Result.Grid);
  ASSERT_EQ(f.State.Result.Bins.size(), before.Result.Bins.size());
  for (std::size_t k = 0; k < before.Result.Bins.size(); ++k) {
    EXPECT_EQ(f.State.Result.Bins[k].PairCount, before.Result.Bins[k].PairCount);
  }
  EXPECT_EQ(f.State.IsCalculated, before.IsCalculated);
  EXPECT_EQ(f.State.Points, before.Points) << "the same shared points, untouched";
  EXPECT_EQ(f.Text(QStringLiteral("Nugget")), nugget);
  EXPECT_EQ(f.Window->StatusText(), QStringLiteral("  Zinc ppm Variogram  "));
  EXPECT_TRUE(f.Find<QAction>(QStringLiteral("MenuPrint"))->isEnabled());
  EXPECT_EQ(f.Find<QAction>(QStringLiteral("Calculate"))->isEnabled(), calculate_before);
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
  const std::size_t bins = f.State.Result.Bins.size();
  f.State.Points = LongRunPoints(42);
  AtFirstProgress(f, [&] { f.Find<QAction>(QStringLiteral("Exit"))->trigger(); });
  EXPECT_FALSE(RunCalculation(*f.Window, {100, 2000, 20}));
  EXPECT_TRUE(f.Window->Closing());
  EXPECT_FALSE(f.Window->Running());
  EXPECT_EQ(f.State.Result.Bins.size(), bins) << "nothing of the dropped run is kept";
  EXPECT_EQ(f.State.Points->size(), 20000u);
}

}  // namespace
}  // namespace kardelo
