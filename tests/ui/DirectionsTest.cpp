/*
 * Checks how directions typed as text become the options of a variogram calculation, and how those
 * options then appear in the window. The first tests call ReadDirectionTexts and its inverse
 * TextsOf directly, and the dialog test works the real modal dialog from a timer. The others
 * trigger the window's actions through a WindowFixture, whose Services hold queued answers in
 * place of a user, so answers must be queued before the action that asks for them. Settings pass
 * from the dialog into State.Options and, once a calculation runs, into State.Result, from which
 * the status line, report, copied text and tooltips are checked.
 */
#include "ui/dialogs/DirectionsDialog.h"

#include <gtest/gtest.h>

#include <QAction>
#include <map>
#include <QTimer>
#include <QPushButton>
#include <QLineEdit>
#include <QLabel>
#include <QDialogButtonBox>
#include <QDialog>
#include <QComboBox>
#include <QCheckBox>
#include <QApplication>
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

// Each row pairs texts with the options they must give or, if its last field is not empty, with
// the problem reported instead. The first row has "x" and "y" in the number boxes and still
// succeeds with a tolerance of 22.5, because without directions those boxes are not read. Typed
// angles are reduced to an axis: -35.5 + 180 = 144.5, 400 - 360 = 40, and 180 becomes 0.
TEST(DirectionTexts, ReadIntoOptionsOrSayWhatIsWrong) {
  // The estimator has no text of its own, so it is handed in with the base options and must come
  // out unchanged.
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
    // Also compared for the good rows, where it demands that a successful reading leaves no
    // message.
    EXPECT_EQ(reading.Problem, c.problem);
    if (!c.problem.isEmpty()) {
      EXPECT_FALSE(reading.Options);
      // Refused rows carry a filler tolerance of 0 and no azimuths, which must not reach the
      // comparisons below.
      continue;
    }
    ASSERT_TRUE(reading.Options);
    // The order is compared too: directions stay as typed, here 10, 100, 144.5, 40, 0, and are not
    // sorted.
    EXPECT_EQ(reading.Options->Azimuths, c.azimuths);
    EXPECT_EQ(reading.Options->Tolerance, c.tolerance);
    EXPECT_EQ(reading.Options->Bandwidth, c.bandwidth);
    EXPECT_EQ(reading.Options->Estimate, Estimator::CressieHawkins) << "the estimator is the menu's, not the dialog's";
  }
}

// TextsOf finds the preset from the azimuths alone: 30 and 120 match no fixed set and come back as
// a typed list, while 0, 45, 90, 135 is recognized as the four-direction preset.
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
  // The same options serve as the base here, so the estimator, which the texts cannot carry,
  // agrees as well and the whole structs can be compared.
  EXPECT_EQ(ReadDirectionTexts(texts, typed).Options, typed) << "reading what is shown gives the same choice";
  VariogramOptions four;
  four.Azimuths = {0, 45, 90, 135};
  EXPECT_EQ(TextsOf(four).Preset, DirectionPreset::Four);
}

// Prints the window's current report into a recording sink and returns the text of each recorded
// item in order, so a test can look for a line without a printer.
QStringList ReportTexts(WindowFixture& f) {
  RecordingSink sink;
  ReportPrinter printer(sink);
  PrintReport(GatherReportInputs(*f.Window), printer);
  QStringList texts;
  for (const auto& item : sink.items) texts << item.Text;
  return texts;
}

