/*
 * Compares NearestPoints::Find with an exhaustive scan of the same points, first in the plane and
 * then with a separate array of elevations. Both comparisons build one tree, then query it at a
 * sample of the stored points, leaving the queried point out, and at places shifted off them.
 * Whole index lists are compared, so the order (nearest first, equal distances by ascending index)
 * is checked along with the membership. The random engines have fixed seeds, so a failing query
 * can be repeated.
 */
#include "core/kriging/detail/NearestPoints.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <random>

namespace kardelo::detail {
namespace {

// The answer by brute force: every point's distance, sorted, ties by index.
std::vector<std::uint32_t> BruteForce(const std::vector<SamplePoint>& points, double x, double y, std::size_t count, double radius,
                                      std::uint32_t skip) {
  std::vector<std::pair<double, std::uint32_t>> all;
  for (std::uint32_t i = 0; i < points.size(); ++i) {
    // The skip is by index, not by position: another point at the same place is still found.
    if (i == skip) continue;
    const double d2 = (points[i].X - x) * (points[i].X - x) + (points[i].Y - y) * (points[i].Y - y);
    // The bound is inclusive, and an infinite radius squares to infinity, which lets every finite
    // distance through.
    if (d2 <= radius * radius) all.push_back({d2, i});
  }
  // Pairs compare by squared distance and then by index, which gives the tie order Find has to
  // match.
  std::sort(all.begin(), all.end());
  std::vector<std::uint32_t> found;
  for (std::size_t k = 0; k < std::min(count, all.size()); ++k) found.push_back(all[k].second);
  return found;
}

TEST(NearestPoints, FindsWhatBruteForceFinds) {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> place(0, 100);
  // Scattered points, a tight cluster, and a lattice whose equal distances
  // test the order of ties.
  std::vector<SamplePoint> points;
  for (int i = 0; i < 400; ++i) points.push_back({place(random), place(random), 0});
  for (int i = 0; i < 100; ++i) points.push_back({50 + place(random) * 1e-3, 50 + place(random) * 1e-3, 0});
  for (int i = 0; i < 10; ++i) {
    // Whole-number coordinates make the squared distances exact, so ties are true ties: point 511,
    // at (201, 201), has four neighbours at distance 1, and a count of 1 must return 501, the
    // lowest index.
    for (int j = 0; j < 10; ++j) points.push_back({200.0 + i, 200.0 + j, 0});
  }
  const NearestPoints tree(points);
  const double inf = std::numeric_limits<double>::infinity();
  // A count of 1000 exceeds the 600 points, so there the radius alone limits the answer.
  const struct {
    std::size_t count;
    double radius;
  } asks[] = {{1, inf}, {8, inf}, {30, inf}, {1000, inf}, {1000, 10}, {5, 1.0}, {12, 2.0}, {3, 0.0}};
  for (const auto& ask : asks) {
    for (std::uint32_t i = 0; i < points.size(); i += 7) {
      SCOPED_TRACE("point " + std::to_string(i) + ", count " + std::to_string(ask.count) + ", radius " + std::to_string(ask.radius));
      EXPECT_EQ(tree.Find(points[i].X, points[i].Y, ask.count, ask.radius, i), BruteForce(points, points[i].X, points[i].Y, ask.count, ask.radius, i));
      // Away from any point, and keeping every point.
      EXPECT_EQ(tree.Find(points[i].X + 0.5, points[i].Y - 0.25, ask.count, ask.radius),
                BruteForce(points, points[i].X + 0.5, points[i].Y - 0.25, ask.count, ask.radius, NearestPoints::kNone));
    }
  }
}

// The single point lies at distance 5 from the origin (3-4-5), so a radius of 5.0 includes it and
// 4.999 does not; skipping index 0 leaves nothing to find.
TEST(NearestPoints, EmptyAndOnePoint) {
  const std::vector<SamplePoint> none;
  EXPECT_TRUE(NearestPoints(none).Find(0, 0, 5, 1e9).empty());
  const std::vector<SamplePoint> one = {{3, 4, 0}};
  const NearestPoints tree(one);
  EXPECT_EQ(tree.Find(0, 0, 5, 5.0), std::vector<std::uint32_t>{0});
  EXPECT_TRUE(tree.Find(0, 0, 5, 4.999).empty());
  EXPECT_TRUE(tree.Find(3, 4, 5, 1e9, 0).empty());
}

}  // namespace
}  // namespace kardelo::detail

