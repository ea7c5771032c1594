#include "core/reading/TextFiles.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>

namespace kardelo {
namespace {

constexpr std::size_t kHeadBytes = 65536;

// UTF-16 without a byte-order mark: ASCII characters have their NUL byte
// at every other place, all on one side.
bool LooksLikeUtf16(std::string_view head) {
  std::size_t pairs = head.size() / 2, even_nul = 0, odd_nul = 0;
  for (std::size_t i = 0; i + 1 < head.size(); i += 2) {
    even_nul += head[i] == '\0' ? 1 : 0;
    odd_nul += head[i + 1] == '\0' ? 1 : 0;
  }
  if (pairs < 2) return false;
  const auto most = [&](std::size_t n) { return n * 10 >= pairs * 9; };
  return (most(odd_nul) && even_nul == 0) || (most(even_nul) && odd_nul == 0);
}

}  // namespace

Status CheckTextBytes(std::string_view head, std::string_view name) {
  head = head.substr(0, kHeadBytes);
  std::string quoted(1, '"');
  quoted.append(name);
  quoted.push_back('"');
  // UTF-16 is text, with a NUL in every ASCII character: say what to do.
  const bool bom = head.size() >= 2 && ((head[0] == '\xFF' && head[1] == '\xFE') || (head[0] == '\xFE' && head[1] == '\xFF'));
  if (bom || (head.find('\0') != std::string_view::npos && LooksLikeUtf16(head))) {
    return Status::Failure(quoted + " is UTF-16 text, which cannot be read as samples; save it as UTF-8 text (in a spreadsheet: CSV UTF-8).");
  }
  if (head.find('\0') == std::string_view::npos) return Status::Done();
  return Status::Failure(quoted + " is not a text file (it holds binary data, as an image, a workbook or an archive does), so it cannot be read as samples.");
}

Status CheckTextFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return Status::Done();
  std::array<char, kHeadBytes> head{};
  file.read(head.data(), head.size());
  const auto read = static_cast<std::size_t>(file.gcount());
  return CheckTextBytes(std::string_view(head.data(), read), std::filesystem::path(path).filename().string());
}

}  // namespace kardelo
