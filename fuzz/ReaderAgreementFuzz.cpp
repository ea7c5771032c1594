// The file reader's quick reading of plain lines must give exactly the
// points of the general rules: each line (ended by CR, CR LF or LF) split at
// the first tab, space, comma or semicolon twice, each part trimmed of
// spaces and read with ReadLeadingNumber. The input is read both ways and
// every double compared bit for bit. It is also read in two halves on two
// threads (split where large files are, just after the first line feed
// past the middle), which must give the same points, notes, lines with a
// field without a number, and errors.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "core/reading/SampleReader.h"
#include "core/reading/TextNumbers.h"

namespace {

struct Reference {
  std::vector<kardelo::SamplePoint> Points;
  bool OutOfRange = false;
};

Reference ReadByTheRules(std::string_view content) {
  Reference ref;
  if (content.substr(0, 3) == "\xEF\xBB\xBF") content.remove_prefix(3);
  std::size_t start = 0;
  while (start < content.size()) {
    std::size_t end = content.find_first_of("\r\n", start);
    std::size_t next = end;
    if (end == std::string_view::npos) end = next = content.size();
    else next = (content[end] == '\r' && end + 1 < content.size() && content[end + 1] == '\n') ? end + 2 : end + 1;
    std::string_view line = kardelo::Trim(content.substr(start, end - start));
    double values[3] = {0, 0, 0};
    for (int f = 0; f < 3; ++f) {
      std::string_view field = line;
      if (f < 2) {
        const std::size_t p = kardelo::FindDelimiter(line);
        field = kardelo::Trim(line.substr(0, p - 1));
        line = p <= line.size() ? kardelo::Trim(line.substr(p)) : std::string_view{};
      } else {
        field = kardelo::Trim(line);
      }
      const kardelo::NumberReading reading = kardelo::ReadLeadingNumber(field);
      if (reading.OutOfRange) ref.OutOfRange = true;
      values[f] = reading.Value;
    }
    ref.Points.push_back({values[0], values[1], values[2]});
    start = next;
  }
  return ref;
}

bool Same(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view content(reinterpret_cast<const char*>(data), size);
  const kardelo::Outcome<kardelo::ReadResult> read_whole = kardelo::ParseSampleText(content, "fuzz");
  const kardelo::Outcome<kardelo::ReadResult> read_halves = kardelo::ParseSampleText(content, "fuzz", 1);
  if (static_cast<bool>(read_halves) != static_cast<bool>(read_whole) || read_halves.Problem != read_whole.Problem) std::abort();
  const Reference ref = ReadByTheRules(content);
  if (static_cast<bool>(read_whole) == ref.OutOfRange) std::abort();  // both must agree on overflow
  if (!read_whole) return 0;
  const kardelo::ReadResult& read = *read_whole;
  const kardelo::ReadResult& halves = *read_halves;
  if (halves.Count != read.Count ||
      halves.NoNumberLines != read.NoNumberLines || halves.FirstNoNumberLine != read.FirstNoNumberLine ||
      halves.FirstNoNumberText != read.FirstNoNumberText || halves.Gaps.size() != read.Gaps.size() ||
      halves.GapTexts.size() != read.GapTexts.size()) {
    std::abort();
  }
  for (std::size_t i = 0; i < read.Gaps.size(); ++i) {
    if (halves.Gaps[i].Line != read.Gaps[i].Line || halves.Gaps[i].Fields != read.Gaps[i].Fields) std::abort();
  }
  for (std::size_t i = 0; i < read.GapTexts.size(); ++i) {
    if (halves.GapTexts[i].Line != read.GapTexts[i].Line || halves.GapTexts[i].Field != read.GapTexts[i].Field ||
        halves.GapTexts[i].Text != read.GapTexts[i].Text) {
      std::abort();
    }
  }
  const std::vector<kardelo::SamplePoint>& points = read.Samples.Points;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const kardelo::SamplePoint& a = points[i];
    const kardelo::SamplePoint& b = halves.Samples.Points[i];
    if (!Same(a.X, b.X) || !Same(a.Y, b.Y) || !Same(a.Value, b.Value)) std::abort();
  }
  if (points.size() != ref.Points.size()) std::abort();
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (!Same(points[i].X, ref.Points[i].X) || !Same(points[i].Y, ref.Points[i].Y) || !Same(points[i].Value, ref.Points[i].Value)) {
      std::abort();
    }
  }
  return 0;
}
