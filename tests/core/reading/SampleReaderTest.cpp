/*
 * Checks the reader that turns text into sample points, from a single field up to files of a
 * million lines. Most tests pass text through ParseInto or Parse and compare points, line counts
 * and messages exactly; the later ones go through real files or an open stream. Throughout, a line
 * without numbers still yields a point at the origin, so that points and file lines stay in step,
 * while a number beyond the range of double fails the whole read. Large texts are read in two
 * halves, and several tests force that path on small texts to compare the two.
 */
#include "core/reading/SampleReader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <random>

#include <cmath>

#include "tests/support/TempFolder.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace kardelo {
namespace {

namespace fs = std::filesystem;

using TempDir = testing::TempFolder;

// The points of `content`, into `points` only when it was read whole.
Outcome<ReadResult> ParseInto(std::string_view content, std::string_view name, std::vector<SamplePoint>& points,
                              std::size_t splitAt = kParallelText) {
  // A splitAt of 1 sends even a text of a few lines down the path that reads in two halves.
  Outcome<ReadResult> result = ParseSampleText(content, name, splitAt);
  if (result) points = result->Samples.Points;
  return result;
}

std::vector<SamplePoint> Parse(const std::string& content) {
  std::vector<SamplePoint> points;
  const Outcome<ReadResult> result = ParseInto(content, "test.txt", points);
  EXPECT_TRUE(result) << result.Problem;
  // Each text read through this helper also has its reported Count checked against the points
  // returned.
  EXPECT_EQ(result->Count, static_cast<std::int64_t>(points.size()));
  return points;
}

void ExpectPoint(const SamplePoint& p, double x, double y, double z) {
  // The comparison is exact on purpose: the expected literals are the nearest doubles to the same
  // decimals, so a reader that is off by one bit in the last place fails.
  EXPECT_EQ(p.X, x);
  EXPECT_EQ(p.Y, y);
  EXPECT_EQ(p.Value, z);
}

struct LineCase {
  std::string line;
  double x, y, z;
};

TEST(ParseSampleText, ReadsOneLineAsTheFormatDescribes) {
  const LineCase cases[] = {
      {"10\t20\t30", 10, 20, 30},
      {"10;20;30", 10, 20, 30},
      {"10 20 30", 10, 20, 30},
      {"  10   20   30  ", 10, 20, 30},
      {"10\t\t20\t30", 10, 0, 2030},  // a second tab is an empty y field
      {"1.5, 2.5, 3.5", 1.5, 2.5, 3.5},
      {"1.5 ,2.5,3.5", 1.5, 0, 2.5},
      {"1 2 3 4", 1, 2, 34},
      {"1,2,3,4", 1, 2, 3},
      {"1e3,-2.5D1,+4", 1000, -25, 4},
      {"abc,1,2", 0, 1, 2},
      {"7", 7, 0, 0},
      {"X,Y,Z", 0, 0, 0},
      {"", 0, 0, 0},
  };
  // The third field runs on over blanks and tabs, which is why "20<tab>30" gives 2030, but a comma
  // ends it. In "1.5 ,2.5,3.5" the blank closes x and the comma then closes an empty y, so 2.5
  // becomes the value and 3.5 is dropped.
  for (const LineCase& c : cases) {
    SCOPED_TRACE("line '" + c.line + "'");
    // The terminator turns the empty case into one blank line, hence one point; a text of no bytes
    // at all would give none.
    const std::vector<SamplePoint> points = Parse(c.line + "\r\n");
    ASSERT_EQ(points.size(), 1u);
    ExpectPoint(points[0], c.x, c.y, c.z);
  }
}

struct EndingCase {
  std::string name;
  std::string content;
  std::size_t count;
};

TEST(ParseSampleText, EndsLinesAtCrCrLfOrLf) {
  const EndingCase cases[] = {
      {"CR LF", "1,1,1\r\n2,2,2\r\n", 2},
      {"CR", "1,1,1\r2,2,2\r", 2},
      {"LF", "1,1,1\n2,2,2\n", 2},
      {"mixed", "1,1,1\r\n2,2,2\n3,3,3\r4,4,4", 4},
      {"no final terminator", "1,1,1\n2,2,2", 2},
      {"blank line in the middle", "1,1,1\n\n3,3,3\n", 3},
      {"LF CR is two terminators", "1,1,1\n\r3,3,3", 3},
      {"empty file", "", 0},
      {"one terminator only", "\r\n", 1},
      {"byte-order mark", "\xEF\xBB\xBF" "1,1,1\n", 1},
  };
  for (const EndingCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Parse(c.content).size(), c.count);
  }
  const std::vector<SamplePoint> with_blank = Parse("1,1,1\n\n3,3,3\n");
  // A blank line becomes the origin instead of being dropped, so the point after it keeps the
  // index that fits its line.
  ExpectPoint(with_blank[1], 0, 0, 0);
  // The literal is broken after the mark because a hex escape swallows all hex digits that follow,
  // and the 5 would become part of it. Reading x as 5 shows that the mark is not taken into the
  // first field.
  ExpectPoint(Parse("\xEF\xBB\xBF" "5,6,7\n")[0], 5, 6, 7);
}

