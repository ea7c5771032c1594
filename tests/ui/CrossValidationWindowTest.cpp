#include "ui/windows/CrossValidationWindow.h"

#include <gtest/gtest.h>

#include <cstdint>

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <algorithm>
#include <cmath>

#include "tests/support/TempFolder.h"
#include "tests/ui/GuiTestSupport.h"
#include "ui/windows/LocationMapWindow.h"
#include "ui/windows/VariablesWindow.h"
#include "ui/commands/OpenCommand.h"
#include "ui/commands/StructuresCommand.h"

namespace kardelo {
namespace {

using testing::WindowFixture;

// Opens `text` and calculates with bin 10, max 20.
void Calculated(WindowFixture& f, testing::TempFolder& folder, const char* text) {
  const QString path = QString::fromStdString(folder.Write("survey.txt", text));
  f.Services.FileAnswers.push_back(FileChoice{path, QStringLiteral("survey.txt")});
  f.Services.TextAnswers = {QStringLiteral("Zinc ppm"), QStringLiteral("10"), QStringLiteral("20")};
  f.Services.MessageAnswers = {Answer::Yes};
  f.Find<QAction>(QStringLiteral("Open"))->trigger();
  f.Find<QAction>(QStringLiteral("Calculate"))->trigger();
  ASSERT_TRUE(f.State.IsCalculated);
}

// Linear model 2h: nugget 0 and a = 2 in the boxes (0.5 a² h).
void LinearTwoH(WindowFixture& f) {
  f.Window->SetModelText(QStringLiteral("Linear"));
  f.Window->Nugget()->setText(QStringLiteral("0"));
  f.Window->Range()->setText(QStringLiteral("2"));
  f.Window->Run(WindowCommand::ModelChange);
}

CrossValidationWindow* RunCrossValidation(WindowFixture& f) {
  f.Find<QAction>(QStringLiteral("CrossValidate"))->trigger();
  auto* cv = f.Window->findChild<CrossValidationWindow*>(QStringLiteral("CrossValidationWindow"));
  EXPECT_NE(cv, nullptr);
  if (cv) {
    EXPECT_TRUE(QTest::qWaitFor([cv] { return !cv->Busy(); }, 10000));
  }
  return cv;
}

TEST(CrossValidationWindow, KrigesEachPointFromTheOthersAsSolvedByHand) {
  // Three points on a line at 0, 10, 20 with values 1, 5, 3 and the model
  // γ(h) = 2h. Left out, the middle point is kriged from its two mirror
  // neighbours with weights 1/2, 1/2 (prediction 2, variance 20); an end
  // point from the others with weights 1 and 0 (the middle's value 5,
  // variance 40): the ordinary kriging systems solved on paper.
  WindowFixture f;
  testing::TempFolder folder;
  Calculated(f, folder, "0 0 1\n10 0 5\n20 0 3\n");
  LinearTwoH(f);
  CrossValidationWindow* cv = RunCrossValidation(f);
  ASSERT_NE(cv, nullptr);
  ASSERT_EQ(cv->Rows().size(), 3u);
  const struct {
    std::int64_t Line;
    double Predicted, Variance;
  } expected[] = {{1, 5, 40}, {2, 2, 20}, {3, 5, 40}};
  std::vector<CrossValidationRow> rows = cv->Rows();
  std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.Line < b.Line; });
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(rows[i].Line, expected[i].Line);
    EXPECT_NEAR(rows[i].Predicted, expected[i].Predicted, 1e-9) << i;
    EXPECT_NEAR(rows[i].Variance, expected[i].Variance, 1e-9) << i;
    EXPECT_NEAR(rows[i].ZScore, (rows[i].Observed - expected[i].Predicted) / std::sqrt(expected[i].Variance), 1e-9) << i;
  }
  // Mean error -1, RMSE sqrt(29/3), mean squared z 0.95/3, mean z and the
  // correlation of (1, 5, 3) with (5, 2, 5): -6 / sqrt(8 · 6).
  EXPECT_EQ(cv->findChild<QLabel*>(QStringLiteral("CrossValidationSummary"))->text(),
            QStringLiteral("Mean error -1\nRMSE 3.10913\nMean squared z-score 0.316667\nMean z-score -0.092621\nCorrelation -0.866025"));
  // The table lists every point, sorted by line to start with.
  auto* table = cv->findChild<QTableWidget*>(QStringLiteral("CrossValidationTable"));
  ASSERT_EQ(table->rowCount(), 3);
  EXPECT_EQ(table->item(1, 0)->text(), QStringLiteral("2"));
  EXPECT_EQ(table->item(1, 4)->text(), QStringLiteral("2"));
  // Selecting a row marks its point, on the location map too.
  f.Find<QAction>(QStringLiteral("LocationMap"))->trigger();
  auto* map = f.Window->findChild<LocationMapWindow*>(QStringLiteral("LocationMapWindow"));
  ASSERT_NE(map, nullptr);
  table->selectRow(2);
  ASSERT_TRUE(cv->Selected().has_value());
  EXPECT_EQ(cv->Rows()[*cv->Selected()].Line, 3);
  ASSERT_TRUE(map->Selected().has_value());
  EXPECT_EQ(f.State.Points->LineOf(*map->Selected()), 3);

  // The report speaks for this model only.
  ASSERT_NE(CurrentCrossValidation(f.State), nullptr);
  f.Window->Range()->setText(QStringLiteral("3"));
  f.Window->Run(WindowCommand::ModelChange);
  EXPECT_EQ(CurrentCrossValidation(f.State), nullptr);
  EXPECT_TRUE(cv->findChild<QLabel*>(QStringLiteral("CrossValidationStatus"))->text().contains(QStringLiteral("has changed")));
}

