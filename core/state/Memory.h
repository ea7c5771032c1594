#pragma once
// How much memory an analysis may take, and how to say a figure of it.

#include <cstddef>
#include <optional>
#include <string>

namespace kardelo {

// Half of this computer's memory: what one file or one calculation may take.
std::size_t DefaultMemoryLimit();

// Asks the kernel to back a large fresh buffer with huge pages where it
// can: filling tens of megabytes page by page costs thousands of page
// faults, which on some virtual machines are the larger part of reading a
// file. Advice only: call it before the buffer is first written.
void PreferHugePages(const void* data, std::size_t bytes);

// How much more address space this process may take under its limit
// (RLIMIT_AS, as `ulimit -v` sets it); none when it has no such limit.
std::optional<std::size_t> AddressSpaceLeft();

// A number of bytes as a user reads it, to two digits: "1 kB", "2.4 MB", "220 MB", "3.1 GB".
std::string MemoryText(double bytes);

}  // namespace kardelo
