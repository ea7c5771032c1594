/*
 * Tallies the point values that equal a fixed list of sentinel numbers and words the result for
 * the user. One pass counts rows per distinct value; values seen once are then dropped and the
 * rest ranked. The text keeps the order it is given.
 */
#include "core/reading/LikelyMissingCodes.h"

#include <algorithm>
#include <array>
#include <map>

#include "core/formats/NumberFormat.h"

namespace kardelo {

bool IsUsualMissingCode(double value) {
  // Matching is exact, so -999.5 is no code, and a NaN equals nothing and never becomes a key of
  // the map below.
  static constexpr std::array<double, 17> kCodes = {-99.0, -999.0, -9999.0, -99999.0, -999999.0, -99.9, -999.9, -1e20, 1e20,
                                                    -1e21, 1e21,   -1e30,   1e30,      -1e31,     1e31,   -1e32, 1e32};
  return std::find(kCodes.begin(), kCodes.end(), value) != kCodes.end();
}

std::vector<LikelyMissingCode> FindLikelyMissingCodes(const SampleSet& points) {
  std::map<double, LikelyMissingCode> seen;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const double z = points.Points[i].Value;
    if (!IsUsualMissingCode(z)) continue;
    LikelyMissingCode& code = seen[z];
    const std::int64_t line = points.LineOf(i);
    code.Value = z;
    ++code.Rows;
    // 0 means no line yet; taking the minimum makes the result independent of point order.
    if (code.FirstLine == 0 || line < code.FirstLine) code.FirstLine = line;
  }
  std::vector<LikelyMissingCode> out;
  for (const auto& [value, code] : seen) {
    if (code.Rows >= 2) out.push_back(code);
  }
  // The map yields ascending values and the stable sort keeps that for ties: at 5 rows each, -9999
  // precedes -999.
  std::stable_sort(out.begin(), out.end(), [](const LikelyMissingCode& a, const LikelyMissingCode& b) { return a.Rows > b.Rows; });
  return out;
}

std::string LikelyMissingCodesText(const std::vector<LikelyMissingCode>& codes) {
  std::string text;
  for (const LikelyMissingCode& code : codes) {
    if (!text.empty()) text += "; ";
    text += std::to_string(code.Rows) + " rows hold " + SignificantText(code.Value, 15) + " (the first on line " +
            std::to_string(code.FirstLine) + ")";
  }
  if (!text.empty()) text += codes.size() == 1 ? ", a usual code for a missing value" : ", usual codes for a missing value";
  return text;
}

}  // namespace kardelo