TEST(ParseSampleText, NumberBeyondRangeFailsNamingLineAndKeepsPoints) {
  // The old point stays because ParseInto assigns only after a successful read; one good line
  // before the bad one must not count as success.
  std::vector<SamplePoint> points = {{9, 9, 9}};
  const Outcome<ReadResult> result = ParseInto("1,2,3\n4,1e999,6\n", "zinc.txt", points);
  EXPECT_FALSE(result);
  EXPECT_EQ(result.Problem, "\"zinc.txt\", line 2: the number '1e999' is too large.");
  ASSERT_EQ(points.size(), 1u);
  ExpectPoint(points[0], 9, 9, 9);
}

TEST(ParseSampleText, PlainAndOddLinesReadTheSame) {
  // The common plain lines and their odd neighbours, with the values the
  // format's rules give them.
  const struct {
    const char* line;
    SamplePoint point;
  } cases[] = {
      {"1.5,-2,3e2", {1.5, -2, 300}},
      {"181072\t333611\t1022", {181072, 333611, 1022}},
      {"-0;0.000;-.5", {0, 0, -0.5}},
      {"0.1 0.2 0.30000000000000004", {0.1, 0.2, 0.30000000000000004}},
      {"1E+3 2e-3 5.", {1000, 0.002, 5}},
      {"1D3 &H10 &O10", {1000, 16, 8}},             // D exponent, hex, octal
      {"1 2 3 4", {1, 2, 34}},                      // blanks inside the last field are skipped
      {" 1 ,  2 , 3 ", {1, 0, 2}},                  // a blank, then a comma: two delimiters
      {"+1,+2,+3", {1, 2, 3}},
      {"12abc,7x,e5", {12, 7, 0}},
      {"0x1p3,1e-400,9", {0, 0, 9}},
      {"1234567890123456789012345678901234567890123,1,2", {1.234567890123456789e42, 1, 2}},
  };
  // Reading stops at the first character that cannot belong to the number: 12abc is 12, and 0x1p3
  // is 0 because the x ends it. Too small is not an error as too large is: 1e-400 becomes 0.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    std::vector<SamplePoint> points;
    ASSERT_TRUE(ParseInto(std::string(c.line) + "\n", "t.txt", points));
    ASSERT_EQ(points.size(), 1u);
    EXPECT_EQ(points[0].X, c.point.X);
    EXPECT_EQ(points[0].Y, c.point.Y);
    EXPECT_EQ(points[0].Value, c.point.Value);
    // EXPECT_EQ holds -0.0 and 0.0 to be equal, so the sign bit needs its own check; the field
    // "-0" is the case that matters.
    EXPECT_FALSE(std::signbit(points[0].X)) << "no negative zero";
  }
  std::vector<SamplePoint> points;
  EXPECT_FALSE(ParseInto("1,2,1e400\n", "t.txt", points)) << "a plain field beyond the double range is still an error";
  // A delimiter at the very end of the text, with nothing after it (found by
  // the fuzzer: the quick reading looked one byte past the end). Read into a
  // buffer of its own size, so that the sanitizer sees any overread.
  for (const char* text : {"30 ", "1,2,", "1,2", "-"}) {
    SCOPED_TRACE(text);
    const std::string owned(text);
    // A std::string keeps a NUL behind its last character, so reading one byte too far would go
    // unnoticed there. This heap block ends exactly with the text.
    const auto exact = std::make_unique<char[]>(owned.size());
    std::copy(owned.begin(), owned.end(), exact.get());
    EXPECT_TRUE(ParseInto(std::string_view(exact.get(), owned.size()), "t.txt", points));
    ASSERT_EQ(points.size(), 1u);
  }
}

