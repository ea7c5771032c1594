// The window grows from its designed size, and its numbers fit the data.

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QSettings>
#include <QtTest/QTest>

#include "draw/Graph.h"
#include "draw/PlotDrawing.h"
#include "tests/ui/GuiTestSupport.h"
#include "ui/Twips.h"

namespace kardelo {
namespace {

using testing::WindowFixture;

QRect Geometry(const WindowFixture& f, const char* name) { return f.Find(QLatin1String(name))->geometry(); }

TEST(GrowingWindow, ThePlotGrowsTheModelRowFollowsAndTheTableTakesMoreRows) {
  WindowFixture f;
  testing::ShowFakeResults(f, 60);
  const QRect plot = Geometry(f, "VarioPlot"), model = Geometry(f, "Model"), company = Geometry(f, "Company");
  const QRect x_title = Geometry(f, "XAxisLabel");
  // 300 pixels wider and 240 taller (4,500 and 3,600 twips).
  QWidget* client = f.Find(QStringLiteral("Form1Client"));
  client->resize(client->width() + 300, client->height() + 240);
  EXPECT_EQ(Geometry(f, "VarioPlot"), plot.adjusted(0, 0, 300, 240));
  EXPECT_EQ(Geometry(f, "Model"), model.translated(0, 240));
  EXPECT_EQ(Geometry(f, "Company"), company.adjusted(0, 0, 300, 0));
  EXPECT_EQ(Geometry(f, "XAxisLabel"), x_title.translated(150, 240));
  // 3,600 twips hold 15 more rows of 240.
  EXPECT_EQ(f.Window->TableRows(), 40);
  EXPECT_TRUE(f.Shown(QStringLiteral("Bin(40)")));
  EXPECT_EQ(f.Text(QStringLiteral("Bin(40)")), QStringLiteral("400"));
  EXPECT_EQ(f.Find<QScrollBar>(QStringLiteral("TableScroll"))->maximum(), 20);
  // The axis labels spread along the larger plot: the last x label sits
  // under its right edge, the top y label by its top.
  const QRect last_x = Geometry(f, "XValue(10)"), top_y = Geometry(f, "YValue(10)");
  const QRect grown = Geometry(f, "VarioPlot");
  EXPECT_NEAR(last_x.center().x(), grown.right(), 20);
  EXPECT_NEAR(top_y.center().y(), grown.top(), 20);
  EXPECT_TRUE(testing::TextCollisions(client).isEmpty()) << testing::TextCollisions(client).join(QLatin1Char('\n')).toStdString();

  // Back to the designed size: every control where it was.
  client->resize(client->minimumSize());
  EXPECT_EQ(Geometry(f, "VarioPlot"), plot);
  EXPECT_EQ(Geometry(f, "Model"), model);
  EXPECT_EQ(f.Window->TableRows(), 25);
}

// Where a label's text is centred, as QLabel draws it (fractional).
QPointF TextCentre(const QLabel* label) {
  const QRect text = testing::TextRect(label);
  return {text.left() + text.width() / 2.0, text.top() + text.height() / 2.0};
}

TEST(GrowingWindow, EveryAxisLabelSitsOnItsGridLineAtEverySize) {
  WindowFixture f;
  testing::ShowFakeResults(f, 10);  // MaxDistance 100: x labels " 10" .. " 100"
  QWidget* client = f.Find(QStringLiteral("Form1Client"));
  const QSize designed = client->size();
  for (const QSize size : {designed, designed + QSize(300, 240), QSize(1920, 1040), QSize(1400, 700), QSize(2560, 1400)}) {
    SCOPED_TRACE(QStringLiteral("%1 x %2").arg(size.width()).arg(size.height()).toStdString());
    client->resize(size.expandedTo(designed));
    const QRect plot = f.Window->Plot()->geometry();
    QRect previous;
    for (int i = 0; i < kAxisLabels; ++i) {
      // The grid line i, from the plot's own scale, in the client's pixels.
      const QPointF line = QPointF(plot.topLeft()) + PlotToPixel(QPointF(10.0 * i, 10.0 * i), plot.size());
      const auto* x = f.Find<QLabel>(QStringLiteral("XValue(%1)").arg(i));
      const auto* y = f.Find<QLabel>(QStringLiteral("YValue(%1)").arg(i));
      ASSERT_FALSE(y->text().isEmpty());
      EXPECT_NEAR(TextCentre(y).y(), line.y(), 2.0) << "y label " << i;
      if (x->text().isEmpty()) continue;
      EXPECT_NEAR(TextCentre(x).x(), line.x(), 2.0) << "x label " << i << " '" << x->text().toStdString() << "'";
      const QRect text = testing::TextRect(x);
      if (!previous.isNull()) {
        EXPECT_LT(previous.right(), text.left()) << "x labels " << i << " and the one before";
      }
      previous = text;
    }
    EXPECT_FALSE(f.Find<QLabel>(QStringLiteral("XValue(10)"))->text().isEmpty()) << "the last label is written";
    EXPECT_TRUE(testing::TextCollisions(client).isEmpty()) << testing::TextCollisions(client).join(QLatin1Char('\n')).toStdString();
  }
}

TEST(GrowingWindow, SizeAndPlaceComeBackInTheNextSession) {
  QSettings().clear();
  QRect placed;
  {
    WindowFixture f;
    f.Window->UseSettings();
    f.Window->setGeometry(QRect(QPoint(40, 30), f.Window->size() + QSize(200, 100)));
    placed = f.Window->geometry();
    f.Window->SaveSettings();
  }
  WindowFixture f;
  f.Window->UseSettings();
  EXPECT_EQ(f.Window->size(), placed.size());
  QSettings().clear();
}

// Bin and h take the decimals the bin width needs, with a zero before the
// point, h at least three significant digits; γ keeps its pattern; an empty
// bin shows blank h and γ.
TEST(NumbersThatFitTheData, BinAndDistanceTakeTheDecimalsOfTheBinWidth) {
  const struct {
    const char* name;
    double interval;
    const char* bin1;
    const char* h1;
    const char* x_label10;
  } cases[] = {
      {"km, bin 0.2", 0.2, "0.2", "0.126", " 2"},
      {"m, bin 37", 37, "37", "23.3", " 370"},
      {"mm, bin 40,000", 40000, "40,000", "25,200", " 400000"},
      {"bin 0.25", 0.25, "0.25", "0.158", " 2.5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WindowFixture f;
    testing::FakeCalculation(f.State, 10);
    Variogram& v = f.State.Result;
    v.Grid = {c.interval, c.interval * 10, 10};
    for (int k = 1; k <= 10; ++k) {
      v.Bins[static_cast<std::size_t>(k)].BinDistance = c.interval * k;
      v.Bins[static_cast<std::size_t>(k)].MeanDistance = c.interval * (k - 0.37);
    }
    v.Bins[4].PairCount = 0;  // an empty bin
    testing::ShowResultsOfState(f);
    EXPECT_EQ(f.Text(QStringLiteral("Bin(1)")), QString::fromUtf8(c.bin1));
    EXPECT_EQ(f.Text(QStringLiteral("h(1)")), QString::fromUtf8(c.h1));
    EXPECT_EQ(f.Text(QStringLiteral("XValue(10)")), QString::fromUtf8(c.x_label10));
    EXPECT_EQ(f.Text(QStringLiteral("Num(4)")), QStringLiteral("0"));
    EXPECT_EQ(f.Text(QStringLiteral("h(4)")), QString());
    EXPECT_EQ(f.Text(QStringLiteral("Gamma(4)")), QString());
    EXPECT_EQ(f.Text(QStringLiteral("Gamma(1)")), QStringLiteral("10")) << "γ keeps its pattern";
  }
}

}  // namespace
}  // namespace kardelo
