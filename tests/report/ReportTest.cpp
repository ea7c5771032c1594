/*
 * Checks the printed variogram report at two levels: the items sent to a recording sink, and
 * finished PDF files. Page fills an AnalysisState, points ReportInputs at it and runs PrintReport
 * through a ReportPrinter into the sink, where the tests look items up by their text and check
 * place, size and font in inches. A state is changed first and then printed again, since each
 * print replaces the recorded items. The PDF tests write into a temporary folder and read the
 * result back with pdfinfo and pdftotext, and the formula tests paint pictures to SVG to read
 * their text.
 */
#include "report/VariogramReport.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "draw/VariablesDrawing.h"

#include <QBuffer>
#include <QFile>
#include <QPainter>
#include <QSvgGenerator>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <sstream>

#include "core/models/Models.h"
#include "report/ReportArtwork.h"
#include "report/ReportPrinter.h"
#include "tests/support/FakeStates.h"
#include "core/engine/MultiVariogram.h"
#include "tests/support/RecordingSink.h"
#include "tests/support/FullDisk.h"
#include "tests/support/RunTool.h"
#include "draw/LocaleFormat.h"

namespace kardelo {
namespace {

using Item = RecordingSink::Item;

// One report ready to print, with the sink that records it. Inputs.State points at this object's
// own State, so a copied Page would still print the state of the one it was copied from; the tests
// build each Page in place. A change to State is seen by the next Print without touching Inputs.
struct Page {
  AnalysisState State;
  ReportInputs Inputs;
  RecordingSink Sink;

  // The faked calculation comes first and the model's name, nugget, range and sill after it.
  // EvaluateModelCurve runs once all four are set, because the curve belongs to these parameters.
  // A test that changes one of them later and wants the curve to follow has to evaluate it again.
  explicit Page(int bins, const std::string& model = "Spherical") {
    testing::FakeCalculation(State, bins);
    State.ParameterName = "Zinc ppm";
    State.ModelName = ModelFromName(model);
    State.NuggetValue = 0;
    State.RangeValue = 12.5;
    State.SillValue = 80;
    EvaluateModelCurve(State);
    Inputs.Date = QStringLiteral("12/9/25");
    Inputs.Company = QStringLiteral("Acme Environmental");
    Inputs.Address = QStringLiteral("12 Mill Road");
    Inputs.Project = QStringLiteral("Smelter");
    Inputs.State = &State;
    Inputs.StatusCaption = QStringLiteral("  Zinc ppm Variogram  ");
    Inputs.StatusWidthTwips = 2246.4;
  }
  // Returns a reference to the sink's own list, which the next call clears and fills anew. A test
  // that compares two prints must therefore copy the first list, and pointers got from Find into
  // the reference end with the next call. A failed print is reported with EXPECT because the
  // ASSERT macros return without a value and cannot stand in a function that returns one.
  const std::vector<Item>& Print() {
    Sink.items.clear();
    ReportPrinter printer(Sink);
    EXPECT_TRUE(PrintReport(Inputs, printer));
    return Sink.items;
  }
};

// Compares whole texts, blanks included, and gives the first match, or null where there is none.
// The kind of the item is not looked at, so pictures are found by their recorded names ("graph",
// "logo", "formula 1") just as texts are. The pointer goes into the given list and lasts only as
// long as that list is unchanged.
const Item* Find(const std::vector<Item>& items, const QString& text) {
  for (const Item& item : items) {
    if (item.Text == text) return &item;
  }
  return nullptr;
}

// Counts the texts that end at one right edge, in inches. The columns of the table are set flush
// right, so their left edges vary with the digits while the right edge stays, and the count at a
// column's edge is its number of rows.
int CountRightEdgesAt(const std::vector<Item>& items, double right) {
  int n = 0;
  for (const Item& item : items) {
    if (item.Kind == QLatin1String("text") && std::abs(item.X + item.Width - right) < 1e-9) ++n;
  }
  return n;
}

TEST(PrintReport, HeaderAndTitle) {
  Page page(10);
  const std::vector<Item>& items = page.Print();
  ASSERT_TRUE(page.Sink.ended);
  const Item* date = Find(items, QStringLiteral("12/9/25"));
  ASSERT_NE(date, nullptr);
  // The date is set flush right: its X depends on the width of the text, so the sum of X and width
  // is what must stay at 7.5 inches, within rounding.
  EXPECT_NEAR(date->X + date->Width, 7.5, 1e-9);
  EXPECT_EQ(date->Y, 0.5);
  EXPECT_EQ(date->Font.Name, QStringLiteral("Times New Roman"));
  const Item* company = Find(items, QStringLiteral("Acme Environmental"));
  ASSERT_NE(company, nullptr);
  EXPECT_EQ(company->X, 0.5);
  EXPECT_EQ(company->Y, 0.5);
  EXPECT_TRUE(company->Font.Bold);
  EXPECT_EQ(company->Font.Size, 14);
  const Item* address = Find(items, QStringLiteral("12 Mill Road"));
  ASSERT_NE(address, nullptr);
  EXPECT_GT(address->Y, 0.7);
  EXPECT_FALSE(address->Font.Bold);
  ASSERT_NE(Find(items, QStringLiteral("Project: Smelter")), nullptr);
  const Item* title = Find(items, QStringLiteral("VARIOGRAM ANALYSIS OF ZINC PPM"));
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->Y, 1.5);
  EXPECT_TRUE(title->Font.Underline);
  const Item* results = Find(items, QStringLiteral("RESULTS"));
  ASSERT_NE(results, nullptr);
  EXPECT_EQ(results->Y, 1.9);

