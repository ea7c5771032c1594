#include "core/SampleReader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

#include "core/TextNumbers.h"

namespace kardelo {
namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

ReadResult Failure(std::string error) {
  ReadResult result;
  result.Error = std::move(error);
  return result;
}

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// A field shown in an error message, shortened so that a huge field does not
// make a huge message.
std::string Excerpt(std::string_view field) {
  constexpr std::size_t kMax = 40;
  if (field.size() <= kMax) return std::string(field);
  return std::string(field.substr(0, kMax)) + "...";
}

// Reads one field; false when its number is beyond the double range.
// Sets `found` when the field holds a number.
bool ReadField(std::string_view field, double& value, bool& found) {
  const NumberReading reading = ReadLeadingNumber(field);
  value = reading.Value;
  found = found || reading.Found;
  return !reading.OutOfRange;
}

// Splits one (untrimmed) line into a point. False with the offending field
// in `bad_field` when a number is beyond the double range. `found` tells
// whether any field held a number.
bool ParseLine(std::string_view raw, SamplePoint& point, std::string_view& bad_field, bool& found) {
  std::string_view line = Trim(raw);
  std::size_t p = FindDelimiter(line);
  const std::string_view x_field = Trim(line.substr(0, p - 1));
  line = p <= line.size() ? Trim(line.substr(p)) : std::string_view{};
  p = FindDelimiter(line);
  const std::string_view y_field = Trim(line.substr(0, p - 1));
  const std::string_view z_field = p <= line.size() ? Trim(line.substr(p)) : std::string_view{};

  found = false;
  if (!ReadField(x_field, point.X, found)) bad_field = x_field;
  else if (!ReadField(y_field, point.Y, found)) bad_field = y_field;
  else if (!ReadField(z_field, point.Z, found)) bad_field = z_field;
  else return true;
  return false;
}

constexpr std::size_t kFastFieldLength = 40;  // longer fields take the general reading

bool IsDigitChar(char c) { return c >= '0' && c <= '9'; }

// A plain decimal field ("-12.5", "3e-4", "0.25E+3"): an optional '-', digits
// with at most one '.', an optional exponent with digits. std::from_chars
// gives it the correctly rounded double, as the general reading does; a
// value beyond the double range (or below its normal range) is left to the
// general reading, which says what to do with it.
bool ReadPlainField(std::string_view field, double& value) {
  if (field.empty() || field.size() > kFastFieldLength) return false;
  std::size_t i = 0;
  if (field[i] == '-') ++i;
  std::size_t digits = 0;
  while (i < field.size() && IsDigitChar(field[i])) ++i, ++digits;
  if (i < field.size() && field[i] == '.') {
    ++i;
    while (i < field.size() && IsDigitChar(field[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < field.size() && (field[i] == 'e' || field[i] == 'E')) {
    ++i;
    if (i < field.size() && (field[i] == '+' || field[i] == '-')) ++i;
    std::size_t exponent_digits = 0;
    while (i < field.size() && IsDigitChar(field[i])) ++i, ++exponent_digits;
    if (exponent_digits == 0) return false;
  }
  if (i != field.size()) return false;
  const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
  if (ec != std::errc() || end != field.data() + field.size()) return false;
  if (value != 0.0 && !std::isnormal(value)) return false;
  value += 0.0;  // -0 reads as +0
  return true;
}

// The common line: three plain fields, one delimiter between each and
// nothing else, read in one pass from `start`. On success sets `end` to the
// line's end (its CR or LF, or the end of the content). Anything else
// (blanks around fields, a fourth field, hex, "D" exponents, text) is left
// to the general reading.
bool ReadPlainLine(std::string_view content, std::size_t start, std::size_t& end, SamplePoint& point) {
  std::size_t delimiters[2] = {0, 0};
  int found = 0;
  std::size_t i = start;
  for (; i < content.size(); ++i) {
    const char c = content[i];
    if (c == '\n' || c == '\r') break;
    if (c == '\t' || c == ' ' || c == ',' || c == ';') {
      if (found == 2) return false;
      delimiters[found++] = i;
    }
  }
  if (found != 2) return false;
  end = i;
  return ReadPlainField(content.substr(start, delimiters[0] - start), point.X) &&
         ReadPlainField(content.substr(delimiters[0] + 1, delimiters[1] - delimiters[0] - 1), point.Y) &&
         ReadPlainField(content.substr(delimiters[1] + 1, i - delimiters[1] - 1), point.Z);
}

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

std::string SystemReason(int error_number) { return std::strerror(error_number); }

}  // namespace

ReadResult ParseSampleText(std::string_view content, std::string_view name, std::vector<SamplePoint>& points) {
  if (content.substr(0, kUtf8Bom.size()) == kUtf8Bom) content.remove_prefix(kUtf8Bom.size());

  std::vector<SamplePoint> fresh;
  fresh.reserve(static_cast<std::size_t>(std::count(content.begin(), content.end(), '\n') +
                                         std::count(content.begin(), content.end(), '\r') / 2 + 1));
  std::size_t start = 0;
  std::int64_t line_number = 0;
  ReadResult result;
  result.Ok = true;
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
    if (plain) {
      fresh.push_back(point);
      start = next;
      continue;
    }
    std::string_view bad_field;
    bool found = false;
    const std::string_view line = content.substr(start, end - start);
    if (!ParseLine(line, point, bad_field, found)) {
      return Failure(Quoted(name) + ", line " + std::to_string(line_number) + ": the number '" + Excerpt(bad_field) +
                  "' is too large.");
    }
    if (!found && result.NoNumberLines++ == 0) {
      result.FirstNoNumberLine = line_number;
      result.FirstNoNumberText = std::string(line.substr(0, 40));
    }
    fresh.push_back(point);
    start = next;
  }
  points = std::move(fresh);
  result.Count = line_number;
  return result;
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

std::string CheckReadableFile(const std::string& path) {
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (ec || !std::filesystem::exists(status)) {
    return "Cannot open " + Quoted(path) + ": " + (ec ? ec.message() : "No such file or directory") + ".";
  }
  if (std::filesystem::is_directory(status)) return "Cannot open " + Quoted(path) + ": it is a folder, not a file.";
  // A device or a pipe may never end (/dev/zero): only regular files are read.
  if (!std::filesystem::is_regular_file(status)) return "Cannot open " + Quoted(path) + ": it is not a regular file.";
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) return "Cannot open " + Quoted(path) + ": " + SystemReason(errno) + ".";
  return {};
}

ReadResult ReadSampleFile(AnalysisState& state, const std::string& path) {
  if (std::string problem = CheckReadableFile(path); !problem.empty()) return Failure(problem);

  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) return Failure("Cannot open " + Quoted(path) + ": " + SystemReason(errno) + ".");

  std::string content;
  // One allocation for the whole file where its size is known; the loop
  // still reads to the end, so a file that grows meanwhile is read whole.
  std::error_code size_error;
  const std::uintmax_t expected = std::filesystem::file_size(path, size_error);
  if (!size_error && expected < (std::uintmax_t{1} << 40)) {
    try {
      content.reserve(static_cast<std::size_t>(expected) + 1);
    } catch (const std::bad_alloc&) {
      return Failure("Cannot read " + Quoted(path) + ": not enough memory for a file this large.");
    }
  }
  constexpr std::size_t kChunk = 1 << 20;
  for (;;) {
    const std::size_t old_size = content.size();
    // Within the reserved room while there is some, so the string never moves.
    const std::size_t room = content.capacity() - old_size;
    const std::size_t chunk = room > 0 ? std::min(kChunk, room) : kChunk;
    try {
      content.resize(old_size + chunk);
    } catch (const std::bad_alloc&) {
      return Failure("Cannot read " + Quoted(path) + ": not enough memory for a file this large.");
    }
    errno = 0;
    const std::size_t got = std::fread(content.data() + old_size, 1, chunk, file.get());
    content.resize(old_size + got);
    if (got < chunk) {
      if (std::ferror(file.get())) {
        const int reason = errno != 0 ? errno : EIO;
        return Failure("Cannot read " + Quoted(path) + ": " + SystemReason(reason) + ".");
      }
      break;
    }
  }
  file.reset();
  try {
    return ParseSampleText(content, path, state.Points);
  } catch (const std::bad_alloc&) {
    return Failure("Cannot read " + Quoted(path) + ": not enough memory for so many points.");
  }
}

void SortPointsByX(AnalysisState& state) {
  std::stable_sort(state.Points.begin(), state.Points.end(),
                   [](const SamplePoint& a, const SamplePoint& b) { return a.X < b.X; });
}

}  // namespace kardelo
