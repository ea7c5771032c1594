// File > Save Project and Open Project in the window: every setting a
// project holds survives a save and an open in a fresh window, bit for bit
// (state, table, boxes, exported CSV, report page); the title names the
// project and marks a change; closing asks; a data file that moved or
// changed, and a damaged or hostile project, are handled without losing
// the window's state.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QMessageBox>
#include <QAbstractButton>
#include <QTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QDateTime>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest/QTest>
#include <cmath>
#include <functional>
#include <random>

#include "core/reading/LineSelection.h"
#include "core/formats/NumberFormat.h"
#include "draw/DayCount.h"
#include "draw/LocaleFormat.h"
#include "report/GraphFile.h"
#include "report/VariogramReport.h"
#include "tests/support/RunTool.h"
#include "core/formats/Project.h"
#include "tests/support/RecordingSink.h"
#include "tests/ui/GuiTestSupport.h"
#include "ui/windows/CrossValidationWindow.h"
#include "ui/windows/LocationMapWindow.h"
#include "ui/windows/VariablesWindow.h"
#include "ui/commands/Fit3dCommand.h"
#include "ui/commands/PrintCommand.h"
#include "ui/commands/ProjectCommand.h"
#include "ui/QtServices.h"

namespace kardelo {
namespace {

using testing::WindowFixture;

// A folder of one study: the data files the test writes or copies there.
struct StudyFolder {
  // The folder and its files are deleted with this object, so a test declares it before the
  // windows that read from it.
  QTemporaryDir Dir;
  QString Path(const QString& name) const { return Dir.filePath(name); }
  // Gives the test its own copy of an example, with the original bytes each time. An earlier copy
  // is removed first because QFile::copy does not overwrite. The permissions are set because a
  // copy takes those of its source, which may be read-only, while some tests append to the data
  // afterwards.
  QString Copy(const QString& example) const {
    const QString target = Path(example);
    QFile::remove(target);
    EXPECT_TRUE(QFile::copy(testing::ExamplePath(example), target));
    QFile(target).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return target;
  }
  // Opening for writing empties an existing file, so a second call with the same name replaces the
  // contents; tests use this to change a data file behind a project. The bytes reach the disk when
  // `file` is closed on return.
  QString Write(const QString& name, const QByteArray& bytes) const {
    QFile file(Path(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return Path(name);
  }
};

// A table of 60 points on a 6 x 10 grid (x = 10 i, y = 7 j) with an id, a
// value column, a second value column and a text column; row 10's value
// is the missing code -999.
QByteArray GridTable() {
  // Columns are counted from 0 in the import choices that go with this table: east 1, north 2,
  // lead 3, zinc 4.
  QByteArray csv = "id,east,north,lead,zinc,soil\n";
  for (int i = 0; i < 6; ++i) {
    for (int j = 0; j < 10; ++j) {
      const int n = i * 10 + j;
      // For i = 1, j = 2, n is 12: lead is 5 + 0.5 + 0.5 + (13 % 5) = 9 and zinc is 100 + 3 * 5 +
      // 1 = 116, so the line reads 13,10,14,9,116,sand. The code -999 falls at n = 9, whose id is
      // 10.
      const double lead = n == 9 ? -999.0 : 5.0 + 0.5 * i + 0.25 * j + ((i * 7 + j * 3) % 5);
      const double zinc = 100.0 + 3.0 * ((i + 2 * j) % 7) + i;
      csv += QByteArray::number(n + 1) + "," + QByteArray::number(10 * i) + "," + QByteArray::number(7 * j) + "," +
             QByteArray::number(lead) + "," + QByteArray::number(zinc) + (n % 2 ? ",clay\n" : ",sand\n");
    }
  }
  return csv;
}

// Queues the answers that the Open action will ask for, then triggers it. An import choice is
// queued when the file is a table with columns to choose; the plain three-column files need none.
// The path check at the end catches an open that stopped at a question, which would otherwise show
// up later as an odd result. Helpers that use ASSERT return void, as the macro requires.
void OpenData(WindowFixture& f, const QString& path, const QString& description,
              const std::optional<ImportChoice>& import = std::nullopt) {
  f.Services.FileAnswers.push_back(FileChoice{path, QFileInfo(path).fileName()});
  if (import) f.Services.ImportAnswers.push_back(*import);
  f.Services.TextAnswers = {description};
  f.Find<QAction>(QStringLiteral("Open"))->trigger();
  ASSERT_EQ(QString::fromStdString(f.State.FilePath), path);
}

// The answers are taken in the order asked, the bin interval first and the maximum distance
// second, so "100" and "700" give bins of 100 up to 700. Both lists are assigned and not appended
// to, which drops answers left from an earlier step.
void Calculate(WindowFixture& f, const QString& bin, const QString& max) {
  f.Services.TextAnswers = {bin, max};
  f.Services.MessageAnswers = {Answer::Yes};
  f.Find<QAction>(QStringLiteral("Calculate"))->trigger();
  ASSERT_TRUE(f.State.IsCalculated);
}

// Does not check that the file was written, since tests of a refused save come through here too.
// Waiting events are processed before returning, so that the caller reads the title and its mark
// after the window has caught up.
void SaveProjectAs(WindowFixture& f, const QString& path) {
  f.Services.SaveAnswers.push_back(path);
  f.Find<QAction>(QStringLiteral("SaveProjectAs"))->trigger();
  QApplication::processEvents();
}

// Answers to questions that the opening may raise, such as a changed data file, must be queued by
// the caller beforehand. Success is not checked here, because the same helper serves the projects
// that have to be refused.
void OpenProjectFromMenu(WindowFixture& f, const QString& path) {
  f.Services.FileAnswers.push_back(FileChoice{path, QFileInfo(path).fileName()});
  f.Find<QAction>(QStringLiteral("OpenProject"))->trigger();
  QApplication::processEvents();
}

// Returns an empty array when the export left no readable file. Two failed exports would compare
// equal, so callers first assert that the bytes are not empty.
QByteArray ExportedCsv(WindowFixture& f, const QString& path) {
  f.Services.SaveAnswers.push_back(path);
  f.Find<QAction>(QStringLiteral("ExportResults"))->trigger();
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

// What the report page places, as text, position and size of every item.
QStringList ReportItems(WindowFixture& f) {
  // The page is laid out into a sink that records the items instead of drawing them. Numbers are
  // written with 17 significant digits, enough to tell any two different doubles apart, so equal
  // lists mean equal positions and not merely close ones.
  RecordingSink sink;
  ReportPrinter printer(sink);
  EXPECT_TRUE(PrintReport(GatherReportInputs(*f.Window), printer));
  QStringList items;
  for (const RecordingSink::Item& item : sink.items) {
    // One pass of arg: a "%1" in a user's text stays as it is.
    items << QStringLiteral("%1 %2 %3 %4 %5 %6")
                 .arg(item.Kind, item.Text, QString::number(item.X, 'g', 17), QString::number(item.Y, 'g', 17),
                      QString::number(item.Width, 'g', 17), QString::number(item.Height, 'g', 17));
  }
  return items;
}

// The shown cells of the results table.
QStringList TableTexts(const WindowFixture& f) {
  // Rows count from 1, and an entry starts with its cell's name, as in "Gamma(2)=". Hidden cells
  // are left out, so a cell shown in one window and hidden in the other makes the lists differ as
  // well.
  QStringList texts;
  for (int row = 1; row <= f.Window->TableRows(); ++row) {
    for (const char* column : {"Bin", "Num", "h", "Gamma"}) {
      const QString name = QStringLiteral("%1(%2)").arg(QLatin1String(column)).arg(row);
      if (f.Shown(name)) texts << name + QStringLiteral("=") + f.Text(name);
    }
  }
  return texts;
}

// The cross-validation window of `f` after its run has ended; null when none is open.
CrossValidationWindow* FinishedCrossValidation(WindowFixture& f) {
  // The wait keeps the event loop running, which the run needs in order to report its end. After
  // 60 seconds the expectation fails but the window is still returned; a function with a return
  // value cannot use ASSERT.
  auto* cv = f.Window->findChild<CrossValidationWindow*>(QStringLiteral("CrossValidationWindow"));
  if (cv) {
    EXPECT_TRUE(QTest::qWaitFor([cv] { return !cv->Busy(); }, 60000));
  }
  return cv;
}

// Compares doubles with plain equality. An opened project is calculated again from the same data
// with the same settings, so a difference in the last bit already means that a setting was rounded
// or lost. The sizes are asserted first, as the loop indexes both vectors. A NaN would fail here,
// since it equals nothing.
void ExpectSameBins(const std::vector<LagBin>& a, const std::vector<LagBin>& b) {
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(a[i].PairCount, b[i].PairCount);
    EXPECT_EQ(a[i].BinDistance, b[i].BinDistance);
    EXPECT_EQ(a[i].MeanDistance, b[i].MeanDistance);
    EXPECT_EQ(a[i].Semivariance, b[i].Semivariance);
  }
}

// Everything the two windows show and hold of the study, compared exactly.
void ExpectSameStudy(WindowFixture& saved, WindowFixture& opened, const StudyFolder& folder) {
  // Not a read-only check: it waits for a cross-validation in the opened window, and for a
  // calculated study it exports both tables into `folder` as saved.csv and opened.csv. The
  // references follow the live state of the windows, so a result that arrives during the wait is
  // seen by the lines after it.
  const AnalysisState& a = saved.State;
  const AnalysisState& b = opened.State;
  EXPECT_EQ(a.FilePath, b.FilePath);
  EXPECT_EQ(a.ParameterName, b.ParameterName);
  EXPECT_EQ(a.Source != nullptr, b.Source != nullptr);
  EXPECT_EQ(a.SourceColumns.X, b.SourceColumns.X);
  EXPECT_EQ(a.SourceColumns.Y, b.SourceColumns.Y);
  EXPECT_EQ(a.SourceColumns.Value, b.SourceColumns.Value);
  EXPECT_EQ(a.SourceColumns.MoreValues, b.SourceColumns.MoreValues);
  EXPECT_EQ(a.SourceColumns.Elevation, b.SourceColumns.Elevation);
  EXPECT_EQ(a.Points->ValueNames, b.Points->ValueNames);
  // The number of further values and the length of each are asserted before they are indexed, so a
  // mismatch ends the comparison instead of reading past an end.
  ASSERT_EQ(a.Points->MoreValues.size(), b.Points->MoreValues.size());
  for (std::size_t v = 0; v < a.Points->MoreValues.size(); ++v) {
    ASSERT_EQ(a.Points->MoreValues[v].size(), b.Points->MoreValues[v].size());
    for (std::size_t i = 0; i < a.Points->MoreValues[v].size(); ++i) {
      const double x = a.Points->MoreValues[v][i], y = b.Points->MoreValues[v][i];
      // A further value can be NaN at a point, and NaN is not equal to itself, so two NaN at the
      // same place are accepted explicitly.
      EXPECT_TRUE(x == y || (std::isnan(x) && std::isnan(y))) << v << " " << i;
    }
  }
  EXPECT_EQ(a.MissingCodes, b.MissingCodes);
  EXPECT_EQ(a.Points->size(), b.Points->size());
  EXPECT_EQ(a.MaskedLines, b.MaskedLines);
  EXPECT_EQ(a.Options, b.Options);
  EXPECT_EQ(a.Prepare, b.Prepare);
  EXPECT_EQ(a.IsCalculated, b.IsCalculated);
  EXPECT_EQ(a.Result.Grid, b.Result.Grid);
  EXPECT_EQ(a.Result.Options, b.Result.Options);
  EXPECT_EQ(a.Result.MaxSemivariance, b.Result.MaxSemivariance);
  ExpectSameBins(a.Result.Bins, b.Result.Bins);
  ASSERT_EQ(a.Result.Directions.size(), b.Result.Directions.size());
  EXPECT_EQ(a.ShownPreparation, b.ShownPreparation);
  EXPECT_EQ(a.ModelName, b.ModelName);
  EXPECT_EQ(a.NuggetValue, b.NuggetValue);
  EXPECT_EQ(a.SillValue, b.SillValue);
  EXPECT_EQ(a.RangeValue, b.RangeValue);
  EXPECT_EQ(a.Structures, b.Structures);
  EXPECT_EQ(a.FitAnisotropy, b.FitAnisotropy);
  EXPECT_EQ(a.StructureHolds, b.StructureHolds);
  EXPECT_EQ(a.StructureHolds3d, b.StructureHolds3d);
  // Whether there was a fit at all is compared first; its weights and weighted sum are read when
  // both sides have one.
  EXPECT_EQ(a.LastFit.has_value(), b.LastFit.has_value());
  if (a.LastFit && b.LastFit) {
    EXPECT_EQ(a.LastFit->Weights, b.LastFit->Weights);
    EXPECT_EQ(a.LastFit->WeightedSS, b.LastFit->WeightedSS);
  }
  EXPECT_EQ(a.LastNestedFit.has_value(), b.LastNestedFit.has_value());
  EXPECT_EQ(a.ShowPairCounts, b.ShowPairCounts);
  for (std::size_t i = 0; i < a.Curve.size(); ++i) {
    EXPECT_EQ(a.Curve[i].Distance, b.Curve[i].Distance) << i;
    EXPECT_EQ(a.Curve[i].Semivariance, b.Curve[i].Semivariance) << i;
  }
  // A 3-D fit comes back as the model of the curves, each direction's drawn
  // from it; a 3-D model typed is not taken for a fit.
  EXPECT_EQ(a.Model3d() != nullptr, b.Model3d() != nullptr);
  EXPECT_EQ(a.Model3dFitted, b.Model3dFitted);
  // For a typed model the label's tip has to be the same text in both windows. The fitted case
  // below instead looks for two of the model's numbers in the opened window's tip.
  if (a.Model3d() && b.Model3d() && !b.Model3dFitted) {
    EXPECT_EQ(*a.Model3d(), *b.Model3d());
    EXPECT_EQ(saved.Find<QLabel>(QStringLiteral("FitLabel"))->toolTip(), opened.Find<QLabel>(QStringLiteral("FitLabel"))->toolTip());
  }
  if (a.Model3d() && b.Model3d() && b.Model3dFitted) {
    EXPECT_EQ(*a.Model3d(), *b.Model3d());
    // The note's tip names the five numbers, as the fit's did.
    const QString tip = opened.Find<QLabel>(QStringLiteral("FitLabel"))->toolTip();
    // The tip shows numbers with 6 significant digits, so the expected text is made by the same
    // formatter from the opened model.
    EXPECT_TRUE(tip.contains(QStringLiteral("ang1 ") + QString::fromStdString(SignificantText(b.Model3d()->Anis.Ang1, 6)))) << tip.toStdString();
    EXPECT_TRUE(tip.contains(QStringLiteral("anis2 ") + QString::fromStdString(SignificantText(b.Model3d()->Anis.Anis2, 6)))) << tip.toStdString();
  }
  // One curve for each calculated direction; a study with no directions has empty lists here and
  // passes through.
  ASSERT_EQ(a.DirectionCurves.size(), b.DirectionCurves.size());
  for (std::size_t d = 0; d < a.DirectionCurves.size(); ++d) {
    for (std::size_t i = 0; i < a.DirectionCurves[d].size(); ++i) {
      EXPECT_EQ(a.DirectionCurves[d][i].Semivariance, b.DirectionCurves[d][i].Semivariance) << d << " " << i;
    }
  }
  // A cross-validation of the current model is run again, in its window.
  if (a.LastCrossValidation) {
    // The run in the opened window goes on after the opening has returned, so its result can be
    // read once this wait is over.
    ASSERT_TRUE(FinishedCrossValidation(opened)) << "the cross-validation's window opens";
    ASSERT_TRUE(b.LastCrossValidation.has_value());
    EXPECT_EQ(a.LastCrossValidation->Neighbours, b.LastCrossValidation->Neighbours);
    ASSERT_EQ(a.LastCrossValidation->Results.Rows.size(), b.LastCrossValidation->Results.Rows.size());
    for (std::size_t i = 0; i < a.LastCrossValidation->Results.Rows.size(); ++i) {
      EXPECT_EQ(a.LastCrossValidation->Results.Rows[i].Predicted, b.LastCrossValidation->Results.Rows[i].Predicted) << i;
    }
  } else {
    EXPECT_FALSE(b.LastCrossValidation.has_value());
  }

  // The boxes are found by object name and compared as text, which shows a number formatted in
  // another way even when the value behind it is equal.
  for (const char* box : {"Company", "Address", "Project", "Nugget", "Range", "Sill"}) {
    EXPECT_EQ(saved.Text(QLatin1String(box)), opened.Text(QLatin1String(box))) << box;
  }
  EXPECT_EQ(saved.Window->Model()->currentText(), opened.Window->Model()->currentText());
  EXPECT_EQ(saved.Window->PrintLogo()->isChecked(), opened.Window->PrintLogo()->isChecked());
  EXPECT_EQ(saved.Window->ReportPaper(), opened.Window->ReportPaper());
  EXPECT_EQ(saved.Window->FitSettings().Weights, opened.Window->FitSettings().Weights);
  EXPECT_EQ(saved.Window->FitSettings().MinPairs, opened.Window->FitSettings().MinPairs);
  EXPECT_EQ(saved.Window->CrossValidationNeighbours(), opened.Window->CrossValidationNeighbours());
  EXPECT_EQ(saved.Window->StatusText(), opened.Window->StatusText());
  EXPECT_EQ(saved.Window->FitNoteText(), opened.Window->FitNoteText());
  EXPECT_EQ(TableTexts(saved), TableTexts(opened));
  // The menu's check marks are compared apart from the options they stand for, since the state
  // could be restored while the menu still shows its default.
  EXPECT_EQ(saved.Find<QAction>(QStringLiteral("RobustEstimator"))->isChecked(),
            opened.Find<QAction>(QStringLiteral("RobustEstimator"))->isChecked());
  EXPECT_EQ(saved.Find<QAction>(QStringLiteral("PairCounts"))->isChecked(), opened.Find<QAction>(QStringLiteral("PairCounts"))->isChecked());
  // Both the export and the report need a result, so a study that was not calculated ends its
  // comparison above.
  if (a.IsCalculated) {
    const QByteArray before = ExportedCsv(saved, folder.Path(QStringLiteral("saved.csv")));
    ASSERT_FALSE(before.isEmpty());
    EXPECT_EQ(before, ExportedCsv(opened, folder.Path(QStringLiteral("opened.csv"))));
    EXPECT_EQ(ReportItems(saved), ReportItems(opened));
  }
}

// A file of the tests' data, copied into `folder`.
QString CopiedData(const StudyFolder& folder, const char* name) {
  // KARDELO_SOURCE_DIR is a string literal given by the build and is joined to the next literal at
  // compile time, so the test does not depend on its working directory.
  QFile data(QStringLiteral(KARDELO_SOURCE_DIR "/tests/core/data/") + QLatin1String(name));
  EXPECT_TRUE(data.open(QIODevice::ReadOnly));
  return folder.Write(QLatin1String(name), data.readAll());
}

// Drillholes (bhid, x, y, elev, cu) binned along and across the holes, with
// a 3-D model typed into Model Structures (not fitted) whose dip and third
// axis Fit Model would hold, and, when the holes are read, whose nugget it
// would take downhole.
const AnisotropyInDepth kTypedInDepth{-20.0, 10.0, 0.25, Fit3dChoices{true, false, true, true}};

// Both drillhole cases come from here and differ in `holes`: it decides whether the hole column is
// read and whether the nugget is to be taken downhole. The order matters: the directions are
// chosen before the calculation that uses them, and the model is typed after it.
void DrillholesWithATypedModel(WindowFixture& f, const StudyFolder& folder, bool holes) {
  // The columns count from 0: hole name 0, x 1, y 2, elevation 3 and cu 4 as the value.
  ImportChoice choice{{1, 2, 4}, {}};
  choice.Columns.Elevation = 3;
  if (holes) choice.Columns.Hole = 0;
  OpenData(f, CopiedData(folder, "project-drill.csv"), QStringLiteral("Cu"), choice);
  VariogramOptions directions;
  // Azimuths and dips are parallel lists. Both directions have azimuth 0, and the dips of 0 and
  // -90 make the first horizontal and the second vertical.
  directions.Azimuths = {0, 0};
  directions.Dips = {DirectionDip{0.0}, DirectionDip{-90.0}};
  f.Services.DirectionAnswers.push_back(directions);
  f.Find<QAction>(QStringLiteral("Directions"))->trigger();
  Calculate(f, QStringLiteral("2"), QStringLiteral("12"));
  ModelStructuresChoice typed;
  typed.Model = VariogramModel{0.01, {{Model::Spherical, 0.2, 8.0, std::nullopt}}, Anisotropy{30.0, 0.5}};
  typed.InDepth = kTypedInDepth;
  // The constant holds the nugget downhole; without a hole column that choice is switched off in
  // this copy.
  typed.InDepth->Holds.DownholeNugget = holes;
  f.Services.StructureAnswers.push_back(typed);
  f.Find<QAction>(QStringLiteral("ModelStructures"))->trigger();
  ASSERT_NE(f.State.Model3d(), nullptr);
  // The 3-D anisotropy is put together from two parts of the answer: 30 and 0.5 come from the plan
  // model's Anisotropy, while -20, 10 and 0.25 come from kTypedInDepth.
  EXPECT_EQ(f.State.Model3d()->Anis, (Anisotropy3d{30.0, -20.0, 10.0, 0.5, 0.25}));
  EXPECT_EQ(f.State.StructureHolds3d, typed.InDepth->Holds);
  EXPECT_FALSE(f.State.Model3dFitted);
  EXPECT_FALSE(f.State.LastNestedFit.has_value()) << "typed, not fitted";
}

// One entry of the table below. The name becomes the ending of a test's name, so it has to be
// unique and made of letters, digits and underscores, as GoogleTest demands.
struct SettingCase {
  const char* name;
  // The study: opened and calculated in `f` with one setting changed from its default.
  std::function<void(WindowFixture& f, const StudyFolder& folder)> make;
};

// The common starting point of most cases: bins of 100 up to 700. Its signature is that of
// SettingCase::make, so it also stands in the table by itself as the case with nothing changed.
void ZincCalculated(WindowFixture& f, const StudyFolder& folder) {
  OpenData(f, folder.Copy(QStringLiteral("zinc_soil.txt")), QStringLiteral("Zinc ppm"));
  Calculate(f, QStringLiteral("100"), QStringLiteral("700"));
}

// GoogleTest finds this by argument lookup and prints the case's name in its messages, where it
// would otherwise dump the bytes of the struct.
void PrintTo(const SettingCase& c, std::ostream* os) { *os << c.name; }

// The same table feeds ProjectRoundTrip and BatchReplay, so a new entry is tried both in a second
// window and by the batch command. An entry that leaves its study without a calculation has to be
// left out in CalculatedSettings, because BatchReplay asserts a result.
const SettingCase kSettings[] = {
    {"DefaultsAsCalculated", ZincCalculated},
    {"BinsAndMaximum",
     [](WindowFixture& f, const StudyFolder& folder) {
       OpenData(f, folder.Copy(QStringLiteral("zinc_soil.txt")), QStringLiteral("Zinc ppm"));
       // A bin with a fraction and a maximum that is no whole multiple of it (410 / 37.5 is about
       // 10.9), so a project that rounded either one would give other bins.
       Calculate(f, QStringLiteral("37.5"), QStringLiteral("410"));
     }},
    {"DirectionsToleranceBandwidth",
     [](WindowFixture& f, const StudyFolder& folder) {
       OpenData(f, folder.Copy(QStringLiteral("zinc_soil.txt")), QStringLiteral("Zinc ppm"));
       // All three options are set before the calculation, so they have to come back both in the
       // state's options and in those kept with the result.
       VariogramOptions options;
       options.Azimuths = {0, 45, 90, 135};
       options.Tolerance = 15;
       options.Bandwidth = 120;
       f.Services.DirectionAnswers.push_back(options);
       f.Find<QAction>(QStringLiteral("Directions"))->trigger();
       Calculate(f, QStringLiteral("100"), QStringLiteral("700"));
     }},
    {"RobustEstimator",
     [](WindowFixture& f, const StudyFolder& folder) {
       OpenData(f, folder.Copy(QStringLiteral("zinc_soil.txt")), QStringLiteral("Zinc ppm"));
       f.Find<QAction>(QStringLiteral("RobustEstimator"))->trigger();
       Calculate(f, QStringLiteral("100"), QStringLiteral("700"));
     }},
    {"TransformAndTrend",
     [](WindowFixture& f, const StudyFolder& folder) {
       OpenData(f, folder.Copy(QStringLiteral("zinc_soil.txt")), QStringLiteral("Zinc ppm"));
       // The transform comes first and the trend is then fitted to the transformed values; the
       // report of such a study names the trend as one of log(Zinc ppm).
       f.Services.TransformAnswers.push_back(ValueTransform{TransformKind::Log, 0.0});
       f.Find<QAction>(QStringLiteral("Transform"))->trigger();
       f.Services.TrendAnswers.push_back(TrendKind::Linear);
       f.Find<QAction>(QStringLiteral("Trend"))->trigger();
       Calculate(f, QStringLiteral("100"), QStringLiteral("700"));
     }},
    {"IndicatorTransform",
     [](WindowFixture& f, const StudyFolder& folder) {
       OpenData(f, folder.Copy(QStringLiteral("zinc_soil.txt")), QStringLiteral("Zinc ppm"));
       // In doubles 0.1 + 0.2 is 0.30000000000000004 and not 0.3. A project that wrote the cutoff
       // with fewer than 17 significant digits would bring back another number, which the exact
       // comparison of Prepare would catch.
       f.Services.TransformAnswers.push_back(ValueTransform{TransformKind::Indicator, 0.1 + 0.2});
       f.Find<QAction>(QStringLiteral("Transform"))->trigger();
       Calculate(f, QStringLiteral("100"), QStringLiteral("700"));
     }},
    {"MaskedLines",
     [](WindowFixture& f, const StudyFolder& folder) {
       ZincCalculated(f, folder);
       // Masked after the calculation, with single lines and a run of neighbours, 17 to 19. In the
       // batch replay this case gives the export its extra block of excluded lines.
       SetMaskedLines(*f.Window, {3, 17, 18, 19, 250}, true);
     }},
    {"ModelTypedInTheBoxes",
     [](WindowFixture& f, const StudyFolder& folder) {
       ZincCalculated(f, folder);
       // The boxes are filled by code, so ModelChange is run by hand to make the window take them
       // as its model. The sill and the range carry more digits than a rounded display would keep.
       f.Window->Model()->setCurrentText(QStringLiteral("Exponential"));
       f.Window->Nugget()->setText(QStringLiteral("0.1"));
       f.Window->Sill()->setText(QStringLiteral("1234.56789"));
       f.Window->Range()->setText(QStringLiteral("333.3333"));
       f.Window->Run(WindowCommand::ModelChange);
     }},
    {"FitWithWeighting",
     [](WindowFixture& f, const StudyFolder& folder) {
       ZincCalculated(f, folder);
       // The options are answered before Fit Model is triggered, so the fit uses weighting by
       // pairs and a minimum of 30 pairs; both the window's fit settings and the weights kept with
       // the fit are compared later.
       FitOptions options;
       options.Weights = Weighting::Pairs;
       options.MinPairs = 30;
       f.Services.FitOptionAnswers.push_back(options);
       f.Find<QAction>(QStringLiteral("FitOptions"))->trigger();
       f.Find<QAction>(QStringLiteral("FitModel"))->trigger();
       ASSERT_TRUE(f.State.LastFit.has_value());
     }},
    {"NestedAnisotropicStructuresWithHolds",
     [](WindowFixture& f, const StudyFolder& folder) {
       OpenData(f, folder.Copy(QStringLiteral("zinc_soil.txt")), QStringLiteral("Zinc ppm"));
       VariogramOptions options;
       options.Azimuths = {30, 120};
       f.Services.DirectionAnswers.push_back(options);
       f.Find<QAction>(QStringLiteral("Directions"))->trigger();
       Calculate(f, QStringLiteral("100"), QStringLiteral("700"));
       ModelStructuresChoice nested;
       // Two structures, 150 at range 200 and 90 at range 600, over a nugget of 10. Range[1] holds
       // the range of the second one, the index counting from 0, and 600 lies below the limit of
       // 900. Nothing is fitted here: the case is about the choices themselves coming back.
       nested.Model.Nugget = 10;
       nested.Model.Structures = {{Model::Spherical, 150.0, 200.0, std::nullopt}, {Model::Exponential, 90.0, 600.0, std::nullopt}};
       nested.Model.Anis = Anisotropy{35.0, 0.5};
       nested.FitAnisotropy = true;
       nested.Holds.Nugget = true;
       nested.Holds.Range[1] = true;
       nested.Holds.RangeMax = 900;
       f.Services.StructureAnswers.push_back(nested);
       f.Find<QAction>(QStringLiteral("ModelStructures"))->trigger();
       ASSERT_TRUE(f.State.Structures.has_value());
     }},
    {"NestedFit",
     [](WindowFixture& f, const StudyFolder& folder) {
       ZincCalculated(f, folder);
       ModelStructuresChoice nested;
       // The typed structures are the start of the fit. With more than one structure the answer is
       // kept in LastNestedFit, so that is what the case checks before its study is saved.
       nested.Model.Structures = {{Model::Spherical, 150.0, 200.0, std::nullopt}, {Model::Spherical, 90.0, 600.0, std::nullopt}};
       f.Services.StructureAnswers.push_back(nested);
       f.Find<QAction>(QStringLiteral("ModelStructures"))->trigger();
       f.Find<QAction>(QStringLiteral("FitModel"))->trigger();
       ASSERT_TRUE(f.State.LastNestedFit.has_value());
     }},
    {"ReportHeaderLogoAndPaper",
     [](WindowFixture& f, const StudyFolder& folder) {
       ZincCalculated(f, folder);
       // The texts hold what a careless writer would alter: markup and an ampersand, quotation
       // marks, letters outside ASCII, a tab and placeholders such as %1. They have to come back
       // as typed in the boxes and stand unchanged on the report page.
       f.Window->Company()->setText(QStringLiteral("Acme <b>Environmental</b> & Sons"));
       f.Window->Address()->setText(QStringLiteral("12 Mill Road, \"Upper\" Town \u00E9\u4E2D"));
       f.Window->Project()->setText(QStringLiteral("Smelter\tsurvey %1 %s"));
       f.Window->PrintLogo()->setChecked(false);
       f.Find<QAction>(QStringLiteral("PaperA4"))->trigger();
     }},
    {"PairCountsShown",
     [](WindowFixture& f, const StudyFolder& folder) {
       ZincCalculated(f, folder);
       f.Find<QAction>(QStringLiteral("PairCounts"))->trigger();
     }},
    {"CrossValidationNeighbourhood",
     [](WindowFixture& f, const StudyFolder& folder) {
       ZincCalculated(f, folder);
       // Sets the neighbourhood through the returned reference and runs nothing. The opened window
       // must bring back the 12 and must not start a cross-validation of its own.
       f.Window->CrossValidationNeighbours().Nearest = 12;
     }},
    {"CrossValidationRun",
     [](WindowFixture& f, const StudyFolder& folder) {
       ZincCalculated(f, folder);
       // Set before the run so that the run uses 16 neighbours. The case waits for the end, as a
       // study saved earlier would hold no cross-validation to repeat.
       f.Window->CrossValidationNeighbours().Nearest = 16;
       f.Find<QAction>(QStringLiteral("CrossValidate"))->trigger();
       ASSERT_TRUE(FinishedCrossValidation(f));
       ASSERT_TRUE(f.State.LastCrossValidation.has_value());
     }},
    {"TableColumnsAndMissingCode",
     [](WindowFixture& f, const StudyFolder& folder) {
       // East, north and lead are columns 1, 2 and 3, counted from 0. One of the 60 rows holds the
       // code -999 as its lead, which leaves 59 points.
       OpenData(f, folder.Write(QStringLiteral("grid.csv"), GridTable()), QStringLiteral("Lead"), ImportChoice{{1, 2, 3}, {-999}});
       ASSERT_EQ(f.State.Points->size(), 59u);
       Calculate(f, QStringLiteral("10"), QStringLiteral("50"));
     }},
    {"FurtherValues",
     [](WindowFixture& f, const StudyFolder& folder) {
       // zinc (column 5) ticked as a further value beside lead.
       OpenData(f, folder.Write(QStringLiteral("grid.csv"), GridTable()), QStringLiteral("Lead"),
                ImportChoice{{1, 2, 3, std::nullopt, {4}}, {-999}});
       // Lead and the one further value make two variables. The index 4 in the choice counts from
       // 0, so it is the fifth column.
       ASSERT_EQ(f.State.Points->VariableCount(), 2u);
       Calculate(f, QStringLiteral("10"), QStringLiteral("50"));
     }},
    {"ThreeDimensionalAnisotropicFit",
     [](WindowFixture& f, const StudyFolder& folder) {
       // The function is called on the spot and its result is what gets written, so the study
       // reads a copy in its own folder, beside which the project is saved.
       const QString path = folder.Write(QStringLiteral("field3d.csv"), [] {
         QFile data(QStringLiteral(KARDELO_SOURCE_DIR "/tests/core/data/field3d.csv"));
         EXPECT_TRUE(data.open(QIODevice::ReadOnly));
         return data.readAll();
       }());
       ImportChoice choice{{0, 1, 3}, {}};
       choice.Columns.Elevation = 2;
       OpenData(f, path, QStringLiteral("v1"), choice);
       VariogramOptions directions;
       // Entry by entry these are eight directions: four in the horizontal plane, one straight
       // down, two at a dip of -45 and one at -30. The fifth, for example, is azimuth 0 with dip
       // -90. The count returns below as eight direction curves.
       const double az[] = {0, 45, 90, 135, 0, 45, 135, 90}, dip[] = {0, 0, 0, 0, -90, -45, -45, -30};
       for (int i = 0; i < 8; ++i) {
         directions.Azimuths.push_back(az[i]);
         directions.Dips.push_back(DirectionDip{dip[i]});
       }
       f.Services.DirectionAnswers.push_back(directions);
       f.Find<QAction>(QStringLiteral("Directions"))->trigger();
       Calculate(f, QStringLiteral("20"), QStringLiteral("200"));
       ModelStructuresChoice sph;
       // A starting model of equal ranges (ratio 1); FitAnisotropy lets the fit look for the
       // angles and ratios.
       sph.Model = VariogramModel{0.1, {{Model::Spherical, 1.0, 100.0, std::nullopt}}, Anisotropy{0.0, 1.0}};
       sph.FitAnisotropy = true;
       f.Services.StructureAnswers.push_back(sph);
       f.Find<QAction>(QStringLiteral("ModelStructures"))->trigger();
       f.Find<QAction>(QStringLiteral("FitModel"))->trigger();
       // The 3-D fit runs off the window's thread: wait for its answer.
       auto* job = f.Window->findChild<Fit3dJob*>(QStringLiteral("Fit3dJob"));
       // The job is a child of the window, looked up by its object name after Fit Model was
       // triggered. The wait runs the event loop, without which the answer from the other thread
       // could not reach the window, and gives up after two minutes.
       ASSERT_NE(job, nullptr);
       ASSERT_TRUE(QTest::qWaitFor([job] { return !job->Busy(); }, 120000));
       ASSERT_NE(f.State.Model3d(), nullptr);
       ASSERT_EQ(f.State.DirectionCurves.size(), 8u);
     }},
    {"ThreeDimensionalModelTypedWithHolds",
     [](WindowFixture& f, const StudyFolder& folder) { DrillholesWithATypedModel(f, folder, false); }},
    // The holes read: the plot draws the downhole and between-holes series
    // beside the variogram, and its y axis covers them.
    {"DrillholesWithTheirHoles",
     [](WindowFixture& f, const StudyFolder& folder) {
       DrillholesWithATypedModel(f, folder, true);
       ASSERT_EQ(f.State.ShownHoleSeries.size(), 2u);
     }},
    {"ClassicFileWithMissingCode",
     [](WindowFixture& f, const StudyFolder& folder) {
       QByteArray lines;
       for (int i = 0; i < 40; ++i) {
         // Forty lines without a header on a grid of 8 by 5. Line i = 7 is "7 0 2.5", from 7 % 5 +
         // 0.5 * (7 % 3); line i = 5 carries the code -99 in place of a value.
         lines += QByteArray::number(i % 8) + " " + QByteArray::number(i / 8) + " " + (i == 5 ? QByteArray("-99") : QByteArray::number(i % 5 + 0.5 * (i % 3))) + "\n";
       }
       const QString path = folder.Write(QStringLiteral("classic.txt"), lines);
       OpenData(f, path, QStringLiteral("Grade"));
       // The file was opened without a missing code, so -99 first counted as a value. The Missing
       // Values action reads it again with the code and asks for the description once more, which
       // leaves 39 of the 40 points.
       f.Services.ImportAnswers.push_back(ImportChoice{{0, 1, 2}, {-99}});
       f.Services.TextAnswers = {QStringLiteral("Grade")};
       f.Find<QAction>(QStringLiteral("MissingValues"))->trigger();
       ASSERT_EQ(f.State.Points->size(), 39u);
       Calculate(f, QStringLiteral("1"), QStringLiteral("5"));
     }},
    {"NotYetCalculated",
     [](WindowFixture& f, const StudyFolder& folder) {
       OpenData(f, folder.Copy(QStringLiteral("zinc_soil.txt")), QStringLiteral("Zinc ppm"));
       // The trend is chosen but Calculate is not triggered. The opened window has to show the
       // same unfinished study and may not calculate by itself.
       f.Services.TrendAnswers.push_back(TrendKind::Quadratic);
       f.Find<QAction>(QStringLiteral("Trend"))->trigger();
     }},
};

// Adds nothing of its own; it names the suite and carries one SettingCase to each test.
class ProjectRoundTrip : public ::testing::TestWithParam<SettingCase> {};

// Builds the study of one case, saves it, opens the project in a second window while the first is
// still alive, and compares the two. The opened window then saves under another name, which shows
// that reading and writing lose nothing in either direction.
TEST_P(ProjectRoundTrip, OpensInAFreshWindowAsItWasSaved) {
  StudyFolder folder;
  WindowFixture saved;
  // The case queues its own answers and triggers the actions itself. Events are processed next so
  // that work it left waiting is done before the save.
  GetParam().make(saved, folder);
  QApplication::processEvents();
  const QString project = folder.Path(QStringLiteral("study.kardelo"));
  SaveProjectAs(saved, project);
  ASSERT_TRUE(QFileInfo::exists(project));
  EXPECT_EQ(saved.Window->ProjectPath(), project);
  EXPECT_FALSE(saved.Window->isWindowModified());

  WindowFixture opened;
  OpenProjectFromMenu(opened, project);
  // Questions are counted as well as results: data unchanged since the save give no reason to ask
  // anything.
  EXPECT_TRUE(opened.Services.CallsOf(QStringLiteral("AskChoice")).empty()) << "the data file is the one saved";
  EXPECT_TRUE(opened.Services.CallsOf(QStringLiteral("AskText")).empty()) << "a project asks for nothing";
  EXPECT_TRUE(opened.Services.CallsOf(QStringLiteral("ChooseImport")).empty());
  ExpectSameStudy(saved, opened, folder);
  QApplication::processEvents();  // the check after the last change (a cross-validation ends late)
  EXPECT_EQ(opened.Window->ProjectPath(), project);
  // Qt keeps the "[*]" placeholder in windowTitle() and draws a star in its place while the window
  // is modified, so the expected text is the same with and without changes.
  EXPECT_EQ(opened.Window->windowTitle(), QStringLiteral("study.kardelo[*] - Kardelo - Variogram Modeling Program"));
  EXPECT_FALSE(opened.Window->isWindowModified()) << "nothing changed since the project was saved";

  // Saved again from the opened window, the file is the same text.
  QFile first(project);
  ASSERT_TRUE(first.open(QIODevice::ReadOnly));
  // Read before the second save. For the two texts to be equal, nothing in a project may depend on
  // the time of the save or on the project's own file name.
  const QByteArray text = first.readAll();
  first.close();
  const QString again = folder.Path(QStringLiteral("again.kardelo"));
  SaveProjectAs(opened, again);
  QFile second(again);
  ASSERT_TRUE(second.open(QIODevice::ReadOnly));
  EXPECT_EQ(second.readAll(), text);
}

// The case's name ends the test's name, as in
// EverySetting/ProjectRoundTrip.OpensInAFreshWindowAsItWasSaved/MaskedLines, so one setting can be
// run by a filter.
INSTANTIATE_TEST_SUITE_P(EverySetting, ProjectRoundTrip, ::testing::ValuesIn(kSettings),
                         [](const ::testing::TestParamInfo<SettingCase>& info) { return std::string(info.param.name); });

// The report's text as pdftotext reads it, without its date line (the
// window's report is dated by its clock, the batch's by today, each in its
// locale's short form: "12/9/25", "3 Jan 2027").
QStringList ReportText(const QString& pdf) {
  // The pattern must match the whole trimmed line and needs two separators, so a plain number such
  // as 700 on the page's axis is kept.
  static const QRegularExpression date(QStringLiteral("^\\d{1,4}[/.\\- ](\\d{1,2}|[A-Za-z]{3,9})[/.\\- ]\\d{1,4}$"));
  // The "-" sends the text to standard output, which is split into lines here.
  QStringList lines = testing::RunTool(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")}).split(QLatin1Char('\n'));
  lines.removeIf([&](const QString& line) { return date.match(line.trimmed()).hasMatch(); });
  return lines;
}

// Takes its cases from CalculatedSettings, since a replay has nothing to compare without a result.
class BatchReplay : public ::testing::TestWithParam<SettingCase> {};

// The batch command replays a project saved in the window: the same table,
// byte for byte, as the window's Export, the same report text and the same
// picture as the window's Save Graph.
TEST_P(BatchReplay, GivesTheWindowsTableAndReport) {
  // The window's side is produced first, as project, table, PDF and picture; then one run of the
  // batch makes the same from the project alone. File names starting with "window" and "batch"
  // keep the two sides apart in the folder.
  StudyFolder folder;
  WindowFixture f;
  GetParam().make(f, folder);
  ASSERT_TRUE(f.State.IsCalculated);
  const QString project = folder.Path(QStringLiteral("study.kardelo"));
  SaveProjectAs(f, project);
  const QByteArray window_csv = ExportedCsv(f, folder.Path(QStringLiteral("window.csv")));
  ASSERT_FALSE(window_csv.isEmpty());
  const QString window_pdf = folder.Path(QStringLiteral("window.pdf"));
  // An empty string means the file was written; otherwise the text is the problem, and the failed
  // comparison prints it.
  ASSERT_EQ(WriteReportPdf(window_pdf, GatherReportInputs(*f.Window)), QString());

  // The folder is made before the batch starts, which is told to put its table there.
  QDir(folder.Dir.path()).mkdir(QStringLiteral("out"));
  const QString window_png = folder.Path(QStringLiteral("window.png"));
  ASSERT_EQ(WriteGraphFile(window_png, f.State, GraphTextsOf(f.State), 1), QString());
  const QString batch_pdf = folder.Path(QStringLiteral("batch.pdf"));
  const QString batch_png = folder.Path(QStringLiteral("batch.png"));
  QStringList args = {QStringLiteral("--project"), project, QStringLiteral("--out"), folder.Path(QStringLiteral("out")),
                      QStringLiteral("--report"), batch_pdf, QStringLiteral("--graph"), batch_png};
  QProcess batch;
  batch.start(QStringLiteral(KARDELO_BATCH_EXE), args);
  // Up to a minute for the whole run. If the exit code is not 0, the batch's standard error is
  // shown with the failure.
  ASSERT_TRUE(batch.waitForFinished(60000));
  ASSERT_EQ(batch.exitCode(), 0) << batch.readAllStandardError().toStdString();
  QFile table(folder.Path(QStringLiteral("out/table.csv")));
  ASSERT_TRUE(table.open(QIODevice::ReadOnly));
  // The window's Export adds a block of the masked lines after the table;
  // the batch names them on standard error instead.
  const qsizetype masked = window_csv.indexOf("\nexcluded_points,lines\n");
  // The search gives -1 when the block is absent, so the block has to be there exactly when lines
  // are masked. The marker starts with a line break, and cutting at its position removes that
  // break together with the block.
  EXPECT_EQ(masked >= 0, !f.State.MaskedLines.empty());
  EXPECT_EQ(table.readAll(), masked >= 0 ? window_csv.left(masked) : window_csv);

  const QStringList window_text = ReportText(window_pdf);
  // Two empty texts would be equal too, so a page with next to no text fails here before the
  // comparison.
  ASSERT_GT(window_text.size(), 10);
  const QStringList batch_text = ReportText(batch_pdf);
  // As one text, so that a difference is shown line by line.
  EXPECT_EQ(batch_text.join(QLatin1Char('\n')).toStdString(), window_text.join(QLatin1Char('\n')).toStdString());
  const QImage window_graph(window_png), batch_graph(batch_png);
  // Two pictures that both failed to load would also compare equal, hence the check for null.
  ASSERT_FALSE(window_graph.isNull());
  EXPECT_EQ(batch_graph.size(), window_graph.size());
  // Both are brought to one pixel format first, because the comparison is meant for the colours of
  // the pixels and not for how each file happens to store them.
  EXPECT_TRUE(batch_graph.convertToFormat(QImage::Format_ARGB32) == window_graph.convertToFormat(QImage::Format_ARGB32))
      << "the batch's graph differs from the window's";
}

// The batch run on the sample file with the window's settings prints the
// window's page too: a log transform and a linear trend, whose equation is
// at the foot of both.
TEST(BatchRun, OnTheSampleFilePrintsTheWindowsPageOfATrend) {
  // Here the batch gets no project: the settings chosen in the window are given again as command
  // options, so the test ties the meaning of those options to the window's menus. Each setting of
  // the window needs its counterpart in the argument list, or the two pages differ.
  StudyFolder folder;
  WindowFixture f;
  const QString data = folder.Copy(QStringLiteral("zinc_soil.txt"));
  OpenData(f, data, QStringLiteral("Zinc ppm"));
  f.Services.TransformAnswers.push_back(ValueTransform{TransformKind::Log, 0.0});
  f.Find<QAction>(QStringLiteral("Transform"))->trigger();
  f.Services.TrendAnswers.push_back(TrendKind::Linear);
  f.Find<QAction>(QStringLiteral("Trend"))->trigger();
  Calculate(f, QStringLiteral("100"), QStringLiteral("700"));
  const QString window_pdf = folder.Path(QStringLiteral("window.pdf"));
  ASSERT_EQ(WriteReportPdf(window_pdf, GatherReportInputs(*f.Window)), QString());

  const QString batch_pdf = folder.Path(QStringLiteral("batch.pdf"));
  QProcess batch;
  batch.start(QStringLiteral(KARDELO_BATCH_EXE),
              {data, QStringLiteral("--bin"), QStringLiteral("100"), QStringLiteral("--max"), QStringLiteral("700"), QStringLiteral("--transform"),
               QStringLiteral("log"), QStringLiteral("--trend"), QStringLiteral("linear"), QStringLiteral("--parameter"), QStringLiteral("Zinc ppm"),
               QStringLiteral("--report"), batch_pdf});
  ASSERT_TRUE(batch.waitForFinished(60000));
  ASSERT_EQ(batch.exitCode(), 0) << batch.readAllStandardError().toStdString();
  const QStringList window_text = ReportText(window_pdf);
  // Looked for in the window's page by itself, because two pages that both lacked the equation
  // would still be equal.
  EXPECT_TRUE(window_text.join(QLatin1Char('\n')).contains(QStringLiteral("Trend removed: log(Zinc ppm) = ")));
  EXPECT_EQ(ReportText(batch_pdf).join(QLatin1Char('\n')).toStdString(), window_text.join(QLatin1Char('\n')).toStdString());
}

// The studies that were calculated: the batch replays a table and a report.
std::vector<SettingCase> CalculatedSettings() {
  std::vector<SettingCase> cases;
  for (const SettingCase& c : kSettings) {
    // The name is a plain char pointer, and comparing two pointers would compare addresses; the
    // string_view makes it a comparison of the text.
    if (std::string_view(c.name) != "NotYetCalculated") cases.push_back(c);
  }
  return cases;
}

// Uses the same naming as the other suite, so a case has the same ending in both and can be run in
// both by one filter.
INSTANTIATE_TEST_SUITE_P(EverySetting, BatchReplay, ::testing::ValuesIn(CalculatedSettings()),
                         [](const ::testing::TestParamInfo<SettingCase>& info) { return std::string(info.param.name); });

// A project with a further value opens with it ticked, and the Variables
// window works on it: three points 5 apart, Ni missing at the third; bin 5,
// max 10: Cd (pairs 1-2, 2-3) (9 + 9) / 4 = 4.5, Ni (pair 1-2) 16 / 2 = 8,
// Cd x Ni (pair 1-2) (1 - 4)(3 + 1) / 2 = -6. Saved again, the project is
// the same file, and the format is the one that holds further values.
TEST(ProjectWindow, FurtherValuesComeBackTickedAndTheVariablesWindowWorksOnThem) {
  // The first window lives in a block of its own and is gone before the project is read, so what
  // the second one shows can come from the two files alone. The expected texts follow the writer's
  // indentation and break when its layout changes.
  StudyFolder folder;
  const QString data = folder.Write(QStringLiteral("metals.csv"), "x,y,Cd,Ni\n0,0,1,3\n3,4,4,-1\n6,8,7,NA\n");
  const QString project = folder.Path(QStringLiteral("metals.kardelo"));
  {
    WindowFixture saved;
    // The fourth place of the column choice is left empty, and the list after it holds the further
    // values: x 0, y 1, Cd 2 as the value and Ni 3.
    OpenData(saved, data, QStringLiteral("Metals"), ImportChoice{{0, 1, 2, std::nullopt, {3}}, {}});
    Calculate(saved, QStringLiteral("5"), QStringLiteral("10"));
    SaveProjectAs(saved, project);
  }
  QFile file(project);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray text = file.readAll();
  EXPECT_TRUE(text.contains("\"format\": 3,"));
  EXPECT_TRUE(text.contains("\"more_values\": [\n      {\n        \"name\": \"Ni\"\n      }\n    ]")) << text.toStdString();
  // This key belongs to a study of several variables as the batch saves it; a study from the
  // window has none, further values or not.
  EXPECT_TRUE(text.contains("\"variables\": null"));

  WindowFixture opened;
  OpenProjectFromMenu(opened, project);
  ASSERT_TRUE(opened.State.IsCalculated);
  EXPECT_EQ(opened.State.SourceColumns.MoreValues, (std::vector<std::size_t>{3}));
  EXPECT_EQ(opened.State.Points->ValueNames, (std::vector<std::string>{"Cd", "Ni"}));
  QAction* item = opened.Find<QAction>(QStringLiteral("Variables"));
  ASSERT_TRUE(item->isEnabled());
  item->trigger();
  auto* view = opened.Window->findChild<VariablesWindow*>(QStringLiteral("VariablesWindow"));
  ASSERT_NE(view, nullptr);
  // The window calculates its variograms after it has opened, so the matrix is read once it is no
  // longer busy.
  ASSERT_TRUE(QTest::qWaitFor([view] { return !view->Busy(); }, 10000));
  const MultiVariogram& matrix = view->Matrix();
  // Two variables give three variograms: Cd, Ni and the one across them.
  ASSERT_EQ(matrix.Pairs.size(), 3u);
  const struct {
    std::size_t First, Second;
    std::int64_t Pairs;
    double Gamma;
  } expected[] = {{0, 0, 2, 4.5}, {1, 1, 1, 8.0}, {0, 1, 1, -6.0}};
  // Index 0 is Cd and 1 is Ni, in the order of ValueNames. With a bin of 5 the pairs 5 apart are
  // found in Bins[2]. The cross value can be negative because it multiplies two differences of
  // opposite sign.
  for (const auto& e : expected) {
    const VariablePairVariogram* pair = matrix.Find(e.First, e.Second);
    ASSERT_NE(pair, nullptr);
    EXPECT_EQ(pair->Result.Bins[2].PairCount, e.Pairs);
    EXPECT_DOUBLE_EQ(pair->Result.Bins[2].Semivariance, e.Gamma);
  }
  const QString again = folder.Path(QStringLiteral("again.kardelo"));
  SaveProjectAs(opened, again);
  QFile second(again);
  ASSERT_TRUE(second.open(QIODevice::ReadOnly));
  EXPECT_EQ(second.readAll(), text);
  // Choosing the variable again offers the import dialog with Ni still ticked.
  opened.Find<QAction>(QStringLiteral("Variable"))->trigger();
  ASSERT_FALSE(opened.Services.OfferedImports.empty());
  // The indices are those of the file's columns, the same ones the first window was given: 3 for
  // Ni, with Cd as the value in column 2.
  EXPECT_EQ(opened.Services.OfferedImports.back().Columns.MoreValues, (std::vector<std::size_t>{3}));
  EXPECT_EQ(opened.Services.OfferedImports.back().Columns.Value, 2u);

  // The further value's column gone from the data file: named, and the window keeps its study.
  folder.Write(QStringLiteral("metals.csv"), "x,y,Cd,Nj\n0,0,1,3\n3,4,4,-1\n6,8,7,NA\n");
  WindowFixture refused;
  refused.Services.ChoiceAnswers = {1, std::nullopt};  // open against the changed data; then leave
  OpenProjectFromMenu(refused, project);
  // The window was fresh, so a refused project has to leave it without a data file.
  EXPECT_TRUE(refused.State.FilePath.empty());
  const auto asked = refused.Services.CallsOf(QStringLiteral("AskChoice"));
  ASSERT_FALSE(asked.empty());
  // The column is called Nj by now. Accepting the changed bytes was not enough, and the second
  // question has to name the column that the project misses.
  EXPECT_TRUE(asked.back().Text.contains(QStringLiteral("has no column named Ni any more, which the project takes as a further value")))
      << asked.back().Text.toStdString();
}

// The batch's study of several variables opens in the window as its first
// variable's, the others as further values; saved again, the study of them
// all that the batch replays is kept as it was.
TEST(ProjectWindow, TheBatchsStudyOfSeveralVariablesOpensAsItsFirstAndIsKeptWhenSavedAgain) {
  // Goes the opposite way from the replay: the batch writes the project and the window opens it.
  // The window shows one variable at a time, so besides the numbers of Cd the test follows the
  // part that the window does not work on itself and must hand back unharmed.
  StudyFolder folder;
  folder.Write(QStringLiteral("metals.csv"), "x,y,Cd,Ni\n0,0,1,3\n3,4,4,-1\n6,8,7,NA\n");
  const QString project = folder.Path(QStringLiteral("metals.kardelo"));
  QProcess batch;
  batch.start(QStringLiteral(KARDELO_BATCH_EXE), {folder.Path(QStringLiteral("metals.csv")), QStringLiteral("--z"), QStringLiteral("Cd,Ni"),
                                                   QStringLiteral("--bin"), QStringLiteral("5"), QStringLiteral("--max"), QStringLiteral("10"),
                                                   QStringLiteral("--pseudo-cross"), QStringLiteral("--save-project"), project});
  ASSERT_TRUE(batch.waitForFinished(60000));
  ASSERT_EQ(batch.exitCode(), 0) << batch.readAllStandardError().toStdString();
  QFile file(project);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray text = file.readAll();
  // The option for pseudo cross variograms has to be in the file to begin with, or its survival
  // below would prove nothing.
  ASSERT_TRUE(text.contains("\"cross\": \"pseudo\""));

  WindowFixture opened;
  OpenProjectFromMenu(opened, project);
  ASSERT_TRUE(opened.State.IsCalculated);
  EXPECT_EQ(opened.State.Points->ValueNames, (std::vector<std::string>{"Cd", "Ni"}));
  // Cd's variogram at 5: pairs 1-2 and 2-3, (9 + 9) / 4.
  EXPECT_DOUBLE_EQ(opened.State.Result.Bins[2].Semivariance, 4.5);
  const QString again = folder.Path(QStringLiteral("again.kardelo"));
  SaveProjectAs(opened, again);
  // The window gives a study without a model its default one (the Model
  // list's Spherical); the rest of the study is the batch's.
  const Outcome<Project> before = ReadProjectFile(project.toStdString());
  const Outcome<Project> after = ReadProjectFile(again.toStdString());
  // Both files are read back into projects and compared part by part, since their texts may differ
  // by the default model.
  ASSERT_TRUE(before && after) << before.Problem << after.Problem;
  EXPECT_EQ(after->Import.MoreValues, (std::vector<ProjectColumn>{{"Ni", 0}}));
  ASSERT_TRUE(after->Variables.has_value());
  // The window holds Ni as a further value, yet the study of all variables is written back equal
  // to the batch's, with its kind of cross variogram.
  EXPECT_EQ(after->Variables, before->Variables);
  EXPECT_EQ(after->Variables->Cross, CrossKind::Pseudo);
  EXPECT_EQ(after->Variogram, before->Variogram);
}

// The title of a window without a project. With one, the project's file name and the change mark
// are put in front of it.
const QString kPlainTitle = QStringLiteral("Kardelo - Variogram Modeling Program");

// A calculated study of zinc_soil.txt saved as study.kardelo in `folder`.
QString SavedStudy(WindowFixture& f, const StudyFolder& folder) {
  // Copies the data file afresh and writes the project over an earlier one of that name, so calls
  // that share a folder start from the same state. The window stays open with its project,
  // unmodified.
  ZincCalculated(f, folder);
  const QString project = folder.Path(QStringLiteral("study.kardelo"));
  SaveProjectAs(f, project);
  EXPECT_TRUE(QFileInfo::exists(project));
  return project;
}

// A 3-D model typed with holds comes back in the Model Structures dialog as
// it was entered: its dip, tilt and third axis, and the boxes of what Fit
// Model holds and of the downhole nugget. A study in the plan saves none of
// those keys.
TEST(ProjectWindow, TheTyped3dModelsHoldsComeBackInTheModelStructuresDialog) {
  // Checks the typed model in three places: the text of the project, the state of a window that
  // opened it, and what the Model Structures dialog is offered there.
  StudyFolder folder;
  const QString project = folder.Path(QStringLiteral("drill.kardelo"));
  {
    WindowFixture saved;
    DrillholesWithATypedModel(saved, folder, true);
    SaveProjectAs(saved, project);
  }
  QFile file(project);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray text = file.readAll();
  EXPECT_TRUE(text.contains("\"format\": 3,"));
  // The three flags are those of kTypedInDepth in order: dip held, tilt free, third axis held. The
  // fourth, the downhole nugget, is true because the holes were read.
  EXPECT_TRUE(text.contains("\"ang2\": true,\n      \"ang3\": false,\n      \"anis2\": true\n")) << text.toStdString();
  EXPECT_TRUE(text.contains("\"downhole_nugget\": true\n")) << text.toStdString();
  EXPECT_TRUE(text.contains("\"anisotropy_3d\": {\n      \"ang1\": 30.0,\n      \"ang2\": -20.0,\n      \"ang3\": 10.0,\n"
                            "      \"anis1\": 0.5,\n      \"anis2\": 0.25,\n      \"fitted\": false\n    }"))
      << text.toStdString();

  WindowFixture opened;
  OpenProjectFromMenu(opened, project);
  ASSERT_TRUE(opened.State.IsCalculated);
  EXPECT_FALSE(opened.State.Model3dFitted);
  EXPECT_EQ(opened.Window->FitNoteText(), QStringLiteral("Structures: Sph")) << "typed, not fitted";
  // An empty answer cancels the dialog, but the services still record the choice it was opened
  // with, and that record is what the test reads.
  opened.Services.StructureAnswers.push_back(std::nullopt);  // looked at, then cancelled
  opened.Find<QAction>(QStringLiteral("ModelStructures"))->trigger();
  ASSERT_FALSE(opened.Services.OfferedStructures.empty());
  const ModelStructuresChoice& offered = opened.Services.OfferedStructures.back();
  ASSERT_TRUE(offered.InDepth.has_value());
  // One comparison covers the two angles, the ratio and the four choices, since all of them are
  // members of the same struct.
  EXPECT_EQ(*offered.InDepth, kTypedInDepth);
  ASSERT_TRUE(offered.Model.Anis.has_value());
  EXPECT_EQ(*offered.Model.Anis, (Anisotropy{30.0, 0.5}));

  WindowFixture plan;
  // A calculated zinc study uses none of the depth settings, so its project is written in format
  // 1, and the keys of the later format must not appear in it.
  const QString planProject = SavedStudy(plan, folder);
  QFile planFile(planProject);
  ASSERT_TRUE(planFile.open(QIODevice::ReadOnly));
  const QByteArray planText = planFile.readAll();
  EXPECT_TRUE(planText.contains("\"format\": 1,"));
  EXPECT_FALSE(planText.contains("ang2") || planText.contains("downhole_nugget")) << planText.toStdString();
}

// A variable shown in the main window by a click on its plot in the
// Variables window is the one its project names as the value, the others
// its further values; reopened, the window shows that variable. Three
// points 5 apart, bin 5, max 10: Ni (rows 1 and 2; row 3 has none)
// (3 - (-1))^2 / 2 = 8 over one pair, Cd (every row) (9 + 9) / 4 = 4.5.
TEST(ProjectWindow, TheVariableShownFromTheVariablesWindowIsTheOneSaved) {
  // Two windows take the same start and part after the click on Ni. The first saves while Ni is
  // shown, so Ni becomes the project's value. The second calculates once more before saving, which
  // brings Cd back as the value.
  StudyFolder folder;
  const QString data = folder.Write(QStringLiteral("metals.csv"), "x,y,Cd,Ni\n0,0,1,3\n3,4,4,-1\n6,8,7,NA\n");
  const QString project = folder.Path(QStringLiteral("metals.kardelo"));
  {
    WindowFixture saved;
    OpenData(saved, data, QStringLiteral("Metals"), ImportChoice{{0, 1, 2, std::nullopt, {3}}, {}});
    Calculate(saved, QStringLiteral("5"), QStringLiteral("10"));
    ASSERT_DOUBLE_EQ(saved.State.Result.Bins[2].Semivariance, 4.5);
    // Line 4, the row without Ni, masked: Cd's pair 1-2 alone, 9 / 2.
    SetMaskedLines(*saved.Window, {4}, true);
    ASSERT_EQ(saved.State.MaskedLines, (std::vector<std::int64_t>{4}));
    ASSERT_DOUBLE_EQ(saved.State.Result.Bins[2].Semivariance, 4.5);
    saved.Find<QAction>(QStringLiteral("Variables"))->trigger();
    auto* view = saved.Window->findChild<VariablesWindow*>(QStringLiteral("VariablesWindow"));
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([view] { return !view->Busy(); }, 10000));
    QWidget* plots = view->findChild<QWidget*>(QStringLiteral("VariablesView"));
    ASSERT_NE(plots, nullptr);
    // Both variables have a row and a column in the view, so the cell (1, 1) is Ni with itself.
    // The click is sent to the middle of that cell on the child widget that draws the plots.
    QTest::mouseClick(plots, Qt::LeftButton, Qt::NoModifier, view->CellRect(1, 1).center().toPoint());
    // Ni has one pair, (3 - (-1))^2 / 2 = 8, so the main window has changed its variable before
    // the save.
    ASSERT_DOUBLE_EQ(saved.State.Result.Bins[2].Semivariance, 8.0);
    SaveProjectAs(saved, project);
  }
  QFile file(project);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray text = file.readAll();
  EXPECT_TRUE(text.contains("\"value\": {\n      \"name\": \"Ni\"\n    }")) << text.toStdString();
  EXPECT_TRUE(text.contains("\"more_values\": [\n      {\n        \"name\": \"Cd\"\n      }\n    ]")) << text.toStdString();
  // Ni's rows do not hold line 4: reopened, it would mask nothing.
  EXPECT_TRUE(text.contains("\"masked_lines\": []")) << text.toStdString();

  WindowFixture opened;
  OpenProjectFromMenu(opened, project);
  ASSERT_TRUE(opened.State.IsCalculated);
  // The value column leads the list of names, so the order is now the reverse of the file's
  // columns.
  EXPECT_EQ(opened.State.Points->ValueNames, (std::vector<std::string>{"Ni", "Cd"}));
  // The third row has no Ni and is no point of this study, where it was one for Cd.
  EXPECT_EQ(opened.State.Points->size(), 2u);
  EXPECT_EQ(opened.State.Result.Bins[2].PairCount, 1);
  EXPECT_DOUBLE_EQ(opened.State.Result.Bins[2].Semivariance, 8.0);
  EXPECT_FALSE(opened.Window->isWindowModified());
  // Saved again, the same file; a calculation of the main window shows the
  // value column again, and a save names it.
  const QString again = folder.Path(QStringLiteral("again.kardelo"));
  SaveProjectAs(opened, again);
  QFile second(again);
  ASSERT_TRUE(second.open(QIODevice::ReadOnly));
  EXPECT_EQ(second.readAll(), text);

  WindowFixture back;
  OpenData(back, data, QStringLiteral("Metals"), ImportChoice{{0, 1, 2, std::nullopt, {3}}, {}});
  Calculate(back, QStringLiteral("5"), QStringLiteral("10"));
  back.Find<QAction>(QStringLiteral("Variables"))->trigger();
  auto* view = back.Window->findChild<VariablesWindow*>(QStringLiteral("VariablesWindow"));
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([view] { return !view->Busy(); }, 10000));
  QTest::mouseClick(view->findChild<QWidget*>(QStringLiteral("VariablesView")), Qt::LeftButton, Qt::NoModifier,
                    view->CellRect(1, 1).center().toPoint());
  ASSERT_DOUBLE_EQ(back.State.Result.Bins[2].Semivariance, 8.0);
  SetMaskedLines(*back.Window, {4}, true);
  Calculate(back, QStringLiteral("5"), QStringLiteral("10"));
  // The calculation shows Cd again: 4.5 instead of Ni's 8.
  ASSERT_DOUBLE_EQ(back.State.Result.Bins[2].Semivariance, 4.5);
  const QString recalculated = folder.Path(QStringLiteral("recalculated.kardelo"));
  SaveProjectAs(back, recalculated);
  const Outcome<Project> read = ReadProjectFile(recalculated.toStdString());
  ASSERT_TRUE(read) << read.Problem;
  EXPECT_EQ(read->Import.Value, (ProjectColumn{"Cd", 0}));
  EXPECT_EQ(read->Import.MoreValues, (std::vector<ProjectColumn>{{"Ni", 0}}));
  // Here the masked line is saved, unlike in the first project, because it belongs to a point of
  // the variable that is saved.
  EXPECT_EQ(read->MaskedLines, (std::vector<std::int64_t>{4}));
}

// Follows one window from empty to a loaded file, a first save, a series of changes each saved in
// turn, a change taken back, and another data file. The steps build on each other: each change
// starts from the state the one before it has saved.
TEST(ProjectWindow, TheTitleNamesTheProjectAndMarksEveryChangeUntilSaved) {
  StudyFolder folder;
  WindowFixture f;
  EXPECT_EQ(f.Window->windowTitle(), kPlainTitle);
  EXPECT_FALSE(f.Find<QAction>(QStringLiteral("SaveProject"))->isEnabled()) << "nothing to save before a file is loaded";
  ZincCalculated(f, folder);
  EXPECT_TRUE(f.Find<QAction>(QStringLiteral("SaveProject"))->isEnabled());
  EXPECT_EQ(f.Window->windowTitle(), kPlainTitle) << "a data file is no project";
  EXPECT_FALSE(f.Window->isWindowModified());

  // Save Project without a project asks where, as Save Project As does.
  const QString project = folder.Path(QStringLiteral("zinc study"));
  f.Services.SaveAnswers.push_back(project);
  f.Find<QAction>(QStringLiteral("SaveProject"))->trigger();
  const auto asked = f.Services.CallsOf(QStringLiteral("ChooseFileToSave"));
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].Text, QStringLiteral("Save Project"));
  // The suggestion is built from the data file's name, as there is no project name yet.
  EXPECT_EQ(asked[0].Default, QStringLiteral("zinc_soil.kardelo"));
  EXPECT_EQ(asked[0].Extra, QStringLiteral("Kardelo Projects (*.kardelo)|*.kardelo|All Files (*.*)|*.*"));
  EXPECT_EQ(f.Window->ProjectPath(), project + QStringLiteral(".kardelo")) << "the suffix is added";
  EXPECT_EQ(f.Window->windowTitle(), QStringLiteral("zinc study.kardelo[*] - ") + kPlainTitle);
  EXPECT_EQ(f.Window->RecentFiles().value(0), project + QStringLiteral(".kardelo"));