namespace kardelo::detail {
namespace {

// With elevations the distance is the 3-D one: drillhole-like columns of
// points (the same x, y at many depths), scattered points, and a cube
// lattice whose equal distances test the order of ties.
TEST(NearestPoints, In3dFindsWhatBruteForceFinds) {
  std::mt19937 random(11);
  std::uniform_real_distribution<double> place(0, 100);
  std::vector<SamplePoint> points;
  std::vector<double> z;
  for (int hole = 0; hole < 6; ++hole) {
    const double x = place(random), y = place(random);
    for (int k = 0; k < 40; ++k) {
      // The elevation goes into z, matched to the point by index, so both vectors must grow
      // together.
      points.push_back({x, y, 0});
      z.push_back(100.0 - 1.5 * k);
    }
  }
  for (int i = 0; i < 200; ++i) {
    points.push_back({place(random), place(random), 0});
    z.push_back(place(random));
  }
  for (int i = 0; i < 5; ++i) {
    for (int j = 0; j < 5; ++j) {
      for (int k = 0; k < 5; ++k) {
        points.push_back({300.0 + i, 300.0 + j, 0});
        z.push_back(k);
      }
    }
  }
  const auto brute = [&](double x, double y, double at_z, std::size_t count, double radius, std::uint32_t skip) {
    std::vector<std::pair<double, std::uint32_t>> all;
    for (std::uint32_t i = 0; i < points.size(); ++i) {
      if (i == skip) continue;
      const double d2 = std::pow(points[i].X - x, 2) + std::pow(points[i].Y - y, 2) + std::pow(z[i] - at_z, 2);
      if (d2 <= radius * radius) all.push_back({d2, i});
    }
    std::sort(all.begin(), all.end());
    std::vector<std::uint32_t> found;
    for (std::size_t k = 0; k < std::min(count, all.size()); ++k) found.push_back(all[k].second);
    return found;
  };
  const NearestPoints tree(points, z);
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    std::size_t count;
    double radius;
  } asks[] = {{1, inf}, {8, inf}, {30, inf}, {1000, 10}, {5, 1.0}, {12, 2.0}};
  for (const auto& ask : asks) {
    // The cube lattice starts at index 440, so steps of 5 land on its bottom layer. An inner point
    // there has 5 neighbours at distance 1 and 8 at the square root of 2; a count of 12 must drop
    // the highest index of those 8.
    for (std::uint32_t i = 0; i < points.size(); i += 5) {
      SCOPED_TRACE("point " + std::to_string(i) + ", count " + std::to_string(ask.count) + ", radius " + std::to_string(ask.radius));
      EXPECT_EQ(tree.Find(points[i].X, points[i].Y, z[i], ask.count, ask.radius, i), brute(points[i].X, points[i].Y, z[i], ask.count, ask.radius, i));
      EXPECT_EQ(tree.Find(points[i].X + 0.5, points[i].Y, z[i] - 0.75, ask.count, ask.radius),
                brute(points[i].X + 0.5, points[i].Y, z[i] - 0.75, ask.count, ask.radius, NearestPoints::kNone));
    }
  }
  // A point straight below another is 1.5 away, not at the same place.
  EXPECT_EQ(tree.Find(points[1].X, points[1].Y, z[1], 2, inf, 1), (std::vector<std::uint32_t>{0, 2}));
}

}  // namespace
}  // namespace kardelo::detail
