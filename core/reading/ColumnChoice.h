#pragma once
// Which columns of a table are x, y and the value, the sample points they
// give, and the one line that tells the user how a file was read.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Outcome.h"
#include "core/reading/Samples.h"
#include "core/reading/TableReader.h"

namespace kardelo {

// Columns by 0-based index.
struct ColumnChoice {
  std::size_t X = 0;
  std::size_t Y = 1;
  std::size_t Value = 2;
  std::optional<std::size_t> Elevation = std::nullopt;  // a survey in 3-D; none in the plan
  std::vector<std::size_t> MoreValues = {};             // variables after the first
  // The drillhole of each row: a column of text or numbers ("DH-001", 17);
  // none when the survey names no holes.
  std::optional<std::size_t> Hole = std::nullopt;
};

// The columns a user named; the others are chosen by ChooseColumns. An
// elevation and further variables are never guessed: they are taken only
// when named. So is a hole column, which may hold text.
struct ColumnRequest {
  std::optional<std::size_t> X;
  std::optional<std::size_t> Y;
  std::optional<std::size_t> Value;
  std::optional<std::size_t> Elevation = std::nullopt;
  std::vector<std::size_t> MoreValues = {};
  std::optional<std::size_t> Hole = std::nullopt;
};

// The column that `nameOrNumber` names: a 1-based column number, or a
// column name in any case. Fails, saying why, when there is no such column
// or more than one of that name.
Outcome<std::size_t> FindColumn(const Table& table, std::string_view nameOrNumber);

// Completes `request`. Without X and Y, the first pair of numeric columns
// named x/y, east/north, easting/northing, lon/lat or x_coord/y_coord (in any
// case); else, in the order x, y, value, the first numeric column not yet
// taken that is no identifier (R's row names, a column named id). Fails
// when a requested column (the hole's aside) holds text, is requested for
// two roles, or none is left for a role.
Outcome<ColumnChoice> ChooseColumns(const Table& table, const ColumnRequest& request = {});

// The points of a table's rows for `choice`, and the rows left out.
struct SampleSelection {
  SharedSamples Samples;  // with the file line of each point
  std::int64_t Skipped = 0;  // rows whose x, y, elevation or value is missing or a missing code, or whose hole is empty
  std::int64_t FirstSkippedLine = 0;
  std::string FirstSkippedReason;  // "zinc is missing", "x is the missing code -999", "'<0.5' in zinc is not a number"
  // Of the skipped rows, those with a text where a number belongs, and the first.
  std::int64_t TextRows = 0;
  std::int64_t FirstTextLine = 0;
  std::string FirstTextReason;  // "'<0.5' in zinc is not a number"
};

// The points of every row of `table` whose x, y, elevation (when chosen)
// and first value are numbers and none of `missingCodes`, and whose hole
// (when chosen) is not empty; a further variable's missing field or code is
// NaN in its column, the row kept. A hole is named by its field as written
// (a number with at most 15 significant digits, 17 for "17.0"), the names in the
// order the rows first give them; missing codes are measurements and do
// not apply to a hole. A classic file taken as it is shares its points with
// the table. Fails when a chosen column does not exist or (the hole's
// aside) holds text, and when the file names more than 2^32 - 1 holes.
Outcome<SampleSelection> SelectSamples(const Table& table, const ColumnChoice& choice, const std::vector<double>& missingCodes = {});

// One line that says how the file was read: its layout, delimiter and
// decimal mark, the columns taken as x, y and value (and the elevation and
// hole when chosen: "hole = bhid (column 1)"), the points read and the
// rows skipped, the first with its line and reason (and the first row
// skipped for a text, where it is another). Empty for a classic file
// read whole as x, y, z with nothing to say (its NoNumberNote otherwise).
// "Read as a table, comma-separated with names on line 1: x = x (column 2),
// y = y (column 3), value = zinc (column 7); 153 points, 2 rows skipped (the
// first, line 14: zinc is missing)."
std::string DescribeReading(const Table& table, const ColumnChoice& choice, const SampleSelection& selection);

}  // namespace kardelo