// In 3-D a typed direction may carry its dip (A/D); the Dip box gives one
// to the others. In the plan a dip other than 0 is refused.
TEST(DirectionTexts, InSpaceDirectionsTakeADipItsToleranceAndAVerticalBandwidth) {
  DirectionTexts texts;
  texts.Preset = DirectionPreset::Typed;
  // Covers both sources of a dip: the first and last entries carry their own, while 45 has none
  // and takes the -10 of the Dip box.
  texts.List = QStringLiteral("0/-90, 45, 200/30");
  texts.Tolerance = QStringLiteral("90");
  texts.Dip = QStringLiteral("-10");
  texts.DipTolerance = QStringLiteral("12.5");
  texts.UseVerticalBandwidth = true;
  texts.VerticalBandwidth = QStringLiteral("3");
  // The last argument says that the points have an elevation; without it the dips in this list
  // would be refused.
  const DirectionReading reading = ReadDirectionTexts(texts, {}, true);
  ASSERT_TRUE(reading.Options) << reading.Problem.toStdString();
  // 200/30 is the axis 20/-30.
  EXPECT_EQ(reading.Options->Azimuths, (std::vector<double>{0, 45, 20}));
  // Dips runs parallel to Azimuths, one entry for each direction at the same index.
  ASSERT_EQ(reading.Options->Dips.size(), 3u);
  EXPECT_EQ(reading.Options->Dips[0].Dip, -90);
  EXPECT_EQ(reading.Options->Dips[1].Dip, -10);
  // Bringing azimuth 200 below 180 takes half a turn off it, which points along the axis the other
  // way, so the dip changes sign from 30 to -30.
  EXPECT_EQ(reading.Options->Dips[2].Dip, -30);
  EXPECT_EQ(reading.Options->DipTolerance, 12.5);
  EXPECT_EQ(reading.Options->VerticalBandwidth, 3.0);
  EXPECT_EQ(ReadDirectionTexts(TextsOf(*reading.Options), {}, true).Options, reading.Options) << "reading what is shown gives the same choice";

  // Inputs that must give no options. An empty problem means that the wording is not fixed here,
  // only that there must be some message.
  const struct {
    QString list, dip, dipTolerance;
    bool space;
    QString problem;
  } refused[] = {
      {QStringLiteral("30/45"), QStringLiteral("0"), {}, false, QStringLiteral("A dip needs points with an elevation: open the file with an Elevation column.")},
      {QStringLiteral("30/up"), QStringLiteral("0"), {}, true, QStringLiteral("\"30/up\" is not an azimuth and a dip in degrees (azimuth/dip).")},
      {QStringLiteral("30"), QStringLiteral("steep"), {}, true, QStringLiteral("The dip must be a number of degrees.")},
      {QStringLiteral("30"), QStringLiteral("0"), QStringLiteral("wide"), true, QStringLiteral("The dip tolerance must be a number of degrees.")},
      {QStringLiteral("30"), QStringLiteral("-95"), {}, true, {}},  // the engine's words
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.list.toStdString());
    DirectionTexts t;
    t.Preset = DirectionPreset::Typed;
    t.List = c.list;
    // A valid angular tolerance, so that the refusal can only come from the dip fields or the
    // list.
    t.Tolerance = QStringLiteral("22.5");
    t.Dip = c.dip;
    t.DipTolerance = c.dipTolerance;
    const DirectionReading r = ReadDirectionTexts(t, {}, c.space);
    EXPECT_FALSE(r.Options);
    if (!c.problem.isEmpty()) EXPECT_EQ(r.Problem, c.problem);
    else EXPECT_FALSE(r.Problem.isEmpty());
  }
  // In the plan the 3-D boxes are not read, and a dip of 0 is no dip.
  DirectionTexts plan;
  plan.Preset = DirectionPreset::Typed;
  plan.List = QStringLiteral("30/0, 120");
  plan.Tolerance = QStringLiteral("22.5");
  // Unreadable on purpose: if the plan reading touched these boxes, it would fail with a problem.
  plan.Dip = QStringLiteral("steep");
  plan.DipTolerance = QStringLiteral("wide");
  const DirectionReading flat = ReadDirectionTexts(plan, {}, false);
  ASSERT_TRUE(flat.Options) << flat.Problem.toStdString();
  EXPECT_EQ(flat.Options->Azimuths, (std::vector<double>{30, 120}));
  // The list stays empty and is not filled with zeros, even though 30/0 was typed with a dip.
  EXPECT_TRUE(flat.Options->Dips.empty());
  EXPECT_FALSE(flat.Options->DipTolerance);
}

