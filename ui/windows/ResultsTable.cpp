#include "ui/windows/ResultsTable.h"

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

void FillResultsTable(const std::vector<TableRow>& cells, const AnalysisState& state, int first, int rows) {
  // Each column's numbers, in their pattern (the bins with the decimals of
  // the bin width, h and γ with at least three significant digits) and in
  // the shorter scientific form for when that text cannot be shown whole.
  const NumberSymbols symbols = LocaleSymbols();
  const int decimals = DecimalsFor(state.Result.Grid.BinInterval);
  std::vector<QStringList> texts(4);
  std::vector<QStringList> shorter(4);
  for (int i = 0; i < rows; ++i) {
    const LagBin& bin = state.Result.Bins[static_cast<std::size_t>(first + i)];
    const bool empty = bin.PairCount == 0;
    texts[0] << ToQ(FormatFixed(bin.BinDistance, decimals, symbols));
    texts[1] << FormatForDisplay(static_cast<double>(bin.PairCount), NumberPattern::Whole);
    texts[2] << (empty ? QString() : ToQ(DistanceText(bin.MeanDistance, state.Result.Grid.BinInterval, symbols)));
    texts[3] << (empty ? QString() : ToQ(SemivarianceText(bin.Semivariance, state.GammaFormat, symbols)));
    const double values[] = {bin.BinDistance, static_cast<double>(bin.PairCount), bin.MeanDistance, bin.Semivariance};
    for (std::size_t c = 0; c < 4; ++c) {
      shorter[c] << (empty && (c == 2 || c == 3) ? QString() : FormatForDisplay(values[c], NumberPattern::Scientific));
    }
  }
  std::vector<ColumnDesign> designs;
  for (const ResultsColumn& column : kTableColumns) designs.push_back({column.Left, column.Left + column.Width});
  const std::vector<ColumnFit> fits = FitTable(designs, texts, shorter, 15, kTextGap, 8.25, FormTextTwips);
  for (std::size_t c = 0; c < 4; ++c) {
    const ColumnFit& fit = fits[c];
    const QFont font = FormFont(fit.PointSize);
    for (int i = 0; i < rows; ++i) {
      QLabel* cell = cells[static_cast<std::size_t>(i)][c];
      cell->setFont(font);
      cell->setText((fit.Fallback ? shorter[c] : texts[c])[i]);
      PlaceInTwips(cell, fit.Left, TableRowTop(i), fit.Right - fit.Left, kTableRowHeight);
    }
  }
}

}  // namespace kardelo
