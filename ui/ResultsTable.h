#pragma once
// The results table of the window: the first 25 bins, one face per column,
// every number whole (see FitTable).

#include <QLabel>
#include <array>

#include "core/AnalysisState.h"

namespace kardelo {

inline constexpr int kTableRows = 25;

// The table's columns in twips: Bin, # of Pairs, h, γ(h).
struct TableColumn {
  const char* Name;
  double Left, Width;
};
inline constexpr TableColumn kTableColumns[] = {{"Bin", 60, 615}, {"Num", 780, 795}, {"h", 1680, 615}, {"Gamma", 2400, 735}};
inline constexpr double TableRowTop(int row) { return 780.0 + 240.0 * row; }  // row 0..24, twips
inline constexpr double kTableRowHeight = 195.0;

using TableCells = std::array<std::array<QLabel*, 4>, kTableRows>;  // Bin, Num, h, Gamma

// Writes bins 1..rows of `state` into the cells (texts, faces and places);
// rows beyond are left alone.
void FillResultsTable(const TableCells& cells, const AnalysisState& state, int rows);

}  // namespace kardelo
