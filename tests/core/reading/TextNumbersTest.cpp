/*
 * Pins down how a number is read from the start of a text, and how a text is searched for a
 * delimiter and trimmed of spaces. LeadingNumber gives 0 alike for a real zero, for text without a
 * number and for a number too large for a double. ReadLeadingNumber tells these apart through
 * Found and OutOfRange, so the tests check the flags beside the value.
 */
#include "core/reading/TextNumbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace kardelo {
namespace {

struct LeadingCase {
  std::string text;
  double expected;
};

TEST(LeadingNumber, ReadsTheNumberAtTheStart) {
  const LeadingCase cases[] = {
      {"", 0},
      {"abc", 0},
      {"10", 10},
      {"  10  ", 10},
      {"1 000", 1000},
      {"2\t0\n3", 203},
      {"-2.5", -2.5},
      {"+4", 4},
      {".5", 0.5},
      {"5.", 5},
      {"1e3", 1000},
      {"1E-2", 0.01},
      {"-2.5D1", -25},
      {"2.5d+1", 25},
      {"1e", 1},
      {"1e+", 1},
      {"7x", 7},
      {"3.4.5", 3.4},
      {"1,5", 1},
      {"+-5", 0},
      {"-", 0},
      {".", 0},
      {"&H1F", 31},
      {"&hff", 255},
      {"&O17", 15},
      {"&o8", 0},
      {"&H", 0},
      {"&12", 0},
      {"0.000000000000000000000000000000000123", 1.23e-34},
      {"123456789012345678901234567890", 1.2345678901234568e29},
      {"1e-999", 0},
      {"0e999", 0},
  };
  for (const LeadingCase& c : cases) {
    SCOPED_TRACE("text '" + c.text + "'");
    EXPECT_EQ(LeadingNumber(c.text), c.expected);
  }
}

TEST(LeadingNumber, NegativeZeroReadsAsPlainZero) {
  // -0.0 == 0.0 holds, so EXPECT_EQ would let a negative zero pass; only the sign bit shows it.
  EXPECT_FALSE(std::signbit(LeadingNumber("-0")));
  EXPECT_FALSE(std::signbit(LeadingNumber("-0.0e5")));
}

TEST(LeadingNumber, RoundsLongDigitRunsCorrectly) {
  // 0.1 followed by a thousand zeros and a 1 is still nearest to 0.1.
  const std::string long_fraction = "0.1" + std::string(1000, '0') + "1";
  // Exact equality on purpose: a result one rounding step away from the nearest double must fail.
  EXPECT_EQ(LeadingNumber(long_fraction), 0.1);
  const std::string long_integer = "1" + std::string(300, '0');
  EXPECT_EQ(LeadingNumber(long_integer), 1e300);
}

TEST(ReadLeadingNumber, FoundTellsANumberFromText) {
  for (const char* text : {"0", "-0", "0.000", "1e-999", "1e999", "&H0", "&O7", " 5x", ".5", "0e5"}) {
    SCOPED_TRACE(text);
    EXPECT_TRUE(ReadLeadingNumber(text).Found);
  }
  for (const char* text : {"", "x", "-", "+.", ".", "e5", "&H", "&Hg", "&X1", "zinc"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(ReadLeadingNumber(text).Found);
    EXPECT_EQ(ReadLeadingNumber(text).Value, 0.0);
  }
}

TEST(ReadLeadingNumber, FlagsNumbersBeyondTheDoubleRange) {
  // 300 hex digits F make 16^300 - 1, just under 2^1200, while doubles end below 2^1024.
  const std::string cases[] = {"1e999", "-1e309", "1" + std::string(400, '0'), "1e99999999999999999999", "&H" + std::string(300, 'F')};
  for (const std::string& text : cases) {
    SCOPED_TRACE(text.substr(0, 30));
    const NumberReading reading = ReadLeadingNumber(text);
    EXPECT_TRUE(reading.OutOfRange);
    EXPECT_EQ(reading.Value, 0.0);
    EXPECT_EQ(LeadingNumber(text), 0.0);
  }
  EXPECT_FALSE(ReadLeadingNumber("1.7976931348623157e308").OutOfRange);
  // Too small is not out of range: an underflow reads as a found 0.
  EXPECT_FALSE(ReadLeadingNumber("1e-400").OutOfRange);
}

TEST(FindDelimiter, FindsTheFirstTabSpaceCommaOrSemicolon) {
  // Positions count from 1, and a text without a delimiter gives its length plus 1: "abc" gives 4,
  // "12 ,3" gives 3 for the space before the comma.
  const std::pair<std::string, std::size_t> cases[] = {
      {"", 1}, {"abc", 4}, {"1,2", 2}, {"1;2", 2}, {"1\t2", 2}, {"1 2", 2}, {"12 ,3", 3}, {",", 1},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(FindDelimiter(text), expected);
  }
}

TEST(Trim, RemovesOnlySpacesFromBothEnds) {
  EXPECT_EQ(Trim("  a b  "), "a b");
  EXPECT_EQ(Trim("\ta\t"), "\ta\t");
  EXPECT_EQ(Trim("    "), "");
  EXPECT_EQ(Trim(""), "");
}

}  // namespace
}  // namespace kardelo
