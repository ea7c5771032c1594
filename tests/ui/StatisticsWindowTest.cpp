#include "ui/windows/StatisticsWindow.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QImage>
#include <QTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <cmath>

#include "draw/StatisticsDrawing.h"
#include "tests/support/TempFolder.h"
#include "tests/ui/GuiTestSupport.h"
#include "ui/windows/LocationMapWindow.h"
#include "ui/dialogs/PreparationDialogs.h"
#include "ui/dialogs/ImportChoice.h"
#include "ui/commands/OpenCommand.h"

namespace kardelo {
namespace {

using testing::WindowFixture;

// Five values on a line, file lines 1..5: 1, 2, 3, 4, 10. By hand: mean 4;
// deviations -3 -2 -1 0 6, squares summing to 50, so the variance with
// n - 1 is 12.5 and the standard deviation 3.5355339; CV 0.88388348; the
// central moments m2 = 10, m3 = (-27 - 8 - 1 + 0 + 216) / 5 = 36, skewness
// 36 / 10^1.5 = 1.1384200; type-7 quartiles at h = 4p: 2, 3, 4.
constexpr const char* kFive = "0 0 1\n10 0 2\n20 0 3\n30 0 4\n40 0 10\n";

// Three points crowded into one corner and one alone, values 10, 10, 10 and 1.
constexpr const char* kClustered = "0 0 10\n1 0 10\n0 1 10\n20 20 1\n";

void Open(WindowFixture& f, testing::TempFolder& folder, const char* name, const char* text) {
  const QString path = QString::fromStdString(folder.Write(name, text));
  f.Services.FileAnswers.push_back(FileChoice{path, QString::fromLatin1(name)});
  f.Services.TextAnswers.push_back(QStringLiteral("Zinc ppm"));
  f.Find<QAction>(QStringLiteral("Open"))->trigger();
}

StatisticsWindow* OpenStatistics(WindowFixture& f) {
  f.Find<QAction>(QStringLiteral("Statistics"))->trigger();
  auto* window = f.Find<StatisticsWindow>(QStringLiteral("StatisticsWindow"));
  EXPECT_NE(window, nullptr);
  if (window) {
    EXPECT_TRUE(QTest::qWaitFor([window] { return !window->Busy(); }, 10000));
  }
  return window;
}

void Settle(StatisticsWindow* window) { ASSERT_TRUE(QTest::qWaitFor([window] { return !window->Busy(); }, 10000)); }

// The summary table's row named `name`, read as a number; NaN when there is none.
double SummaryValue(const StatisticsWindow* window, const QString& name) {
  const auto* table = window->findChild<QTableWidget*>(QStringLiteral("StatisticsSummary"));
  for (int r = 0; r < table->rowCount(); ++r) {
    if (table->item(r, 0)->text() == name) return table->item(r, 1)->text().remove(QLatin1Char(',')).toDouble();
  }
  return std::nan("");
}

TEST(StatisticsWindow, OpensRightAfterOpenAsTheLocationMapDoes) {
  WindowFixture f;
  testing::TempFolder folder;
  for (const char* name : {"Statistics", "LocationMap"}) EXPECT_FALSE(f.Find<QAction>(QLatin1String(name))->isEnabled()) << name;
  Open(f, folder, "five.txt", kFive);
  ASSERT_FALSE(f.State.IsCalculated);
  for (const char* name : {"Statistics", "LocationMap"}) EXPECT_TRUE(f.Find<QAction>(QLatin1String(name))->isEnabled()) << name;
  // The map masks a point before any variogram.
  f.Find<QAction>(QStringLiteral("LocationMap"))->trigger();
  auto* map = f.Find<LocationMapWindow>(QStringLiteral("LocationMapWindow"));
  ASSERT_NE(map, nullptr);
  map->SelectPoint(0);
  auto* mask = map->findChild<QPushButton*>(QStringLiteral("MaskPoint"));
  ASSERT_TRUE(mask->isEnabled());
  mask->click();
  EXPECT_EQ(f.State.MaskedLines, (std::vector<std::int64_t>{f.State.Points->LineOf(0)}));
  // A file that gives no point leaves nothing to look at.
  Open(f, folder, "empty.txt", "");
  for (const char* name : {"Statistics", "LocationMap"}) EXPECT_FALSE(f.Find<QAction>(QLatin1String(name))->isEnabled()) << name;
}

TEST(StatisticsWindow, SummaryIsTheHandComputedOne) {
  WindowFixture f;
  testing::TempFolder folder;
  Open(f, folder, "five.txt", kFive);
  StatisticsWindow* window = OpenStatistics(f);
  ASSERT_NE(window, nullptr);
  const struct {
    const char* Row;
    double Expected;
  } rows[] = {{"Count", 5},           {"Mean", 4},           {"Variance (n - 1)", 12.5}, {"Standard deviation", 3.5355339},
              {"Coefficient of variation", 0.88388348},   {"Skewness", 1.1384200},    {"Minimum", 1},
              {"Lower quartile", 2},  {"Median", 3},         {"Upper quartile", 4},     {"Maximum", 10}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Row);
    EXPECT_NEAR(SummaryValue(window, QLatin1String(row.Row)), row.Expected, 1e-5 * std::max(1.0, row.Expected));
  }
  // No weights, no declustered rows.
  EXPECT_TRUE(std::isnan(SummaryValue(window, QStringLiteral("Declustered mean"))));
}

TEST(StatisticsWindow, HistogramBinsByTheStatedRuleAndAsEdited) {
  // Sturges: ceil(log2 5) + 1 = 4 bins of 2.25 over 1..10: {1, 2, 3}, {4}, {}, {10}.
  WindowFixture f;
  testing::TempFolder folder;
  Open(f, folder, "five.txt", kFive);
  StatisticsWindow* window = OpenStatistics(f);
  ASSERT_NE(window, nullptr);
  const auto heights = [&] { return window->HistogramShown().Heights; };
  EXPECT_EQ(window->findChild<QSpinBox*>(QStringLiteral("HistogramBins"))->value(), 4);
  EXPECT_TRUE(window->findChild<QLabel*>(QStringLiteral("HistogramRule"))->text().contains(QStringLiteral("proposes 4 bins")));
  ASSERT_EQ(heights().size(), 4u);
  const double four[] = {0.6, 0.2, 0.0, 0.2};
  for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(heights()[i], four[i], 1e-12) << i;
  EXPECT_NEAR(window->HistogramShown().Edges[1], 3.25, 1e-12);
  // Three bins of 3: {1, 2, 3}, {4}, {10}; the rule is still named.
  window->findChild<QSpinBox*>(QStringLiteral("HistogramBins"))->setValue(3);
  Settle(window);
  ASSERT_EQ(heights().size(), 3u);
  const double three[] = {0.6, 0.2, 0.2};
  for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(heights()[i], three[i], 1e-12) << i;
  EXPECT_TRUE(window->findChild<QLabel*>(QStringLiteral("HistogramRule"))->text().contains(QStringLiteral("3 chosen")));
  // Changes faster than the figures come: the last one is what is shown.
  for (const int count : {2, 7, 5}) window->findChild<QSpinBox*>(QStringLiteral("HistogramBins"))->setValue(count);
  Settle(window);
  EXPECT_EQ(heights().size(), 5u);
  EXPECT_EQ(window->findChild<QSpinBox*>(QStringLiteral("HistogramBins"))->value(), 5);
}

TEST(StatisticsWindow, HoverTellsValuesAndLinesAndAChoiceIsRingedAndMasked) {
  WindowFixture f;
  testing::TempFolder folder;
  Open(f, folder, "five.txt", kFive);
  StatisticsWindow* window = OpenStatistics(f);
  ASSERT_NE(window, nullptr);
  // Hovering the first bar, found where the drawing puts it.
  auto* view = window->findChild<QWidget*>(QStringLiteral("HistogramView"));
  const HistogramLayout layout = LayOutHistogram(QRectF(view->rect()), window->HistogramShown(), QApplication::font());
  const QPoint middle(static_cast<int>((layout.ToX(1.0) + layout.ToX(3.25)) / 2), static_cast<int>(layout.Plot.center().y()));
  QMouseEvent move(QEvent::MouseMove, middle, view->mapToGlobal(middle), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(view, &move);
  const QString told = window->findChild<QLabel*>(QStringLiteral("StatisticsInfo"))->text();
  EXPECT_TRUE(told.startsWith(QStringLiteral("Bar 1, 1 to 3.25: 3 values, 60 %"))) << told.toStdString();
  EXPECT_TRUE(told.endsWith(QStringLiteral("lines 1, 2, 3"))) << told.toStdString();
  // The probability plot's points: (i - 0.5) / 5 of the sorted values.
  ASSERT_EQ(window->ProbabilityShown().Values.size(), 5u);
  EXPECT_EQ(window->DescribeValue(4), QStringLiteral("Line 5: Zinc ppm 10, cumulative 90 %"));
  EXPECT_NEAR(window->ProbabilityShown().Scores[0], -1.2815516, 1e-6);  // qnorm(0.1)

  // A click on the bar chooses its values; they are ringed on the map.
  QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, middle);
  EXPECT_EQ(window->ChosenLines(), (std::vector<std::int64_t>{1, 2, 3}));
  auto* map = f.Find<LocationMapWindow>(QStringLiteral("LocationMapWindow"));
  ASSERT_NE(map, nullptr);
  std::vector<bool> ringed;
  for (std::size_t i = 0; i < f.State.PointList().size(); ++i) ringed.push_back(i < map->Decorations().Marked.size() && map->Decorations().Marked[i]);
  std::vector<bool> expected;
  for (std::size_t i = 0; i < f.State.PointList().size(); ++i) expected.push_back(f.State.Points->LineOf(i) <= 3);
  EXPECT_EQ(ringed, expected);
  // A rectangle of the probability plot adds the two largest (Ctrl).
  window->ChooseRegion(QRectF(QPointF(3.5, -5), QPointF(11, 5)), true);
  EXPECT_EQ(window->ChosenLines(), (std::vector<std::int64_t>{1, 2, 3, 4, 5}));
  window->ChooseRegion(QRectF(QPointF(3.5, -5), QPointF(11, 5)), false);
  EXPECT_EQ(window->ChosenLines(), (std::vector<std::int64_t>{4, 5}));

  // Masking them leaves three values, before any variogram.
  window->findChild<QPushButton*>(QStringLiteral("MaskChosenValues"))->click();
  EXPECT_EQ(f.State.MaskedLines, (std::vector<std::int64_t>{4, 5}));
  Settle(window);
  EXPECT_NEAR(SummaryValue(window, QStringLiteral("Count")), 3, 0);
  EXPECT_NEAR(SummaryValue(window, QStringLiteral("Mean")), 2, 1e-12);
  EXPECT_TRUE(window->ChosenLines().empty());
}

TEST(StatisticsWindow, CellDeclusteringByHandAndTheMinimumAndMaximumRules) {
  // Cells of 10 from the origin (0, 0), one origin: the three crowded points
  // share a cell (1/3 each), the lone one has its own (1). Declustered mean
  // (10 + 1) / 2 = 5.5, variance (4.5² + 4.5²) / 2 = 20.25. Cells of 100
  // hold everything: the plain mean 31 / 4 = 7.75.
  WindowFixture f;
  testing::TempFolder folder;
  Open(f, folder, "clustered.txt", kClustered);
  StatisticsWindow* window = OpenStatistics(f);
  ASSERT_NE(window, nullptr);
  window->findChild<QSpinBox*>(QStringLiteral("DeclusterOrigins"))->setValue(1);
  auto* size = window->findChild<QLineEdit*>(QStringLiteral("DeclusterCellSize"));
  size->setText(QStringLiteral("10"));
  QTest::keyClick(size, Qt::Key_Return);
  Settle(window);
  EXPECT_NEAR(SummaryValue(window, QStringLiteral("Declustered mean")), 5.5, 1e-9);
  EXPECT_NEAR(SummaryValue(window, QStringLiteral("Declustered variance")), 20.25, 1e-9);
  EXPECT_NEAR(SummaryValue(window, QStringLiteral("Mean")), 7.75, 1e-12);
  EXPECT_EQ(window->HistogramShown().YTitle, QStringLiteral("Declustered frequency"));
  // Points in the plan have no height to their cells.
  EXPECT_TRUE(window->findChild<QLineEdit*>(QStringLiteral("DeclusterVerticalFactor"))->isHidden());

  // The curve over sizes 10 and 100: the minimum rule takes 10, the maximum 100, and the note says which.
  window->findChild<QLineEdit*>(QStringLiteral("DeclusterSmallest"))->setText(QStringLiteral("10"));
  window->findChild<QLineEdit*>(QStringLiteral("DeclusterLargest"))->setText(QStringLiteral("100"));
  window->findChild<QSpinBox*>(QStringLiteral("DeclusterSizes"))->setValue(2);
  window->findChild<QPushButton*>(QStringLiteral("DeclusterCurve"))->click();
  Settle(window);
  ASSERT_EQ(window->CurveShown().Means.size(), 2u);
  EXPECT_NEAR(window->CurveShown().Means[0], 5.5, 1e-9);
  EXPECT_NEAR(window->CurveShown().Means[1], 7.75, 1e-9);
  EXPECT_EQ(window->Choice().CellSize, 10.0);
  const auto* note = window->findChild<QLabel*>(QStringLiteral("DeclusterChoiceNote"));
  EXPECT_TRUE(note->text().contains(QStringLiteral("minimum"))) << note->text().toStdString();
  window->findChild<QRadioButton*>(QStringLiteral("DeclusterPickMaximum"))->setChecked(true);
  Settle(window);
  EXPECT_EQ(window->Choice().CellSize, 100.0);
  EXPECT_TRUE(note->text().contains(QStringLiteral("maximum"))) << note->text().toStdString();
  EXPECT_NEAR(SummaryValue(window, QStringLiteral("Declustered mean")), 7.75, 1e-9);
}

// The drillholes of tests/core/data/drillholes.csv in 3-D: the cells are
// cuboids of the height factor, the curve keeps it, and the trend is one in
// x, y and z; the figures are kardelo-batch's (BatchDrillholesTest), from
// scripts/space-preparation-oracle.py.
TEST(StatisticsWindow, DrillholesAreDeclusteredInCuboidsAndDetrendedInXYAndZ) {
  WindowFixture f;
  const std::string path = std::string(KARDELO_SOURCE_DIR) + "/tests/core/data/drillholes.csv";
  ImportChoice choice{{1, 2, 4}, {}};
  choice.Columns.Elevation = 3;
  choice.Columns.Hole = 0;
  f.Services.ImportAnswers.push_back(choice);
  f.Services.TextAnswers = {QStringLiteral("value")};
  ASSERT_TRUE(OpenSampleFile(*f.Window, {QString::fromStdString(path), QStringLiteral("drillholes.csv")}));
  ASSERT_TRUE(f.State.Points->HasElevation());
  StatisticsWindow* window = OpenStatistics(f);
  ASSERT_NE(window, nullptr);
  auto* vertical = window->findChild<QLineEdit*>(QStringLiteral("DeclusterVerticalFactor"));
  ASSERT_TRUE(vertical);
  EXPECT_FALSE(vertical->isHidden());
  vertical->setText(QStringLiteral("0.2"));
  QTest::keyClick(vertical, Qt::Key_Return);
  auto* size = window->findChild<QLineEdit*>(QStringLiteral("DeclusterCellSize"));
  size->setText(QStringLiteral("25"));
  QTest::keyClick(size, Qt::Key_Return);
  Settle(window);
  EXPECT_EQ(window->Choice().VerticalFactor, 0.2);
  EXPECT_NEAR(SummaryValue(window, QStringLiteral("Declustered mean")), 2.218506990226652, 1e-5);
  const auto* note = window->findChild<QLabel*>(QStringLiteral("DeclusterChoiceNote"));
  EXPECT_TRUE(note->text().startsWith(QStringLiteral("Cell declustering, cells of 25 by 25 by 5 (5 origins)"))) << note->text().toStdString();
  // A factor that is no number above 0 is refused and the choice kept.
  vertical->setText(QStringLiteral("0"));
  QTest::keyClick(vertical, Qt::Key_Return);
  EXPECT_EQ(note->text(), QStringLiteral("The height factor must be a number above 0."));
  EXPECT_EQ(window->Choice().VerticalFactor, 0.2);
  vertical->setText(QStringLiteral("1"));
  QTest::keyClick(vertical, Qt::Key_Return);
  Settle(window);
  EXPECT_EQ(window->Choice().VerticalFactor, 1.0);
  // Typed without Return, the factor is the one the curve takes.
  vertical->setText(QStringLiteral("0.2"));

  // The curve over 5..100 in 20 sizes keeps the factor: its minimum at 70.
  window->findChild<QLineEdit*>(QStringLiteral("DeclusterSmallest"))->setText(QStringLiteral("5"));
  window->findChild<QLineEdit*>(QStringLiteral("DeclusterLargest"))->setText(QStringLiteral("100"));
  window->findChild<QSpinBox*>(QStringLiteral("DeclusterSizes"))->setValue(20);
  window->findChild<QPushButton*>(QStringLiteral("DeclusterCurve"))->click();
  ASSERT_TRUE(QTest::qWaitFor([window] { return window->CurveShown().Means.size() == 20 && !window->Busy(); }, 20000));
  Settle(window);
  EXPECT_NEAR(window->Choice().CellSize, 70.0, 1e-9);
  EXPECT_EQ(window->Choice().VerticalFactor, 0.2);
  EXPECT_NEAR(SummaryValue(window, QStringLiteral("Declustered mean")), 2.1812451175283836, 1e-5);

  // Used in the analysis, with the trend in x, y and z.
  window->findChild<QPushButton*>(QStringLiteral("UseDeclustering"))->click();
  EXPECT_EQ(f.State.Prepare.Declustering.VerticalFactor, 0.2);
  f.Services.TrendAnswers.push_back(TrendKind::Linear);
  f.Find<QAction>(QStringLiteral("Trend"))->trigger();
  f.Services.TextAnswers = {QStringLiteral("10"), QStringLiteral("60")};
  f.Services.MessageAnswers = {Answer::Yes};
  f.Find<QAction>(QStringLiteral("Calculate"))->trigger();
  ASSERT_TRUE(f.State.IsCalculated);
  ASSERT_TRUE(f.State.ShownTrend.has_value());
  const std::vector<double> numpy = {3.5128955155813033, -0.005027869742515576, 0.0011286496869208134, -0.01163928276736675};
  ASSERT_EQ(f.State.ShownTrend->Coefficients.size(), numpy.size());
  for (std::size_t k = 0; k < numpy.size(); ++k) EXPECT_NEAR(f.State.ShownTrend->Coefficients[k], numpy[k], 1e-9 * std::fabs(numpy[k])) << k;

  // A project keeps the cells' height: opened again, the study is the same.
  testing::TempFolder folder;
  const QString project = QString::fromStdString((folder.Path() / "holes.kardelo").string());
  f.Services.SaveAnswers.push_back(project);
  f.Find<QAction>(QStringLiteral("SaveProjectAs"))->trigger();
  ASSERT_TRUE(QFileInfo::exists(project));
  WindowFixture opened;
  opened.Services.FileAnswers.push_back(FileChoice{project, QStringLiteral("holes.kardelo")});
  opened.Find<QAction>(QStringLiteral("OpenProject"))->trigger();
  QApplication::processEvents();
  ASSERT_TRUE(opened.State.IsCalculated);
  EXPECT_EQ(opened.State.Prepare.Declustering, f.State.Prepare.Declustering);
  EXPECT_EQ(opened.State.Prepare.Declustering.VerticalFactor, 0.2);
  ASSERT_TRUE(opened.State.ShownTrend.has_value());
  for (std::size_t k = 0; k < numpy.size(); ++k) EXPECT_NEAR(opened.State.ShownTrend->Coefficients[k], numpy[k], 1e-9 * std::fabs(numpy[k])) << k;
  StatisticsWindow* reopened = OpenStatistics(opened);
  ASSERT_NE(reopened, nullptr);
  EXPECT_EQ(reopened->findChild<QLineEdit*>(QStringLiteral("DeclusterVerticalFactor"))->text(), QStringLiteral("0.2"));
}

TEST(StatisticsWindow, PolygonalWeightsAreTheAreasNearestEachPoint) {
  // Four corners of a 2 x 2 square with 0 and its centre with 10: within the
  // points' rectangle the centre is nearest in the diamond |x-1| + |y-1| <= 1
  // (area 2), each corner in a triangle of area 1/2. Declustered mean
  // 2 x 10 / 4 = 5, variance (4 x 0.5 x 25 + 2 x 25) / 4 = 25.
  WindowFixture f;
  testing::TempFolder folder;
  Open(f, folder, "square.txt", "0 0 0\n2 0 0\n0 2 0\n2 2 0\n1 1 10\n");
  StatisticsWindow* window = OpenStatistics(f);
  ASSERT_NE(window, nullptr);
  auto* method = window->findChild<QComboBox*>(QStringLiteral("DeclusterMethod"));
  const int polygon = method->findData(static_cast<int>(DeclusteringMethod::Polygon));
  ASSERT_GE(polygon, 0);
  method->setCurrentIndex(polygon);
  emit method->activated(polygon);
  Settle(window);
  EXPECT_EQ(window->Choice().Method, DeclusteringMethod::Polygon);
  EXPECT_NEAR(SummaryValue(window, QStringLiteral("Mean")), 2, 1e-12);
  EXPECT_NEAR(SummaryValue(window, QStringLiteral("Declustered mean")), 5, 1e-6);
  EXPECT_NEAR(SummaryValue(window, QStringLiteral("Declustered variance")), 25, 1e-6);
}

TEST(StatisticsWindow, ChosenWeightsFlowIntoTheCalculationAndItsReferenceVariance) {
  WindowFixture f;
  testing::TempFolder folder;
  Open(f, folder, "clustered.txt", kClustered);
  f.Services.TextAnswers = {QStringLiteral("10"), QStringLiteral("40")};
  f.Services.MessageAnswers = {Answer::Yes};
  f.Find<QAction>(QStringLiteral("Calculate"))->trigger();
  ASSERT_TRUE(f.State.IsCalculated);
  EXPECT_FALSE(f.State.ShownDeclusteredVariance.has_value());
  StatisticsWindow* window = OpenStatistics(f);
  ASSERT_NE(window, nullptr);
  window->findChild<QSpinBox*>(QStringLiteral("DeclusterOrigins"))->setValue(1);
  auto* size = window->findChild<QLineEdit*>(QStringLiteral("DeclusterCellSize"));
  size->setText(QStringLiteral("10"));
  QTest::keyClick(size, Qt::Key_Return);
  Settle(window);
  window->findChild<QPushButton*>(QStringLiteral("UseDeclustering"))->click();
  EXPECT_EQ(f.State.Prepare.Declustering.Method, DeclusteringMethod::Cell);
  EXPECT_EQ(f.State.Prepare.Declustering.CellSize, 10.0);
  // The shown variogram was calculated again with them: the sill to expect is the declustered variance.
  ASSERT_TRUE(f.State.ShownDeclusteredVariance.has_value());
  EXPECT_NEAR(*f.State.ShownDeclusteredVariance, 20.25, 1e-9);
  EXPECT_TRUE(window->findChild<QLabel*>(QStringLiteral("DeclusterInUse"))->text().contains(QStringLiteral("cell declustering")));
}

TEST(StatisticsWindow, ChosenWeightsWeighTheNormalScores) {
  // Cells of 10, one origin: weights 2/3 for each crowded 10 and 2 for the
  // lone 1, totals 2 and 2 of 4. The 1 is at the middle of its step,
  // p = 1 / 4, the 10s at (2 + 1) / 4: scores qnorm(0.25) = -0.6744898 and
  // qnorm(0.75) = 0.6744898 (unweighted they would be qnorm(1/8) and
  // qnorm(5/8)). Their declustered variance: 0.6744898² = 0.4549364.
  WindowFixture f;
  testing::TempFolder folder;
  Open(f, folder, "clustered.txt", kClustered);
  StatisticsWindow* window = OpenStatistics(f);
  ASSERT_NE(window, nullptr);
  window->findChild<QSpinBox*>(QStringLiteral("DeclusterOrigins"))->setValue(1);
  auto* size = window->findChild<QLineEdit*>(QStringLiteral("DeclusterCellSize"));
  size->setText(QStringLiteral("10"));
  QTest::keyClick(size, Qt::Key_Return);
  Settle(window);
  window->findChild<QPushButton*>(QStringLiteral("UseDeclustering"))->click();
  f.State.Prepare.Transform = ValueTransform{TransformKind::NormalScores, 0};
  f.Services.TextAnswers = {QStringLiteral("10"), QStringLiteral("40")};
  f.Services.MessageAnswers = {Answer::Yes};
  f.Find<QAction>(QStringLiteral("Calculate"))->trigger();
  ASSERT_TRUE(f.State.IsCalculated);
  ASSERT_TRUE(f.State.Analysed);
  for (std::size_t i = 0; i < f.State.Analysed->Points.size(); ++i) {
    const double expected = f.State.Points->Points[i].Value == 1.0 ? -0.6744898 : 0.6744898;
    EXPECT_NEAR(f.State.Analysed->Points[i].Value, expected, 1e-6) << i;
  }
  ASSERT_TRUE(f.State.ShownDeclusteredVariance.has_value());
  EXPECT_NEAR(*f.State.ShownDeclusteredVariance, 0.4549364, 1e-6);
}

TEST(StatisticsWindow, AnotherFileLeavesNothingOfTheOldOne) {
  WindowFixture f;
  testing::TempFolder folder;
  Open(f, folder, "five.txt", kFive);
  StatisticsWindow* window = OpenStatistics(f);
  ASSERT_NE(window, nullptr);
  window->ChooseBar(0, false);
  ASSERT_FALSE(window->ChosenLines().empty());
  // Old figures must not be shown under the new file's name while the new ones are made.
  bool stale = false;
  QObject::connect(f.Window.get(), &MainWindow::DataTaken, window, [&] {
    stale = window->Summary().has_value() || !window->HistogramShown().Heights.empty() || !window->ChosenLines().empty();
  });
  Open(f, folder, "clustered.txt", kClustered);
  EXPECT_FALSE(stale);
  Settle(window);
  EXPECT_NEAR(SummaryValue(window, QStringLiteral("Count")), 4, 0);
  EXPECT_NEAR(SummaryValue(window, QStringLiteral("Mean")), 7.75, 1e-12);
  EXPECT_TRUE(window->ChosenLines().empty());
  EXPECT_TRUE(window->CurveShown().Means.empty());
  auto* map = f.Find<LocationMapWindow>(QStringLiteral("LocationMapWindow"));
  ASSERT_NE(map, nullptr);
  EXPECT_TRUE(map->Decorations().Marked.empty());
}

TEST(StatisticsWindow, RefusalsAreSaidAndLeaveTheFiguresAsTheyWere) {
  WindowFixture f;
  testing::TempFolder folder;
  Open(f, folder, "zero.txt", "0 0 0\n10 0 2\n20 0 3\n30 0 4\n40 0 10\n");
  StatisticsWindow* window = OpenStatistics(f);
  ASSERT_NE(window, nullptr);
  const auto* info = window->findChild<QLabel*>(QStringLiteral("StatisticsInfo"));
  // A value of 0 has no logarithm: the histogram stays linear and says why.
  window->findChild<QCheckBox*>(QStringLiteral("HistogramLog"))->setChecked(true);
  Settle(window);
  EXPECT_TRUE(info->text().startsWith(QStringLiteral("No log scale: "))) << info->text().toStdString();
  EXPECT_FALSE(window->HistogramShown().LogAxis);
  ASSERT_EQ(window->HistogramShown().Edges.size(), 4u + 1);  // Sturges for 5 values
  EXPECT_EQ(window->HistogramShown().Edges.front(), 0.0);
  // Cell sizes that are no sizes: said, and no curve started.
  window->findChild<QLineEdit*>(QStringLiteral("DeclusterSmallest"))->setText(QStringLiteral("abc"));
  window->findChild<QPushButton*>(QStringLiteral("DeclusterCurve"))->click();
  EXPECT_FALSE(window->Busy());
  EXPECT_TRUE(window->findChild<QLabel*>(QStringLiteral("DeclusterChoiceNote"))->text().startsWith(QStringLiteral("The cell sizes must be numbers")));
  auto* size = window->findChild<QLineEdit*>(QStringLiteral("DeclusterCellSize"));
  size->setText(QStringLiteral("-5"));
  QTest::keyClick(size, Qt::Key_Return);
  EXPECT_EQ(window->Choice().Method, DeclusteringMethod::None);
  // Beyond the memory a view may take (5 values of about 160 bytes each against 100 bytes): said, nothing computed.
  f.Window->Engine().MemoryLimit = 100;
  SetMaskedLines(*f.Window, {5}, true);
  EXPECT_FALSE(window->Busy());
  EXPECT_TRUE(info->text().contains(QStringLiteral("more than the"))) << info->text().toStdString();
  EXPECT_FALSE(window->Summary().has_value()) << "no figures of values no longer analysed";
  EXPECT_TRUE(window->HistogramShown().Heights.empty());
}

// The map keeps its points in an image: another file of as many points, a
// mask and a mark must still be painted.
TEST(LocationMap, PaintsEveryChangeOverItsKeptImage) {
  WindowFixture f;
  testing::TempFolder folder;
  Open(f, folder, "five.txt", kFive);
  LocationMapWindow* map = ShowLocationMap(*f.Window);
  auto* view = map->findChild<QWidget*>(QStringLiteral("LocationView"));
  const QImage first = view->grab().toImage();
  map->MarkPoints(std::vector<bool>(f.State.PointList().size(), true));
  const QImage marked = view->grab().toImage();
  EXPECT_NE(marked, first);
  map->MarkPoints({});
  EXPECT_EQ(view->grab().toImage(), first);
  SetMaskedLines(*f.Window, {5}, true);
  EXPECT_NE(view->grab().toImage(), first);
  Open(f, folder, "other.txt", "0 0 1\n10 10 2\n20 0 3\n30 10 4\n40 0 10\n");
  EXPECT_NE(view->grab().toImage(), first);
}

TEST(StatisticsWindow, ClosesWithEscAndCtrlW) {
  WindowFixture f;
  testing::TempFolder folder;
  Open(f, folder, "five.txt", kFive);
  for (const QKeyCombination keys : {QKeyCombination(Qt::Key_Escape), QKeyCombination(Qt::ControlModifier, Qt::Key_W)}) {
    StatisticsWindow* window = OpenStatistics(f);
    ASSERT_NE(window, nullptr);
    QApplication::setActiveWindow(window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QWidget* target = window->focusWidget() ? window->focusWidget() : window;
    QTest::keyClick(target, keys.key(), keys.keyboardModifiers());
    EXPECT_FALSE(window->isVisible());
  }
}

// Analysis > Transform offers normal scores, and gives them back when chosen
// (and offers them checked when they are the current choice).
TEST(TransformDialog, OffersNormalScores) {
  WindowFixture f;
  for (const TransformKind current : {TransformKind::None, TransformKind::NormalScores}) {
    bool checked = false;
    QTimer::singleShot(0, [&] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QDialog*>(w);
        if (!dialog || w->objectName() != QStringLiteral("TransformDialog") || !w->isVisible()) continue;
        auto* scores = dialog->findChild<QRadioButton*>(QStringLiteral("TransformNormalScores"));
        if (!scores) return dialog->reject();
        checked = scores->isChecked();
        scores->click();
        dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
      }
    });
    const std::optional<ValueTransform> chosen = RunTransformDialog(f.Window.get(), {current, 0});
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(chosen->Kind, TransformKind::NormalScores);
    EXPECT_EQ(checked, current == TransformKind::NormalScores);
  }
}

}  // namespace
}  // namespace kardelo
