// The views that explore the pairs and the points: the cloud of a bin, the
// location map, and masking points out of the analysis.
#include <gtest/gtest.h>

#include <QAction>
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <cmath>
#include <set>
#include <sstream>
#include <tuple>

#include "tests/support/TempFolder.h"
#include "tests/ui/GuiTestSupport.h"
#include "ui/windows/CloudWindow.h"
#include "ui/windows/LocationMapWindow.h"

namespace kardelo {
namespace {

using testing::WindowFixture;

// Drives a real window over a small planted grid and checks what the cloud of a bin and the
// location map show against figures worked out here. The grid is written to a temporary file,
// which Calculated opens and calculates through the window's own actions, with the dialog answers
// queued beforehand. One test clicks a plotted point and compares the cloud with a brute-force
// list of pairs. The other masks the planted point and compares the bins with those of a file that
// lacks its line, then restores it and finally opens another file.
struct Place {
  double X, Y, Value;
};

// A 5 x 5 grid 10 apart with a smooth value, and one planted extreme value
// at (20, 20), line 13.
std::vector<Place> PlantedSurvey() {
  std::vector<Place> places;
  for (int i = 0; i < 5; ++i) {
    for (int j = 0; j < 5; ++j) places.push_back({10.0 * i, 10.0 * j, i + 0.5 * j + 10});
  }
  // Index 12 is i = 2, j = 2, whose smooth value would be 2 + 1 + 10 = 13.
  places[12].Value = 100;
  return places;
}

std::string Text(const std::vector<Place>& places, std::int64_t skipLine = 0) {
  std::ostringstream out;
  for (std::size_t i = 0; i < places.size(); ++i) {
    if (static_cast<std::int64_t>(i) + 1 == skipLine) continue;
    out << places[i].X << ' ' << places[i].Y << ' ' << places[i].Value << '\n';
  }
  return out.str();
}

// The answers must be in place before the actions are triggered. Text and message answers are
// assigned, not appended, so none left from an earlier step is used here. The function returns
// void because ASSERT_TRUE needs it.
void Calculated(WindowFixture& f, testing::TempFolder& folder, const std::string& name, const std::string& text) {
  const QString path = QString::fromStdString(folder.Write(name, text));
  f.Services.FileAnswers.push_back(FileChoice{path, QString::fromStdString(name)});
  f.Services.TextAnswers = {QStringLiteral("Zinc ppm"), QStringLiteral("10"), QStringLiteral("30")};
  f.Services.MessageAnswers = {Answer::Yes};
  f.Find<QAction>(QStringLiteral("Open"))->trigger();
  f.Find<QAction>(QStringLiteral("Calculate"))->trigger();
  ASSERT_TRUE(f.State.IsCalculated);
}

// (line i, line j, half squared difference) of every pair whose distance lies in [low, high), i < j.
std::set<std::tuple<std::int64_t, std::int64_t, double>> PairsBetween(const std::vector<Place>& places, double low, double high) {
  std::set<std::tuple<std::int64_t, std::int64_t, double>> pairs;
  for (std::size_t i = 0; i < places.size(); ++i) {
    for (std::size_t j = i + 1; j < places.size(); ++j) {
      const double d = std::hypot(places[i].X - places[j].X, places[i].Y - places[j].Y);
      if (d >= low && d < high) {
        pairs.emplace(i + 1, j + 1, 0.5 * (places[i].Value - places[j].Value) * (places[i].Value - places[j].Value));
      }
    }
  }
  return pairs;
}

TEST(VariogramCloud, AClickOnAPointOfThePlotShowsThePairsOfItsBin) {
  WindowFixture f;
  testing::TempFolder folder;
  const std::vector<Place> places = PlantedSurvey();
  Calculated(f, folder, "planted.txt", Text(places));
  // Bin 2 holds the separations in [10, 20): 10 and 14.14.
  const PointDescription* point = nullptr;
  for (const PointDescription& p : f.Window->Plot()->Points()) {
    if (p.Bin == 2 && !p.Direction) point = &p;
  }
  ASSERT_NE(point, nullptr);
  QTest::mouseClick(f.Window->Plot(), Qt::LeftButton, Qt::NoModifier, point->At.toPoint());
  auto* cloud = f.Window->findChild<CloudWindow*>(QStringLiteral("VariogramCloudWindow"));
  ASSERT_NE(cloud, nullptr);
  // The cloud may still be busy after the click; qWaitFor keeps the event loop running for up to
  // 10 seconds.
  ASSERT_TRUE(QTest::qWaitFor([cloud] { return !cloud->Busy(); }, 10000));
  EXPECT_EQ(cloud->Cloud().Bin, 2);
  // A set makes the order of the cloud's pairs irrelevant, but each pair must still name its
  // smaller line first to match PairsBetween.
  std::set<std::tuple<std::int64_t, std::int64_t, double>> shown;
  const SampleSet& samples = *f.State.AnalysedSamples();
  for (const CloudPair& pair : cloud->Cloud().Pairs) {
    shown.emplace(samples.LineOf(pair.I()), samples.LineOf(pair.J()), pair.HalfSquaredDifference);
  }
  EXPECT_EQ(shown, PairsBetween(places, 10, 20));

  // A rectangle over the largest differences lists the pairs of the planted value.
  cloud->SelectRegion(QRectF(QPointF(10, 1000), QPointF(20, 1e9)));
  ASSERT_FALSE(cloud->Listed().empty());
  for (const std::size_t i : cloud->Listed()) {
    const CloudPair& pair = cloud->Cloud().Pairs[i];
    EXPECT_TRUE(samples.LineOf(pair.I()) == 13 || samples.LineOf(pair.J()) == 13);
  }
  // Four neighbours at 10 and four at 14.14 around (20, 20).
  EXPECT_EQ(cloud->Listed().size(), 8u);
  EXPECT_EQ(cloud->findChild<QTableWidget*>(QStringLiteral("CloudPairs"))->rowCount(), 8);
}

TEST(Masking, AMaskedPointIsTheAnalysisOfTheFileWithoutItAndComesBack) {
  WindowFixture f;
  testing::TempFolder folder;
  const std::vector<Place> places = PlantedSurvey();
  Calculated(f, folder, "planted.txt", Text(places));
  // A copy, since masking replaces the result in the state.
  const Variogram with_all = f.State.Result;

  f.Find<QAction>(QStringLiteral("LocationMap"))->trigger();
  auto* map = f.Window->findChild<LocationMapWindow*>(QStringLiteral("LocationMapWindow"));
  ASSERT_NE(map, nullptr);
  std::optional<std::size_t> planted;
  // SelectPoint takes an index into the points, not a line number, so the index is looked up by
  // its line.
  for (std::size_t i = 0; i < f.State.PointList().size(); ++i) {
    if (f.State.Points->LineOf(i) == 13) planted = i;
  }
  ASSERT_TRUE(planted.has_value());
  map->SelectPoint(planted);
  EXPECT_EQ(map->DescribePoint(*planted), QStringLiteral("Line 13: x 20, y 20, Zinc ppm 100"));
  f.Services.MessageAnswers = {Answer::Ok};
  map->findChild<QPushButton*>(QStringLiteral("MaskPoint"))->click();
  EXPECT_EQ(f.State.MaskedLines, (std::vector<std::int64_t>{13}));
  auto* list = map->findChild<QListWidget*>(QStringLiteral("MaskedPoints"));
  ASSERT_EQ(list->count(), 1);
  EXPECT_EQ(list->item(0)->text(), QStringLiteral("Line 13"));

  // The reference is a separate window on the shortened file. Its later line numbers are shifted,
  // which does not matter because only bins are compared.
  WindowFixture without;
  Calculated(without, folder, "without.txt", Text(places, 13));
  ASSERT_EQ(f.State.Result.Bins.size(), without.State.Result.Bins.size());
  for (std::size_t k = 1; k < f.State.Result.Bins.size(); ++k) {
    EXPECT_EQ(f.State.Result.Bins[k].PairCount, without.State.Result.Bins[k].PairCount) << k;
    EXPECT_DOUBLE_EQ(f.State.Result.Bins[k].Semivariance, without.State.Result.Bins[k].Semivariance) << k;
  }

  // Export and Copy say what was left out.
  const QString csv = QString::fromStdString((folder.Path() / "masked.csv").string());
  f.Services.SaveAnswers.push_back(csv);
  f.Find<QAction>(QStringLiteral("ExportResults"))->trigger();
  QFile file(csv);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_TRUE(file.readAll().endsWith("\nexcluded_points,lines\n1,\"13\"\n"));
  f.Find<QAction>(QStringLiteral("CopyResults"))->trigger();
  EXPECT_TRUE(QGuiApplication::clipboard()->text().endsWith(QStringLiteral("1 point left out (line 13)\n")));

  map->findChild<QPushButton*>(QStringLiteral("RestorePoints"))->click();
  EXPECT_TRUE(f.State.MaskedLines.empty());
  for (std::size_t k = 1; k < f.State.Result.Bins.size(); ++k) {
    // Exact equality here, where the comparison with the shortened file allows a few units in the
    // last place: the same points are analysed again.
    EXPECT_EQ(f.State.Result.Bins[k].Semivariance, with_all.Bins[k].Semivariance) << k;
  }

  // Another file clears the masks.
  map->SelectPoint(planted);
  map->findChild<QPushButton*>(QStringLiteral("MaskPoint"))->click();
  // Without a mask in place, the check after opening would pass for nothing.
  ASSERT_FALSE(f.State.MaskedLines.empty());
  f.Services.FileAnswers.push_back(FileChoice{QString::fromStdString(folder.Write("other.txt", Text(places))), QStringLiteral("other.txt")});
  f.Services.TextAnswers = {QStringLiteral("Zinc ppm")};
  f.Find<QAction>(QStringLiteral("Open"))->trigger();
  EXPECT_TRUE(f.State.MaskedLines.empty());
  EXPECT_EQ(list->count(), 0);
}

}  // namespace
}  // namespace kardelo
