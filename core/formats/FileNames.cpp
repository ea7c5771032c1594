#include "core/formats/FileNames.h"

namespace kardelo {

std::string SafeFileStem(std::string_view text, std::string_view fallback) {
  constexpr std::string_view kReserved = "/\\:*?\"<>|";
  std::string stem;
  stem.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    const bool control = byte < 0x20 || byte == 0x7F;
    stem.push_back(control || kReserved.find(c) != std::string_view::npos ? '_' : c);
  }
  // Windows drops trailing dots and blanks, and a leading dot hides a file on
  // the others: neither belongs in a suggested name.
  const std::size_t first = stem.find_first_not_of(" .");
  if (first == std::string::npos) return std::string(fallback);
  const std::size_t last = stem.find_last_not_of(" .");
  return stem.substr(first, last - first + 1);
}

std::string SuggestedFileName(std::string_view parameter, std::string_view suffix) {
  return SafeFileStem(parameter, "Unknown") + " variogram." + std::string(suffix);
}

}  // namespace kardelo
