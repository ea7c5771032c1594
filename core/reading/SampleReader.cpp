#include "core/reading/SampleReader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <system_error>
#include <thread>
#include <sys/stat.h>

#include "core/state/Memory.h"
#include "core/formats/NumberFormat.h"
#include "core/reading/TextNumbers.h"
#include "core/reading/detail/TextLines.h"
#include "core/detail/SharedWork.h"

namespace kardelo {
namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

Outcome<ReadResult> Failure(std::string error) { return Outcome<ReadResult>::Failure(std::move(error)); }

std::string Quoted(std::string_view text) {
  std::string quoted(1, '"');
  quoted.append(text);
  quoted.push_back('"');
  return quoted;
}

// A field shown in an error message, shortened so that a huge field does not
// make a huge message.
std::string Excerpt(std::string_view field) {
  constexpr std::size_t kMax = 40;
  if (field.size() <= kMax) return std::string(field);
  return std::string(field.substr(0, kMax)) + "...";
}

// Splits one (untrimmed) line into its three fields, each trimmed; a line
// of fewer fields leaves the last ones empty.
void SplitLine(std::string_view raw, std::string_view (&fields)[3]) {
  std::string_view line = Trim(raw);
  std::size_t p = FindDelimiter(line);
  fields[0] = Trim(line.substr(0, p - 1));
  line = p <= line.size() ? Trim(line.substr(p)) : std::string_view{};
  p = FindDelimiter(line);
  fields[1] = Trim(line.substr(0, p - 1));
  fields[2] = p <= line.size() ? Trim(line.substr(p)) : std::string_view{};
}

// Reads the fields of one line into a point. False with the offending field
// in `bad_field` when a number is beyond the double range. Sets bit f of
// `without` for each field that holds no number.
bool ParseLine(const std::string_view (&fields)[3], SamplePoint& point, std::string_view& bad_field, unsigned& without) {
  double* const values[3] = {&point.X, &point.Y, &point.Value};
  without = 0;
  for (int f = 0; f < 3; ++f) {
    const NumberReading reading = ReadLeadingNumber(fields[f]);
    *values[f] = reading.Value;
    if (reading.OutOfRange) {
      bad_field = fields[f];
      return false;
    }
    if (!reading.Found) without |= 1u << f;
  }
  return true;
}

// A field that is empty, NA or NaN (any case): nothing measured, as a
// table reads it. Any other field without a number is text.
bool IsMissingMarker(std::string_view field) {
  if (field == "NA" || field.empty()) return true;
  if (field.size() != 3) return false;
  const auto lower = [](char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); };
  return lower(field[0]) == 'n' && lower(field[1]) == 'a' && lower(field[2]) == 'n';
}

constexpr std::size_t kFastFieldLength = 40;  // longer fields take the general reading

bool IsDigitChar(char c) { return c >= '0' && c <= '9'; }

// Exact powers of ten: every one up to 1e22 is a double.
constexpr double kExactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                        1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// A plain decimal field ("-12.5", "3e-4", "0.25E+3"): an optional '-', digits
// with at most one '.', an optional exponent with digits. The value is the
// correctly rounded double, as the general reading gives: where the digits
// make an integer m below 2^53 and the decimal exponent e is at most 22 in
// size, m and 10^|e| are exact doubles and the one multiplication or
// division rounds correctly (Clinger's fast path); otherwise
// std::from_chars reads the field. A value beyond the double range (or below
// its normal range) is left to the general reading, which says what to do
// with it.
//
// Reads from `first` as far as the field's grammar goes and returns where it
// stopped (the caller checks that a delimiter or the line's end is there),
// or null when the text there is no plain field.
const char* ReadPlainField(const char* first, const char* last, double& value) {
  if (first == last) return nullptr;
  const char* p = first;
  const bool negative = *p == '-';
  if (negative) ++p;
  std::uint64_t mantissa = 0;
  int digits = 0;       // significant digits in `mantissa`
  int scale = 0;        // decimal exponent of the digits read
  bool any_digit = false;
  bool exact = true;    // false once the digits no longer fit the fast path
  for (; p != last && IsDigitChar(*p); ++p) {
    any_digit = true;
    if (mantissa == 0 && *p == '0') continue;
    if (++digits > 19) exact = false;
    else mantissa = mantissa * 10 + static_cast<std::uint64_t>(*p - '0');
  }
  if (p != last && *p == '.') {
    for (++p; p != last && IsDigitChar(*p); ++p) {
      any_digit = true;
      --scale;
      if (mantissa == 0 && *p == '0') continue;
      if (++digits > 19) exact = false;
      else mantissa = mantissa * 10 + static_cast<std::uint64_t>(*p - '0');
    }
  }
  if (!any_digit) return nullptr;
  if (p != last && (*p == 'e' || *p == 'E')) {
    ++p;
    bool exponent_negative = false;
    if (p != last && (*p == '+' || *p == '-')) exponent_negative = *p++ == '-';
    int exponent = 0;
    const char* exponent_digits = p;
    for (; p != last && IsDigitChar(*p); ++p) {
      if (exponent < 100000) exponent = exponent * 10 + (*p - '0');
    }
    if (p == exponent_digits) return nullptr;
    scale += exponent_negative ? -exponent : exponent;
  }
  if (static_cast<std::size_t>(p - first) > kFastFieldLength) return nullptr;
  if (exact && mantissa == 0) {
    value = 0.0;  // "-0" reads as +0
    return p;
  }
  if (exact && mantissa <= (std::uint64_t{1} << 53) && scale >= -22 && scale <= 22) {
    const double m = static_cast<double>(mantissa);
    value = scale < 0 ? m / kExactPowersOfTen[-scale] : m * kExactPowersOfTen[scale];
    if (negative) value = -value;
    return p;
  }
  const auto [end, ec] = std::from_chars(first, p, value);
  if (ec != std::errc() || end != p) return nullptr;
  if (value != 0.0 && !std::isnormal(value)) return nullptr;
  value += 0.0;  // -0 reads as +0
  return p;
}

