#pragma once
// Writing a file whole or not at all, without Qt: the batch command's own
// files.

#include <string>
#include <string_view>

namespace kardelo {

// Writes `bytes` to `path`. A regular file (or a new one) is written to a
// temporary file beside it, flushed to the disk and renamed over it only
// when every byte was taken: a full disk leaves an earlier file as it was.
// An existing file that is not regular (a device, a pipe) is written
// straight, never replaced. Returns an empty text or what went wrong, with
// the system's reason: "cannot write \"out/table.csv\": No space left on device".
std::string WriteFileWhole(const std::string& path, std::string_view bytes);

}  // namespace kardelo
