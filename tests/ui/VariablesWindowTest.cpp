#include "ui/windows/VariablesWindow.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QTest>
#include <cstdio>
#include <filesystem>
#include <map>

#include "report/ReportPrinter.h"
#include "report/VariogramReport.h"
#include "tests/support/RecordingSink.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempFolder.h"
#include "tests/ui/GuiTestSupport.h"
#include "core/reading/TableReader.h"
#include "ui/commands/OpenCommand.h"
#include "ui/commands/PrintCommand.h"
#include "ui/dialogs/ImportDialog.h"
#include "ui/windows/CrossValidationWindow.h"
#include "ui/windows/CrossVariogramWindow.h"
#include "draw/PlotDrawing.h"
#include "ui/windows/LiveBinning.h"

namespace kardelo {
namespace {

using testing::WindowFixture;

// Three points 5 apart in a row; Ni is missing at the third. Bin 5, max 10:
//   Cd: pairs 1-2 and 2-3, (9 + 9) / 4 = 4.5; Ni: pair 1-2, 16 / 2 = 8;
//   Cd x Ni: pair 1-2 alone, (1 - 4)(3 + 1) / 2 = -6.
const char kTable[] = "x,y,Cd,Ni\n0,0,1,3\n3,4,4,-1\n6,8,7,NA\n";

FileChoice Choice(const std::string& path) {
  return {QString::fromStdString(path), QString::fromStdString(std::filesystem::path(path).filename().string())};
}

// Opens the table with Ni as a further value and calculates with bin 5, max 10.
void OpenAndCalculate(WindowFixture& f, const std::string& path) {
  f.Services.ImportAnswers.push_back(ImportChoice{{0, 1, 2, std::nullopt, {3}}, {}});
  f.Services.TextAnswers = {QStringLiteral("Metals"), QStringLiteral("5"), QStringLiteral("10")};
  f.Services.MessageAnswers = {Answer::Yes};
  ASSERT_TRUE(OpenSampleFile(*f.Window, Choice(path)));
  ASSERT_EQ(f.State.Points->VariableCount(), 2u);
  f.Find<QAction>(QStringLiteral("Calculate"))->trigger();
  ASSERT_TRUE(f.State.IsCalculated);
}

VariablesWindow* OpenVariables(WindowFixture& f) {
  QAction* item = f.Find<QAction>(QStringLiteral("Variables"));
  EXPECT_TRUE(item->isEnabled());
  item->trigger();
  auto* view = f.Window->findChild<VariablesWindow*>(QStringLiteral("VariablesWindow"));
  EXPECT_NE(view, nullptr);
  if (view) {
    EXPECT_TRUE(QTest::qWaitFor([view] { return !view->Busy(); }, 10000));
  }
  return view;
}

TEST(VariablesWindow, ShowsEveryVariogramAndAClickOpensOneInTheMainPlot) {
  testing::TempFolder folder;
  const std::string path = folder.Write("metals.csv", kTable);
  WindowFixture f;
  EXPECT_FALSE(f.Find<QAction>(QStringLiteral("Variables"))->isEnabled()) << "no variogram, no matrix";
  OpenAndCalculate(f, path);
  VariablesWindow* view = OpenVariables(f);
  ASSERT_NE(view, nullptr);
  const MultiVariogram& matrix = view->Matrix();
  ASSERT_EQ(matrix.Pairs.size(), 3u);
  const struct {
    std::size_t First, Second;
    std::int64_t Pairs;
    double Gamma;
  } expected[] = {{0, 0, 2, 4.5}, {1, 1, 1, 8.0}, {0, 1, 1, -6.0}};
  for (const auto& e : expected) {
    const VariablePairVariogram* pair = matrix.Find(e.First, e.Second);
    ASSERT_NE(pair, nullptr);
    EXPECT_EQ(pair->Result.Bins[2].PairCount, e.Pairs);
    EXPECT_DOUBLE_EQ(pair->Result.Bins[2].Semivariance, e.Gamma);
  }
  const QString status = view->findChild<QLabel*>(QStringLiteral("VariablesStatus"))->text();
  EXPECT_TRUE(status.contains(QStringLiteral("2 variables"))) << status.toStdString();
  EXPECT_TRUE(status.contains(QStringLiteral("Cd x Ni: 1 pair"))) << status.toStdString();

  // Below the diagonal there is no plot; a click on the cross-variogram
  // leaves the main window with its variable (its fit, exports and report
  // would take the cross-variogram for one variable's) and opens it in a
  // view of its own.
  QWidget* plots = view->findChild<QWidget*>(QStringLiteral("VariablesView"));
  ASSERT_NE(plots, nullptr);
  EXPECT_FALSE(view->CellAt(view->CellRect(1, 0).center()).has_value());
  const double cdGamma = f.State.Result.Bins[2].Semivariance;
  QTest::mouseClick(plots, Qt::LeftButton, Qt::NoModifier, view->CellRect(0, 1).center().toPoint());
  EXPECT_DOUBLE_EQ(f.State.Result.Bins[2].Semivariance, cdGamma);
  EXPECT_DOUBLE_EQ(cdGamma, 4.5);
  ASSERT_NE(view->CrossView(), nullptr);
  EXPECT_TRUE(view->CrossView()->isVisible());
  // And Ni's own variogram, of the points where Ni is measured.
  QTest::mouseClick(plots, Qt::LeftButton, Qt::NoModifier, view->CellRect(1, 1).center().toPoint());
  EXPECT_DOUBLE_EQ(f.State.Result.Bins[2].Semivariance, 8.0);
  EXPECT_EQ(f.State.AnalysedSamples()->size(), 2u);
  EXPECT_EQ(f.State.AnalysedSamples()->Points[1].Value, -1.0);
}

// A row without the first value still holds the others: the matrix takes
// it, as the batch command does (SelectVariables), while the main variogram
// keeps the rows of the first. Bin 5, max 10, three points 5 apart:
//   Cd (rows 1, 2): (1 - 4)² / 2 = 4.5, one pair, in the matrix and the main plot;
//   Ni (rows 1, 2, 3): (16 + 36) / 4 = 13, two pairs (8 and one pair without row 3);
//   Cd x Ni: pair 1-2 alone, -6.
TEST(VariablesWindow, TakesTheRowsOfAnyVariableAsTheBatchDoes) {
  testing::TempFolder folder;
  WindowFixture f;
  OpenAndCalculate(f, folder.Write("metals.csv", "x,y,Cd,Ni\n0,0,1,3\n3,4,4,-1\n6,8,NA,5\n"));
  EXPECT_EQ(f.State.Points->size(), 2u) << "the main variogram keeps the rows of Cd";
  EXPECT_EQ(f.State.Result.Bins[2].PairCount, 1);
  EXPECT_DOUBLE_EQ(f.State.Result.Bins[2].Semivariance, 4.5);
  VariablesWindow* view = OpenVariables(f);
  ASSERT_NE(view, nullptr);
  const MultiVariogram& matrix = view->Matrix();
  const struct {
    std::size_t First, Second;
    std::int64_t Pairs;
    double Gamma;
  } expected[] = {{0, 0, 1, 4.5}, {1, 1, 2, 13.0}, {0, 1, 1, -6.0}};
  for (const auto& e : expected) {
    const VariablePairVariogram* pair = matrix.Find(e.First, e.Second);
    ASSERT_NE(pair, nullptr);
    EXPECT_EQ(pair->Result.Bins[2].PairCount, e.Pairs) << e.First << e.Second;
    EXPECT_DOUBLE_EQ(pair->Result.Bins[2].Semivariance, e.Gamma) << e.First << e.Second;
  }
  // Ni's own variogram in the main window: its three points.
  QWidget* plots = view->findChild<QWidget*>(QStringLiteral("VariablesView"));
  ASSERT_NE(plots, nullptr);
  QTest::mouseClick(plots, Qt::LeftButton, Qt::NoModifier, view->CellRect(1, 1).center().toPoint());
  EXPECT_DOUBLE_EQ(f.State.Result.Bins[2].Semivariance, 13.0);
  EXPECT_EQ(f.State.AnalysedSamples()->size(), 3u);
}

TEST(VariablesWindow, AnotherFileTakesTheMatrixAway) {
  testing::TempFolder folder;
  WindowFixture f;
  OpenAndCalculate(f, folder.Write("metals.csv", kTable));
  VariablesWindow* view = OpenVariables(f);
  ASSERT_NE(view, nullptr);
  ASSERT_FALSE(view->Matrix().Pairs.empty());
  // The report takes the matrix on a page of its own while it is the file's.
  EXPECT_EQ(GatherReportInputs(*f.Window).Variables, &view->Matrix());
  // Closed, the window does not follow a new variogram: its matrix of the
  // old bins is not printed with the new ones, and opening it again
  // calculates the matrix of the new.
  view->close();
  auto* live = f.Window->findChild<LiveBinning*>(QStringLiteral("LiveBinning"));
  ASSERT_NE(live, nullptr);
  live->BinWidth()->setFocus();
  live->BinWidth()->selectAll();
  QTest::keyClicks(live->BinWidth(), QStringLiteral("2"));
  QTest::keyClick(live->BinWidth(), Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([live] { return !live->Busy(); }, 10000));
  ASSERT_EQ(f.State.Result.Grid.BinInterval, 2.0);
  EXPECT_EQ(view->Matrix().Grid.BinInterval, 5.0);
  EXPECT_EQ(GatherReportInputs(*f.Window).Variables, nullptr);
  ASSERT_EQ(OpenVariables(f), view);
  EXPECT_EQ(view->Matrix().Grid.BinInterval, 2.0);
  EXPECT_EQ(GatherReportInputs(*f.Window).Variables, &view->Matrix());
  f.Services.TextAnswers = {QStringLiteral("Zinc")};
  ASSERT_TRUE(OpenSampleFile(*f.Window, Choice(folder.Write("plain.txt", "0 0 1\n3 4 2\n"))));
  EXPECT_TRUE(view->Matrix().Pairs.empty());
  EXPECT_EQ(GatherReportInputs(*f.Window).Variables, nullptr);
}

// Seven points 4 apart on a grid; Ni is not measured on line 5. Bin 4, max 12.
const char kGrid[] = "x,y,Cd,Ni\n0,0,1,2\n4,0,2,5\n8,0,4,3\n0,4,3,NA\n4,4,8,6\n8,4,5,9\n0,8,2,4\n";

// Pixels of the colour of the second direction's markers (orange) in `area` of the view.
int SecondDirectionPixels(QWidget* plots, const QRectF& area) {
  const QImage image = plots->grab().toImage();
  const QRect within = area.toAlignedRect().intersected(image.rect());
  int orange = 0;
  for (int y = within.top(); y <= within.bottom(); ++y) {
    for (int x = within.left(); x <= within.right(); ++x) {
      const QColor c = image.pixelColor(x, y);
      orange += c.red() > 180 && c.green() > 60 && c.green() < 130 && c.blue() < 60 ? 1 : 0;
    }
  }
  return orange;
}

// The matrix is of the values the main window analyses, as the batch
// command takes several variables (--z Cd,Ni with --transform, --trend,
// --direction): each variable transformed and detrended on the points at
// which it is measured, in the main window's directions, and the robust
// estimator for the direct variograms (the cross-variograms keep the
// classical one, which alone is defined for them). The figures are
// scripts/variables-window-oracle.py's (numpy), the batch's to the last digit.
TEST(VariablesWindow, FollowsTheMainWindowsPreparationEstimatorAndDirections) {
  struct Bin {
    std::size_t First, Second;
    int Direction;  // -1: omnidirectional
    std::size_t Class;
    std::int64_t Pairs;
    double Gamma;
  };
  VariogramOptions directions;
  directions.Azimuths = {0.0, 90.0};
  directions.Tolerance = 22.5;
  VariogramOptions robust;
  robust.Estimate = Estimator::CressieHawkins;
  const struct {
    const char* name;
    std::optional<ValueTransform> transform;
    std::optional<TrendKind> trend;
    std::optional<VariogramOptions> options;
    QString analysed;  // in the status line
    std::vector<Bin> bins;
  } cases[] = {
      {"log and linear trend",
       ValueTransform{TransformKind::Log, 0.0},
       TrendKind::Linear,
       std::nullopt,
       QStringLiteral("Analysed: log(Cd), log(Ni), each with its linear trend removed."),
       {{0, 0, -1, 2, 13, 0.270443867387942},
        {0, 0, -1, 3, 8, 0.0636109674749277},
        {0, 1, -1, 2, 9, 0.0566155378936525},
        {0, 1, -1, 3, 6, 0.00547253767368862},
        {1, 1, -1, 2, 9, 0.134686267164739},
        {1, 1, -1, 3, 6, 0.0737274528519831}}},
      {"two directions",
       std::nullopt,
       std::nullopt,
       directions,
       QString(),
       {{0, 0, -1, 2, 13, 7.38461538461539}, {0, 0, 0, 2, 4, 5.25}, {0, 0, 0, 3, 1, 0.5}, {0, 0, 1, 2, 4, 4.875}, {0, 0, 1, 3, 2, 3.25},
        {0, 1, -1, 3, 6, 3.83333333333333}, {0, 1, 0, 2, 2, 3.0}, {0, 1, 0, 3, 1, 1.0}, {0, 1, 1, 2, 3, -1.66666666666667},
        {0, 1, 1, 3, 1, 1.5}, {1, 1, 0, 2, 2, 9.25}, {1, 1, 1, 2, 3, 3.66666666666667}, {1, 1, 1, 3, 1, 0.5}}},
      {"robust estimator",
       std::nullopt,
       std::nullopt,
       robust,
       QStringLiteral("these take the classical estimator"),
       {{0, 0, -1, 2, 13, 8.39581044825047},
        {0, 0, -1, 3, 8, 2.64082911890508},
        {1, 1, -1, 2, 9, 8.53576426747317},
        {1, 1, -1, 3, 6, 5.34193180339696},
        {0, 1, -1, 2, 9, 3.66666666666667},
        {0, 1, -1, 3, 6, 3.83333333333333}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempFolder folder;
    WindowFixture f;
    if (c.transform) {
      f.Services.TransformAnswers.push_back(*c.transform);
      f.Find<QAction>(QStringLiteral("Transform"))->trigger();
    }
    if (c.trend) {
      f.Services.TrendAnswers.push_back(*c.trend);
      f.Find<QAction>(QStringLiteral("Trend"))->trigger();
    }
    if (c.options) {
      VariogramOptions chosen = *c.options;
      chosen.Estimate = Estimator::Classical;  // the menu's item chooses the estimator
      f.Services.DirectionAnswers.push_back(chosen);
      f.Find<QAction>(QStringLiteral("Directions"))->trigger();
      if (c.options->Estimate == Estimator::CressieHawkins) f.Find<QAction>(QStringLiteral("RobustEstimator"))->trigger();
    }
    f.Services.ImportAnswers.push_back(ImportChoice{{0, 1, 2, std::nullopt, {3}}, {}});
    f.Services.TextAnswers = {QStringLiteral("Cd"), QStringLiteral("4"), QStringLiteral("12")};
    f.Services.MessageAnswers = {Answer::Yes};
    ASSERT_TRUE(OpenSampleFile(*f.Window, Choice(folder.Write("grid.csv", kGrid))));
    f.Find<QAction>(QStringLiteral("Calculate"))->trigger();
    ASSERT_TRUE(f.State.IsCalculated);
    VariablesWindow* view = OpenVariables(f);
    ASSERT_NE(view, nullptr);
    const MultiVariogram& matrix = view->Matrix();
    ASSERT_EQ(matrix.Variables, 2u);
    for (const Bin& e : c.bins) {
      const VariablePairVariogram* pair = matrix.Find(e.First, e.Second);
      ASSERT_NE(pair, nullptr);
      ASSERT_EQ(pair->Result.Directions.size(), c.options ? c.options->Azimuths.size() : 0u);
      const std::vector<LagBin>& bins = e.Direction < 0 ? pair->Result.Bins : pair->Result.Directions[static_cast<std::size_t>(e.Direction)].Bins;
      ASSERT_LT(e.Class, bins.size());
      EXPECT_EQ(bins[e.Class].PairCount, e.Pairs) << e.First << e.Second << " direction " << e.Direction << " class " << e.Class;
      EXPECT_NEAR(bins[e.Class].Semivariance, e.Gamma, 1e-12 * std::max(1.0, std::abs(e.Gamma)))
          << e.First << e.Second << " direction " << e.Direction << " class " << e.Class;
    }
    const QString status = view->findChild<QLabel*>(QStringLiteral("VariablesStatus"))->text();
    if (!c.analysed.isEmpty()) {
      EXPECT_TRUE(status.contains(c.analysed)) << status.toStdString();
    }
    EXPECT_FALSE(status.contains(QStringLiteral("as read"))) << status.toStdString();
    EXPECT_EQ(status.contains(QStringLiteral("omnidirectional")), !c.options || c.options->Azimuths.empty()) << status.toStdString();
    // Each direction drawn in its own marker, as on the main plot.
    QWidget* plots = view->findChild<QWidget*>(QStringLiteral("VariablesView"));
    view->resize(640, 680);
    // Every plot, and the key in the empty corner below the diagonal.
    const bool two = c.options && c.options->Azimuths.size() > 1;
    for (const auto& [first, second] : {std::pair<std::size_t, std::size_t>{0, 0}, {0, 1}, {1, 1}, {1, 0}}) {
      EXPECT_EQ(SecondDirectionPixels(plots, view->CellRect(first, second)) > 0, two) << first << second;
    }
    // The report's page of the matrix says what was analysed, and with a
    // fitted model too, every line lies above the matrix.
    if (c.transform) {
      f.State.ModelName = Model::Spherical;
      view->FitModel();
      ASSERT_TRUE(QTest::qWaitFor([view] { return !view->Busy(); }, 60000));
      ASSERT_NE(view->Fitted(), nullptr) << view->findChild<QLabel*>(QStringLiteral("VariablesStatus"))->text().toStdString();
    }
    RecordingSink sink;
    ReportPrinter printer(sink);
    PrintReport(GatherReportInputs(*f.Window), printer);
    QStringList texts;
    for (const auto& item : sink.items) texts << item.Text;
    EXPECT_TRUE(texts.contains(QStringLiteral("Variograms of 2 Variables"))) << texts.join(QLatin1Char('|')).toStdString();
    if (c.transform) {
      EXPECT_TRUE(texts.contains(QStringLiteral("Analysed: log(Cd), log(Ni), each with its linear trend removed.")))
          << texts.join(QLatin1Char('|')).toStdString();
    }
    std::size_t page = 0;
    for (std::size_t i = 0; i < sink.items.size(); ++i) page = sink.items[i].Kind == QStringLiteral("page") ? i : page;
    ASSERT_GT(page, 0u) << "the matrix has a page of its own";
    double below = 0.0;  // the lowest bottom of a line of text on that page
    const RecordingSink::Item* matrixPicture = nullptr;
    for (std::size_t i = page + 1; i < sink.items.size(); ++i) {
      const RecordingSink::Item& item = sink.items[i];
      if (item.Kind == QStringLiteral("text")) below = std::max(below, item.Y + item.Font.Size / 72.0);
      if (item.Kind == QStringLiteral("picture")) matrixPicture = &item;
    }
    ASSERT_NE(matrixPicture, nullptr);
    EXPECT_GE(matrixPicture->Y, below);
  }
}

// A transform the first variable takes but another does not: the main
// variogram is shown, the matrix says which variable and why (as the batch
// refuses it), and nothing of it is drawn or printed.
TEST(VariablesWindow, AVariableThatCannotBePreparedIsNamed) {
  testing::TempFolder folder;
  WindowFixture f;
  f.Services.TransformAnswers.push_back(ValueTransform{TransformKind::Log, 0.0});
  f.Find<QAction>(QStringLiteral("Transform"))->trigger();
  OpenAndCalculate(f, folder.Write("zero.csv", "x,y,Cd,Ni\n0,0,1,2\n3,4,2,0\n6,8,4,3\n"));
  VariablesWindow* view = OpenVariables(f);
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(view->Matrix().Pairs.empty());
  const QString status = view->findChild<QLabel*>(QStringLiteral("VariablesStatus"))->text();
  EXPECT_TRUE(status.startsWith(QStringLiteral("Ni: line 3 holds the value 0"))) << status.toStdString();
  EXPECT_FALSE(view->findChild<QPushButton*>(QStringLiteral("VariablesFitModel"))->isEnabled());
  EXPECT_EQ(GatherReportInputs(*f.Window).Variables, nullptr);
}

// Red pixels in the view: the models' curves (the bins are blue, the frames grey).
int CurvePixels(QWidget* plots) {
  const QImage image = plots->grab().toImage();
  int red = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      red += c.red() > 120 && c.green() < 90 && c.blue() < 90 ? 1 : 0;
    }
  }
  return red;
}

// Fit Model: the coregionalization of Cd and Ni of the LMC survey with the
// main window's model (Exponential here), off the window's thread; the
// weighted sum told is the npairs/h2 sum of each pair's bins about its
// model, summed here; each plot draws its model, the report takes it, and
// another file takes it away.
TEST(VariablesWindow, FitModelDrawsTheCoregionalization) {
  testing::TempFolder folder;
  WindowFixture f;
  f.Services.ImportAnswers.push_back(ImportChoice{{0, 1, 2, std::nullopt, {3}}, {}});
  f.Services.TextAnswers = {QStringLiteral("Metals"), QStringLiteral("100"), QStringLiteral("1400")};
  f.Services.MessageAnswers = {Answer::Yes};
  ASSERT_TRUE(OpenSampleFile(*f.Window, Choice(std::string(KARDELO_SOURCE_DIR) + "/tests/core/data/lmc-survey.csv")));
  f.Find<QAction>(QStringLiteral("Calculate"))->trigger();
  ASSERT_TRUE(f.State.IsCalculated);
  f.State.ModelName = Model::Exponential;
  VariablesWindow* view = OpenVariables(f);
  ASSERT_NE(view, nullptr);
  auto* button = view->findChild<QPushButton*>(QStringLiteral("VariablesFitModel"));
  ASSERT_NE(button, nullptr);
  ASSERT_TRUE(button->isEnabled());
  QWidget* plots = view->findChild<QWidget*>(QStringLiteral("VariablesView"));
  view->resize(640, 680);
  EXPECT_EQ(CurvePixels(plots), 0);
  EXPECT_EQ(view->Fitted(), nullptr);
  button->click();
  EXPECT_TRUE(QTest::qWaitFor([view] { return !view->Busy(); }, 60000));
  const CoregionalizationModel* model = view->Fitted();
  ASSERT_NE(model, nullptr);
  ASSERT_EQ(model->Structures.size(), 1u);
  EXPECT_EQ(model->Structures[0].Type, Model::Exponential);
  EXPECT_EQ(model->Variables, (std::vector<std::string>{"Cd", "Ni"}));
  double sum = 0.0;
  for (const VariablePairVariogram& pair : view->Matrix().Pairs) {
    const VariogramModel own = model->PairModel(static_cast<int>(pair.First), static_cast<int>(pair.Second));
    for (std::size_t k = 1; k < pair.Result.Bins.size(); ++k) {
      const LagBin& b = pair.Result.Bins[k];
      if (b.PairCount == 0) continue;
      const double r = b.Semivariance - EvaluateModel(own, b.MeanDistance);
      sum += static_cast<double>(b.PairCount) / (b.MeanDistance * b.MeanDistance) * r * r;
    }
  }
  const QString status = view->findChild<QLabel*>(QStringLiteral("VariablesStatus"))->text();
  const QString told = QStringLiteral("weighted sum of squares ");
  ASSERT_TRUE(status.contains(told)) << status.toStdString();
  const QString number = status.mid(status.indexOf(told) + told.size()).section(QLatin1Char(' '), 0, 0).chopped(1);
  EXPECT_NEAR(number.toDouble(), sum, 1e-5 * sum) << status.toStdString();
  EXPECT_TRUE(status.contains(QStringLiteral("Eigenvalues: nugget "))) << status.toStdString();
  EXPECT_TRUE(status.contains(QStringLiteral("structure 1 "))) << status.toStdString();
  EXPECT_TRUE(status.contains(QStringLiteral("next-best optimum")) || status.contains(QStringLiteral("led to this optimum")))
      << status.toStdString();
  EXPECT_GT(CurvePixels(plots), 100);
  EXPECT_EQ(GatherReportInputs(*f.Window).VariablesModel, model);
  // The fit is the analysis's, with the values it was fitted to.
  const CoregionalizationRecord* kept = CurrentCoregionalization(f.State);
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(&kept->Fitted, model);
  ASSERT_NE(kept->Values, nullptr);
  EXPECT_EQ(kept->Values->VariableCount(), 2u);
  EXPECT_EQ(kept->Structures, std::vector<Model>{Model::Exponential});

  // A calculation on other classes: the matrix is calculated again and the
  // fit of the old one no longer holds.
  auto* live = f.Window->findChild<LiveBinning*>(QStringLiteral("LiveBinning"));
  ASSERT_NE(live, nullptr);
  live->BinWidth()->setFocus();
  live->BinWidth()->selectAll();
  QTest::keyClicks(live->BinWidth(), QStringLiteral("200"));
  QTest::keyClick(live->BinWidth(), Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([live] { return !live->Busy(); }, 10000));
  ASSERT_EQ(f.State.Result.Grid.BinInterval, 200.0);
  EXPECT_TRUE(QTest::qWaitFor([view] { return !view->Busy(); }, 10000));
  EXPECT_EQ(view->Matrix().Grid.BinInterval, 200.0);
  EXPECT_EQ(view->Fitted(), nullptr);
  EXPECT_EQ(CurrentCoregionalization(f.State), nullptr);
  EXPECT_EQ(GatherReportInputs(*f.Window).VariablesModel, nullptr);
  EXPECT_EQ(CurvePixels(plots), 0);
  button->click();
  EXPECT_TRUE(QTest::qWaitFor([view] { return !view->Busy(); }, 60000));
  ASSERT_NE(view->Fitted(), nullptr);
  EXPECT_TRUE(f.State.LastCoregionalization.has_value());
  // Another file: the fit goes with the matrix.
  f.Services.TextAnswers = {QStringLiteral("Zinc")};
  ASSERT_TRUE(OpenSampleFile(*f.Window, Choice(folder.Write("plain.txt", "0 0 1\n3 4 2\n"))));
  EXPECT_EQ(view->Fitted(), nullptr);
  EXPECT_FALSE(f.State.LastCoregionalization.has_value());
  EXPECT_FALSE(button->isEnabled());
  EXPECT_EQ(GatherReportInputs(*f.Window).VariablesModel, nullptr);
  EXPECT_EQ(GatherReportInputs(*f.Window).Variables, nullptr);
  EXPECT_EQ(CurvePixels(plots), 0);
}

// The anisotropic coregionalization: the window's Fit Model, when the main
// window fits the anisotropy of its structures, against the batch command's
// --anisotropy fit of the same file, bins and directions (the batch reads,
// bins and fits on a path of its own). The field: A, B and C at 600 points
// (scripts/lmc-anisotropy-field.py), binned 50 to 500 in 0, 60 and 120
// degrees; one Spherical with npairs/h2 weights.

// The batch's output blocks (separated by an empty line), row by row.
using Rows = std::vector<std::vector<std::string>>;
std::vector<Rows> BatchBlocks(const QString& text) {
  std::vector<Rows> blocks(1);
  for (const QString& line : text.split(QLatin1Char('\n'))) {
    if (line.isEmpty()) {
      if (!blocks.back().empty()) blocks.emplace_back();
      continue;
    }
    std::vector<std::string> fields;
    for (const QString& field : line.split(QLatin1Char(','))) fields.push_back(field.toStdString());
    blocks.back().push_back(fields);
  }
  if (blocks.back().empty()) blocks.pop_back();
  return blocks;
}

// The batch's fit block of one structure for variables A and B: rows
// first,second,structure,model,partial_sill,range,angle,ratio,weighting,weighted_ss.
struct BatchLmc {
  std::map<std::string, double> Nugget, Sill;  // by "A,B"
  double Range = 0, Azimuth = 0, Ratio = 0, WeightedSS = 0;
};
BatchLmc ReadBatchLmc(const Rows& block) {
  BatchLmc fit;
  EXPECT_EQ(block.front(), (std::vector<std::string>{"first", "second", "structure", "model", "partial_sill", "range", "angle", "ratio",
                                                     "weighting", "weighted_ss"}));
  for (std::size_t r = 1; r < block.size(); ++r) {
    const std::vector<std::string>& f = block[r];
    if (f.size() < 10) continue;
    const std::string pair = f[0] + "," + f[1];
    if (f[2] == "0") {
      fit.Nugget[pair] = std::stod(f[4]);
      fit.WeightedSS += std::stod(f[9]);  // each pair's share, once
    } else {
      fit.Sill[pair] = std::stod(f[4]);
      fit.Range = std::stod(f[5]);
      fit.Azimuth = std::stod(f[6]);
      fit.Ratio = std::stod(f[7]);
    }
  }
  return fit;
}

QStringList BatchArgs(const QString& directions) {
  return {QStringLiteral(KARDELO_SOURCE_DIR "/tests/app/data/lmc-aniso-field.csv"), QStringLiteral("--bin"), QStringLiteral("50"),
          QStringLiteral("--max"), QStringLiteral("500"), QStringLiteral("--z"), QStringLiteral("A,B"), QStringLiteral("--model"),
          QStringLiteral("sph"), QStringLiteral("--fit"), QStringLiteral("--anisotropy"), QStringLiteral("--direction"), directions};
}

// Opens the field with B as a further value, in `azimuths` (none:
// omnidirectional), calculates, and lets the main window's structures be
// one Spherical whose anisotropy it fits (azimuth `held` held, when given).
void OpenFieldFittingTheAnisotropy(WindowFixture& f, const std::vector<double>& azimuths, std::optional<double> held) {
  if (!azimuths.empty()) {
    VariogramOptions directions;
    directions.Azimuths = azimuths;
    f.Services.DirectionAnswers.push_back(directions);
    f.Find<QAction>(QStringLiteral("Directions"))->trigger();
  }
  f.Services.ImportAnswers.push_back(ImportChoice{{0, 1, 2, std::nullopt, {3}}, {}});
  f.Services.TextAnswers = {QStringLiteral("A"), QStringLiteral("50"), QStringLiteral("500")};
  f.Services.MessageAnswers = {Answer::Yes};
  ASSERT_TRUE(OpenSampleFile(*f.Window, Choice(std::string(KARDELO_SOURCE_DIR) + "/tests/app/data/lmc-aniso-field.csv")));
  f.Find<QAction>(QStringLiteral("Calculate"))->trigger();
  ASSERT_TRUE(f.State.IsCalculated);
  VariogramModel structures;
  structures.Nugget = 0.1;
  structures.Structures = {Structure{Model::Spherical, 1.0, 200.0, std::nullopt}};
  structures.Anis = Anisotropy{held.value_or(0.0), 1.0};
  f.State.Structures = structures;
  f.State.FitAnisotropy = true;
  f.State.StructureHolds.Azimuth = held.has_value();
}

// Pixels of `colour`'s hue in the view: an antialiased line blended with
// the white keeps its hue, less saturated.
int PixelsNear(QWidget* plots, const QColor& colour) {
  const QImage image = plots->grab().toImage();
  int count = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      const int turn = std::abs(c.hsvHue() - colour.hsvHue());
      count += c.hsvSaturation() > 60 && std::min(turn, 360 - turn) < 12 ? 1 : 0;
    }
  }
  return count;
}

