/*
 * Drives the fit actions of a main window from end to end: a made-up calculation goes into the
 * fixture's state, is shown in the window, and an action is triggered whose dialogs are played by
 * scripted answers. Results are read back from the boxes, the state, the recorded service calls
 * and the printed report. The state has to be filled and shown before an action is triggered. The
 * last test instead opens the real fit choice dialog and steers it from a timer.
 */
#include "ui/commands/FitCommand.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QtTest/QTest>

#include "core/models/Models.h"
#include "tests/support/RecordingSink.h"
#include "tests/ui/GuiTestSupport.h"
#include "ui/commands/PrintCommand.h"

namespace kardelo {
namespace {

using testing::WindowFixture;

// Bins taken from a Spherical model with nugget 20, sill 120 and range 240
// at 20 distances: every fit finds exactly that model.
void ExactSpherical(AnalysisState& state) {
  // Has to come first: the loop below writes into bins 1 to 20 of this result and leaves index 0
  // as it was made.
  testing::FakeCalculation(state, 20);
  const ModelCurve truth = SampleModelCurve(ClassicModel(Model::Spherical, 20, 120, 240), 500);
  state.Result.MaxSemivariance = 0;
  for (int k = 1; k <= 20; ++k) {
    const CurvePoint& p = truth[static_cast<std::size_t>(5 * k)];
    LagBin& bin = state.Result.Bins[static_cast<std::size_t>(k)];
    bin.MeanDistance = p.Distance;
    bin.Semivariance = p.Semivariance;
    // Counts run from 101 to 120, so a minimum number of pairs can cut off the near bins: 105
    // drops bins 1 to 4.
    bin.PairCount = 100 + k;
    state.Result.MaxSemivariance = std::max(state.Result.MaxSemivariance, p.Semivariance);
  }
  ChooseNumberFormats(state);
}

// Prints the whole report into a recording sink and returns the first item that begins with
// "Fitted by", or a null string when the report names no fit.
QString FitLine(WindowFixture& f) {
  RecordingSink sink;
  ReportPrinter printer(sink);
  PrintReport(GatherReportInputs(*f.Window), printer);
  for (const auto& item : sink.items) {
    if (item.Text.startsWith(QStringLiteral("Fitted by"))) return item.Text;
  }
  return {};
}

void Trigger(WindowFixture& f, const char* name) { f.Find<QAction>(QLatin1String(name))->trigger(); }

TEST(FitCommand, FitModelFillsTheBoxesAndSaysWhichWeighting) {
  WindowFixture f;
  EXPECT_FALSE(f.Find<QAction>(QStringLiteral("FitModel"))->isEnabled()) << "nothing to fit before a calculation";
  ExactSpherical(f.State);
  f.State.ParameterName = "Zinc ppm";
  // The state was written directly, behind the window's back; this call brings the window up to
  // date and with it enables the fit action.
  testing::ShowResultsOfState(f);
  EXPECT_TRUE(f.Find<QAction>(QStringLiteral("FitModel"))->isEnabled());

  Trigger(f, "FitModel");
  EXPECT_EQ(f.Text(QStringLiteral("Nugget")), QStringLiteral("20"));
  EXPECT_EQ(f.Text(QStringLiteral("Range")), QStringLiteral("240"));
  EXPECT_EQ(f.Text(QStringLiteral("Sill")), QStringLiteral("120"));
  EXPECT_EQ(f.State.SillValue, 120);
  EXPECT_FALSE(f.Window->Plot()->OverlayCurve().empty());
  EXPECT_TRUE(f.Shown(QStringLiteral("FitLabel")));
  EXPECT_EQ(f.Text(QStringLiteral("FitLabel")), QStringLiteral("Fitted: weights npairs/h2"));
  EXPECT_TRUE(FitLine(f).startsWith(QStringLiteral("Fitted by weighted least squares (weights npairs/h2), weighted SS = ")))
      << FitLine(f).toStdString();

  // Going on by eye: the note goes, and the report no longer claims a fit.
  auto* range = f.Find<QLineEdit>(QStringLiteral("Range"));
  // A real key press makes the line edit emit textEdited, which setText would not do.
  range->setFocus();
  QTest::keyClick(range, Qt::Key_5);
  EXPECT_FALSE(f.Shown(QStringLiteral("FitLabel")));
  EXPECT_EQ(FitLine(f), QString());
}

TEST(FitCommand, FitOptionsApplyToTheNextFit) {
  WindowFixture f;
  ExactSpherical(f.State);
  testing::ShowResultsOfState(f);
  FitOptions options;
  options.Weights = Weighting::Ordinary;
  options.MinPairs = 105;  // bins 5..20, from distance 125: the rise to the sill is still seen
  // One answer for two openings of the options dialog: the second finds the list used up, which
  // counts as a cancel.
  f.Services.FitOptionAnswers = {options};
  Trigger(f, "FitOptions");
  Trigger(f, "FitModel");
  EXPECT_EQ(f.Text(QStringLiteral("FitLabel")), QStringLiteral("Fitted: weights ols"));
  EXPECT_EQ(f.Text(QStringLiteral("Range")), QStringLiteral("240"));
  // A cancelled dialog keeps the options.
  Trigger(f, "FitOptions");
  EXPECT_EQ(f.Window->FitSettings().Weights, Weighting::Ordinary);
  EXPECT_EQ(f.Window->FitSettings().MinPairs, 105);
}

TEST(FitCommand, FitAllShowsTheModelsBestFirstAndAppliesTheChoice) {
  WindowFixture f;
  ExactSpherical(f.State);
  testing::ShowResultsOfState(f);
  f.Services.FitChoices = {std::size_t{0}};
  Trigger(f, "FitAllModels");
  const std::vector<FitResult>& offered = f.Services.OfferedFits;
  ASSERT_EQ(offered.size(), 5u);
  EXPECT_EQ(offered[0].FittedModel, Model::Spherical);
  // Ties are allowed, so two models that fit equally well may come in either order.
  for (std::size_t i = 1; i < offered.size(); ++i) EXPECT_LE(offered[i - 1].WeightedSS, offered[i].WeightedSS);
  EXPECT_EQ(f.Find<QComboBox>(QStringLiteral("Model"))->currentText(), QStringLiteral("Spherical"));
  EXPECT_EQ(f.Text(QStringLiteral("Sill")), QStringLiteral("120"));

  // Choosing Power or Linear hides the sill, as choosing it in the list does.
  std::size_t linear = 0;
  // The place of Linear in the list follows from its sum of squares, so it is looked up rather
  // than assumed. The choice handed to the service is an index into this same list.
  for (std::size_t i = 0; i < offered.size(); ++i) {
    if (offered[i].FittedModel == Model::Linear) linear = i;
  }
  f.Services.FitChoices = {linear};
  Trigger(f, "FitAllModels");
  EXPECT_EQ(f.Find<QComboBox>(QStringLiteral("Model"))->currentText(), QStringLiteral("Linear"));
  EXPECT_FALSE(f.Shown(QStringLiteral("Sill")));
  EXPECT_EQ(f.State.ModelName, Model::Linear);

  // Cancel changes nothing.
  const QString nugget = f.Text(QStringLiteral("Nugget"));
  // Both scripted choices have been used by now, so this opening is answered as a cancel.
  Trigger(f, "FitAllModels");
  EXPECT_EQ(f.Text(QStringLiteral("Nugget")), nugget);
}

TEST(FitCommand, NothingToFitIsSaidAndChangesNothing) {
  WindowFixture f;
  testing::FakeCalculation(f.State, 5);
  // Each bin keeps its distance and has its other listed values, the pair count among them, set to
  // 0.
  for (LagBin& bin : f.State.Result.Bins) bin = {bin.BinDistance, 0, 0, 0, 0, 0};
  testing::ShowResultsOfState(f);
  f.Find<QLineEdit>(QStringLiteral("Nugget"))->setText(QStringLiteral("7"));
  Trigger(f, "FitModel");
  const auto messages = f.Services.CallsOf(QStringLiteral("ShowMessage"));
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].Text, QStringLiteral("No bin has pairs: nothing to fit."));
  EXPECT_EQ(f.Text(QStringLiteral("Nugget")), QStringLiteral("7"));
  EXPECT_FALSE(f.Shown(QStringLiteral("FitLabel")));
}

}  // namespace
}  // namespace kardelo