bool IsDelimiterChar(char c) { return c == '\t' || c == ' ' || c == ',' || c == ';'; }

// The common line: three plain fields, one delimiter between each and
// nothing else, read in one pass from `start`. On success sets `end` to the
// line's end (its CR or LF, or the end of the content). Anything else
// (blanks around fields, a fourth field, hex, "D" exponents, text) is left
// to the general reading.
bool ReadPlainLine(std::string_view content, std::size_t start, std::size_t& end, SamplePoint& point) {
  const char* const text = content.data();
  const char* const last = text + content.size();
  const char* p = text + start;
  double* const fields[3] = {&point.X, &point.Y, &point.Value};
  for (int f = 0; f < 3; ++f) {
    p = ReadPlainField(p, last, *fields[f]);
    if (!p) return false;
    if (f < 2) {
      if (p == last || !IsDelimiterChar(*p)) return false;
      ++p;
    }
  }
  if (p != last && *p != '\n' && *p != '\r') return false;  // more on the line than three fields
  end = static_cast<std::size_t>(p - text);
  return true;
}

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

std::string SystemReason(int error_number) { return std::strerror(error_number); }

}  // namespace

namespace {

// What one stretch of whole lines holds, its line numbers counted from 1.
struct RangeReading {
  std::int64_t Lines = 0;
  std::int64_t NoNumberLines = 0;
  std::int64_t FirstNoNumberLine = 0;
  std::string FirstNoNumberText;
  std::int64_t TooLargeLine = 0;  // the first line with a number beyond the double range; 0: none
  std::string TooLargeField;
  std::int64_t WideLines = 0;
  std::int64_t FirstWideLine = 0;
  std::vector<ReadResult::Gap> Gaps;
  std::vector<ReadResult::GapText> GapTexts;
};

// Reads the lines of `content` into out[0..), one point per line; `out` has
// room for every line.
RangeReading ReadRange(std::string_view content, SamplePoint* out) {
  RangeReading reading;
  std::size_t start = 0;
  std::int64_t line_number = 0;
  while (start < content.size()) {
    SamplePoint point;
    std::size_t end = 0;
    const bool plain = ReadPlainLine(content, start, end, point);
    if (!plain) end = content.find_first_of("\r\n", start);
    std::size_t next = 0;
    if (end == std::string_view::npos || end >= content.size()) {
      end = content.size();
      next = end;
    } else if (content[end] == '\r' && end + 1 < content.size() && content[end + 1] == '\n') {
      next = end + 2;
    } else {
      next = end + 1;
    }
    ++line_number;
    if (!plain) {
      std::string_view bad_field;
      std::string_view fields[3];
      unsigned without = 0;
      const std::string_view line = content.substr(start, end - start);
      SplitLine(line, fields);
      if (!ParseLine(fields, point, bad_field, without)) {
        reading.TooLargeLine = line_number;
        reading.TooLargeField = Excerpt(bad_field);
        return reading;
      }
      if (without == 7u) {
        if (reading.NoNumberLines++ == 0) {
          reading.FirstNoNumberLine = line_number;
          reading.FirstNoNumberText = std::string(line.substr(0, 40));
        }
      } else if (without != 0) {
        reading.Gaps.push_back({line_number, without});
        for (int f = 0; f < 3; ++f) {
          if ((without & (1u << f)) != 0 && !IsMissingMarker(fields[f])) reading.GapTexts.push_back({line_number, f, Excerpt(fields[f])});
        }
      }
      // A plain line has exactly three fields; only the others can have more.
      if (HasFourthField(line) && reading.WideLines++ == 0) reading.FirstWideLine = line_number;
    }
    out[line_number - 1] = point;
    start = next;
  }
  reading.Lines = line_number;
  return reading;
}

}  // namespace

