#pragma once
// Splitting delimited text into records and fields, and reading what a
// field holds: the parts the table reader (core/reading/TableReader.h) is built from.
//
// A record is one line, or more where a quoted field holds line breaks.
// Fields are separated by one delimiter each (comma, semicolon or tab, the
// spaces around it belonging to it) or, for blank-separated text, by runs of
// spaces and tabs. A field that starts with a double quote runs to the next
// quote that is not doubled ("" inside quotes is one quote, RFC 4180); a
// quote that is never closed is taken as written, to the end of its line.
// Lines end at LF, CR LF or CR; lines that hold only blanks are no records.

#include <fast_float/fast_float.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <system_error>

namespace kardelo::detail {

// How fields are separated and numbers written.
struct FieldRules {
  char Delimiter = ',';     // ',', ';' or '\t'; ' ' for runs of blanks (spaces and tabs)
  char DecimalPoint = '.';  // '.' or ','
  char Grouping = 0;        // ',': separates groups of three digits before the point ("181,072.5"); 0: none
};

enum class FieldKind { Missing, Number, Text };

// One field as read.
struct Field {
  FieldKind Kind = FieldKind::Missing;
  double Value = 0.0;    // the number, for FieldKind::Number: finite, never -0
  std::string_view Text;  // as written, without its quotes and the blanks around it
  bool Quoted = false;
};

inline bool IsDigitByte(char c) { return c >= '0' && c <= '9'; }

// `text` without the separators of its thousands groups: an optional sign,
// one to three digits, then groups of a separator and three digits, and
// whatever follows the last group (the decimals) as it is. False, leaving
// `plain` undefined, when the separators stand anywhere else ("1,5",
// "12,34,567").
inline bool Ungrouped(std::string_view text, char separator, std::string& plain) {
  plain.clear();
  std::size_t p = 0;
  if (p < text.size() && (text[p] == '-' || text[p] == '+')) plain += text[p++];
  const std::size_t lead = p;
  while (p < text.size() && IsDigitByte(text[p])) plain += text[p++];
  if (p - lead < 1 || p - lead > 3 || p >= text.size() || text[p] != separator) return false;
  while (p < text.size() && text[p] == separator) {
    for (std::size_t d = 1; d <= 3; ++d) {
      if (p + d >= text.size() || !IsDigitByte(text[p + d])) return false;
    }
    plain.append(text.substr(p + 1, 3));
    p += 4;
    if (p < text.size() && IsDigitByte(text[p])) return false;  // a group of four
  }
  const std::string_view rest = text.substr(p);
  if (rest.find(separator) != std::string_view::npos) return false;
  plain.append(rest);
  return true;
}

// What a field's text holds: nothing, "NA" or NaN in any case ("NaN",
// "nan") is missing; a whole decimal number (an optional sign, digits with
// the rules' decimal point, an optional exponent) that a double holds is a
// number; anything else, "1e999" and "Inf" among it, is text.
inline Field ClassifyField(std::string_view text, const FieldRules& rules) {
  Field field;
  field.Text = text;
  if (text.empty() || text == "NA") return field;
  const char* first = text.data();
  const char* last = first + text.size();
  std::string plain;  // the digits without their group separators
  if (rules.Grouping != 0 && text.find(rules.Grouping) != std::string_view::npos) {
    if (!Ungrouped(text, rules.Grouping, plain)) {
      field.Kind = FieldKind::Text;
      return field;
    }
    first = plain.data();
    last = first + plain.size();
  }
  // fast_float takes no '+'; a plus before a digit or the point is a sign.
  if (*first == '+' && text.size() > 1 && (IsDigitByte(first[1]) || first[1] == rules.DecimalPoint)) ++first;
  double value = 0.0;
  const auto [end, ec] = fast_float::from_chars_advanced(first, last, value, fast_float::parse_options(fast_float::chars_format::general, rules.DecimalPoint));
  if (ec == std::errc() && end == last) {
    if (std::isnan(value)) return field;
    if (std::isfinite(value)) {
      field.Kind = FieldKind::Number;
      field.Value = value + 0.0;  // -0 reads as +0
      return field;
    }
  }
  field.Kind = FieldKind::Text;
  return field;
}

// Walks a text record by record. Field texts point into the text, or into
// the scanner for a quoted field with doubled quotes: they stay valid until
// the next call of Next.
class RecordScanner {
 public:
  // `firstLine` is the line number of the text's first line.
  RecordScanner(std::string_view text, FieldRules rules, std::int64_t firstLine = 1)
      : data_(text.data()), size_(text.size()), rules_(rules), line_(firstLine),
        options_(fast_float::chars_format::general, rules.DecimalPoint) {}

