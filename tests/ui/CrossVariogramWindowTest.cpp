#include "ui/windows/CrossVariogramWindow.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <cmath>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "tests/support/RunTool.h"
#include "tests/support/TempFolder.h"
#include "tests/ui/GuiTestSupport.h"
#include "ui/commands/OpenCommand.h"
#include "ui/windows/VariablesWindow.h"

namespace kardelo {
namespace {

using testing::WindowFixture;

// Cd and Ni on a 6 x 6 grid of unit spacing, Ni falling as Cd rises, so
// that their cross-variogram is negative at every distance.
std::string NegativelyCorrelated() {
  std::ostringstream table;
  table << "x,y,Cd,Ni\n";
  for (int x = 0; x < 6; ++x) {
    for (int y = 0; y < 6; ++y) {
      const int cd = (x * x + 3 * y) % 7;
      table << x << ',' << y << ',' << cd << ',' << 20 - 2 * cd + x % 2 << '\n';
    }
  }
  return table.str();
}

FileChoice Choice(const std::string& path) {
  return {QString::fromStdString(path), QString::fromStdString(std::filesystem::path(path).filename().string())};
}

// Opens `path` with Ni as a further value, bins of 1 up to 5, and the Variables window.
VariablesWindow* OpenMatrix(WindowFixture& f, const std::string& path) {
  f.Services.ImportAnswers.push_back(ImportChoice{{0, 1, 2, std::nullopt, {3}}, {}});
  f.Services.TextAnswers = {QStringLiteral("Cd"), QStringLiteral("1"), QStringLiteral("5")};
  f.Services.MessageAnswers = {Answer::Yes};
  EXPECT_TRUE(OpenSampleFile(*f.Window, Choice(path)));
  f.Find<QAction>(QStringLiteral("Calculate"))->trigger();
  EXPECT_TRUE(f.State.IsCalculated);
  f.Find<QAction>(QStringLiteral("Variables"))->trigger();
  auto* view = f.Window->findChild<VariablesWindow*>(QStringLiteral("VariablesWindow"));
  EXPECT_NE(view, nullptr);
  if (view) {
    EXPECT_TRUE(QTest::qWaitFor([view] { return !view->Busy(); }, 10000));
  }
  return view;
}

CrossVariogramWindow* ClickCell(VariablesWindow* view, std::size_t first, std::size_t second) {
  QWidget* plots = view->findChild<QWidget*>(QStringLiteral("VariablesView"));
  QTest::mouseClick(plots, Qt::LeftButton, Qt::NoModifier, view->CellRect(first, second).center().toPoint());
  return view->CrossView();
}

// The batch's rows "bin -> {pairs, mean distance, semivariance}" of variables first, second.
struct BatchRow {
  std::string Pairs, Mean, Gamma;
};
std::map<std::string, BatchRow> BatchRows(const QString& csv, const std::string& first, const std::string& second) {
  std::map<std::string, BatchRow> rows;
  for (const QString& line : csv.split(QLatin1Char('\n'))) {
    const QStringList f = line.split(QLatin1Char(','));
    if (f.size() < 6 || f[0].toStdString() != first || f[1].toStdString() != second) continue;
    rows[f[2].toStdString()] = {f[3].toStdString(), f[4].toStdString(), f[5].toStdString()};
  }
  return rows;
}

// The table's text, a row of cells per line, headings first.
std::vector<QStringList> Lines(const QString& text) {
  std::vector<QStringList> lines;
  for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) lines.push_back(line.split(QLatin1Char('\t')));
  return lines;
}

TEST(CrossVariogramWindow, AClickOnACrossVariogramOpensItsBinsAsTheBatchGivesThem) {
  testing::TempFolder folder;
  const std::string path = folder.Write("metals.csv", NegativelyCorrelated());
  WindowFixture f;
  VariablesWindow* view = OpenMatrix(f, path);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->CrossView(), nullptr);

  // The diagonal still goes to the main window, and opens no view.
  ClickCell(view, 1, 1);
  EXPECT_EQ(view->CrossView(), nullptr);
  EXPECT_EQ(f.State.ShownVariable, 1u);

  CrossVariogramWindow* cross = ClickCell(view, 0, 1);
  ASSERT_NE(cross, nullptr);
  EXPECT_TRUE(cross->isVisible());
  EXPECT_EQ(cross->objectName(), QStringLiteral("CrossVariogramWindow"));
  EXPECT_EQ(cross->windowTitle(), QStringLiteral("Cd \u00D7 Ni cross-variogram"));
  EXPECT_EQ(f.State.ShownVariable, 1u) << "the main window keeps its variable";