// The dip, its tolerance and the vertical bandwidth are there in both, and
// enabled only for points in 3-D.
TEST(DirectionsDialog, TheDipBoxesAreEnabledOnlyInSpace) {
  for (const bool space : {false, true}) {
    SCOPED_TRACE(space ? "in 3-D" : "in the plan");
    // Filled while the dialog is up and checked after it has closed. Looking up a name that was
    // not recorded gives false.
    std::map<QString, bool> enabled;
    // RunDirectionsDialog blocks until the dialog closes, so the steps are queued beforehand and
    // run inside the dialog's own event loop, where it is the active modal widget.
    QTimer::singleShot(0, [&] {
      auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      ASSERT_TRUE(dialog);
      auto* choice = dialog->findChild<QComboBox*>(QStringLiteral("DirectionChoice"));
      ASSERT_TRUE(choice);
      // The enum value is used as the index, so the entries of the combo box must keep the order
      // of DirectionPreset.
      choice->setCurrentIndex(static_cast<int>(DirectionPreset::Typed));
      dialog->findChild<QLineEdit*>(QStringLiteral("DirectionList"))->setText(QStringLiteral("0/-90"));
      dialog->findChild<QLineEdit*>(QStringLiteral("DirectionTolerance"))->setText(QStringLiteral("90"));
      // Read before the check box is ticked, so the vertical bandwidth box is expected to be
      // disabled in both passes.
      for (const char* name : {"DirectionDip", "DirectionDipTolerance", "DirectionVerticalBandwidth"}) {
        auto* box = dialog->findChild<QLineEdit*>(QLatin1String(name));
        ASSERT_TRUE(box) << name;
        enabled[QLatin1String(name)] = box->isEnabled();
      }
      auto* vertical = dialog->findChild<QCheckBox*>(QStringLiteral("UseVerticalBandwidth"));
      ASSERT_TRUE(vertical);
      enabled[QStringLiteral("UseVerticalBandwidth")] = vertical->isEnabled();
      // setChecked also works on a disabled box. In the plan this ticks it anyway and shows that
      // the tick alone does not enable the bandwidth field.
      vertical->setChecked(true);
      enabled[QStringLiteral("checked")] = dialog->findChild<QLineEdit*>(QStringLiteral("DirectionVerticalBandwidth"))->isEnabled();
      dialog->findChild<QLineEdit*>(QStringLiteral("DirectionVerticalBandwidth"))->setText(QStringLiteral("4"));
      dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
      // In the plan the dip is refused and the dialog stays open.
      if (dialog->isVisible()) {
        enabled[QStringLiteral("open")] = true;
        enabled[QStringLiteral("problem")] = dialog->findChild<QLabel*>(QStringLiteral("DirectionProblem"))->isVisible();
        // Closes the dialog without a choice; otherwise the call that waits for it would not
        // return.
        dialog->reject();
      }
    });
    const std::optional<VariogramOptions> chosen = RunDirectionsDialog(nullptr, {}, space);
    EXPECT_EQ(enabled[QStringLiteral("DirectionDip")], space);
    EXPECT_EQ(enabled[QStringLiteral("DirectionDipTolerance")], space);
    EXPECT_EQ(enabled[QStringLiteral("UseVerticalBandwidth")], space);
    EXPECT_FALSE(enabled[QStringLiteral("DirectionVerticalBandwidth")]) << "unchecked";
    EXPECT_EQ(enabled[QStringLiteral("checked")], space);
    if (space) {
      ASSERT_TRUE(chosen);
      ASSERT_EQ(chosen->Dips.size(), 1u);
      EXPECT_EQ(chosen->Dips[0].Dip, -90);
      EXPECT_EQ(chosen->VerticalBandwidth, 4.0);
    } else {
      EXPECT_FALSE(chosen);
      EXPECT_TRUE(enabled[QStringLiteral("problem")]);
    }
  }
}

