#include "core/kriging/detail/NearestPoints.h"

#include <algorithm>
#include <numeric>
#include <queue>
#include <utility>

namespace kardelo::detail {
namespace {

constexpr std::uint32_t kLeafSize = 8;

// The squared distance from (x, y) to the nearest place of a box; 0 inside.
double BoxDistance2(double x, double y, double minX, double maxX, double minY, double maxY) {
  const double dx = x < minX ? minX - x : x > maxX ? x - maxX : 0.0;
  const double dy = y < minY ? minY - y : y > maxY ? y - maxY : 0.0;
  return dx * dx + dy * dy;
}

// With an elevation: the plan's part plus the vertical one (which adds
// exactly 0 for points in the plan, so their distances are the plan's).
double BoxDistance2(double x, double y, double z, double minX, double maxX, double minY, double maxY, double minZ, double maxZ) {
  const double dz = z < minZ ? minZ - z : z > maxZ ? z - maxZ : 0.0;
  return BoxDistance2(x, y, minX, maxX, minY, maxY) + dz * dz;
}

}  // namespace

NearestPoints::NearestPoints(std::span<const SamplePoint> points) : NearestPoints(points, {}) {}

NearestPoints::NearestPoints(std::span<const SamplePoint> points, std::span<const double> elevations)
    : points_(points), elevations_(elevations), order_(points.size()) {
  std::iota(order_.begin(), order_.end(), std::uint32_t{0});
  nodes_.reserve(2 * (points.size() / kLeafSize + 1));
  if (!points.empty()) Build(0, static_cast<std::uint32_t>(points.size()));
}

// Splits at the median of the widest side of the box, so that the tree
// stays balanced however the points cluster (the vertical side only when it
// is strictly the widest: points in the plan split as they always did).
std::uint32_t NearestPoints::Build(std::uint32_t begin, std::uint32_t end) {
  const std::uint32_t index = static_cast<std::uint32_t>(nodes_.size());
  const SamplePoint& first = points_[order_[begin]];
  Node node{begin, end, 0, 0, first.X, first.X, first.Y, first.Y, Z(order_[begin]), Z(order_[begin])};
  for (std::uint32_t k = begin; k < end; ++k) {
    const SamplePoint& p = points_[order_[k]];
    node.MinX = std::min(node.MinX, p.X);
    node.MaxX = std::max(node.MaxX, p.X);
    node.MinY = std::min(node.MinY, p.Y);
    node.MaxY = std::max(node.MaxY, p.Y);
    node.MinZ = std::min(node.MinZ, Z(order_[k]));
    node.MaxZ = std::max(node.MaxZ, Z(order_[k]));
  }
  nodes_.push_back(node);
  if (end - begin <= kLeafSize) return index;
  const double wide_x = node.MaxX - node.MinX, wide_y = node.MaxY - node.MinY, wide_z = node.MaxZ - node.MinZ;
  const bool by_z = wide_z > std::max(wide_x, wide_y);
  const bool by_x = wide_x >= wide_y;
  const std::uint32_t middle = begin + (end - begin) / 2;
  std::nth_element(order_.begin() + begin, order_.begin() + middle, order_.begin() + end, [&](std::uint32_t a, std::uint32_t b) {
    if (by_z) return Z(a) < Z(b);
    return by_x ? points_[a].X < points_[b].X : points_[a].Y < points_[b].Y;
  });
  const std::uint32_t left = Build(begin, middle);
  const std::uint32_t right = Build(middle, end);
  nodes_[index].Left = left;
  nodes_[index].Right = right;
  return index;
}

std::vector<std::uint32_t> NearestPoints::Find(double x, double y, double z, std::size_t count, double radius,
                                               std::uint32_t skip) const {
  if (elevations_.empty()) z = 0.0;
  const auto box = [&](const Node& n) { return BoxDistance2(x, y, z, n.MinX, n.MaxX, n.MinY, n.MaxY, n.MinZ, n.MaxZ); };
  std::vector<std::uint32_t> found;
  if (count == 0 || nodes_.empty() || !(radius >= 0)) return found;
  const double reach2 = radius * radius;
  // The best candidates so far, the worst on top: (squared distance, index).
  using Candidate = std::pair<double, std::uint32_t>;
  std::priority_queue<Candidate> best;
  const auto bound = [&] { return best.size() < count ? reach2 : std::min(reach2, best.top().first); };
  const auto admits = [&](const Candidate& c) {
    if (c.first > reach2) return false;
    return best.size() < count || c < best.top();
  };
  // Depth first, the nearer child first, skipping boxes beyond the bound.
  std::vector<std::uint32_t> stack = {0};
  while (!stack.empty()) {
    const Node& node = nodes_[stack.back()];
    stack.pop_back();
    if (box(node) > bound()) continue;
    if (node.Left == 0) {
      for (std::uint32_t k = node.Begin; k < node.End; ++k) {
        const std::uint32_t i = order_[k];
        if (i == skip) continue;
        const double dx = points_[i].X - x, dy = points_[i].Y - y, dz = Z(i) - z;
        const Candidate c{dx * dx + dy * dy + dz * dz, i};
        if (!admits(c)) continue;
        best.push(c);
        if (best.size() > count) best.pop();
      }
      continue;
    }
    const Node& left = nodes_[node.Left];
    const Node& right = nodes_[node.Right];
    const double to_left = box(left);
    const double to_right = box(right);
    if (to_left <= to_right) {
      stack.push_back(node.Right);
      stack.push_back(node.Left);
    } else {
      stack.push_back(node.Left);
      stack.push_back(node.Right);
    }
  }
  found.resize(best.size());
  for (std::size_t k = found.size(); k-- > 0;) {
    found[k] = best.top().second;
    best.pop();
  }
  return found;
}

}  // namespace kardelo::detail
