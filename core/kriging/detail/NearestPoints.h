#pragma once
// The nearest points of a survey to a place: a k-d tree over the points'
// (x, y), or (x, y, z) when they have elevations, built once and asked many
// times.

#include <cstdint>
#include <span>
#include <vector>

#include "core/reading/Samples.h"

namespace kardelo::detail {

class NearestPoints {
 public:
  // Indexes `points`, which must outlive this object. At most 2^32 - 1
  // points.
  explicit NearestPoints(std::span<const SamplePoint> points);
  // Indexes `points` with their `elevations` (one per point, or empty for
  // points in the plan, as above); both must outlive this object. Distances
  // are then taken in 3-D, and Find's place has an elevation.
  NearestPoints(std::span<const SamplePoint> points, std::span<const double> elevations);

  // The indices of the `count` points nearest to (x, y) that are at most
  // `radius` away, leaving out the point of index `skip` (pass
  // kNone to leave out none); nearest first, equal distances by index.
  // Fewer when fewer lie within the radius. Cost about log N + count for
  // a small count.
  static constexpr std::uint32_t kNone = UINT32_MAX;
  std::vector<std::uint32_t> Find(double x, double y, std::size_t count, double radius, std::uint32_t skip = kNone) const {
    return Find(x, y, 0.0, count, radius, skip);
  }
  // The same at (x, y, z); z is not read for points in the plan.
  std::vector<std::uint32_t> Find(double x, double y, double z, std::size_t count, double radius, std::uint32_t skip = kNone) const;

 private:
  struct Node {
    std::uint32_t Begin, End;    // the node's points: order_[Begin..End)
    std::uint32_t Left, Right;   // children (node indices); 0: a leaf
    double MinX, MaxX, MinY, MaxY;  // the box of its points
    double MinZ, MaxZ;              // 0 for points in the plan
  };
  double Z(std::uint32_t i) const { return elevations_.empty() ? 0.0 : elevations_[i]; }
  std::uint32_t Build(std::uint32_t begin, std::uint32_t end);

  std::span<const SamplePoint> points_;
  std::span<const double> elevations_;
  std::vector<std::uint32_t> order_;
  std::vector<Node> nodes_;
};

}  // namespace kardelo::detail
