/*
 * Checks how numbers become text and how an axis gets its top and its number pattern. Tables of
 * values and expected texts cover the patterns, the exchangeable separators, infinite and NaN
 * values, and the digits shown in tables. NiceCeiling is tested by itself up to both ends of the
 * double range and then together with the pattern choice, since axis labels are fractions of the
 * top it returns.
 */
#include "core/formats/NumberFormat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kardelo {
namespace {

struct FormatCase {
  double value;
  std::string pattern;
  std::string expected;
};

TEST(FormatNumber, EveryPattern) {
  // Halves round away from zero, so 2.5 gives 3 and -2.5 gives -3, while -0.4 gives 0 without a
  // sign. A carry must run on into the grouping and the exponent: 999.5 becomes 1,000 and 9.996
  // becomes 1.00E+01.
  const FormatCase cases[] = {
      {1234.5678, "#,##0", "1,235"},
      {1234.5678, "Standard", "1,234.57"},
      {1234.5678, "0.000", "1234.568"},
      {1234.5678, "Scientific", "1.23E+03"},
      {1234.5678, "", "1234.5678"},
      {2.5, "#,##0", "3"},
      {-2.5, "#,##0", "-3"},
      {0, "#,##0", "0"},
      {-0.4, "#,##0", "0"},
      {0.5, "#,##0", "1"},
      {1234567, "#,##0", "1,234,567"},
      {999.5, "#,##0", "1,000"},
      {-1234567.891, "Standard", "-1,234,567.89"},
      {0.125, "Standard", "0.13"},
      {0.005, "Standard", "0.01"},
      {0, "Standard", "0.00"},
      {12, "0.000", "12.000"},
      {0.0005, "0.000", "0.001"},
      {1e6, "0.000", "1000000.000"},
      {0.0004, "Scientific", "4.00E-04"},
      {9.996, "Scientific", "1.00E+01"},
      {0, "Scientific", "0.00E+00"},
      {-0.05, "Scientific", "-5.00E-02"},
      {1.5e-120, "Scientific", "1.50E-120"},
      {0.5, "", "0.5"},
      {-0.25, "", "-0.25"},
      {100, "", "100"},
      {1e15, "", "1E+15"},
      {123456789012345, "", "123456789012345"},
      {0.0001, "", "0.0001"},
      {0.00001, "", "1E-05"},
      {1.0 / 3.0, "", "0.333333333333333"},
      {1.25 / 1440.0 + 1e-9, "n:ss", "1:15"},
      {0, "n:ss", "0:00"},
      {65.0 / 1440.0, "n:ss", "5:00"},  // 65 minutes: 5 minutes of the hour
      {45.0 / 86400.0, "n:ss", "0:45"},
      {45000.0, "Short Date", "2023-03-15"},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.value << " with '" << c.pattern << "'");
    EXPECT_EQ(FormatNumber(c.value, PatternFromName(c.pattern)), c.expected);
    // The name must survive the way to the pattern and back, the empty name of the general pattern
    // included.
    EXPECT_EQ(PatternName(PatternFromName(c.pattern)), c.pattern);
  }
}

TEST(FormatNumber, SeparatorsAreInjectable) {
  NumberSymbols german;
  german.DecimalPoint = ",";
  german.ThousandsSeparator = ".";
  EXPECT_EQ(FormatNumber(1234.5678, NumberPattern::Standard, german), "1.234,57");
  EXPECT_EQ(FormatNumber(1234.5678, NumberPattern::Whole, german), "1.235");
  EXPECT_EQ(FormatNumber(1234.5678, NumberPattern::ThreeDecimals, german), "1234,568");
  EXPECT_EQ(FormatNumber(1234.5678, NumberPattern::Scientific, german), "1,23E+03");
  EXPECT_EQ(FormatNumber(0.5, NumberPattern::General, german), "0,5");
  // The date form is a function among the symbols, so a caller can replace it whole; this one
  // ignores its argument to show that it is the one called.
  german.ShortDate = [](double) { return "13.12.26"; };
  EXPECT_EQ(FormatNumber(46000, NumberPattern::ShortDate, german), "13.12.26");
}

