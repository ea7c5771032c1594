// The batch's option table against the texts that describe the options: a
// new option must come with its paragraph of --help, which is also its
// entry in the manual page.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "app/BatchAnalyses.h"
#include "app/BatchManual.h"
#include "app/BatchOptions.h"
#include "app/BatchOptionTable.h"

namespace kardelo::batch {
namespace {

// The options of a text, as written in it: "--bin", "--map-cell".
std::set<std::string> OptionsNamedIn(const std::string& text) {
  std::set<std::string> names;
  const std::regex option(R"(--[a-z0-9]+(-[a-z0-9]+)*)");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), option); it != std::sregex_iterator(); ++it) names.insert(it->str());
  return names;
}

// The template of the manual page.
std::string ManualTemplate() {
  std::ifstream file(KARDELO_SOURCE_DIR "/doc/kardelo-batch.1.in");
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

TEST(BatchOptionTable, EveryOptionIsDeclaredOnceAndNamedInTheHelpParagraphThatCoversIt) {
  std::set<std::string> declared;
  std::string paragraph;  // the last paragraph of --help, which names the options of the rows without one
  for (const OptionSpec& option : OptionTable()) {
    const std::string name(option.Name);
    SCOPED_TRACE(name);
    if (option.Kind == OptionKind::Paragraph) {
      EXPECT_TRUE(declared.count(name)) << "a further paragraph about an option not declared above";
      EXPECT_FALSE(option.Help.empty());
    } else {
      EXPECT_TRUE(declared.insert(name).second) << "declared twice";
    }
    if (!option.Help.empty()) {
      paragraph = std::string(option.Help);
      EXPECT_TRUE(paragraph.starts_with("  " + name)) << "a paragraph begins with the option it is about";
      EXPECT_EQ(paragraph.back(), '\n');
    }
    EXPECT_TRUE(OptionsNamedIn(paragraph.substr(0, paragraph.find('\n'))).count(name)) << "not named in its paragraph's first line";
  }
  // --help holds every paragraph, in the table's order.
  const std::string usage = UsageText();
  std::size_t at = 0;
  for (const OptionSpec& option : OptionTable()) {
    if (option.Help.empty()) continue;
    const std::size_t found = usage.find(option.Help, at);
    ASSERT_NE(found, std::string::npos) << option.Name;
    at = found + option.Help.size();
  }
}

// An analysis asked for by an option that the table lacks would never run,
// and one named by no option needs its own test of the options; the last
// takes every run that no other does.
TEST(BatchOptionTable, EveryAnalysisIsAskedForByAnOptionOfTheTable) {
  std::set<std::string> options;
  for (const OptionSpec& option : OptionTable()) {
    if (option.Kind != OptionKind::Paragraph) options.insert(std::string(option.Name));
  }
  const std::span<const BatchAnalysis> analyses = BatchAnalyses();
  ASSERT_FALSE(analyses.empty());
  for (const BatchAnalysis& analysis : analyses) {
    SCOPED_TRACE(std::string(analysis.Option));
    if (analysis.Option.empty()) EXPECT_NE(analysis.Takes, nullptr);
    else EXPECT_TRUE(options.count(std::string(analysis.Option))) << "not an option of the table";
    EXPECT_NE(analysis.Run, nullptr);
  }
  EXPECT_TRUE(analyses.back().Option.empty());
  EXPECT_TRUE(Asks(BatchOptions{}, analyses.back())) << "a run that no analysis takes";
}

// The OPTIONS section of the page is written from the table when the page is
// built: the template holds the place for it, and no option of its own.
TEST(BatchOptionTable, TheManualPageTakesItsOptionsFromTheTable) {
  const std::string page = ManualTemplate();
  const std::string marker = std::string(kManualOptionsMarker) + "\n";
  const std::size_t at = page.find(marker);
  ASSERT_NE(at, std::string::npos) << "no place for the options in doc/kardelo-batch.1.in";
  EXPECT_EQ(page.find(marker, at + 1), std::string::npos) << "two places for the options";
  const std::size_t start = page.find("\n.SH OPTIONS\n");
  ASSERT_NE(start, std::string::npos) << "no OPTIONS section in doc/kardelo-batch.1.in";
  const std::string section = page.substr(start, page.find("\n.SH ", start + 1) - start);
  EXPECT_NE(section.find(kManualOptionsMarker), std::string::npos) << "the options' place is not in the OPTIONS section";
  EXPECT_EQ(section.find("\n.TP"), std::string::npos) << "an option written by hand in the OPTIONS section";
}

// A paragraph of --help as roff: the option's line in bold, its text after
// it, minus signs and backslashes escaped, a line that would read as a
// request guarded; the option's line ends where the text column starts, or
// one further when it fills the column, and not where a long option's line
// runs on with its values.
TEST(BatchOptionTable, AParagraphOfHelpBecomesAnEntryOfTheManualPage) {
  const struct {
    const char* paragraph;
    const char* entry;
  } cases[] = {
      {"  --bin W        width of a distance class (> 0)\n", ".TP\n.B \\-\\-bin W\nwidth of a distance class (> 0)\n"},
      {"  --fit [WEIGHTS] fit the model\n                 by least squares\n",
       ".TP\n.B \\-\\-fit [WEIGHTS]\nfit the model\nby least squares\n"},
      {"  --neighbours N krige from N points\n", ".TP\n.B \\-\\-neighbours N\nkrige from N points\n"},
      {"  --map-min-pairs N\n                 leave a cell empty\n", ".TP\n.B \\-\\-map\\-min\\-pairs N\nleave a cell empty\n"},
      {"  --x COL, --y COL, --z COL\n                 the columns\n", ".TP\n.B \\-\\-x COL, \\-\\-y COL, \\-\\-z COL\nthe columns\n"},
      {"  --tails T\n                 a back\\slash\n                 'quoted' and\n                 .dotted\n",
       ".TP\n.B \\-\\-tails T\na back\\eslash\n\\&'quoted' and\n\\&.dotted\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.paragraph);
    EXPECT_EQ(ManualEntry(c.paragraph), c.entry);
  }
}

// The manual's details follow the entry's text, each a paragraph at its
// indent, written as plain text as the entry is.
TEST(BatchOptionTable, TheManualsDetailsFollowTheEntryAsParagraphsOfTheirOwn) {
  const std::string_view details[] = {"At most 16 -- no more.", ".5 is a value; so is \\x."};
  EXPECT_EQ(ManualEntry("  --direction A  also bin A\n", details),
            ".TP\n.B \\-\\-direction A\nalso bin A\n.IP\nAt most 16 \\-\\- no more.\n.IP\n\\&.5 is a value; so is \\ex.\n");
}

// A detail keyed by a name the table lacks (a misspelt or a removed option)
// would never reach the page; one keyed twice says a thing twice; and each
// lands in the entry of the paragraph that covers its option, as --y's in
// that of "--x COL, --y COL, --z COL".
TEST(BatchOptionTable, TheManualsDetailsNameOptionsOfTheTableAndLandInTheirEntries) {
  std::set<std::string> options;
  for (const OptionSpec& option : OptionTable()) {
    if (option.Kind != OptionKind::Paragraph) options.insert(std::string(option.Name));
  }
  const std::string section = ManualOptions();
  std::set<std::string> keyed;
  ASSERT_FALSE(ManualDetails().empty());
  for (const ManualDetail& detail : ManualDetails()) {
    const std::string name(detail.Option);
    SCOPED_TRACE(name);
    EXPECT_TRUE(options.count(name)) << "not an option of the table";
    EXPECT_TRUE(keyed.insert(name).second) << "two details for one option";
    ASSERT_FALSE(detail.Text.empty());
    EXPECT_EQ(detail.Text.back(), '.') << "a detail is written in sentences";
    // The detail as roff, found after the bold line of the entry that names its option.
    std::string roff;
    for (const char c : detail.Text) roff += c == '-' ? std::string("\\-") : c == '\\' ? std::string("\\e") : std::string(1, c);
    const std::size_t at = section.find(".IP\n" + roff + "\n");
    ASSERT_NE(at, std::string::npos) << "not in the page";
    const std::size_t entry = section.rfind("\n.TP\n.B ", at);
    ASSERT_NE(entry, std::string::npos);
    std::string option_line = section.substr(entry + 8, section.find('\n', entry + 8) - entry - 8);
    for (std::size_t i; (i = option_line.find("\\-")) != std::string::npos;) option_line.erase(i, 1);
    EXPECT_TRUE(OptionsNamedIn(option_line).count(name)) << "in the entry of " << option_line;
  }
}

}  // namespace
}  // namespace kardelo::batch
