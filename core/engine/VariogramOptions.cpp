/*
 * Turns a set of variogram directions into forms that can be compared, calculated, checked and
 * shown. Two resolutions run side by side: NormalDirection reduces an azimuth and dip to one form
 * per axis, for finding repeats and rewriting lists, while DirectionOf fills in tolerances and
 * bandwidths and leaves the angles as given. Every function works on the options passed to it and
 * keeps no state; NormaliseAzimuths alone changes them. Dips may be empty, so it is read behind a
 * size check, but Azimuths is indexed unchecked: an index passed in must be below its size.
 */
#include "core/engine/VariogramOptions.h"

#include <charconv>
#include <cmath>
#include <utility>

#include "core/formats/NumberFormat.h"

namespace kardelo {

std::string PlainDegrees(double degrees) {
  char buffer[64];
  // Adding 0.0 turns -0.0 into 0.0, so a zero angle never prints as "-0". Without a precision,
  // to_chars writes the shortest text that reads back as the same double.
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, degrees + 0.0);
  return ec == std::errc() ? std::string(buffer, end) : std::string("?");
}

double NormalAzimuth(double azimuth) {
  double turn = std::fmod(azimuth, 180.0);  // exact
  // fmod keeps the sign of its first argument: -45 stays -45 here and becomes 135.
  if (turn < 0) turn += 180.0;
  // A tiny negative remainder such as -1e-20 rounds to exactly 180 in the addition above, which
  // would fall outside the half-open range.
  if (turn >= 180.0) turn = 0.0;
  return turn + 0.0;
}

namespace {

double DipOf(const VariogramOptions& options, std::size_t i) {
  return i < options.Dips.size() ? options.Dips[i].Dip : 0.0;
}

// Whether `azimuth` is turned by an odd number of half turns on its way into [0, 180).
bool TurnsOver(double azimuth) {
  // Taken over 360, not 180, because the half turn that NormalAzimuth drops is what decides the
  // sign of the dip: 210 gives true, 400 gives 40 and false, -45 gives 315 and false only if it
  // were below 180, so true.
  double turn = std::fmod(azimuth, 360.0);  // exact
  if (turn < 0) turn += 360.0;
  // The upper bound catches a tiny negative angle rounded up to 360: NormalAzimuth makes it 0
  // without a half turn, so its dip must keep its sign.
  return turn >= 180.0 && turn < 360.0;
}

// Direction i's azimuth in [0, 180) and its dip, negated with a half turn
// (a vertical direction's azimuth still counts: the horizontal tests use it).
std::pair<double, double> NormalDirection(const VariogramOptions& options, std::size_t i) {
  const double azimuth = options.Azimuths[i];
  const double dip = DipOf(options, i);
  // Azimuth 210 with dip 60 becomes (30, -60). The added 0.0 keeps a horizontal direction that is
  // turned over at dip 0, not -0.0.
  return {NormalAzimuth(azimuth), (TurnsOver(azimuth) ? -dip : dip) + 0.0};
}

std::string DirectionText(const VariogramOptions& options, std::size_t i) {
  const double dip = DipOf(options, i);
  return PlainDegrees(options.Azimuths[i]) + (dip != 0 ? " dip " + PlainDegrees(dip) : std::string());
}

}  // namespace

std::string RepeatedDirection(const VariogramOptions& options) {
  // α and α + 180 bin the same pairs: a second one would only repeat a series.
  for (std::size_t i = 0; i < options.Azimuths.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      // The comparison is exact, with no tolerance: 30 and 30.001 are two directions.
      if (NormalDirection(options, i) != NormalDirection(options, j)) continue;
      const std::string a = DirectionText(options, j), b = DirectionText(options, i);
      // Equal text means the same entry was typed twice; 0 and 180 differ as text and get the
      // message below, which names both as given.
      if (a == b) return "The direction " + a + " is given twice; give each direction once.";
      return "The directions " + a + " and " + b + " are the same axis; give each direction once.";
    }
  }
  return {};
}

void NormaliseAzimuths(VariogramOptions& options) {
  for (std::size_t i = 0; i < options.Azimuths.size(); ++i) {
    // Both values are computed before either is stored, since the dip's sign depends on the
    // azimuth as it was before normalising.
    const auto [azimuth, dip] = NormalDirection(options, i);
    options.Azimuths[i] = azimuth;
    if (i < options.Dips.size()) options.Dips[i].Dip = dip;
  }
}

Direction3d DirectionOf(const VariogramOptions& options, std::size_t i) {
  Direction3d d;
  d.Azimuth = options.Azimuths[i];
  d.Tolerance = options.Tolerance;
  d.Bandwidth = options.Bandwidth;
  d.VerticalBandwidth = options.VerticalBandwidth;
  if (i < options.Dips.size()) {
    const DirectionDip& own = options.Dips[i];
    d.Dip = own.Dip;
    if (own.Tolerance) d.Tolerance = *own.Tolerance;
    // An unset bandwidth inherits, so a direction can replace the shared limit but cannot lift it.
    if (own.Bandwidth) d.Bandwidth = own.Bandwidth;
    if (own.VerticalBandwidth) d.VerticalBandwidth = own.VerticalBandwidth;
  }
  // This must follow the direction's own azimuth tolerance, which is the last fallback. With an
  // own tolerance of 30 and no dip tolerance the result is 30; a shared dip tolerance of 20 makes
  // it 20, and an own one of 10 makes it 10.
  d.DipTolerance = options.DipTolerance.value_or(d.Tolerance);
  if (i < options.Dips.size() && options.Dips[i].DipTolerance) d.DipTolerance = *options.Dips[i].DipTolerance;
  return d;
}

