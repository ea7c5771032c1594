#include "app/BatchReport.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QTemporaryDir>
#include <sstream>
#include <fstream>
#include <iterator>
#include <thread>
#include <sys/stat.h>
#include <QProcess>
#include <QFile>
#include <QImage>
#include <cmath>
#include <cstdint>
#include <vector>

#include "tests/support/SvgTexts.h"
#include "tests/support/FullDisk.h"
#include "tests/support/RunTool.h"

namespace kardelo {
namespace {

using testing::RunTool;

TEST(BatchReport, WritesThePageWithoutAWindow) {
  QTemporaryDir dir;
  const std::string pdf = dir.filePath(QStringLiteral("batch.pdf")).toStdString();
  std::ostringstream out, err;
  // The same two streams serve both runs of this test. That does no harm, because the second run
  // is judged by its status alone.
  const int status = RunBatch({std::string(KARDELO_SOURCE_DIR "/examples/zinc_soil.txt"), "--bin", "50", "--max", "500", "--model",
                               "Gaussian", "--report", pdf, "--parameter", "Zinc ppm", "--company", "Acme", "--no-logo"},
                              out, err, false, WriteBatchReport);
  ASSERT_EQ(status, 0) << err.str();
  // The file name "-" makes pdftotext print to its standard output, which is what RunTool hands
  // back.
  const QString text = RunTool(QStringLiteral("pdftotext"), {QString::fromStdString(pdf), QStringLiteral("-")});
  // The parameter is given as "Zinc ppm" and the model as "Gaussian", so these two checks also
  // hold the page to setting both in capitals.
  EXPECT_TRUE(text.contains(QStringLiteral("VARIOGRAM ANALYSIS OF ZINC PPM")));
  EXPECT_TRUE(text.contains(QStringLiteral("GAUSSIAN MODEL")));
  EXPECT_FALSE(text.contains(QStringLiteral("Quillmark")));
  // The graph is vector drawing with real text: its axis labels are found
  // in the page's text (maximum distance 500: x labels " 50" .. " 500"),
  // and the file holds no picture at all.
  for (const char* label : {"250", "500"}) EXPECT_TRUE(text.contains(QLatin1String(label))) << label;
  // pdfimages -list prints a line of column names, a line of dashes and then one line for each
  // picture. Empty lines are dropped by the split, so exactly two lines mean no picture.
  const QStringList images = RunTool(QStringLiteral("pdfimages"), {QStringLiteral("-list"), QString::fromStdString(pdf)})
                                 .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  EXPECT_EQ(images.size(), 2) << "only the header of the list: " << images.join(QLatin1Char('\n')).toStdString();
  EXPECT_LT(QFileInfo(QString::fromStdString(pdf)).size(), 100 * 1024);

  // --company has a use only on a report, and no --report is given here. The expected status is
  // the usage error, so x.txt does not have to exist.
  EXPECT_EQ(RunBatch({"x.txt", "--bin", "1", "--max", "2", "--company", "A"}, out, err, false, WriteBatchReport), kBatchUsageError);
}

// A study with a trend prints the same page from its sample file as from
// its project (whose replay prints the window's page): the analysis line
// and the trend's equation at the foot, in 2-D and in 3-D.
TEST(BatchReport, ATrendsEquationIsOnThePageFromAFileAsFromItsProject) {
  const struct {
    const char* Case;
    std::vector<std::string> Study;
    const char* Equation;
  } cases[] = {
      {"plan",
       {KARDELO_SOURCE_DIR "/examples/zinc_soil.txt", "--bin", "50", "--max", "500", "--transform", "log", "--trend", "linear", "--model",
        "sph", "--parameter", "Zinc ppm"},
       "Trend removed: log(Zinc ppm) = "},
      {"space",
       {KARDELO_SOURCE_DIR "/tests/core/data/drillholes.csv", "--x", "2", "--y", "3", "--elevation", "4", "--z", "5", "--bin", "10",
        "--max", "60", "--trend", "linear", "--parameter", "Cu"},
       "Trend removed: Cu = "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Case);
    QTemporaryDir dir;
    const std::string fromFile = dir.filePath(QStringLiteral("file.pdf")).toStdString();
    const std::string fromProject = dir.filePath(QStringLiteral("project.pdf")).toStdString();
    const std::string project = dir.filePath(QStringLiteral("study.kardelo")).toStdString();
    std::vector<std::string> args = c.Study;
    args.insert(args.end(), {"--report", fromFile, "--save-project", project});
    std::ostringstream out, err;
    ASSERT_EQ(RunBatch(args, out, err, false, WriteBatchReport), 0) << err.str();
    ASSERT_EQ(RunBatch({"--project", project, "--report", fromProject}, out, err, false, WriteBatchReport), 0) << err.str();
    const QString fileText = RunTool(QStringLiteral("pdftotext"), {QString::fromStdString(fromFile), QStringLiteral("-")});
    const QString projectText = RunTool(QStringLiteral("pdftotext"), {QString::fromStdString(fromProject), QStringLiteral("-")});
    EXPECT_TRUE(fileText.contains(QLatin1String(c.Equation))) << fileText.toStdString();
    EXPECT_EQ(fileText.toStdString(), projectText.toStdString());
  }
}

// A survey in kilometres (0..3 km): the report's table takes the decimals
// of the bin width and h keeps three significant digits, as the window's
// table does, instead of whole numbers.
TEST(BatchReport, AKilometreSurveyKeepsItsDecimals) {
  QTemporaryDir dir;
  const QString data = dir.filePath(QStringLiteral("km.txt"));
  {
    // The inner block closes the stream, so the whole survey is on disk before RunBatch reads it.
    std::ofstream file(data.toStdString());
    for (int i = 0; i < 20; ++i) {
      for (int j = 0; j < 20; ++j) {
        // The small cross terms shear the grid, so the distances between points are not just those
        // of a regular 0.15 lattice. The far corner, i = j = 19, lies at x = 2.85 + 0.057 = 2.907
        // and y = 2.85 + 0.038 = 2.888.
        const double x = 0.15 * i + 0.003 * j, y = 0.15 * j + 0.002 * i;
        file << x << ' ' << y << ' ' << (3 + std::sin(2 * x) + std::cos(3 * y) + 0.1 * ((i * 7 + j * 3) % 5)) << '\n';
      }
    }
  }
  const std::string pdf = dir.filePath(QStringLiteral("km.pdf")).toStdString();
  std::ostringstream out, err;
  ASSERT_EQ(RunBatch({data.toStdString(), "--bin", "0.2", "--max", "2", "--model", "Spherical", "--report", pdf, "--no-logo"}, out, err,
                     false, WriteBatchReport),
            0)
      << err.str();
  // With -layout the cells of a table row stay on one text line, which the search for rows below
  // depends on.
  const QString text = RunTool(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), QString::fromStdString(pdf), QStringLiteral("-")});
  // The bins 0.2 .. 2.0, each in its row, before the graph's labels.
  QStringList bins;
  for (const QString& line : text.split(QLatin1Char('\n'))) {
    // simplified() turns each run of blanks into one, so the column padding yields no empty
    // fields.
    const QStringList fields = line.simplified().split(QLatin1Char(' '));
    // A row of the table has at least four fields, a first one with a decimal point and a positive
    // count second. The count loses its thousands commas before it is read, "1,234" becoming 1234,
    // and toInt() gives 0 for a word, which drops lines of prose.
    if (fields.size() >= 4 && fields[0].contains(QLatin1Char('.')) && QString(fields[1]).remove(QLatin1Char(',')).toInt() > 0) {
      bins << fields[0];
    }
  }
  // Other lines further down the page may pass the same filter, so only the first ten are
  // compared: 2 / 0.2 = 10 bins. The text is compared, not the number, so "1" in place of "1.0"
  // fails.
  EXPECT_EQ(bins.mid(0, 10), (QStringList{QStringLiteral("0.2"), QStringLiteral("0.4"), QStringLiteral("0.6"), QStringLiteral("0.8"),
                                          QStringLiteral("1.0"), QStringLiteral("1.2"), QStringLiteral("1.4"), QStringLiteral("1.6"),
                                          QStringLiteral("1.8"), QStringLiteral("2.0")}))
      << text.toStdString();
}

