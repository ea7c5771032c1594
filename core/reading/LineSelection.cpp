/*
 * Turns a typed list of file lines into sorted ranges and splits samples by them. Parsed items and
 * plain line numbers both pass through one normalising step, which sorts and merges them. The
 * membership search and the merge that finds lines without a point both rely on that order, so a
 * selection filled by hand must keep it too.
 */
#include "core/reading/LineSelection.h"

#include <algorithm>
#include <charconv>

namespace kardelo {
namespace {

// The item as it was typed, for messages.
std::string Quoted(std::string_view item) {
  std::string quoted(1, '\'');
  quoted.append(item);
  quoted.push_back('\'');
  return quoted;
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// A line number of digits only; a Problem naming `item` otherwise.
Outcome<std::int64_t> LineNumber(std::string_view digits, std::string_view item) {
  digits = Trimmed(digits);
  // from_chars alone would take a leading minus and stop quietly at a stray character. The empty
  // test is needed because all_of is true for no characters, as in the missing end of "5-".
  const bool all_digits = !digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (!all_digits) return Outcome<std::int64_t>::Failure(Quoted(item) + " is not a line number or a range of lines such as 42-45.");
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || end != digits.data() + digits.size() || value > kMaxLineNumber) {
    return Outcome<std::int64_t>::Failure("Line " + std::string(digits) + " in " + Quoted(item) + " is beyond any file.");
  }
  if (value == 0) return Outcome<std::int64_t>::Failure(Quoted(item) + " names line 0: file lines are numbered from 1.");
  return Outcome<std::int64_t>::Of(value);
}

// Sorts and joins overlapping or touching ranges.
LineSelection Normalised(std::vector<LineRange> ranges) {
  std::sort(ranges.begin(), ranges.end(), [](const LineRange& a, const LineRange& b) { return a.First < b.First; });
  LineSelection selection;
  for (const LineRange& range : ranges) {
    // The + 1 joins neighbours as well as overlaps: 42-45, 3 and 46 become 3 and 42-46.
    if (!selection.Ranges.empty() && range.First <= selection.Ranges.back().Last + 1) {
      // A range may lie inside the previous one: 40-50 followed by 42-45 must still end at 50.
      selection.Ranges.back().Last = std::max(selection.Ranges.back().Last, range.Last);
    } else {
      selection.Ranges.push_back(range);
    }
  }
  return selection;
}

}  // namespace

bool LineSelection::Contains(std::int64_t line) const {
  const auto after = std::upper_bound(Ranges.begin(), Ranges.end(), line, [](std::int64_t l, const LineRange& r) { return l < r.First; });
  return after != Ranges.begin() && line <= std::prev(after)->Last;
}

std::int64_t LineSelection::Count() const {
  std::int64_t count = 0;
  for (const LineRange& range : Ranges) count += range.Last - range.First + 1;
  return count;
}

Outcome<LineSelection> ParseLineSelection(std::string_view text) {
  if (Trimmed(text).empty()) return Outcome<LineSelection>::Failure("No line numbers were given (for example 3,17,42-45).");
  std::vector<LineRange> ranges;
  // The <= lets a trailing comma produce one last empty item, which is refused: for "3," the
  // second pass starts at 2, the text's size.
  for (std::size_t start = 0; start <= text.size();) {
    std::size_t comma = text.find(',', start);
    if (comma == std::string_view::npos) comma = text.size();
    const std::string_view item = Trimmed(text.substr(start, comma - start));
    start = comma + 1;
    if (item.empty()) return Outcome<LineSelection>::Failure("The list of lines has an empty item between two commas or at an end.");
    // Only the first dash splits the item, so "1-2-3" leaves "2-3" as its end, which LineNumber
    // refuses.
    const std::size_t dash = item.find('-');
    const Outcome<std::int64_t> first = LineNumber(item.substr(0, dash), item);
    if (!first) return Outcome<LineSelection>::Failure(first.Problem);
    if (dash == std::string_view::npos) {
      ranges.push_back({*first, *first});
      continue;
    }
    const Outcome<std::int64_t> last = LineNumber(item.substr(dash + 1), item);
    if (!last) return Outcome<LineSelection>::Failure(last.Problem);
    if (*last < *first) {
      return Outcome<LineSelection>::Failure("The range " + Quoted(item) + " runs backwards: write it " + std::to_string(*last) + "-" +
                                             std::to_string(*first) + ".");
    }
    ranges.push_back({*first, *last});
  }
  return Outcome<LineSelection>::Of(Normalised(std::move(ranges)));
}

std::string LineSelectionText(const LineSelection& selection) {
  std::string text;
  for (const LineRange& range : selection.Ranges) {
    if (!text.empty()) text += ',';
    text += std::to_string(range.First);
    // Merged lines come back as a range: "4,3" is written "3-4".
    if (range.Last != range.First) text += '-' + std::to_string(range.Last);
  }
  return text;
}

LineSelection SelectLines(std::vector<std::int64_t> lines) {
  std::vector<LineRange> ranges;
  ranges.reserve(lines.size());
  for (const std::int64_t line : lines) ranges.push_back({line, line});
  return Normalised(std::move(ranges));
}

MaskedSamples ExcludeLines(const SampleSet& samples, const LineSelection& lines) {
  MaskedSamples masked;
  std::vector<std::int64_t> excluded;
  std::vector<std::size_t> kept;
  kept.reserve(samples.size());
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const std::int64_t line = samples.LineOf(i);
    // Points sharing a listed line are all left out, and SelectLines reduces the repeats to one
    // line.
    if (lines.Contains(line)) excluded.push_back(line);
    else kept.push_back(i);
  }
  masked.Kept = samples.Taken(kept);
  masked.Excluded = SelectLines(std::move(excluded));
  // The asked lines less the excluded ones: both are ascending disjoint ranges.
  auto held = masked.Excluded.Ranges.begin();
  // The copy shrinks from the front as excluded ranges are cut out. Asking for 1-10 with points on
  // 3, 4 and 7 gives 1-2, 5-6 and 8-10 as missing.
  for (LineRange rest : lines.Ranges) {
    while (held != masked.Excluded.Ranges.end() && held->Last < rest.First) ++held;
    for (auto h = held; h != masked.Excluded.Ranges.end() && h->First <= rest.Last; ++h) {
      // A gap exists only if the excluded range starts later than what remains; otherwise an empty
      // range would be stored.
      if (h->First > rest.First) masked.Missing.Ranges.push_back({rest.First, h->First - 1});
      rest.First = h->Last + 1;
    }
    // Nothing remains when an excluded range reaches the end of the asked one, since First has
    // then passed Last.
    if (rest.First <= rest.Last) masked.Missing.Ranges.push_back(rest);
  }
  return masked;
}

}  // namespace kardelo