bool FitsThePlan(const VariogramOptions& options) {
  if (options.Pairs != HolePairs::All) return false;
  for (std::size_t i = 0; i < options.Azimuths.size(); ++i) {
    const Direction3d d = DirectionOf(options, i);
    // Resolved values are compared, so a direction that spells out the shared tolerance as its own
    // still fits.
    if (d.Dip != 0 || d.Tolerance != options.Tolerance || d.Bandwidth != options.Bandwidth) return false;
  }
  return true;
}

std::string DescribeVariogramOptions(const VariogramOptions& options) {
  std::string text;
  if (!options.Azimuths.empty()) {
    text = options.Azimuths.size() == 1 ? "Direction " : "Directions ";
    for (std::size_t i = 0; i < options.Azimuths.size(); ++i) {
      text += (i > 0 ? ", " : "") + PlainDegrees(options.Azimuths[i]) + "\u00B0";
      if (const double dip = DipOf(options, i); dip != 0) text += " dip " + PlainDegrees(dip) + "\u00B0";
      if (i < options.Dips.size()) {
        // A direction's own tolerances, in brackets after it.
        const DirectionDip& own = options.Dips[i];
        std::string parts;
        const auto add = [&parts](const std::string& part) { parts += (parts.empty() ? "" : ", ") + part; };
        if (own.Tolerance) add("\u00B1" + PlainDegrees(*own.Tolerance) + "\u00B0");
        if (own.Bandwidth) add("bandwidth " + SignificantText(*own.Bandwidth, 6));
        if (own.DipTolerance) add("dip \u00B1" + PlainDegrees(*own.DipTolerance) + "\u00B0");
        if (own.VerticalBandwidth) add("vertical bandwidth " + SignificantText(*own.VerticalBandwidth, 6));
        if (!parts.empty()) text += " (" + parts + ")";
      }
    }
    // The shared tolerance is written even at its default, but only when there are directions for
    // it to apply to.
    text += " (tolerance \u00B1" + PlainDegrees(options.Tolerance) + "\u00B0";
    if (options.Bandwidth) text += ", bandwidth " + SignificantText(*options.Bandwidth, 6);
    if (options.DipTolerance) text += ", dip tolerance \u00B1" + PlainDegrees(*options.DipTolerance) + "\u00B0";
    if (options.VerticalBandwidth) text += ", vertical bandwidth " + SignificantText(*options.VerticalBandwidth, 6);
    text += ")";
  }
  if (options.Pairs == HolePairs::WithinHoles) text += std::string(text.empty() ? "" : "; ") + "pairs within holes";
  if (options.Pairs == HolePairs::BetweenHoles) text += std::string(text.empty() ? "" : "; ") + "pairs between holes";
  if (options.Estimate == Estimator::CressieHawkins) text += std::string(text.empty() ? "" : "; ") + "Cressie-Hawkins estimator";
  return text;
}

std::string CheckVariogramOptions(const VariogramOptions& options) {
  if (options.Azimuths.size() > kMaxDirections) {
    return "At most " + std::to_string(kMaxDirections) + " directions can be calculated at once.";
  }
  for (const double azimuth : options.Azimuths) {
    if (!std::isfinite(azimuth) || std::fabs(azimuth) > 1e6) return "A direction must be an angle in degrees.";
  }
  // Written as a negated range so that NaN, which fails every comparison, is refused too.
  if (!(options.Tolerance > 0 && options.Tolerance <= 90)) {
    return "The angular tolerance must be greater than 0 and at most 90 degrees.";
  }
  if (options.Bandwidth && !(*options.Bandwidth > 0 && std::isfinite(*options.Bandwidth))) {
    return "The bandwidth must be greater than 0.";
  }
  // Dips are matched to azimuths by index, so a partial list is refused here; elsewhere in this
  // code the missing entries would simply count as dip 0.
  if (!options.Dips.empty() && options.Dips.size() != options.Azimuths.size()) {
    return "Each direction needs its dip: " + std::to_string(options.Dips.size()) + " dips for " +
           std::to_string(options.Azimuths.size()) + " directions.";
  }
  const auto angle_fine = [](double t) { return t > 0 && t <= 90; };
  const auto band_fine = [](const std::optional<double>& b) { return !b || (*b > 0 && std::isfinite(*b)); };
  if (options.DipTolerance && !angle_fine(*options.DipTolerance)) {
    return "The dip tolerance must be greater than 0 and at most 90 degrees.";
  }
  if (!band_fine(options.VerticalBandwidth)) return "The vertical bandwidth must be greater than 0.";
  for (const DirectionDip& d : options.Dips) {
    if (!(d.Dip >= -90 && d.Dip <= 90)) return "A dip must be an angle from -90 to 90 degrees.";
    if (d.Tolerance && !angle_fine(*d.Tolerance)) return "The angular tolerance must be greater than 0 and at most 90 degrees.";
    if (!band_fine(d.Bandwidth)) return "The bandwidth must be greater than 0.";
    if (d.DipTolerance && !angle_fine(*d.DipTolerance)) return "The dip tolerance must be greater than 0 and at most 90 degrees.";
    if (!band_fine(d.VerticalBandwidth)) return "The vertical bandwidth must be greater than 0.";
  }
  return {};
}

}  // namespace kardelo
