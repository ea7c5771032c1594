#include "core/ResultsCsv.h"

#include <array>
#include <charconv>
#include <ostream>
#include <sstream>

#include "core/Variogram.h"

namespace kardelo {

std::string CsvNumber(double value) {
  std::array<char, 64> buffer{};
  const auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::general, 17);
  (void)ec;
  return std::string(buffer.data(), end);
}

namespace {

void WriteRows(const AnalysisState& state, const std::vector<LagBin>& bins, const std::string& label, char separator,
               std::ostream& out) {
  for (std::int32_t k = 1; k <= state.BinCount && static_cast<std::size_t>(k) < bins.size(); ++k) {
    const LagBin& bin = bins[static_cast<std::size_t>(k)];
    if (!label.empty()) out << label << separator;
    out << CsvNumber(bin.BinDistance) << separator << bin.PairCount << separator << CsvNumber(bin.MeanDistance) << separator
        << CsvNumber(bin.Semivariance) << '\n';
  }
}

}  // namespace

void WriteResultsCsv(const AnalysisState& state, std::ostream& out) {
  const bool directional = !state.BinnedWith.Azimuths.empty();
  out << (directional ? "direction," : "") << "bin,pairs,mean_distance,semivariance\n";
  WriteRows(state, state.Bins, directional ? "omni" : "", ',', out);
  for (const DirectionalBins& direction : state.Directions) WriteRows(state, direction.Bins, PlainDegrees(direction.Azimuth), ',', out);
}

std::string ResultsTabText(const AnalysisState& state) {
  std::ostringstream out;
  out << "bin\tpairs\tmean_distance\tsemivariance\n";
  WriteRows(state, state.Bins, "", '\t', out);
  return out.str();
}

}  // namespace kardelo
