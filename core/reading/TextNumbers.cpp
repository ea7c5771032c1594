#include "core/reading/TextNumbers.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>

namespace kardelo {
namespace {

// Walks a text while skipping the blanks that LeadingNumber ignores
// everywhere, even between digits.
class BlankSkippingCursor {
 public:
  explicit BlankSkippingCursor(std::string_view text) : text_(text) { SkipBlanks(); }

  bool AtEnd() const { return pos_ >= text_.size(); }
  char Peek() const { return AtEnd() ? '\0' : text_[pos_]; }
  void Advance() {
    ++pos_;
    SkipBlanks();
  }

 private:
  void SkipBlanks() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n')) {
      ++pos_;
    }
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

NumberReading FromDouble(double value) {
  if (!std::isfinite(value)) return {0.0, true, true};
  return {value + 0.0, false, true};  // + 0.0 turns -0 into +0
}

// A number was read whose value is zero or too small for a double.
constexpr NumberReading kFoundZero{0.0, false, true};

// "&H1F", "&O17": an unsigned integer in base 16 or 8.
NumberReading ReadRadixInteger(BlankSkippingCursor& cursor) {
  cursor.Advance();  // '&'
  const char marker = cursor.Peek();
  int base = 0;
  if (marker == 'H' || marker == 'h') base = 16;
  if (marker == 'O' || marker == 'o') base = 8;
  if (base == 0) return {};
  cursor.Advance();
  double value = 0.0;
  bool any_digit = false;
  for (;;) {
    const int digit = HexValue(cursor.Peek());
    if (digit < 0 || digit >= base) break;
    value = value * base + digit;
    any_digit = true;
    cursor.Advance();
  }
  if (!any_digit) return {};
  return FromDouble(value);
}

// Significant digits beyond this many cannot change a double's correct
// rounding except through a sticky "something follows" digit.
constexpr std::size_t kMaxKeptDigits = 800;
// Beyond this decimal order of magnitude every double overflows or underflows,
// so exponents are clamped there and need no wider integer.
constexpr long kOrderLimit = 1000;

NumberReading ReadDecimal(BlankSkippingCursor& cursor) {
  bool negative = false;
  if (cursor.Peek() == '+' || cursor.Peek() == '-') {
    negative = cursor.Peek() == '-';
    cursor.Advance();
  }

  // The value is 0.<digits> x 10^order.
  std::string digits;
  long order = 0;
  bool any_digit = false;
  bool sticky = false;
  auto take_digit = [&](char c, bool integer_part) {
    any_digit = true;
    if (digits.empty() && c == '0') {
      if (!integer_part) --order;  // leading zeros of a fraction move the order down
      return;
    }
    if (integer_part && order < kOrderLimit) ++order;
    if (digits.size() < kMaxKeptDigits) {
      digits.push_back(c);
    } else if (c != '0') {
      sticky = true;
    }
  };

  while (IsDigit(cursor.Peek())) {
    take_digit(cursor.Peek(), true);
    cursor.Advance();
  }
  if (cursor.Peek() == '.') {
    cursor.Advance();
    while (IsDigit(cursor.Peek())) {
      if (order > -kOrderLimit || !digits.empty()) take_digit(cursor.Peek(), false);
      cursor.Advance();
    }
  }
  if (!any_digit) return {};

  const char marker = cursor.Peek();
  if (marker == 'E' || marker == 'e' || marker == 'D' || marker == 'd') {
    cursor.Advance();
    bool exponent_negative = false;
    if (cursor.Peek() == '+' || cursor.Peek() == '-') {
      exponent_negative = cursor.Peek() == '-';
      cursor.Advance();
    }
    long exponent = 0;
    while (IsDigit(cursor.Peek())) {
      if (exponent < 10 * kOrderLimit) exponent = exponent * 10 + (cursor.Peek() - '0');
      cursor.Advance();
    }
    order += exponent_negative ? -exponent : exponent;  // no digits: exponent 0
  }

  if (digits.empty()) return kFoundZero;  // all zeros
  if (order > kOrderLimit) return {0.0, true, true};
  if (order < -kOrderLimit) return kFoundZero;
  if (sticky) digits.push_back('1');

  std::string canonical = "0.";
  canonical += digits;
  canonical += 'e';
  canonical += std::to_string(order);
  double value = 0.0;
  const auto [end, ec] = std::from_chars(canonical.data(), canonical.data() + canonical.size(), value);
  (void)end;
  if (ec == std::errc::result_out_of_range) {
    if (order > 0) return {0.0, true, true};
    return kFoundZero;
  }
  if (ec != std::errc()) return kFoundZero;
  return FromDouble(negative ? -value : value);
}

}  // namespace

NumberReading ReadLeadingNumber(std::string_view text) {
  BlankSkippingCursor cursor(text);
  if (cursor.Peek() == '&') return ReadRadixInteger(cursor);
  return ReadDecimal(cursor);
}

double LeadingNumber(std::string_view text) { return ReadLeadingNumber(text).Value; }

std::size_t FindDelimiter(std::string_view text) {
  const std::size_t pos = text.find_first_of("\t ,;");
  return pos == std::string_view::npos ? text.size() + 1 : pos + 1;
}

std::string_view Trim(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

}  // namespace kardelo