// With a fitted coregionalization in Analysis > Variables, the value is
// cokriged from every variable (the core's cokriging is checked against
// gstat; here the window must hand it the points of every variable read
// with the file, the fitted model kept by the analysis and the
// neighbourhood), and the run is not kept as the project's record.
TEST(CrossValidationWindow, CokrigesWithTheVariablesWindowsFittedModel) {
  WindowFixture f;
  const std::string path = std::string(KARDELO_SOURCE_DIR) + "/tests/core/data/cokriging_survey.csv";
  f.Services.ImportAnswers.push_back(ImportChoice{{1, 2, 3, std::nullopt, {4}}, {}});
  f.Services.TextAnswers = {QStringLiteral("a"), QStringLiteral("10"), QStringLiteral("150")};
  f.Services.MessageAnswers = {Answer::Yes};
  ASSERT_TRUE(OpenSampleFile(*f.Window, FileChoice{QString::fromStdString(path), QStringLiteral("cokriging_survey.csv")}));
  ASSERT_EQ(f.State.Points->VariableCount(), 2u);
  f.Find<QAction>(QStringLiteral("Calculate"))->trigger();
  ASSERT_TRUE(f.State.IsCalculated);
  f.State.ModelName = Model::Spherical;
  f.Find<QAction>(QStringLiteral("Variables"))->trigger();
  auto* variables = f.Window->findChild<VariablesWindow*>(QStringLiteral("VariablesWindow"));
  ASSERT_NE(variables, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([variables] { return !variables->Busy(); }, 10000));
  variables->FitModel();
  ASSERT_TRUE(QTest::qWaitFor([variables] { return !variables->Busy(); }, 60000));
  ASSERT_NE(variables->Fitted(), nullptr);

  CrossValidationWindow* cv = RunCrossValidation(f);
  ASSERT_NE(cv, nullptr);
  ASSERT_NE(f.State.VariablePoints, nullptr);
  ASSERT_TRUE(f.State.LastCoregionalization.has_value());
  EXPECT_EQ(&f.State.LastCoregionalization->Fitted, variables->Fitted());
  const Outcome<CrossValidation> expected =
      CrossValidateCokriging(*f.State.VariablePoints, f.State.LastCoregionalization->Fitted, f.Window->CrossValidationNeighbours());
  ASSERT_TRUE(expected) << expected.Problem;
  ASSERT_EQ(cv->Rows().size(), expected->Rows.size());
  for (std::size_t i = 0; i < expected->Rows.size(); ++i) {
    EXPECT_EQ(cv->Rows()[i].Line, expected->Rows[i].Line);
    EXPECT_DOUBLE_EQ(cv->Rows()[i].Predicted, expected->Rows[i].Predicted) << i;
    EXPECT_DOUBLE_EQ(cv->Rows()[i].Variance, expected->Rows[i].Variance) << i;
  }
  EXPECT_TRUE(cv->findChild<QLabel*>(QStringLiteral("CrossValidationAbout"))->text().contains(QStringLiteral("ordinary cokriging of a from 2 variables")));
  EXPECT_FALSE(f.State.LastCrossValidation.has_value());
  // Ordinary kriging of the value alone differs.
  const Outcome<CrossValidation> alone = CrossValidate(*f.State.AnalysedSamples(), f.State.CurrentModel());
  ASSERT_TRUE(alone) << alone.Problem;
  EXPECT_NE(alone->Rows[0].Predicted, cv->Rows()[0].Predicted);

  // Another fit of the coregionalization leaves these rows of the old one:
  // the window says so.
  auto* status = cv->findChild<QLabel*>(QStringLiteral("CrossValidationStatus"));
  EXPECT_FALSE(status->text().contains(QStringLiteral("has changed"))) << status->text().toStdString();
  f.State.ModelName = Model::Exponential;
  variables->FitModel();
  ASSERT_TRUE(QTest::qWaitFor([variables] { return !variables->Busy(); }, 60000));
  ASSERT_NE(variables->Fitted(), nullptr);
  EXPECT_TRUE(status->text().contains(QStringLiteral("model of coregionalization has changed"))) << status->text().toStdString();

  // Another file forgets the fit: its value is kriged alone.
  testing::TempFolder folder;
  f.Services.TextAnswers = {QStringLiteral("b"), QStringLiteral("10"), QStringLiteral("150")};
  f.Services.MessageAnswers = {Answer::Yes};
  const std::string other = folder.Write("other.txt", "0 0 1\n10 0 3\n0 10 2\n10 10 6\n20 5 4\n");
  ASSERT_TRUE(OpenSampleFile(*f.Window, FileChoice{QString::fromStdString(other), QStringLiteral("other.txt")}));
  EXPECT_FALSE(f.State.LastCoregionalization.has_value());
  f.Find<QAction>(QStringLiteral("Calculate"))->trigger();
  ASSERT_TRUE(f.State.IsCalculated);
  f.State.ModelName = Model::Spherical;
  f.Window->SetModelText(QStringLiteral("Spherical"));
  cv = RunCrossValidation(f);
  ASSERT_NE(cv, nullptr);
  const QString about = cv->findChild<QLabel*>(QStringLiteral("CrossValidationAbout"))->text();
  EXPECT_TRUE(about.contains(QStringLiteral("ordinary kriging of b"))) << about.toStdString();
  EXPECT_FALSE(about.contains(QStringLiteral("cokriging"))) << about.toStdString();
}

