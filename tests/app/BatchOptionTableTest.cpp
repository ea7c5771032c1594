// The batch's option table against the texts that describe the options: a
// new option must come with its paragraph of --help and its place in the
// manual page.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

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

// The manual page's OPTIONS section with roff's "\-" read as "-".
std::string ManualOptionsSection() {
  std::ifstream file(KARDELO_SOURCE_DIR "/doc/kardelo-batch.1.in");
  std::stringstream text;
  text << file.rdbuf();
  std::string page = std::regex_replace(text.str(), std::regex(R"(\\-)"), "-");
  const std::size_t start = page.find("\n.SH OPTIONS\n");
  const std::size_t end = page.find("\n.SH ", start + 1);
  if (start == std::string::npos) return {};
  return page.substr(start, end - start);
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

TEST(BatchOptionTable, TheManualPageNamesEveryOptionAndNoOther) {
  const std::string section = ManualOptionsSection();
  ASSERT_FALSE(section.empty()) << "no OPTIONS section in doc/kardelo-batch.1.in";
  std::set<std::string> declared;
  for (const OptionSpec& option : OptionTable()) declared.insert(std::string(option.Name));
  const std::set<std::string> named = OptionsNamedIn(section);
  for (const std::string& name : declared) EXPECT_TRUE(named.count(name)) << name << " is not in the manual page's OPTIONS";
  for (const std::string& name : named) EXPECT_TRUE(declared.count(name)) << name << " is in the manual page but not an option";
}

}  // namespace
}  // namespace kardelo::batch
