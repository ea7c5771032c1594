/*
 * Streams the direct and cross variograms of several variables as one CSV table. The options alone
 * decide which optional columns exist, and they are settled before the header, so each row must
 * repeat the same conditions in the same order. Every pair then writes its omnidirectional bins,
 * followed by those of each direction, through one shared lambda.
 */
#include "core/formats/MultiVariogramCsv.h"

#include <optional>
#include <ostream>

#include "core/formats/ResultsCsv.h"

namespace kardelo {
namespace {

// The added quote goes in just before the original one, so a"b becomes "a""b".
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

// Falls back to a number counted from one when the name is missing or empty: index 0 gives
// "variable 1".
std::string VariableLabel(const MultiVariogram& result, std::size_t v) {
  return v < result.Names.size() && !result.Names[v].empty() ? result.Names[v] : "variable " + std::to_string(v + 1);
}

void WriteMultiVariogramCsv(const MultiVariogram& result, std::ostream& out) {
  const VariogramOptions& options = result.Options;
  const bool directional = !options.Azimuths.empty();
  // Directions with dips (points in 3-D) are named "azimuth/dip" and carry
  // each direction's own settings, a dip tolerance and, when one is set, a
  // vertical bandwidth, as the table of one variable does.
  const bool dipped = directional && !options.Dips.empty();
  // With dips, a bandwidth may belong to a single direction, so all are checked: one that has it
  // is enough to give the whole table the column.
  bool banded = directional && options.Bandwidth.has_value();
  bool vertical = false;
  if (dipped) {
    for (std::size_t i = 0; i < options.Azimuths.size(); ++i) {
      const Direction3d direction = DirectionOf(options, i);
      banded = banded || direction.Bandwidth.has_value();
      vertical = vertical || direction.VerticalBandwidth.has_value();
    }
  }
  if (directional) out << "direction,";
  out << "first,second,bin,pairs,mean_distance,semivariance";
  if (directional) out << ",tolerance";
  if (banded) out << ",bandwidth";
  if (dipped) out << ",dip_tolerance";
  if (vertical) out << ",vertical_bandwidth";
  out << '\n';
  const auto optional_number = [](const std::optional<double>& value) { return value ? CsvNumber(*value) : std::string(); };
  for (const VariablePairVariogram& pair : result.Pairs) {
    const std::string names = Field(VariableLabel(result, pair.First)) + "," + Field(VariableLabel(result, pair.Second)) + ",";
    // No direction means the omnidirectional bins; their tolerance and bandwidth fields are then
    // written empty, which keeps the columns aligned.
    const auto rows = [&](const std::vector<LagBin>& bins, const std::string& label, std::optional<std::size_t> direction) {
      const Direction3d settings = direction ? DirectionOf(options, *direction) : Direction3d{};
      // Bins are numbered from 1, so entry 0 is skipped. The loop also ends once the stream has
      // gone bad, rather than formatting rows nobody receives.
      for (std::int32_t k = 1; k <= result.Grid.BinCount && static_cast<std::size_t>(k) < bins.size() && out; ++k) {
        const LagBin& bin = bins[static_cast<std::size_t>(k)];
        if (directional) out << label << ',';
        out << names << CsvNumber(bin.BinDistance) << ',' << bin.PairCount << ',';
        if (bin.PairCount > 0) out << CsvNumber(bin.MeanDistance) << ',' << CsvNumber(bin.Semivariance);
        else out << ',';
        if (!dipped) {
          if (directional) out << ',' << (direction ? PlainDegrees(options.Tolerance) : "");
          // Without dips, banded is true only if options.Bandwidth holds a value, so it can be
          // dereferenced here.
          if (banded) out << ',' << (direction ? CsvNumber(*options.Bandwidth) : "");
        } else {
          out << ',' << (direction ? PlainDegrees(settings.Tolerance) : "");
          // A direction without its own bandwidth leaves the field empty, since another direction
          // may be the one that brought in the column.
          if (banded) out << ',' << (direction ? optional_number(settings.Bandwidth) : "");
          out << ',' << (direction ? PlainDegrees(settings.DipTolerance) : "");
          if (vertical) out << ',' << (direction ? optional_number(settings.VerticalBandwidth) : "");
        }
        out << '\n';
      }
    };
    rows(pair.Result.Bins, "omni", std::nullopt);
    for (std::size_t i = 0; i < pair.Result.Directions.size(); ++i) {
      const DirectionalBins& direction = pair.Result.Directions[i];
      // The index i has to match the direction's place in the options, because the dip and the
      // settings are looked up by it.
      rows(direction.Bins, dipped ? PlainDegrees(direction.Azimuth) + "/" + PlainDegrees(DirectionOf(options, i).Dip)
                                  : PlainDegrees(direction.Azimuth),
           i);
    }
  }
}

}  // namespace kardelo
