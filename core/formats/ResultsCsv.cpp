#include "core/formats/ResultsCsv.h"

#include <array>
#include <charconv>
#include <ostream>
#include <optional>
#include <sstream>

#include "core/engine/Variogram.h"

namespace kardelo {

std::string CsvNumber(double value) {
  std::array<char, 64> buffer{};
  const auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::general, 17);
  (void)ec;
  return std::string(buffer.data(), end);
}

namespace {

// The settings a table carries in columns of their own after the
// semivariance, each only when it differs from the default, so that a
// classical omnidirectional table reads as it always has. Directions with
// dips (points in 3-D) carry their dip tolerance, and a vertical bandwidth
// when one is set.
struct SettingColumns {
  bool Tolerance = false;
  bool Bandwidth = false;
  bool DipTolerance = false;
  bool VerticalBandwidth = false;
  bool Estimator = false;
};

SettingColumns ColumnsFor(const VariogramOptions& options) {
  const bool directional = !options.Azimuths.empty();
  const bool dipped = directional && !options.Dips.empty();
  bool bandwidth = false, vertical = false;
  for (std::size_t i = 0; i < options.Azimuths.size(); ++i) {
    const Direction3d direction = DirectionOf(options, i);
    bandwidth = bandwidth || direction.Bandwidth.has_value();
    vertical = vertical || direction.VerticalBandwidth.has_value();
  }
  return {directional, bandwidth, dipped, dipped && vertical, options.Estimate != Estimator::Classical};
}

void WriteHeader(const Variogram& variogram, char separator, std::ostream& out) {
  const SettingColumns columns = ColumnsFor(variogram.Options);
  if (!variogram.Options.Azimuths.empty()) out << "direction" << separator;
  out << "bin" << separator << "pairs" << separator << "mean_distance" << separator << "semivariance";
  if (columns.Tolerance) out << separator << "tolerance";
  if (columns.Bandwidth) out << separator << "bandwidth";
  if (columns.DipTolerance) out << separator << "dip_tolerance";
  if (columns.VerticalBandwidth) out << separator << "vertical_bandwidth";
  if (columns.Estimator) out << separator << "estimator";
  out << '\n';
}

// The rows of direction `direction` (none: the omnidirectional rows, which
// leave the direction's fields empty).
void WriteRows(const Variogram& variogram, const std::vector<LagBin>& bins, const std::string& label, std::optional<std::size_t> direction,
               char separator, std::ostream& out) {
  const SettingColumns columns = ColumnsFor(variogram.Options);
  const bool directional = direction.has_value();
  const Direction3d settings = directional ? DirectionOf(variogram.Options, *direction) : Direction3d{};
  const auto optional_number = [](const std::optional<double>& value) { return value ? CsvNumber(*value) : std::string(); };
  for (std::int32_t k = 1; k <= variogram.Grid.BinCount && static_cast<std::size_t>(k) < bins.size(); ++k) {
    const LagBin& bin = bins[static_cast<std::size_t>(k)];
    if (!label.empty()) out << label << separator;
    // An empty bin has no mean distance and no semivariance: empty fields,
    // which R and pandas read as missing (gstat leaves such bins out).
    out << CsvNumber(bin.BinDistance) << separator << bin.PairCount << separator;
    if (bin.PairCount > 0) out << CsvNumber(bin.MeanDistance) << separator << CsvNumber(bin.Semivariance);
    else out << separator;
    if (columns.Tolerance) out << separator << (directional ? PlainDegrees(settings.Tolerance) : "");
    if (columns.Bandwidth) out << separator << (directional ? optional_number(settings.Bandwidth) : "");
    if (columns.DipTolerance) out << separator << (directional ? PlainDegrees(settings.DipTolerance) : "");
    if (columns.VerticalBandwidth) out << separator << (directional ? optional_number(settings.VerticalBandwidth) : "");
    if (columns.Estimator) out << separator << "cressie";
    out << '\n';
  }
}

// A direction as the table names it: its azimuth, and its dip after a
// slash when the directions have dips ("30/-60").
std::string DirectionLabel(const VariogramOptions& options, std::size_t i, double azimuth) {
  if (options.Dips.empty()) return PlainDegrees(azimuth);
  return PlainDegrees(azimuth) + "/" + PlainDegrees(DirectionOf(options, i).Dip);
}

void WriteTable(const Variogram& variogram, char separator, std::ostream& out) {
  const bool directional = !variogram.Options.Azimuths.empty();
  WriteHeader(variogram, separator, out);
  WriteRows(variogram, variogram.Bins, directional ? "omni" : "", std::nullopt, separator, out);
  for (std::size_t i = 0; i < variogram.Directions.size(); ++i) {
    WriteRows(variogram, variogram.Directions[i].Bins, DirectionLabel(variogram.Options, i, variogram.Directions[i].Azimuth), i, separator, out);
  }
}

}  // namespace

void WriteResultsCsv(const Variogram& variogram, std::ostream& out) { WriteTable(variogram, ',', out); }

std::string ResultsTabText(const Variogram& variogram) {
  std::ostringstream out;
  WriteTable(variogram, '\t', out);
  return out.str();
}

}  // namespace kardelo
