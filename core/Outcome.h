#pragma once
// What an analysis returns: its value, or why there is none.

#include <optional>
#include <string>
#include <utility>

namespace kardelo {

// The value of a finished analysis; none when it was cancelled (Cancelled)
// or could not be done (Problem says why, in one or two sentences a user
// can act on). A check whose callers word its refusals themselves gives a
// typed `Why` instead of the sentence.
template <typename T, typename Why = std::string>
struct Outcome {
  std::optional<T> Value;
  Why Problem{};
  bool Cancelled = false;

  static Outcome Of(T value) { return Outcome{std::move(value), {}, false}; }
  static Outcome Failure(Why problem) { return Outcome{std::nullopt, std::move(problem), false}; }
  static Outcome Stopped() { return Outcome{std::nullopt, {}, true}; }

  explicit operator bool() const { return Value.has_value(); }
  T& operator*() { return *Value; }
  const T& operator*() const { return *Value; }
  T* operator->() { return &*Value; }
  const T* operator->() const { return &*Value; }
};

// A step that gives nothing back: done, or why not (Problem), or cancelled.
// Success is told by Succeeded (and the bool), never by an empty Problem.
template <typename Why>
struct Outcome<void, Why> {
  bool Succeeded = true;
  Why Problem{};
  bool Cancelled = false;

  static Outcome Done() { return Outcome{true, {}, false}; }
  static Outcome Failure(Why problem) { return Outcome{false, std::move(problem), false}; }
  static Outcome Stopped() { return Outcome{false, {}, true}; }

  explicit operator bool() const { return Succeeded; }
};

// What a check or a write of no value returns.
using Status = Outcome<void>;

}  // namespace kardelo
