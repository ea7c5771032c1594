/*
 * Turns doubles into the text of tables, axes and files, and derives the top of the semivariance
 * axis from such text. FormatNumber picks one writer by pattern. The fixed and scientific writers
 * share a path: ShortestDecimal yields the digits, RoundToDigits rounds them as characters, and
 * the writer then places point, separators and sign. FormatDigits first settles how many decimals
 * a value needs and then joins that path; DistanceText and three patterns of SemivarianceText go
 * through it. NiceCeiling works backwards, from the scientific text to a number, and
 * ChooseNumberFormats selects patterns from its result.
 */
#include "core/formats/NumberFormat.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <utility>

#include "core/reading/TextNumbers.h"

namespace kardelo {
namespace {

// The shortest decimal digits that read back as the double: |value| =
// 0.<Digits> x 10^Order. Digits is empty for zero.
struct Decimal {
  std::string Digits;
  int Order = 0;
};

// The magnitude must be finite and not negative: the parse below relies on an 'e' in the text,
// which infinity and NaN do not have. The callers send those values to General or return before
// they get here.
Decimal ShortestDecimal(double magnitude) {
  Decimal result;
  if (magnitude == 0.0) return result;
  std::array<char, 64> buffer{};
  // Without a precision argument to_chars writes the fewest digits that read back as the same
  // double, at most 17, so the buffer is ample.
  const auto [end, ec] =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), magnitude, std::chars_format::scientific);
  (void)ec;
  const std::string_view text(buffer.data(), static_cast<std::size_t>(end - buffer.data()));
  const std::size_t e = text.find('e');
  for (char c : text.substr(0, e)) {
    if (c != '.') result.Digits.push_back(c);
  }
  int exponent = 0;
  // from_chars accepts a minus sign but no plus sign, hence the extra step over '+'. 1234.5 is
  // written "1.2345e+03": the digits are 12345, the exponent 3 and the order 4, that is 0.12345 x
  // 10^4.
  std::from_chars(text.data() + e + (text[e + 1] == '+' ? 2 : 1), text.data() + text.size(), exponent);
  result.Order = exponent + 1;
  return result;
}

// Rounds to `keep` significant digits, halves away from zero. The order can
// grow by one when a carry runs through all digits (9.996 -> 10.0).
Decimal RoundToDigits(Decimal number, int keep) {
  // A negative count means that the first digit lies more than one place behind the last kept
  // decimal, so the value rounds to zero: 0.004 with one decimal has order -2 and keep -1. A count
  // of 0 goes on, since 0.5 with no decimals must still become 1.
  if (keep < 0) return {};
  if (number.Digits.size() <= static_cast<std::size_t>(keep)) return number;
  const bool up = number.Digits[static_cast<std::size_t>(keep)] >= '5';
  number.Digits.resize(static_cast<std::size_t>(keep));
  if (up) {
    int i = keep - 1;
    // The carry turns nines into zeros until a digit can take it. 9.996 with three digits: 999
    // becomes 000, no digit is left, so a 1 goes in front and the order rises from 1 to 2.
    while (i >= 0 && number.Digits[static_cast<std::size_t>(i)] == '9') {
      number.Digits[static_cast<std::size_t>(i)] = '0';
      --i;
    }
    if (i >= 0) {
      ++number.Digits[static_cast<std::size_t>(i)];
    } else {
      number.Digits.insert(number.Digits.begin(), '1');
      ++number.Order;
    }
  }
  // Trailing zeros go, so a value rounded to nothing ends with empty Digits. Fixed and Scientific
  // test for that to leave out the minus sign.
  const std::size_t last = number.Digits.find_last_not_of('0');
  number.Digits.resize(last == std::string::npos ? 0 : last + 1);
  if (number.Digits.empty()) number.Order = 0;
  return number;
}

// A separator goes in wherever the digits still to come are a multiple of three: in 1234567 before
// the 2 (six left) and before the 5 (three left). It may be longer than one byte.
std::string Grouped(const std::string& integer_digits, const std::string& separator) {
  std::string out;
  const std::size_t n = integer_digits.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0 && (n - i) % 3 == 0) out += separator;
    out.push_back(integer_digits[i]);
  }
  return out;
}