  // One entry for each kind of setting tried. An entry has to move its setting away from the value
  // it has at that point in the sequence, or the mark would stay down and the loop would fail.
  const struct {
    const char* name;
    std::function<void()> change;
  } changes[] = {
      {"company", [&] { f.Window->Company()->setText(QStringLiteral("Acme")); }},
      {"logo", [&] { f.Window->PrintLogo()->setChecked(false); }},
      {"paper", [&] { f.Find<QAction>(QStringLiteral("PaperLetter"))->trigger(); }},
      {"model", [&] {
         f.Window->Model()->setCurrentText(QStringLiteral("Gaussian"));
         f.Window->Run(WindowCommand::ModelChange);
       }},
      {"sill box", [&] {
         f.Window->Sill()->setText(QStringLiteral("999"));
         f.Window->Run(WindowCommand::ModelChange);
       }},
      {"fit options", [&] {
         FitOptions options;
         options.Weights = Weighting::Ordinary;
         f.Services.FitOptionAnswers.push_back(options);
         f.Find<QAction>(QStringLiteral("FitOptions"))->trigger();
       }},
      {"masked line", [&] { SetMaskedLines(*f.Window, {12}, true); }},
      {"pair counts", [&] { f.Find<QAction>(QStringLiteral("PairCounts"))->trigger(); }},
      {"bins", [&] { Calculate(f, QStringLiteral("50"), QStringLiteral("500")); }},
  };
  for (const auto& c : changes) {
    SCOPED_TRACE(c.name);
    c.change();
    // The mark is read after the events are processed, because the window may compare itself with
    // the saved project later than the change itself.
    QApplication::processEvents();
    EXPECT_TRUE(f.Window->isWindowModified());
    f.Find<QAction>(QStringLiteral("SaveProject"))->trigger();
    QApplication::processEvents();
    EXPECT_FALSE(f.Window->isWindowModified());
  }
  // The count is still that of the first save: the saves in the loop went to the known file
  // without asking.
  EXPECT_EQ(f.Services.CallsOf(QStringLiteral("ChooseFileToSave")).size(), 1u) << "Save Project keeps to the project's file";