  // Every bin as the batch command gives the pair, from the file on a path of its own.
  const QString batch = testing::RunTool(QStringLiteral(KARDELO_BATCH_EXE),
                                         {QString::fromStdString(path), QStringLiteral("--bin"), QStringLiteral("1"), QStringLiteral("--max"),
                                          QStringLiteral("5"), QStringLiteral("--z"), QStringLiteral("Cd,Ni")});
  const std::map<std::string, BatchRow> expected = BatchRows(batch, "Cd", "Ni");
  ASSERT_EQ(expected.size(), 5u) << batch.toStdString();
  const std::vector<QStringList> lines = Lines(cross->BinsText());
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0], (QStringList{"Bin", "Pairs", "Mean distance", "Semivariance"}));
  for (std::size_t r = 1; r < lines.size(); ++r) {
    const QStringList& cells = lines[r];
    ASSERT_EQ(cells.size(), 4);
    const auto row = expected.find(cells[0].toStdString());
    ASSERT_NE(row, expected.end()) << cells[0].toStdString();
    EXPECT_EQ(cells[1].toStdString(), row->second.Pairs);
    EXPECT_EQ(cells[2].toStdString(), row->second.Mean);
    EXPECT_EQ(cells[3].toStdString(), row->second.Gamma);
  }
  // The table on screen holds the same cells.
  auto* table = cross->findChild<QTableWidget*>(QStringLiteral("CrossVariogramBins"));
  ASSERT_NE(table, nullptr);
  ASSERT_EQ(table->rowCount(), 5);
  EXPECT_EQ(table->item(0, 3)->text(), lines[1][3]);

  // Every value lies below zero, and inside the plot's scale.
  const VariablePairVariogram* pair = cross->Pair();
  ASSERT_NE(pair, nullptr);
  const VariablesCellLayout layout = cross->PlotLayout();
  EXPECT_FALSE(layout.Plot.isEmpty());
  double lowest = 0.0;
  for (std::size_t k = 1; k < pair->Result.Bins.size(); ++k) {
    const LagBin& bin = pair->Result.Bins[k];
    if (bin.PairCount == 0) continue;
    EXPECT_LT(bin.Semivariance, 0.0) << "bin " << k;
    EXPECT_GE(bin.Semivariance, layout.Low) << "bin " << k;
    EXPECT_LE(bin.Semivariance, layout.High) << "bin " << k;
    lowest = std::min(lowest, bin.Semivariance);
  }
  EXPECT_GE(layout.High, 0.0) << "the scale shows zero";
  EXPECT_GT(layout.Low, 2 * lowest - 1.0) << "and is no wider than the values need";

  // Copy and Ctrl+C give the table as text.
  QApplication::clipboard()->clear();
  cross->findChild<QPushButton*>(QStringLiteral("CrossVariogramCopy"))->click();
  EXPECT_EQ(QApplication::clipboard()->text(), cross->BinsText());
  QApplication::clipboard()->clear();
  QTest::keyClick(table, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->text(), cross->BinsText());

  // The same view for another click; another file closes and empties it.
  EXPECT_EQ(ClickCell(view, 0, 1), cross);
  ASSERT_TRUE(OpenSampleFile(*f.Window, Choice(folder.Write("plain.txt", "0 0 1\n3 4 2\n"))));
  EXPECT_FALSE(cross->isVisible());
  EXPECT_EQ(cross->Pair(), nullptr);
  EXPECT_TRUE(Lines(cross->BinsText()).size() <= 1u);
}