// A fitted nested, anisotropic model goes into the report and the graph
// whole: its structures, its anisotropy and the formula of the sum.
TEST(BatchReport, ANestedAnisotropicFitIsReportedWhole) {
  QTemporaryDir dir;
  const std::string pdf = dir.filePath(QStringLiteral("nested.pdf")).toStdString();
  const std::string png = dir.filePath(QStringLiteral("nested.png")).toStdString();
  std::ostringstream out, err;
  ASSERT_EQ(RunBatch({std::string(KARDELO_SOURCE_DIR "/examples/zinc_soil.txt"), "--bin", "50", "--max", "500", "--model",
                      "Spherical+Exponential", "--fit", "--anisotropy", "--direction", "0,45,90,135", "--report", pdf, "--graph", png},
                     out, err, false, WriteBatchReport),
            0)
      << err.str();
  const QString text = RunTool(QStringLiteral("pdftotext"), {QString::fromStdString(pdf), QStringLiteral("-")});
  // Only the fixed wording is looked for, not the fitted values, so a small change in the fit's
  // result does not break this test.
  for (const char* want : {"Nested model, anisotropic: nugget", "Structure 1: Spherical, partial sill", "Structure 2: Exponential, partial sill",
                           "total sill", "Anisotropy: major axis", "Fitted by weighted least squares"}) {
    EXPECT_TRUE(text.contains(QLatin1String(want))) << want << " in " << text.toStdString();
  }
  // The report and the graph come from the same run. QImage is null when the file is absent or
  // cannot be decoded, so this proves a readable picture, not just a file.
  EXPECT_FALSE(QImage(QString::fromStdString(png)).isNull());
}

