/*
 * Turns the system's figures for physical memory and address space into byte counts, advises the
 * kernel on large buffers and words a byte count for the user. The functions share no state and
 * need no order among themselves.
 */
#include "core/state/Memory.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "core/formats/NumberFormat.h"

namespace kardelo {

std::size_t DefaultMemoryLimit() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page = sysconf(_SC_PAGE_SIZE);
  // sysconf returns -1 when it cannot tell; 4 GiB is then the limit.
  if (pages <= 0 || page <= 0) return std::size_t{4} << 30;
  return static_cast<std::size_t>(pages) * static_cast<std::size_t>(page) / 2;
}

std::optional<std::size_t> AddressSpaceLeft() {
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
  // The first field of /proc/self/statm: the pages the process has mapped.
  std::size_t pages = 0;
  if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%zu", &pages) != 1) pages = 0;
    std::fclose(statm);
  }
  // If statm could not be read, pages is 0 and the whole limit counts as left.
  const std::size_t used = pages * static_cast<std::size_t>(sysconf(_SC_PAGE_SIZE));
  const std::size_t allowed = static_cast<std::size_t>(limit.rlim_cur);
  return allowed > used ? allowed - used : 0;
}

void PreferHugePages(const void* data, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t kHuge = std::uintptr_t{1} << 21;
  if (bytes < 2 * kHuge) return;
  // The start is rounded up and the end down to multiples of 2 MiB, so the advice stays inside the
  // buffer: one from 3 to 9 MiB is advised from 4 to 8.
  const auto begin = (reinterpret_cast<std::uintptr_t>(data) + kHuge - 1) & ~(kHuge - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(kHuge - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);  // advice only: failure is harmless
#else
  (void)data;
  (void)bytes;
#endif
}

std::string MemoryText(double bytes) {
  const double unit = bytes >= 1e9 ? 1e9 : bytes >= 1e6 ? 1e6 : 1e3;
  const double value = bytes / unit;
  // Two significant digits, written plainly: 2.4, 24, 240.
  const double step = value >= 100 ? 10 : value >= 10 ? 1 : 0.1;
  // For 237e6 bytes the value is 237 and the step 10: 23.7 rounds to 24, giving 240 MB.
  return FormatNumber(std::round(value / step) * step, NumberPattern::General) + (unit == 1e9 ? " GB" : unit == 1e6 ? " MB" : " kB");
}

}  // namespace kardelo