  // Reads the next record, calling on_field(index, field) for each of its
  // fields in order (index from 0). False, calling nothing, at the end.
  template <typename OnField>
  bool Next(OnField&& on_field) {
    if (!SkipBlankLines()) return false;
    record_line_ = line_;
    for (std::size_t index = 0;; ++index) {
      Field field;
      ReadField(field);
      on_field(index, static_cast<const Field&>(field));
      if (pos_ >= size_) break;
      const char c = data_[pos_];
      if (c == '\n' || c == '\r') {
        EndLine();
        break;
      }
      if (rules_.Delimiter == ' ') {
        SkipBlanks();
        if (pos_ >= size_) break;
        if (data_[pos_] == '\n' || data_[pos_] == '\r') {
          EndLine();
          break;
        }
      } else {
        ++pos_;  // the delimiter
      }
    }
    return true;
  }

  // The common record: exactly `count` numbers, each written plainly (no
  // quotes, no blanks around it), one delimiter between two. When the
  // record at hand is one, reads it into columns[c][row] and returns true;
  // otherwise returns false, having moved nothing (the columns' cells of
  // `row` may have been written).
  bool NextPlain(double* const* columns, std::size_t row, std::size_t count) {
    // Locals, not members: the stores of the numbers could otherwise change
    // the rules' chars as far as the compiler knows, and it would read them
    // again for every field.
    const char* const data = data_;
    const std::size_t size = size_;
    const char delimiter = rules_.Delimiter;
    const char point = rules_.DecimalPoint;
    std::size_t p = pos_;
    for (std::size_t c = 0; c < count; ++c) {
      if (p >= size) return false;
      const char* const first = data + p;
      if (!IsDigitByte(*first) && *first != '-' && *first != point) return false;
      double value = 0.0;
      const auto [end, ec] = fast_float::from_chars_advanced(first, data + size, value, options_);
      if (ec != std::errc() || !std::isfinite(value)) return false;
      columns[c][row] = value + 0.0;
      p = static_cast<std::size_t>(end - data);
      if (c + 1 < count) {
        if (p >= size) return false;
        if (delimiter == ' ') {
          if (data[p] != ' ' && data[p] != '\t') return false;
          while (p < size && (data[p] == ' ' || data[p] == '\t')) ++p;
        } else if (data[p++] != delimiter) {
          return false;
        }
      } else if (p < size && data[p] != '\n' && data[p] != '\r') {
        return false;
      }
    }
    record_line_ = line_;
    pos_ = p;
    if (pos_ < size_) EndLine();
    return true;
  }

  std::int64_t RecordLine() const { return record_line_; }  // line on which the last record began
  std::int64_t NextLine() const { return line_; }           // line number of the next line
  std::size_t Position() const { return pos_; }
  // True once a quote was never closed (its field was taken to the end of
  // its line).
  bool UnclosedQuote() const { return unclosed_quote_; }

 private:
  bool IsBlank(char c) const { return c == ' ' || (c == '\t' && rules_.Delimiter != '\t'); }
  bool IsEnd(char c) const { return c == '\n' || c == '\r' || (rules_.Delimiter == ' ' ? IsBlank(c) : c == rules_.Delimiter); }

  void SkipBlanks() {
    while (pos_ < size_ && IsBlank(data_[pos_])) ++pos_;
  }

  // Steps over the line end at pos_ (CR, LF or CR LF).
  void EndLine() {
    pos_ += data_[pos_] == '\r' && pos_ + 1 < size_ && data_[pos_ + 1] == '\n' ? 2 : 1;
    ++line_;
  }

  // Moves to the start of the next line that holds more than blanks; false
  // at the end of the text.
  bool SkipBlankLines() {
    for (;;) {
      std::size_t p = pos_;
      while (p < size_ && (data_[p] == ' ' || data_[p] == '\t')) ++p;
      if (p >= size_) {
        pos_ = size_;
        return false;
      }
      if (data_[p] != '\n' && data_[p] != '\r') return true;
      pos_ = p;
      EndLine();
    }
  }

