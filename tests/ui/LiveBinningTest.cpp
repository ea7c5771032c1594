#include "ui/windows/LiveBinning.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include "tests/ui/GuiTestSupport.h"

namespace kardelo {
namespace {

using testing::WindowFixture;

// Opens the zinc survey with `directions` and calculates with `bin` and `max` through the prompts.
void Calculated(WindowFixture& f, const QString& bin, const QString& max, std::vector<double> directions = {}) {
  VariogramOptions options;
  options.Azimuths = std::move(directions);
  f.Services.DirectionAnswers.push_back(options);
  f.Find<QAction>(QStringLiteral("Directions"))->trigger();
  f.Services.FileAnswers.push_back(FileChoice{testing::ExamplePath(QStringLiteral("zinc_soil.txt")), QStringLiteral("zinc_soil.txt")});
  f.Services.TextAnswers = {QStringLiteral("Zinc ppm"), bin, max};
  f.Services.MessageAnswers = {Answer::Yes};
  f.Find<QAction>(QStringLiteral("Open"))->trigger();
  f.Find<QAction>(QStringLiteral("Calculate"))->trigger();
  ASSERT_TRUE(f.State.IsCalculated);
}

// Types `text` into `box` and presses Enter, as a user does.
void Type(QDoubleSpinBox* box, const QString& text) {
  box->setFocus();
  // Selecting everything makes the typed text replace the old value instead of being inserted into
  // it.
  box->selectAll();
  QTest::keyClicks(box, text);
  QTest::keyClick(box, Qt::Key_Return);
}

LiveBinning* Bar(WindowFixture& f) { return f.Window->findChild<LiveBinning*>(QStringLiteral("LiveBinning")); }

// Runs the event loop until the bar is idle, and returns false if 10 seconds pass first, which is
// why callers assert the result.
bool Settle(LiveBinning* live) { return QTest::qWaitFor([live] { return !live->Busy(); }, 10000); }

// Values are compared with exact equality, not within a tolerance: both routes to a result must do
// the same arithmetic. The sizes are asserted first because the loops index both sides.
void ExpectSameBins(const Variogram& a, const Variogram& b) {
  EXPECT_EQ(a.Grid, b.Grid);
  EXPECT_EQ(a.Options, b.Options);
  ASSERT_EQ(a.Bins.size(), b.Bins.size());
  for (std::size_t k = 0; k < a.Bins.size(); ++k) {
    EXPECT_EQ(a.Bins[k].PairCount, b.Bins[k].PairCount) << k;
    EXPECT_EQ(a.Bins[k].Semivariance, b.Bins[k].Semivariance) << k;
    EXPECT_EQ(a.Bins[k].MeanDistance, b.Bins[k].MeanDistance) << k;
  }
  ASSERT_EQ(a.Directions.size(), b.Directions.size());
  for (std::size_t d = 0; d < a.Directions.size(); ++d) {
    ASSERT_EQ(a.Directions[d].Bins.size(), b.Directions[d].Bins.size());
    for (std::size_t k = 0; k < a.Directions[d].Bins.size(); ++k) {
      EXPECT_EQ(a.Directions[d].Bins[k].PairCount, b.Directions[d].Bins[k].PairCount) << d << "/" << k;
      EXPECT_EQ(a.Directions[d].Bins[k].Semivariance, b.Directions[d].Bins[k].Semivariance) << d << "/" << k;
    }
  }
}

TEST(LiveBinning, ABinWidthTypedInTheBarBinsAsCalculateDoesWithTheMaximumRounded) {
  WindowFixture f;
  LiveBinning* live = Bar(f);
  ASSERT_NE(live, nullptr);
  EXPECT_FALSE(live->isEnabled()) << "nothing to bin before a calculation";
  Calculated(f, QStringLiteral("50"), QStringLiteral("500"));
  ASSERT_TRUE(live->isEnabled());
  EXPECT_EQ(live->BinWidth()->value(), 50.0);
  EXPECT_EQ(live->MaxDistance()->value(), 500.0);

  // Two digits typed make one run, when they are entered.
  QSignalSpy settled(live, &LiveBinning::Settled);
  Type(live->BinWidth(), QStringLiteral("37"));
  ASSERT_TRUE(Settle(live));
  EXPECT_EQ(settled.count(), 1);
  // 500 is not a whole number of 37-wide bins: 14 of them reach 518.
  EXPECT_EQ(f.State.Result.Grid.BinCount, 14);
  EXPECT_EQ(live->MaxDistance()->value(), 518.0);
  EXPECT_EQ(live->MaxDistance()->text(), QStringLiteral("518"));

  // The second window is given the unrounded 500, so its own rounding must arrive at the same 14
  // bins.
  WindowFixture by_prompts;
  Calculated(by_prompts, QStringLiteral("37"), QStringLiteral("500"));
  ExpectSameBins(f.State.Result, by_prompts.State.Result);
  EXPECT_EQ(f.Window->StatusText(), by_prompts.Window->StatusText());
}

// The maximum typed is the target: each new width rounds it afresh, so the
// maximum shown does not creep up from one rounding to the next.
TEST(LiveBinning, TheTypedMaximumIsRoundedAfreshForEachWidth) {
  WindowFixture f;
  Calculated(f, QStringLiteral("10"), QStringLiteral("100"));
  LiveBinning* live = Bar(f);
  // Rounding the shown value instead would go wrong at width 7: 240 would give 35 bins and 245,
  // where 222 gives 32 bins and 224. The last step is exact, 6 * 37 = 222, and must not gain a
  // bin.
  const struct {
    QDoubleSpinBox* box;
    const char* typed;
    double max;  // ceil(222 / width) widths, by hand
  } steps[] = {{live->MaxDistance(), "222", 230}, {live->BinWidth(), "30", 240}, {live->BinWidth(), "7", 224}, {live->BinWidth(), "50", 250},
               {live->BinWidth(), "37", 222}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.typed);
    Type(step.box, QLatin1String(step.typed));
    ASSERT_TRUE(Settle(live));
    EXPECT_DOUBLE_EQ(f.State.Result.Grid.MaxDistance, step.max);
    EXPECT_DOUBLE_EQ(live->MaxDistance()->value(), step.max);
  }
}

// A maximum below one width gets the one class that reaches it, as the
// prompts give it.
TEST(LiveBinning, AMaximumBelowOneBinGivesTheClassThatReachesIt) {
  WindowFixture f;
  Calculated(f, QStringLiteral("50"), QStringLiteral("500"));
  LiveBinning* live = Bar(f);
  Type(live->MaxDistance(), QStringLiteral("0.4"));
  ASSERT_TRUE(Settle(live));
  // ceil(0.4 / 50) is 1, so the maximum becomes one whole width, 50.
  EXPECT_EQ(f.State.Result.Grid, (BinGrid{50, 50, 1}));
}

// Too many classes are refused in the bar's own words, and the variogram
// shown stays as it was.
TEST(LiveBinning, TooManyClassesAreRefusedAndTheShownVariogramStays) {
  WindowFixture f;
  Calculated(f, QStringLiteral("50"), QStringLiteral("500"));
  LiveBinning* live = Bar(f);
  QSignalSpy settled(live, &LiveBinning::Settled);
  Type(live->BinWidth(), QStringLiteral("0.004"));  // 125,000 classes to 500
  ASSERT_TRUE(Settle(live));
  EXPECT_EQ(settled.count(), 1);
  EXPECT_EQ(f.Find<QLabel>(QStringLiteral("LiveStatus"))->text(),
            QStringLiteral("More than 100,000 bins: widen the bins or shorten the maximum."));
  EXPECT_EQ(f.State.Result.Grid, (BinGrid{50, 500, 10}));
  // 0.005 gives exactly 100,000, which is allowed.
  Type(live->BinWidth(), QStringLiteral("0.005"));
  ASSERT_TRUE(Settle(live));
  EXPECT_EQ(f.State.Result.Grid.BinCount, 100000);
}

TEST(LiveBinning, TheAzimuthTurnsEveryDirectionAndTheToleranceFollows) {
  WindowFixture f;
  Calculated(f, QStringLiteral("50"), QStringLiteral("500"), {0, 90});
  LiveBinning* live = Bar(f);
  ASSERT_TRUE(live->Azimuth()->isEnabled());
  Type(live->Azimuth(), QStringLiteral("30"));
  ASSERT_TRUE(Settle(live));
  Type(live->Tolerance(), QStringLiteral("15"));
  ASSERT_TRUE(Settle(live));
  EXPECT_EQ(f.State.Result.Options.Azimuths, (std::vector<double>{30, 120}));
  EXPECT_EQ(f.State.Result.Options.Tolerance, 15);
  EXPECT_EQ(f.State.Options.Azimuths, (std::vector<double>{30, 120})) << "the next Calculate starts from what is shown";

  WindowFixture by_prompts;
  Calculated(by_prompts, QStringLiteral("50"), QStringLiteral("500"), {30, 120});
  VariogramOptions options = by_prompts.State.Options;
  options.Tolerance = 15;
  by_prompts.Services.DirectionAnswers.push_back(options);
  by_prompts.Find<QAction>(QStringLiteral("Directions"))->trigger();
  by_prompts.Services.TextAnswers = {QStringLiteral("50"), QStringLiteral("500")};
  by_prompts.Services.MessageAnswers = {Answer::Yes};
  by_prompts.Find<QAction>(QStringLiteral("Calculate"))->trigger();
  ExpectSameBins(f.State.Result, by_prompts.State.Result);
}

}  // namespace
}  // namespace kardelo
