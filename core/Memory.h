#pragma once
// How much memory an analysis may take, and how to say a figure of it.

#include <cstddef>
#include <string>

namespace kardelo {

// Half of this computer's memory: what one file or one calculation may take.
std::size_t DefaultMemoryLimit();

// A number of bytes as a user reads it, to two digits: "1 kB", "2.4 MB", "220 MB", "3.1 GB".
std::string MemoryText(double bytes);

}  // namespace kardelo