// A file opened with an elevation and a second variable: Analysis >
// Variables gives the matrix in 3-D (its direct variogram of the value is
// the main window's 3-D variogram) and the cokriging takes the points in
// 3-D, the table listing each point's elevation.
TEST(CrossValidationWindow, CokrigesPointsWithAnElevationIn3d) {
  WindowFixture f;
  const std::string path = std::string(KARDELO_SOURCE_DIR) + "/tests/core/data/cokriging3d_survey.csv";
  f.Services.ImportAnswers.push_back(ImportChoice{{1, 2, 4, 3, {5}}, {}});
  f.Services.TextAnswers = {QStringLiteral("a"), QStringLiteral("5"), QStringLiteral("30")};
  f.Services.MessageAnswers = {Answer::Yes};
  ASSERT_TRUE(OpenSampleFile(*f.Window, FileChoice{QString::fromStdString(path), QStringLiteral("cokriging3d_survey.csv")}));
  ASSERT_EQ(f.State.Points->VariableCount(), 2u);
  ASSERT_TRUE(f.State.Points->HasElevation());
  f.Find<QAction>(QStringLiteral("Calculate"))->trigger();
  ASSERT_TRUE(f.State.IsCalculated);
  f.State.ModelName = Model::Spherical;
  f.Find<QAction>(QStringLiteral("Variables"))->trigger();
  auto* variables = f.Window->findChild<VariablesWindow*>(QStringLiteral("VariablesWindow"));
  ASSERT_NE(variables, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([variables] { return !variables->Busy(); }, 10000));
  const MultiVariogram* matrix = variables->ShownMatrix();
  ASSERT_NE(matrix, nullptr);
  const VariablePairVariogram* direct = matrix->Find(0, 0);
  ASSERT_NE(direct, nullptr);
  ASSERT_EQ(direct->Result.Bins.size(), f.State.Result.Bins.size());
  for (std::size_t k = 1; k < direct->Result.Bins.size(); ++k) {
    EXPECT_EQ(direct->Result.Bins[k].PairCount, f.State.Result.Bins[k].PairCount) << k;
    EXPECT_NEAR(direct->Result.Bins[k].Semivariance, f.State.Result.Bins[k].Semivariance, 1e-12) << k;
  }
  // An anisotropy of the main window's structures is not fitted to points in 3-D.
  VariogramModel structures;
  structures.Structures = {{Model::Spherical, 1.0, 20.0, std::nullopt}};
  structures.Anis = Anisotropy{30, 0.5};
  f.State.Structures = structures;
  f.State.FitAnisotropy = true;
  variables->FitModel();
  EXPECT_EQ(variables->Fitted(), nullptr);
  EXPECT_TRUE(variables->findChild<QLabel*>(QStringLiteral("VariablesStatus"))->text().contains(QStringLiteral("isotropic structures only")));
  f.State.FitAnisotropy = false;
  f.State.Structures.reset();
  variables->FitModel();
  ASSERT_TRUE(QTest::qWaitFor([variables] { return !variables->Busy(); }, 60000));
  ASSERT_NE(variables->Fitted(), nullptr);

  CrossValidationWindow* cv = RunCrossValidation(f);
  ASSERT_NE(cv, nullptr);
  ASSERT_NE(f.State.VariablePoints, nullptr);
  ASSERT_TRUE(f.State.LastCoregionalization.has_value());
  const SampleSet& points = *f.State.VariablePoints;
  ASSERT_TRUE(points.HasElevation());
  const Outcome<CrossValidation> expected =
      CrossValidateCokriging(points, f.State.LastCoregionalization->Fitted, f.Window->CrossValidationNeighbours());
  ASSERT_TRUE(expected) << expected.Problem;
  ASSERT_EQ(cv->Rows().size(), expected->Rows.size());
  for (std::size_t i = 0; i < expected->Rows.size(); ++i) {
    EXPECT_EQ(cv->Rows()[i].Line, expected->Rows[i].Line);
    EXPECT_EQ(cv->Rows()[i].Z, expected->Rows[i].Z) << i;
    EXPECT_EQ(cv->Rows()[i].Z, points.Elevations[static_cast<std::size_t>(cv->Rows()[i].Line - 2)]) << i;
    EXPECT_DOUBLE_EQ(cv->Rows()[i].Predicted, expected->Rows[i].Predicted) << i;
  }
  auto* table = cv->findChild<QTableWidget*>(QStringLiteral("CrossValidationTable"));
  ASSERT_NE(table, nullptr);
  ASSERT_GT(table->columnCount(), 3);
  EXPECT_EQ(table->horizontalHeaderItem(3)->text(), QStringLiteral("elevation"));
}

