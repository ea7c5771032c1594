/*
 * Turns a parsed table into samples. FindColumn resolves a typed name or number to a column index,
 * ChooseColumns settles which column plays which role, SelectSamples reads the rows through that
 * choice and counts those it leaves out, and DescribeReading puts the outcome into a sentence.
 * Column indices count from 0 inside and from 1 in messages. SelectSamples checks the columns of
 * its choice itself, so it does not depend on ChooseColumns having made it.
 */
#include "core/reading/ColumnChoice.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <memory>
#include <unordered_map>

#include "core/state/Memory.h"
#include "core/formats/NumberFormat.h"

namespace kardelo {
namespace {

// The pairs of names that are x and y when no column is given.
constexpr std::string_view kCoordinateNames[][2] = {
    {"x", "y"}, {"east", "north"}, {"easting", "northing"}, {"lon", "lat"}, {"x_coord", "y_coord"}};

// The casts matter: std::tolower is undefined for a negative char, which a byte above 0x7F can be.
bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char p, char q) {
           return std::tolower(static_cast<unsigned char>(p)) == std::tolower(static_cast<unsigned char>(q));
         });
}

// Text from a file shown in a message: control characters as '?', at most
// 60 bytes.
std::string Shown(std::string_view text) {
  std::string shown(text.substr(0, 60));
  for (char& c : shown) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) c = '?';
  }
  return text.size() > 60 ? shown + "..." : shown;
}

std::string Label(const Table& table, std::size_t column) { return Shown(table.ColumnLabel(column)); }

// "zinc (column 7)", or "column 3" for a column without a name.
std::string LabelWithNumber(const Table& table, std::size_t column) {
  if (table.Columns[column].Name.empty()) return Label(table, column);
  return Label(table, column) + " (column " + std::to_string(column + 1) + ")";
}

// Why column `column` cannot be `role`, or an empty text when it can.
std::string ColumnProblem(const Table& table, std::size_t column, const char* role) {
  // Existence is tested first because the test below indexes Columns. Index 4 in a table of four
  // columns gives "There is no column 5: the file has 4 columns."
  const std::size_t count = table.Columns.size();
  if (column >= count) {
    return "There is no column " + std::to_string(column + 1) + ": the file has " + std::to_string(count) +
           (count == 1 ? " column." : " columns.");
  }
  if (!table.Columns[column].Numeric) {
    const std::string& name = table.Columns[column].Name;
    return "Column " + std::to_string(column + 1) + (name.empty() ? std::string() : " (" + Shown(name) + ")") +
           " holds text, not numbers: it cannot be " + role + ".";
  }
  return {};
}

// The comparison is exact: with the code -999, a value of -999.5 is kept. NaN equals nothing, so
// callers test for it separately.
bool IsCode(double value, const std::vector<double>& codes) {
  return std::find(codes.begin(), codes.end(), value) != codes.end();
}

// Why row `row`'s field of `column` leaves the row out, or an empty text.
std::string RowProblem(const Table& table, std::size_t column, std::size_t row, const std::vector<double>& codes) {
  const double value = table.Number(column, row);
  if (std::isnan(value)) {
    const std::vector<TextCell>& texts = table.Columns[column].NotNumbers;
    // A NaN stands for either an unreadable text or an empty field. The binary search tells them
    // apart and needs NotNumbers in ascending order of Row; a row without a cell there is reported
    // as missing.
    const auto text = std::lower_bound(texts.begin(), texts.end(), row, [](const TextCell& cell, std::size_t r) { return cell.Row < r; });
    if (text != texts.end() && text->Row == row) return "'" + Shown(text->Text) + "' in " + Label(table, column) + " is not a number";
    return Label(table, column) + " is missing";
  }
  if (IsCode(value, codes)) return Label(table, column) + " is the missing code " + SignificantText(value, 15);
  return {};
}

