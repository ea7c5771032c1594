/*
 * Reopens the data file a saved project names and rebuilds its table, columns and sample
 * selection. Checks run from cheap to costly: existence and file type, size, checksum,
 * readability, then layout, columns and samples. The first one that fails ends the read with a
 * DataDifference and a message for the user. A changed file is the exception: with acceptChanged
 * the read goes on, and the result carries both the difference and the data. Columns are looked up
 * afresh in the table just read, so a named column may have moved since the save.
 */
#include "core/formats/ProjectData.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "core/reading/SampleReader.h"
#include "core/reading/TextFiles.h"

namespace kardelo {
namespace {

// Builds the result of a read that stops here: a reason and its message, with Data left as
// default-constructed.
ProjectDataRead Differs(DataDifference difference, std::string message) {
  ProjectDataRead read;
  read.Difference = difference;
  read.Message = std::move(message);
  return read;
}

// Works byte by byte. The lambda takes unsigned char because std::tolower is undefined for
// negative values, which a plain char can hold for bytes above 127.
std::string Lowered(std::string_view text) {
  std::string lowered(text);
  std::transform(lowered.begin(), lowered.end(), lowered.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lowered;
}

// The numbers follow the order of the wanted and slots arrays in ReadProjectData; reorder all
// three together.
std::string RoleName(int role) { return role == 0 ? "x" : role == 1 ? "y" : "the value"; }

std::string ColumnText(const ProjectColumn& column) {
  return column.Name.empty() ? "column " + std::to_string(column.Number) : "column named " + column.Name;
}

// The column `column` names in `table`: the one of that exact name, else
// the only one of that name in another case; by number for a column saved
// without a name. Nothing when there is none or the name is ambiguous.
std::optional<std::size_t> FindProjectColumn(const Table& table, const ProjectColumn& column) {
  if (column.Name.empty()) {
    // Saved numbers are 1-based and the result is a 0-based index, so column 3 gives 2. Number 0,
    // the default, is refused here, before the subtraction could wrap round.
    if (column.Number >= 1 && column.Number <= table.Columns.size()) return column.Number - 1;
    return std::nullopt;
  }
  std::optional<std::size_t> found;
  int exact = 0;
  for (std::size_t i = 0; i < table.Columns.size(); ++i) {
    if (table.Columns[i].Name == column.Name) {
      found = i;
      ++exact;
    }
  }
  // One exact match wins even when other columns differ from it only in case: with "Zn" and "ZN"
  // in the table, a saved "Zn" finds the first. A saved "zn" has no exact match, matches both in
  // the second pass and so finds nothing.
  if (exact == 1) return found;
  if (exact > 1) return std::nullopt;
  const std::string wanted = Lowered(column.Name);
  int matches = 0;
  for (std::size_t i = 0; i < table.Columns.size(); ++i) {
    if (Lowered(table.Columns[i].Name) == wanted) {
      found = i;
      ++matches;
    }
  }
  return matches == 1 ? found : std::nullopt;
}

// The classic table of the file at `path`, read by the x-y-z rules, as the
// window reads a file whose table offers nothing to choose from.
std::optional<Table> ReadClassic(const std::string& path, const std::string& name) {
  Outcome<ReadResult> read = ReadSampleFile(path);
  // A read that succeeds but counts wide lines is refused as well, so the caller reports a changed
  // layout.
  if (!read || read->WideLines > 0) return std::nullopt;
  Table table;
  table.Name = name;
  return ClassicTable(std::move(table), std::move(*read));
}

// Shortens a checksum for messages only; the comparison in ReadProjectData uses all of its digits.
std::string Digest(const std::string& sha) { return sha.substr(0, 16) + "..."; }

}  // namespace

ProjectDataRead ReadProjectData(const Project& project, bool acceptChanged) {
  const std::string& path = project.Data.Path;
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(path, error);
  if (error || !std::filesystem::exists(status)) {
    return Differs(DataDifference::Missing,
                   "The data file " + path + " of the project is not there any more: it was moved, renamed or deleted.");
  }
  if (!std::filesystem::is_regular_file(status)) {
    return Differs(DataDifference::Missing, "The project's data file " + path + " is not a regular file.");
  }
  // A file of another size has changed whatever its bytes: it is not read
  // for its checksum unless it is to be taken all the same.
  std::error_code size_error;
  const std::uintmax_t size = std::filesystem::file_size(path, size_error);
  // If the size can't be had, this shortcut is skipped and StampFile decides whether the file can
  // be read.
  if (!size_error && size != project.Data.Size && !acceptChanged) {
    return Differs(DataDifference::Changed, "The data file " + path + " has changed since the project was saved: it held " +
                                                std::to_string(project.Data.Size) + " bytes (SHA-256 " + Digest(project.Data.Sha256) +
                                                "), now " + std::to_string(size) + " bytes.");
  }
  Outcome<FileStamp> stamp = StampFile(path);
  if (!stamp) return Differs(DataDifference::Unreadable, stamp.Problem);

  ProjectDataRead result;
  // Catches an edit that keeps the length, which the size test above lets through. Difference and
  // Message are set before acceptChanged is looked at, so an accepted change still reaches the
  // caller as Changed, next to the data.
  if (stamp->Size != project.Data.Size || stamp->Sha256 != project.Data.Sha256) {
    result.Difference = DataDifference::Changed;
    result.Message = "The data file " + path + " has changed since the project was saved: it held " + std::to_string(project.Data.Size) +
                     " bytes (SHA-256 " + Digest(project.Data.Sha256) + "), now " + std::to_string(stamp->Size) + " bytes (SHA-256 " +
                     Digest(stamp->Sha256) + ").";
    if (!acceptChanged) return result;
  }

  // Both checks run before the loop starts, as they fill its list; the first failure in list order
  // is the one reported.
  for (const Status& readable : {CheckReadableFile(path), CheckTextFile(path)}) {
    if (!readable) return Differs(DataDifference::Unreadable, readable.Problem);
  }
  // The separator and decimal mark saved with the project are used again, so that the text splits
  // into columns and numbers under the same settings as before.
  TableOptions options;
  options.Separator = project.Import.Separator;
  options.Decimal = project.Import.Decimal;
  Outcome<Table> read = ReadTableFile(path, options);
  if (!read) return Differs(DataDifference::Unreadable, read.Problem);

  // Stays default-constructed for a classic file, whose project columns are unused; only the table
  // branch fills it.
  ColumnChoice columns;
  if (project.Data.Layout == ProjectLayout::Classic) {
    // The table reader may take a classic file for a table, so the x-y-z rules get a try before
    // the layout counts as changed.
    if (read->Layout != TableLayout::Classic) {
      std::optional<Table> classic = ReadClassic(path, read->Name);
      if (!classic) {
        return Differs(DataDifference::Layout, "The data file " + path +
                                                   " no longer reads as a file of x, y and z lines, as it did when the project was saved.");
      }
      *read = std::move(*classic);
    }
  } else {
    // The opposite case has no second try: a classic table can't supply the columns the project
    // names.
    if (read->Layout == TableLayout::Classic) {
      return Differs(DataDifference::Layout,
                     "The data file " + path + " no longer reads as a table of named columns, as it did when the project was saved.");
    }
    const ProjectColumn* wanted[3] = {&project.Import.X, &project.Import.Y, &project.Import.Value};
    ColumnRequest request;
    std::optional<std::size_t>* slots[3] = {&request.X, &request.Y, &request.Value};
    for (int role = 0; role < 3; ++role) {
      *slots[role] = FindProjectColumn(*read, *wanted[role]);
      if (!*slots[role]) {
        return Differs(DataDifference::Columns, "The data file " + path + " has no " + ColumnText(*wanted[role]) +
                                                    " any more, which the project takes as " + RoleName(role) + ".");
      }
    }
    for (const auto& [wanted_column, slot, role] : {std::tuple{&project.Import.Elevation, &request.Elevation, "the elevation"},
                                                     std::tuple{&project.Import.Hole, &request.Hole, "the hole"}}) {
      // These two columns are optional. One the project never set is skipped and its slot stays
      // empty, while one that was set must be found.
      if (!*wanted_column) continue;
      *slot = FindProjectColumn(*read, **wanted_column);
      if (!*slot) {
        return Differs(DataDifference::Columns, "The data file " + path + " has no " + ColumnText(**wanted_column) +
                                                    " any more, which the project takes as " + role + ".");
      }
    }
    for (const ProjectColumn& more : project.Import.MoreValues) {
      const std::optional<std::size_t> found = FindProjectColumn(*read, more);
      if (!found) {
        return Differs(DataDifference::Columns, "The data file " + path + " has no " + ColumnText(more) +
                                                    " any more, which the project takes as a further value.");
      }
      // Appended in the project's order, which is the order the further values were taken in.
      request.MoreValues.push_back(*found);
    }
    // Finding each column isn't enough: the request as a whole can still be refused, which is
    // reported as a difference in the columns.
    Outcome<ColumnChoice> chosen = ChooseColumns(*read, request);
    if (!chosen) return Differs(DataDifference::Columns, "The data file " + path + " has changed: " + chosen.Problem);
    columns = *chosen;
  }

  Outcome<SampleSelection> selection = SelectSamples(*read, columns, project.Import.MissingCodes);
  if (!selection) return Differs(DataDifference::Columns, "The data file " + path + " has changed: " + selection.Problem);

  ProjectData data;
  data.Path = path;
  // The table is moved out here, so anything that reads it, such as SelectSamples, has to come
  // before this line.
  data.Source = std::make_shared<const Table>(std::move(*read));
  data.Columns = columns;
  data.Selection = std::move(*selection);
  // Puts an empty set in place of a null pointer, so that callers can dereference Samples even
  // when the selection has none.
  if (!data.Selection.Samples) data.Selection.Samples = std::make_shared<const SampleSet>();
  data.Stamp = std::move(*stamp);
  result.Data = std::move(data);
  return result;
}

}  // namespace kardelo
