#pragma once
// Allocations that fail on purpose, for the tests of what a computation does
// when memory runs out at any one of its requests. A test program that
// links FailingAllocation.cpp replaces malloc and the plain operator new
// and delete: while a FailingAllocation is in scope, the `nth` request of
// at least `bytes` bytes made from then on, by any thread, gets nothing
// (malloc returns null, operator new throws std::bad_alloc). Eigen asks
// malloc, the standard containers operator new: both fail alike.

#include <cstddef>

namespace kardelo::testing {

class FailingAllocation {
 public:
  FailingAllocation(std::size_t nth, std::size_t bytes);
  ~FailingAllocation();
  FailingAllocation(const FailingAllocation&) = delete;
  FailingAllocation& operator=(const FailingAllocation&) = delete;
  // No request fails from now on.
  void End();
  // Whether the request was made (and failed) so far.
  bool Failed() const;
};

}  // namespace kardelo::testing
