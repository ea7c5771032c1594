// Counting lines: every LF, CR LF or lone CR ends one, and a last line
// without an end is one more, wherever the ends fall in the 64-byte blocks
// the count walks.

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "core/reading/detail/TextLines.h"

namespace kardelo {
namespace {

// A line at a time, as a reader steps through the text.
std::size_t LinesOneByOne(const std::string& text) {
  std::size_t lines = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))) ++lines;
  }
  if (!text.empty() && text.back() != '\n' && text.back() != '\r') ++lines;
  return lines;
}

TEST(CountLines, EachEndAndTheLastLineWithoutOne) {
  const struct {
    const char* Text;
    std::size_t Lines;
  } cases[] = {
      {"", 0},          {"1 2 3", 1},      {"1 2 3\n", 1},  {"1\n2", 2},      {"1\r\n2\r\n", 2},
      {"1\r2\r", 2},    {"1\r\n\r\n", 2},  {"\n\n\n", 3},   {"\r", 1},        {"1\r\n2\r3\n4", 4},
  };
  for (const auto& c : cases) EXPECT_EQ(detail::CountLines(c.Text), c.Lines) << c.Text;
}

TEST(CountLines, EndsAcrossTheBlocksOfTheCount) {
  // Ends at every offset around the 64-byte blocks, a CR LF split over two
  // of them included, and random texts of line ends and digits.
  for (std::size_t length = 66; length <= 200; ++length) {
    for (const std::string end : {"\n", "\r\n", "\r"}) {
      std::string text(length, '7');
      text.replace(length - 2, end.size(), end);
      text.replace(63, end.size(), end);
      EXPECT_EQ(detail::CountLines(text), LinesOneByOne(text)) << length;
    }
  }
  std::mt19937 rng(7);
  const char alphabet[] = {'\n', '\r', '1', ',', ' '};
  for (int trial = 0; trial < 200; ++trial) {
    std::string text(rng() % 700, ' ');
    for (char& c : text) c = alphabet[rng() % 5];
    EXPECT_EQ(detail::CountLines(text), LinesOneByOne(text)) << trial;
  }
}

}  // namespace
}  // namespace kardelo
