#pragma once
// Reading an X-Y-Z sample file into points, and sorting them by x.
//
// The format is forgiving: every line is one point (x, y, z), values are
// separated by one tab, space, comma or semicolon each, and a field that is
// not a number reads as 0. A line ends at CR, CR LF or LF; a UTF-8
// byte-order mark at the start is skipped and a final terminator adds no
// point. The only errors are a file that cannot be read and a number beyond
// the range of a double.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/AnalysisState.h"

namespace kardelo {

struct ReadResult {
  bool Ok = false;
  std::int64_t Count = 0;  // lines read (= points) when Ok
  std::string Error;       // names the file, and the line where one is at fault
  // Lines in which no field held a number (a header, a blank line, binary
  // bytes): each was read as the point 0, 0, 0. The first such line's
  // number (1-based) and its first 40 bytes, when there is one.
  std::int64_t NoNumberLines = 0;
  std::int64_t FirstNoNumberLine = 0;
  std::string FirstNoNumberText;
};

// One line that tells the user about lines read as 0, 0, 0, or an empty
// text when every line held a number. The line's text is shown as plain
// characters: control characters become '?'.
// "Line 1 holds no number and was read as the point 0, 0, 0: \"x y z\"."
std::string NoNumberNote(const ReadResult& result);

// Parses a whole file's bytes into `points` (replaced only on success).
// `name` is the file name used in error messages.
ReadResult ParseSampleText(std::string_view content, std::string_view name, std::vector<SamplePoint>& points);

// Reads the file at `path` and, only when the whole file was read, replaces
// state.Points with its points in file order. On failure state is untouched.
ReadResult ReadSampleFile(AnalysisState& state, const std::string& path);

// Checks that `path` names a readable regular file, without reading it.
// Returns an empty text when it does, otherwise a message that says why not.
std::string CheckReadableFile(const std::string& path);

// Sorts state.Points by ascending X. Points with equal X keep their file order.
void SortPointsByX(AnalysisState& state);

}  // namespace kardelo
