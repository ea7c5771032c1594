/*
 * Fills the window's table column by column. All texts are formatted first, because FitTable needs
 * every number of a column to settle one font size, one place and one number form for it; only
 * then are the labels written.
 */
#include "ui/ResultsTable.h"

#include <QStringList>
#include <vector>

#include "draw/Fonts.h"
#include "draw/LocaleFormat.h"
#include "draw/TextFit.h"
#include "ui/Twips.h"

namespace kardelo {
namespace {
constexpr double kTextGap = 30;  // twips kept between texts of neighbouring columns
}

// `rows` is not checked: it must not exceed kTableRows, and Bins must reach index `rows`.
void FillResultsTable(const TableCells& cells, const AnalysisState& state, int rows) {
  // Each column's numbers, in their pattern and in the shorter scientific
  // form for when the pattern's text cannot be shown whole.
  std::vector<QStringList> texts(4);
  std::vector<QStringList> shorter(4);
  for (int i = 1; i <= rows; ++i) {
    // Bins are read from index 1, so bin 1 lands in table row 0.
    const LagBin& bin = state.Result.Bins[static_cast<std::size_t>(i)];
    const double values[] = {bin.BinDistance, static_cast<double>(bin.PairCount), bin.MeanDistance, bin.Semivariance};
    for (std::size_t c = 0; c < 4; ++c) {
      texts[c] << FormatForDisplay(values[c], c == 3 ? state.GammaFormat : NumberPattern::Whole);
      shorter[c] << FormatForDisplay(values[c], NumberPattern::Scientific);
    }
  }
  std::vector<ColumnDesign> designs;
  for (const TableColumn& column : kTableColumns) designs.push_back({column.Left, column.Left + column.Width});
  const std::vector<ColumnFit> fits = FitTable(designs, texts, shorter, 15, kTextGap, 8.25, FormTextTwips);
  for (std::size_t c = 0; c < 4; ++c) {
    const ColumnFit& fit = fits[c];
    const QFont font = FormFont(fit.PointSize);
    for (int i = 0; i < rows; ++i) {
      QLabel* cell = cells[static_cast<std::size_t>(i)][c];
      cell->setFont(font);
      // The fallback applies to the column as a whole, so pattern and scientific forms never mix
      // within it.
      cell->setText((fit.Fallback ? shorter[c] : texts[c])[i]);
      PlaceInTwips(cell, fit.Left, TableRowTop(i), fit.Right - fit.Left, kTableRowHeight);
    }
  }
}

}  // namespace kardelo
