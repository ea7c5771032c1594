// The drillhole survey the 3-D benches run on: `holes` holes on a jittered
// 40 m grid of `side` columns, each 200 composites of 1.5 m down an inclined
// hole (dip -50 to -70, any azimuth) from a collar at 500 m; the value a
// smooth field plus noise, and each of `further` further values half that
// field, a field of its own and noise. The draws come in one fixed order
// from `seed`, so a survey of no further values is the same for any bench.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>

#include "core/engine/Variogram3d.h"

namespace kardelo::bench {

inline SampleSet MakeDrillholes(int holes, int side, std::uint64_t seed, int further = 0) {
  SampleSet s;
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::normal_distribution<double> noise(0.0, 0.3);
  constexpr int kSamples = 200;
  constexpr double kPi = 3.14159265358979323846;
  s.Points.reserve(static_cast<std::size_t>(holes) * kSamples);
  s.MoreValues.resize(static_cast<std::size_t>(further));
  for (int h = 0; h < holes; ++h) {
    const double cx = (h % side) * 40.0 + unit(rng) * 10.0, cy = (h / side) * 40.0 + unit(rng) * 10.0;
    const double dip = (-50.0 - 20.0 * unit(rng)) * kPi / 180.0, azimuth = 360.0 * unit(rng) * kPi / 180.0;
    s.HoleNames.push_back("DH" + std::to_string(h));
    for (int i = 0; i < kSamples; ++i) {
      const double depth = 0.75 + 1.5 * i;
      const double x = cx + depth * std::cos(dip) * std::sin(azimuth);
      const double y = cy + depth * std::cos(dip) * std::cos(azimuth);
      const double z = 500.0 + depth * std::sin(dip);
      const double field = std::sin(x / 150.0) + std::cos(y / 90.0) + std::sin(z / 30.0);
      s.Points.push_back({x, y, field + noise(rng)});
      for (int v = 0; v < further; ++v) s.MoreValues[static_cast<std::size_t>(v)].push_back(0.5 * field + std::cos(x / (60.0 + 20 * v)) + noise(rng));
      s.Elevations.push_back(z);
      s.Holes.push_back(static_cast<std::uint32_t>(h));
    }
  }
  return s;
}

// One direction with both bandwidths: azimuth 30 ±22.5, horizontal
// bandwidth 20, dip -60 ±20, vertical bandwidth 10.
inline void SetOneDippingDirection(VariogramOptions& options) {
  options.Azimuths = {30};
  options.Tolerance = 22.5;
  options.Bandwidth = 20;
  options.Dips = {DirectionDip{}};
  options.Dips[0].Dip = -60;
  options.DipTolerance = 20;
  options.VerticalBandwidth = 10;
}

}  // namespace kardelo::bench