// Row `row`'s hole id as written in `column`; empty where the field is.
std::string HoleText(const Table& table, std::size_t column, std::size_t row) {
  const TableColumn& field = table.Columns[column];
  // A text column may hold fewer texts than the table has rows; the rows past its end count as
  // empty.
  if (!field.Numeric) return row < field.Texts.size() ? field.Texts[row] : std::string();
  const double value = table.Number(column, row);
  // The id is written from the number, not from the text in the file, so 7 and 7.0 name the same
  // hole.
  if (!std::isnan(value)) return SignificantText(value, 15);
  // In a numeric column, an id such as DH-7 is kept among the texts that are not numbers. It is
  // still a valid hole id, so it is looked up here before the field counts as empty.
  const std::vector<TextCell>& texts = field.NotNumbers;
  const auto text = std::lower_bound(texts.begin(), texts.end(), row, [](const TextCell& cell, std::size_t r) { return cell.Row < r; });
  return text != texts.end() && text->Row == row ? text->Text : std::string();
}

std::string Counted(std::int64_t count, const char* one, const char* many) {
  return FormatNumber(static_cast<double>(count), NumberPattern::Whole) + " " + (count == 1 ? one : many);
}

}  // namespace

// Spaces around the text are dropped. Text made only of digits is taken as a number and never as a
// name, so a column named "2020" can only be reached by its position. Other text is compared with
// the names without regard to case.
Outcome<std::size_t> FindColumn(const Table& table, std::string_view nameOrNumber) {
  const std::size_t first = nameOrNumber.find_first_not_of(' ');
  const std::string_view text = first == std::string_view::npos ? std::string_view{} : nameOrNumber.substr(first, nameOrNumber.find_last_not_of(' ') - first + 1);
  const std::size_t count = table.Columns.size();
  if (text.empty()) return Outcome<std::size_t>::Failure("No column given: give a column name or number.");
  if (std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    std::size_t number = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
    // The error code catches digits too long for std::size_t, and the lower bound keeps "0" from
    // wrapping round when 1 is subtracted.
    if (ec == std::errc() && end == text.data() + text.size() && number >= 1 && number <= count) return Outcome<std::size_t>::Of(number - 1);
    return Outcome<std::size_t>::Failure("There is no column " + Shown(text) + ": the file has " + std::to_string(count) +
                                         (count == 1 ? " column." : " columns."));
  }
  // Every match is collected, not just the first, so that an ambiguous name is refused. The
  // message names the first two columns even when there are more.
  std::vector<std::size_t> found;
  for (std::size_t c = 0; c < count; ++c) {
    if (!table.Columns[c].Name.empty() && SameName(table.Columns[c].Name, text)) found.push_back(c);
  }
  if (found.size() == 1) return Outcome<std::size_t>::Of(found[0]);
  if (found.size() > 1) {
    return Outcome<std::size_t>::Failure(std::to_string(found.size()) + " columns are named '" + Shown(text) + "' (columns " +
                                         std::to_string(found[0] + 1) + " and " + std::to_string(found[1] + 1) +
                                         "): give the column's number.");
  }
  if (!table.HasNames) {
    return Outcome<std::size_t>::Failure("No column is named '" + Shown(text) + "': the file names no columns; give a number from 1 to " +
                                         std::to_string(count) + ".");
  }
  std::string names;
  constexpr std::size_t kShownNames = 20;
  for (std::size_t c = 0; c < count && c < kShownNames; ++c) names += (c > 0 ? ", " : "") + Label(table, c);
  if (count > kShownNames) names += ", ...";
  return Outcome<std::size_t>::Failure("No column is named '" + Shown(text) + "'; the columns are " + names + ".");
}