  // A change taken back is no change.
  f.Window->Address()->setText(QStringLiteral("1 Quay"));
  QApplication::processEvents();
  EXPECT_TRUE(f.Window->isWindowModified());
  f.Window->Address()->clear();
  QApplication::processEvents();
  // The address was empty when last saved. The mark therefore has to come from a comparison with
  // the saved content and not from a flag that an edit sets.
  EXPECT_FALSE(f.Window->isWindowModified());

  // Another data file ends the project.
  OpenData(f, folder.Copy(QStringLiteral("copper_ore.csv")), QStringLiteral("Copper"));
  // Nothing was unsaved at this point, so the new data file opened without a question, and the
  // window goes back to the plain title and no project path.
  EXPECT_EQ(f.Window->windowTitle(), kPlainTitle);
  EXPECT_TRUE(f.Window->ProjectPath().isEmpty());
}

TEST(ProjectWindow, ClosingAChangedProjectAsksWhetherToSaveIt) {
  StudyFolder folder;
  {
    WindowFixture f;
    SavedStudy(f, folder);
    // The project was just saved, so closing has no reason to ask.
    f.Window->close();
    EXPECT_TRUE(f.Services.CallsOf(QStringLiteral("AskChoice")).empty()) << "nothing changed: nothing asked";
    EXPECT_FALSE(f.Window->isVisible());
  }
  // The answers are indices into the offered buttons, 0 for Save and 1 for Don't Save; an empty
  // one is Cancel. `closes` and `saved` are apart because Don't Save closes the window without
  // writing.
  const struct {
    const char* name;
    std::optional<std::size_t> answer;
    bool closes;
    bool saved;
  } cases[] = {{"cancel", std::nullopt, false, false}, {"don't save", 1, true, false}, {"save", 0, true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each answer gets a new window and a project written anew, so the text saved under one answer
    // cannot be taken for the effect of another.
    WindowFixture f;
    const QString project = SavedStudy(f, folder);
    f.Window->Project()->setText(QStringLiteral("Smelter"));
    QApplication::processEvents();
    f.Services.ChoiceAnswers.push_back(c.answer);
    f.Window->close();
    const auto asked = f.Services.CallsOf(QStringLiteral("AskChoice"));
    ASSERT_EQ(asked.size(), 1u);
    // The question breaks its line with "\r\n", and the services record the buttons joined by "|".
    EXPECT_EQ(asked[0].Text, QStringLiteral("The project \"study.kardelo\" has changes that are not saved.\r\nSave them before closing?"));
    EXPECT_EQ(asked[0].Title, QStringLiteral("Project"));
    EXPECT_EQ(asked[0].Extra, QStringLiteral("&Save|Do&n't Save"));
    EXPECT_EQ(f.Window->isVisible(), !c.closes);
    EXPECT_EQ(f.Window->Closing(), c.closes);
    // Read from the disk, because the file has to hold the change after Save and still be the old
    // one after the other two answers.
    const Outcome<Project> written = ReadProjectFile(project.toStdString());
    ASSERT_TRUE(written) << written.Problem;
    EXPECT_EQ(written->Report.Project, c.saved ? "Smelter" : "");
  }
}

// One window goes through three attempts to leave a changed project: an open that is cancelled, a
// save to a folder that does not exist, and an open that saves first. The first two must leave
// both the project's path and its change mark in place, so that the third still has something to
// save.
TEST(ProjectWindow, OpeningAnotherFileAsksFirstAndAFailedSaveKeepsTheProject) {
  StudyFolder folder;
  WindowFixture f;
  const QString project = SavedStudy(f, folder);
  f.Window->Company()->setText(QStringLiteral("Acme"));
  QApplication::processEvents();
  // Cancel: nothing is opened, nothing saved.
  f.Find<QAction>(QStringLiteral("Open"))->trigger();
  // No answer was queued, and the scripted question then counts as cancelled.
  auto asked = f.Services.CallsOf(QStringLiteral("AskChoice"));
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_TRUE(asked[0].Text.endsWith(QStringLiteral("Save them before opening another file?"))) << asked[0].Text.toStdString();
  // The question has to come before the file dialog, so the cancelled Open adds no call to the one
  // made when the data were loaded.
  EXPECT_EQ(f.Services.CallsOf(QStringLiteral("ChooseFileToOpen")).size(), 1u) << "only the first Open's";
  EXPECT_EQ(f.Window->ProjectPath(), project);
  EXPECT_TRUE(f.Window->isWindowModified());

  // A save that fails says so; the window keeps its project and its mark.
  f.Services.ChoiceAnswers.push_back(0);
  f.Services.SaveAnswers.push_back(QStringLiteral("/nonexistent-folder/other.kardelo"));
  f.Find<QAction>(QStringLiteral("SaveProjectAs"))->trigger();
  QApplication::processEvents();
  const auto messages = f.Services.CallsOf(QStringLiteral("ShowMessage"));
  ASSERT_FALSE(messages.empty());
  EXPECT_TRUE(messages.back().Text.contains(QStringLiteral("/nonexistent-folder/other.kardelo"))) << messages.back().Text.toStdString();
  // A failed Save Project As must not move the window to the new path, or the next Save Project
  // would go to a place that cannot be written.
  EXPECT_EQ(f.Window->ProjectPath(), project);
  EXPECT_TRUE(f.Window->isWindowModified());
  EXPECT_TRUE(f.Services.CallsOf(QStringLiteral("FileSaved")).size() == 1u) << "only the first save was written";

  // Opening a project answers the same question; Save writes the change first.
  f.Services.ChoiceAnswers = {0};
  // The project that is open is opened again. If it were read before the change was saved, the
  // older file would put back an empty company; the two checks below look at the file and at the
  // box.
  f.Services.FileAnswers.push_back(FileChoice{project, QStringLiteral("study.kardelo")});
  f.Find<QAction>(QStringLiteral("OpenProject"))->trigger();
  QApplication::processEvents();
  const Outcome<Project> written = ReadProjectFile(project.toStdString());
  ASSERT_TRUE(written) << written.Problem;
  EXPECT_EQ(written->Report.Company, "Acme");
  EXPECT_EQ(f.Text(QStringLiteral("Company")), QStringLiteral("Acme"));
  EXPECT_FALSE(f.Window->isWindowModified());
}

// Three ways lead to the same project without the Open Project action. Each is tried in a fresh
// window and has to recognise the file as a project, where a data file would bring up the
// questions for its description.
TEST(ProjectWindow, ProjectFilesOpenFromRecentFilesADropAndTheOpenPath) {
  StudyFolder folder;
  QString project;
  {
    WindowFixture f;
    project = SavedStudy(f, folder);
  }
  const struct {
    const char* name;
    std::function<void(WindowFixture&)> open;
  } ways[] = {
      {"recent files", [&](WindowFixture& f) {
         // Remembering the file puts it first in the list, which is the entry behind RecentFile1.
         f.Window->RememberRecentFile(project);
         f.Find<QAction>(QStringLiteral("RecentFile1"))->trigger();
       }},
      {"drop", [&](WindowFixture& f) {
         QMimeData data;
         data.setUrls({QUrl::fromLocalFile(project)});
         // The two events are sent by hand in the order a real drag gives them: the window first
         // accepts what it is offered, then receives the drop. `data` has to outlive both, as the
         // events merely point to it.
         QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
         QApplication::sendEvent(f.Window.get(), &enter);
         EXPECT_TRUE(enter.isAccepted());
         QDropEvent drop(QPointF(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
         QApplication::sendEvent(f.Window.get(), &drop);
       }},
      // What `kardelo study.kardelo` runs at start.
      {"command line", [&](WindowFixture& f) { EXPECT_TRUE(f.Window->OpenPath(project)); }},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.name);
    WindowFixture f;
    way.open(f);
    QApplication::processEvents();
    EXPECT_EQ(f.Window->ProjectPath(), project);
    EXPECT_TRUE(f.State.IsCalculated);
    // The bin interval of the saved study; a window that had opened the file but not its settings
    // would not show 100.
    EXPECT_EQ(f.State.Result.Grid.BinInterval, 100);
    EXPECT_TRUE(f.Services.CallsOf(QStringLiteral("AskText")).empty()) << "a project is not read as data";
  }
}

// A window showing a study of copper_ore.csv: what must stay as it is.
struct EarlierStudy {
  // A snapshot by value, so it does not follow the window when a project is opened later.
  std::string FilePath;
  QString Status;
  QString Title;
  std::size_t Points;
  double Bin;
  QString Sill;
};

// Bins of 200 up to 1000 on another data file, so that no number here is shared with the zinc
// project's 100 and 700; a setting that leaked from a refused project would show. The values are
// returned in the order of the struct's fields.
EarlierStudy CopperCalculated(WindowFixture& f, const StudyFolder& folder) {
  OpenData(f, folder.Copy(QStringLiteral("copper_ore.csv")), QStringLiteral("Copper"));
  Calculate(f, QStringLiteral("200"), QStringLiteral("1000"));
  return {f.State.FilePath, f.Window->StatusText(), f.Window->windowTitle(), f.State.Points->size(), f.State.Result.Grid.BinInterval,
          f.Text(QStringLiteral("Sill"))};
}

// Holds for a window that shows a data file and no project, as CopperCalculated leaves it: the
// last check wants an empty project path. It looks at the state and at what is displayed, since
// either could have been changed alone.
void ExpectUnchanged(const WindowFixture& f, const EarlierStudy& earlier) {
  EXPECT_EQ(f.State.FilePath, earlier.FilePath);
  EXPECT_TRUE(f.State.IsCalculated);
  EXPECT_EQ(f.Window->StatusText(), earlier.Status);
  EXPECT_EQ(f.Window->windowTitle(), earlier.Title);
  EXPECT_EQ(f.State.Points->size(), earlier.Points);
  EXPECT_EQ(f.State.Result.Grid.BinInterval, earlier.Bin);
  EXPECT_EQ(f.Text(QStringLiteral("Sill")), earlier.Sill);
  EXPECT_TRUE(f.Shown(QStringLiteral("VarioPlot")));
  EXPECT_TRUE(f.Window->ProjectPath().isEmpty());
}

TEST(ProjectWindow, AMovedDataFileIsLocatedOrTheWindowStaysAsItWas) {
  // The data file is renamed after the project was saved. The first opening is cancelled at the
  // question and has to leave the copper study alone; the second, in the same window, is led to
  // the new place.
  StudyFolder folder;
  QString project;
  {
    WindowFixture f;
    project = SavedStudy(f, folder);
  }
  const QString moved = folder.Path(QStringLiteral("moved.txt"));
  // The bytes stay the same, so once located the file brings up no further question about changed
  // data.
  ASSERT_TRUE(QFile::rename(folder.Path(QStringLiteral("zinc_soil.txt")), moved));

  WindowFixture f;
  const EarlierStudy earlier = CopperCalculated(f, folder);
  OpenProjectFromMenu(f, project);  // the question is cancelled
  auto asked = f.Services.CallsOf(QStringLiteral("AskChoice"));
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_TRUE(asked[0].Text.contains(folder.Path(QStringLiteral("zinc_soil.txt")))) << asked[0].Text.toStdString();
  EXPECT_TRUE(asked[0].Text.endsWith(QStringLiteral("\r\n\r\nLocate the data file?"))) << asked[0].Text.toStdString();
  // One button besides Cancel: with no file there, the choice of opening against the data as they
  // are is not offered.
  EXPECT_EQ(asked[0].Extra, QStringLiteral("&Locate File\u2026")) << "nothing to open the settings against";
  ExpectUnchanged(f, earlier);

  // Located, the study opens from there; the window then differs from its file.
  f.Services.ChoiceAnswers.push_back(0);
  // File answers are taken in order, first for the project and then for the question where the
  // data file is.
  f.Services.FileAnswers.push_back(FileChoice{project, QStringLiteral("study.kardelo")});
  f.Services.FileAnswers.push_back(FileChoice{moved, QStringLiteral("moved.txt")});
  f.Find<QAction>(QStringLiteral("OpenProject"))->trigger();
  QApplication::processEvents();
  const auto located = f.Services.CallsOf(QStringLiteral("ChooseFileToOpen"));
  EXPECT_EQ(located.back().Text, QStringLiteral("Locate Data File"));
  EXPECT_EQ(f.State.FilePath, moved.toStdString());
  // All 300 points of the zinc file are there, so the study is the project's and no longer the
  // copper one.
  EXPECT_EQ(f.State.Points->size(), 300u);
  EXPECT_TRUE(f.State.IsCalculated);
  EXPECT_EQ(f.Window->ProjectPath(), project);
  EXPECT_TRUE(f.Window->isWindowModified()) << "the project names the old place until saved";
}

TEST(ProjectWindow, ChangedDataAreNamedAndOpenedOnlyWhenTheUserSaysSo) {
  // The first window stays alive, as the second round compares its grid with the one opened
  // against the changed data.
  StudyFolder folder;
  QString project;
  WindowFixture saved;
  project = SavedStudy(saved, folder);
  {
    QFile data(folder.Path(QStringLiteral("zinc_soil.txt")));
    ASSERT_TRUE(data.open(QIODevice::Append));
    // One more line makes 301 points out of 300 and changes the file's size and hash. It is
    // written once, and both rounds below meet the same changed file.
    data.write("500\t500\t123\r\n");
  }
  for (const std::optional<std::size_t> answer : {std::optional<std::size_t>{}, std::optional<std::size_t>{1}}) {
    SCOPED_TRACE(answer ? "open against the changed data" : "cancel");
    WindowFixture f;
    const EarlierStudy earlier = CopperCalculated(f, folder);
    f.Services.ChoiceAnswers.push_back(answer);
    OpenProjectFromMenu(f, project);
    const auto asked = f.Services.CallsOf(QStringLiteral("AskChoice"));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_TRUE(asked[0].Text.contains(QStringLiteral("changed"))) << asked[0].Text.toStdString();
    // Unlike with a missing file there are two choices here, so the index 1 stands for opening
    // against the changed data.
    EXPECT_EQ(asked[0].Extra, QStringLiteral("&Locate File\u2026|&Open Against the Changed Data"));
    if (!answer) {
      ExpectUnchanged(f, earlier);
      // After a cancel there is no opened project to examine, so the round ends with the copper
      // study unchanged.
      continue;
    }
    EXPECT_EQ(f.State.Points->size(), 301u) << "the data as they are now";
    EXPECT_TRUE(f.State.IsCalculated);
    EXPECT_EQ(f.State.Result.Grid, saved.State.Result.Grid) << "with the project's settings";
    EXPECT_EQ(f.Window->ProjectPath(), project);
    // The results shown are of 301 points while the file still records the old data, so the window
    // counts as different from its project at once.
    EXPECT_TRUE(f.Window->isWindowModified()) << "other data than the project's";
  }
}

TEST(ProjectWindow, SavingAgainKeepsTheStampOfTheDataTheWindowTook) {
  // The project is saved, the data file then grows, and the project is saved again from the same
  // window. The second save has to repeat the first one's stamp: a stamp taken from the disk would
  // claim that the results belong to bytes the window has not read.
  StudyFolder folder;
  WindowFixture f;
  const QString project = SavedStudy(f, folder);
  const Outcome<Project> first = ReadProjectFile(project.toStdString());
  ASSERT_TRUE(first) << first.Problem;
  // The data file changes on disk after the window read it.
  {
    QFile data(folder.Path(QStringLiteral("zinc_soil.txt")));
    ASSERT_TRUE(data.open(QIODevice::Append));
    data.write("500\t500\t123\r\n");
  }
  // A change of the header gives the save something to write, and its text shows below that the
  // second save took place.
  f.Window->Company()->setText(QStringLiteral("Acme"));
  f.Find<QAction>(QStringLiteral("SaveProject"))->trigger();
  QApplication::processEvents();
  const Outcome<Project> second = ReadProjectFile(project.toStdString());
  ASSERT_TRUE(second) << second.Problem;
  EXPECT_EQ(second->Report.Company, "Acme");
  EXPECT_EQ(second->Data.Sha256, first->Data.Sha256) << "the results are of the bytes the window read";
  EXPECT_EQ(second->Data.Size, first->Data.Size);
  // The mark tells of differences between the window and its project, and the data on the disk are
  // not part of that.
  EXPECT_FALSE(f.Window->isWindowModified());

  // Opened again, the change is named.
  WindowFixture g;
  // A window that opens the project compares the kept stamp with the file as it is now, so the
  // difference comes to light here.
  OpenProjectFromMenu(g, project);
  const auto asked = g.Services.CallsOf(QStringLiteral("AskChoice"));
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_TRUE(asked[0].Text.contains(QStringLiteral("changed"))) << asked[0].Text.toStdString();
}

TEST(ProjectWindow, AProjectIsNotSavedAgainstDataChangedSinceTheyWereRead) {
  // Differs from the test above in its order: the data change before any project was saved, so the
  // first save would describe a file that no longer holds what the window read. It is refused, no
  // project file appears, and the window stays without a project.
  StudyFolder folder;
  WindowFixture f;
  ZincCalculated(f, folder);
  {
    QFile data(folder.Path(QStringLiteral("zinc_soil.txt")));
    ASSERT_TRUE(data.open(QIODevice::Append));
    data.write("500\t500\t123\r\n");
  }
  const QString project = folder.Path(QStringLiteral("study.kardelo"));
  SaveProjectAs(f, project);
  EXPECT_FALSE(QFileInfo::exists(project));
  const auto messages = f.Services.CallsOf(QStringLiteral("ShowMessage"));
  ASSERT_FALSE(messages.empty());
  EXPECT_TRUE(messages.back().Text.startsWith(QStringLiteral("The data file ") + folder.Path(QStringLiteral("zinc_soil.txt")) +
                                              QStringLiteral(" has changed since it was read")))
      << messages.back().Text.toStdString();
  EXPECT_TRUE(f.Window->ProjectPath().isEmpty());
}

TEST(ProjectWindow, ALostColumnIsNamedAndOnlyLocatingHelps) {
  // The project takes its value from the column called lead, and that name is then changed in the
  // header. The user accepts the changed bytes, after which the missing column brings up a second
  // question.
  StudyFolder folder;
  QString project;
  const QString table = folder.Write(QStringLiteral("grid.csv"), GridTable());
  {
    WindowFixture f;
    OpenData(f, table, QStringLiteral("Lead"), ImportChoice{{1, 2, 3}, {-999}});
    Calculate(f, QStringLiteral("10"), QStringLiteral("50"));
    project = folder.Path(QStringLiteral("grid.kardelo"));
    SaveProjectAs(f, project);
  }
  QByteArray without_lead = GridTable();
  // The word occurs in the header alone, as the rows hold numbers and the soil names clay and
  // sand; the figures stay as they were.
  without_lead.replace("lead", "copper");
  folder.Write(QStringLiteral("grid.csv"), without_lead);

  WindowFixture f;
  const EarlierStudy earlier = CopperCalculated(f, folder);
  // The bytes changed too: taken as they are, the column is still gone.
  f.Services.ChoiceAnswers = {1, std::nullopt};
  OpenProjectFromMenu(f, project);
  const auto asked = f.Services.CallsOf(QStringLiteral("AskChoice"));
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_TRUE(asked[0].Text.contains(QStringLiteral("changed"))) << asked[0].Text.toStdString();
  EXPECT_TRUE(asked[1].Text.contains(QStringLiteral("lead"))) << asked[1].Text.toStdString();
  // Going on with the file as it is is not offered a second time, since the project has no value
  // to read from it.
  EXPECT_EQ(asked[1].Extra, QStringLiteral("&Locate File\u2026")) << "the settings cannot be opened against the file";
  ExpectUnchanged(f, earlier);
}

TEST(ProjectWindow, ACancelledOrRefusedCalculationOfTheProjectLeavesTheEarlierStudy) {
  // Opening a project calculates its study, and that calculation can still fail after the file was
  // read and accepted. Both ways are tried here, a cancel in the middle and a refusal at the
  // start, and both must give back the copper study whole.
  StudyFolder folder;
  QString project;
  {
    WindowFixture f;
    project = SavedStudy(f, folder);
  }
  {
    SCOPED_TRACE("cancelled");
    WindowFixture f;
    const EarlierStudy earlier = CopperCalculated(f, folder);
    // Called from inside the running calculation whenever something is refreshed. The filter waits
    // for the status box to show that the calculation has begun, and then presses the cancel
    // button as a user would; the button is looked up each time because it may not be there.
    f.Services.OnRefresh = [&](const ScriptedServices::Call& call) {
      if (call.Text != QStringLiteral("StatusBox") || call.Extra != QStringLiteral("  Calculating  ")) return;
      if (auto* cancel = f.Find<QPushButton>(QStringLiteral("CancelRun"))) cancel->click();
    };
    OpenProjectFromMenu(f, project);
    // Taken off before the checks, as the function refers to locals of this block.
    f.Services.OnRefresh = nullptr;
    ExpectUnchanged(f, earlier);
    EXPECT_EQ(f.Window->RecentFiles().indexOf(project), -1) << "a project not opened is not a recent file";
  }
  {
    SCOPED_TRACE("beyond the memory bound");
    WindowFixture f;
    const EarlierStudy earlier = CopperCalculated(f, folder);
    // Lowered after the copper study was calculated, so that the project's calculation is the one
    // that meets the limit.
    f.Window->Engine().MemoryLimit = 1000;
    OpenProjectFromMenu(f, project);
    const QString message = f.Services.CallsOf(QStringLiteral("ShowMessage")).back().Text;
    EXPECT_TRUE(message.startsWith(QStringLiteral("This calculation would need about "))) << message.toStdString();
    ExpectUnchanged(f, earlier);
  }
}

// The text of a saved project, changed as a test needs.
QByteArray EditedProject(const QString& path, const std::function<void(QJsonObject&)>& edit) {
  // Reads the saved project, lets the test change its top object and returns the new text; the
  // file on the disk stays as it was. QJsonDocument writes keys in its own order, so a complaint
  // by the reader is meant to be about the edit and not about where the keys stand.
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly));
  QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
  edit(root);
  return QJsonDocument(root).toJson();
}

TEST(ProjectWindow, DamagedNewerAndHostileProjectsChangeNothing) {
  // Each case writes its text to bad.kardelo, opens it in a window that shows the copper study,
  // and expects a message with that window unchanged. The good project is saved once and serves as
  // the source of the edited ones.
  StudyFolder folder;
  QString good;
  {
    WindowFixture f;
    good = SavedStudy(f, folder);
  }
  // A directory with a project's suffix, for the last block, where the path exists but cannot be
  // read as a file.
  QDir(folder.Dir.path()).mkdir(QStringLiteral("folder.kardelo"));
  // The binary text is given its length of 16, since it would otherwise end at its first zero
  // byte, after 8. The edited cases start from a valid project and spoil one thing each, so the
  // message has to name that thing.
  const struct {
    const char* name;
    QByteArray text;  // empty: the path is not written (a folder)
    const char* named;  // a word the message names
  } cases[] = {
      {"empty", QByteArray(" "), ""},
      {"not json", QByteArray("{\"type\": \"kardelo-project\", \"format\": 1,"), ""},
      {"binary", QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), ""},
      {"newer", EditedProject(good, [](QJsonObject& root) { root[QStringLiteral("format")] = 99; }), "99"},
      {"tolerance out of range", EditedProject(good, [](QJsonObject& root) {
         // toObject returns a copy, so the changed inner object has to be put back under its key;
         // without that the edit would be lost and the project would open.
         QJsonObject variogram = root[QStringLiteral("variogram")].toObject();
         variogram[QStringLiteral("tolerance")] = 95;
         root[QStringLiteral("variogram")] = variogram;
       }), "tolerance"},
      {"unknown key", EditedProject(good, [](QJsonObject& root) { root[QStringLiteral("shell")] = QStringLiteral("rm -rf ~"); }), "shell"},
      {"a 3-D fit's key in format 1", EditedProject(good, [](QJsonObject& root) {
         // The key is one that a project of a 3-D study has in format 3. In a file that says it is
         // format 1 it has to be refused like any other unknown key.
         QJsonObject fit = root[QStringLiteral("fit")].toObject();
         fit[QStringLiteral("downhole_nugget")] = true;
         root[QStringLiteral("fit")] = fit;
       }), "fit.downhole_nugget: this key is unknown to format 1"},
      {"path out of its folder", EditedProject(good, [](QJsonObject& root) {
         QJsonObject data = root[QStringLiteral("data")].toObject();
         data[QStringLiteral("path")] = QStringLiteral("../../etc/passwd");
         root[QStringLiteral("data")] = data;
       }), "path"},
      {"deep", QByteArray(5000, '[') + QByteArray(5000, ']'), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WindowFixture f;
    const EarlierStudy earlier = CopperCalculated(f, folder);
    // The same name is used for all cases, and writing it replaces the text of the one before.
    const QString path = folder.Write(QStringLiteral("bad.kardelo"), c.text);
    OpenProjectFromMenu(f, path);
    const auto messages = f.Services.CallsOf(QStringLiteral("ShowMessage"));
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back().Title, QStringLiteral("Project"));
    EXPECT_TRUE(messages.back().Text.contains(QLatin1String(c.named))) << messages.back().Text.toStdString();
    // The refusal comes before the data file is looked for, so the user is not asked to locate or
    // accept anything for a project that cannot be read.
    EXPECT_TRUE(f.Services.CallsOf(QStringLiteral("AskChoice")).empty());
    ExpectUnchanged(f, earlier);
  }
  {
    SCOPED_TRACE("a folder");
    WindowFixture f;
    const EarlierStudy earlier = CopperCalculated(f, folder);
    // OpenPath reports the failure to its caller besides showing the message, as no menu action
    // stands between them here.
    EXPECT_FALSE(f.Window->OpenPath(folder.Path(QStringLiteral("folder.kardelo"))));
    ASSERT_FALSE(f.Services.CallsOf(QStringLiteral("ShowMessage")).empty());
    ExpectUnchanged(f, earlier);
  }
}

}  // namespace
}  // namespace kardelo

