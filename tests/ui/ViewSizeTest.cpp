// Every view window fits a 1280 x 1024 screen at twice the size
// (QT_SCALE_FACTOR=2): its smallest size, in the device-independent pixels
// that the layouts measure, is at most 640 x 512 less room for the window
// manager's frame, so that nothing runs off the screen. At that scale each
// font and each fixed minimum in these pixels is the one measured here.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QTest>

#include "tests/support/TempFolder.h"
#include "tests/ui/GuiTestSupport.h"
#include "ui/windows/CloudWindow.h"
#include "ui/windows/CrossValidationWindow.h"
#include "ui/windows/LocationMapWindow.h"
#include "ui/windows/StatisticsWindow.h"
#include "ui/windows/VariablesWindow.h"
#include "ui/windows/VariogramMapWindow.h"
#include "ui/commands/OpenCommand.h"
#include "ui/dialogs/ImportChoice.h"

namespace kardelo {
namespace {

using testing::WindowFixture;

// 1280 x 1024 at scale 2, less a title bar and borders of 30 and 10 pixels
// (at scale 2 too).
constexpr int kRoomWidth = 1280 / 2 - 10;
constexpr int kRoomHeight = 1024 / 2 - 30;

TEST(ViewSize, EveryViewFitsA1280By1024ScreenAtTwiceTheSize) {
  WindowFixture f;
  testing::TempFolder folder;
  // A few points of two values, calculated, so that every view opens.
  const std::string path =
      folder.Write("metals.csv", "x,y,Cd,Ni\n0,0,1,3\n3,4,4,1\n6,8,7,2\n10,1,2,5\n4,9,3,4\n8,5,6,6\n1,7,5,2\n9,9,2,3\n");
  f.Services.ImportAnswers.push_back(ImportChoice{{0, 1, 2, std::nullopt, {3}}, {}});
  f.Services.TextAnswers = {QStringLiteral("Metals"), QStringLiteral("2"), QStringLiteral("12")};
  f.Services.MessageAnswers = {Answer::Yes};
  ASSERT_TRUE(OpenSampleFile(*f.Window, FileChoice{QString::fromStdString(path), QStringLiteral("metals.csv")}));
  f.Find<QAction>(QStringLiteral("Calculate"))->trigger();
  ASSERT_TRUE(f.State.IsCalculated);
  const struct {
    const char* Action;
    const char* Window;
  } views[] = {
      {"Statistics", "StatisticsWindow"},     {"Variables", "VariablesWindow"},         {"VariogramMap", "VariogramMapWindow"},
      {"VariogramCloud", "VariogramCloudWindow"}, {"LocationMap", "LocationMapWindow"}, {"CrossValidate", "CrossValidationWindow"},
  };
  for (const auto& v : views) {
    SCOPED_TRACE(v.Window);
    QAction* action = f.Find<QAction>(QLatin1String(v.Action));
    ASSERT_TRUE(action->isEnabled());
    action->trigger();
    QApplication::processEvents();
    auto* window = f.Window->findChild<QWidget*>(QLatin1String(v.Window));
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(window->isWindow());
    window->adjustSize();
    const QSize smallest = window->minimumSizeHint().expandedTo(window->minimumSize());
    EXPECT_LE(smallest.width(), kRoomWidth) << smallest.width() << " x " << smallest.height();
    EXPECT_LE(smallest.height(), kRoomHeight) << smallest.width() << " x " << smallest.height();
    window->close();
  }
}

}  // namespace
}  // namespace kardelo
