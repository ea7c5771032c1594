#pragma once
// The direct and cross-variograms of several variables as one CSV table.

#include <iosfwd>
#include <string>

#include "core/engine/MultiVariogram.h"

namespace kardelo {

// first,second,bin,pairs,mean_distance,semivariance: every variogram of
// `result` in the order of result.Pairs, each over bins 1..BinCount (first =
// second for a direct variogram; a cross-variogram's pairs counted once).
// first and second are the variables' names (quoted as CSV quotes a field
// when a name holds a comma, a quote or a line break; "variable N" for one
// without a name). An empty bin's mean distance and semivariance are empty
// fields. With directions a first column, direction ("omni", then each
// azimuth as a plain number), and a last, tolerance (and bandwidth when
// set), as the table of one variable has them; each variogram's
// omnidirectional rows come first, then its directions in order.
void WriteMultiVariogramCsv(const MultiVariogram& result, std::ostream& out);

// The name of variable `v` of `result` as the table writes it, unquoted.
std::string VariableLabel(const MultiVariogram& result, std::size_t v);

}  // namespace kardelo