  // The header row lies two lines below 1.9, under the heading pictures.
  const Item* bin = Find(items, QStringLiteral("    Bin    "));
  ASSERT_NE(bin, nullptr);
  EXPECT_NEAR(bin->Y, 2.28, 0.01);
  EXPECT_TRUE(bin->Font.Underline);
  // The rules of the header row are runs of blanks, one 12 long and one 16. Find compares whole
  // texts, so a run of another length would not be found.
  ASSERT_NE(Find(items, QString(12, QLatin1Char(' '))), nullptr);
  ASSERT_NE(Find(items, QString(16, QLatin1Char(' '))), nullptr);
  const Item* h = Find(items, QStringLiteral("h heading"));
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(QPointF(h->X, h->Y), QPointF(2.2, 2.28));
  // Widths given in twips are recorded in inches, 1440 twips to the inch: 200 twips are about
  // 0.139 inches.
  EXPECT_NEAR(h->Width, 200.0 / 1440, 1e-12);
}

// With company, address and project all empty, the title must still stand at 1.5 inches, as it
// does on a filled page. An empty box gives up its text but not its height, and the word
// "Project:" goes with its value.
TEST(PrintReport, EmptyBoxesKeepTheirLines) {
  Page page(3);
  page.Inputs.Company.clear();
  page.Inputs.Address.clear();
  page.Inputs.Project.clear();
  const std::vector<Item>& items = page.Print();
  for (const Item& item : items) EXPECT_FALSE(item.Text.startsWith(QStringLiteral("Project:")));
  EXPECT_EQ(Find(items, QStringLiteral("VARIOGRAM ANALYSIS OF ZINC PPM"))->Y, 1.5);
  // Three rows directly under the header row.
  const Item* header = Find(items, QStringLiteral("    Bin    "));
  const Item* first = Find(items, QStringLiteral("10"));
  ASSERT_NE(first, nullptr);
  // Both bounds are needed: the first row must lie below the header and yet within a quarter of an
  // inch of it, so that no empty line slips in between.
  EXPECT_GT(first->Y, header->Y);
  EXPECT_LT(first->Y, header->Y + 0.25);
}

// The cases sit on both sides of the limit: 35 bins are listed whole without the note, 36 are cut
// to 35 rows and get it. No bins at all must give an empty table and no note.
TEST(PrintReport, AtMostThirtyFiveRowsWithTheNote) {
  const struct {
    int bins, rows;
    bool note;
  } cases[] = {{3, 3, false}, {35, 35, false}, {36, 35, true}, {40, 35, true}, {0, 0, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bins);
    Page page(c.bins);
    const std::vector<Item>& items = page.Print();
    // Two columns are counted, the one ending at 1.1 inches and the one ending at 3.2, so a row
    // that lost either of its numbers would show. The header's texts must not end at these edges,
    // or the case of 0 bins would count them.
    EXPECT_EQ(CountRightEdgesAt(items, 1.1), c.rows);
    EXPECT_EQ(CountRightEdgesAt(items, 3.2), c.rows);
    EXPECT_EQ(Find(items, QStringLiteral(": Only the first 35 bins are listed.")) != nullptr, c.note);
    const Item* note = Find(items, QStringLiteral("Note"));
    EXPECT_EQ(note != nullptr, c.note);
    if (note) {
      EXPECT_TRUE(note->Font.Underline);
      EXPECT_EQ(note->X, 0.6);
    }
  }
}

// A number that is not negative is printed with a blank in the place of the sign and one after it,
// so 12.5 reads " 12.5 " and -2.5 reads "-2.5 ". The blanks are part of the text, which is why the
// texts looked for here carry them.
TEST(PrintReport, ModelBlockCarriesTheBlanksOfItsNumbers) {
  Page page(10);
  std::vector<Item> items = page.Print();
  ASSERT_NE(Find(items, QStringLiteral("Spherical")), nullptr);
  const Item* nugget = Find(items, QStringLiteral(" 0 "));
  ASSERT_NE(nugget, nullptr);
  EXPECT_EQ(nugget->X, 5.0);
  EXPECT_GT(nugget->Y, 5.8);
  const Item* range = Find(items, QStringLiteral(" 12.5 "));
  ASSERT_NE(range, nullptr);
  EXPECT_EQ(range->X, 6.0);
  ASSERT_NE(Find(items, QStringLiteral(" 80 ")), nullptr);
  EXPECT_EQ(Find(items, QStringLiteral("Model"))->Y, 5.8);

  // The minus takes the place of the leading blank, so the text keeps its length. The list was
  // copied above, and assigning the new print to it ends the pointers taken from the old one.
  page.State.NuggetValue = -2.5;
  items = page.Print();
  ASSERT_NE(Find(items, QStringLiteral("-2.5 ")), nullptr);
}

// The pictures are numbered from 1 and the table of formulas from 0, so model k is taken at k - 1
// and must bring "formula k". A change in the order of that table would have to be made in the
// pictures' numbers too.
TEST(PrintReport, FormulaByModelAndSillForEveryModel) {
  for (int k = 1; k <= 5; ++k) {
    const std::string name(ModelFormulas()[static_cast<std::size_t>(k - 1)].Name);
    SCOPED_TRACE(name);
    Page page(10, name);
    const std::vector<Item>& items = page.Print();
    ASSERT_NE(Find(items, QStringLiteral("Sill")), nullptr);
    ASSERT_NE(Find(items, QStringLiteral(" 80 ")), nullptr);
    const Item* formula = Find(items, QStringLiteral("formula %1").arg(k));
    ASSERT_NE(formula, nullptr);
    EXPECT_EQ(QPointF(formula->X, formula->Y), QPointF(3.5, 6.5));
  }
  // A picture's own size is in twips: 5840 are about 4.06 inches, and 2880 are exactly 2.
  EXPECT_NEAR(FormulaPicture(Model::Spherical).OwnSizeTwips().width(), 5840, 1e-9);
  EXPECT_NEAR(FormulaPicture(Model::Linear).OwnSizeTwips().height(), 2880, 1e-9);
}

TEST(PrintReport, GraphStatusAndLogo) {
  Page page(10);
  // Copied rather than held by reference, because the second print below clears the sink's list
  // and both are compared afterwards.
  std::vector<Item> with_logo = page.Print();
  const Item* graph = Find(with_logo, QStringLiteral("graph"));
  ASSERT_NE(graph, nullptr);
  EXPECT_EQ(QPointF(graph->X, graph->Y), QPointF(3.5, 2.4));
  EXPECT_NEAR(graph->Width, 4.29, 0.005);
  EXPECT_NEAR(graph->Height, 2.95, 0.005);
  const Item* status = Find(with_logo, QStringLiteral("  Zinc ppm Variogram  "));
  ASSERT_NE(status, nullptr);
  EXPECT_NEAR(status->X, 5.1, 1e-12);
  EXPECT_EQ(status->Y, 2.2);
  const Item* logo = Find(with_logo, QStringLiteral("logo"));
  ASSERT_NE(logo, nullptr);
  EXPECT_EQ(QRectF(logo->X, logo->Y, logo->Width, logo->Height), QRectF(0.5, 9.8, 2.98, 0.55));

  page.Inputs.PrintLogo = false;
  std::vector<Item> without = page.Print();
  EXPECT_EQ(Find(without, QStringLiteral("logo")), nullptr);
  // Once the logo is taken out of the first print, both lists must have the same length and agree
  // item by item in text and height. Leaving the logo away may not move anything else up or down
  // the page.
  std::erase_if(with_logo, [](const Item& i) { return i.Text == QLatin1String("logo"); });
  ASSERT_EQ(without.size(), with_logo.size());
  for (std::size_t i = 0; i < without.size(); ++i) {
    EXPECT_EQ(without[i].Text, with_logo[i].Text);
    EXPECT_EQ(without[i].Y, with_logo[i].Y);
  }
}

// Every text item on the page as a rectangle, inches; blank runs (rules)
// are left out.
std::vector<std::pair<QString, QRectF>> TextRects(const std::vector<Item>& items) {
  std::vector<std::pair<QString, QRectF>> rects;
  // The printer cannot be built without a sink. This one stays empty, since the printer here is
  // used to measure and not to print.
  RecordingSink unused;
  ReportPrinter measure(unused);
  for (const Item& item : items) {
    if (item.Kind != QLatin1String("text") || item.Text.trimmed().isEmpty()) continue;
    // The line height follows the printer's current font, so the item's own font has to be set
    // before its height is asked for.
    measure.Font = item.Font;
    rects.emplace_back(item.Text, QRectF(item.X, item.Y, item.Width, measure.LineHeight()));
  }
  return rects;
}

TEST(PrintReport, NoTextOverlapsAnotherAtAnyMagnitude) {
  for (const testing::Magnitude& m : testing::RealMagnitudes()) {
    SCOPED_TRACE(m.Name);
    Page page(1);
    // Fakes the calculation a second time, over the one made by the constructor, now with values
    // of the size being tried. The long caption and its width of 5000 twips, about 3.5 inches,
    // then crowd the line above the graph as well.
    testing::FakeCalculation(page.State, m);
    page.Inputs.StatusCaption = QStringLiteral("  Vanadium concentration ppm Walker Lake Variogram  ");
    page.Inputs.StatusWidthTwips = 5000;
    const auto rects = TextRects(page.Print());
    for (std::size_t i = 0; i < rects.size(); ++i) {
      const auto& [text, rect] = rects[i];
      EXPECT_GE(rect.left(), 0.0) << text.toStdString();
      EXPECT_LE(rect.right(), 8.0) << text.toStdString();
      // Starting at i + 1 compares each pair of texts once and no text with itself.
      for (std::size_t j = i + 1; j < rects.size(); ++j) {
        // Neighbours in a line may touch; they must not cover each other.
        EXPECT_FALSE(rect.adjusted(0.001, 0.001, -0.001, -0.001).intersects(rects[j].second))
            << text.toStdString() << " overlaps " << rects[j].first.toStdString();
      }
    }
    // Each number of the table is printed whole, in its pattern or in scientific form.
    const LagBin& bin = page.State.Result.Bins[3];
    const QString gamma = ToQ(FormatNumber(bin.Semivariance, page.State.GammaFormat));
    const QString scientific = ToQ(FormatNumber(bin.Semivariance, NumberPattern::Scientific));
    // Reads the sink directly, which still holds the items of the print above. Either form of the
    // number will do, because a column too narrow for the pattern may turn to the scientific one;
    // a number cut short matches neither.
    EXPECT_TRUE(Find(page.Sink.items, gamma) || Find(page.Sink.items, scientific)) << gamma.toStdString();
  }
}

TEST(PrintReport, WideSemivariancesKeepTheirDigits) {
  Page page(1);
  testing::FakeCalculation(page.State, testing::RealMagnitudes()[2]);
  // Set after the calculation is faked, which would otherwise write over it. Unlike the test
  // before, this one asks for the digits themselves: eleven of them with three separators, 14
  // characters, and the scientific form would fail.
  page.State.Result.Bins[3].Semivariance = 37096269231.0;
  const auto& items = page.Print();
  EXPECT_NE(Find(items, QStringLiteral("37,096,269,231")), nullptr);
}

// Most of the letters kept here change when their capital is made small again: the micro sign
// would return as Greek mu, and ß as two letters. The Greek mu itself does come back, so a plain
// round trip would not spare it; it stays small because its capital looks like an M, which would
// turn micrograms into megagrams. The last case has a character outside the 16-bit range, two
// units in a QString, that must come through whole.
TEST(TitleUpperCase, CapitalisesOnlyLettersThatComeBackAsThemselves) {
  const struct {
    QString typed, title;
  } cases[] = {
      {QStringLiteral("Zinc ppm"), QStringLiteral("ZINC PPM")},
      {QStringLiteral("Cu \u00B5g/g"), QStringLiteral("CU \u00B5G/G")},   // micro sign: its capital is Greek Mu, an M to the eye
      {QStringLiteral("Pb \u03BCg/L"), QStringLiteral("PB \u03BCG/L")},   // Greek mu likewise
      {QStringLiteral("Stra\u00DFe"), QStringLiteral("STRA\u00DFE")},     // ß would become SS
      {QStringLiteral("\uFB01eld"), QStringLiteral("\uFB01ELD")},         // the ﬁ ligature would become FI
      {QStringLiteral("s\u00E9l\u00E9nium \u00F1"), QStringLiteral("S\u00C9L\u00C9NIUM \u00D1")},
      {QStringLiteral("Ra-226 Bq/kg \U0001D4B3"), QStringLiteral("RA-226 BQ/KG \U0001D4B3")},
  };
  for (const auto& c : cases) EXPECT_EQ(TitleUpperCase(c.typed), c.title) << c.typed.toStdString();
  Page page(5);
  // The name is held as a UTF-8 std::string, so this also checks that the sign survives the way
  // from the state into the title.
  page.State.ParameterName = "Cu \u00B5g/g";
  EXPECT_NE(Find(page.Print(), QStringLiteral("VARIOGRAM ANALYSIS OF CU \u00B5G/G")), nullptr);
}

TEST(PrintReport, ManyDirectionsAreListedWholeAtTheFootOfThePage) {
  // Four directions fit the line under the graph; sixteen are counted there
  // and listed in full, wrapped, below the formula, in a legible face.
  Page page(10);
  // No tolerance is set here; the 22.5° in the expected line is the one the options already hold.
  // Nor is an estimator named in it, while the second half of the test, which sets another,
  // expects its name on the line.
  page.State.Result.Options.Azimuths = {0, 45, 90, 135};
  const std::vector<Item> four = page.Print();
  const Item* line = Find(four, QStringLiteral("Directions 0\u00B0, 45\u00B0, 90\u00B0, 135\u00B0 (tolerance \u00B122.5\u00B0)"));
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(QPointF(line->X, line->Y), QPointF(3.6, 5.6));
  for (const Item& item : four) {
    if (item.Kind == QLatin1String("text")) {
      EXPECT_LT(item.Y, 9.5) << item.Text.toStdString();
    }
  }

  page.State.Result.Options.Estimate = Estimator::CressieHawkins;
  page.State.Result.Options.Tolerance = 5.625;
  page.State.Result.Options.Azimuths.clear();
  // Sixteen steps of 11.25° cover the half circle from 0 to 168.75, and the tolerance of 5.625 is
  // half a step, so neighbouring directions just meet.
  for (int i = 0; i < 16; ++i) page.State.Result.Options.Azimuths.push_back(11.25 * i);
  const std::vector<Item> sixteen = page.Print();
  line = Find(sixteen, QStringLiteral("16 directions, listed at the foot of the page (tolerance \u00B15.625\u00B0); Cressie-Hawkins estimator"));
  ASSERT_NE(line, nullptr);
  EXPECT_GE(line->Font.Size, 8.0);
  QString listed;
  int foot_lines = 0;
  for (const Item& item : sixteen) {
    // Everything from 9.5 inches down counts as the foot of the page. The logo stands there too,
    // at 9.8, but it is a picture and is passed over by its kind.
    if (item.Y < 9.5 || item.Kind != QLatin1String("text")) continue;
    ++foot_lines;
    EXPECT_EQ(item.Font.Size, 10.0);
    EXPECT_EQ(item.X, 3.6);
    // The wrapped lines are joined with one blank each, so the whole list can be compared without
    // fixing where the lines break, which depends on the font's widths.
    listed += (listed.isEmpty() ? QString() : QStringLiteral(" ")) + item.Text;
  }
  EXPECT_GE(foot_lines, 2) << "wrapped";
  EXPECT_EQ(listed, QStringLiteral("Directions: 0\u00B0, 11.25\u00B0, 22.5\u00B0, 33.75\u00B0, 45\u00B0, 56.25\u00B0, 67.5\u00B0, 78.75\u00B0, "
                                   "90\u00B0, 101.25\u00B0, 112.5\u00B0, 123.75\u00B0, 135\u00B0, 146.25\u00B0, 157.5\u00B0, 168.75\u00B0"));
  const auto rects = TextRects(sixteen);
  for (std::size_t i = 0; i < rects.size(); ++i) {
    EXPECT_LE(rects[i].second.right(), 8.0) << rects[i].first.toStdString();
    for (std::size_t j = i + 1; j < rects.size(); ++j) {
      EXPECT_FALSE(rects[i].second.adjusted(0.001, 0.001, -0.001, -0.001).intersects(rects[j].second))
          << rects[i].first.toStdString() << " overlaps " << rects[j].first.toStdString();
    }
  }
}

// A quadratic trend in x, y and z has ten terms, too many for one line
// even in the smallest face: the page says them all on two lines, split
// before a sign, within its margins and without overlapping the rest.
TEST(PrintReport, ATrendInXYAndZIsSaidWhole) {
  Page page(10);
  page.State.ShownPreparation.Trend = TrendKind::Quadratic;
  TrendSurface trend;
  trend.Kind = TrendKind::Quadratic;
  trend.InSpace = true;
  // The drillholes' trend of scripts/space-preparation-oracle.py.
  trend.Coefficients = {0.8830107641980299, -0.01820225920607678, 0.0356642534036716, 0.03416768047934693, 1.1514947874135747e-05,
                        -6.549951723049119e-05, -0.00017791370571770132, 4.611615319291204e-05, 0.00011083175324793845,
                        -0.0003288149131883255};
  // The coefficients stand in the order constant, x, y, z, x^2, y^2, z^2, x y, x z, y z, as the
  // two expected lines show. A change of that order would put the right numbers before the wrong
  // terms.
  page.State.ShownTrend = trend;
  const std::vector<Item> items = page.Print();
  // Numbers are rounded to five significant digits and lose their trailing zeros: 0.8830107
  // becomes 0.88301, and -6.549951e-05 becomes 6.55e-05 behind its minus. The sign of a
  // coefficient is written as the operator between terms, so no "+ -" appears.
  const Item* first = Find(items, QStringLiteral("Trend removed: Zinc ppm = 0.88301 - 0.018202 x + 0.035664 y + 0.034168 z + 1.1515e-05 x^2"));
  const Item* second =
      Find(items, QStringLiteral("    - 6.55e-05 y^2 - 0.00017791 z^2 + 4.6116e-05 x y + 0.00011083 x z - 0.00032881 y z"));
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_GT(second->Y, first->Y);
  EXPECT_EQ(first->Font.Size, second->Font.Size);
  const auto rects = TextRects(items);
  for (std::size_t i = 0; i < rects.size(); ++i) {
    EXPECT_LE(rects[i].second.right(), 8.0) << rects[i].first.toStdString();
    for (std::size_t j = i + 1; j < rects.size(); ++j) {
      EXPECT_FALSE(rects[i].second.adjusted(0.001, 0.001, -0.001, -0.001).intersects(rects[j].second))
          << rects[i].first.toStdString() << " overlaps " << rects[j].first.toStdString();
    }
  }
}

TEST(PrintReport, ThePreparedVariableTheTrendAndTheCrossValidationOfTheModelAreSaid) {
  Page page(10);
  page.State.ShownPreparation.Transform.Kind = TransformKind::Log;
  page.State.ShownPreparation.Trend = TrendKind::Linear;
  TrendSurface trend;
  trend.Kind = TrendKind::Linear;
  trend.Coefficients = {0.5, 0.3, -0.2};
  page.State.ShownTrend = trend;
  CrossValidationRecord cv;
  // The record keeps the model it was made with, and the report prints it only while that is still
  // the current model. It is therefore taken here, after the constructor has set the parameters.
  cv.Model = page.State.CurrentModel();
  cv.Neighbours.Nearest = 16;
  cv.Results.Summary.Rmse = 3.1091263510296048;  // sqrt(29 / 3)
  cv.Results.Summary.MeanSquaredZScore = 0.31666666666666665;
  page.State.LastCrossValidation = cv;
  std::vector<Item> items = page.Print();
  const Item* line = Find(items, QStringLiteral("log(Zinc ppm), linear trend removed"));
  ASSERT_NE(line, nullptr);
  // The prepared variable is stated at 3.6 and 5.6 inches, the place where the directions stand in
  // the test above.
  EXPECT_EQ(QPointF(line->X, line->Y), QPointF(3.6, 5.6));
  EXPECT_NE(Find(items, QStringLiteral("Trend removed: log(Zinc ppm) = 0.5 + 0.3 x - 0.2 y")), nullptr);
  // The line names the neighbourhood and wraps at its comma.
  const Item* checked = Find(items, QStringLiteral("Leave-one-out (nearest 16 points): RMSE 3.1091,"));
  ASSERT_NE(checked, nullptr);
  // Both figures are rounded to four decimals: 3.10913 to 3.1091 and 0.316667 to 0.3167.
  EXPECT_NE(Find(items, QStringLiteral("mean squared z-score 0.3167")), nullptr);
  EXPECT_GE(checked->Y, 9.5);
  EXPECT_LE(checked->Y, 10.5);
  const auto rects = TextRects(items);
  for (std::size_t i = 0; i < rects.size(); ++i) {
    for (std::size_t j = i + 1; j < rects.size(); ++j) {
      EXPECT_FALSE(rects[i].second.adjusted(0.001, 0.001, -0.001, -0.001).intersects(rects[j].second))
          << rects[i].first.toStdString() << " overlaps " << rects[j].first.toStdString();
    }
  }
  // Another model: the cross-validation no longer speaks for it.
  page.State.RangeValue = 20;
  // The range is now 20 and the record's is 12.5, so the stored result must vanish from the page
  // although it is still in the state.
  items = page.Print();
  EXPECT_EQ(Find(items, QStringLiteral("Leave-one-out (nearest 16 points): RMSE 3.1091,")), nullptr);
}

// A 3-D fit's anisotropy (the state's Fitted3d, while the structures are its own) gets a line of its own.
TEST(PrintReport, A3dAnisotropyIsStatedUnderTheStructures) {
  Page page(10);
  // A nugget of 0.25 and a partial sill of 0.75 give the total sill of 1 looked for below. The
  // model has no anisotropy of its own, so the word "anisotropic" in that line can only come from
  // the 3-D fit.
  const VariogramModel sph{0.25, {{Model::Spherical, 0.75, 130.0, std::nullopt}}, std::nullopt};
  page.State.Structures = sph;
  page.State.Fitted3d = VariogramModel3d{sph, Anisotropy3d{18.84, -31.02, 177.76, 0.5, 0.375}};
  std::vector<Item> items = page.Print();
  EXPECT_NE(Find(items, QStringLiteral("Nested model, anisotropic: nugget 0.25, total sill 1")), nullptr);
  bool said = false;
  // Angles are given to a tenth of a degree and keep a zero there: 18.84 reads 18.8 and -31.02
  // reads -31.0. Only the start of the line is compared, which leaves the third angle and the
  // ratios open.
  for (const Item& item : items) said = said || item.Text.startsWith(QStringLiteral("3-D anisotropy: ang1 18.8\u00B0, ang2 -31.0\u00B0"));
  EXPECT_TRUE(said);
  // Other structures: the 3-D fit no longer speaks for them.
  page.State.Structures->Structures[0].Range = 140.0;
  // Just the range was changed, from 130 to 140, and Fitted3d still holds the old structures. That
  // one difference must be enough to drop the line.
  items = page.Print();
  for (const Item& item : items) EXPECT_FALSE(item.Text.startsWith(QStringLiteral("3-D anisotropy"))) << item.Text.toStdString();
}

TEST(PrintReport, AModelOfSeveralStructuresIsStatedWholeUnderItsRow) {
  Page page(10);
  VariogramModel nested;
  nested.Nugget = 0.5;
  nested.Structures = {{Model::Spherical, 1.25, 300.0, std::nullopt}, {Model::Exponential, 2.0, 912.345, std::nullopt},
                       {Model::Gaussian, 0.75, 1500.0, std::nullopt}};
  nested.Anis = Anisotropy{35.44, 0.5};
  // The constructor's single Spherical model is still in the state. Once Structures is set it
  // takes the lead, which is why "formula 1" must be gone further down.
  page.State.Structures = nested;
  page.State.LastNestedFit = NestedFitRecord{nested, Weighting::PairsOverH2, 0.0125, std::nullopt};
  const std::vector<Item> items = page.Print();
  // Every structure, the anisotropy (azimuth at a tenth of a degree), the
  // total sill 0.5 + 1.25 + 2 + 0.75 and the fit, each whole, at the table's face.
  const QString lines[] = {QStringLiteral("Nested model, anisotropic: nugget 0.5, total sill 4.5"),
                           QStringLiteral("Structure 1: Spherical, partial sill 1.25, range 300"),
                           QStringLiteral("Structure 2: Exponential, partial sill 2, range 912.345"),
                           QStringLiteral("Structure 3: Gaussian, partial sill 0.75, range 1500"),
                           QStringLiteral("Anisotropy: major axis 35.4\u00B0, ratio 0.5")};
  // Holds the Y of the line before, its upper edge. Starting from 0, each line must lie lower than
  // the last, in the order of the array.
  double bottom = 0;
  for (const QString& text : lines) {
    const Item* line = Find(items, text);
    ASSERT_NE(line, nullptr) << text.toStdString();
    EXPECT_GE(line->X, 3.5);
    EXPECT_LE(line->X + line->Width, 8.0);
    EXPECT_GE(line->Font.Size, 12.0);
    EXPECT_GT(line->Y, bottom) << "one under the other";
    bottom = line->Y;
  }
  bool fit_said = false;
  for (const Item& item : items) fit_said = fit_said || (item.Text.contains(QStringLiteral("npairs/h2")) && item.Font.Size >= 12.0);
  EXPECT_TRUE(fit_said);
  // The formula of the nested sum below them, ending above the foot of the page.
  const Item* formula = Find(items, QStringLiteral("nested formula"));
  ASSERT_NE(formula, nullptr);
  EXPECT_EQ(Find(items, QStringLiteral("formula 1")), nullptr) << "no single-structure formula";
  // Ten points, 10 / 72 or about 0.139 inches, below the upper edge of the last line is the least
  // distance, and the picture has to end at 9.55 so that it stays clear of the logo at 9.8.
  EXPECT_GE(formula->Y, bottom + 10.0 / 72.0);
  EXPECT_LE(formula->Y + formula->Height, 9.55);
  EXPECT_LE(formula->X + formula->Width, 8.0 + 1e-9);
}

// The formula block of a nested model reads the sum the curve follows.
TEST(NestedFormulaPicture, ReadsTheSumOfItsStructures) {
  // Painted to SVG because the generator writes text as text elements that can be read back, where
  // an image would hold just pixels. No Gaussian structure is included, so that the last check can
  // tell whether shapes the model lacks are left out.
  VariogramModel nested;
  nested.Structures = {{Model::Spherical, 1, 300, std::nullopt}, {Model::Exponential, 2, 900, std::nullopt}};
  nested.Anis = Anisotropy{45, 0.5};
  const Picture picture = NestedFormulaPicture(nested);
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  QSvgGenerator svg;
  svg.setOutputDevice(&buffer);
  svg.setSize(QSize(900, 600));
  QPainter painter(&svg);
  picture.Paint(painter, QRectF(QPointF(0, 0), picture.OwnSizeTwips() / 10));
  // The generator writes the document out when painting ends, so the buffer must not be read
  // before this.
  painter.end();
  QString texts;
  const QString all = QString::fromUtf8(buffer.data());
  // For each closing tag, takes what lies between it and the nearest '>' before it, and then steps
  // over the tag's 7 characters. The pieces join in the order they were painted, with raised and
  // lowered characters as plain ones: C with a small 0 reads "C0", and an exponent follows its
  // base directly.
  for (qsizetype at = 0; (at = all.indexOf(QStringLiteral("</text>"), at)) >= 0; at += 7) {
    texts += all.mid(all.lastIndexOf(QLatin1Char('>'), at - 1) + 1, at - all.lastIndexOf(QLatin1Char('>'), at - 1) - 1).trimmed();
  }
  texts.remove(QLatin1Char(' '));
  EXPECT_TRUE(texts.contains(QStringLiteral("\u03B3(h)=C0+C1\u00B7Sph(h;a1)+C2\u00B7Exp(h;a2)"))) << texts.toStdString();
  EXPECT_TRUE(texts.contains(QStringLiteral("Exp(h;a)=1\u2212e\u2212h/a"))) << texts.toStdString();
  EXPECT_TRUE(texts.contains(QStringLiteral("sin\u00B2"))) << "the anisotropic distance";
  EXPECT_FALSE(texts.contains(QStringLiteral("Gau"))) << "only the shapes it has";
}

TEST(PrintReport, PowerAndLinearFormulasAreThoseTheCurveFollows) {
  // Power with nugget 100 and a = 2: the curve gives 100 + ½·2²·10² = 300 at
  // h = 10, and the picture must read the same formula.
  EXPECT_DOUBLE_EQ(EvaluateModel(ClassicModel(Model::Power, 100, 0, 2), 10), 300);
  // The linear model uses h where the power model uses its square: 100 + ½·2²·10 = 120. The range
  // parameter serves as a in both, and the sill of 0 plays no part.
  EXPECT_DOUBLE_EQ(EvaluateModel(ClassicModel(Model::Linear, 100, 0, 2), 10), 120);
  const struct {
    Model model;
    QString formula;
  } cases[] = {{Model::Power, QStringLiteral("\u03B3(h)=C0+\u00BDa2\u00B7h2VARIABLES")}, {Model::Linear, QStringLiteral("\u03B3(h)=C0+\u00BDa2\u00B7hVARIABLES")}};
  for (const auto& c : cases) {
    const Picture picture = FormulaPicture(c.model);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QSvgGenerator svg;
    svg.setOutputDevice(&buffer);
    svg.setSize(QSize(600, 400));
    QPainter painter(&svg);
    picture.Paint(painter, QRectF(0, 0, 600, 400));
    painter.end();
    QString texts;
    const QString all = QString::fromUtf8(buffer.data());
    for (qsizetype at = 0; (at = all.indexOf(QStringLiteral("</text>"), at)) >= 0; at += 7) {
      texts += all.mid(all.lastIndexOf(QLatin1Char('>'), at - 1) + 1, at - all.lastIndexOf(QLatin1Char('>'), at - 1) - 1).trimmed();
    }
    // The word VARIABLES, the next text in the picture, is part of what is looked for to pin the
    // end of the formula. Without it the linear "·h" would also be found in the power model's
    // "·h2".
    EXPECT_TRUE(texts.contains(c.formula)) << texts.toStdString();
  }
}

TEST(ReportPaper, LetterWhereItIsTheUsualPaperA4Elsewhere) {
  const struct {
    const char* locale;
    QPageSize::PageSizeId paper;
  } cases[] = {{"en_US", QPageSize::Letter}, {"en_CA", QPageSize::Letter}, {"es_MX", QPageSize::A4},
               {"de_DE", QPageSize::A4},     {"en_GB", QPageSize::A4},     {"tr_TR", QPageSize::A4}};
  for (const auto& c : cases) EXPECT_EQ(LocalePageSize(QLocale(QLatin1String(c.locale))), c.paper) << c.locale;
  // The name is read without regard to case or to blanks around it. A paper other than the two
  // gives no value, and the choice is left to the caller.
  EXPECT_EQ(PageSizeFromName(QStringLiteral(" a4 ")), QPageSize::A4);
  EXPECT_EQ(PageSizeFromName(QStringLiteral("Letter")), QPageSize::Letter);
  EXPECT_EQ(PageSizeFromName(QStringLiteral("legal")), std::nullopt);
}

using testing::RunTool;

TEST(WriteReportPdf, OnA4ThePageIsA4AndHoldsEverything) {
  Page page(35);
  page.Inputs.PageSize = QPageSize::A4;
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("a4.pdf"));
  // An empty string means the report was written; anything else is the message for the user.
  ASSERT_EQ(WriteReportPdf(path, page.Inputs), QString());
  EXPECT_TRUE(RunTool(QStringLiteral("pdfinfo"), {path}).contains(QStringLiteral("595 x 842 pts (A4)")));
  const QString text = RunTool(QStringLiteral("pdftotext"), {path, QStringLiteral("-")});
  for (const char* expected : {"12/9/25", "SPHERICAL MODEL", "Quillmark", "35,000"}) EXPECT_TRUE(text.contains(QLatin1String(expected))) << expected;
}

