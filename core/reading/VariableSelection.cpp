/*
 * Reads each chosen column through its own SelectSamples call and merges the results by file line,
 * so a row stays when at least one variable was read on it. The merged rows are then unpacked into
 * the parallel lists of one SampleSet, and table rows that no call returned are counted as
 * skipped.
 */
#include "core/reading/VariableSelection.h"

#include <limits>
#include <map>
#include <string>

namespace kardelo {

Outcome<SampleSet> SelectVariables(const Table& table, const ColumnChoice& choice, const std::vector<double>& missingCodes,
                                   SkippedRows* skipped) {
  std::vector<std::size_t> columns{choice.Value};
  columns.insert(columns.end(), choice.MoreValues.begin(), choice.MoreValues.end());
  struct Row {
    double X = 0, Y = 0, Elevation = 0;
    std::string Hole;
    std::vector<double> Values;
  };
  std::map<std::int64_t, Row> rows;  // by file line
  const double nan = std::numeric_limits<double>::quiet_NaN();
  bool elevation = false, holes = false;
  std::vector<std::pair<std::int64_t, std::string>> firsts;  // each variable's first skipped line and why
  for (std::size_t v = 0; v < columns.size(); ++v) {
    ColumnChoice one = choice;
    one.Value = columns[v];
    one.MoreValues.clear();
    const Outcome<SampleSelection> selected = SelectSamples(table, one, missingCodes);
    if (!selected) return Outcome<SampleSet>::Failure(selected.Problem);
    if (selected->Skipped > 0) firsts.emplace_back(selected->FirstSkippedLine, selected->FirstSkippedReason);
    // A variable without samples is no failure; its value stays NaN in every row.
    if (!selected->Samples) continue;
    const SampleSet& set = *selected->Samples;
    elevation = elevation || set.HasElevation();
    holes = holes || set.HasHoles();
    for (std::size_t i = 0; i < set.size(); ++i) {
      Row& row = rows[set.LineOf(i)];
      // Empty Values marks a line not met before, since columns holds at least choice.Value. The
      // first variable to read the line sets its coordinates.
      if (row.Values.empty()) {
        row.X = set.Points[i].X;
        row.Y = set.Points[i].Y;
        row.Elevation = set.ElevationOf(i);
        if (set.HasHoles()) row.Hole = set.HoleNames[set.Holes[i]];
        row.Values.assign(columns.size(), nan);
      }
      row.Values[v] = set.Points[i].Value;
    }
  }
  if (skipped) {
    *skipped = {};
    for (std::size_t row = 0; row < table.RowCount(); ++row) {
      const std::int64_t line = table.LineOf(row);
      if (rows.count(line) != 0) continue;
      if (skipped->Count++ == 0) skipped->FirstLine = line;
    }
    if (skipped->Count > 0) {
      // The row is skipped by every variable: the first variable that skips
      // it first names why; else no value of it comes with its coordinates.
      skipped->FirstReason = "no variable is read with its coordinates";
      for (const auto& [line, reason] : firsts) {
        if (line == skipped->FirstLine) {
          skipped->FirstReason = reason;
          break;
        }
      }
    }
  }
  SampleSet samples;
  samples.MoreValues.assign(columns.size() - 1, {});
  for (const std::size_t column : columns) samples.ValueNames.push_back(table.ColumnLabel(column));
  std::map<std::string, std::uint32_t> hole;  // by name
  for (const auto& [line, row] : rows) {
    samples.Points.push_back({row.X, row.Y, row.Values[0]});
    samples.Lines.push_back(line);
    if (elevation) samples.Elevations.push_back(row.Elevation);
    if (holes) {
      // Each variable's reading numbers its own holes: they are joined by name.
      const auto found = hole.try_emplace(row.Hole, static_cast<std::uint32_t>(samples.HoleNames.size()));
      // A new name was given the list's size as its index, so it must be appended now to stand at
      // that index.
      if (found.second) samples.HoleNames.push_back(row.Hole);
      samples.Holes.push_back(found.first->second);
    }
    for (std::size_t v = 1; v < columns.size(); ++v) samples.MoreValues[v - 1].push_back(row.Values[v]);
  }
  return Outcome<SampleSet>::Of(std::move(samples));
}

}  // namespace kardelo
