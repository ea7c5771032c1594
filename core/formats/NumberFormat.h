#pragma once
// Number-to-text conversions of the table, the axes, the prompts and the
// report, and the scaling of the semivariance axis.

#include <functional>
#include <string>
#include <string_view>


namespace kardelo {

// The patterns of FormatNumber; their names ("#,##0", "Standard", ...) are
// for display and files only.
enum class NumberPattern { General, Whole, Standard, ThreeDecimals, Scientific, ShortDate, MinutesSeconds };

// The separators FormatNumber uses; the user-interface layer passes the
// user's locale. NumberText and LeadingNumber always use ".".
struct NumberSymbols {
  std::string DecimalPoint = ".";
  std::string ThousandsSeparator = ",";
  // Formats a date-time given in days since 1899-12-30 for "Short Date".
  // When unset the date is written as yyyy-mm-dd.
  std::function<std::string(double days)> ShortDate;
};

// Formats `value` by one of the patterns:
//   "#,##0"       whole number, halves away from zero, thousands separators ("1,235")
//   "Standard"    thousands separators and two decimals ("1,234.57")
//   "0.000"       three decimals, no separators ("1234.568")
//   "Scientific"  d.ddE+XX, at least two exponent digits ("1.23E+03")
//   "" (General)  general form: 15 significant digits, trailing zeros dropped,
//                 exponent form below 1E-4 and from 1E+15 ("1234.5678", "0.5")
//   "Short Date"  the date of a day count (see NumberSymbols::ShortDate)
//   "n:ss"        minutes of the hour and two-digit seconds of a time in days
// Decimal rounding is done on the shortest decimal form of the double, so
// 0.125 with two decimals is "0.13".
// A zero result never carries a minus sign.
std::string FormatNumber(double value, NumberPattern pattern, const NumberSymbols& symbols = {});

// As above for a value given as text: the text is read with LeadingNumber first.
std::string FormatNumberText(std::string_view value, NumberPattern pattern, const NumberSymbols& symbols = {});

// The name of a pattern as above ("" for General), and the pattern of a
// name (General for an unknown one).
std::string_view PatternName(NumberPattern pattern);
NumberPattern PatternFromName(std::string_view name);

// `value` with at most `digits` significant digits, "." as decimal point,
// exponent form where shorter ("243.282", "1.5e+12").
std::string SignificantText(double value, int digits);

// General form with "." as decimal point, one leading blank for zero and
// positive values, a minus sign for negative ones, and no zero before the
// point of a fraction: " 10", " .5", "-.25", "-3".
std::string NumberText(double value);

// The most decimals FixedText writes.
inline constexpr int kMostDecimals = 15;

// The decimals distances need when they are multiples of `step` (a bin
// width): those of the shortest decimal form of `step`: 0.2 -> 1,
// 0.25 -> 2, 37 -> 0, 1e-7 -> 7; at most kMostDecimals.
int DecimalsFor(double step);

// `value` with exactly `decimals` decimals (halves away from zero),
// thousands separators and a zero before the point: "0.2", "1,234.50".
std::string FormatFixed(double value, int decimals, const NumberSymbols& symbols = {});

// `value` with at least `decimals` decimals and at least `significant`
// significant digits (more decimals where the value is small), but no
// more decimals than the value itself has beyond `decimals`; thousands
// separators: (0.085, 1, 3) -> "0.085", (0.29999, 1, 3) -> "0.300",
// (23.31, 0, 3) -> "23.3", (15, 0, 3) -> "15", (25213, 0, 3) -> "25,213",
// (1.5, 2, 3) -> "1.50".
std::string FormatDigits(double value, int decimals, int significant, const NumberSymbols& symbols = {});

// A table's number: a distance (h) with the decimals of `step` (the bin
// width), a semivariance in `pattern`, either with at least three
// significant digits, so that neighbouring bins are told apart.
std::string DistanceText(double value, double step, const NumberSymbols& symbols = {});
std::string SemivarianceText(double value, NumberPattern pattern, const NumberSymbols& symbols = {});

// General form with "." as decimal point, one leading blank for zero and
// positive values, a minus sign for negative ones, and a zero before the
// point of a fraction: " 10", " 0.2", "-0.25". The distances of the prompts,
// the confirmation and the x axis.
std::string LengthText(double value);

// The next value above `value` (>= 0) with one significant digit, taken from
// its "Scientific" text: 123 -> 200, 100 -> 200, 9.996 -> 20, 0 -> 1.
// Holds over the whole range of doubles: 5E-309 -> 6E-309 (subnormal), and
// above 1E+308, where no such value exists, the largest double. At the
// smallest subnormals the result may equal `value` (the nearest double).
double NiceCeiling(double value);

// The patterns of the table's semivariances and of the y-axis labels for
// a largest semivariance, from its NiceCeiling.
struct NumberFormats {
  NumberPattern Gamma;
  NumberPattern Axis;
};
NumberFormats ChooseNumberFormats(double maxSemivariance);

}  // namespace kardelo