// Opening another file after a cokriging in 3-D leaves nothing of the old
// one: not its values' name on the scatter's axes, nor its elevation column
// in the table, nor its summary.
TEST(CrossValidationWindow, AnotherFileLeavesNothingOfTheOldOnesRun) {
  WindowFixture f;
  testing::TempFolder folder;
  const std::string path = std::string(KARDELO_SOURCE_DIR) + "/tests/core/data/cokriging3d_survey.csv";
  f.Services.ImportAnswers.push_back(ImportChoice{{1, 2, 4, 3, {5}}, {}});
  f.Services.TextAnswers = {QStringLiteral("Cd ppm"), QStringLiteral("5"), QStringLiteral("30")};
  f.Services.MessageAnswers = {Answer::Yes};
  ASSERT_TRUE(OpenSampleFile(*f.Window, FileChoice{QString::fromStdString(path), QStringLiteral("cokriging3d_survey.csv")}));
  f.Find<QAction>(QStringLiteral("Calculate"))->trigger();
  ASSERT_TRUE(f.State.IsCalculated);
  f.State.ModelName = Model::Spherical;
  f.Find<QAction>(QStringLiteral("Variables"))->trigger();
  auto* variables = f.Window->findChild<VariablesWindow*>(QStringLiteral("VariablesWindow"));
  ASSERT_NE(variables, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([variables] { return !variables->Busy(); }, 10000));
  variables->FitModel();
  ASSERT_TRUE(QTest::qWaitFor([variables] { return !variables->Busy(); }, 60000));
  ASSERT_NE(variables->Fitted(), nullptr);
  CrossValidationWindow* cv = RunCrossValidation(f);
  ASSERT_NE(cv, nullptr);
  ASSERT_FALSE(cv->Rows().empty());
  ASSERT_EQ(cv->ValuesAxisName(), QStringLiteral("Cd ppm"));
  auto* table = cv->findChild<QTableWidget*>(QStringLiteral("CrossValidationTable"));
  ASSERT_NE(table, nullptr);
  ASSERT_EQ(table->horizontalHeaderItem(3)->text(), QStringLiteral("elevation"));

  const QString other = QString::fromStdString(folder.Write("other.txt", "0 0 1\n10 0 2\n0 10 3\n10 10 5\n20 5 4\n"));
  ASSERT_TRUE(OpenSampleFile(*f.Window, FileChoice{other, QStringLiteral("other.txt")}));
  EXPECT_TRUE(cv->Rows().empty());
  EXPECT_FALSE(cv->ValuesAxisName().contains(QStringLiteral("Cd")));
  EXPECT_EQ(table->columnCount(), 8);
  for (int c = 0; c < table->columnCount(); ++c) {
    EXPECT_NE(table->horizontalHeaderItem(c)->text(), QStringLiteral("elevation")) << c;
  }
  EXPECT_FALSE(cv->windowTitle().contains(QStringLiteral("Cd")));
  for (const QLabel* label : cv->findChildren<QLabel*>()) {
    EXPECT_FALSE(label->text().contains(QStringLiteral("Cd"))) << label->objectName().toStdString() << ": " << label->text().toStdString();
  }
}

