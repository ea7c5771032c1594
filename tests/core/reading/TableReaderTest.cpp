/*
 * Checks the path from raw text to described samples: ReadTableText makes a Table, ChooseColumns
 * gives columns their roles, SelectSamples keeps or skips rows, and DescribeReading puts the
 * result into a sentence. Most tests feed short literal texts through Read and compare columns,
 * line numbers and flags; others hold one reading against another, the classic reader's or one
 * made with different options. Messages are compared word for word, so a change of wording in the
 * reader shows up here. The tests share helpers but no changing state, and the random texts come
 * from fixed seeds, so the tests can run in any order.
 */
#include "core/reading/TableReader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/reading/ColumnChoice.h"
#include "core/reading/SampleReader.h"
#include "tests/support/TempFolder.h"

namespace kardelo {
namespace {

// Stands for a missing number in the expected data. It is unequal even to itself, so comparisons
// that may meet it go through ExpectSameNumber or std::isnan.
constexpr double NA = std::numeric_limits<double>::quiet_NaN();

// A column's numbers or a table's lines as a plain vector.
template <typename Vector>
std::vector<typename Vector::value_type> Plain(const Vector& vector) {
  // The iterators do not convert to the element type, so the braces choose the range constructor
  // and copy the elements instead of making a list of two.
  return {vector.begin(), vector.end()};
}

// A failed read is recorded as a test failure and an empty Table is returned, so the calling test
// runs on. That is why tests assert the number of columns before they index into them in loops.
Table Read(std::string_view text, const TableOptions& options = {}) {
  Outcome<Table> table = ReadTableText(text, "t.csv", options);
  EXPECT_TRUE(table) << table.Problem;
  return table ? std::move(*table) : Table{};
}

// A column as a careful reader of the file takes it: numbers (NA where
// missing) or, for a text column, its texts.
struct ExpectedColumn {
  std::string name;
  std::vector<double> numbers;
  std::vector<std::string> texts;  // set: a text column
};

// One text with the complete reading expected of it. The lines are those on which the data rows
// start, counted from 1 with names and header lines included; what only labels a failure.
struct FileCase {
  std::string what;
  std::string text;
  TableLayout layout;
  Delimiter separator;
  bool decimal_comma;
  std::vector<std::int64_t> lines;
  std::vector<ExpectedColumn> columns;
};

// Compares exactly, without a tolerance: a decimal in the text has to become the same double as
// the literal in the test. NaN needs its own branch because EXPECT_EQ on two NaNs fails.
void ExpectSameNumber(double read, double expected) {
  if (std::isnan(expected)) EXPECT_TRUE(std::isnan(read)) << read;
  else EXPECT_EQ(read, expected);
}

// The ASSERT lines leave only this helper, so after a mismatch in size the caller still goes on to
// its next file.
void ExpectTable(const Table& table, const FileCase& c) {
  EXPECT_EQ(table.Layout, c.layout);
  EXPECT_EQ(table.Separator, c.separator);
  EXPECT_EQ(table.DecimalComma, c.decimal_comma);
  EXPECT_EQ(Plain(table.Lines), c.lines);
  ASSERT_EQ(table.Columns.size(), c.columns.size());
  for (std::size_t i = 0; i < c.columns.size(); ++i) {
    SCOPED_TRACE("column " + std::to_string(i + 1));
    const TableColumn& column = table.Columns[i];
    const ExpectedColumn& expected = c.columns[i];
    EXPECT_EQ(column.Name, expected.name);
    // A column counts as text when the case lists texts for it, so an expected text column needs
    // at least one entry, even if that entry is an empty string for a missing field.
    EXPECT_EQ(column.Numeric, expected.texts.empty());
    if (!column.Numeric) {
      EXPECT_EQ(column.Texts, expected.texts);
      continue;
    }
    // Guards the indexing below: a short column would otherwise be read past its end.
    ASSERT_EQ(column.Values.size(), expected.numbers.size());
    for (std::size_t r = 0; r < expected.numbers.size(); ++r) ExpectSameNumber(column.Values[r], expected.numbers[r]);
  }
}

TEST(ReadTableText, ReadsTheFilesPractitionersHave) {
  const FileCase cases[] = {
      {"R's write.csv: quoted names, row names, NA, a text column",
       "\"\",\"x\",\"y\",\"zinc\",\"landuse\"\n"
       "\"1\",181072,333611,1022,\"Ah\"\n"
       "\"2\",181025,333558,NA,\"Am\"\n"
       "\"5\",181165,333537,640.5,NA\n",
       TableLayout::Delimited, Delimiter::Comma, false, {2, 3, 4},
       {{"", {1, 2, 5}, {}},
        {"x", {181072, 181025, 181165}, {}},
        {"y", {333611, 333558, 333537}, {}},
        {"zinc", {1022, NA, 640.5}, {}},
        {"landuse", {}, {"Ah", "Am", ""}}}},
      {"a spreadsheet's export: byte-order mark, semicolons, decimal commas, CR LF",
       "\xEF\xBB\xBF" "Easting;Northing;Pb (mg/kg)\r\n181072,5;333611,25;299\r\n181025;333558;-1,5e2\r\n;333500;NaN\r\n",
       TableLayout::Delimited, Delimiter::Semicolon, true, {2, 3, 4},
       {{"Easting", {181072.5, 181025, NA}, {}}, {"Northing", {333611.25, 333558, 333500}, {}}, {"Pb (mg/kg)", {299, -150, NA}, {}}}},
      {"GSLIB's GeoEAS: a title, the number of variables, one name a line",
       "Meuse zinc survey\n4\nEasting\nNorthing\nZinc ppm\nSample id\n"
       "  181072.0   333611.0   1022.0   1\n  181025.0   333558.0   -999   2\n",
       TableLayout::GeoEas, Delimiter::Blanks, false, {7, 8},
       {{"Easting", {181072, 181025}, {}}, {"Northing", {333611, 333558}, {}}, {"Zinc ppm", {1022, -999}, {}},
        {"Sample id", {1, 2}, {}}}},
      {"a tab file with an id column after z",
       "181072\t333611\t1022\t1\n181025\t333558\t1141\t2\n",
       TableLayout::Delimited, Delimiter::Tab, false, {1, 2},
       {{"", {181072, 181025}, {}}, {"", {333611, 333558}, {}}, {"", {1022, 1141}, {}}, {"", {1, 2}, {}}}},
      {"a classic file in which one line holds a fourth field",
       "1 2 3\n4 5 6 7\n8 9 10\n",
       TableLayout::Delimited, Delimiter::Blanks, false, {1, 2, 3},
       {{"", {1, 4, 8}, {}}, {"", {2, 5, 9}, {}}, {"", {3, 6, 10}, {}}, {"", {NA, 7, NA}, {}}}},
      {"R's write.table: names one short of the fields, blanks between",
       "\"x\" \"y\" \"zinc\"\n\"1\" 181072 333611 1022\n\"2\" 181025 333558 1141\n",
       TableLayout::Delimited, Delimiter::Blanks, false, {2, 3},
       {{"", {1, 2}, {}}, {"x", {181072, 181025}, {}}, {"y", {333611, 333558}, {}}, {"zinc", {1022, 1141}, {}}}},
      {"quoted fields: doubled quotes, a line break, delimiters inside",
       "id,x,y,note,z\n1,0,0,\"say \"\"hi\"\", then go\",5\n2,1,0,\"two\nlines\",6\n\n3,2,0,plain,+7\n",
       TableLayout::Delimited, Delimiter::Comma, false, {2, 3, 6},
       {{"id", {1, 2, 3}, {}}, {"x", {0, 1, 2}, {}}, {"y", {0, 0, 0}, {}},
        {"note", {}, {"say \"hi\", then go", "two\nlines", "plain"}}, {"z", {5, 6, 7}, {}}}},
      {"CR line ends, blanks around fields, a short row and a long one",
       "x, y, z\r 1 , 2 , 3 \r4,5\r6,7,8,9\r",
       TableLayout::Delimited, Delimiter::Comma, false, {2, 3, 4},
       {{"x", {1, 4, 6}, {}}, {"y", {2, 5, 7}, {}}, {"z", {3, NA, 8}, {}}, {"", {NA, NA, 9}, {}}}},
      {"a stray text in a numeric column, missing values in every form",
       "x\ty\tzn\n0\t0\t5\n1\t0\t<0.5\n2\t\tnan\n3\tNA\t1e999\n",
       TableLayout::Delimited, Delimiter::Tab, false, {2, 3, 4, 5},
       {{"x", {0, 1, 2, 3}, {}}, {"y", {0, 0, NA, NA}, {}}, {"zn", {}, {"5", "<0.5", "", "1e999"}}}},
  };
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectTable(Read(c.text), c);
  }
}

// A numeric column survives some texts in it: they are set aside in NotNumbers with their rows.
// The values alone do not make an identifier, since x counts up by one just as ID does and is not
// marked.
TEST(ReadTableText, KeepsStrayTextsOfANumericColumnAndMarksIdentifiers) {
  const Table table = Read("ID,x,y,zn\n1,0,0,5\n2,1,0,<0.5\n3,2,0,7\n4,3,0,n/a\n5,4,0,9\n");
  ASSERT_EQ(table.Columns.size(), 4u);
  EXPECT_TRUE(table.Columns[0].Identifier);
  EXPECT_FALSE(table.Columns[1].Identifier);
  const TableColumn& zn = table.Columns[3];
  EXPECT_TRUE(zn.Numeric) << "three numbers outweigh two texts";
  ASSERT_EQ(zn.NotNumbers.size(), 2u);
  EXPECT_EQ(zn.NotNumbers[0].Row, 1u);
  EXPECT_EQ(zn.NotNumbers[0].Text, "<0.5");
  // The field n/a is kept as a stray text, unlike NA, which other cases read as a plain missing
  // value.
  EXPECT_EQ(zn.NotNumbers[1].Row, 3u);
  // The stray text leaves NaN in its place, which keeps Values aligned with the rows of the other
  // columns.
  EXPECT_TRUE(std::isnan(zn.Values[1]));
}

// ParseSampleText is the reference here: no expected numbers are written down, and both readers
// get the same bytes. A change to either one's number forms, delimiters or line ends has to be
// matched in the other.
TEST(ReadTableText, ClassicFilesReadExactlyAsTheClassicReaderReadsThem) {
  const char* texts[] = {
      "1 2 3\n4 5 6\n",
      "5\t6\t7\r\n1,2,3\nX,Y,Z\n",     // a later line without numbers stays a point
      "1,2,3,\n4,5,6,\n",              // a delimiter at the end makes no fourth field
      " 1,  2, 3 \n",
      "1e3,-2.5D1,+4\n&H10 &O10 3\n",  // the classic reader's own number forms
      "12abc 3 4\n",                   // a number at a field's start is its number
      "",
      "\n\n",
      "\xEF\xBB\xBF" "1;2;3\r4;5;6",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    const Outcome<ReadResult> classic = ParseSampleText(text, "t.csv");
    ASSERT_TRUE(classic);
    const Table table = Read(text);
    EXPECT_EQ(table.Layout, TableLayout::Classic);
    ASSERT_EQ(table.RowCount(), classic->Samples.size());
    Outcome<SampleSelection> selection = SelectSamples(table, *ChooseColumns(table));
    ASSERT_TRUE(selection);
    EXPECT_EQ(selection->Samples.get(), table.ClassicPoints.get()) << "the points are shared, not copied";
    const std::vector<SamplePoint>& points = selection->Samples->Points;
    for (std::size_t i = 0; i < points.size(); ++i) {
      EXPECT_EQ(points[i].X, classic->Samples.Points[i].X);
      EXPECT_EQ(points[i].Y, classic->Samples.Points[i].Y);
      EXPECT_EQ(points[i].Value, classic->Samples.Points[i].Value);
    }
    // The columns of a classic file have fixed roles, so an empty choice is enough to describe it.
    // With no row skipped, the description is just the classic reader's note on lines without
    // numbers, and is empty when there are none.
    EXPECT_EQ(DescribeReading(table, {}, *selection), NoNumberNote(*classic));
  }
}

TEST(ReadTableText, AClassicLineWithANumberBesideAFieldWithoutOneIsSkippedAndNamed) {
  constexpr SamplePoint kFirst{1, 2, 3}, kLast{7, 8, 9};
  const struct {
    std::string text;
    std::vector<SamplePoint> points;
    std::string description;
  } cases[] = {
      {"1 2 3\n4 5 NA\n7 8 9\n", {kFirst, kLast}, "Read as x, y, z columns; 2 points, 1 row skipped (the first, line 2: z is missing)."},
      {"1 2 3\n4 5 NaN\n7 8 9\n", {kFirst, kLast}, "Read as x, y, z columns; 2 points, 1 row skipped (the first, line 2: z is missing)."},
      {"1 2 3\n4 5 nan\n7 8 9\n", {kFirst, kLast}, "Read as x, y, z columns; 2 points, 1 row skipped (the first, line 2: z is missing)."},
      {"1,2,3\n4,,6\n7,8,9\n", {kFirst, kLast}, "Read as x, y, z columns; 2 points, 1 row skipped (the first, line 2: y is missing)."},
      {"1 2 3\n4 5\n7 8 9\n", {kFirst, kLast}, "Read as x, y, z columns; 2 points, 1 row skipped (the first, line 2: z is missing)."},
      {"7\n", {}, "Read as x, y, z columns; 0 points, 1 row skipped (the first, line 1: y is missing)."},
      // Split at the blank, then at the comma: y is empty, z would be 2.
      {" 1 ,  2 , 3 \n", {}, "Read as x, y, z columns; 0 points, 1 row skipped (the first, line 1: y is missing)."},
      {"1 2 3\n4 5 inf\n7 8 9\n", {kFirst, kLast},
       "Read as x, y, z columns; 2 points, 1 row skipped (the first, line 2: 'inf' in z is not a number)."},
      {"abc,1,2\n1,2,3\n", {kFirst}, "Read as x, y, z columns; 1 point, 1 row skipped (the first, line 1: 'abc' in x is not a number)."},
      {"x 2020 y\n1 2 3\n", {kFirst}, "Read as x, y, z columns; 1 point, 1 row skipped (the first, line 1: 'x' in x is not a number)."},
      {"1 2 3\n4 5 NA\n7 8 9\n4 5 <0.5\n", {kFirst, kLast},
       "Read as x, y, z columns; 2 points, 2 rows skipped (the first, line 2: z is missing; 1 row holds text, on line 4: "
       "'<0.5' in z is not a number)."},
      {"1 2 3\n4 5 NA\nx 7 8\n4 5 abc\n", {kFirst},
       "Read as x, y, z columns; 1 point, 3 rows skipped (the first, line 2: z is missing; 2 rows hold text, the first on line 3: "
       "'x' in x is not a number)."},
      // A line without any number is still the point 0, 0, 0, and said so.
      {"1 2 3\n\n4 5 NA\n", {kFirst, {0, 0, 0}},
       "Read as x, y, z columns; 2 points, 1 row skipped (the first, line 3: z is missing). Line 2 is empty and was read as the point "
       "0, 0, 0."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const Table table = Read(c.text);
    EXPECT_EQ(table.Layout, TableLayout::Classic);
    const Outcome<SampleSelection> selection = SelectSamples(table, *ChooseColumns(table));
    ASSERT_TRUE(selection);
    const std::vector<SamplePoint>& points = selection->Samples->Points;
    // Stops before the loop, which indexes the expected points with the size of the points read.
    ASSERT_EQ(points.size(), c.points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
      EXPECT_EQ(points[i].X, c.points[i].X);
      EXPECT_EQ(points[i].Y, c.points[i].Y);
      EXPECT_EQ(points[i].Value, c.points[i].Value);
    }
    EXPECT_EQ(DescribeReading(table, {}, *selection), c.description);
  }
}

// Both of the first two fields must fail to be numbers for the line to be taken as names. The line
// "x 2020 y" in the test above has a number in second place, so there it stays a data line and is
// skipped. These files have only three columns, so the names are what moves them from the classic
// layout to a delimited one.
TEST(ReadTableText, AFirstLineWhoseFirstTwoFieldsAreNoNumbersNamesTheColumns) {
  // The last name looks like a number; read as a point it would be (0, 0, 2020).
  const struct {
    std::string text;
    Delimiter separator;
    std::vector<std::string> names;
  } cases[] = {
      {"x\ty\t2020\n1\t2\t3\n4\t5\t6\n", Delimiter::Tab, {"x", "y", "2020"}},
      {"Easting,Northing,2019_Cu\n1,2,3\n4,5,6\n", Delimiter::Comma, {"Easting", "Northing", "2019_Cu"}},
      {"x,y,3d_value\n1,2,3\n4,5,6\n", Delimiter::Comma, {"x", "y", "3d_value"}},
      {"east,north,1e3\n1,2,3\n4,5,6\n", Delimiter::Comma, {"east", "north", "1e3"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const Table table = Read(c.text);
    EXPECT_EQ(table.Layout, TableLayout::Delimited);
    EXPECT_EQ(table.Separator, c.separator);
    EXPECT_TRUE(table.HasNames);
    EXPECT_EQ(table.NamesLine, 1);
    EXPECT_EQ(Plain(table.Lines), (std::vector<std::int64_t>{2, 3}));
    ASSERT_EQ(table.Columns.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(table.Columns[i].Name, c.names[i]);
    EXPECT_EQ(Plain(table.Columns[2].Values), (std::vector<double>{3, 6}));
  }
}

// A comma before exactly three digits can be read both ways: 181,072 is 181.072 or 181072. The
// reader then reports a Doubt along with the table instead of failing, and giving the decimal mark
// in the options clears it.
TEST(ReadTableText, CommasThatMayMarkDecimalsOrThousandsLeaveADoubtUntilTheMarkIsGiven) {
  // Meuse written with thousands separators: zinc 1,022 beside 640.
  const std::string meuse = "x\ty\tzinc\n181,072\t333,611\t1,022\n181,025\t333,558\t1,141\n181,165\t333,537\t640\n";
  const Table found = Read(meuse);
  ASSERT_TRUE(found.Doubt);
  // Column counts from 0 while the message counts from 1, so 0 here is "column 1" in the text
  // below.
  EXPECT_EQ(found.Doubt->Column, 0u);
  EXPECT_EQ(CommaDoubtText(found), "In column 1 (x), numbers such as 181,072 may have a decimal comma (181.072) or a thousands separator (181072)");

  TableOptions options;
  // With the point as decimal mark the commas group thousands, so 1,022 is 1022; with the comma as
  // mark, further down, the same field is 1.022. The plain 640 is the same in both.
  options.Decimal = DecimalMark::Point;
  const Table thousands = Read(meuse, options);
  EXPECT_FALSE(thousands.Doubt);
  EXPECT_FALSE(thousands.DecimalComma);
  EXPECT_TRUE(thousands.Thousands);
  EXPECT_EQ(Plain(thousands.Columns[0].Values), (std::vector<double>{181072, 181025, 181165}));
  EXPECT_EQ(Plain(thousands.Columns[2].Values), (std::vector<double>{1022, 1141, 640}));
  options.Decimal = DecimalMark::Comma;
  const Table decimals = Read(meuse, options);
  EXPECT_FALSE(decimals.Doubt);
  EXPECT_TRUE(decimals.DecimalComma);
  EXPECT_EQ(Plain(decimals.Columns[0].Values), (std::vector<double>{181.072, 181.025, 181.165}));
  EXPECT_EQ(Plain(decimals.Columns[2].Values), (std::vector<double>{1.022, 1.141, 640}));

  // One number that no thousands separator writes settles the whole file.
  for (const char* text : {"x;y;z\n1,022;2;3\n4;5,5;6\n", "x;y;z\n1,022;2;3\n0,537;5;6\n", "x;y;z\n1.5;2,000;3\n", "x\ty\tz\n1\t2\t3\n"}) {
    SCOPED_TRACE(text);
    // The doubt is gone for a different reason in each text: 5,5 has a single digit after its
    // comma, 0,537 starts with a zero, 1.5 shows a point as the decimal mark, and the last text
    // has no comma at all.
    EXPECT_FALSE(Read(text).Doubt);
  }
  // A number with two commas has no reading as a single decimal number, so the message gives only
  // the thousands form in brackets. The doubt itself remains.
  const Table groups = Read("x;y;z\n12,345,678;1,500;2\n");
  ASSERT_TRUE(groups.Doubt);
  EXPECT_EQ(CommaDoubtText(groups), "In column 1 (x), numbers such as 12,345,678 may have a decimal comma or a thousands separator (12345678)");

  // With a point as the mark, only whole groups of three are thousands.
  options.Decimal = DecimalMark::Point;
  // The first two fields are well grouped, also with a sign or with decimals after the point. The
  // other four break the grouping: 12,34 has two digits after the comma, 1,2345 has four, 1234,567
  // has four before it, and 0,5 has one after it.
  const Table forms = Read("a;b;c;d;e;f\n1,234,567.5;-12,345;12,34;1,2345;1234,567;0,5\n1;2;3;4;5;6\n", options);
  ASSERT_EQ(forms.Columns.size(), 6u);
  EXPECT_EQ(forms.Columns[0].Values[0], 1234567.5);
  EXPECT_EQ(forms.Columns[1].Values[0], -12345);
  // The second row gives each of these columns one number against one text, and such a tie still
  // leaves the column numeric, with the text in NotNumbers.
  for (std::size_t c = 2; c < 6; ++c) {
    SCOPED_TRACE(c);
    EXPECT_TRUE(std::isnan(forms.Columns[c].Values[0]));
    ASSERT_EQ(forms.Columns[c].NotNumbers.size(), 1u);
  }
}

TEST(ReadTableText, AGivenDecimalCommaNeverSplitsAtCommas) {
  TableOptions options;
  options.Decimal = DecimalMark::Comma;
  const Table table = Read("1,5 2,5 3,5\n4,5 5,5 6,5\n", options);
  EXPECT_EQ(table.Layout, TableLayout::Delimited);
  EXPECT_EQ(table.Separator, Delimiter::Blanks);
  ASSERT_EQ(table.Columns.size(), 3u);
  EXPECT_EQ(Plain(table.Columns[2].Values), (std::vector<double>{3.5, 6.5}));
  // The decimal comma is still set from above, so the two options now contradict each other and
  // the read is refused whatever the text holds.
  options.Separator = Delimiter::Comma;
  const Outcome<Table> both = ReadTableText("1,5\n", "t.csv", options);
  ASSERT_FALSE(both);
  EXPECT_EQ(both.Problem, "A comma cannot be both the delimiter and the decimal mark of \"t.csv\".");
}

TEST(ReadTableText, BytesThatAreNoTextAreRefusedNamingTheFile) {
  std::string utf16;
  // Puts a zero byte after each ASCII character, which is little-endian UTF-16 without a
  // byte-order mark. The reader has to recognise it both this way and with the mark in front.
  for (const char c : std::string("x y z\r\n1 2 3\r\n4 5 6\r\n")) {
    utf16 += c;
    utf16 += '\0';
  }
  const std::string utf16_message = "\"t.csv\" is UTF-16 text, which cannot be read as samples; save it as UTF-8 text (in a spreadsheet: CSV UTF-8).";
  const std::string binary_message =
      "\"t.csv\" is not a text file (it holds binary data, as an image, a workbook or an archive does), so it cannot be read as samples.";
  // The binary case gives its length explicitly because it contains zero bytes; built from a plain
  // C string it would end at the first of them.
  const struct {
    std::string text;
    std::string problem;
  } cases[] = {
      {utf16, utf16_message},
      {"\xFF\xFE" + utf16, utf16_message},
      {std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\x01\0", 20), binary_message},
  };
  for (const auto& c : cases) {
    const Outcome<Table> table = ReadTableText(c.text, "t.csv");
    ASSERT_FALSE(table);
    EXPECT_EQ(table.Problem, c.problem);
  }
}

TEST(ReadTableText, AGivenDelimiterReadsATable) {
  TableOptions options;
  options.Separator = Delimiter::Semicolon;
  const Table table = Read("1;2,5;3\n4;5;6,25\n", options);
  EXPECT_EQ(table.Layout, TableLayout::Delimited);
  // Only the separator was given. The decimal comma is still found from the numbers 2,5 and 6,25.
  EXPECT_TRUE(table.DecimalComma);
  ASSERT_EQ(table.Columns.size(), 3u);
  EXPECT_EQ(Plain(table.Columns[1].Values), (std::vector<double>{2.5, 5}));
  EXPECT_EQ(Plain(table.Columns[2].Values), (std::vector<double>{3, 6.25}));
  options.Separator = Delimiter::Comma;
  // Split at its one comma, the line gives the fields "1;2" and "5;3", hence two columns.
  EXPECT_EQ(Read("1;2,5;3\n", options).Columns.size(), 2u) << "the comma is then no decimal mark";
}

TEST(ReadTableText, APointInTheNumbersKeepsTheCommaADelimiterOrText) {
  // Semicolons between fields, but one number with a point: "1,5" is no number.
  const Table table = Read("x;y;z\n1,5;2;3\n4;5.5;6\n");
  // The mark is settled for the whole file: 5.5 in the second row decides how 1,5 in the first is
  // read, although they are in different columns.
  EXPECT_FALSE(table.DecimalComma);
  EXPECT_EQ(Plain(table.Columns[1].Values), (std::vector<double>{2, 5.5}));
}

TEST(ReadTableText, KeepsAPreviewOfTheFirstRowsAsWritten) {
  std::string text = "\"\",\"x\",\"y\"\n";
  for (int i = 1; i <= 30; ++i) text += "\"" + std::to_string(i) + "\"," + std::to_string(i) + ".50,7\n";
  const Table table = Read(text);
  ASSERT_EQ(table.Preview.size(), 20u);
  EXPECT_EQ(table.Preview[0].Line, 1);
  EXPECT_EQ(table.Preview[0].Fields, (std::vector<std::string>{"", "x", "y"}));
  EXPECT_EQ(table.Preview[1].Fields, (std::vector<std::string>{"1", "1.50", "7"}));
  EXPECT_EQ(table.Preview[19].Line, 20);
}

TEST(ReadTableText, RefusesColumnsThatWouldNotFitTheMemoryLimit) {
  std::string text = "a,b,c,d\n";
  for (int i = 0; i < 1000; ++i) text += "1,2,3,4\n";
  TableOptions options;
  options.MemoryLimit = 40000;  // 1,000 rows of 4 numbers and a line number: 40,000 bytes
  // A need equal to the limit is accepted: 1,000 rows times 4 doubles and one 8-byte line number
  // make exactly 40,000 bytes. The message below counts a kB as 1,000 bytes.
  EXPECT_TRUE(ReadTableText(text, "t.csv", options));
  options.MemoryLimit = 30000;
  EXPECT_EQ(ReadTableText(text, "t.csv", options).Problem,
            "\"t.csv\" has 1,000 lines of 4 columns; they would need 40 kB, more than the 30 kB a file may take.");
}

// Two tables hold the same columns, texts and lines, bit for bit.
void ExpectSameTable(const Table& a, const Table& b) {
  ASSERT_EQ(a.Columns.size(), b.Columns.size());
  EXPECT_EQ(Plain(a.Lines), Plain(b.Lines));
  for (std::size_t c = 0; c < a.Columns.size(); ++c) {
    SCOPED_TRACE(c);
    EXPECT_EQ(a.Columns[c].Name, b.Columns[c].Name);
    EXPECT_EQ(a.Columns[c].Numeric, b.Columns[c].Numeric);
    EXPECT_EQ(a.Columns[c].Texts, b.Columns[c].Texts);
    ASSERT_EQ(a.Columns[c].Values.size(), b.Columns[c].Values.size());
    // A text column has no values (and its data pointers may be null).
    if (!a.Columns[c].Values.empty()) {
      // Comparing bytes lets NaN match NaN, which == would not, and it also tells 0 from -0. Both
      // readings therefore have to store missing values with the same bit pattern.
      EXPECT_EQ(std::memcmp(a.Columns[c].Values.data(), b.Columns[c].Values.data(), a.Columns[c].Values.size() * sizeof(double)), 0);
    }
    ASSERT_EQ(a.Columns[c].NotNumbers.size(), b.Columns[c].NotNumbers.size());
    for (std::size_t i = 0; i < a.Columns[c].NotNumbers.size(); ++i) {
      EXPECT_EQ(a.Columns[c].NotNumbers[i].Row, b.Columns[c].NotNumbers[i].Row);
      EXPECT_EQ(a.Columns[c].NotNumbers[i].Text, b.Columns[c].NotNumbers[i].Text);
    }
  }
}

// Cutting a text in two must not change its rows, line numbers or stray texts, wherever the cut
// falls. Each text is read with and without the split option, and the unsplit reading is the
// expectation.
TEST(ReadTableText, TwoHalvesOnTwoThreadsGiveTheSameTable) {
  // Quoted line breaks, blank lines, texts, missing values, short and long
  // rows. The halves meet just after the first line feed past the middle:
  // every prefix of the text moves that point, often into a quoted field.
  std::mt19937 rng(7);
  const std::string pieces[] = {"1.5", "-2", "NA", "", "\"a,b\"", "\"x\ny\"", "\"q\"\"q\"", "txt", "3e2", "\"7\""};
  std::string text = "id,x,y,z\n";
  for (int i = 0; i < 60; ++i) {
    text += std::to_string(i);
    // Gives 2 to 5 fields after the id, so rows have 3 to 6 fields against 4 names. Taking the
    // remainder of the raw generator output, rather than using a library distribution, makes the
    // text the same on every platform.
    const int fields = 2 + static_cast<int>(rng() % 4);
    for (int f = 0; f < fields; ++f) text += "," + pieces[rng() % std::size(pieces)];
    // One row in seven ends with CR LF and is followed by a blank line, so line ends are mixed and
    // line numbers run ahead of row numbers.
    text += i % 7 == 3 ? "\r\n\r\n" : "\n";
  }
  TableOptions halves;
  halves.SplitAt = 1;
  // Prefixes also end in the middle of a row, a number or an open quote, so incomplete last lines
  // are compared as well. The step of 3 keeps the number of reads down.
  for (std::size_t size = 1; size <= text.size(); size += 3) {
    SCOPED_TRACE(size);
    const std::string_view prefix(text.data(), size);
    ExpectSameTable(Read(prefix, halves), Read(prefix));
  }
  // The middle inside quotes that span many lines.
  const std::string quoted = "x,y,z,note\n1,2,3,\"" + std::string(200, '\n') + "\"\n4,5,6,n\n";
  ExpectSameTable(Read(quoted, halves), Read(quoted));
  EXPECT_EQ(Plain(Read(quoted, halves).Lines), (std::vector<std::int64_t>{2, 203}));
}

TEST(ReadTableFile, ReadsAFileOrSaysWhyNot) {
  testing::TempFolder folder;
  const std::string path = folder.Write("z.csv", "x,y,z\n1,2,3\n");
  const Outcome<Table> table = ReadTableFile(path);
  ASSERT_TRUE(table) << table.Problem;
  EXPECT_EQ(table->Name, path);
  EXPECT_EQ(Plain(table->Columns[2].Values), std::vector<double>{3});
  const std::string missing = (folder.Path() / "none.csv").string();
  EXPECT_EQ(ReadTableFile(missing).Problem, "Cannot open \"" + missing + "\": No such file or directory.");
  // In this classic file a number too large for a double fails the whole read and names the line.
  // In the named tab file tested earlier, 1e999 is kept as a text of its column instead.
  EXPECT_EQ(ReadTableFile(folder.Write("big.txt", "1,2,3\n4,5,1e999\n")).Problem,
            "\"" + folder.Path().string() + "/big.txt\", line 2: the number '1e999' is too large.");
}

// A table of the survey the choice tests share: an identifier, two named
// coordinates, a text column and two values.
Table Survey() { return Read("id,Easting,Northing,soil,cd,zn\n1,10,20,clay,0.5,100\n2,11,21,sand,,-999\n3,12,22,silt,1.5,<5\n"); }

// Numbers given by the user count from 1 and the result counts from 0, so "3" finds column 2.
// Names are matched without regard to case or surrounding blanks.
TEST(FindColumn, TakesANameInAnyCaseOrANumber) {
  const Table table = Survey();
  const struct {
    const char* given;
    std::size_t column;
    const char* problem;
  } cases[] = {
      {"ZN", 5, ""},
      {" easting ", 1, ""},
      {"3", 2, ""},
      {"6", 5, ""},
      {"0", 0, "There is no column 0: the file has 6 columns."},
      {"99", 0, "There is no column 99: the file has 6 columns."},
      {"zinc", 0, "No column is named 'zinc'; the columns are id, Easting, Northing, soil, cd, zn."},
      {"", 0, "No column given: give a column name or number."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    const Outcome<std::size_t> found = FindColumn(table, c.given);
    EXPECT_EQ(found.Problem, c.problem);
    // The column is compared only on success; the 0 in the failing cases is a filler.
    if (found) {
      EXPECT_EQ(*found, c.column);
    }
  }
  // Since case is ignored, Zn and zn both match, and the reader asks for a number rather than
  // taking the first.
  EXPECT_EQ(FindColumn(Read("x,y,Zn,zn\n1,2,3,4\n"), "ZN").Problem, "2 columns are named 'ZN' (columns 3 and 4): give the column's number.");
  EXPECT_EQ(FindColumn(Read("1\t2\t3\t4\n"), "x").Problem, "No column is named 'x': the file names no columns; give a number from 1 to 4.");
}

// Requested columns are fixed first, then recognised coordinate names, then the first free numeric
// columns from the left. In v,LAT,LON the longitude becomes x and the latitude y, which leaves v
// as the value; with column 3 requested as x in a,b,c,d, y and the value fall to a and b.
TEST(ChooseColumns, TakesNamedCoordinatesThenTheFirstNumericColumns) {
  const struct {
    std::string text;
    ColumnRequest request;
    std::size_t x, y, value;
  } cases[] = {
      {"id,Easting,Northing,soil,cd,zn\n1,10,20,clay,0.5,100\n", {}, 1, 2, 4},
      {"id,Easting,Northing,soil,cd,zn\n1,10,20,clay,0.5,100\n", {std::nullopt, std::nullopt, 5}, 1, 2, 5},
      {"v,LAT,LON\n1,2,3\n", {}, 2, 1, 0},
      {"x_coord,depth,Y_COORD\n1,2,3\n", {}, 0, 2, 1},
      {"a,b,c,d\n1,2,3,4\n", {}, 0, 1, 2},
      {"a,b,c,d\n1,2,3,4\n", {3, std::nullopt, std::nullopt}, 3, 0, 1},
      {"\"\",\"a\",\"b\",\"c\"\n\"1\",2,3,4\n", {}, 1, 2, 3},  // R's row names are no coordinate
      {"1 2 3 4\n", {}, 0, 1, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const Outcome<ColumnChoice> choice = ChooseColumns(Read(c.text), c.request);
    ASSERT_TRUE(choice) << choice.Problem;
    EXPECT_EQ(choice->X, c.x);
    EXPECT_EQ(choice->Y, c.y);
    EXPECT_EQ(choice->Value, c.value);
  }
  // There are three numeric columns here, but id is set aside as an identifier, which leaves two.
  EXPECT_EQ(ChooseColumns(Read("id,x,y,soil\n1,2,3,clay\n")).Problem,
            "The file has 2 numeric columns (identifiers aside); x, y and a value need three.");
  EXPECT_EQ(ChooseColumns(Survey(), {std::nullopt, std::nullopt, 3}).Problem,
            "Column 4 (soil) holds text, not numbers: it cannot be the value.");
  EXPECT_EQ(ChooseColumns(Survey(), {7, std::nullopt, std::nullopt}).Problem, "There is no column 8: the file has 6 columns.");
}

// Requests count columns from 0 and messages from 1. The clash is found also when the remaining
// role is left open, as in the second and third requests.
TEST(ChooseColumns, RefusesOneColumnInTwoRoles) {
  const Table table = Read("x,y,zinc\n1,2,3\n");
  EXPECT_EQ(ChooseColumns(table, {0, 0, std::nullopt}).Problem, "X and y are the same column, x (column 1): a column takes one role.");
  EXPECT_EQ(ChooseColumns(table, {2, std::nullopt, 2}).Problem,
            "X and the value are the same column, zinc (column 3): a column takes one role.");
  EXPECT_EQ(ChooseColumns(table, {std::nullopt, 1, 1}).Problem,
            "Y and the value are the same column, y (column 2): a column takes one role.");
}

TEST(SelectSamples, SkipsRowsWithAMissingCoordinateOrValueAndSaysWhy) {
  const std::string text =
      "x,y,zn,cd\n"
      "0,0,100,1\n"    // line 2
      "1,,200,2\n"     // y missing
      "2,0,-999,3\n"   // a missing code
      "3,0,<5,4\n"     // not a number
      "-99,0,300,5\n"  // a missing code in x
      "5,0,400,NA\n";  // cd is missing, but it is not chosen
  const Table table = Read(text);
  const struct {
    ColumnChoice choice;
    std::vector<double> codes;
    std::vector<std::int64_t> lines;
    std::int64_t first_skipped;
    const char* reason;
  } cases[] = {
      {{0, 1, 2}, {}, {2, 4, 6, 7}, 3, "y is missing"},
      {{0, 1, 2}, {-999, -99}, {2, 7}, 3, "y is missing"},
      {{0, 2, 3}, {-999}, {2, 3, 6}, 4, "zn is the missing code -999"},
      {{2, 0, 3}, {}, {2, 3, 4, 6}, 5, "'<5' in zn is not a number"},
      {{3, 0, 1}, {}, {2, 4, 5, 6}, 3, "y is missing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    const Outcome<SampleSelection> selection = SelectSamples(table, c.choice, c.codes);
    ASSERT_TRUE(selection) << selection.Problem;
    const SampleSet& samples = *selection->Samples;
    ASSERT_EQ(samples.size(), c.lines.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
      EXPECT_EQ(samples.LineOf(i), c.lines[i]);
      const std::size_t row = static_cast<std::size_t>(c.lines[i] - 2);
      EXPECT_EQ(samples.Points[i].X, table.Columns[c.choice.X].Values[row]);
      EXPECT_EQ(samples.Points[i].Value, table.Columns[c.choice.Value].Values[row]);
    }
    EXPECT_EQ(selection->Skipped, 6 - static_cast<std::int64_t>(c.lines.size()));
    EXPECT_EQ(selection->FirstSkippedLine, c.first_skipped);
    EXPECT_EQ(selection->FirstSkippedReason, c.reason);
  }
  // Codes apply to classic files too.
  const Table classic = Read("1 2 3\n4 5 -99\n6 7 8\n");
  ASSERT_EQ(classic.Layout, TableLayout::Classic);
  const Outcome<SampleSelection> kept = SelectSamples(classic, {}, {-99});
  ASSERT_TRUE(kept);
  ASSERT_EQ(kept->Samples->size(), 2u);
  EXPECT_EQ(kept->Samples->LineOf(1), 3);
  EXPECT_EQ(DescribeReading(classic, {}, *kept), "Read as x, y, z columns; 2 points, 1 row skipped (the first, line 2: z is the missing code -99).");
}

// Runs the whole path with default choices and checks the sentence shown for it. A classic file
// read without skips or lines lacking numbers needs no sentence, hence the empty description for
// 1,2,3.
TEST(DescribeReading, SaysHowTheFileWasRead) {
  const struct {
    std::string text;
    std::vector<double> codes;
    const char* description;
  } cases[] = {
      {"\"\",\"x\",\"y\",\"zinc\",\"landuse\"\n\"1\",1,2,3,\"Ah\"\n\"2\",4,5,NA,\"W\"\n", {},
       "Read as a table, comma-separated, names on line 1: x = x (column 2), y = y (column 3), value = zinc (column 4); 1 point, "
       "1 row skipped (the first, line 3: zinc is missing)."},
      {"Rechtswert;Hochwert;Zn\r\n1,5;2;3\r\n", {},
       "Read as a table, semicolon-separated with decimal commas, names on line 1: x = Rechtswert (column 1), y = Hochwert (column 2), "
       "value = Zn (column 3); 1 point, 0 rows skipped."},
      {"Meuse\n3\nx\ny\nzinc\n1 2 3\n4 5 -999\n", {-999},
       "Read as a GeoEAS file titled \"Meuse\", space-separated: x = x (column 1), y = y (column 2), value = zinc (column 3); "
       "1 point, 1 row skipped (the first, line 7: zinc is the missing code -999)."},
      {"1\t2\t3\n4\t5\t6\t7\n", {},
       "Read as a table, tab-separated, no names (line 2 holds more than three fields): x = column 1, y = column 2, value = column 3; "
       "2 points, 0 rows skipped."},
      {"x,y,z\n1,2,3\n", {}, "Read as a table, comma-separated, names on line 1: x = x (column 1), y = y (column 2), value = z (column 3); 1 point, 0 rows skipped."},
      {"1,2,3\n", {}, ""},
      {"1 2 3\nend\n", {}, "Line 2 holds no number and was read as the point 0, 0, 0: \"end\"."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const Table table = Read(c.text);
    const Outcome<ColumnChoice> choice = ChooseColumns(table);
    ASSERT_TRUE(choice) << choice.Problem;
    const Outcome<SampleSelection> selection = SelectSamples(table, *choice, c.codes);
    ASSERT_TRUE(selection);
    EXPECT_EQ(DescribeReading(table, *choice, *selection), c.description);
  }
}

// The contract for any input is a Problem that names the file, or a table whose values are finite
// or NaN. Infinity is ruled out, so later arithmetic on the columns meets no other special value.
TEST(ReadTableText, HostileTextsGiveATableOrAReason) {
  std::mt19937 rng(11);
  std::string binary(1 << 16, '\0');
  for (char& c : binary) c = static_cast<char>(rng());
  const std::string texts[] = {
      binary,
      std::string("x,y,z\n1,\0,3\n", 13),
      "x,y,z\n1,2,\"3\n4,5,6\n",                    // a quote never closed: to the end of its line
      "x,y,z\n" + std::string(100000, '"') + "\n",  // quotes, doubled and not
      "a b\n" + std::string(1 << 16, ',') + "\n",   // one line of many empty fields
      "T\n2\nx\ny\n",                               // a GeoEAS header without data
  };
  for (const std::string& text : texts) {
    const Outcome<Table> table = ReadTableText(text, "h.csv");
    if (!table) {
      EXPECT_NE(table.Problem.find("h.csv"), std::string::npos) << table.Problem;
      continue;
    }
    for (const TableColumn& column : table->Columns) {
      for (const double v : column.Values) EXPECT_TRUE(std::isnan(v) || std::isfinite(v));
    }
  }
  // The open quote ends with its line, so the 3 is still read as a number and the following line
  // stays a row of its own.
  const Table unclosed = Read("x,y,z\n1,2,\"3\n4,5,6\n");
  EXPECT_EQ(Plain(unclosed.Columns[2].Values), (std::vector<double>{3, 6}));
  // A header that promises two variables but has no rows after it is still recognised as GeoEAS
  // and read without an error.
  EXPECT_EQ(Read("T\n2\nx\ny\n").Layout, TableLayout::GeoEas);
}

}  // namespace
}  // namespace kardelo
