// libFuzzer target: the table reader on any file contents, then the column
// choice and the points of the default columns with a missing-value code. A
// refusal must say why; the points taken must be finite, never more than the
// rows read, and every data row must be taken or counted as skipped.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/reading/ColumnChoice.h"
#include "core/reading/TableReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view content(reinterpret_cast<const char*>(data), size);
  const kardelo::Outcome<kardelo::Table> table = kardelo::ReadTableText(content, "fuzz.csv");
  if (!table) {
    if (table.Problem.empty()) std::abort();
    return 0;
  }
  for (std::size_t c = 0; c < table->Columns.size(); ++c) (void)table->ColumnLabel(c);
  const kardelo::Outcome<kardelo::ColumnChoice> choice = kardelo::ChooseColumns(*table);
  if (!choice) {
    if (choice.Problem.empty()) std::abort();
    return 0;
  }
  const kardelo::Outcome<kardelo::SampleSelection> selected = kardelo::SelectSamples(*table, *choice, {-999.0});
  if (!selected) {
    if (selected.Problem.empty()) std::abort();
    return 0;
  }
  if (!selected->Samples || selected->Skipped < 0) std::abort();
  for (const kardelo::SamplePoint& p : selected->Samples->Points) {
    if (!std::isfinite(p.X) || !std::isfinite(p.Y) || !std::isfinite(p.Value) || p.Value == -999.0) std::abort();
  }
  if (table->Layout != kardelo::TableLayout::Classic &&
      selected->Samples->Points.size() + static_cast<std::size_t>(selected->Skipped) != table->RowCount()) {
    std::abort();
  }
  (void)kardelo::DescribeReading(*table, *choice, *selected);
  return 0;
}