// Fixed-point text with `decimals` decimals, halves away from zero.
std::string Fixed(double value, int decimals, bool group, const NumberSymbols& symbols) {
  const Decimal exact = ShortestDecimal(std::fabs(value));
  // Order counts the digits before the point, so order plus decimals is the number of digits to
  // keep. 1234.565 with two decimals: 4 + 2 = 6 digits, the seventh is 5, and 123457 gives
  // 1234.57.
  const Decimal rounded = RoundToDigits(exact, exact.Order + decimals);
  std::string integer_digits;
  std::string fraction(static_cast<std::size_t>(decimals), '0');
  for (std::size_t i = 0; i < rounded.Digits.size(); ++i) {
    // The digit's place counted from the decimal point. For 0.05 the order is -1, so its only
    // digit gets place 1, the second decimal, and the first keeps its '0'.
    const long position = static_cast<long>(i) - rounded.Order;  // <0: integer part
    if (position < 0) {
      integer_digits.push_back(rounded.Digits[i]);
    } else if (position < decimals) {
      fraction[static_cast<std::size_t>(position)] = rounded.Digits[i];
    }
  }
  // Puts back the whole-number zeros that the shortest form drops: 1200 has the digits 12 and
  // order 4, so two zeros are appended.
  if (!rounded.Digits.empty() && rounded.Order > static_cast<int>(rounded.Digits.size())) {
    integer_digits.append(static_cast<std::size_t>(rounded.Order) - rounded.Digits.size(), '0');
  }
  if (integer_digits.empty()) integer_digits.push_back('0');
  std::string out = value < 0 && !rounded.Digits.empty() ? "-" : "";
  out += group ? Grouped(integer_digits, symbols.ThousandsSeparator) : integer_digits;
  if (decimals > 0) out += symbols.DecimalPoint + fraction;
  return out;
}

std::string Scientific(double value, const NumberSymbols& symbols) {
  // Three significant digits, which is one before the point and two after: 1234.5 has order 4, so
  // the exponent is 3 and the text 1.23E+03.
  Decimal rounded = RoundToDigits(ShortestDecimal(std::fabs(value)), 3);
  std::string digits = rounded.Digits;
  // Pads short digits (5 becomes 500) and gives zero, which has no digits, its 0.00.
  digits.resize(3, '0');
  const int exponent = rounded.Digits.empty() ? 0 : rounded.Order - 1;
  std::string out = value < 0 && !rounded.Digits.empty() ? "-" : "";
  out.push_back(digits[0]);
  out += symbols.DecimalPoint;
  out += digits.substr(1);
  out += exponent < 0 ? "E-" : "E+";
  const std::string exponent_digits = std::to_string(std::abs(exponent));
  if (exponent_digits.size() < 2) out.push_back('0');
  out += exponent_digits;
  return out;
}

// Like printf's %.15G in the C locale.
std::string General(double value, const std::string& decimal_point) {
  // Negative zero equals 0.0 too, so it is caught here and gets no minus sign.
  if (value == 0.0) return "0";
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-Infinity" : "Infinity";
  std::array<char, 64> buffer{};
  const auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::general, 15);
  (void)ec;
  std::string out;
  for (const char* c = buffer.data(); c != end; ++c) {
    if (*c == 'e') out.push_back('E');
    else if (*c == '.') out += decimal_point;
    else out.push_back(*c);
  }
  return out;
}

std::string TwoDigits(long value) {
  std::string digits;
  if (value < 10) digits.push_back('0');
  digits += std::to_string(value);
  return digits;
}

// "n:ss": minutes of the hour and seconds of a time given in days.
std::string MinutesSeconds(double days) {
  // Rounding comes before the split into minutes and seconds, so 59.6 seconds carry into "1:00"
  // and never show as "0:60".
  double seconds = std::round(days * 86400.0);
  if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
  const double in_hour = std::fmod(seconds, 3600.0);
  const long minutes = static_cast<long>(in_hour / 60.0);
  const long secs = static_cast<long>(std::fmod(in_hour, 60.0));
  return std::to_string(minutes) + ":" + TwoDigits(secs);
}

