// The cloud window on clouds too large to draw pair by pair: its memory
// budget, its density pictures, and its work dropped when the file or the
// bins change.
#include "ui/windows/CloudWindow.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QTest>
#include <cmath>
#include <sstream>

#include "tests/support/TempFolder.h"
#include "tests/ui/GuiTestSupport.h"
#include "ui/windows/LiveBinning.h"

namespace kardelo {
namespace {

using testing::WindowFixture;

// A test point as written to the sample file. The same vector goes to the window through Text and
// Open and to CountPairs, so the expected counts are worked out apart from the code under test.
struct Place {
  double X, Y, Value;
};

// An n x n grid 1 apart with a smooth value.
std::vector<Place> Grid(int n) {
  std::vector<Place> places;
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) places.push_back({double(i), double(j), std::sin(i * 0.3) + std::cos(j * 0.2) + 0.01 * i * j});
  }
  return places;
}

std::string Text(const std::vector<Place>& places) {
  std::ostringstream out;
  // Seventeen significant digits bring a double back unchanged from its text, so the points the
  // window reads are the ones CountPairs measures. With fewer digits, a pair near a limit could
  // fall on the other side of it.
  out.precision(17);
  for (const Place& p : places) out << p.X << ' ' << p.Y << ' ' << p.Value << '\n';
  return out.str();
}

void Open(WindowFixture& f, testing::TempFolder& folder, const std::string& name, const std::vector<Place>& places) {
  const QString path = QString::fromStdString(folder.Write(name, Text(places)));
  // Answers must be in place before the action is triggered. The file choice is appended, while
  // the text and message answers are replaced, so nothing left over from an earlier file is used.
  // Opening takes the name; the 10 and 30 wait for Calculate, as bin interval and maximum
  // distance.
  f.Services.FileAnswers.push_back(FileChoice{path, QString::fromStdString(name)});
  f.Services.TextAnswers = {QStringLiteral("Zinc ppm"), QStringLiteral("10"), QStringLiteral("30")};
  f.Services.MessageAnswers = {Answer::Yes};
  f.Find<QAction>(QStringLiteral("Open"))->trigger();
}

void Calculated(WindowFixture& f, testing::TempFolder& folder, const std::string& name, const std::vector<Place>& places) {
  Open(f, folder, name, places);
  f.Find<QAction>(QStringLiteral("Calculate"))->trigger();
  ASSERT_TRUE(f.State.IsCalculated);
}

// Pairs (i < j) whose distance lies in [low, high) and, when given, whose
// half squared difference lies in [gLow, gHigh]: a plain loop.
std::int64_t CountPairs(const std::vector<Place>& places, double low, double high, double gLow = -1, double gHigh = INFINITY) {
  std::int64_t count = 0;
  for (std::size_t i = 0; i < places.size(); ++i) {
    for (std::size_t j = i + 1; j < places.size(); ++j) {
      const double d = std::hypot(places[i].X - places[j].X, places[i].Y - places[j].Y);
      const double g = 0.5 * (places[i].Value - places[j].Value) * (places[i].Value - places[j].Value);
      // The distance range is half open, like a bin: (0,0) and (6,8) are exactly 10 apart and do
      // not count in [0, 10). The default gLow of -1 lets every pair through, since half a square
      // is never below 0.
      if (d >= low && d < high && g >= gLow && g <= gHigh) ++count;
    }
  }
  return count;
}

// Runs the event loop until the window is idle, for 20 seconds at most. It returns false on a
// timeout, so callers assert it before they read any result.
bool Settled(CloudWindow* cloud) { return QTest::qWaitFor([cloud] { return !cloud->Busy(); }, 20000); }

QString Info(CloudWindow* cloud) { return cloud->findChild<QLabel*>(QStringLiteral("CloudInfo"))->text(); }

TEST(CloudWindow, ACloudBeyondTheBudgetIsRefusedNamingItsPairsAndTheBudget) {
  WindowFixture f;
  testing::TempFolder folder;
  const std::vector<Place> places = Grid(30);
  Calculated(f, folder, "grid.txt", places);
  // Set after the calculation but before ShowCloud, so that it applies when the cloud is gathered.
  // The 900 points give roughly 100,000 pairs closer than 10, which leaves about 2 bytes for each.
  f.Window->Engine().MemoryLimit = 200000;  // 200 kB: a tiny budget stands for the 2 GB one
  CloudWindow* cloud = ShowCloud(*f.Window, 1, std::nullopt);
  ASSERT_TRUE(Settled(cloud));
  EXPECT_TRUE(cloud->Cloud().Pairs.empty());
  // The English locale groups thousands with commas whatever the machine's own settings are.
  const QString count = QLocale(QLocale::English).toString(static_cast<qlonglong>(CountPairs(places, 0, 10)));
  EXPECT_TRUE(Info(cloud).contains(QStringLiteral("Bin 1 holds %1 pairs").arg(count))) << Info(cloud).toStdString();
  EXPECT_TRUE(Info(cloud).contains(QStringLiteral("at most 200 kB may be used"))) << Info(cloud).toStdString();
}