TEST(ParseSampleText, PlainDecimalsAreTheCorrectlyRoundedDoubles) {
  // Random plain decimals around the edges of the quick reading (15 to 20
  // significant digits, mantissas near 2^53, exponents near ±22, leading and
  // trailing zeros), against the C library's strtod as the oracle.
  std::mt19937_64 rng(20261214);
  // A count of 0 gives an empty string, which the callers below use for numbers without a whole
  // part or without added digits.
  const auto digits = [&](int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += static_cast<char>('0' + rng() % 10);
    return text;
  };
  std::string content;
  std::vector<std::string> fields;
  for (int i = 0; i < 30000; ++i) {
    std::string field = (rng() % 2) ? "-" : "";
    const int whole = static_cast<int>(rng() % 21);
    const int fraction = static_cast<int>(rng() % 21);
    // With no whole digits the field starts at the point, as in ".372"; only when both parts are
    // empty is a "0" put in, so that there is a number to read.
    field += whole == 0 && fraction == 0 ? "0" : digits(whole);
    if (fraction > 0) field += "." + digits(fraction);
    // This replaces the field, sign included. With one digit added, the longer stem runs from
    // 9007199254740990 to 9007199254740999, across 2^53: an added 3 gives 2^53 + 1, which no
    // double holds and which must be rounded.
    if (i % 7 == 0) field = (rng() % 2 ? "9007199254740" : "900719925474099") + digits(static_cast<int>(rng() % 5));
    // Exponents run from -30 to 30. Since i % 3 is 0 just for the first field of a line, they
    // occur in x alone.
    if (i % 3 == 0) field += (rng() % 2 ? "e" : "E") + std::to_string(static_cast<int>(rng() % 61) - 30);
    // This comes last and so replaces the exponent as well. The zeros in front and behind must not
    // count as significant digits that change the result.
    if (i % 11 == 0) field = "0.000" + digits(static_cast<int>(rng() % 18)) + "000";
    fields.push_back(field);
  }
  // 30000 fields make exactly 10000 lines, so none is left over; field f of point i is found again
  // below at i * 3 + f.
  for (std::size_t i = 0; i + 2 < fields.size(); i += 3) content += fields[i] + "\t" + fields[i + 1] + "\t" + fields[i + 2] + "\n";
  std::vector<SamplePoint> points;
  ASSERT_TRUE(ParseInto(content, "t.txt", points));
  ASSERT_EQ(points.size(), fields.size() / 3);
  for (std::size_t i = 0; i < points.size(); ++i) {
    const double read[3] = {points[i].X, points[i].Y, points[i].Value};
    for (int f = 0; f < 3; ++f) {
      const std::string& field = fields[i * 3 + static_cast<std::size_t>(f)];
      // Adding 0.0 turns the negative zero that strtod gives for "-0" into plain zero, the form
      // the reader returns.
      const double expected = std::strtod(field.c_str(), nullptr) + 0.0;
      ASSERT_EQ(read[f], expected) << field;
    }
  }
}

