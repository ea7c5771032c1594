#pragma once
// Whether a file holds text at all, before it is read as samples: an image,
// a spreadsheet workbook or an archive dropped on the window would otherwise
// be read as lines without numbers.

#include <string>
#include <string_view>

#include "core/Outcome.h"

namespace kardelo {

// Whether `path` may be read as text; a failure says what is wrong in one
// sentence: a NUL byte in its first 64 KiB (which no text file of samples
// holds, in UTF-8 or any one-byte encoding), or UTF-16 text, which the
// reader does not read. A file that cannot be opened passes (the reader
// says why then).
Status CheckTextFile(const std::string& path);

// The same for the first bytes of a file already read (standard input):
// `head` is at most the first 64 KiB that matter, `name` names the file.
// UTF-16 is named as such, with or without a byte-order mark.
Status CheckTextBytes(std::string_view head, std::string_view name);

}  // namespace kardelo
