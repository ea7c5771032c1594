#include "core/reading/detail/TextLines.h"

#include <cstring>

namespace kardelo::detail {

std::size_t CountLines(std::string_view text) {
  if (text.empty()) return 0;
  // Line feeds and carriage returns counted in blocks of 64 bytes, a loop
  // the compiler turns into vector compares: a memchr for each line feed
  // costs a call per line, most of the time on a file of short lines.
  std::size_t feeds = 0, returns = 0;
  const char* const data = text.data();
  const std::size_t size = text.size();
  std::size_t i = 0;
  for (; i + 64 <= size; i += 64) {
    unsigned block_feeds = 0, block_returns = 0;
    for (std::size_t j = 0; j < 64; ++j) {
      block_feeds += data[i + j] == '\n';
      block_returns += data[i + j] == '\r';
    }
    feeds += block_feeds;
    returns += block_returns;
  }
  for (; i < size; ++i) {
    feeds += data[i] == '\n';
    returns += data[i] == '\r';
  }
  std::size_t lines = feeds;
  if (returns > 0) {
    // A CR ends a line unless a LF follows it (that LF is already counted).
    const char* const last = data + size;
    for (const char* p = data; p != last;) {
      const void* hit = std::memchr(p, '\r', static_cast<std::size_t>(last - p));
      if (!hit) break;
      p = static_cast<const char*>(hit) + 1;
      if (p == last || *p != '\n') ++lines;
    }
  }
  const char end = text.back();
  if (end != '\n' && end != '\r') ++lines;
  return lines;
}

}  // namespace kardelo::detail
