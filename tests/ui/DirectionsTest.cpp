#include "ui/dialogs/DirectionsDialog.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QMenu>
#include <QToolTip>

#include "tests/support/RecordingSink.h"
#include "tests/ui/GuiTestSupport.h"
#include "ui/commands/PrintCommand.h"

namespace kardelo {
namespace {

using testing::WindowFixture;

TEST(DirectionTexts, ReadIntoOptionsOrSayWhatIsWrong) {
  VariogramOptions robust;
  robust.Estimate = Estimator::CressieHawkins;
  const struct {
    DirectionTexts texts;
    std::vector<double> azimuths;
    double tolerance;
    std::optional<double> bandwidth;
    QString problem;
  } cases[] = {
      {{DirectionPreset::None, {}, QStringLiteral("x"), true, QStringLiteral("y")}, {}, 22.5, {}, {}},
      {{DirectionPreset::Two, {}, QStringLiteral("22.5"), false, {}}, {0, 90}, 22.5, {}, {}},
      {{DirectionPreset::Four, {}, QStringLiteral(" 30 "), true, QStringLiteral("150")}, {0, 45, 90, 135}, 30, 150.0, {}},
      // Kept as the same axes in [0, 180).
      {{DirectionPreset::Typed, QStringLiteral("10; 100 ,-35.5 400 180"), QStringLiteral("15"), false, {}}, {10, 100, 144.5, 40, 0}, 15, {}, {}},
      {{DirectionPreset::Typed, QStringLiteral("30, 210"), QStringLiteral("15"), false, {}},
       {}, 0, {}, QStringLiteral("The directions 30 and 210 are the same axis; give each direction once.")},
      {{DirectionPreset::Typed, QStringLiteral("45, 90, 45"), QStringLiteral("15"), false, {}},
       {}, 0, {}, QStringLiteral("The direction 45 is given twice; give each direction once.")},
      {{DirectionPreset::Typed, QStringLiteral("  "), QStringLiteral("15"), false, {}},
       {}, 0, {}, QStringLiteral("Type one or more directions in degrees, such as 30, 120.")},
      {{DirectionPreset::Typed, QStringLiteral("0, north"), QStringLiteral("15"), false, {}},
       {}, 0, {}, QStringLiteral("\"north\" is not a direction in degrees.")},
      {{DirectionPreset::Two, {}, QStringLiteral("0"), false, {}},
       {}, 0, {}, QStringLiteral("The angular tolerance must be greater than 0 and at most 90 degrees.")},
      {{DirectionPreset::Two, {}, QStringLiteral("wide"), false, {}}, {}, 0, {}, QStringLiteral("The angular tolerance must be a number of degrees.")},
      {{DirectionPreset::Two, {}, QStringLiteral("20"), true, QStringLiteral("-1")}, {}, 0, {}, QStringLiteral("The bandwidth must be greater than 0.")},
      {{DirectionPreset::Two, {}, QStringLiteral("20"), true, QString()}, {}, 0, {}, QStringLiteral("The bandwidth must be a number.")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.texts.List.toStdString() + "|" + c.texts.Tolerance.toStdString());
    const DirectionReading reading = ReadDirectionTexts(c.texts, robust);
    EXPECT_EQ(reading.Problem, c.problem);
    if (!c.problem.isEmpty()) {
      EXPECT_FALSE(reading.Options);
      continue;
    }
    ASSERT_TRUE(reading.Options);
    EXPECT_EQ(reading.Options->Azimuths, c.azimuths);
    EXPECT_EQ(reading.Options->Tolerance, c.tolerance);
    EXPECT_EQ(reading.Options->Bandwidth, c.bandwidth);
    EXPECT_EQ(reading.Options->Estimate, Estimator::CressieHawkins) << "the estimator is the menu's, not the dialog's";
  }
}

TEST(DirectionTexts, ShowTheCurrentChoiceAgain) {
  VariogramOptions typed;
  typed.Azimuths = {30, 120};
  typed.Tolerance = 15;
  typed.Bandwidth = 250;
  const DirectionTexts texts = TextsOf(typed);
  EXPECT_EQ(texts.Preset, DirectionPreset::Typed);
  EXPECT_EQ(texts.List, QStringLiteral("30, 120"));
  EXPECT_EQ(texts.Tolerance, QStringLiteral("15"));
  EXPECT_TRUE(texts.UseBandwidth);
  EXPECT_EQ(ReadDirectionTexts(texts, typed).Options, typed) << "reading what is shown gives the same choice";
  VariogramOptions four;
  four.Azimuths = {0, 45, 90, 135};
  EXPECT_EQ(TextsOf(four).Preset, DirectionPreset::Four);
}

QStringList ReportTexts(WindowFixture& f) {
  RecordingSink sink;
  ReportPrinter printer(sink);
  PrintReport(GatherReportInputs(*f.Window), printer);
  QStringList texts;
  for (const auto& item : sink.items) texts << item.Text;
  return texts;
}

TEST(DirectionsCommand, TheChoiceAndTheEstimatorApplyToTheNextCalculation) {
  WindowFixture f;
  auto* robust = f.Find<QAction>(QStringLiteral("RobustEstimator"));
  ASSERT_TRUE(robust);
  EXPECT_TRUE(robust->isCheckable());
  EXPECT_FALSE(robust->isChecked());

  // Cancelled: nothing changes.
  f.Find<QAction>(QStringLiteral("Directions"))->trigger();
  EXPECT_TRUE(f.State.Options.Azimuths.empty());

  VariogramOptions four;
  four.Azimuths = {0, 45, 90, 135};
  f.Services.DirectionAnswers.push_back(four);
  f.Find<QAction>(QStringLiteral("Directions"))->trigger();
  robust->trigger();
  EXPECT_EQ(f.State.Options.Azimuths, four.Azimuths);
  EXPECT_EQ(f.State.Options.Estimate, Estimator::CressieHawkins);

  f.Services.FileAnswers.push_back(FileChoice{testing::ExamplePath(QStringLiteral("zinc_soil.txt")), QStringLiteral("zinc_soil.txt")});
  f.Services.TextAnswers = {QStringLiteral("Zinc ppm"), QStringLiteral("50"), QStringLiteral("500")};
  f.Services.MessageAnswers = {Answer::Yes};
  f.Find<QAction>(QStringLiteral("Open"))->trigger();
  f.Find<QAction>(QStringLiteral("Calculate"))->trigger();
  ASSERT_TRUE(f.State.IsCalculated);
  ASSERT_EQ(f.State.Result.Directions.size(), 4u);
  EXPECT_EQ(f.State.Result.Options.Estimate, Estimator::CressieHawkins);
  // The y axis covers every series.
  double top = 0;
  for (const DirectionalBins& d : f.State.Result.Directions) {
    for (const LagBin& bin : d.Bins) top = std::max(top, bin.Semivariance);
  }
  EXPECT_GE(f.State.Result.MaxSemivariance, top);
  const QStringList texts = ReportTexts(f);
  EXPECT_TRUE(texts.contains(QStringLiteral("Directions 0\u00B0, 45\u00B0, 90\u00B0, 135\u00B0 (tolerance \u00B122.5\u00B0); "
                                            "Cressie-Hawkins estimator")))
      << texts.join(QLatin1Char('|')).toStdString();

  // Back to the defaults: the report line goes.
  f.Services.DirectionAnswers.push_back(VariogramOptions{Estimator::CressieHawkins, {}, 22.5, {}});
  f.Find<QAction>(QStringLiteral("Directions"))->trigger();
  robust->trigger();
  f.Services.TextAnswers = {QStringLiteral("50"), QStringLiteral("500")};
  f.Services.MessageAnswers = {Answer::Yes};
  f.Find<QAction>(QStringLiteral("Calculate"))->trigger();
  EXPECT_TRUE(f.State.Result.Directions.empty());
  for (const QString& text : ReportTexts(f)) EXPECT_FALSE(text.startsWith(QStringLiteral("Direction"))) << text.toStdString();
}

}  // namespace
}  // namespace kardelo