namespace kardelo {
namespace {

// The Qt services' question: a box with the choices and Cancel, in that
// order, answered with the index of the button pressed.
TEST(ProjectWindow, QtAskChoiceAnswersWithTheButtonPressed) {
  // The other tests answer questions from a script; this one opens the real message box and
  // presses its buttons, so that the index returned and the text shown are those a user would get.
  QtServices services;
  const struct {
    const char* name;
    QString press;  // a button's text; empty: Esc
    std::optional<std::size_t> answer;
  } cases[] = {{"first", QStringLiteral("&Save"), 0}, {"second", QStringLiteral("Do&n't Save"), 1},
               {"cancel", QStringLiteral("&Cancel"), std::nullopt}, {"escape", QString(), std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QStringList shown;
    QString text;
    QTimer poll;
    // AskChoice does not return until the box is closed, so the box has to be worked from a timer
    // that fires inside its event loop. The timer is tried again until a message box is the active
    // modal widget.
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) return;
      // Stopped before anything is pressed, so that the function cannot run a second time on the
      // same box.
      poll.stop();
      text = box->text();
      QAbstractButton* pressed = nullptr;
      for (QAbstractButton* button : box->findChildren<QAbstractButton*>()) {
        shown << button->text();
        if (button->text() == c.press) pressed = button;
      }
      // An empty name stands for the Escape key. If no button has the wanted text, the box is
      // rejected, so that a renamed button ends in a failed expectation and not in a test that
      // hangs.
      if (c.press.isEmpty()) QTest::keyClick(box, Qt::Key_Escape);
      else if (pressed) pressed->click();
      else box->reject();
    });
    poll.start(10);
    const std::optional<std::size_t> answer = services.AskChoice(QStringLiteral("Line one\r\n\tand <b>two</b>"), QStringLiteral("Project"),
                                                                  {QStringLiteral("&Save"), QStringLiteral("Do&n't Save")});
    EXPECT_EQ(answer, c.answer);
    // The text is shown plainly: "\r\n" becomes a single line break, the tab becomes four spaces,
    // and the markup stays visible as characters.
    EXPECT_EQ(text, QStringLiteral("Line one\n    and <b>two</b>"));
    // The labels were collected while the box was open, as it is gone once AskChoice has returned.
    EXPECT_TRUE(shown.contains(QStringLiteral("&Save")) && shown.contains(QStringLiteral("Do&n't Save"))) << shown.join(QLatin1Char(',')).toStdString();
  }
}

}  // namespace
}  // namespace kardelo