Outcome<ReadResult> ParseSampleText(std::string_view content, std::string_view name, std::size_t splitAt, std::size_t memoryLimit) {
  if (content.substr(0, kUtf8Bom.size()) == kUtf8Bom) content.remove_prefix(kUtf8Bom.size());

  // Two halves split just after a line feed, which always ends a line (LF or
  // CR LF), so each half holds whole lines; the second half's points and
  // line numbers follow the first's.
  std::size_t split = content.size();
  if (content.size() >= splitAt) {
    const std::size_t feed = content.find('\n', content.size() / 2);
    if (feed != std::string_view::npos) split = feed + 1;
  }
  // Every line is a point: the points take their room once, before any is
  // read, and a text too large for memory is refused before it is.
  const std::size_t first_lines = detail::CountLines(content.substr(0, split));
  const std::size_t lines = first_lines + detail::CountLines(content.substr(split));
  const std::size_t limit = memoryLimit > 0 ? memoryLimit : DefaultMemoryLimit();
  if (static_cast<double>(lines) * sizeof(SamplePoint) > static_cast<double>(limit)) {
    return Failure(Quoted(name) + " has " + FormatNumber(static_cast<double>(lines), NumberPattern::Whole) +
                   " lines; as many points would need " + MemoryText(static_cast<double>(lines) * sizeof(SamplePoint)) +
                   ", more than the " + MemoryText(static_cast<double>(limit)) + " a file may take.");
  }
  ReadResult result;
  std::vector<SamplePoint>& points = result.Samples.Points;
  points.resize(lines);

  RangeReading first, second;
  if (split < content.size()) {
    detail::RunBeside([&] { second = ReadRange(content.substr(split), points.data() + first_lines); },
                      [&] { first = ReadRange(content.substr(0, split), points.data()); });
  } else {
    first = ReadRange(content, points.data());
  }

  const auto too_large = [&](std::int64_t line, const std::string& field) {
    return Failure(Quoted(name) + ", line " + std::to_string(line) + ": the number '" + field + "' is too large.");
  };
  if (first.TooLargeLine > 0) return too_large(first.TooLargeLine, first.TooLargeField);
  if (second.TooLargeLine > 0) return too_large(first.Lines + second.TooLargeLine, second.TooLargeField);

  result.Count = first.Lines + second.Lines;
  result.NoNumberLines = first.NoNumberLines + second.NoNumberLines;
  if (first.NoNumberLines > 0) {
    result.FirstNoNumberLine = first.FirstNoNumberLine;
    result.FirstNoNumberText = std::move(first.FirstNoNumberText);
  } else if (second.NoNumberLines > 0) {
    result.FirstNoNumberLine = first.Lines + second.FirstNoNumberLine;
    result.FirstNoNumberText = std::move(second.FirstNoNumberText);
  }
  result.Gaps = std::move(first.Gaps);
  result.GapTexts = std::move(first.GapTexts);
  for (ReadResult::Gap& gap : second.Gaps) result.Gaps.push_back({first.Lines + gap.Line, gap.Fields});
  for (ReadResult::GapText& text : second.GapTexts) result.GapTexts.push_back({first.Lines + text.Line, text.Field, std::move(text.Text)});
  result.WideLines = first.WideLines + second.WideLines;
  if (first.WideLines > 0) result.FirstWideLine = first.FirstWideLine;
  else if (second.WideLines > 0) result.FirstWideLine = first.Lines + second.FirstWideLine;
  return Outcome<ReadResult>::Of(std::move(result));
}

bool HasFourthField(std::string_view line) {
  const auto blank = [](char c) { return c == ' '; };
  const auto separator = [](char c) { return c == ',' || c == ';' || c == '\t'; };
  std::size_t p = 0;
  const std::size_t n = line.size();
  while (p < n && blank(line[p])) ++p;
  int field = 1;
  while (p < n) {
    // One field: up to a blank or a separator.
    const std::size_t start = p;
    while (p < n && !blank(line[p]) && !separator(line[p])) ++p;
    if (field > 3 && p > start) return true;
    while (p < n && blank(line[p])) ++p;
    if (p == n) break;
    if (separator(line[p])) {
      ++p;
      while (p < n && blank(line[p])) ++p;
    }
    ++field;  // a separator, or a run of blanks before more text, starts the next field
  }
  return false;
}