TEST(VariablesWindow, FitsTheSharedAnisotropyAsTheBatchDoes) {
  const struct {
    const char* name;
    std::optional<double> held;
    QStringList more;  // the batch's further options
  } cases[] = {
      {"searched", std::nullopt, {}},
      {"azimuth held", 30.0, {QStringLiteral("--hold"), QStringLiteral("azimuth=30")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WindowFixture f;
    OpenFieldFittingTheAnisotropy(f, {0.0, 60.0, 120.0}, c.held);
    VariablesWindow* view = OpenVariables(f);
    ASSERT_NE(view, nullptr);
    view->resize(640, 680);
    QWidget* plots = view->findChild<QWidget*>(QStringLiteral("VariablesView"));
    std::vector<int> before;
    for (std::size_t d = 0; d < 3; ++d) before.push_back(PixelsNear(plots, DirectionColour(d)));
    view->findChild<QPushButton*>(QStringLiteral("VariablesFitModel"))->click();
    ASSERT_TRUE(QTest::qWaitFor([view] { return !view->Busy(); }, 120000));
    const CoregionalizationModel* model = view->Fitted();
    const QString status = view->findChild<QLabel*>(QStringLiteral("VariablesStatus"))->text();
    ASSERT_NE(model, nullptr) << status.toStdString();

    const QString batch = testing::RunTool(QStringLiteral(KARDELO_BATCH_EXE), BatchArgs(QStringLiteral("0,60,120")) + c.more);
    const std::vector<Rows> blocks = BatchBlocks(batch);
    ASSERT_GE(blocks.size(), 2u) << batch.toStdString();
    const BatchLmc expected = ReadBatchLmc(blocks[1]);
    ASSERT_TRUE(model->Anis.has_value());
    ASSERT_EQ(model->Structures.size(), 1u);
    EXPECT_NEAR(model->Anis->Azimuth, expected.Azimuth, 1e-6);
    EXPECT_NEAR(model->Anis->Ratio, expected.Ratio, 1e-8);
    EXPECT_NEAR(model->Structures[0].Range, expected.Range, 1e-6 * expected.Range);
    if (c.held) {
      EXPECT_EQ(model->Anis->Azimuth, *c.held);
      EXPECT_EQ(expected.Azimuth, *c.held);
    }
    const std::string names[] = {"A", "B"};
    for (int i = 0; i < 2; ++i) {
      for (int j = i; j < 2; ++j) {
        const std::string pair = names[i] + "," + names[j];
        EXPECT_NEAR(model->Nugget.At(i, j), expected.Nugget.at(pair), 1e-7 * (1 + std::abs(expected.Nugget.at(pair)))) << pair;
        EXPECT_NEAR(model->Structures[0].Sills.At(i, j), expected.Sill.at(pair), 1e-7 * (1 + std::abs(expected.Sill.at(pair)))) << pair;
      }
    }
    const CoregionalizationRecord* kept = CurrentCoregionalization(f.State);
    ASSERT_NE(kept, nullptr);
    EXPECT_NEAR(kept->WeightedSS, expected.WeightedSS, 1e-7 * expected.WeightedSS);
    // The status line: the sum over every direction, the azimuth to a tenth of a degree, the eigenvalues.
    char anisotropy[64];
    std::snprintf(anisotropy, sizeof anisotropy, "azimuth %g\u00B0, ratio ", std::round(expected.Azimuth * 10) / 10);
    EXPECT_TRUE(status.contains(QStringLiteral("over every direction, with one anisotropy: ") + QString::fromUtf8(anisotropy)))
        << status.toStdString();
    EXPECT_TRUE(status.contains(QStringLiteral("Eigenvalues: nugget "))) << status.toStdString();
    // The report's page of the matrix names the anisotropy.
    const ReportInputs report = GatherReportInputs(*f.Window);
    EXPECT_EQ(report.VariablesModel, model);
    ASSERT_FALSE(report.VariablesFit.isEmpty());
    EXPECT_TRUE(report.VariablesFit.front().contains(QString::fromUtf8(anisotropy))) << report.VariablesFit.front().toStdString();
    // Printed on the matrix's page, above the matrix: the anisotropy and a line of eigenvalues per matrix.
    RecordingSink sink;
    ReportPrinter printer(sink);
    PrintReport(report, printer);
    std::size_t page = 0;
    for (std::size_t i = 0; i < sink.items.size(); ++i) page = sink.items[i].Kind == QStringLiteral("page") ? i : page;
    QStringList texts;
    double below = 0.0;
    const RecordingSink::Item* matrixPicture = nullptr;
    for (std::size_t i = page + 1; i < sink.items.size(); ++i) {
      const RecordingSink::Item& item = sink.items[i];
      if (item.Kind == QStringLiteral("text")) {
        texts << item.Text;
        below = std::max(below, item.Y + item.Font.Size / 72.0);
      }
      if (item.Kind == QStringLiteral("picture")) matrixPicture = &item;
    }
    EXPECT_TRUE(texts.contains(report.VariablesFit.front())) << texts.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(texts.filter(QStringLiteral("Eigenvalues of ")).size(), 2) << texts.join(QLatin1Char('|')).toStdString();
    ASSERT_NE(matrixPicture, nullptr);
    EXPECT_GE(matrixPicture->Y, below);
    // Each plot draws the model in each direction, in that direction's
    // colour (held at 30 degrees, the curves of 0 and 60 degrees are one:
    // the last drawn covers the other).
    if (!c.held) {
      for (std::size_t d = 0; d < 3; ++d) EXPECT_GT(PixelsNear(plots, DirectionColour(d)), before[d] + 100) << "direction " << d;
    }
  }
}

// Without directions, or on two axes with neither the azimuth nor the ratio
// held, nothing is fitted: the window says why and keeps the fit it had.
TEST(VariablesWindow, RefusesAnAnisotropyItsDirectionsCannotTell) {
  const struct {
    const char* name;
    std::vector<double> azimuths;
    QString told;
  } cases[] = {
      {"omnidirectional", {}, QStringLiteral("calculate them in at least two directions")},
      {"two axes", {0.0, 90.0}, QStringLiteral("Two directions cannot tell the azimuth and the ratio apart")},
      {"one axis twice", {0.0, 180.0}, QStringLiteral("calculate them in at least two directions")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WindowFixture f;
    OpenFieldFittingTheAnisotropy(f, c.azimuths, std::nullopt);
    VariablesWindow* view = OpenVariables(f);
    ASSERT_NE(view, nullptr);
    // An isotropic fit first: the refusal leaves it.
    f.State.FitAnisotropy = false;
    view->FitModel();
    ASSERT_TRUE(QTest::qWaitFor([view] { return !view->Busy(); }, 120000));
    const CoregionalizationModel* isotropic = view->Fitted();
    ASSERT_NE(isotropic, nullptr);
    EXPECT_FALSE(isotropic->Anis.has_value());
    const CoregionalizationModel before = *isotropic;
    f.State.FitAnisotropy = true;
    view->FitModel();
    ASSERT_TRUE(QTest::qWaitFor([view] { return !view->Busy(); }, 120000));
    const QString status = view->findChild<QLabel*>(QStringLiteral("VariablesStatus"))->text();
    EXPECT_TRUE(status.contains(c.told)) << status.toStdString();
    ASSERT_NE(view->Fitted(), nullptr);
    EXPECT_EQ(*view->Fitted(), before);
    EXPECT_TRUE(view->findChild<QPushButton*>(QStringLiteral("VariablesFitModel"))->isEnabled());
  }
  // The batch refuses the same two axes.
  const QString refused = testing::RunTool(QStringLiteral(KARDELO_BATCH_EXE), BatchArgs(QStringLiteral("0,90")));
  EXPECT_TRUE(refused.startsWith(QStringLiteral("<"))) << "the batch fitted two axes: " << refused.toStdString();
}

// Cross-validation with the anisotropic coregionalization: the cokriging of
// A from A and B with 12 neighbours, as the batch's --cv gives it.
TEST(VariablesWindow, CrossValidationCokrigesWithTheAnisotropicModel) {
  WindowFixture f;
  OpenFieldFittingTheAnisotropy(f, {0.0, 60.0, 120.0}, std::nullopt);
  VariablesWindow* view = OpenVariables(f);
  ASSERT_NE(view, nullptr);
  view->FitModel();
  ASSERT_TRUE(QTest::qWaitFor([view] { return !view->Busy(); }, 120000));
  ASSERT_NE(view->Fitted(), nullptr);
  ASSERT_TRUE(view->Fitted()->Anis.has_value());
  f.Window->CrossValidationNeighbours().Nearest = 12;
  f.Find<QAction>(QStringLiteral("CrossValidate"))->trigger();
  auto* cv = f.Window->findChild<CrossValidationWindow*>(QStringLiteral("CrossValidationWindow"));
  ASSERT_NE(cv, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([cv] { return !cv->Busy(); }, 120000));
  const QString about = cv->findChild<QLabel*>(QStringLiteral("CrossValidationAbout"))->text();
  EXPECT_TRUE(about.contains(QStringLiteral("ordinary cokriging of A from 2 variables"))) << about.toStdString();
  EXPECT_TRUE(about.contains(QStringLiteral("with its anisotropy (azimuth "))) << about.toStdString();

  const QString batch = testing::RunTool(QStringLiteral(KARDELO_BATCH_EXE), BatchArgs(QStringLiteral("0,60,120"))
                                                                                << QStringLiteral("--cv") << QStringLiteral("--neighbours")
                                                                                << QStringLiteral("12"));
  const std::vector<Rows> blocks = BatchBlocks(batch);
  ASSERT_GE(blocks.size(), 5u) << batch.toStdString();
  const Rows& rows = blocks[3];  // table, fit, curve, cv
  ASSERT_EQ(rows.front(), (std::vector<std::string>{"line", "x", "y", "observed", "predicted", "variance", "zscore"}));
  ASSERT_EQ(cv->Rows().size() + 1, rows.size());
  for (std::size_t r = 0; r < cv->Rows().size(); ++r) {
    const std::vector<std::string>& e = rows[r + 1];
    EXPECT_EQ(cv->Rows()[r].Line, std::stoll(e[0]));
    EXPECT_NEAR(cv->Rows()[r].Predicted, std::stod(e[4]), 1e-8 * (1 + std::abs(std::stod(e[4])))) << r;
    EXPECT_NEAR(cv->Rows()[r].Variance, std::stod(e[5]), 1e-8 * std::stod(e[5])) << r;
  }
  // The isotropic model cokriges otherwise: the rows tell the anisotropy from its absence.
  CoregionalizationModel round = *view->Fitted();
  round.Anis.reset();
  const Outcome<CrossValidation> iso = CrossValidateCokriging(*f.State.LastCoregionalization->Values, round, Neighbourhood{12, std::nullopt});
  ASSERT_TRUE(iso) << iso.Problem;
  double largest = 0;
  for (std::size_t r = 0; r < iso->Rows.size(); ++r) largest = std::max(largest, std::abs(iso->Rows[r].Predicted - cv->Rows()[r].Predicted));
  EXPECT_GT(largest, 1e-3);
}

// The import dialog's further values: the ticked columns, in file order; the
// value itself ticked is refused until it is unticked.
TEST(ImportDialog, TakesTheTickedFurtherValues) {
  const Outcome<Table> table = ReadTableText("x,y,Cd,Ni,Zn\n0,0,1,2,3\n1,1,2,3,4\n", "metals.csv");
  ASSERT_TRUE(table);
  bool refused = false;
  QString problem;
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    ASSERT_TRUE(dialog);
    auto* more = dialog->findChild<QListWidget*>(QStringLiteral("ImportMoreValues"));
    auto* ok = dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
    ASSERT_TRUE(more && ok);
    ASSERT_EQ(more->count(), 5);
    more->item(2)->setCheckState(Qt::Checked);  // Cd: the value
    ok->click();
    refused = dialog->isVisible();
    problem = dialog->findChild<QLabel*>(QStringLiteral("ImportProblem"))->text();
    more->item(2)->setCheckState(Qt::Unchecked);
    more->item(4)->setCheckState(Qt::Checked);  // Zn
    more->item(3)->setCheckState(Qt::Checked);  // Ni
    ok->click();
  });
  const std::optional<ImportChoice> chosen = RunImportDialog(nullptr, *table, ImportChoice{{0, 1, 2}, {}});
  EXPECT_TRUE(refused);
  EXPECT_EQ(problem, QStringLiteral("A further value must be a column other than X, Y and the value."));
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->Columns.MoreValues, (std::vector<std::size_t>{3, 4}));
}

}  // namespace
}  // namespace kardelo
