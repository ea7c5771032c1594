#include "ui/windows/VariablesWindow.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDialog>
#include <QDialogButtonBox>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QTest>
#include <filesystem>

#include "tests/support/TempFolder.h"
#include "tests/ui/GuiTestSupport.h"
#include "core/reading/TableReader.h"
#include "ui/commands/OpenCommand.h"
#include "ui/commands/PrintCommand.h"
#include "ui/dialogs/ImportDialog.h"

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
  // would take the cross-variogram for one variable's) and says so.
  QWidget* plots = view->findChild<QWidget*>(QStringLiteral("VariablesView"));
  ASSERT_NE(plots, nullptr);
  EXPECT_FALSE(view->CellAt(view->CellRect(1, 0).center()).has_value());
  const double cdGamma = f.State.Result.Bins[2].Semivariance;
  QTest::mouseClick(plots, Qt::LeftButton, Qt::NoModifier, view->CellRect(0, 1).center().toPoint());
  EXPECT_DOUBLE_EQ(f.State.Result.Bins[2].Semivariance, cdGamma);
  EXPECT_DOUBLE_EQ(cdGamma, 4.5);
  const QString crossStatus = view->findChild<QLabel*>(QStringLiteral("VariablesStatus"))->text();
  EXPECT_TRUE(crossStatus.contains(QStringLiteral("is a cross-variogram"))) << crossStatus.toStdString();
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
  f.Services.TextAnswers = {QStringLiteral("Zinc")};
  ASSERT_TRUE(OpenSampleFile(*f.Window, Choice(folder.Write("plain.txt", "0 0 1\n3 4 2\n"))));
  EXPECT_TRUE(view->Matrix().Pairs.empty());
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
  // Another file: the fit goes with the matrix.
  f.Services.TextAnswers = {QStringLiteral("Zinc")};
  ASSERT_TRUE(OpenSampleFile(*f.Window, Choice(folder.Write("plain.txt", "0 0 1\n3 4 2\n"))));
  EXPECT_EQ(view->Fitted(), nullptr);
  EXPECT_FALSE(button->isEnabled());
  EXPECT_EQ(GatherReportInputs(*f.Window).VariablesModel, nullptr);
  EXPECT_EQ(CurvePixels(plots), 0);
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
