#pragma once
// What an analysis returns: its value, or why there is none.

#include <optional>
#include <string>
#include <utility>

namespace kardelo {

// The value of a finished analysis; none when it was cancelled (Cancelled)
// or could not be done (Problem says why, in one or two sentences a user
// can act on).
template <typename T>
struct Outcome {
  std::optional<T> Value;
  std::string Problem;
  bool Cancelled = false;

  static Outcome Of(T value) { return Outcome{std::move(value), {}, false}; }
  static Outcome Failure(std::string problem) { return Outcome{std::nullopt, std::move(problem), false}; }
  static Outcome Stopped() { return Outcome{std::nullopt, {}, true}; }

  explicit operator bool() const { return Value.has_value(); }
  T& operator*() { return *Value; }
  const T& operator*() const { return *Value; }
  T* operator->() { return &*Value; }
  const T* operator->() const { return &*Value; }
};

}  // namespace kardelo
