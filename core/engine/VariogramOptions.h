#pragma once
// What a calculation bins besides the omnidirectional variogram, and with
// which estimator.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace kardelo {

// How a bin's semivariance comes from its pairs (n pairs, differences dz):
// Classical: Σdz² / (2n). CressieHawkins: 0.5 · (Σ|dz|^½ / n)⁴ / (0.457 +
// 0.494 / n), Cressie and Hawkins' robust estimator in the form gstat uses.
enum class Estimator { Classical, CressieHawkins };

// Directions one calculation may bin besides the omnidirectional variogram.
inline constexpr std::size_t kMaxDirections = 16;

// An azimuth α is in degrees clockwise from north (+y): the direction
// (sin α, cos α). A pair's axis has no sign, so α and α + 180 are the same
// direction. A pair with separation (dx, dy) belongs to direction α with
// angular tolerance t when the angle between its axis and α is at most t (a
// closed sector), and, with a bandwidth b, when it lies at most b from the
// line through α as well:
//   (dx·sin α + dy·cos α)² >= (dx² + dy²) · cos² t   and   |dx·cos α − dy·sin α| <= b.
// A pair at distance 0 (a repeated location) belongs to every direction.
// Sectors may overlap; a pair counts in every direction it belongs to.
struct VariogramOptions {
  Estimator Estimate = Estimator::Classical;
  std::vector<double> Azimuths;     // none: the omnidirectional variogram alone
  double Tolerance = 22.5;          // degrees, in (0, 90]
  std::optional<double> Bandwidth;  // > 0 when set
  bool operator==(const VariogramOptions&) const = default;
};

// What is wrong with `options` for a calculation (azimuths not finite or too
// many of them, a tolerance outside (0, 90], a bandwidth not above 0), in one
// sentence; empty when they are fine.
std::string CheckVariogramOptions(const VariogramOptions& options);

// An angle in degrees as a plain number: "0", "45", "22.5".
std::string PlainDegrees(double degrees);

// `azimuth` as the same axis in [0, 180): 180 -> 0, -45 -> 135, 400 -> 40.
double NormalAzimuth(double azimuth);

// An axis that a typed list gives twice (30 and 30, or 0 and 180), in one
// sentence; empty when each is given once. The engine bins repeated axes
// as any others; the window and the batch command refuse them.
std::string RepeatedDirection(const VariogramOptions& options);

// Every azimuth as the same axis in [0, 180), as typed lists are kept and shown.
void NormaliseAzimuths(VariogramOptions& options);

// The settings of `options` that differ from the defaults, in one line for
// the report ("Directions 0°, 90° (tolerance ±22.5°); Cressie-Hawkins
// estimator"); empty for the omnidirectional classical variogram.
std::string DescribeVariogramOptions(const VariogramOptions& options);

}  // namespace kardelo