TEST(WriteReportPdf, OnePageWithTheTexts) {
  Page page(12);
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("report.pdf"));
  ASSERT_EQ(WriteReportPdf(path, page.Inputs), QString());
  // The line break in the pattern closes the number, so a report of 10 or more pages would not
  // pass as one page.
  EXPECT_TRUE(RunTool(QStringLiteral("pdfinfo"), {path}).contains(QRegularExpression(QStringLiteral("Pages:\\s+1\\n"))));
  // pdftotext finds nothing but real text, so the words of the formula must reach the PDF as text
  // and not as an image. The layout option keeps what stands on one line together.
  const QString text = RunTool(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
  for (const char* expected : {"Acme Environmental", "12/9/25", "VARIOGRAM ANALYSIS OF ZINC PPM", "RESULTS", "# of Pairs", "12,000",
                               "Zinc ppm Variogram", "Spherical", "12.5", "SPHERICAL MODEL", "VARIABLES", "nugget constant", "Quillmark"}) {
    EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected;
  }
  // A folder that does not exist must come back as a message, not as a silent success.
  EXPECT_NE(WriteReportPdf(dir.filePath(QStringLiteral("no/such/folder/report.pdf")), page.Inputs), QString());
}

// Several variables analysed: a second page holds their matrix, after the
// variogram's page as it always was; one variable leaves the one page.
TEST(WriteReportPdf, SeveralVariablesGetAPageOfTheirOwn) {
  SampleSet set;
  set.Points = {{0, 0, 1}, {3, 4, 4}, {6, 8, 7}};
  // The points lie 5, 5 and 10 apart. Ni has no value at the third point, so the variables do not
  // share all their points, and the calculation must still succeed.
  set.MoreValues = {{3, -1, NAN}};
  set.ValueNames = {"Cd", "Ni"};
  const Outcome<MultiVariogram> matrix = CalculateVariograms(set, MakeBinGrid(5, AdjustBinSettings(5, 10)), {});
  ASSERT_TRUE(matrix);
  Page page(12);
  const std::vector<Item> one = page.Print();
  // Inputs holds a pointer, so the matrix has to outlive every print and PDF written below.
  page.Inputs.Variables = &*matrix;
  const std::vector<Item> two = page.Print();
  ASSERT_EQ(two.size(), one.size() + 4) << "a page, its heading, its line and the matrix";
  for (std::size_t i = 0; i < one.size(); ++i) EXPECT_EQ(two[i].Text, one[i].Text) << "the first page as it was";
  EXPECT_EQ(two[one.size()].Kind, QStringLiteral("page"));
  EXPECT_EQ(two.back().Text, QStringLiteral("variables"));

  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("variables.pdf"));
  ASSERT_EQ(WriteReportPdf(path, page.Inputs), QString());
  EXPECT_TRUE(RunTool(QStringLiteral("pdfinfo"), {path}).contains(QRegularExpression(QStringLiteral("Pages:\\s+2\\n"))));
  const QString text = RunTool(QStringLiteral("pdftotext"), {path, QStringLiteral("-")});
  for (const char* expected : {"Variograms of 2 Variables", "Cd", "Ni"}) EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected;
  EXPECT_TRUE(text.contains(QStringLiteral("Cd \u00D7 Ni")));

  // With a fitted model of coregionalization: a line says so, and each plot draws its model (red).
  CoregionalizationModel model;
  model.Variables = {"Cd", "Ni"};
  model.Nugget = SillMatrix(2);
  SillMatrix sills(2);
  // The sills form a matrix that is positive definite, as a model of coregionalization needs: 4 ·
  // 8 - (-3)² = 23 is above zero. The negative one lets the cross-variogram fall.
  sills.Set(0, 0, 4.0);
  sills.Set(0, 1, -3.0);
  sills.Set(1, 1, 8.0);
  model.Structures = {{Model::Spherical, 8.0, sills}};
  page.Inputs.VariablesModel = &model;
  const std::vector<Item> three = page.Print();
  ASSERT_EQ(three.size(), two.size() + 1);
  // The line about the model is the last item but one, straight before the matrix picture, which
  // stays last.
  EXPECT_TRUE(three[three.size() - 2].Text.contains(QStringLiteral("coregionalization"))) << three[three.size() - 2].Text.toStdString();
  // Counts the clearly red pixels of the painted matrix. White and grey have as much green and
  // blue as red and drop out, and so do the pale edges of a smoothed line. The painter has its own
  // block so that it is done with the image before the pixels are read.
  const auto red = [&](const CoregionalizationModel* with) {
    QImage image(400, 400, QImage::Format_ARGB32);
    image.fill(Qt::white);
    {
      QPainter painter(&image);
      PaintVariablesMatrix(painter, QRectF(0, 0, 400, 400), *matrix, QFont(), with);
    }
    int count = 0;
    for (int y = 0; y < 400; ++y) {
      for (int x = 0; x < 400; ++x) {
        const QColor c = image.pixelColor(x, y);
        count += c.red() > 120 && c.green() < 90 && c.blue() < 90 ? 1 : 0;
      }
    }
    return count;
  };
  EXPECT_EQ(red(nullptr), 0);
  EXPECT_GT(red(&model), 100);
  CoregionalizationModel other = model;
  other.Variables = {"Cd"};  // not the matrix's variables: no curve
  EXPECT_EQ(red(&other), 0);
}