// A 3-D anisotropic fit (points with an elevation, directions with dips)
// goes into the report with its five angles and ratios, and the graph
// draws a curve per direction.
TEST(BatchReport, A3dAnisotropicFitIsReportedWithItsAngles) {
  QTemporaryDir dir;
  const std::string pdf = dir.filePath(QStringLiteral("fit3d.pdf")).toStdString();
  const std::string png = dir.filePath(QStringLiteral("fit3d.png")).toStdString();
  std::ostringstream out, err;
  ASSERT_EQ(RunBatch({std::string(KARDELO_SOURCE_DIR "/tests/core/data/field3d.csv"), "--x", "x", "--y", "y", "--elevation", "z", "--z",
                      "v1", "--bin", "20", "--max", "200", "--direction", "0/0,45/0,90/0,135/0,0/-90,45/-45,135/-45,90/-30", "--model",
                      "Sph", "--fit", "--anisotropy", "--report", pdf, "--graph", png},
                     out, err, false, WriteBatchReport),
            0)
      << err.str();
  const QString text = RunTool(QStringLiteral("pdftotext"), {QString::fromStdString(pdf), QStringLiteral("-")});
  // The optimum of scripts/fit3d-batch-oracle.sh: ang1 18.8445, ang2 -31.0195, ang3 177.758, at a tenth of a degree.
  for (const char* want : {"Nested model, anisotropic: nugget 0.242474", "3-D anisotropy: ang1 18.8°, ang2 -31.0°, ang3 177.8°",
                           "anis1 0.508378", "anis2 0.368409"}) {
    EXPECT_TRUE(text.contains(QString::fromUtf8(want))) << want << " in " << text.toStdString();
  }
  EXPECT_FALSE(QImage(QString::fromStdString(png)).isNull());
}

using testing::SvgTexts;