TEST(FormatNumber, TextValuesAreReadAsNumbers) {
  EXPECT_EQ(FormatNumberText("1234.5", NumberPattern::Whole), "1,235");
  EXPECT_EQ(FormatNumberText("abc", NumberPattern::Standard), "0.00");
}

TEST(FormatNumber, NonFiniteValuesGiveAText) {
  EXPECT_EQ(FormatNumber(std::numeric_limits<double>::infinity(), NumberPattern::Whole), "Infinity");
  EXPECT_EQ(FormatNumber(std::nan(""), NumberPattern::Standard), "NaN");
  // Minutes and seconds have no text for infinity and fall back to 0:00, unlike the other patterns
  // tested here.
  EXPECT_EQ(FormatNumber(std::numeric_limits<double>::infinity(), NumberPattern::MinutesSeconds), "0:00");
}

// The blank stands where a minus sign would be, so positive and negative numbers line up. Negative
// zero counts as zero and gets the blank.
TEST(NumberText, LeadingBlankAndNoZeroBeforeThePoint) {
  const std::pair<double, std::string> cases[] = {
      {10, " 10"}, {0.5, " .5"}, {-0.25, "-.25"}, {-3, "-3"},   {0, " 0"},          {2.5, " 2.5"},
      {0.25, " .25"}, {100, " 100"}, {-0.0, " 0"}, {1e-5, " 1E-05"}, {12.5, " 12.5"}, {1.0 / 3, " .333333333333333"},
  };
  for (const auto& [value, expected] : cases) {
    SCOPED_TRACE(value);
    EXPECT_EQ(NumberText(value), expected);
  }
}

// The result lies above the value even when that has one digit already: 100 gives 200. 9.99 gives
// 10, but 9.996, which is 10.0 at three significant digits, is treated as 10 and gives 20.
TEST(NiceCeiling, NextValueWithOneSignificantDigit) {
  const std::pair<double, double> cases[] = {
      {123, 200}, {100, 200}, {987, 1000}, {0.05, 0.06}, {9.99, 10}, {9.996, 20},
      {0, 1},     {95, 100},  {0.0004, 0.0005}, {1e20, 2e20}, {150, 200},
  };
  for (const auto& [value, expected] : cases) {
    SCOPED_TRACE(value);
    EXPECT_EQ(NiceCeiling(value), expected);
  }
}

TEST(NiceCeiling, HoldsAtBothEndsOfTheDoubleRange) {
  // Expected values are the decimal literals themselves: the nearest double
  // to 6E-309 (subnormal) and so on.
  const std::pair<double, double> cases[] = {
      {5e-309, 6e-309},  {5.5e-311, 6e-311}, {1e-320, 2e-320}, {2.2250738585072014e-308, 3e-308},
      {9.5e307, 1e308},  {1e-155, 2e-155},   {1.5e300, 2e300},
  };
  for (const auto& [value, expected] : cases) {
    SCOPED_TRACE(value);
    EXPECT_EQ(NiceCeiling(value), expected);
    EXPECT_GT(NiceCeiling(value), value);
  }
  // No one-digit value above 1e308 is a double: the top is the largest one.
  EXPECT_EQ(NiceCeiling(1e308), std::numeric_limits<double>::max());
  EXPECT_EQ(NiceCeiling(std::numeric_limits<double>::max()), std::numeric_limits<double>::max());
  // The smallest double is about 4.94E-324 and 5E-324 reads as that same double, so here the
  // result equals the value and cannot lie above it.
  EXPECT_EQ(NiceCeiling(std::numeric_limits<double>::denorm_min()), std::numeric_limits<double>::denorm_min());
}

