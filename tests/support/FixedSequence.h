#pragma once
// Numbers in [0, 1) by a fixed 64-bit linear congruential sequence from a
// seed: the same points on every machine and library, which <random>'s
// distributions do not promise.

#include <cstdint>

namespace kardelo::testing {

class FixedSequence {
 public:
  explicit FixedSequence(std::uint64_t seed) : state_(seed) {}
  double operator()() {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(state_ >> 11) / 9007199254740992.0;
  }

 private:
  std::uint64_t state_;
};

}  // namespace kardelo::testing
