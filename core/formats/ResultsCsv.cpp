#include "core/formats/ResultsCsv.h"

#include <array>
#include <charconv>
#include <ostream>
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
// classical omnidirectional table reads as it always has.
struct SettingColumns {
  bool Tolerance = false;
  bool Bandwidth = false;
  bool Estimator = false;
};

SettingColumns ColumnsFor(const VariogramOptions& options) {
  const bool directional = !options.Azimuths.empty();
  return {directional, directional && options.Bandwidth.has_value(), options.Estimate != Estimator::Classical};
}

void WriteHeader(const Variogram& variogram, char separator, std::ostream& out) {
  const SettingColumns columns = ColumnsFor(variogram.Options);
  if (!variogram.Options.Azimuths.empty()) out << "direction" << separator;
  out << "bin" << separator << "pairs" << separator << "mean_distance" << separator << "semivariance";
  if (columns.Tolerance) out << separator << "tolerance";
  if (columns.Bandwidth) out << separator << "bandwidth";
  if (columns.Estimator) out << separator << "estimator";
  out << '\n';
}

// `directional` rows carry the tolerance and bandwidth; the omnidirectional
// rows leave those fields empty.
void WriteRows(const Variogram& variogram, const std::vector<LagBin>& bins, const std::string& label, bool directional,
               char separator, std::ostream& out) {
  const SettingColumns columns = ColumnsFor(variogram.Options);
  const VariogramOptions& options = variogram.Options;
  for (std::int32_t k = 1; k <= variogram.Grid.BinCount && static_cast<std::size_t>(k) < bins.size(); ++k) {
    const LagBin& bin = bins[static_cast<std::size_t>(k)];
    if (!label.empty()) out << label << separator;
    // An empty bin has no mean distance and no semivariance: empty fields,
    // which R and pandas read as missing (gstat leaves such bins out).
    out << CsvNumber(bin.BinDistance) << separator << bin.PairCount << separator;
    if (bin.PairCount > 0) out << CsvNumber(bin.MeanDistance) << separator << CsvNumber(bin.Semivariance);
    else out << separator;
    if (columns.Tolerance) out << separator << (directional ? PlainDegrees(options.Tolerance) : "");
    if (columns.Bandwidth) out << separator << (directional ? CsvNumber(*options.Bandwidth) : "");
    if (columns.Estimator) out << separator << "cressie";
    out << '\n';
  }
}

void WriteTable(const Variogram& variogram, char separator, std::ostream& out) {
  const bool directional = !variogram.Options.Azimuths.empty();
  WriteHeader(variogram, separator, out);
  WriteRows(variogram, variogram.Bins, directional ? "omni" : "", false, separator, out);
  for (const DirectionalBins& direction : variogram.Directions) {
    WriteRows(variogram, direction.Bins, PlainDegrees(direction.Azimuth), true, separator, out);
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
