/*
 * Drives the variogram map through a whole main window with scripted answers instead of real
 * dialogs. Each test puts its answers in place, triggers Open and Calculate on a four-point square
 * small enough to check by hand, then opens the map and waits until it is no longer busy. From
 * there the tests hover, click, press keys, load another file or save, and read the outcome from
 * the map's label, its decorations, the shared state or the written files. Answers have to be in
 * place before the action that asks for them.
 */
#include "ui/windows/VariogramMapWindow.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>

#include "draw/MapDrawing.h"
#include "tests/support/TempFolder.h"
#include "tests/ui/GuiTestSupport.h"

namespace kardelo {
namespace {

using testing::WindowFixture;

// Four points on the corners of a 10 x 10 square. By hand, for cells 10 wide:
//   lag (10, 0):   (0,0)->(10,0) and (0,10)->(10,10): 2 pairs, ((3-1)² + (6-2)²) / (2·2) = 5
//   lag (10, 10):  (0,0)->(10,10): 1 pair, (6-1)² / 2 = 12.5
//   lag (-10, 10): (10,0)->(0,10): 1 pair, (2-3)² / 2 = 0.5
const char kSquare[] = "0 0 1\n10 0 3\n0 10 2\n10 10 6\n";

// Opens `text` as a file and calculates with bin 10, max 20 and `options`.
void Calculated(WindowFixture& f, testing::TempFolder& folder, const char* text, const VariogramOptions& options = {}) {
  // Directions are set before the file is opened, so the one calculation below already uses them.
  f.Services.DirectionAnswers.push_back(options);
  f.Find<QAction>(QStringLiteral("Directions"))->trigger();
  const QString path = QString::fromStdString(folder.Write("square.txt", text));
  f.Services.FileAnswers.push_back(FileChoice{path, QStringLiteral("square.txt")});
  // Open takes the first text as the name of the values; Calculate takes the other two as bin
  // interval and maximum distance, and the Yes below confirms them.
  f.Services.TextAnswers = {QStringLiteral("Zinc ppm"), QStringLiteral("10"), QStringLiteral("20")};
  f.Services.MessageAnswers = {Answer::Yes};
  f.Find<QAction>(QStringLiteral("Open"))->trigger();
  f.Find<QAction>(QStringLiteral("Calculate"))->trigger();
  // A failed ASSERT here leaves only this helper, not the test that called it.
  ASSERT_TRUE(f.State.IsCalculated);
}

VariogramMapWindow* OpenMap(WindowFixture& f) {
  QAction* item = f.Find<QAction>(QStringLiteral("VariogramMap"));
  EXPECT_TRUE(item->isEnabled());
  item->trigger();
  auto* map = f.Window->findChild<VariogramMapWindow*>(QStringLiteral("VariogramMapWindow"));
  EXPECT_NE(map, nullptr);
  // EXPECT does not stop the function, so the null case is skipped here and each caller asserts
  // the pointer. qWaitFor keeps handling events while it waits, for at most 10 seconds, so work
  // that reports back through the event loop can finish.
  if (map) {
    EXPECT_TRUE(QTest::qWaitFor([map] { return !map->Busy(); }, 10000));
  }
  return map;
}

// The pixel of the view at the centre of lag (dx, dy).
QPoint PixelOfLag(const VariogramMapWindow& map, QPointF lag) {
  const QWidget* view = map.findChild<QWidget*>(QStringLiteral("MapView"));
  // Laid out afresh from the view's present size on every call, so a pixel is valid only until the
  // view is resized.
  const QRectF cells = LayOutMap(QRectF(view->rect()), QApplication::font()).Cells;
  // The half cell takes in the outer half of the last cell: 2 lags of 10 reach 25, so lag 10 lies
  // 10 / 25 = 0.4 of the half width from the centre. Pixel y grows downwards, hence the minus for
  // dy below.
  const double reach = (map.Map().Grid.Lags + 0.5) * map.Map().Grid.CellSize;
  return QPointF(cells.center().x() + lag.x() / reach * cells.width() / 2, cells.center().y() - lag.y() / reach * cells.height() / 2)
      .toPoint();
}

QString HoverText(VariogramMapWindow& map, QPointF lag) {
  QWidget* view = map.findChild<QWidget*>(QStringLiteral("MapView"));
  const QPoint pixel = PixelOfLag(map, lag);
  QMouseEvent move(QEvent::MouseMove, pixel, view->mapToGlobal(pixel), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  // sendEvent returns after the view has handled the move, so the label can be read at once.
  QApplication::sendEvent(view, &move);
  return map.findChild<QLabel*>(QStringLiteral("MapCellInfo"))->text();
}

TEST(VariogramMapWindow, HoveringACellTellsItsLagPairsAndSemivariance) {
  WindowFixture f;
  testing::TempFolder folder;
  EXPECT_FALSE(f.Find<QAction>(QStringLiteral("VariogramMap"))->isEnabled()) << "no variogram, no map";
  Calculated(f, folder, kSquare);
  VariogramMapWindow* map = OpenMap(f);
  ASSERT_NE(map, nullptr);
  EXPECT_TRUE(map->isVisible());
  EXPECT_EQ(map->Map().Grid.CellSize, 10.0);
  EXPECT_EQ(map->Map().Grid.Lags, 2);
  f.Window->show();
  map->show();
  // Opposite lags share one axis and its pairs, so (-10, 0) reads azimuth 90 like (10, 0).
  // Azimuths run clockwise from north within a half turn: (-10, 10) lies at -45, given as 135. No
  // two points are 20 apart in x, so the last case has no pairs and its text ends without a
  // semivariance.
  const struct {
    QPointF Lag;
    const char* Text;
  } cases[] = {
      {{10, 0}, "dx 10, dy 0 (azimuth 90\u00B0): 2 pairs, \u03B3 5"},
      {{-10, 0}, "dx -10, dy 0 (azimuth 90\u00B0): 2 pairs, \u03B3 5"},
      {{10, 10}, "dx 10, dy 10 (azimuth 45\u00B0): 1 pair, \u03B3 12.5"},
      {{-10, 10}, "dx -10, dy 10 (azimuth 135\u00B0): 1 pair, \u03B3 0.5"},
      {{20, 10}, "dx 20, dy 10 (azimuth 63.4\u00B0): 0 pairs"},
  };
  for (const auto& c : cases) EXPECT_EQ(HoverText(*map, c.Lag).toStdString(), std::string(c.Text));
}

TEST(VariogramMapWindow, ClickingTheMapTakesItsAxisAndTheOneAtRightAnglesKeepingTheTolerance) {
  WindowFixture f;
  testing::TempFolder folder;
  VariogramOptions options;
  options.Tolerance = 30;
  Calculated(f, folder, kSquare, options);
  VariogramMapWindow* map = OpenMap(f);
  ASSERT_NE(map, nullptr);
  QWidget* view = map->findChild<QWidget*>(QStringLiteral("MapView"));
  f.Services.MessageAnswers = {Answer::Ok};
  // Lag (-10, 10) has azimuth 135; the axis at right angles is 135 + 90 - 180 = 45. The checks
  // follow without a wait, so the new calculation must be complete when the click returns.
  QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, PixelOfLag(*map, {-10, 10}));
  EXPECT_EQ(f.State.Result.Options.Azimuths, (std::vector<double>{135, 45}));
  EXPECT_EQ(f.State.Result.Options.Tolerance, 30);
  EXPECT_EQ(f.State.Result.Grid.BinInterval, 10) << "the shown bins are kept";
  EXPECT_EQ(f.State.Result.Grid.MaxDistance, 20);
  EXPECT_EQ(map->Decorations().Azimuths, (std::vector<double>{135, 45})) << "the sectors follow";
  // The centre cell has no axis: a click there changes nothing.
  QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, PixelOfLag(*map, {0, 0}));
  EXPECT_EQ(f.State.Result.Options.Azimuths, (std::vector<double>{135, 45}));
}

// From the keyboard, as with the mouse: the arrows move a cell frame (from
// one cell east of the origin), the line under the map tells the cell, and
// Enter takes its axis.
TEST(VariogramMapWindow, TheKeyboardMovesACellAndEnterTakesItsAxis) {
  WindowFixture f;
  testing::TempFolder folder;
  Calculated(f, folder, kSquare);
  VariogramMapWindow* map = OpenMap(f);
  ASSERT_NE(map, nullptr);
  // A widget gets the keyboard focus only in the active window, so activation is awaited before
  // setFocus.
  QApplication::setActiveWindow(map);
  ASSERT_TRUE(QTest::qWaitForWindowActive(map));
  QWidget* view = map->findChild<QWidget*>(QStringLiteral("MapView"));
  view->setFocus();
  const QLabel* info = map->findChild<QLabel*>(QStringLiteral("MapCellInfo"));
  EXPECT_EQ(info->text().toStdString(), "dx 10, dy 0 (azimuth 90\u00B0): 2 pairs, \u03B3 5");
  // From cell (1, 0), two steps left and one up lead to (-1, 1). CursorCell counts cells, while
  // the label gives distances.
  for (const Qt::Key key : {Qt::Key_Left, Qt::Key_Left, Qt::Key_Up}) QTest::keyClick(view, key);
  EXPECT_EQ(map->Decorations().CursorCell, (std::pair{-1, 1}));
  EXPECT_EQ(info->text().toStdString(), "dx -10, dy 10 (azimuth 135\u00B0): 1 pair, \u03B3 0.5");
  // The frame stops at the map's edge (two lags each way).
  for (int i = 0; i < 5; ++i) QTest::keyClick(view, Qt::Key_Up);
  EXPECT_EQ(map->Decorations().CursorCell, (std::pair{-1, 2}));
  // Back to row 1, so that Enter takes lag (-10, 10) with azimuth 135; row 2 would give about
  // 153.4.
  QTest::keyClick(view, Qt::Key_Down);
  f.Services.MessageAnswers = {Answer::Ok};
  QTest::keyClick(view, Qt::Key_Return);
  EXPECT_EQ(f.State.Result.Options.Azimuths, (std::vector<double>{135, 45}));
}

TEST(VariogramMapWindow, AnotherFileTakesTheMapAway) {
  WindowFixture f;
  testing::TempFolder folder;
  Calculated(f, folder, kSquare);
  VariogramMapWindow* map = OpenMap(f);
  ASSERT_NE(map, nullptr);
  // Makes the check for an empty map below meaningful.
  ASSERT_FALSE(map->Map().Cells.empty());
  f.Services.FileAnswers.push_back(FileChoice{QString::fromStdString(folder.Write("other.txt", "0 0 1\n5 5 2\n")), QStringLiteral("other.txt")});
  // One text is enough, as only Open runs; without Calculate the new file has no variogram, so the
  // map's menu item must be disabled again.
  f.Services.TextAnswers = {QStringLiteral("Copper %")};
  f.Find<QAction>(QStringLiteral("Open"))->trigger();
  EXPECT_TRUE(map->Map().Cells.empty());
  EXPECT_FALSE(map->findChild<QPushButton*>(QStringLiteral("SaveMap"))->isEnabled());
  EXPECT_FALSE(f.Find<QAction>(QStringLiteral("VariogramMap"))->isEnabled());
}

TEST(VariogramMapWindow, SaveMapWritesPngSvgAndPdf) {
  WindowFixture f;
  testing::TempFolder folder;
  Calculated(f, folder, kSquare);
  VariogramMapWindow* map = OpenMap(f);
  ASSERT_NE(map, nullptr);
  const struct {
    const char* Name;
    // The bytes each format begins with. The hex escape in the PNG entry ends before the P, which
    // is no hex digit.
    QByteArray Start;
  } files[] = {{"map.png", "\x89PNG"}, {"map.svg", "<?xml"}, {"map.pdf", "%PDF"}};
  for (const auto& file : files) {
    const QString path = QString::fromStdString((folder.Path() / file.Name).string());
    // One answer for each click; the file is read straight after it, so saving must be finished
    // when click returns.
    f.Services.GraphFileAnswers.push_back(GraphFileChoice{path, 2});
    map->findChild<QPushButton*>(QStringLiteral("SaveMap"))->click();
    QFile written(path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly)) << file.Name;
    EXPECT_TRUE(written.readAll().startsWith(file.Start)) << file.Name;
  }
  EXPECT_EQ(f.Services.CallsOf(QStringLiteral("FileSaved")).size(), 3u);
}

}  // namespace
}  // namespace kardelo
