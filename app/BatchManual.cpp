#include "app/BatchManual.h"

#include <vector>

#include "app/BatchOptionTable.h"

namespace kardelo::batch {
namespace {

// `text` as roff shows it as it stands: a backslash and a minus escaped (a
// plain "-" may become a hyphen), a line that would read as a request
// guarded.
std::string RoffText(std::string_view text) {
  std::string roff = text.starts_with('.') || text.starts_with('\'') ? "\\&" : "";
  for (const char c : text) {
    if (c == '\\') roff += "\\e";
    else if (c == '-') roff += "\\-";
    else roff += c;
  }
  return roff;
}

// The lines of `text`, without their ends.
std::vector<std::string_view> LinesOf(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    lines.push_back(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
  return lines;
}

std::string_view Trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

}  // namespace

std::string ManualEntry(std::string_view paragraph) {
  // The text column of --help: "  --bin W        width of ..." (or one
  // column further when the option's line fills it: "  --fit [WEIGHTS] fit").
  // A text is words; what follows a long option's line at that column
  // without a space is the rest of its values ("  --map-min-pairs N").
  constexpr std::size_t kTextColumn = 17;
  const std::vector<std::string_view> lines = LinesOf(paragraph);
  if (lines.empty()) return {};
  std::string_view option = lines[0];
  std::string_view first_text;
  for (const std::size_t column : {kTextColumn, kTextColumn + 1}) {
    if (lines[0].size() > column && lines[0][column - 1] == ' ' && lines[0][column] != ' ' &&
        lines[0].find(' ', column) != std::string_view::npos) {
      option = lines[0].substr(0, column);
      first_text = lines[0].substr(column);
      break;
    }
  }
  std::string entry = ".TP\n.B " + RoffText(Trimmed(option)) + "\n";
  if (!first_text.empty()) entry += RoffText(Trimmed(first_text)) + "\n";
  for (std::size_t i = 1; i < lines.size(); ++i) {
    if (const std::string_view text = Trimmed(lines[i]); !text.empty()) entry += RoffText(text) + "\n";
  }
  return entry;
}

std::string ManualOptions() {
  // Not hyphenated: the texts name columns, values and files (statistic,value).
  std::string section = ".nh\n";
  for (const OptionSpec& option : OptionTable()) {
    if (!option.Help.empty()) section += ManualEntry(option.Help);
  }
  return section + ".hy\n";
}

}  // namespace kardelo::batch
