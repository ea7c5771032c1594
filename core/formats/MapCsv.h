#pragma once
// The variogram map as CSV, the block the batch command prints for --map.

#include <iosfwd>

#include "core/engine/VariogramMap.h"

namespace kardelo {

// dx,dy,pairs,semivariance: one row per cell, dx and dy its centre (a *
// CellSize, b * CellSize), in the order of VariogramMap::Cells: rows by dy
// from +Lags * CellSize down to -Lags * CellSize, each from dx = -Lags *
// CellSize up to +Lags * CellSize. The semivariance is empty where the cell
// has none (fewer pairs than the grid's MinPairs). Numbers as CsvNumber.
// A vertical section (map.Plane) names its columns along,dz: the lag along
// its azimuth and the vertical one.
void WriteMapCsv(const VariogramMap& map, std::ostream& out);

}  // namespace kardelo