TEST(ParseSampleText, ALargeTextReadInTwoHalvesKeepsItsLineNumbers) {
  // 700,000 lines (8.4 MB) are read in two halves; notes and errors in
  // either half name the line of the whole file.
  const int lines = 700000;
  // An odd line must bring its own terminator, or it would run into the next line and shift the
  // numbers after it. The default second_odd_line of 0 matches nothing, because lines count from
  // 1.
  const auto text = [&](int odd_line, const std::string& odd, int second_odd_line = 0, const std::string& second_odd = {}) {
    std::string content;
    content.reserve(static_cast<std::size_t>(lines) * 20);
    for (int i = 1; i <= lines; ++i) {
      if (i == odd_line) content += odd;
      else if (i == second_odd_line) content += second_odd;
      else content += std::to_string(i) + ".5," + std::to_string(i % 97) + ",3\r\n";
    }
    return content;
  };
  std::vector<SamplePoint> points;
  Outcome<ReadResult> result = ParseInto(text(600000, "x,y,z\n"), "big.txt", points);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->Count, lines);
  ASSERT_EQ(points.size(), static_cast<std::size_t>(lines));
  EXPECT_EQ(result->NoNumberLines, 1);
  EXPECT_EQ(result->FirstNoNumberLine, 600000);
  ExpectPoint(points[599999], 0, 0, 0);
  ExpectPoint(points[599998], 599999.5, 599999 % 97, 3);
  ExpectPoint(points[600000], 600001.5, 600001 % 97, 3);
  ExpectPoint(points.back(), lines + 0.5, lines % 97, 3);

  // One line without a number falls in each half: the counts must add up to 2, and the smaller
  // line number must win.
  result = ParseInto(text(10, "\n", 650000, "abc\n"), "big.txt", points);
  EXPECT_EQ(result->NoNumberLines, 2);
  EXPECT_EQ(result->FirstNoNumberLine, 10) << "the first half's note comes first";

  // The same split on a small text gives the same points as one thread.
  const std::string mixed = "1,2,3\r\n\r4 5 6\nx,y,z\n7;8;9\r\n10,11,12";
  std::vector<SamplePoint> whole, halves;
  ASSERT_TRUE(ParseInto(mixed, "m.txt", whole));
  // The six lines end in CR LF, a bare CR, LF or nothing, so the cut has to respect each kind;
  // falling between a CR and its LF, it would produce one line too many.
  const Outcome<ReadResult> split = ParseInto(mixed, "m.txt", halves, 1);
  ASSERT_TRUE(split);
  EXPECT_EQ(split->Count, 6);
  EXPECT_EQ(split->NoNumberLines, 2);
  EXPECT_EQ(split->FirstNoNumberLine, 2);
  ASSERT_EQ(halves.size(), whole.size());
  for (std::size_t i = 0; i < whole.size(); ++i) ExpectPoint(halves[i], whole[i].X, whole[i].Y, whole[i].Value);

  const std::vector<SamplePoint> before = points;
  result = ParseInto(text(650000, "1,2,1e999\n"), "big.txt", points);
  EXPECT_FALSE(result);
  EXPECT_EQ(result.Problem, "\"big.txt\", line 650000: the number '1e999' is too large.");
  EXPECT_EQ(points.size(), before.size()) << "a failed read leaves the points as they were";
}

TEST(ParseSampleText, ListsTheLinesWithANumberBesideAFieldWithoutOne) {
  // Their points stay as the rules read them; the list says which fields held nothing.
  const std::string text = "1 2 3\n4 5 NA\n\nx 2020 y\n7,,9\n10 11 <0.5\n12 13\n14 15 16\n";
  // Both ways of reading must give the same list, so the gaps of the second half need their lines
  // shifted and must follow those of the first.
  for (const std::size_t split : {kParallelText, std::size_t{1}}) {
    SCOPED_TRACE(split);
    const Outcome<ReadResult> read = ParseSampleText(text, "g.txt", split);
    ASSERT_TRUE(read);
    ASSERT_EQ(read->Samples.size(), 8u);
    ExpectPoint(read->Samples.Points[1], 4, 5, 0);
    ExpectPoint(read->Samples.Points[3], 0, 2020, 0);
    EXPECT_EQ(read->NoNumberLines, 1);
    EXPECT_EQ(read->FirstNoNumberLine, 3);
    const std::vector<std::pair<std::int64_t, unsigned>> gaps = {{2, 4u}, {4, 5u}, {5, 2u}, {6, 4u}, {7, 4u}};
    ASSERT_EQ(read->Gaps.size(), gaps.size());
    for (std::size_t i = 0; i < gaps.size(); ++i) {
      EXPECT_EQ(read->Gaps[i].Line, gaps[i].first);
      EXPECT_EQ(read->Gaps[i].Fields, gaps[i].second);
    }
    // NA and the empty fields are missing; the rest is text, and named.
    ASSERT_EQ(read->GapTexts.size(), 3u);
    EXPECT_EQ(read->GapTexts[0].Line, 4);
    EXPECT_EQ(read->GapTexts[0].Field, 0);
    EXPECT_EQ(read->GapTexts[0].Text, "x");
    EXPECT_EQ(read->GapTexts[1].Field, 2);
    EXPECT_EQ(read->GapTexts[1].Text, "y");
    EXPECT_EQ(read->GapTexts[2].Line, 6);
    EXPECT_EQ(read->GapTexts[2].Text, "<0.5");
  }
}

