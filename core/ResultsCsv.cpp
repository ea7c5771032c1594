/*
 * Writes a variogram's bins as a table, one row per bin. WriteRows serves both the comma-separated
 * file and the tab-separated text. Its label decides whether rows start with a direction column,
 * so header and label must agree: with azimuths the overall series is "omni", followed by one
 * block per direction.
 */
#include "core/ResultsCsv.h"

#include <array>
#include <charconv>
#include <ostream>
#include <sstream>

#include "core/Variogram.h"

namespace kardelo {

std::string CsvNumber(double value) {
  // Seventeen significant digits bring back the same double, so 0.1 is written as
  // 0.10000000000000001. The longest result has 24 characters, so the buffer cannot run out.
  std::array<char, 64> buffer{};
  const auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::general, 17);
  (void)ec;
  return std::string(buffer.data(), end);
}

namespace {

void WriteRows(const Variogram& variogram, const std::vector<LagBin>& bins, const std::string& label, char separator,
               std::ostream& out) {
  for (std::int32_t k = 1; k <= variogram.Grid.BinCount && static_cast<std::size_t>(k) < bins.size(); ++k) {
    const LagBin& bin = bins[static_cast<std::size_t>(k)];
    if (!label.empty()) out << label << separator;
    // An empty bin has no mean distance and no semivariance: empty fields,
    // which R and pandas read as missing (gstat leaves such bins out).
    out << CsvNumber(bin.BinDistance) << separator << bin.PairCount << separator;
    // Both branches give the same number of fields: a bin at 2.5 without pairs becomes "2.5,0,,".
    if (bin.PairCount > 0) out << CsvNumber(bin.MeanDistance) << separator << CsvNumber(bin.Semivariance);
    else out << separator;
    out << '\n';
  }
}

}  // namespace

void WriteResultsCsv(const Variogram& variogram, std::ostream& out) {
  const bool directional = !variogram.Options.Azimuths.empty();
  out << (directional ? "direction," : "") << "bin,pairs,mean_distance,semivariance\n";
  WriteRows(variogram, variogram.Bins, directional ? "omni" : "", ',', out);
  for (const DirectionalBins& direction : variogram.Directions) {
    WriteRows(variogram, direction.Bins, PlainDegrees(direction.Azimuth), ',', out);
  }
}

std::string ResultsTabText(const Variogram& variogram) {
  std::ostringstream out;
  out << "bin\tpairs\tmean_distance\tsemivariance\n";
  WriteRows(variogram, variogram.Bins, "", '\t', out);
  return out.str();
}

}  // namespace kardelo
