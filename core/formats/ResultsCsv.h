#pragma once
// The results as CSV, the one text the batch command prints and the
// window's Export Results writes: byte for byte the same.

#include <iosfwd>
#include <string>

#include "core/engine/Variogram.h"

namespace kardelo {

// A number with 17 significant digits and "." as decimal point ("12.5",
// "1.0000000000000001e-20"): it reads back as the same double.
std::string CsvNumber(double value);

// bin,pairs,mean_distance,semivariance, one row per bin 1..BinCount; an
// empty bin's mean distance and semivariance are empty fields ("50,0,,"). With
// directions (variogram.Options.Azimuths) a first column, direction: the
// omnidirectional rows first ("omni"), then each direction in order, its
// azimuth as a plain number. Settings that differ from the defaults follow
// the semivariance in columns of their own, so that the file says how it was
// made: tolerance (and bandwidth, when set) for directions, empty on the
// omnidirectional rows; estimator "cressie" for the robust estimator.
void WriteResultsCsv(const Variogram& variogram, std::ostream& out);

// The same table as tab-separated text with a header row, as a spreadsheet
// pastes it into columns.
std::string ResultsTabText(const Variogram& variogram);

}  // namespace kardelo