// With directions the table lists the omnidirectional bins and then each
// direction's, as the batch's --direction rows come.
TEST(CrossVariogramWindow, ListsEachDirectionsBinsAsTheBatchDoes) {
  testing::TempFolder folder;
  const std::string path = folder.Write("metals.csv", NegativelyCorrelated());
  WindowFixture f;
  VariogramOptions directions;
  directions.Azimuths = {0.0, 90.0};
  f.Services.DirectionAnswers.push_back(directions);
  f.Find<QAction>(QStringLiteral("Directions"))->trigger();
  VariablesWindow* view = OpenMatrix(f, path);
  ASSERT_NE(view, nullptr);
  CrossVariogramWindow* cross = ClickCell(view, 0, 1);
  ASSERT_NE(cross, nullptr);
  const QString batch = testing::RunTool(QStringLiteral(KARDELO_BATCH_EXE),
                                         {QString::fromStdString(path), QStringLiteral("--bin"), QStringLiteral("1"), QStringLiteral("--max"),
                                          QStringLiteral("5"), QStringLiteral("--z"), QStringLiteral("Cd,Ni"), QStringLiteral("--direction"),
                                          QStringLiteral("0,90")});
  // direction,first,second,bin,pairs,mean_distance,semivariance,tolerance
  std::vector<QStringList> expected;
  for (const QString& line : batch.split(QLatin1Char('\n'))) {
    const QStringList fields = line.split(QLatin1Char(','));
    if (fields.size() >= 7 && fields[1] == QStringLiteral("Cd") && fields[2] == QStringLiteral("Ni")) expected.push_back(fields);
  }
  ASSERT_EQ(expected.size(), 15u) << batch.toStdString();
  const std::vector<QStringList> lines = Lines(cross->BinsText());
  ASSERT_EQ(lines.size(), 16u);
  EXPECT_EQ(lines[0], (QStringList{"Direction", "Bin", "Pairs", "Mean distance", "Semivariance"}));
  const QStringList series{"omni", "0\u00B0", "90\u00B0"};
  for (std::size_t r = 0; r < expected.size(); ++r) {
    const QStringList& cells = lines[r + 1];
    ASSERT_EQ(cells.size(), 5);
    EXPECT_EQ(cells[0], series[static_cast<int>(r / 5)]) << r;
    for (int c = 1; c < 5; ++c) EXPECT_EQ(cells[c], expected[r][c + 2]) << "row " << r << " column " << c;
  }
  // Every direction's values are inside the scale.
  const VariablesCellLayout layout = cross->PlotLayout();
  for (const DirectionalBins& direction : cross->Pair()->Result.Directions) {
    for (const LagBin& bin : direction.Bins) {
      if (bin.PairCount == 0) continue;
      EXPECT_GE(bin.Semivariance, layout.Low);
      EXPECT_LE(bin.Semivariance, layout.High);
    }
  }
}

// The curve is the pair's model of the fitted coregionalization: its
// nugget and partial sills of Cd and Ni in gamma(h) = N + B (1.5 h/a - 0.5 (h/a)^3)
// for h < a, N + B beyond; it follows a new fit.
TEST(CrossVariogramWindow, DrawsThePairsModelOfTheFit) {
  testing::TempFolder folder;
  WindowFixture f;
  VariablesWindow* view = OpenMatrix(f, folder.Write("metals.csv", NegativelyCorrelated()));
  ASSERT_NE(view, nullptr);
  f.State.ModelName = Model::Spherical;
  CrossVariogramWindow* cross = ClickCell(view, 0, 1);
  ASSERT_NE(cross, nullptr);
  EXPECT_EQ(cross->PairModel(), nullptr) << "not fitted yet";

  view->findChild<QPushButton*>(QStringLiteral("VariablesFitModel"))->click();
  ASSERT_TRUE(QTest::qWaitFor([view] { return !view->Busy(); }, 60000));
  const CoregionalizationModel* fit = view->Fitted();
  ASSERT_NE(fit, nullptr);
  ASSERT_EQ(fit->Structures.size(), 1u);
  const VariogramModel* model = cross->PairModel();
  ASSERT_NE(model, nullptr);
  const double n = fit->Nugget.At(0, 1), b = fit->Structures[0].Sills.At(0, 1), a = fit->Structures[0].Range;
  ASSERT_GT(a, 0.0);
  EXPECT_LT(n + b, 0.0) << "a negative cross sill";
  for (const double share : {0.25, 0.5, 0.9, 1.5}) {
    const double h = share * a;
    const double r = h / a;
    const double hand = n + b * (r < 1 ? 1.5 * r - 0.5 * r * r * r : 1.0);
    EXPECT_NEAR(EvaluateModel(*model, h), hand, 1e-12 * (std::abs(n) + std::abs(b))) << "h = " << h;
  }
  // The curve's values lie inside the scale too.
  const VariablesCellLayout layout = cross->PlotLayout();
  for (double h = 0.05; h <= 5.0; h += 0.05) {
    EXPECT_GE(EvaluateModel(*model, h), layout.Low);
    EXPECT_LE(EvaluateModel(*model, h), layout.High);
  }
  f.State.ModelName = Model::Exponential;
  view->findChild<QPushButton*>(QStringLiteral("VariablesFitModel"))->click();
  ASSERT_TRUE(QTest::qWaitFor([view] { return !view->Busy(); }, 60000));
  ASSERT_NE(cross->PairModel(), nullptr);
  ASSERT_EQ(cross->PairModel()->Structures.size(), 1u);
  EXPECT_EQ(cross->PairModel()->Structures[0].Type, Model::Exponential);
}

}  // namespace
}  // namespace kardelo