TEST(ChooseNumberFormats, FollowsTheAxisTop) {
  const struct {
    double max;
    const char* gamma;
    const char* axis;
  } cases[] = {
      {0, "Standard", "Standard"},   {95, "#,##0", "#,##0"},         {150, "#,##0", "#,##0"},
      {12, "Standard", "#,##0"},     {9.99, "Standard", "#,##0"},    {5, "Standard", "Standard"},
      {0.5, "0.000", "0.000"},       {0.05, "Scientific", "Scientific"}, {0.0004, "Scientific", "Scientific"},
  };
  // The pattern goes by the rounded top: 9.99 has the top 10 and gets whole numbers on the axis
  // like 12, while 5 has the top 6 and keeps two decimals.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.max);
    const NumberFormats formats = ChooseNumberFormats(c.max);
    EXPECT_EQ(PatternName(formats.Gamma), c.gamma);
    EXPECT_EQ(PatternName(formats.Axis), c.axis);
  }
  // The top for 0.0004 is 0.0005, so its tenths are 0.00005 and 0.0001; they must print without
  // rounding noise.
  EXPECT_EQ(FormatNumber(NiceCeiling(0.0004) * 1 / 10, NumberPattern::Scientific), "5.00E-05");
  EXPECT_EQ(FormatNumber(NiceCeiling(0.0004) * 2 / 10, NumberPattern::Scientific), "1.00E-04");
}

// A table's h and γ keep at least three significant digits whatever the
// bin width or the pattern, while whole numbers and values in the hundreds
// look as the pattern writes them.
TEST(TableNumbers, AtLeastThreeSignificantDigitsWithoutPaddingWholeNumbers) {
  // A step of 0.2 calls for one decimal, which 2.0 and 0.3 fill exactly. 1.9234 and 0.29999 do not
  // fit in it and get three significant digits, 1.92 and 0.300.
  const struct {
    double value, step;
    const char* expected;
  } distances[] = {
      {0.085, 0.2, "0.085"},    // km: the mean of a first bin, not "0.1"
      {0.126, 0.2, "0.126"},    {1.9234, 0.2, "1.92"},   {2.0, 0.2, "2.0"},
      {0.29999, 0.2, "0.300"},  {0.3, 0.2, "0.3"},
      {23.31, 37, "23.3"},      {15.0, 10, "15"},        {512.37, 10, "512"},
      {25213, 40000, "25,213"}, {0.1575, 0.25, "0.158"}, {0.0, 0.2, "0.0"},
      {1e-7, 1e-7, "0.0000001"},
  };
  for (const auto& c : distances) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(DistanceText(c.value, c.step), c.expected);
  }
  // The whole-number pattern leaves 10 alone but shows 45.67 as 45.7, since 46 would have only two
  // significant digits. Where the pattern gives three or more, as for 1234.5, it decides.
  const struct {
    double value;
    NumberPattern pattern;
    const char* expected;
  } gammas[] = {
      {0.5234, NumberPattern::Standard, "0.523"},  // directions raised the top past 1: still three digits
      {1.5, NumberPattern::Standard, "1.50"},      {0.085, NumberPattern::Standard, "0.085"},
      {10, NumberPattern::Whole, "10"},            {45.67, NumberPattern::Whole, "45.7"},
      {1234.5, NumberPattern::Whole, "1,235"},     {0.0123, NumberPattern::ThreeDecimals, "0.0123"},
      {1234.5678, NumberPattern::ThreeDecimals, "1234.568"},
      {0.0123, NumberPattern::Scientific, "1.23E-02"},
  };
  for (const auto& c : gammas) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(SemivarianceText(c.value, c.pattern), c.expected);
  }
  NumberSymbols german;
  german.DecimalPoint = ",";
  german.ThousandsSeparator = ".";
  // Three digits are a minimum: the step of 0.25 asks for two decimals, so six digits are shown.
  EXPECT_EQ(DistanceText(1234.25, 0.25, german), "1.234,25");
  EXPECT_EQ(SemivarianceText(0.085, NumberPattern::Standard, german), "0,085");
}

}  // namespace
}  // namespace kardelo
