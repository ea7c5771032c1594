#pragma once
// The one text-to-number conversion of the program and the small text
// helpers the sample reader is built from. All positions are 1-based and "." is
// always the decimal point.

#include <string_view>

namespace kardelo {

// Result of reading a number with its range check.
struct NumberReading {
  double Value = 0.0;
  // True when the text holds a number whose magnitude is beyond the double
  // range ('1e999'); Value is then 0. Underflow is not out of range: it
  // reads as 0.
  bool OutOfRange = false;
  // True when the text starts with a number at all (at least one digit of
  // it was read), whatever its value; false for text such as 'x' or ''.
  bool Found = false;
};

// Reads the number at the start of `text`:
//  - spaces, tabs and line feeds are skipped wherever they occur ('1 000' is 1000);
//  - "&H" + hexadecimal digits or "&O" + octal digits reads as that
//    (non-negative) integer;
//  - otherwise an optional sign, digits, an optional "." and digits, and an
//    optional exponent ("E" or "D", either case, optional sign, digits);
//    reading stops at the first character that does not fit, and an
//    exponent marker without digits is ignored.
// No digit at all reads as 0. Never returns NaN, infinity or negative zero.
NumberReading ReadLeadingNumber(std::string_view text);

// ReadLeadingNumber's value; a number beyond the double range reads as 0,
// like any other text that gives no usable number.
double LeadingNumber(std::string_view text);

// 1-based position of the first tab, space, comma or semicolon in `text`;
// text.size() + 1 when there is none.
std::size_t FindDelimiter(std::string_view text);

// `text` without leading and trailing spaces (only ' ', not tabs).
std::string_view Trim(std::string_view text);

}  // namespace kardelo