TEST(ParseSampleText, LinesWithoutANumberAreReadAsTheOriginAndNamed) {
  const struct {
    std::string content;
    std::int64_t count;
    std::int64_t lines;
    const char* note;
  } cases[] = {
      {"1,2,3\n4,5,6\n", 2, 0, ""},
      {"x,y,zinc\n1,2,3\n", 2, 1, "Line 1 holds no number and was read as the point 0, 0, 0: \"x,y,zinc\"."},
      {"1,2,3\n\n4,5,6\n", 3, 1, "Line 2 is empty and was read as the point 0, 0, 0."},
      // A field with a number makes the line a point, even with text beside it.
      {"x,2,z\n", 1, 0, ""},
      // 0 is a number; "&H" without digits is not.
      {"0 0 0\n&H &O -\n", 2, 1, "Line 2 holds no number and was read as the point 0, 0, 0: \"&H &O -\"."},
      {"EASTING NORTHING ZN\n1 2 3\n# end\n", 3, 2,
       "2 lines hold no number and were read as the point 0, 0, 0; the first is line 1: \"EASTING NORTHING ZN\"."},
      // Control bytes are shown as '?', and only the first 40 characters.
      {std::string("\x7f" "ELF\x02\x01\x01\x00\x00", 9) + "\n", 1, 1,
       "Line 1 holds no number and was read as the point 0, 0, 0: \"?ELF?????\"."},
      {std::string(50, 'a') + "\n", 1, 1,
       "Line 1 holds no number and was read as the point 0, 0, 0: \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\"."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    std::vector<SamplePoint> points;
    const Outcome<ReadResult> result = ParseInto(c.content, "t.txt", points);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->Count, c.count);
    // Lines without a number are still part of Count: the text with a heading and "# end" has 3
    // points, 2 of them read from such lines.
    EXPECT_EQ(result->NoNumberLines, c.lines);
    // The note is empty when there is nothing to tell, quotes the line or calls it empty when
    // there is one, and from two on gives the number and quotes the first.
    EXPECT_EQ(NoNumberNote(*result), c.note);
  }
}

TEST(ReadSampleFile, ReadsTheWholeFileOrSaysWhyNot) {
  TempDir dir;
  const std::string good = dir.Write("good.txt", "5\t6\t7\r\n8\t9\t10\r\n");
  Outcome<ReadResult> result = ReadSampleFile(good);
  ASSERT_TRUE(result) << result.Problem;
  EXPECT_EQ(result->Count, 2);
  ASSERT_EQ(result->Samples.size(), 2u);
  ExpectPoint(result->Samples.Points[1], 8, 9, 10);
  EXPECT_EQ(result->Samples.LineOf(1), 2);

  const std::string bad = dir.Write("bad.txt", "1 2 3\n1 2 -1e400\n");
  // A number too far below zero is refused just like one too far above, and the message keeps its
  // sign.
  result = ReadSampleFile(bad);
  EXPECT_FALSE(result);
  EXPECT_EQ(result.Problem, "\"" + bad + "\", line 2: the number '-1e400' is too large.");

  // An empty file is a successful read of no points, not an error.
  result = ReadSampleFile(dir.Write("empty.txt", ""));
  EXPECT_TRUE(result);
  EXPECT_EQ(result->Count, 0);
  EXPECT_TRUE(result->Samples.empty());

  const std::string missing = (dir.Path() / "missing.txt").string();
  result = ReadSampleFile(missing);
  EXPECT_FALSE(result);
  EXPECT_EQ(result.Problem, "Cannot open \"" + missing + "\": No such file or directory.");
  result = ReadSampleFile(dir.Path().string());
  EXPECT_FALSE(result);
  EXPECT_EQ(result.Problem, "Cannot open \"" + dir.Path().string() + "\": it is a folder, not a file.");
}

