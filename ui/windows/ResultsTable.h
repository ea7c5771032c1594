#pragma once
// The results table of the window: Bin, # of Pairs, h and γ(h), one row
// of labels per bin, as many rows as the window's height holds (25 at its
// designed size), scrolled when there are more bins.

#include <QLabel>
#include <array>
#include <vector>

#include "core/state/AnalysisState.h"

namespace kardelo {

inline constexpr int kTableRows = 25;  // rows at the designed size

// The table's columns in twips: Bin, # of Pairs, h, γ(h).
struct ResultsColumn {
  const char* Name;
  double Left, Width;
};
inline constexpr ResultsColumn kTableColumns[] = {{"Bin", 60, 615}, {"Num", 780, 795}, {"h", 1680, 615}, {"Gamma", 2400, 735}};
inline constexpr double TableRowTop(int row) { return 780.0 + 240.0 * row; }  // row 0.., twips
inline constexpr double kTableRowHeight = 195.0;
inline constexpr double kTableRowStep = 240.0;

using TableRow = std::array<QLabel*, 4>;  // Bin, Num, h, Gamma

// Writes bins first..first + rows - 1 of `state` into the first `rows`
// rows of `cells` (texts, faces and places); rows beyond are left alone.
// Bin and h take as many decimals as the bin width needs; an empty bin's h
// and γ(h) are blank.
void FillResultsTable(const std::vector<TableRow>& cells, const AnalysisState& state, int first, int rows);

}  // namespace kardelo