TEST(CloudWindow, ALargeCloudIsDrawnAsDensityAndARectangleIsSearchedInTheBackground) {
  WindowFixture f;
  testing::TempFolder folder;
  const std::vector<Place> places = Grid(40);  // some 250,000 pairs closer than 10
  Calculated(f, folder, "grid.txt", places);
  CloudWindow* cloud = ShowCloud(*f.Window, 1, std::nullopt);
  ASSERT_TRUE(Settled(cloud));
  const std::int64_t pairs = CountPairs(places, 0, 10);
  // Checks the premise: with fewer pairs than this, the density expectations below would not
  // apply.
  ASSERT_GT(pairs, static_cast<std::int64_t>(kCloudDensityPairs));
  EXPECT_EQ(static_cast<std::int64_t>(cloud->Cloud().Pairs.size()), pairs);
  ASSERT_TRUE(cloud->CloudDensityShown().has_value());
  ASSERT_TRUE(cloud->ScatterDensityShown().has_value());
  EXPECT_EQ(cloud->ScatterDensityShown()->Request.X, CloudAxis::TailValue);
  EXPECT_EQ(cloud->ScatterDensityShown()->Request.Y, CloudAxis::HeadValue);
  // Distances 2.5 to 3.5 (3, √8, √10, never on an edge), half squared differences up to 0.1.
  cloud->SelectRegion(QRectF(QPointF(2.5, 0.0), QPointF(3.5, 0.1)));
  // Read before the event loop runs again, so it shows that SelectRegion returned with the search
  // still to finish.
  EXPECT_TRUE(cloud->Busy());
  ASSERT_TRUE(Settled(cloud));
  EXPECT_EQ(static_cast<std::int64_t>(cloud->Listed().size()), CountPairs(places, 2.5, 3.5, 0.0, 0.1));
}

TEST(CloudWindow, AnotherFileDropsTheCloudAtOnceAndNothingOfTheOldOneComesBack) {
  WindowFixture f;
  testing::TempFolder folder;
  Calculated(f, folder, "large.txt", Grid(40));
  CloudWindow* cloud = ShowCloud(*f.Window, 1, std::nullopt);
  ASSERT_TRUE(cloud->Busy());
  // Opened while the pairs of the first are gathered.
  const std::vector<Place> small = Grid(5);
  Open(f, folder, "small.txt", small);
  // No waiting here: the drop has to happen within the opening itself.
  EXPECT_FALSE(cloud->Busy());
  EXPECT_TRUE(cloud->Cloud().Pairs.empty());
  // The wait also runs the event loop, so a late result of the old cloud would be delivered and
  // caught by the next check.
  QTest::qWait(1500);  // whatever the dropped worker still had to say
  EXPECT_TRUE(cloud->Cloud().Pairs.empty());
  EXPECT_EQ(Info(cloud), QStringLiteral("No variogram calculated."));

  // Its own variogram brings its own cloud.
  f.Find<QAction>(QStringLiteral("Calculate"))->trigger();
  ASSERT_TRUE(Settled(cloud));
  EXPECT_EQ(cloud->Cloud().Values.size(), small.size());
  // The farthest points of the 5 x 5 grid are about 5.66 apart, so bin 1 holds all 25 * 24 / 2 =
  // 300 pairs.
  EXPECT_EQ(static_cast<std::int64_t>(cloud->Cloud().Pairs.size()), CountPairs(small, 0, 10));
}

TEST(CloudWindow, ReBinningFromTheBarDropsTheOldBinsCloudAndShowsTheNewOnes) {
  WindowFixture f;
  testing::TempFolder folder;
  const std::vector<Place> places = Grid(40);
  Calculated(f, folder, "grid.txt", places);
  CloudWindow* cloud = ShowCloud(*f.Window, 1, std::nullopt);
  auto* live = f.Window->findChild<LiveBinning*>(QStringLiteral("LiveBinning"));
  ASSERT_NE(live, nullptr);
  QDoubleSpinBox* width = live->BinWidth();
  width->setFocus();
  // With the old text selected, the typed 5 replaces it instead of being added to its digits.
  width->selectAll();
  QTest::keyClicks(width, QStringLiteral("5"));
  QTest::keyClick(width, Qt::Key_Return);
  // Both are waited for, as the cloud can be idle while the new bins are still being counted.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !live->Busy() && !cloud->Busy(); }, 20000));
  EXPECT_EQ(cloud->Cloud().Grid.BinInterval, 5.0);
  EXPECT_EQ(static_cast<std::int64_t>(cloud->Cloud().Pairs.size()), CountPairs(places, 0, 5));
}

}  // namespace
}  // namespace kardelo