// A file that is shorter or longer than it was when it was opened has
// changed while it was read: taking it would cut its last number.
TEST(ReadOpenFile, AFileThatChangedWhileItWasReadIsRefused) {
  std::string text = "1,2,3\n4,5,6\n";
  const struct {
    std::int64_t expected;
    bool ok;
    const char* problem;
  } cases[] = {
      {12, true, ""},
      {-1, true, ""},  // a pipe: no size to compare
      {20, false, "\"f.txt\" changed while it was read (20 bytes when opened, 12 read). Open it again once it is complete."},
      {9, false, "\"f.txt\" changed while it was read (9 bytes when opened, more read). Open it again once it is complete."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    // The stream reads from the string, always 12 bytes, so a file that shrank or grew is imitated
    // by varying the expected size alone: 20 is too many, and 9 leaves bytes over.
    std::FILE* file = fmemopen(text.data(), text.size(), "rb");
    ASSERT_NE(file, nullptr);
    const Outcome<FileBytes> bytes = ReadOpenFile(file, "f.txt", c.expected);
    // ReadOpenFile leaves the stream open, so closing it is up to the caller. The bytes are looked
    // at only afterwards and must not depend on the stream.
    std::fclose(file);
    EXPECT_EQ(static_cast<bool>(bytes), c.ok);
    EXPECT_EQ(bytes.Problem, c.problem);
    if (bytes) {
      EXPECT_EQ(bytes->View(), text);
    }
  }
}

TEST(ParseSampleText, RefusesATextWhosePointsWouldNotFitTheMemoryLimit) {
  // A file of blank lines: every line is a point of 24 bytes.
  const std::string blank(100000, '\n');
  // 100,000 points of 24 bytes are exactly 2,400,000, so a need equal to the limit is still
  // accepted, and the text itself is not counted.
  EXPECT_TRUE(ParseSampleText(blank, "b.txt", kParallelText, 2400000));
  const Outcome<ReadResult> refused = ParseSampleText(blank, "b.txt", kParallelText, 2000000);
  EXPECT_FALSE(refused);
  EXPECT_EQ(refused.Problem, "\"b.txt\" has 100,000 lines; as many points would need 2.4 MB, more than the 2 MB a file may take.");
}

TEST(ReadSampleFile, LoadsAMillionLines) {
  TempDir dir;
  std::string content;
  // A line takes at most 10 bytes, as in "999,999,6" and its LF, so the string does not have to
  // grow in the loop.
  content.reserve(16'000'000);
  for (int i = 0; i < 1'000'000; ++i) {
    content += std::to_string(i % 1000) + "," + std::to_string(i / 1000) + "," + std::to_string(i % 7) + "\n";
  }
  const Outcome<ReadResult> result = ReadSampleFile(dir.Write("big.txt", content));
  ASSERT_TRUE(result) << result.Problem;
  EXPECT_EQ(result->Count, 1'000'000);
  // The last i is 999,999, which gives 999 and 999 for x and y; finding it at the end shows that
  // no line was lost or added before it.
  ExpectPoint(result->Samples.Points.back(), 999, 999, 999'999 % 7);
}

TEST(SortedByX, SortsAscendingKeepsTiesInFileOrderAndCarriesTheLines) {
  SampleSet samples;
  samples.Points = {{5, 0, 0}, {1, 0, 1}, {4, 0, 0}, {1, 0, 2}, {3, 0, 0}};
  const SampleSet sorted = SortedByX(samples);
  const double xs[] = {1, 1, 3, 4, 5};
  const std::int64_t lines[] = {2, 4, 5, 3, 1};
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(sorted.Points[i].X, xs[i]);
    EXPECT_EQ(sorted.LineOf(i), lines[i]);
  }
  // The values 1 and 2 tell the two points with equal x apart; an unstable sort could swap them.
  EXPECT_EQ(sorted.Points[0].Value, 1);
  EXPECT_EQ(sorted.Points[1].Value, 2);
  EXPECT_TRUE(SortedByX(SampleSet{}).empty());
}

}  // namespace
}  // namespace kardelo