// Columns given in the request are checked and reserved first, then x and y are sought by name,
// and what is still open goes to the leftmost free numeric columns. With numeric columns zinc,
// east, north and an empty request, x is east, y is north and the value is zinc.
Outcome<ColumnChoice> ChooseColumns(const Table& table, const ColumnRequest& request) {
  const std::size_t count = table.Columns.size();
  struct Role {
    std::optional<std::size_t> given;
    std::string role;
  };
  std::vector<Role> roles = {{request.X, "x"}, {request.Y, "y"}, {request.Elevation, "the elevation"}, {request.Value, "the value"}};
  for (const std::size_t more : request.MoreValues) roles.push_back({more, "a further value"});
  // The hole must stay the last entry: the loop below recognises it by its address as roles.back()
  // and lets it be a text column.
  roles.push_back({request.Hole, "the hole"});
  std::vector<bool> taken(count, false);
  for (const Role& r : roles) {
    if (!r.given) continue;
    std::string problem = ColumnProblem(table, *r.given, r.role.c_str());
    // A hole id may be text: only its column's existence matters.
    if (&r == &roles.back() && *r.given < count) problem.clear();
    // This return has to come before `taken` is indexed, as the column may lie beyond the table.
    if (!problem.empty()) return Outcome<ColumnChoice>::Failure(problem);
    if (taken[*r.given]) {
      // Some earlier role has taken this column, so the search always finds one, at the latest
      // this role itself. When both are further values their texts are equal, and the message says
      // "itself again".
      const Role& other = *std::find_if(roles.begin(), roles.end(), [&](const Role& o) { return o.given && *o.given == *r.given; });
      std::string first = other.role;
      first[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(first[0])));
      return Outcome<ColumnChoice>::Failure(first + " and " + (r.role == other.role ? "itself again" : r.role) +
                                            " are the same column, " + LabelWithNumber(table, *r.given) + ": a column takes one role.");
    }
    taken[*r.given] = true;
  }
  // `taken` is captured by reference, so each later search already sees the columns reserved
  // before it.
  const auto free_numeric = [&](std::size_t c) { return !taken[c] && table.Columns[c].Numeric; };

  std::optional<std::size_t> x = request.X, y = request.Y, value = request.Value;
  // Names are tried only when neither coordinate is given. With x given alone, y falls to the
  // first free numeric column below, whatever its name.
  if (!x && !y) {
    const auto named = [&](std::string_view name) -> std::optional<std::size_t> {
      for (std::size_t c = 0; c < count; ++c) {
        if (free_numeric(c) && SameName(table.Columns[c].Name, name)) return c;
      }
      return std::nullopt;
    };
    for (const auto& pair : kCoordinateNames) {
      const std::optional<std::size_t> a = named(pair[0]), b = named(pair[1]);
      // Both names of a pair must be present: a file with "x" and "lat" matches no pair. The first
      // complete pair in the list wins.
      if (a && b) {
        x = a;
        y = b;
        taken[*a] = taken[*b] = true;
        break;
      }
    }
  }
  for (std::optional<std::size_t>* role : {&x, &y, &value}) {
    if (*role) continue;
    for (std::size_t c = 0; c < count && !*role; ++c) {
      // Identifier columns are passed over only in this automatic choice; one that is given
      // explicitly, or that bears a coordinate name, is still accepted.
      if (free_numeric(c) && !table.Columns[c].Identifier) {
        *role = c;
        taken[c] = true;
      }
    }
  }
  if (!x || !y || !value) {
    std::size_t numeric = 0;
    for (const TableColumn& column : table.Columns) numeric += column.Numeric && !column.Identifier ? 1 : 0;
    return Outcome<ColumnChoice>::Failure("The file has " + Counted(static_cast<std::int64_t>(numeric), "numeric column", "numeric columns") +
                                          " (identifiers aside); x, y and a value need three.");
  }
  return Outcome<ColumnChoice>::Of({*x, *y, *value, request.Elevation, request.MoreValues, request.Hole});
}

