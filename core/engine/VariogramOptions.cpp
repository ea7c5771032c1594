#include "core/engine/VariogramOptions.h"

#include <charconv>
#include <cmath>

#include "core/formats/NumberFormat.h"

namespace kardelo {

std::string PlainDegrees(double degrees) {
  char buffer[64];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, degrees + 0.0);
  return ec == std::errc() ? std::string(buffer, end) : std::string("?");
}

double NormalAzimuth(double azimuth) {
  double turn = std::fmod(azimuth, 180.0);  // exact
  if (turn < 0) turn += 180.0;
  if (turn >= 180.0) turn = 0.0;
  return turn + 0.0;
}

std::string RepeatedDirection(const VariogramOptions& options) {
  // α and α + 180 bin the same pairs: a second one would only repeat a series.
  for (std::size_t i = 0; i < options.Azimuths.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      const double a = options.Azimuths[j], b = options.Azimuths[i];
      if (NormalAzimuth(a) != NormalAzimuth(b)) continue;
      if (a == b) return "The direction " + PlainDegrees(a) + " is given twice; give each direction once.";
      return "The directions " + PlainDegrees(a) + " and " + PlainDegrees(b) + " are the same axis; give each direction once.";
    }
  }
  return {};
}

void NormaliseAzimuths(VariogramOptions& options) {
  for (double& azimuth : options.Azimuths) azimuth = NormalAzimuth(azimuth);
}

std::string DescribeVariogramOptions(const VariogramOptions& options) {
  std::string text;
  if (!options.Azimuths.empty()) {
    text = options.Azimuths.size() == 1 ? "Direction " : "Directions ";
    for (std::size_t i = 0; i < options.Azimuths.size(); ++i) {
      text += (i > 0 ? ", " : "") + PlainDegrees(options.Azimuths[i]) + "\u00B0";
    }
    text += " (tolerance \u00B1" + PlainDegrees(options.Tolerance) + "\u00B0";
    if (options.Bandwidth) text += ", bandwidth " + SignificantText(*options.Bandwidth, 6);
    text += ")";
  }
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
  if (!(options.Tolerance > 0 && options.Tolerance <= 90)) {
    return "The angular tolerance must be greater than 0 and at most 90 degrees.";
  }
  if (options.Bandwidth && !(*options.Bandwidth > 0 && std::isfinite(*options.Bandwidth))) {
    return "The bandwidth must be greater than 0.";
  }
  return {};
}

}  // namespace kardelo
