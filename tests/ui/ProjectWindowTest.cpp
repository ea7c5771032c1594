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
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest/QTest>
#include <functional>

#include "core/LineSelection.h"
#include "core/Project.h"
#include "tests/support/RecordingSink.h"
#include "tests/ui/GuiTestSupport.h"
#include "ui/LocationMapWindow.h"
#include "ui/PrintCommand.h"
#include "ui/ProjectCommand.h"

namespace kardelo {
namespace {

using testing::WindowFixture;

// A folder of one study: the data files the test writes or copies there.
struct StudyFolder {
  QTemporaryDir Dir;
  QString Path(const QString& name) const { return Dir.filePath(name); }
  QString Copy(const QString& example) const {
    const QString target = Path(example);
    QFile::remove(target);
    EXPECT_TRUE(QFile::copy(testing::ExamplePath(example), target));
    QFile(target).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return target;
  }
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
  QByteArray csv = "id,east,north,lead,zinc,soil\n";
  for (int i = 0; i < 6; ++i) {
    for (int j = 0; j < 10; ++j) {
      const int n = i * 10 + j;
      const double lead = n == 9 ? -999.0 : 5.0 + 0.5 * i + 0.25 * j + ((i * 7 + j * 3) % 5);
      const double zinc = 100.0 + 3.0 * ((i + 2 * j) % 7) + i;
      csv += QByteArray::number(n + 1) + "," + QByteArray::number(10 * i) + "," + QByteArray::number(7 * j) + "," +
             QByteArray::number(lead) + "," + QByteArray::number(zinc) + (n % 2 ? ",clay\n" : ",sand\n");
    }
  }
  return csv;
}

void OpenData(WindowFixture& f, const QString& path, const QString& description,
              const std::optional<ImportChoice>& import = std::nullopt) {
  f.Services.FileAnswers.push_back(FileChoice{path, QFileInfo(path).fileName()});
  if (import) f.Services.ImportAnswers.push_back(*import);
  f.Services.TextAnswers = {description};
  f.Find<QAction>(QStringLiteral("Open"))->trigger();
  ASSERT_EQ(QString::fromStdString(f.State.FilePath), path);
}

void Calculate(WindowFixture& f, const QString& bin, const QString& max) {
  f.Services.TextAnswers = {bin, max};
  f.Services.MessageAnswers = {kAnswerYes};
  f.Find<QAction>(QStringLiteral("Calculate"))->trigger();
  ASSERT_TRUE(f.State.IsCalculated);
}

void SaveProjectAs(WindowFixture& f, const QString& path) {
  f.Services.SaveAnswers.push_back(path);
  f.Find<QAction>(QStringLiteral("SaveProjectAs"))->trigger();
  QApplication::processEvents();
}

void OpenProjectFromMenu(WindowFixture& f, const QString& path) {
  f.Services.FileAnswers.push_back(FileChoice{path, QFileInfo(path).fileName()});
  f.Find<QAction>(QStringLiteral("OpenProject"))->trigger();
  QApplication::processEvents();
}

QByteArray ExportedCsv(WindowFixture& f, const QString& path) {
  f.Services.SaveAnswers.push_back(path);
  f.Find<QAction>(QStringLiteral("ExportResults"))->trigger();
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

// What the report page places, as text, position and size of every item.
QStringList ReportItems(WindowFixture& f) {
  RecordingSink sink;
  ReportPrinter printer(sink);
  EXPECT_TRUE(PrintReport(GatherReportInputs(*f.Window), printer));
  QStringList items;
  for (const RecordingSink::Item& item : sink.items) {
    items << QStringLiteral("%1 %2 %3 %4 %5 %6").arg(item.Kind, item.Text).arg(item.X, 0, 'g', 17).arg(item.Y, 0, 'g', 17)
                 .arg(item.Width, 0, 'g', 17).arg(item.Height, 0, 'g', 17);
  }
  return items;
}

// The shown cells of the results table.
QStringList TableTexts(const WindowFixture& f) {
  QStringList texts;
  for (int row = 1; row <= f.Window->TableRows(); ++row) {
    for (const char* column : {"Bin", "Num", "h", "Gamma"}) {
      const QString name = QStringLiteral("%1(%2)").arg(QLatin1String(column)).arg(row);
      if (f.Shown(name)) texts << name + QStringLiteral("=") + f.Text(name);
    }
  }
  return texts;
}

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
  const AnalysisState& a = saved.State;
  const AnalysisState& b = opened.State;
  EXPECT_EQ(a.FilePath, b.FilePath);
  EXPECT_EQ(a.ParameterName, b.ParameterName);
  EXPECT_EQ(a.Source != nullptr, b.Source != nullptr);
  EXPECT_EQ(a.SourceColumns.X, b.SourceColumns.X);
  EXPECT_EQ(a.SourceColumns.Y, b.SourceColumns.Y);
  EXPECT_EQ(a.SourceColumns.Value, b.SourceColumns.Value);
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
  EXPECT_EQ(a.DirectionCurves.size(), b.DirectionCurves.size());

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
  EXPECT_EQ(saved.Find<QAction>(QStringLiteral("RobustEstimator"))->isChecked(),
            opened.Find<QAction>(QStringLiteral("RobustEstimator"))->isChecked());
  EXPECT_EQ(saved.Find<QAction>(QStringLiteral("PairCounts"))->isChecked(), opened.Find<QAction>(QStringLiteral("PairCounts"))->isChecked());
  if (a.IsCalculated) {
    const QByteArray before = ExportedCsv(saved, folder.Path(QStringLiteral("saved.csv")));
    ASSERT_FALSE(before.isEmpty());
    EXPECT_EQ(before, ExportedCsv(opened, folder.Path(QStringLiteral("opened.csv"))));
    EXPECT_EQ(ReportItems(saved), ReportItems(opened));
  }
}

struct SettingCase {
  const char* name;
  // The study: opened and calculated in `f` with one setting changed from its default.
  std::function<void(WindowFixture& f, const StudyFolder& folder)> make;
};

void ZincCalculated(WindowFixture& f, const StudyFolder& folder) {
  OpenData(f, folder.Copy(QStringLiteral("zinc_soil.txt")), QStringLiteral("Zinc ppm"));
  Calculate(f, QStringLiteral("100"), QStringLiteral("700"));
}

const SettingCase kSettings[] = {
    {"DefaultsAsCalculated", ZincCalculated},
    {"BinsAndMaximum",
     [](WindowFixture& f, const StudyFolder& folder) {
       OpenData(f, folder.Copy(QStringLiteral("zinc_soil.txt")), QStringLiteral("Zinc ppm"));
       Calculate(f, QStringLiteral("37.5"), QStringLiteral("410"));
     }},
    {"DirectionsToleranceBandwidth",
     [](WindowFixture& f, const StudyFolder& folder) {
       OpenData(f, folder.Copy(QStringLiteral("zinc_soil.txt")), QStringLiteral("Zinc ppm"));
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
       f.Services.TransformAnswers.push_back(ValueTransform{TransformKind::Log, 0.0});
       f.Find<QAction>(QStringLiteral("Transform"))->trigger();
       f.Services.TrendAnswers.push_back(TrendKind::Linear);
       f.Find<QAction>(QStringLiteral("Trend"))->trigger();
       Calculate(f, QStringLiteral("100"), QStringLiteral("700"));
     }},
    {"IndicatorTransform",
     [](WindowFixture& f, const StudyFolder& folder) {
       OpenData(f, folder.Copy(QStringLiteral("zinc_soil.txt")), QStringLiteral("Zinc ppm"));
       f.Services.TransformAnswers.push_back(ValueTransform{TransformKind::Indicator, 0.1 + 0.2});
       f.Find<QAction>(QStringLiteral("Transform"))->trigger();
       Calculate(f, QStringLiteral("100"), QStringLiteral("700"));
     }},
    {"MaskedLines",
     [](WindowFixture& f, const StudyFolder& folder) {
       ZincCalculated(f, folder);
       SetMaskedLines(*f.Window, {3, 17, 18, 19, 250}, true);
     }},
    {"ModelTypedInTheBoxes",
     [](WindowFixture& f, const StudyFolder& folder) {
       ZincCalculated(f, folder);
       f.Window->Model()->setCurrentText(QStringLiteral("Exponential"));
       f.Window->Nugget()->setText(QStringLiteral("0.1"));
       f.Window->Sill()->setText(QStringLiteral("1234.56789"));
       f.Window->Range()->setText(QStringLiteral("333.3333"));
       f.Window->Run(WindowCommand::ModelChange);
     }},
    {"FitWithWeighting",
     [](WindowFixture& f, const StudyFolder& folder) {
       ZincCalculated(f, folder);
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
       nested.Model.Structures = {{Model::Spherical, 150.0, 200.0, std::nullopt}, {Model::Spherical, 90.0, 600.0, std::nullopt}};
       f.Services.StructureAnswers.push_back(nested);
       f.Find<QAction>(QStringLiteral("ModelStructures"))->trigger();
       f.Find<QAction>(QStringLiteral("FitModel"))->trigger();
       ASSERT_TRUE(f.State.LastNestedFit.has_value());
     }},
    {"ReportHeaderLogoAndPaper",
     [](WindowFixture& f, const StudyFolder& folder) {
       ZincCalculated(f, folder);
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
       f.Window->CrossValidationNeighbours().Nearest = 12;
     }},
    {"TableColumnsAndMissingCode",
     [](WindowFixture& f, const StudyFolder& folder) {
       OpenData(f, folder.Write(QStringLiteral("grid.csv"), GridTable()), QStringLiteral("Lead"), ImportChoice{{1, 2, 3}, {-999}});
       ASSERT_EQ(f.State.Points->size(), 59u);
       Calculate(f, QStringLiteral("10"), QStringLiteral("50"));
     }},
    {"ClassicFileWithMissingCode",
     [](WindowFixture& f, const StudyFolder& folder) {
       QByteArray lines;
       for (int i = 0; i < 40; ++i) {
         lines += QByteArray::number(i % 8) + " " + QByteArray::number(i / 8) + " " + (i == 5 ? QByteArray("-99") : QByteArray::number(i % 5 + 0.5 * (i % 3))) + "\n";
       }
       const QString path = folder.Write(QStringLiteral("classic.txt"), lines);
       OpenData(f, path, QStringLiteral("Grade"));
       f.Services.ImportAnswers.push_back(ImportChoice{{0, 1, 2}, {-99}});
       f.Services.TextAnswers = {QStringLiteral("Grade")};
       f.Find<QAction>(QStringLiteral("MissingValues"))->trigger();
       ASSERT_EQ(f.State.Points->size(), 39u);
       Calculate(f, QStringLiteral("1"), QStringLiteral("5"));
     }},
    {"NotYetCalculated",
     [](WindowFixture& f, const StudyFolder& folder) {
       OpenData(f, folder.Copy(QStringLiteral("zinc_soil.txt")), QStringLiteral("Zinc ppm"));
       f.Services.TrendAnswers.push_back(TrendKind::Quadratic);
       f.Find<QAction>(QStringLiteral("Trend"))->trigger();
     }},
};

class ProjectRoundTrip : public ::testing::TestWithParam<SettingCase> {};

TEST_P(ProjectRoundTrip, OpensInAFreshWindowAsItWasSaved) {
  StudyFolder folder;
  WindowFixture saved;
  GetParam().make(saved, folder);
  QApplication::processEvents();
  const QString project = folder.Path(QStringLiteral("study.kardelo"));
  SaveProjectAs(saved, project);
  ASSERT_TRUE(QFileInfo::exists(project));
  EXPECT_EQ(saved.Window->ProjectPath(), project);
  EXPECT_FALSE(saved.Window->isWindowModified());

  WindowFixture opened;
  OpenProjectFromMenu(opened, project);
  EXPECT_TRUE(opened.Services.CallsOf(QStringLiteral("AskChoice")).empty()) << "the data file is the one saved";
  EXPECT_TRUE(opened.Services.CallsOf(QStringLiteral("AskText")).empty()) << "a project asks for nothing";
  EXPECT_TRUE(opened.Services.CallsOf(QStringLiteral("ChooseImport")).empty());
  ExpectSameStudy(saved, opened, folder);
  EXPECT_EQ(opened.Window->ProjectPath(), project);
  EXPECT_EQ(opened.Window->windowTitle(), QStringLiteral("study.kardelo[*] - Kardelo - Variogram Modeling Program"));
  EXPECT_FALSE(opened.Window->isWindowModified()) << "nothing changed since the project was saved";

  // Saved again from the opened window, the file is the same text.
  QFile first(project);
  ASSERT_TRUE(first.open(QIODevice::ReadOnly));
  const QByteArray text = first.readAll();
  first.close();
  const QString again = folder.Path(QStringLiteral("again.kardelo"));
  SaveProjectAs(opened, again);
  QFile second(again);
  ASSERT_TRUE(second.open(QIODevice::ReadOnly));
  EXPECT_EQ(second.readAll(), text);
}

INSTANTIATE_TEST_SUITE_P(EverySetting, ProjectRoundTrip, ::testing::ValuesIn(kSettings),
                         [](const ::testing::TestParamInfo<SettingCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kardelo
