#pragma once
// A set of file lines typed as a list ("3,17,42-45"), and the samples of a
// file without them: how points are masked out of every analysis.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/Outcome.h"
#include "core/reading/Samples.h"

namespace kardelo {

// Lines First..Last, 1-based, First <= Last.
struct LineRange {
  std::int64_t First = 1;
  std::int64_t Last = 1;
  bool operator==(const LineRange&) const = default;
};

// Lines of a file: ascending ranges that neither overlap nor touch.
struct LineSelection {
  std::vector<LineRange> Ranges;
  bool Contains(std::int64_t line) const;
  std::int64_t Count() const;  // lines in all
  bool empty() const { return Ranges.empty(); }
  bool operator==(const LineSelection&) const = default;
};

// The largest line number a selection takes (2^53, beyond any file).
inline constexpr std::int64_t kMaxLineNumber = std::int64_t{1} << 53;

// Reads a list of 1-based line numbers and ranges, separated by commas:
// "3,17,42-45"; spaces around the items are allowed, the items may come in
// any order and overlap. Refused, with the item named: an empty text or
// item, anything but digits and one '-' in an item, a line 0, a reversed
// range (45-42), a number above kMaxLineNumber.
Outcome<LineSelection> ParseLineSelection(std::string_view text);

// The selection as the list ParseLineSelection reads: "3,17,42-45"; empty
// for no line.
std::string LineSelectionText(const LineSelection& selection);

// The selection of `lines` (in any order, repeats allowed; each >= 1).
LineSelection SelectLines(std::vector<std::int64_t> lines);

// The samples of a file without some of its lines.
struct MaskedSamples {
  SampleSet Kept;          // the other points in their order, with their own file lines
  LineSelection Excluded;  // the lines asked for that held a point, now left out
  LineSelection Missing;   // the lines asked for that hold no point of `samples`
};

// `samples` without the points of the lines in `lines` (SampleSet::LineOf).
// Every analysis of Kept is the analysis of the file without those lines.
MaskedSamples ExcludeLines(const SampleSet& samples, const LineSelection& lines);

}  // namespace kardelo
