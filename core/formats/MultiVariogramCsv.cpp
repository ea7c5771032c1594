#include "core/formats/MultiVariogramCsv.h"

#include <ostream>

#include "core/formats/ResultsCsv.h"

namespace kardelo {
namespace {

std::string Field(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

}  // namespace

std::string VariableLabel(const MultiVariogram& result, std::size_t v) {
  return v < result.Names.size() && !result.Names[v].empty() ? result.Names[v] : "variable " + std::to_string(v + 1);
}

void WriteMultiVariogramCsv(const MultiVariogram& result, std::ostream& out) {
  const VariogramOptions& options = result.Options;
  const bool directional = !options.Azimuths.empty();
  const bool banded = directional && options.Bandwidth.has_value();
  if (directional) out << "direction,";
  out << "first,second,bin,pairs,mean_distance,semivariance";
  if (directional) out << ",tolerance";
  if (banded) out << ",bandwidth";
  out << '\n';
  for (const VariablePairVariogram& pair : result.Pairs) {
    const std::string names = Field(VariableLabel(result, pair.First)) + "," + Field(VariableLabel(result, pair.Second)) + ",";
    const auto rows = [&](const std::vector<LagBin>& bins, const std::string& label, bool in_direction) {
      for (std::int32_t k = 1; k <= result.Grid.BinCount && static_cast<std::size_t>(k) < bins.size() && out; ++k) {
        const LagBin& bin = bins[static_cast<std::size_t>(k)];
        if (directional) out << label << ',';
        out << names << CsvNumber(bin.BinDistance) << ',' << bin.PairCount << ',';
        if (bin.PairCount > 0) out << CsvNumber(bin.MeanDistance) << ',' << CsvNumber(bin.Semivariance);
        else out << ',';
        if (directional) out << ',' << (in_direction ? PlainDegrees(options.Tolerance) : "");
        if (banded) out << ',' << (in_direction ? CsvNumber(*options.Bandwidth) : "");
        out << '\n';
      }
    };
    rows(pair.Result.Bins, "omni", false);
    for (const DirectionalBins& direction : pair.Result.Directions) rows(direction.Bins, PlainDegrees(direction.Azimuth), true);
  }
}

}  // namespace kardelo