// Follows the settings through two calculations: chosen before a file is open, used by the first,
// then taken back and gone from the second.
TEST(DirectionsCommand, TheChoiceAndTheEstimatorApplyToTheNextCalculation) {
  WindowFixture f;
  auto* robust = f.Find<QAction>(QStringLiteral("RobustEstimator"));
  ASSERT_TRUE(robust);
  EXPECT_TRUE(robust->isCheckable());
  EXPECT_FALSE(robust->isChecked());

  // Cancelled: nothing changes.
  f.Find<QAction>(QStringLiteral("Directions"))->trigger();
  // No direction answer has been queued yet, which the fixture treats as a dismissed dialog.
  EXPECT_TRUE(f.State.Options.Azimuths.empty());

  VariogramOptions four;
  four.Azimuths = {0, 45, 90, 135};
  f.Services.DirectionAnswers.push_back(four);
  f.Find<QAction>(QStringLiteral("Directions"))->trigger();
  robust->trigger();
  // The choice is stored at once, before there is a file or a result.
  EXPECT_EQ(f.State.Options.Azimuths, four.Azimuths);
  EXPECT_EQ(f.State.Options.Estimate, Estimator::CressieHawkins);

  f.Services.FileAnswers.push_back(FileChoice{testing::ExamplePath(QStringLiteral("zinc_soil.txt")), QStringLiteral("zinc_soil.txt")});
  // Used up in order: Open takes the value column, then Calculate takes the bin width of 50 and
  // the maximum distance of 500.
  f.Services.TextAnswers = {QStringLiteral("Zinc ppm"), QStringLiteral("50"), QStringLiteral("500")};
  f.Services.MessageAnswers = {Answer::Yes};
  f.Find<QAction>(QStringLiteral("Open"))->trigger();
  f.Find<QAction>(QStringLiteral("Calculate"))->trigger();
  ASSERT_TRUE(f.State.IsCalculated);
  ASSERT_EQ(f.State.Result.Directions.size(), 4u);
  // Result.Options are the settings the shown result was calculated with, while State.Options are
  // those for the next calculation.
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
  // The action is a toggle and was switched on above, so this second trigger switches the robust
  // estimator off again.
  robust->trigger();
  // The file is already open, so only the bin width and the maximum are asked for, not the column.
  f.Services.TextAnswers = {QStringLiteral("50"), QStringLiteral("500")};
  f.Services.MessageAnswers = {Answer::Yes};
  f.Find<QAction>(QStringLiteral("Calculate"))->trigger();
  EXPECT_TRUE(f.State.Result.Directions.empty());
  // The prefix matches both the singular and the plural form of the settings line.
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
  // Triggering flips the tick, so it is done only when the tick differs from the wanted estimator.
  if (robust->isChecked() != (options.Estimate == Estimator::CressieHawkins)) robust->trigger();
  // Only the first call on a fixture opens the file. Later calls recalculate with the new options,
  // and no column name is queued for them.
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

// Pins the wording: a classical estimator is not named, one azimuth reads "Direction", a short
// list is written out, and eight azimuths are given as a count. A bandwidth appears only when set.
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
  // One window serves all rows, and the estimator alternates from row to row, so settings left
  // over from the row before would show in the text.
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
  // Emits the signal that the menu sends when it opens, so the note is brought up to date without
  // a popup on screen.
  const auto shown = [&] {
    emit menu->aboutToShow();
    return note->isVisible();
  };
  EXPECT_FALSE(shown()) << "the ticks are those of the shown variogram";
  f.Find<QAction>(QStringLiteral("RobustEstimator"))->trigger();
  EXPECT_TRUE(shown());
  EXPECT_FALSE(note->isEnabled()) << "a label, not a command";
  EXPECT_EQ(note->text(), QStringLiteral("For the next calculation:"));
  // Toggling back hides the note, so it depends on whether the settings differ from the shown
  // ones, not on whether a command was used.
  f.Find<QAction>(QStringLiteral("RobustEstimator"))->trigger();
  EXPECT_FALSE(shown()) << "back to the shown settings";
  // Here the settings change too, but the calculation makes them the shown ones, so there is
  // nothing to announce.
  CalculateWith(f, VariogramOptions{Estimator::Classical, {0, 90}, 22.5, {}});
  EXPECT_FALSE(shown());
}

TEST(ShownSettings, CopyCarriesTheSettingsInColumnsAsExportDoes) {
  WindowFixture f;
  CalculateWith(f, VariogramOptions{Estimator::CressieHawkins, {0, 90}, 30, {}});
  // Emptied first, so that text from an earlier copy cannot satisfy the checks.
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
  // The first point belongs to the omnidirectional series, so its text begins with the bin; a
  // directional point puts its direction on a line above.
  const PointDescription& first = plot->Points().front();
  EXPECT_TRUE(first.Text.startsWith(QStringLiteral("Bin 50: 331 pairs\nh = "))) << first.Text.toStdString();
  bool directional = false;
  for (const PointDescription& p : plot->Points()) directional = directional || p.Text.startsWith(QStringLiteral("Direction 0\u00B0\nBin "));
  EXPECT_TRUE(directional);
  // Sends the tooltip event straight to the plot at the point's own position, so the test need not
  // move the mouse or wait for the hover delay.
  QHelpEvent help(QEvent::ToolTip, first.At.toPoint(), plot->mapToGlobal(first.At.toPoint()));
  QCoreApplication::sendEvent(plot, &help);
  EXPECT_EQ(QToolTip::text(), first.Text);
}

}  // namespace
}  // namespace kardelo
