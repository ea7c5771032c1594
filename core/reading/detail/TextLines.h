#pragma once

#include <cstddef>
#include <string_view>

namespace kardelo::detail {

// How many lines `text` holds: every CR LF, CR or LF ends one, and a last
// line without a terminator is one more. An upper bound of the records of
// a table, and the number of points of a classic file.
std::size_t CountLines(std::string_view text);

}  // namespace kardelo::detail
