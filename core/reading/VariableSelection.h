#pragma once
// The points of several variables of one table: every row with its
// coordinates and at least one of the variables, as the study of several
// variables takes them in the batch command and in the window alike.

#include <cstdint>
#include <string>
#include <vector>

#include "core/Outcome.h"
#include "core/reading/ColumnChoice.h"
#include "core/reading/Samples.h"
#include "core/reading/TableReader.h"

namespace kardelo {

// The points of every row of `table` with x, y (and the elevation, when
// chosen; the hole goes along) and at least one of the variables choice.Value, choice.MoreValues
// (in that order), in file order, each with its file line: variable v in
// Points' Value (v = 0) or MoreValues[v - 1], NaN where the row has none of
// it; ValueNames the columns' labels. Each variable is read as
// SelectSamples reads the first (its missing codes and texts), so a row
// whose first value is missing is kept for the others, unlike
// SelectSamples with choice.MoreValues, which keeps the rows of the first.
// Fails as SelectSamples fails.
// The rows SelectVariables leaves out: those where no variable is read with
// its coordinates (x, y, the elevation or the hole missing, or every value).
struct SkippedRows {
  std::int64_t Count = 0;
  std::int64_t FirstLine = 0;
  std::string FirstReason;  // "elevation is missing", as SelectSamples names it
};

// Fills `skipped`, when given, with the rows left out.
Outcome<SampleSet> SelectVariables(const Table& table, const ColumnChoice& choice, const std::vector<double>& missingCodes = {},
                                   SkippedRows* skipped = nullptr);

}  // namespace kardelo