// Rows are read in file order into parallel lists, where one index means the same sample in
// Points, Elevations, Holes and each list of MoreValues. A row without a usable x, y, value,
// chosen elevation or chosen hole is left out and counted. An unusable further value does not cost
// the row: it is stored as NaN.
Outcome<SampleSelection> SelectSamples(const Table& table, const ColumnChoice& choice, const std::vector<double>& missingCodes) {
  // The columns a row needs, in the order their problems are named.
  std::vector<std::size_t> columns = {choice.X, choice.Y};
  std::vector<const char*> roles = {"x", "y"};
  if (choice.Elevation) {
    columns.push_back(*choice.Elevation);
    roles.push_back("the elevation");
  }
  columns.push_back(choice.Value);
  roles.push_back("the value");
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (std::string problem = ColumnProblem(table, columns[i], roles[i]); !problem.empty()) return Outcome<SampleSelection>::Failure(problem);
  }
  for (const std::size_t more : choice.MoreValues) {
    if (std::string problem = ColumnProblem(table, more, "a further value"); !problem.empty()) return Outcome<SampleSelection>::Failure(problem);
  }
  // The hole is checked for existence only. ColumnProblem returns its message about the missing
  // column here, as the index is already known to be too large.
  if (choice.Hole && *choice.Hole >= table.Columns.size()) {
    return Outcome<SampleSelection>::Failure(ColumnProblem(table, *choice.Hole, "the hole"));
  }
  SampleSelection selection;
  const bool plain = !choice.Elevation && !choice.Hole && choice.MoreValues.empty();
  const bool whole_classic = plain && table.Layout == TableLayout::Classic && choice.X == 0 && choice.Y == 1 && choice.Value == 2;
  // With the first three columns in order, no codes and no gaps, no row can drop out, so the
  // table's own points are shared instead of copied. An empty set stands in for a null pointer, so
  // Samples is set either way.
  if (whole_classic && missingCodes.empty() && table.ClassicGaps == 0) {
    selection.Samples = table.ClassicPoints ? table.ClassicPoints : std::make_shared<const SampleSet>();
    return Outcome<SampleSelection>::Of(std::move(selection));
  }
  auto samples = std::make_shared<SampleSet>();
  const std::size_t rows = table.RowCount();
  std::vector<SamplePoint>& points = samples->Points;
  std::vector<std::int64_t>& lines = samples->Lines;
  // Room for every row is reserved before PreferHugePages is given the addresses. At most one
  // point and one line are added per row, so the buffers never move afterwards.
  points.reserve(rows);
  lines.reserve(rows);
  PreferHugePages(points.data(), rows * sizeof(SamplePoint));
  PreferHugePages(lines.data(), rows * sizeof(std::int64_t));
  if (choice.Elevation) samples->Elevations.reserve(rows);
  if (choice.Hole) samples->Holes.reserve(rows);
  std::unordered_map<std::string, std::uint32_t> hole_numbers;  // HoleNames' index of each name
  samples->MoreValues.resize(choice.MoreValues.size());
  for (std::vector<double>& more : samples->MoreValues) more.reserve(rows);
  if (table.Layout != TableLayout::Classic) {
    samples->ValueNames.push_back(Label(table, choice.Value));
    for (const std::size_t more : choice.MoreValues) samples->ValueNames.push_back(Label(table, more));
  }
  // These positions only move forward. As rows ascend and each list of texts is sorted by row, all
  // the lists are walked once in the whole loop rather than searched for each row.
  std::vector<std::size_t> next_text(columns.size(), 0);  // per needed column: its first text not yet passed
  const auto usable = [&](double value) { return !std::isnan(value) && (missingCodes.empty() || !IsCode(value, missingCodes)); };
  // A table's columns are read straight; a classic file's through its points.
  const bool direct = table.Layout != TableLayout::Classic;
  const double* xs = direct ? table.Columns[choice.X].Values.data() : nullptr;
  const double* ys = direct ? table.Columns[choice.Y].Values.data() : nullptr;
  const double* vs = direct ? table.Columns[choice.Value].Values.data() : nullptr;
  for (std::size_t row = 0; row < rows; ++row) {
    const SamplePoint point = direct ? SamplePoint{xs[row], ys[row], vs[row]}
                                     : SamplePoint{table.Number(choice.X, row), table.Number(choice.Y, row), table.Number(choice.Value, row)};
    const double elevation = choice.Elevation ? table.Number(*choice.Elevation, row) : 0.0;
    const bool measured = usable(point.X) && usable(point.Y) && usable(point.Value) && usable(elevation);
    std::string hole = measured && choice.Hole ? HoleText(table, *choice.Hole, row) : std::string();
    if (measured && (!choice.Hole || !hole.empty())) {
      if (choice.Hole) {
        // A new name gets the present size of HoleNames as its number, so numbers follow first
        // appearance: holes A, B, A become 0, 1, 0 with HoleNames A, B. The name must be appended
        // right after, or later numbers would no longer match their positions.
        const auto [at, added] = hole_numbers.try_emplace(std::move(hole), static_cast<std::uint32_t>(samples->HoleNames.size()));
        if (added) {
          if (samples->HoleNames.size() == std::numeric_limits<std::uint32_t>::max()) {
            return Outcome<SampleSelection>::Failure("The file names more than " + SignificantText(std::numeric_limits<std::uint32_t>::max(), 10) +
                                                     " holes in " + LabelWithNumber(table, *choice.Hole) + ".");
          }
          samples->HoleNames.push_back(at->first);
        }
        samples->Holes.push_back(at->second);
      }
      points.push_back(point);
      lines.push_back(direct ? table.Lines[row] : table.LineOf(row));
      if (choice.Elevation) samples->Elevations.push_back(elevation);
      for (std::size_t m = 0; m < choice.MoreValues.size(); ++m) {
        const double more = table.Number(choice.MoreValues[m], row);
        // The NaN keeps this list as long as Points; leaving the entry out would shift all later
        // samples against their values.
        samples->MoreValues[m].push_back(usable(more) ? more : std::numeric_limits<double>::quiet_NaN());
      }
      continue;
    }
    // Only the first row left out has its reason worked out; later ones are just counted. The
    // columns are asked in the order x, y, elevation, value, so a row with several problems is
    // reported by the earliest of them.
    if (selection.Skipped++ == 0) {
      selection.FirstSkippedLine = table.LineOf(row);
      for (const std::size_t column : columns) {
        selection.FirstSkippedReason = RowProblem(table, column, row, missingCodes);
        if (!selection.FirstSkippedReason.empty()) break;
      }
      if (selection.FirstSkippedReason.empty()) selection.FirstSkippedReason = Label(table, *choice.Hole) + " is missing";
    }
    // Rows left out for a text where a number belongs, counted apart.
    for (std::size_t c = 0; c < columns.size(); ++c) {
      // Kept rows do not pass through here, so the position may lag behind and first catches up
      // with the current row.
      const std::vector<TextCell>& texts = table.Columns[columns[c]].NotNumbers;
      while (next_text[c] < texts.size() && texts[next_text[c]].Row < row) ++next_text[c];
      if (next_text[c] < texts.size() && texts[next_text[c]].Row == row) {
        if (selection.TextRows++ == 0) {
          selection.FirstTextLine = table.LineOf(row);
          selection.FirstTextReason = RowProblem(table, columns[c], row, missingCodes);
        }
        // One text is enough: a row with text in both x and y counts once in TextRows. The
        // positions of the columns not reached catch up at a later row.
        break;
      }
    }
  }
  // Lines 1..N in order need no list.
  bool every_line = true;
  for (std::size_t i = 0; i < samples->Lines.size() && every_line; ++i) every_line = samples->Lines[i] == static_cast<std::int64_t>(i) + 1;
  // Swapping with an empty vector gives the memory back, which clear() would not do.
  if (every_line) std::vector<std::int64_t>().swap(samples->Lines);
  // Room was reserved for every row, so there is spare memory to return only when some were left
  // out.
  if (selection.Skipped > 0) {
    samples->Points.shrink_to_fit();
    samples->Lines.shrink_to_fit();
    samples->Elevations.shrink_to_fit();
    samples->Holes.shrink_to_fit();
    for (std::vector<double>& more : samples->MoreValues) more.shrink_to_fit();
  }
  selection.Samples = std::move(samples);
  return Outcome<SampleSelection>::Of(std::move(selection));
}

