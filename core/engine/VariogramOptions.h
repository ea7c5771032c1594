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
//
// In three dimensions (points with an elevation, up) a direction also has a
// dip, in degrees from the horizontal as GSLIB's gamv takes it: 0 is
// horizontal, negative points down (-90 straight down a vertical hole),
// positive up. Its axis is (cos δ sin α, cos δ cos α, sin δ); (α, δ) and
// (α + 180, −δ) are the same direction. A pair with separation (dx, dy, dz),
// dxy = √(dx² + dy²), h = √(dxy² + dz²), belongs to direction (α, δ) when it
// passes gamv's four tests, every edge included:
//   1. azimuth: the 2-D sector test above on (dx, dy) with the azimuth
//      tolerance t (a pair with dxy = 0 passes);
//   2. horizontal bandwidth: |dx·cos α − dy·sin α| <= b (dxy = 0 passes);
//   3. dip: with s = dxy signed by the side of α the pair lies on (+ where
//      dx·sin α + dy·cos α > 0, − where < 0; a pair square to α, which only
//      a tolerance of 90 lets through, takes the sign of dz, so that a pair
//      and its reverse are decided alike, where gamv takes + whichever
//      point comes first), the angle
//      between (s, dz) and (cos δ, sin δ) is at most the dip tolerance u:
//      (s·cos δ + dz·sin δ)² >= h² · cos² u;
//   4. vertical bandwidth: |dz·cos δ − s·sin δ| <= v.
// The horizontal tests hold whatever the dip: a steep direction wants a wide
// azimuth tolerance (90 for a downhole direction of any azimuth). A pair at
// distance 0 belongs to every direction. "No horizontal separation" is
// dxy = 0 exactly (gamv takes below a tiny epsilon). Distances are 3-D, h, and
// classes stay [lower, upper).

// Which pairs a calculation takes by the drillhole of each point
// (SampleSet::Holes): every pair, the pairs of two points of one hole only
// (the downhole variogram), or the pairs of points of two different holes.
enum class HolePairs { All, WithinHoles, BetweenHoles };

// A direction's dip, and the tolerances it has of its own, beside its
// azimuth (in VariogramOptions::Dips, one per azimuth). A tolerance or
// bandwidth not set is the options' shared one.
struct DirectionDip {
  double Dip = 0.0;                              // degrees in [-90, 90], negative down
  std::optional<double> Tolerance = {};          // azimuth tolerance, degrees in (0, 90]
  std::optional<double> Bandwidth = {};          // horizontal bandwidth, > 0
  std::optional<double> DipTolerance = {};       // degrees in (0, 90]
  std::optional<double> VerticalBandwidth = {};  // > 0
  bool operator==(const DirectionDip&) const = default;
};

struct VariogramOptions {
  Estimator Estimate = Estimator::Classical;
  std::vector<double> Azimuths;     // none: the omnidirectional variogram alone
  double Tolerance = 22.5;          // degrees, in (0, 90]
  std::optional<double> Bandwidth;  // > 0 when set
  // Three dimensions. Empty, or one entry per azimuth in its order; empty
  // is every direction horizontal with the shared tolerances.
  std::vector<DirectionDip> Dips = {};
  // The shared dip tolerance, degrees in (0, 90]; none: the azimuth
  // tolerance of each direction. 90 lets every dip through.
  std::optional<double> DipTolerance = {};
  std::optional<double> VerticalBandwidth = {};  // > 0 when set; none: unbounded
  HolePairs Pairs = HolePairs::All;
  bool operator==(const VariogramOptions&) const = default;
};

// Direction `i` of `options` with every setting resolved: its own where
// Dips gives one, else the shared one.
struct Direction3d {
  double Azimuth = 0.0;
  double Dip = 0.0;
  double Tolerance = 22.5;
  std::optional<double> Bandwidth = {};
  double DipTolerance = 22.5;
  std::optional<double> VerticalBandwidth = {};
  bool operator==(const Direction3d&) const = default;
};
Direction3d DirectionOf(const VariogramOptions& options, std::size_t i);

// Whether the plan's engine (CalculateVariogram on points) bins exactly
// what `options` ask for: every dip 0, no direction with an azimuth
// tolerance or horizontal bandwidth of its own that differs from the shared
// one, and every pair taken. (A dip tolerance or a vertical bandwidth
// changes nothing for a horizontal direction on points without elevations.)
bool FitsThePlan(const VariogramOptions& options);

// What is wrong with `options` for a calculation (azimuths not finite or too
// many of them, a tolerance outside (0, 90], a bandwidth not above 0, dips
// not one per azimuth or outside [-90, 90], a dip tolerance outside (0, 90],
// a vertical bandwidth not above 0), in one sentence; empty when they are
// fine.
std::string CheckVariogramOptions(const VariogramOptions& options);

// An angle in degrees as a plain number: "0", "45", "22.5".
std::string PlainDegrees(double degrees);

// `azimuth` as the same axis in [0, 180): 180 -> 0, -45 -> 135, 400 -> 40.
double NormalAzimuth(double azimuth);

// An axis that a typed list gives twice (30 and 30, or 0 and 180; with
// dips, 30 dip -60 and 210 dip 60), in one sentence; empty when each is
// given once. The engine bins repeated axes as any others; the window and
// the batch command refuse them.
std::string RepeatedDirection(const VariogramOptions& options);

// Every azimuth as the same axis in [0, 180), as typed lists are kept and
// shown; a direction turned by 180 to get there has its dip negated.
void NormaliseAzimuths(VariogramOptions& options);

// The settings of `options` that differ from the defaults, in one line for
// the report ("Directions 0°, 90° (tolerance ±22.5°); Cressie-Hawkins
// estimator"; in 3-D "Directions 30°, 120° dip -60° (±30°, dip ±20°)
// (tolerance ±22.5°); pairs within holes", a direction's own tolerances in
// brackets after it); empty for the omnidirectional classical variogram.
std::string DescribeVariogramOptions(const VariogramOptions& options);

}  // namespace kardelo