// The suffix of the --graph path is what differs between the SVG, PNG and PDF runs. The SVG is
// examined most closely, since its texts and font attributes can be read directly.
TEST(BatchReport, GraphFilesCarryTheAxisTitlesTheCaptionAndTheSettings) {
  QTemporaryDir dir;
  const auto path = [&](const char* name) { return dir.filePath(QLatin1String(name)).toStdString(); };
  std::ostringstream out, err;
  const std::string zinc = KARDELO_SOURCE_DIR "/examples/zinc_soil.txt";
  ASSERT_EQ(RunBatch({zinc, "--bin", "50", "--max", "500", "--graph", path("g.svg"), "--parameter", "Zinc µg/g", "--direction",
                      "0,90", "--estimator", "cressie"},
                     out, err, false, WriteBatchReport),
            0)
      << err.str();
  // rfind with position 0 matches only at the start. With --direction the table begins with a
  // direction column; without it the header starts at "bin", as the test of the program below
  // expects.
  EXPECT_TRUE(out.str().rfind("direction,bin,", 0) == 0) << "the table still goes to standard output";
  QFile file(QString::fromStdString(path("g.svg")));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray svg = file.readAll();
  const QStringList texts = SvgTexts(svg);
  // γ(h) and h are set in runs of their own; the caption and the settings line whole.
  for (const QString& want : {QStringLiteral("\u03B3"), QStringLiteral("h"), QStringLiteral("Zinc \u00B5g/g Variogram"),
                              QStringLiteral("Directions 0\u00B0, 90\u00B0 (tolerance \u00B122.5\u00B0); Cressie-Hawkins estimator"),
                              QStringLiteral("500"), QStringLiteral("omnidirectional")}) {
    // contains() on a string list compares whole entries, so "h" has to be a text of its own and
    // is not satisfied by a letter inside the caption. The tolerance of 22.5° is the default, as
    // the command gives none.
    EXPECT_TRUE(texts.contains(want)) << want.toStdString() << " in " << texts.join(QLatin1Char('|')).toStdString();
  }
  // A viewer without the Liberation fonts falls back to faces of the same kind.
  EXPECT_TRUE(svg.contains("font-family=\"'Liberation Serif', 'Times New Roman', Times, serif\"")) << svg.left(2000).toStdString();
  EXPECT_FALSE(svg.contains("font-family=\"Liberation Sans\""));

  // PNG by default, PDF with its fonts embedded.
  ASSERT_EQ(RunBatch({zinc, "--bin", "50", "--max", "500", "--graph", path("g.png")}, out, err, false, WriteBatchReport), 0);
  EXPECT_FALSE(QImage(QString::fromStdString(path("g.png"))).isNull());
  ASSERT_EQ(RunBatch({zinc, "--bin", "50", "--max", "500", "--graph", path("g.pdf"), "--parameter", "Zinc"}, out, err, false,
                     WriteBatchReport),
            0);
  const QString pdf_text = RunTool(QStringLiteral("pdftotext"), {QString::fromStdString(path("g.pdf")), QStringLiteral("-")});
  EXPECT_TRUE(pdf_text.contains(QStringLiteral("Zinc Variogram"))) << pdf_text.toStdString();
  const QString fonts = RunTool(QStringLiteral("pdffonts"), {QString::fromStdString(path("g.pdf"))});
  EXPECT_TRUE(fonts.contains(QStringLiteral("Liberation"))) << fonts.toStdString();
  // pdffonts starts with two header lines, which mid(2) skips. The split also leaves an empty
  // entry after the last line break, hence the test for blank lines.
  for (const QString& line : fonts.split(QLatin1Char('\n')).mid(2)) {
    if (!line.trimmed().isEmpty()) {
      EXPECT_TRUE(line.contains(QStringLiteral(" yes "))) << "embedded: " << line.toStdString();
    }
  }
}

TEST(BatchReport, ThePaperIsTheLocalesOrTheOneAskedFor) {
  QTemporaryDir dir;
  const std::string zinc = KARDELO_SOURCE_DIR "/examples/zinc_soil.txt";
  const struct {
    const char* page;
    // A4 is 210 x 297 mm, and 210 / 25.4 * 72 = 595.3 points; letter is 8.5 x 11 inches, and 8.5 *
    // 72 = 612. The page names differ in case, so both spellings have to be accepted.
    const char* size;  // pdfinfo's "Page size", points
  } cases[] = {{"a4", "595 x 842 pts (A4)"}, {"LETTER", "612 x 792 pts (letter)"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page);
    // Both rounds write to the same path, so the second also needs the earlier report to be
    // replaced: a page left from the first would still measure A4.
    const std::string pdf = dir.filePath(QStringLiteral("paper.pdf")).toStdString();
    std::ostringstream out, err;
    ASSERT_EQ(RunBatch({zinc, "--bin", "50", "--max", "500", "--report", pdf, "--page", c.page}, out, err, false, WriteBatchReport), 0)
        << err.str();
    const QString info = RunTool(QStringLiteral("pdfinfo"), {QString::fromStdString(pdf)});
    EXPECT_TRUE(info.contains(QLatin1String(c.size))) << info.toStdString();
  }
}