std::string NoNumberNote(const ReadResult& result) {
  if (result.NoNumberLines <= 0) return {};
  std::string shown = result.FirstNoNumberText;
  for (char& c : shown) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) c = '?';
  }
  const std::string line = std::to_string(result.FirstNoNumberLine);
  const std::string quoted = shown.empty() ? std::string(" (empty)") : ": \"" + shown + "\"";
  if (result.NoNumberLines == 1) {
    if (shown.empty()) return "Line " + line + " is empty and was read as the point 0, 0, 0.";
    return "Line " + line + " holds no number and was read as the point 0, 0, 0" + quoted + ".";
  }
  return std::to_string(result.NoNumberLines) + " lines hold no number and were read as the point 0, 0, 0; the first is line " +
         line + quoted + ".";
}

Status CheckReadableFile(const std::string& path) {
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (ec || !std::filesystem::exists(status)) {
    return Status::Failure("Cannot open " + Quoted(path) + ": " + (ec ? ec.message() : "No such file or directory") + ".");
  }
  if (std::filesystem::is_directory(status)) return Status::Failure("Cannot open " + Quoted(path) + ": it is a folder, not a file.");
  // A device or a pipe may never end (/dev/zero): only regular files are read.
  if (!std::filesystem::is_regular_file(status)) return Status::Failure("Cannot open " + Quoted(path) + ": it is not a regular file.");
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) return Status::Failure("Cannot open " + Quoted(path) + ": " + SystemReason(errno) + ".");
  return Status::Done();
}

Outcome<FileBytes> ReadOpenFile(std::FILE* file, const std::string& name, std::int64_t expected) {
  constexpr std::size_t kChunk = 1 << 20;
  const std::string no_memory = "Cannot read " + Quoted(name) + ": not enough memory for a file this large.";
  // One allocation for the whole file where its size is known, left
  // uninitialised (the read fills it), with a byte to spare: a file that
  // reads longer than it was has changed.
  std::size_t capacity = expected >= 0 && expected < (std::int64_t{1} << 40) ? static_cast<std::size_t>(expected) + 1 : kChunk;
  FileBytes bytes;
  try {
    bytes.Data = std::make_unique_for_overwrite<char[]>(capacity);
  } catch (const std::bad_alloc&) {
    return Outcome<FileBytes>::Failure(no_memory);
  }
  PreferHugePages(bytes.Data.get(), capacity);
  for (;;) {
    if (bytes.Size == capacity) {
      if (expected >= 0) break;  // longer than it was: said below
      try {
        auto larger = std::make_unique_for_overwrite<char[]>(capacity * 2);
        std::memcpy(larger.get(), bytes.Data.get(), bytes.Size);
        bytes.Data = std::move(larger);
        capacity *= 2;
      } catch (const std::bad_alloc&) {
        return Outcome<FileBytes>::Failure(no_memory);
      }
    }
    const std::size_t want = capacity - bytes.Size;
    errno = 0;
    const std::size_t got = std::fread(bytes.Data.get() + bytes.Size, 1, want, file);
    bytes.Size += got;
    if (got < want) {
      if (std::ferror(file)) {
        const int reason = errno != 0 ? errno : EIO;
        return Outcome<FileBytes>::Failure("Cannot read " + Quoted(name) + ": " + SystemReason(reason) + ".");
      }
      break;
    }
  }
  if (expected >= 0 && bytes.Size != static_cast<std::size_t>(expected)) {
    return Outcome<FileBytes>::Failure(Quoted(name) + " changed while it was read (" +
                                       FormatNumber(static_cast<double>(expected), NumberPattern::Whole) + " bytes when opened, " +
                                       (bytes.Size > static_cast<std::size_t>(expected) ? "more" : FormatNumber(static_cast<double>(bytes.Size), NumberPattern::Whole)) +
                                       " read). Open it again once it is complete.");
  }
  return Outcome<FileBytes>::Of(std::move(bytes));
}

Outcome<FileBytes> ReadFileBytes(const std::string& path) {
  if (Status readable = CheckReadableFile(path); !readable) return Outcome<FileBytes>::Failure(std::move(readable.Problem));
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) return Outcome<FileBytes>::Failure("Cannot open " + Quoted(path) + ": " + SystemReason(errno) + ".");
  struct stat info{};
  const std::int64_t expected = fstat(fileno(file.get()), &info) == 0 ? static_cast<std::int64_t>(info.st_size) : -1;
  return ReadOpenFile(file.get(), path, expected);
}

Outcome<ReadResult> ReadSampleFile(const std::string& path) {
  Outcome<FileBytes> bytes = ReadFileBytes(path);
  if (!bytes) return Failure(bytes.Problem);
  try {
    return ParseSampleText(bytes->View(), path);
  } catch (const std::bad_alloc&) {
    return Failure("Cannot read " + Quoted(path) + ": not enough memory for so many points.");
  }
}

}  // namespace kardelo