TEST(CrossValidationWindow, ANearestNeighbourhoodAndADegenerateModelAreSaid) {
  WindowFixture f;
  testing::TempFolder folder;
  Calculated(f, folder, "0 0 1\n10 0 5\n20 0 3\n");
  LinearTwoH(f);
  CrossValidationWindow* cv = RunCrossValidation(f);
  ASSERT_NE(cv, nullptr);
  // One neighbour: each point is predicted by its nearest (ties in file order).
  cv->findChild<QSpinBox*>(QStringLiteral("CrossValidationNeighbours"))->setValue(1);
  cv->findChild<QPushButton*>(QStringLiteral("CrossValidationRun"))->click();
  ASSERT_TRUE(QTest::qWaitFor([cv] { return !cv->Busy(); }, 10000));
  ASSERT_EQ(cv->Rows().size(), 3u);
  EXPECT_TRUE(cv->findChild<QLabel*>(QStringLiteral("CrossValidationAbout"))->text().contains(QStringLiteral("from nearest point")));
  // A flat model: a message, no numbers.
  f.Window->SetModelText(QStringLiteral("Spherical"));
  f.Window->Nugget()->setText(QStringLiteral("0"));
  f.Window->Sill()->setText(QStringLiteral("0"));
  f.Window->Range()->setText(QStringLiteral("10"));
  f.Window->Run(WindowCommand::ModelChange);
  cv->findChild<QPushButton*>(QStringLiteral("CrossValidationRun"))->click();
  ASSERT_TRUE(QTest::qWaitFor([cv] { return !cv->Busy(); }, 10000));
  EXPECT_TRUE(cv->Rows().empty());
  // Nugget 0 and sill 0: no semivariance above 0 at any distance.
  EXPECT_EQ(cv->findChild<QLabel*>(QStringLiteral("CrossValidationStatus"))->text(),
            QStringLiteral("The model is flat (its sill is 0): kriging needs a model that rises above 0."));
}

