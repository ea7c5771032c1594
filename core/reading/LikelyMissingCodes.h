#pragma once
// Values that are usual codes for a missing measurement (-999, 1e30, ...)
// among loaded points: read as data they make a variogram of the codes.

#include <cstdint>
#include <string>
#include <vector>

#include "core/reading/Samples.h"

namespace kardelo {

// One value that is a usual missing-value code and how often it occurs.
struct LikelyMissingCode {
  double Value = 0.0;
  std::int64_t Rows = 0;       // points holding it
  std::int64_t FirstLine = 0;  // the first such point's file line
};

// Whether `value` is one of the codes surveys use for "not measured": -99,
// -999, -9999, -99999, -999999, their one-decimal forms (-99.9, -999.9),
// and +-1e20, +-1e21, +-1e30, +-1e31, +-1e32 (GSLIB's and ASCII grids'
// trimming limits).
bool IsUsualMissingCode(double value);

// The usual codes that at least two of `points` hold as their value (one
// alone can be a measurement), most frequent first; none when no code
// repeats. Linear in the points.
std::vector<LikelyMissingCode> FindLikelyMissingCodes(const SampleSet& points);

// "25 rows hold -999 (the first on line 4), a usual code for a missing
// value"; the codes joined by "; " when there are several; empty for none.
std::string LikelyMissingCodesText(const std::vector<LikelyMissingCode>& codes);

}  // namespace kardelo