// The sentence is put together from three parts: how the file was laid out, which column took
// which role, and the counts of points and skipped rows. The choice and the selection must belong
// to this table, since columns are looked up in it by index.
std::string DescribeReading(const Table& table, const ColumnChoice& choice, const SampleSelection& selection) {
  const std::int64_t points = selection.Samples ? static_cast<std::int64_t>(selection.Samples->size()) : 0;
  std::string counts = Counted(points, "point", "points") + ", " + Counted(selection.Skipped, "row skipped", "rows skipped");
  if (selection.Skipped > 0) {
    counts += " (the first, line " + std::to_string(selection.FirstSkippedLine) + ": " + selection.FirstSkippedReason;
    // Text where a number belongs is named even when another row came first.
    if (selection.TextRows > 0 && selection.FirstTextLine != selection.FirstSkippedLine) {
      counts += "; " + Counted(selection.TextRows, "row holds", "rows hold") +
                (selection.TextRows == 1 ? " text, on line " : " text, the first on line ") + std::to_string(selection.FirstTextLine) +
                ": " + selection.FirstTextReason;
    } else if (selection.TextRows > 0 && selection.TextRows != selection.Skipped) {
      // The first skipped row is itself the first with text, so its reason is already told and
      // only the count is added: 5 rows skipped, 2 of them for text, gives "; 2 rows hold text".
      // When all were skipped for text, the count would repeat the one before and is left out.
      counts += "; " + Counted(selection.TextRows, "row holds", "rows hold") + " text";
    }
    counts += ")";
  }
  std::string columns = "x = " + LabelWithNumber(table, choice.X) + ", y = " + LabelWithNumber(table, choice.Y);
  if (choice.Elevation) columns += ", elevation = " + LabelWithNumber(table, *choice.Elevation);
  if (choice.Hole) columns += ", hole = " + LabelWithNumber(table, *choice.Hole);
  if (choice.MoreValues.empty()) {
    columns += ", value = " + LabelWithNumber(table, choice.Value);
  } else {
    columns += ", values = " + LabelWithNumber(table, choice.Value);
    for (const std::size_t more : choice.MoreValues) columns += ", " + LabelWithNumber(table, more);
  }
  if (table.Layout == TableLayout::Classic) {
    const bool as_is = choice.X == 0 && choice.Y == 1 && choice.Value == 2 && !choice.Elevation && !choice.Hole && choice.MoreValues.empty();
    // A classic file read in its usual columns with nothing left out needs no account of columns
    // or counts; the table's own note is the whole answer.
    if (as_is && selection.Skipped == 0) return table.ClassicNote;
    std::string text = "Read as x, y, z columns" + (as_is ? std::string() : ": " + columns) + "; " + counts + ".";
    return table.ClassicNote.empty() ? text : text + " " + table.ClassicNote;
  }
  std::string text = "Read as ";
  if (table.Layout == TableLayout::GeoEas) {
    text += "a GeoEAS file" + (table.Title.empty() ? std::string() : " titled \"" + Shown(table.Title) + "\"") + ", " +
            DelimiterText(table.Separator);
  } else {
    text += "a table, " + DelimiterText(table.Separator);
  }
  if (table.DecimalComma) text += " with decimal commas";
  if (table.Thousands) text += " with thousands separators";
  // Whether there are names is told for delimited tables only; a GeoEAS file has its title
  // mentioned instead.
  if (table.Layout == TableLayout::Delimited) {
    if (table.HasNames) text += ", names on line " + std::to_string(table.NamesLine);
    else if (table.WideLine > 0) text += ", no names (line " + std::to_string(table.WideLine) + " holds more than three fields)";
    else text += ", no names";
  }
  return text + ": " + columns + "; " + counts + ".";
}

}  // namespace kardelo