// `n` points scattered over a 1,000 square, with a Spherical model.
void ManyPoints(WindowFixture& f, testing::TempFolder& folder, int n) {
  std::string text;
  for (std::int64_t i = 0; i < n; ++i) {
    text += std::to_string((i * 7919) % 1000 + (i % 7) * 0.1) + " " + std::to_string((i * 104729) % 997 + (i % 11) * 0.01) + " " +
            std::to_string(i % 13) + "\n";
  }
  Calculated(f, folder, text.c_str());
  f.Window->SetModelText(QStringLiteral("Spherical"));
  f.Window->Nugget()->setText(QStringLiteral("1"));
  f.Window->Sill()->setText(QStringLiteral("5"));
  f.Window->Range()->setText(QStringLiteral("300"));
  f.Window->Run(WindowCommand::ModelChange);
}

TEST(CrossValidationWindow, ALongRunShowsTheTimeLeftAndCancelOrClosingStopsIt) {
  // 8,000 points with every other as neighbour: seconds of work, stopped
  // once the first estimate of the time left is shown.
  WindowFixture f;
  testing::TempFolder folder;
  ManyPoints(f, folder, 8000);
  f.Find<QAction>(QStringLiteral("CrossValidate"))->trigger();
  auto* cv = f.Window->findChild<CrossValidationWindow*>(QStringLiteral("CrossValidationWindow"));
  ASSERT_NE(cv, nullptr);
  auto* status = cv->findChild<QLabel*>(QStringLiteral("CrossValidationStatus"));
  auto* cancel = cv->findChild<QPushButton*>(QStringLiteral("CrossValidationCancel"));
  auto* run = cv->findChild<QPushButton*>(QStringLiteral("CrossValidationRun"));
  const auto estimated = [status] { return status->text().startsWith(QStringLiteral("Cross-validating - Estimated time remaining: ")); };
  for (const bool by_closing : {false, true}) {
    SCOPED_TRACE(by_closing ? "closed" : "cancelled");
    if (by_closing) {
      run->click();
      cv->show();
    }
    ASSERT_TRUE(QTest::qWaitFor(estimated, 20000)) << status->text().toStdString();
    EXPECT_TRUE(cv->Busy());
    EXPECT_TRUE(cancel->isEnabled());
    EXPECT_FALSE(run->isEnabled());
    if (by_closing) {
      cv->close();
    } else {
      cancel->click();
    }
    ASSERT_TRUE(QTest::qWaitFor([cv] { return !cv->Busy(); }, 20000));
    EXPECT_EQ(status->text(), QStringLiteral("The cross-validation was stopped."));
    EXPECT_TRUE(cv->Rows().empty());
    EXPECT_FALSE(cancel->isEnabled());
    EXPECT_TRUE(run->isEnabled());
  }
}

TEST(CrossValidationWindow, ARunBeyondTheBudgetIsNotStartedAndTheAdviceSaysNearestNeighbours) {
  // 60,000 points with every other as neighbour need 29 GB and hours.
  WindowFixture f;
  testing::TempFolder folder;
  ManyPoints(f, folder, 60000);
  f.Find<QAction>(QStringLiteral("CrossValidate"))->trigger();
  auto* cv = f.Window->findChild<CrossValidationWindow*>(QStringLiteral("CrossValidationWindow"));
  ASSERT_NE(cv, nullptr);
  EXPECT_FALSE(cv->Busy());
  const QString text = cv->findChild<QLabel*>(QStringLiteral("CrossValidationStatus"))->text();
  EXPECT_TRUE(text.startsWith(QStringLiteral("Cross-validation with all other points as neighbours would "))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral(" for 60,000 points"))) << text.toStdString();
  EXPECT_TRUE(text.endsWith(QStringLiteral(" Choose a number of nearest neighbours (32, for example) to krige each point from its nearest "
                                           "points only.")))
      << text.toStdString();
  // The nearest 32 of each are within the budget: that run starts (and is
  // stopped here, as listing 60,000 rows is slow under the sanitizers).
  cv->findChild<QSpinBox*>(QStringLiteral("CrossValidationNeighbours"))->setValue(32);
  cv->findChild<QPushButton*>(QStringLiteral("CrossValidationRun"))->click();
  EXPECT_TRUE(cv->Busy() || cv->Rows().size() == 60000u);
  EXPECT_FALSE(cv->findChild<QLabel*>(QStringLiteral("CrossValidationStatus"))->text().contains(QStringLiteral("would need")));
  if (cv->Busy()) cv->findChild<QPushButton*>(QStringLiteral("CrossValidationCancel"))->click();
  ASSERT_TRUE(QTest::qWaitFor([cv] { return !cv->Busy(); }, 30000));
}