std::string IsoDate(double days) {
  using namespace std::chrono;
  // Day counts beyond year 9999 are not dates; clamp to keep the text sane.
  if (!std::isfinite(days)) days = 0;
  // Counted from the epoch below, the bounds are 0100-01-01 and 9999-12-31.
  days = std::clamp(days, -657434.0, 2958465.0);
  const sys_days epoch = year{1899} / December / 30;
  // Rounds down rather than towards zero, so a time before the epoch stays on its own day: -0.25
  // is 1899-12-29.
  const year_month_day date{epoch + std::chrono::days{static_cast<long>(std::floor(days))}};
  return std::to_string(static_cast<int>(date.year())) + "-" + TwoDigits(static_cast<unsigned>(date.month())) + "-" +
         TwoDigits(static_cast<unsigned>(date.day()));
}

}  // namespace

std::string FormatNumber(double value, NumberPattern pattern, const NumberSymbols& symbols) {
  // The two patterns left out deal with such values themselves: MinutesSeconds and IsoDate take
  // them as 0, while a ShortDate function of the caller receives them unchanged.
  if (!std::isfinite(value) && pattern != NumberPattern::MinutesSeconds && pattern != NumberPattern::ShortDate) {
    return General(value, symbols.DecimalPoint);
  }
  switch (pattern) {
    case NumberPattern::Whole:
      return Fixed(value, 0, true, symbols);
    case NumberPattern::Standard:
      return Fixed(value, 2, true, symbols);
    case NumberPattern::ThreeDecimals:
      return Fixed(value, 3, false, symbols);
    case NumberPattern::Scientific:
      return Scientific(value, symbols);
    case NumberPattern::MinutesSeconds:
      return MinutesSeconds(value);
    case NumberPattern::ShortDate:
      return symbols.ShortDate ? symbols.ShortDate(value) : IsoDate(value);
    case NumberPattern::General:
      break;
  }
  return General(value, symbols.DecimalPoint);
}

namespace {
// Read in both directions by PatternName and PatternFromName, so a new pattern needs a row here
// and a name of its own; of two equal names the first row would win.
constexpr std::pair<NumberPattern, std::string_view> kPatternNames[] = {
    {NumberPattern::General, ""},           {NumberPattern::Whole, "#,##0"},
    {NumberPattern::Standard, "Standard"},  {NumberPattern::ThreeDecimals, "0.000"},
    {NumberPattern::Scientific, "Scientific"}, {NumberPattern::ShortDate, "Short Date"},
    {NumberPattern::MinutesSeconds, "n:ss"},
};
}  // namespace

std::string_view PatternName(NumberPattern pattern) {
  for (const auto& [p, name] : kPatternNames) {
    if (p == pattern) return name;
  }
  return {};
}

NumberPattern PatternFromName(std::string_view name) {
  for (const auto& [p, text] : kPatternNames) {
    if (text == name) return p;
  }
  return NumberPattern::General;
}

std::string FormatNumberText(std::string_view value, NumberPattern pattern, const NumberSymbols& symbols) {
  return FormatNumber(LeadingNumber(value), pattern, symbols);
}

std::string SignificantText(double value, int digits) {
  std::array<char, 64> buffer{};
  const auto [end, ec] =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::general, std::clamp(digits, 1, 17));
  if (ec != std::errc()) return "0";
  return std::string(buffer.data(), end);
}

int DecimalsFor(double step) {
  if (!std::isfinite(step) || step == 0.0) return 0;
  const Decimal exact = ShortestDecimal(std::fabs(step));
  // Digits behind the point are the digit count less the order. 1200 gives 2 - 4 = -2, which the
  // clamp raises to 0.
  const int decimals = static_cast<int>(exact.Digits.size()) - exact.Order;
  return std::clamp(decimals, 0, kMostDecimals);
}

std::string FormatFixed(double value, int decimals, const NumberSymbols& symbols) {
  if (!std::isfinite(value)) return General(value, symbols.DecimalPoint);
  return Fixed(value, std::clamp(decimals, 0, kMostDecimals), true, symbols);
}

