/*
 * Prints a variogram map as one CSV line per cell, streamed row by row from the top lag down.
 */
#include "core/formats/MapCsv.h"

#include <ostream>

#include "core/formats/ResultsCsv.h"

namespace kardelo {

void WriteMapCsv(const VariogramMap& map, std::ostream& out) {
  // A section's columns are the lag along its azimuth and the vertical one.
  out << (map.Plane.Kind == MapPlaneKind::Section ? "along,dz,pairs,semivariance\n" : "dx,dy,pairs,semivariance\n");
  // Cells must fill the whole square before At is used; otherwise the header stands alone.
  if (map.Cells.size() != static_cast<std::size_t>(map.Side()) * static_cast<std::size_t>(map.Side())) return;
  for (std::int32_t b = map.Grid.Lags; b >= -map.Grid.Lags; --b) {
    const std::string dy = CsvNumber(map.RowLagOf(b));
    // With Lags = 2, a runs -2, -1, 0, 1, 2 in each of five rows, 25 lines in all.
    for (std::int32_t a = -map.Grid.Lags; a <= map.Grid.Lags; ++a) {
      const MapCell& cell = map.At(a, b);
      out << CsvNumber(map.LagOf(a)) << ',' << dy << ',' << cell.Pairs << ',';
      if (cell.Semivariance) out << CsvNumber(*cell.Semivariance);
      out << '\n';
    }
  }
}

}  // namespace kardelo