TEST(CrossValidationWindow, TheHeaderNamesTheModelsAnisotropyToATenthOfADegree) {
  WindowFixture f;
  testing::TempFolder folder;
  Calculated(f, folder, "0 0 1\n10 0 5\n20 0 3\n0 10 2\n");
  const VariogramModel model{0.0, {{Model::Spherical, 1.0, 30.0, std::nullopt}}, Anisotropy{35.410688163227555, 0.5}};
  ApplyModelStructures(*f.Window, model, false);
  CrossValidationWindow* cv = RunCrossValidation(f);
  ASSERT_NE(cv, nullptr);
  const QString about = cv->findChild<QLabel*>(QStringLiteral("CrossValidationAbout"))->text();
  EXPECT_TRUE(about.contains(QStringLiteral("Spherical sill 1 range 30, anisotropy azimuth 35.4\u00B0 ratio 0.5"))) << about.toStdString();
  EXPECT_FALSE(about.contains(QStringLiteral("35.41"))) << about.toStdString();
}

TEST(PreparedValues, ATransformAndATrendApplyToTheNextCalculationAndAreNamed) {
  // A linear trend through the square's corners (0,0,1), (10,0,3), (0,10,2),
  // (10,10,6) is 0.5 + 0.3 x + 0.2 y by symmetry; its residuals are ±0.5.
  WindowFixture f;
  testing::TempFolder folder;
  f.Services.TrendAnswers.push_back(TrendKind::Linear);
  f.Find<QAction>(QStringLiteral("Trend"))->trigger();
  Calculated(f, folder, "0 0 1\n10 0 3\n0 10 2\n10 10 6\n");
  EXPECT_EQ(f.Window->StatusText(), QStringLiteral("  Zinc ppm Variogram \u2013 Zinc ppm, linear trend removed  "));
  ASSERT_TRUE(f.State.Analysed);
  for (const SamplePoint& p : f.State.Analysed->Points) {
    const double residual = (p.X == p.Y) ? 0.5 : -0.5;
    EXPECT_NEAR(p.Value, residual, 1e-12) << p.X << "," << p.Y;
  }
  for (const SamplePoint& p : f.State.PointList()) EXPECT_GE(p.Value, 1.0) << "the points as read stay";

  // A log of values at or below 0 is refused and the variogram shown stays.
  f.Services.TransformAnswers.push_back(ValueTransform{TransformKind::Log, 0.0});
  f.Find<QAction>(QStringLiteral("Transform"))->trigger();
  const QString path = QString::fromStdString(folder.Write("zero.txt", "0 0 1\n10 0 0\n20 0 2\n"));
  f.Services.FileAnswers.push_back(FileChoice{path, QStringLiteral("zero.txt")});
  f.Services.TextAnswers = {QStringLiteral("Zinc ppm"), QStringLiteral("10"), QStringLiteral("20")};
  f.Services.MessageAnswers = {Answer::Yes};
  f.Find<QAction>(QStringLiteral("Open"))->trigger();
  f.Find<QAction>(QStringLiteral("Calculate"))->trigger();
  EXPECT_FALSE(f.State.IsCalculated);
  EXPECT_TRUE(f.Services.CallsOf(QStringLiteral("ShowMessage")).back().Text.contains(QStringLiteral("Line 2")));
}

}  // namespace
}  // namespace kardelo
