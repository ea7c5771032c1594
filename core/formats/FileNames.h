#pragma once
// File names made from what a user typed (a parameter description).

#include <string>
#include <string_view>

namespace kardelo {

// `text` made safe as a file name on Windows, macOS and Linux: every path
// separator and reserved character (/ \ : * ? " < > |) and every control
// character becomes '_', and leading and trailing blanks and dots go. Bytes
// of UTF-8 letters are kept. Returns `fallback` when nothing is left (an
// empty text, ".", "..").
std::string SafeFileStem(std::string_view text, std::string_view fallback);

// The name offered when the results of `parameter` are saved:
// "<safe stem> variogram.<suffix>", the stem "Unknown" when nothing is left.
std::string SuggestedFileName(std::string_view parameter, std::string_view suffix);

}  // namespace kardelo
