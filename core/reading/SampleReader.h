#pragma once
// Reading an X-Y-Z sample file into points, and sorting them by x.
//
// The format is forgiving: every line is one point (x, y, z), values are
// separated by one tab, space, comma or semicolon each, and a field that is
// not a number reads as 0. A line with a number beside a field without one
// is listed (ReadResult::Gaps), so that a reader of the points can leave it
// out rather than take the 0. A line ends at CR, CR LF or LF; a UTF-8
// byte-order mark at the start is skipped and a final terminator adds no
// point. The only errors are a file that cannot be read and a number beyond
// the range of a double.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/Outcome.h"
#include "core/reading/Samples.h"

namespace kardelo {

// A file's points as read. A file that cannot be read has none: its
// reader returns a failed Outcome whose Problem names the file, and the
// line where one is at fault.
struct ReadResult {
  std::int64_t Count = 0;  // lines read (= points)
  SampleSet Samples;       // the points in file order
  // Lines in which no field held a number (a header, a blank line, binary
  // bytes): each was read as the point 0, 0, 0. The first such line's
  // number (1-based) and its first 40 bytes, when there is one.
  std::int64_t NoNumberLines = 0;
  std::int64_t FirstNoNumberLine = 0;
  std::string FirstNoNumberText;
  // Lines that hold more than three fields (HasFourthField): the rules
  // above read x, y and z from them and glue or drop the rest, which a
  // table reader must not. Their count and the first one's number.
  std::int64_t WideLines = 0;
  std::int64_t FirstWideLine = 0;
  // Lines that hold a number beside a field without one ("4 5 NA", "1,,3",
  // "7 8 abc", "1 2"): the rules above read that field as 0, which makes a
  // point of a value that was never measured. By ascending line; Fields has
  // bit f set (x 1, y 2, z 4) for each field without a number.
  struct Gap {
    std::int64_t Line = 0;
    unsigned Fields = 0;
  };
  std::vector<Gap> Gaps;
  // The fields among them that hold text rather than nothing, NA or NaN
  // (any case): "abc", "inf", "<0.5"; each with its first 40 bytes.
  struct GapText {
    std::int64_t Line = 0;
    int Field = 0;  // 0 x, 1 y, 2 z
    std::string Text;
  };
  std::vector<GapText> GapTexts;
};

// True when `line` holds a fourth field that is not empty: split at each
// comma, semicolon or tab (with the spaces around it) and at each other run
// of spaces, it has more than three fields and one after the third holds
// something. "1 2 3 4", "1,2,3,4" and "10\t\t20\t30" do; "1, 2, 3" and
// "1,2,3," do not.
bool HasFourthField(std::string_view line);

// One line that tells the user about lines read as 0, 0, 0, or an empty
// text when every line held a number. The line's text is shown as plain
// characters: control characters become '?'.
// "Line 1 holds no number and was read as the point 0, 0, 0: \"x y z\"."
std::string NoNumberNote(const ReadResult& result);

// Parses a whole file's bytes. `name` is the file name used in error
// messages. A text of `splitAt` bytes or more is read in two halves on two
// threads (the result is the same); a text whose points would take more
// than `memoryLimit` bytes (0: DefaultMemoryLimit()) is refused.
inline constexpr std::size_t kParallelText = std::size_t{8} << 20;
Outcome<ReadResult> ParseSampleText(std::string_view content, std::string_view name, std::size_t splitAt = kParallelText,
                                    std::size_t memoryLimit = 0);

// Reads the whole file at `path`. A file whose size changes while it is
// read is refused (it would be read in part).
Outcome<ReadResult> ReadSampleFile(const std::string& path);

// The bytes of a file, read whole into one buffer that is not zeroed first.
struct FileBytes {
  std::unique_ptr<char[]> Data;
  std::size_t Size = 0;
  std::string_view View() const { return {Data.get(), Size}; }
};

// Reads `file` to its end. `expected` is the size the file had when it was
// opened, or -1 when it has none (a pipe): a file that ends before or after
// it changed while it was read and is refused rather than taken in part.
// `name` names the file in the Problem.
Outcome<FileBytes> ReadOpenFile(std::FILE* file, const std::string& name, std::int64_t expected);

// The whole file at `path` (a regular file), or why not.
Outcome<FileBytes> ReadFileBytes(const std::string& path);

// Checks that `path` names a readable regular file, without reading it; a
// failure says why not.
Status CheckReadableFile(const std::string& path);

}  // namespace kardelo