std::string FormatDigits(double value, int decimals, int significant, const NumberSymbols& symbols) {
  if (!std::isfinite(value)) return General(value, symbols.DecimalPoint);
  decimals = std::clamp(decimals, 0, kMostDecimals);
  // Zero has no logarithm, so it leaves before the order is computed.
  if (value == 0.0) return Fixed(0.0, decimals, true, symbols);
  const int order = static_cast<int>(std::floor(std::log10(std::fabs(value))));
  // Decimals needed for the significant digits. For 0.29999 with 1 and 3 the order is -1, so 3 - 1
  // + 1 = 3 are wanted; the value itself has 5, so 3 are shown: 0.300.
  const int wanted = std::max(decimals, significant - 1 - order);
  // A value that ends sooner (15, 0.085) is not padded with zeros beyond
  // the designed decimals.
  const int shown = std::clamp(std::max(decimals, std::min(wanted, DecimalsFor(value))), 0, kMostDecimals);
  return Fixed(value, shown, true, symbols);
}

std::string DistanceText(double value, double step, const NumberSymbols& symbols) {
  return FormatDigits(value, DecimalsFor(step), 3, symbols);
}

// The pattern's decimals serve as the minimum, so small values get more: 0.01234 under Standard
// shows as 0.0123, where FormatNumber would write 0.01.
std::string SemivarianceText(double value, NumberPattern pattern, const NumberSymbols& symbols) {
  switch (pattern) {
    case NumberPattern::Whole:
      return FormatDigits(value, 0, 3, symbols);
    case NumberPattern::Standard:
      return FormatDigits(value, 2, 3, symbols);
    case NumberPattern::ThreeDecimals: {
      // As the pattern writes it: no thousands separators.
      NumberSymbols plain = symbols;
      plain.ThousandsSeparator.clear();
      return FormatDigits(value, 3, 3, plain);
    }
    default:
      return FormatNumber(value, pattern, symbols);
  }
}

std::string LengthText(double value) {
  const std::string text = General(value, ".");
  return text[0] == '-' ? text : " " + text;
}

std::string NumberText(double value) {
  std::string text = General(value, ".");
  // Tests for the point as well, so a plain "0" keeps its digit.
  if (text.rfind("0.", 0) == 0) text.erase(0, 1);
  else if (text.rfind("-0.", 0) == 0) text.erase(1, 1);
  return text[0] == '-' ? text : " " + text;
}

double NiceCeiling(double value) {
  if (std::isnan(value)) return 1.0;
  if (std::isinf(value)) return value;
  const std::string text = FormatNumber(value, NumberPattern::Scientific);
  // The first two characters are the leading digit and the point. 9.996 is written 1.00E+01, so
  // the leading digit is 1 and the text built below is 2e+01, which is 20. A leading 9 gives 10:
  // 9.5 becomes 10e+00.
  const double leading = LeadingNumber(std::string_view(text).substr(0, 2));
  const std::string exponent(std::string_view(text).substr(text.find('E') + 1));
  // The decimal text of (leading + 1) x 10^exponent, read back as the
  // nearest double: exact for 0.06 and for the subnormal 6E-309 alike. Above
  // the largest double the top is the largest double itself.
  const std::string nice = std::to_string(static_cast<int>(leading) + 1) + "e" + exponent;
  // strtod rounds subnormal results correctly; the text has no decimal
  // point, so the locale cannot change how it is read.
  const double result = std::strtod(nice.c_str(), nullptr);
  if (std::isinf(result)) return std::numeric_limits<double>::max();
  return result;
}

// The limits are compared with the rounded-up top and not with the value: 95 has the top 100 and
// gets whole numbers in both places, while 9.5 has the top 10 and gets Standard in the table and
// Whole on the axis.
NumberFormats ChooseNumberFormats(double maxSemivariance) {
  const double top = NiceCeiling(maxSemivariance);
  if (top >= 100) return {NumberPattern::Whole, NumberPattern::Whole};
  if (top >= 10) return {NumberPattern::Standard, NumberPattern::Whole};
  if (top >= 1) return {NumberPattern::Standard, NumberPattern::Standard};
  if (top >= 0.1) return {NumberPattern::ThreeDecimals, NumberPattern::ThreeDecimals};
  return {NumberPattern::Scientific, NumberPattern::Scientific};
}

}  // namespace kardelo
