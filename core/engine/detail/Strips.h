#pragma once
// The points of a survey cut into horizontal strips, each x-sorted, as the
// fast pair engines walk them.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <span>
#include <stop_token>
#include <vector>

#include "core/reading/Samples.h"

namespace kardelo::detail {

// A column of doubles that is not zeroed when made: every value is written
// before it is read, and zeroing a large survey's columns costs more than
// filling them.
class Column {
 public:
  void Allocate(std::size_t n) { values_ = std::make_unique_for_overwrite<double[]>(n); }
  const double* data() const { return values_.get(); }
  double& operator[](std::size_t i) { return values_[i]; }
  double operator[](std::size_t i) const { return values_[i]; }

 private:
  std::unique_ptr<double[]> values_;
};

// Strips of height Height from MinY; strip t holds the points at
// Start[t]..Start[t + 1] of the columns, sorted by x (ties in the points'
// order).
struct Strips {
  int Reach = 1;                     // strips above a point that can hold partners
  std::vector<std::uint32_t> Start;  // points of strip t: Start[t] .. Start[t + 1]
  std::vector<double> MinY, MaxY;    // real extent of the points of each strip
  Column X, Y, Value;                    // points by strip, x-sorted inside a strip
  std::vector<std::uint32_t> Index;  // the index in the input of each point of the columns
  std::size_t Count() const { return Start.size() - 1; }
  std::uint32_t Size(std::size_t t) const { return Start[t + 1] - Start[t]; }
};

// The most strips a point may reach above its own.
inline constexpr double kStripsPerReach = 6.0;
inline constexpr int kMaxReach = static_cast<int>(kStripsPerReach) + 1;

// Strips for partners up to `reach` apart (reach > 0, finite or not), built
// on up to `threads` threads for a large survey. `points` holds at least two
// points. Returns early (with the strips unfinished) when `stop` is requested.
Strips BuildStrips(std::span<const SamplePoint> points, double reach, unsigned threads, const std::stop_token& stop);

// Bytes BuildStrips takes for `points` points, besides the strips' own
// small arrays.
// Half-width of the x window, for pairs closer than s (s2 = s²), of the
// partners at least `gap` above a point: outside it |dx| >= sqrt(s² - gap²),
// so the pair is at least s apart; the margin keeps every pair the exact
// test could keep inside (a relative widening far above the rounding error
// of the few operations that compute a separation). Without a geometric
// test, the whole reach s.
inline constexpr double kWindowMargin = 1e-9;
inline double StripWindow(bool geometric, double s, double s2, double gap) {
  if (!geometric || !(gap > 0)) return s;
  if (gap >= s) return 0.0;
  return std::min(s, std::sqrt(s2 - gap * gap) * (1.0 + kWindowMargin) + s * kWindowMargin);
}

inline std::size_t StripBytes(std::size_t points) { return points * (3 * sizeof(double) + 2 * sizeof(std::uint32_t)); }

}  // namespace kardelo::detail