TEST(WriteReportPdf, AFullDiskKeepsTheEarlierReportAndSaysWhy) {
  Page page(12);
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("report.pdf"));
  ASSERT_EQ(WriteReportPdf(path, page.Inputs), QString());
  QFile earlier(path);
  ASSERT_TRUE(earlier.open(QIODevice::ReadOnly));
  const QByteArray before = earlier.readAll();
  earlier.close();
  // All three limits must lie below the size of the report, or the write would succeed and no
  // message come. With 0 the first byte already fails; the larger ones let a part through first,
  // which is when a half-written file could take the place of the old one.
  for (const rlim_t room : {rlim_t{0}, rlim_t{4096}, rlim_t{16384}}) {
    SCOPED_TRACE(room);
    QString problem;
    {
      // The limit lasts for this block. It must be gone before the checks, so they run with the
      // disk as usual.
      const testing::FullDisk full(room);
      problem = WriteReportPdf(path, page.Inputs);
    }
    // The message names the path and ends with the system's own reason, here its text for a file
    // that grows past the allowed size.
    EXPECT_EQ(problem.toStdString(), "Cannot write the report to \"" + path.toStdString() + "\": File too large.");
    ASSERT_TRUE(earlier.open(QIODevice::ReadOnly));
    EXPECT_EQ(earlier.readAll(), before) << "the earlier report is whole";
    earlier.close();
  }
}



}  // namespace
}  // namespace kardelo