namespace kardelo {
namespace {

using testing::WindowFixture;

// Opens zinc_soil.txt and calculates at bin 50, max 500 with `options`.
void CalculateWith(WindowFixture& f, const VariogramOptions& options) {
  f.Services.DirectionAnswers.push_back(options);
  f.Find<QAction>(QStringLiteral("Directions"))->trigger();
  auto* robust = f.Find<QAction>(QStringLiteral("RobustEstimator"));
  if (robust->isChecked() != (options.Estimate == Estimator::CressieHawkins)) robust->trigger();
  if (!f.State.IsCalculated) {
    f.Services.FileAnswers.push_back(FileChoice{testing::ExamplePath(QStringLiteral("zinc_soil.txt")), QStringLiteral("zinc_soil.txt")});
    f.Services.TextAnswers = {QStringLiteral("Zinc ppm")};
    f.Find<QAction>(QStringLiteral("Open"))->trigger();
  }
  f.Services.TextAnswers.push_back(QStringLiteral("50"));
  f.Services.TextAnswers.push_back(QStringLiteral("500"));
  f.Services.MessageAnswers = {Answer::Yes};
  f.Find<QAction>(QStringLiteral("Calculate"))->trigger();
  ASSERT_TRUE(f.State.IsCalculated);
}

TEST(ShownSettings, TheStatusLineNamesTheEstimatorAndTheDirectionsOfTheShownVariogram) {
  const struct {
    Estimator estimate;
    std::vector<double> azimuths;
    double tolerance;
    std::optional<double> bandwidth;
    QString status;
  } cases[] = {
      {Estimator::Classical, {}, 22.5, {}, QStringLiteral("  Zinc ppm Variogram  ")},
      {Estimator::CressieHawkins, {}, 22.5, {}, QStringLiteral("  Zinc ppm Variogram \u2013 Cressie-Hawkins estimator  ")},
      {Estimator::Classical, {0, 90}, 22.5, {}, QStringLiteral("  Zinc ppm Variogram \u2013 Directions 0\u00B0, 90\u00B0 (tolerance \u00B122.5\u00B0)  ")},
      {Estimator::CressieHawkins, {30}, 10, 200.0,
       QStringLiteral("  Zinc ppm Variogram \u2013 Direction 30\u00B0 (tolerance \u00B110\u00B0, bandwidth 200); Cressie-Hawkins estimator  ")},
      {Estimator::Classical, {0, 22.5, 45, 67.5, 90, 112.5, 135, 157.5}, 11.25, {},
       QStringLiteral("  Zinc ppm Variogram \u2013 8 directions (tolerance \u00B111.25\u00B0)  ")},
  };
  WindowFixture f;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status.toStdString());
    CalculateWith(f, VariogramOptions{c.estimate, c.azimuths, c.tolerance, c.bandwidth});
    EXPECT_EQ(f.Window->StatusText(), c.status);
  }
  // The report's caption stays the variogram's name; its settings have their own line.
  const QStringList texts = ReportTexts(f);
  EXPECT_TRUE(texts.contains(QStringLiteral("  Zinc ppm Variogram  "))) << texts.join(QLatin1Char('|')).toStdString();
}

