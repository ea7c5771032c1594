/*
 * Checks how a typed list of file lines becomes sorted, merged ranges, and how those ranges take
 * points out of a sample set. Text goes through the parser and back to text, and bad text must
 * give a message that quotes the item at fault. The exclusion tests then feed parsed selections to
 * ExcludeLines and follow the kept points into the variogram, which must equal that of a file
 * written without those lines.
 */
#include "core/reading/LineSelection.h"

#include <gtest/gtest.h>

#include "core/reading/SampleReader.h"
#include "core/engine/Variogram.h"
#include "tests/support/TempFolder.h"

namespace kardelo {
namespace {

TEST(ParseLineSelection, ReadsListsAndRanges) {
  struct Case {
    const char* text;
    std::vector<LineRange> ranges;
    const char* written;
  } cases[] = {
      {"3,17,42-45", {{3, 3}, {17, 17}, {42, 45}}, "3,17,42-45"},
      {" 17 , 3 ", {{3, 3}, {17, 17}}, "3,17"},
      {"4-4", {{4, 4}}, "4"},
      {"1-3,2-6,9", {{1, 6}, {9, 9}}, "1-6,9"},
      {"5,4,6", {{4, 6}}, "4-6"},
      {"007", {{7, 7}}, "7"},
      {"9007199254740992", {{9007199254740992, 9007199254740992}}, "9007199254740992"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Outcome<LineSelection> selection = ParseLineSelection(c.text);
    ASSERT_TRUE(selection) << selection.Problem;
    EXPECT_EQ(selection->Ranges, c.ranges);
    EXPECT_EQ(LineSelectionText(*selection), c.written);
  }
}

TEST(ParseLineSelection, RefusesBadTextNamingTheItem) {
  struct Case {
    const char* text;
    const char* problem;
  } cases[] = {
      {"", "No line numbers were given (for example 3,17,42-45)."},
      {"  ", "No line numbers were given (for example 3,17,42-45)."},
      {"3,,4", "The list of lines has an empty item between two commas or at an end."},
      {"3,", "The list of lines has an empty item between two commas or at an end."},
      {"0", "'0' names line 0: file lines are numbered from 1."},
      {"0-4", "'0-4' names line 0: file lines are numbered from 1."},
      {"45-42", "The range '45-42' runs backwards: write it 42-45."},
      {"abc", "'abc' is not a line number or a range of lines such as 42-45."},
      {"-3", "'-3' is not a line number or a range of lines such as 42-45."},
      {"3-", "'3-' is not a line number or a range of lines such as 42-45."},
      {"1-2-3", "'1-2-3' is not a line number or a range of lines such as 42-45."},
      {"1.5", "'1.5' is not a line number or a range of lines such as 42-45."},
      {"1e3", "'1e3' is not a line number or a range of lines such as 42-45."},
      {"3 4", "'3 4' is not a line number or a range of lines such as 42-45."},
      {"9007199254740993", "Line 9007199254740993 in '9007199254740993' is beyond any file."},
      {"1-99999999999999999999", "Line 99999999999999999999 in '1-99999999999999999999' is beyond any file."},
  };
  // The 20-digit line number does not fit a 64-bit integer, so it has to be caught before or
  // during conversion; the message still shows all its digits.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Outcome<LineSelection> selection = ParseLineSelection(c.text);
    EXPECT_FALSE(selection);
    EXPECT_EQ(selection.Problem, c.problem);
  }
}

TEST(LineSelection, ContainsAndCount) {
  const LineSelection selection = *ParseLineSelection("3,17,42-45");
  // 43 lies inside a range without being an end of it, while 41 and 46 are the nearest lines
  // outside.
  for (const std::int64_t line : {3, 17, 42, 43, 45}) EXPECT_TRUE(selection.Contains(line)) << line;
  for (const std::int64_t line : {1, 2, 4, 16, 18, 41, 46}) EXPECT_FALSE(selection.Contains(line)) << line;
  EXPECT_EQ(selection.Count(), 6);
  // SelectLines takes line numbers in no order and with repeats: the second 3 adds nothing, and 3,
  // 4, 5 close up into one range.
  EXPECT_EQ(SelectLines({9, 3, 4, 3, 5}), *ParseLineSelection("3-5,9"));
}

// Rows of a survey with a planted extreme value on line 5.
std::string SurveyLine(int line) {
  const double value = line == 5 ? 900.0 : (line * 37 % 11) + 0.25 * line;
  return std::to_string(line * 13 % 17) + " " + std::to_string(line * 7 % 19) + " " + std::to_string(value) + "\n";
}

TEST(ExcludeLines, TheAnalysisWithoutSomeLinesIsThatOfTheFileWithoutThem) {
  testing::TempFolder folder;
  std::string whole, reduced;
  // The survey has 24 lines: 5 and 9-11 can be excluded, while 30-32 lie past its end and must be
  // reported as missing.
  const LineSelection excluded = *ParseLineSelection("5,9-11,30-32");
  for (int line = 1; line <= 24; ++line) {
    whole += SurveyLine(line);
    if (!excluded.Contains(line)) reduced += SurveyLine(line);
  }
  const Outcome<ReadResult> read_whole = ReadSampleFile(folder.Write("whole.txt", whole));
  const Outcome<ReadResult> read_reduced = ReadSampleFile(folder.Write("reduced.txt", reduced));
  ASSERT_TRUE(read_whole && read_reduced);

  const MaskedSamples masked = ExcludeLines(read_whole->Samples, excluded);
  EXPECT_EQ(LineSelectionText(masked.Excluded), "5,9-11");
  EXPECT_EQ(LineSelectionText(masked.Missing), "30-32");
  ASSERT_EQ(masked.Kept.size(), 20u);
  EXPECT_EQ(masked.Kept.LineOf(3), 4);
  EXPECT_EQ(masked.Kept.LineOf(4), 6);
  EXPECT_EQ(masked.Kept.LineOf(7), 12);

  const BinGrid grid = MakeBinGrid(3.0, AdjustBinSettings(3.0, 15.0));
  VariogramOptions options;
  options.Azimuths = {0.0, 90.0};
  const Outcome<Variogram> of_masked = CalculateVariogram(masked.Kept.Points, grid, options);
  const Outcome<Variogram> of_reduced = CalculateVariogram(read_reduced->Samples.Points, grid, options);
  ASSERT_TRUE(of_masked && of_reduced);
  // The semivariances are compared exactly: both sets hold the same points in the same order, so
  // the sums should round alike.
  for (std::size_t k = 1; k < of_masked->Bins.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(of_masked->Bins[k].PairCount, of_reduced->Bins[k].PairCount);
    EXPECT_EQ(of_masked->Bins[k].Semivariance, of_reduced->Bins[k].Semivariance);
    for (std::size_t d = 0; d < 2; ++d) EXPECT_EQ(of_masked->Directions[d].Bins[k].Semivariance, of_reduced->Directions[d].Bins[k].Semivariance);
  }
}

TEST(ExcludeLines, MissingLinesAreThoseThatHoldNoPoint) {
  SampleSet samples;
  // The four points can stay at their defaults, because this test looks at line numbers and counts
  // alone.
  samples.Points.resize(4);
  samples.Lines = {2, 3, 7, 8};  // lines 1 and 4-6 held no point
  struct Case {
    const char* asked;
    const char* excluded;
    const char* missing;
  } cases[] = {
      {"1-10", "2-3,7-8", "1,4-6,9-10"},
      {"3-7", "3,7", "4-6"},
      {"2,8", "2,8", ""},
      {"5", "", "5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asked);
    const MaskedSamples masked = ExcludeLines(samples, *ParseLineSelection(c.asked));
    EXPECT_EQ(LineSelectionText(masked.Excluded), c.excluded);
    EXPECT_EQ(LineSelectionText(masked.Missing), c.missing);
    EXPECT_EQ(static_cast<std::int64_t>(masked.Kept.size()) + masked.Excluded.Count(), 4);
  }
}

}  // namespace
}  // namespace kardelo