namespace kardelo {
namespace {

// A seeded session of random steps among opening data, calculating,
// changing settings, saving and opening projects (good and damaged), with
// random answers to the save-first question. After every step the title and
// its mark say what the window holds; at the end the study saved last opens
// in a fresh window as it was.
TEST(ProjectWindow, ARandomSessionKeepsTheTitleTheMarkAndTheSavedStudyTrue) {
  // Each round clears the scripted answers, takes one random step and then checks what has to hold
  // whatever came before. The two counters at the end make sure that the session really saved and
  // opened projects.
  StudyFolder folder;
  WindowFixture f;
  const QString zinc = folder.Copy(QStringLiteral("zinc_soil.txt"));
  const QString copper = folder.Copy(QStringLiteral("copper_ore.csv"));
  const QString project = folder.Path(QStringLiteral("random.kardelo"));
  // Names its type and its format and nothing else, so it is valid JSON but no complete project.
  const QString damaged = folder.Write(QStringLiteral("damaged.kardelo"), "{\"type\": \"kardelo-project\", \"format\": 1}");
  // With a fixed seed the session is the same at each run of the same build, so the step shown by
  // SCOPED_TRACE can be reached again.
  std::mt19937 rng(20270103);
  // Gives 0 to n - 1 and needs n above 0; pick(50), for example, gives 0 to 49.
  const auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  // The answers to the save-first question: cancel, save, don't save.
  const std::optional<std::size_t> choices[] = {std::nullopt, 0, 1};
  const QString bins[][2] = {{QStringLiteral("100"), QStringLiteral("700")}, {QStringLiteral("50"), QStringLiteral("500")},
                             {QStringLiteral("200"), QStringLiteral("1000")}};
  int saves = 0;
  int opens = 0;
  for (int step = 0; step < 80; ++step) {
    SCOPED_TRACE(step);
    // One answer is queued for a question that may not come, and the other lists are emptied, so
    // that nothing left over from an earlier step answers a question of this one.
    f.Services.ChoiceAnswers = {choices[pick(3)]};
    f.Services.TextAnswers.clear();
    f.Services.MessageAnswers.clear();
    f.Services.FileAnswers.clear();
    f.Services.SaveAnswers.clear();
    // Eight numbers share seven kinds of step: 4 and 5 both save, so a save is tried in about a
    // quarter of the rounds.
    switch (pick(8)) {
      case 0: {
        const QString data = pick(2) ? zinc : copper;
        f.Services.FileAnswers = {FileChoice{data, QFileInfo(data).fileName()}};
        f.Services.TextAnswers = {QStringLiteral("Grade %1").arg(step)};
        f.Find<QAction>(QStringLiteral("Open"))->trigger();
        break;
      }
      case 1:
        if (!f.Find<QAction>(QStringLiteral("Calculate"))->isEnabled()) break;
        // The bin and the maximum are picked apart and need not come from the same row: 200 with
        // 500 is as possible as 100 with 700.
        f.Services.TextAnswers = {bins[pick(3)][0], bins[pick(3)][1]};
        f.Services.MessageAnswers = {Answer::Yes};
        f.Find<QAction>(QStringLiteral("Calculate"))->trigger();
        break;
      case 2:
        switch (pick(5)) {
          // Setting the company back to empty can undo an earlier change, so the mark is also
          // tried on its way down.
          case 0: f.Window->Company()->setText(pick(2) ? QStringLiteral("Acme %1").arg(step) : QString()); break;
          case 1: f.Window->PrintLogo()->toggle(); break;
          case 2: f.Find<QAction>(pick(2) ? QStringLiteral("PaperA4") : QStringLiteral("PaperLetter"))->trigger(); break;
          case 3: f.Find<QAction>(QStringLiteral("RobustEstimator"))->trigger(); break;
          case 4:
            // Without a result there is no model to change; the break leaves the inner switch and
            // the step does nothing.
            if (!f.State.IsCalculated) break;
            f.Window->Model()->setCurrentIndex(pick(f.Window->Model()->count()));
            f.Window->Nugget()->setText(QString::number(pick(50)));
            f.Window->Run(WindowCommand::ModelChange);
            break;
        }
        break;
      case 3:
        // Takes a line from 1 to 40 and either masks it or takes its mask away; taking away a mask
        // that was not set is part of the trial.
        if (f.State.IsCalculated) SetMaskedLines(*f.Window, {1 + pick(40)}, pick(2) == 0);
        break;
      case 4:
      case 5:
        if (!f.Find<QAction>(QStringLiteral("SaveProjectAs"))->isEnabled()) break;
        SaveProjectAs(f, project);
        // All saves go to one file, so later opens meet whatever study was saved last.
        ASSERT_EQ(f.Window->ProjectPath(), project);
        EXPECT_FALSE(f.Window->isWindowModified());
        ++saves;
        break;
      case 6:
        // Until a first save there is no project to open.
        if (!QFileInfo::exists(project)) break;
        OpenProjectFromMenu(f, project);
        // Adds 1 when the window now holds the project without changes. If the user cancels at the
        // save-first question, the mark stays up and the attempt is not counted.
        opens += f.Window->ProjectPath() == project && !f.Window->isWindowModified();
        break;
      case 7: {
        // Taken before the attempt. Even with "don't save" as the answer, the unsaved changes may
        // be given up only once another project has really been opened; the damaged one is
        // refused, so the title, file and mark have to be the same as before.
        const QString before = f.Window->windowTitle();
        const std::string file = f.State.FilePath;
        const bool modified = f.Window->isWindowModified();
        f.Services.ChoiceAnswers = {1};  // don't save first
        OpenProjectFromMenu(f, damaged);
        EXPECT_EQ(f.Window->windowTitle(), before);
        EXPECT_EQ(f.State.FilePath, file);
        EXPECT_EQ(f.Window->isWindowModified(), modified);
        break;
      }
    }
    QApplication::processEvents();
    // A step must not leave a question open or a calculation running, or the next step would act
    // on a window in between two states.
    ASSERT_FALSE(f.Services.Busy());
    ASSERT_FALSE(f.Window->Running());
    // A window without a project has the plain title and no mark, whatever was edited. With one,
    // the title carries the file's name and the mark has to agree with a comparison made at this
    // moment.
    if (f.Window->ProjectPath().isEmpty()) {
      EXPECT_EQ(f.Window->windowTitle(), kPlainTitle);
      EXPECT_FALSE(f.Window->isWindowModified());
    } else {
      EXPECT_EQ(f.Window->windowTitle(), QFileInfo(f.Window->ProjectPath()).fileName() + QStringLiteral("[*] - ") + kPlainTitle);
      EXPECT_EQ(f.Window->isWindowModified(), ProjectDiffers(*f.Window));
    }
  }
  // Of 80 steps about 20 try to save and about 10 to open, some of them in vain. The low bounds
  // catch a session that tested next to nothing, and a new seed or other odds have to satisfy them
  // too.
  EXPECT_GT(saves, 5);
  EXPECT_GT(opens, 3);

  if (!f.Find<QAction>(QStringLiteral("SaveProjectAs"))->isEnabled()) return;
  // Saved once more so that the file holds the window's last state, changes after the last random
  // save included; the fresh window is then compared with that state in full.
  SaveProjectAs(f, project);
  WindowFixture fresh;
  OpenProjectFromMenu(fresh, project);
  ExpectSameStudy(f, fresh, folder);
}

}  // namespace
}  // namespace kardelo