TEST(ShownSettings, TheAnalysisMenuSaysWhenItsSettingsAreForTheNextCalculation) {
  WindowFixture f;
  CalculateWith(f, VariogramOptions{});
  auto* menu = f.Window->findChild<QMenu*>(QStringLiteral("AnalysisMenu"));
  auto* note = f.Find<QAction>(QStringLiteral("NextCalculationNote"));
  ASSERT_TRUE(menu && note);
  const auto shown = [&] {
    emit menu->aboutToShow();
    return note->isVisible();
  };
  EXPECT_FALSE(shown()) << "the ticks are those of the shown variogram";
  f.Find<QAction>(QStringLiteral("RobustEstimator"))->trigger();
  EXPECT_TRUE(shown());
  EXPECT_FALSE(note->isEnabled()) << "a label, not a command";
  EXPECT_EQ(note->text(), QStringLiteral("For the next calculation:"));
  f.Find<QAction>(QStringLiteral("RobustEstimator"))->trigger();
  EXPECT_FALSE(shown()) << "back to the shown settings";
  CalculateWith(f, VariogramOptions{Estimator::Classical, {0, 90}, 22.5, {}});
  EXPECT_FALSE(shown());
}

TEST(ShownSettings, CopyCarriesTheSettingsInColumnsAsExportDoes) {
  WindowFixture f;
  CalculateWith(f, VariogramOptions{Estimator::CressieHawkins, {0, 90}, 30, {}});
  QGuiApplication::clipboard()->clear();
  f.Find<QAction>(QStringLiteral("CopyResults"))->trigger();
  const QStringList lines = QGuiApplication::clipboard()->text().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 31) << "a header and ten bins for each of three series";
  EXPECT_EQ(lines[0], QStringLiteral("direction\tbin\tpairs\tmean_distance\tsemivariance\ttolerance\testimator"));
  EXPECT_TRUE(lines[1].startsWith(QStringLiteral("omni\t50\t331\t"))) << lines[1].toStdString();
  EXPECT_TRUE(lines[1].endsWith(QStringLiteral("\t\tcressie"))) << lines[1].toStdString();
  EXPECT_TRUE(lines[11].startsWith(QStringLiteral("0\t50\t"))) << lines[11].toStdString();
  EXPECT_TRUE(lines[11].endsWith(QStringLiteral("\t30\tcressie"))) << lines[11].toStdString();
}

TEST(ShownSettings, HoveringAPointTellsItsBinPairsAndValues) {
  WindowFixture f;
  CalculateWith(f, VariogramOptions{Estimator::Classical, {0}, 22.5, {}});
  VarioPlot* plot = f.Window->Plot();
  ASSERT_FALSE(plot->Points().empty());
  const PointDescription& first = plot->Points().front();
  EXPECT_TRUE(first.Text.startsWith(QStringLiteral("Bin 50: 331 pairs\nh = "))) << first.Text.toStdString();
  bool directional = false;
  for (const PointDescription& p : plot->Points()) directional = directional || p.Text.startsWith(QStringLiteral("Direction 0\u00B0\nBin "));
  EXPECT_TRUE(directional);
  QHelpEvent help(QEvent::ToolTip, first.At.toPoint(), plot->mapToGlobal(first.At.toPoint()));
  QCoreApplication::sendEvent(plot, &help);
  EXPECT_EQ(QToolTip::text(), first.Text);
}

}  // namespace
}  // namespace kardelo