TEST(BatchReport, TheProgramLoadsItsReportWriterOnlyForAReport) {
  // kardelo-batch itself links no Qt; --report loads the writer beside it.
  const QString ldd = RunTool(QStringLiteral("ldd"), {QStringLiteral(KARDELO_BATCH_EXE)});
  EXPECT_FALSE(ldd.contains(QStringLiteral("libQt6"))) << ldd.toStdString();
  QTemporaryDir dir;
  const QString pdf = dir.filePath(QStringLiteral("exe.pdf"));
  const QString csv = RunTool(QStringLiteral(KARDELO_BATCH_EXE),
                              {QStringLiteral(KARDELO_SOURCE_DIR "/examples/zinc_soil.txt"), QStringLiteral("--bin"), QStringLiteral("50"),
                               QStringLiteral("--max"), QStringLiteral("500"), QStringLiteral("--report"), pdf});
  // The table still goes to standard output when the report goes to a file.
  EXPECT_TRUE(csv.startsWith(QStringLiteral("bin,pairs,mean_distance,semivariance\n"))) << csv.toStdString();
  // No --parameter is given, so the title falls back to UNKNOWN.
  EXPECT_TRUE(RunTool(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")}).contains(QStringLiteral("VARIOGRAM ANALYSIS OF UNKNOWN")));
}

TEST(BatchReport, ADevicePipeOrFullDiskIsNeverReplacedOrReportedAsWritten) {
  const QString exe = QStringLiteral(KARDELO_BATCH_EXE);
  const QStringList analysis = {QStringLiteral(KARDELO_SOURCE_DIR "/examples/zinc_soil.txt"), QStringLiteral("--bin"),
                                QStringLiteral("50"), QStringLiteral("--max"), QStringLiteral("500")};
  // Starts the program with the common analysis and the extra arguments, and waits up to a minute.
  // Standard output is handed over only when the caller passes a place for it.
  const auto run = [&](const QStringList& extra, QByteArray* out = nullptr) {
    QProcess process;
    process.start(exe, analysis + extra);
    process.waitForFinished(60000);
    if (out) *out = process.readAllStandardOutput();
    return process.exitCode();
  };
  // /dev/null stays the device it is.
  EXPECT_EQ(run({QStringLiteral("--report"), QStringLiteral("/dev/null")}), 0);
  // Asked after the run: a writer that renames a finished temporary file over its target would
  // leave a regular file here.
  struct stat null_status {};
  ASSERT_EQ(stat("/dev/null", &null_status), 0);
  EXPECT_TRUE(S_ISCHR(null_status.st_mode));

  // A pipe's reader gets the whole PDF.
  QTemporaryDir dir;
  const std::string fifo = dir.filePath(QStringLiteral("pipe")).toStdString();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string received;
  // Opening a pipe for reading waits until someone opens it for writing, so the reader needs its
  // own thread, started before the program. It reads until the writer closes its end, and received
  // may be looked at only after join().
  std::thread reader([&] {
    std::ifstream in(fifo, std::ios::binary);
    received.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  });
  EXPECT_EQ(run({QStringLiteral("--report"), QString::fromStdString(fifo)}), 0);
  reader.join();
  // A PDF begins with %PDF- and ends with an %%EOF mark, so finding both shows that neither end
  // was cut off.
  EXPECT_EQ(received.substr(0, 5), "%PDF-");
  EXPECT_NE(received.find("%%EOF"), std::string::npos);

  // "-" writes the PDF alone to standard output.
  QByteArray out;
  EXPECT_EQ(run({QStringLiteral("--report"), QStringLiteral("-")}, &out), 0);
  EXPECT_TRUE(out.startsWith("%PDF-")) << out.left(40).toStdString();

  // On a full disk the earlier report stays and the status says so.
  const QString pdf = dir.filePath(QStringLiteral("report.pdf"));
  // This first report is written without a limit and gives the bytes that have to survive the
  // failed run.
  ASSERT_EQ(run({QStringLiteral("--report"), pdf}), 0);
  QFile earlier(pdf);
  ASSERT_TRUE(earlier.open(QIODevice::ReadOnly));
  const QByteArray before = earlier.readAll();
  earlier.close();
  // Declared outside the block so that the checks run after the limit object is gone. The limit
  // must stay below the size of the report, or the second run would succeed.
  int status = 0;
  {
    const testing::FullDisk full(16384);  // the program inherits the limit
    status = run({QStringLiteral("--report"), pdf});
  }
  EXPECT_EQ(status, kBatchWriteFailed);
  // The file is opened again by its path, so a replacement put there by the failed run would be
  // seen.
  ASSERT_TRUE(earlier.open(QIODevice::ReadOnly));
  EXPECT_EQ(earlier.readAll(), before);
}


// Two drillholes 5 apart in the plan, sampled every 2 downhole; bins of 2
// to 8. Within the holes (A: 1 3 2 5, B: 2 4 1 from the top): at 2, five
// pairs, (4 + 1 + 9 + 4 + 9) / 10 = 2.7; at 4, three, (1 + 4 + 1) / 6 = 1;
// at 6, one, 16 / 2 = 8. Between them: at 5 and 5.39 eight pairs,
// (1 + 1 + 1 + 9 + 1 + 4 + 4 + 16) / 16 = 2.3125; at 6.40 and 7.81 four,
// (0 + 0 + 1 + 9) / 8 = 1.25. With every pair taken the graph and the
// report draw both series, and the y axis reaches the downhole 8; with the
// pairs of one kind, that kind is the table and nothing is drawn beside it.
TEST(BatchReport, DrillholesDrawTheDownholeAndBetweenHolesSeriesWithEveryPair) {
  QTemporaryDir dir;
  const std::string data = dir.filePath(QStringLiteral("holes.csv")).toStdString();
  {
    std::ofstream file(data);
    file << "bhid,x,y,elev,cu\nA,0,0,100,1\nA,0,0,98,3\nA,0,0,96,2\nA,0,0,94,5\nB,3,4,100,2\nB,3,4,98,4\nB,3,4,96,1\n";
  }
  const std::string svg = dir.filePath(QStringLiteral("g.svg")).toStdString();
  struct Drawn {
    std::vector<HolePairs> Kinds;
    std::vector<std::vector<std::int64_t>> Pairs;
    std::vector<std::vector<double>> Gammas;
    double Top = 0.0;
  };
  const struct {
    const char* pairs;
    std::vector<HolePairs> kinds;
    std::vector<std::vector<std::int64_t>> counts;  // bins 1 to 4
    std::vector<std::vector<double>> gammas;        // the bins with pairs
    double top;
    std::vector<const char*> legend, absent;
  } cases[] = {
      {"all",
       {HolePairs::WithinHoles, HolePairs::BetweenHoles},
       {{0, 5, 3, 1}, {0, 0, 8, 4}},
       {{2.7, 1.0, 8.0}, {2.3125, 1.25}},
       8.0,
       {"omnidirectional", "downhole", "between holes"},
       {}},
      // One series alone: no legend.
      {"downhole", {}, {}, {}, 8.0, {}, {"omnidirectional", "downhole", "between holes"}},
      {"between", {}, {}, {}, 2.3125, {}, {"omnidirectional", "downhole", "between holes"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pairs);
    Drawn drawn;
    const BatchReportWriter writer = [&](const AnalysisState& state, const BatchReportRequest& request) {
      drawn = Drawn{};
      for (const HoleSeries& series : state.ShownHoleSeries) {
        drawn.Kinds.push_back(series.Pairs);
        std::vector<std::int64_t> n;
        std::vector<double> g;
        for (std::size_t k = 1; k < series.Bins.size(); ++k) {
          n.push_back(series.Bins[k].PairCount);
          if (series.Bins[k].PairCount > 0) g.push_back(series.Bins[k].Semivariance);
        }
        drawn.Pairs.push_back(n);
        drawn.Gammas.push_back(g);
      }
      drawn.Top = state.Result.MaxSemivariance;
      return WriteBatchReport(state, request);
    };
    std::ostringstream out, err, plain_out;
    ASSERT_EQ(RunBatch({data, "--x", "x", "--y", "y", "--z", "cu", "--elevation", "elev", "--hole", "bhid", "--pairs", c.pairs, "--bin",
                        "2", "--max", "8", "--graph", svg},
                       out, err, false, writer),
              0)
        << err.str();
    EXPECT_EQ(drawn.Kinds, c.kinds);
    EXPECT_EQ(drawn.Pairs, c.counts);
    ASSERT_EQ(drawn.Gammas.size(), c.gammas.size());
    for (std::size_t i = 0; i < c.gammas.size(); ++i) {
      ASSERT_EQ(drawn.Gammas[i].size(), c.gammas[i].size()) << i;
      for (std::size_t k = 0; k < c.gammas[i].size(); ++k) EXPECT_NEAR(drawn.Gammas[i][k], c.gammas[i][k], 1e-12) << i << ' ' << k;
    }
    EXPECT_NEAR(drawn.Top, c.top, 1e-12);
    QFile file(QString::fromStdString(svg));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList texts = SvgTexts(file.readAll());
    for (const char* want : c.legend) EXPECT_TRUE(texts.contains(QLatin1String(want))) << want << " in " << texts.join(QLatin1Char('|')).toStdString();
    for (const char* gone : c.absent) EXPECT_FALSE(texts.contains(QLatin1String(gone))) << gone;
    // The table is the one a run without a graph prints.
    ASSERT_EQ(RunBatch({data, "--x", "x", "--y", "y", "--z", "cu", "--elevation", "elev", "--hole", "bhid", "--pairs", c.pairs, "--bin",
                        "2", "--max", "8"},
                       plain_out, err, false, writer),
              0);
    EXPECT_EQ(out.str(), plain_out.str());
  }
}

}  // namespace
}  // namespace kardelo
