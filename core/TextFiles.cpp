/*
 * Tells from a file's first 64 KiB whether it looks like text, and returns a message when it does
 * not. A NUL byte marks binary data; a file that cannot be opened gets no message here.
 */
#include "core/TextFiles.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>

namespace kardelo {

std::string CheckTextFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return {};
  std::array<char, 65536> head{};
  file.read(head.data(), head.size());
  // Only the bytes really read may be searched: the rest of the array is zeros, which would make
  // every short file look binary.
  const auto read = static_cast<std::size_t>(file.gcount());
  const std::string name = std::filesystem::path(path).filename().string();
  // UTF-16 is text, with a NUL in every ASCII character: say what to do.
  if (read >= 2 && ((head[0] == '\xFF' && head[1] == '\xFE') || (head[0] == '\xFE' && head[1] == '\xFF'))) {
    return "\"" + name + "\" is UTF-16 text, which cannot be read as samples; save it as UTF-8 text (in a spreadsheet: CSV UTF-8).";
  }
  if (std::find(head.begin(), head.begin() + static_cast<std::ptrdiff_t>(read), '\0') == head.begin() + static_cast<std::ptrdiff_t>(read)) {
    return {};
  }
  return "\"" + name + "\" is not a text file (it holds binary data, as an image, a workbook or an archive does), so it cannot be read as samples.";
}

}  // namespace kardelo