  void ReadField(Field& field) {
    const char* const first = data_ + pos_;
    const char* const last = data_ + size_;
    // The common field: a number, then at once a delimiter or the line's end.
    if (first != last && (IsDigitByte(*first) || *first == '-' || *first == rules_.DecimalPoint)) {
      double value = 0.0;
      const auto [end, ec] = fast_float::from_chars_advanced(first, last, value, options_);
      if (ec == std::errc() && (end == last || IsEnd(*end)) && std::isfinite(value)) {
        field.Kind = FieldKind::Number;
        field.Value = value + 0.0;
        field.Text = std::string_view(first, static_cast<std::size_t>(end - first));
        pos_ = static_cast<std::size_t>(end - data_);
        return;
      }
    }
    SkipBlanks();
    if (pos_ < size_ && data_[pos_] == '"') {
      ReadQuoted(field);
      return;
    }
    const std::size_t start = pos_;
    while (pos_ < size_ && !IsEnd(data_[pos_])) ++pos_;
    field = ClassifyField(Trimmed(start, pos_), rules_);
  }

  std::string_view Trimmed(std::size_t start, std::size_t end) const {
    while (end > start && IsBlank(data_[end - 1])) --end;
    return {data_ + start, end - start};
  }

  // Where the next quote at or after `from` is; size_ when there is none.
  // Remembers where none is left, so that many unclosed quotes cost one
  // search to the end between them.
  std::size_t FindQuote(std::size_t from) {
    if (from >= no_quote_from_) return size_;
    const void* hit = std::memchr(data_ + from, '"', size_ - from);
    if (!hit) {
      no_quote_from_ = from;
      return size_;
    }
    return static_cast<std::size_t>(static_cast<const char*>(hit) - data_);
  }

  void ReadQuoted(Field& field) {
    const std::size_t open = pos_;
    std::size_t from = open + 1;
    bool doubled = false;
    scratch_.clear();
    std::size_t close = size_;
    for (;;) {
      const std::size_t quote = FindQuote(from);
      if (quote >= size_) break;
      if (quote + 1 < size_ && data_[quote + 1] == '"') {
        scratch_.append(data_ + from, quote + 1 - from);
        from = quote + 2;
        doubled = true;
        continue;
      }
      close = quote;
      break;
    }
    if (close >= size_) {
      // Never closed: the rest of the line, as written.
      unclosed_quote_ = true;
      pos_ = open + 1;
      while (pos_ < size_ && data_[pos_] != '\n' && data_[pos_] != '\r') ++pos_;
      field = ClassifyField(Trimmed(open + 1, pos_), rules_);
      field.Quoted = true;
      return;
    }
    for (std::size_t p = open + 1; p < close; ++p) {  // line breaks inside the quotes
      if (data_[p] == '\n' || (data_[p] == '\r' && (p + 1 >= size_ || data_[p + 1] != '\n'))) ++line_;
    }
    std::string_view text(data_ + open + 1, close - open - 1);
    if (doubled) {
      scratch_.append(data_ + from, close - from);
      text = scratch_;
    }
    pos_ = close + 1;
    if (rules_.Delimiter != ' ') SkipBlanks();  // between blanks, a blank ends the field
    if (pos_ < size_ && !IsEnd(data_[pos_])) {
      // Text after the closing quote belongs to the field.
      const std::size_t rest = pos_;
      while (pos_ < size_ && !IsEnd(data_[pos_])) ++pos_;
      if (!doubled) scratch_.assign(text);
      scratch_.append(Trimmed(rest, pos_));
      text = scratch_;
    }
    field = ClassifyField(text, rules_);
    field.Quoted = true;
  }

  const char* data_;
  std::size_t size_;
  FieldRules rules_;
  std::size_t pos_ = 0;
  std::int64_t line_;
  std::int64_t record_line_ = 0;
  std::size_t no_quote_from_ = static_cast<std::size_t>(-1);
  bool unclosed_quote_ = false;
  std::string scratch_;
  fast_float::parse_options options_;
};

}  // namespace kardelo::detail
