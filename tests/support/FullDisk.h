#pragma once
// A disk that fills up: while a FullDisk lives, this process cannot make a
// file larger than the given size (the write that would fails with EFBIG,
// as one on a full disk fails with ENOSPC). Restores the limit it found.

#include <sys/resource.h>

#include <csignal>

namespace kardelo::testing {

class FullDisk {
 public:
  explicit FullDisk(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &before_);
    // Past the limit the system also sends SIGXFSZ, which would end the test.
    previous_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = before_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FullDisk() {
    setrlimit(RLIMIT_FSIZE, &before_);
    std::signal(SIGXFSZ, previous_);
  }
  FullDisk(const FullDisk&) = delete;
  FullDisk& operator=(const FullDisk&) = delete;

 private:
  rlimit before_{};
  void (*previous_)(int) = nullptr;
};

}  // namespace kardelo::testing