#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

#include "ui/dialogs/FitDialogs.h"

namespace kardelo {
namespace {

TEST(FitAllDialog, TabLeavesTheTableForApplyAndCancel) {
  std::vector<FitResult> fits(2);
  fits[0].FittedModel = Model::Spherical;
  fits[0].Ok = true;
  fits[1].FittedModel = Model::Gaussian;
  fits[1].Ok = true;
  QStringList reached;
  // Queued before the dialog opens, because RunFitChoiceDialog blocks: the lambda runs inside the
  // dialog's own event loop.
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    ASSERT_TRUE(dialog);
    auto* table = dialog->findChild<QTableWidget*>(QStringLiteral("FitTable"));
    QApplication::setActiveWindow(dialog);
    table->setFocus();
    // By default a QTableWidget uses Tab to step from cell to cell, which would hold the focus in
    // the table. Three presses from the table have to pass both buttons.
    for (int i = 0; i < 3; ++i) {
      QWidget* focus = dialog->focusWidget();
      ASSERT_TRUE(focus);
      QTest::keyClick(focus, Qt::Key_Tab);
      auto* button = qobject_cast<QPushButton*>(dialog->focusWidget());
      reached << (button ? button->text() : dialog->focusWidget()->objectName());
    }
    // Ends the blocking call below, which reports a rejected dialog as nullopt.
    dialog->reject();
  });
  EXPECT_EQ(RunFitChoiceDialog(nullptr, fits, Weighting::PairsOverH2), std::nullopt);
  EXPECT_TRUE(reached.contains(QStringLiteral("&Apply"))) << reached.join(QLatin1Char('|')).toStdString();
  EXPECT_TRUE(reached.contains(QStringLiteral("Cancel"))) << reached.join(QLatin1Char('|')).toStdString();
}

}  // namespace
}  // namespace kardelo
