#pragma once
// The Calculate command: asks for the bin settings, bins the pairs with
// progress in the status line, fills the table, the default model
// parameters and the plot. Talks to the user only through the window's
// UiServices.

#include <QString>
#include <functional>
#include <optional>

#include "core/state/AnalysisState.h"

#include "core/engine/Variogram.h"

namespace kardelo {

class CommandWindow;

// Asks for the bin interval and the maximum distance until the user confirms
// the grid they give (ConfirmBinGrid: the maximum adjusted to whole bins);
// nothing when the user cancels. Changes no state.
std::optional<BinGrid> PromptBinSettings(CommandWindow& window);

// The rest of Calculate: bins the pairs in the background with progress in
// the status line, the window responsive meanwhile (its other commands
// disabled; Cancel and Esc stop the run); then commits the settings, fills
// the table, the default parameters and the plot. Returns when the run has
// ended; false when it was cancelled (or the window closed), the window then
// as it was before.
// With `from`, the points, preparation and options are taken from that
// state instead of the window's (a project being opened), and `beforeShow`
// runs once the run has ended well, just before the variogram is shown.
bool RunCalculation(CommandWindow& window, BinGrid grid, const AnalysisState* from = nullptr,
                    const std::function<void()>& beforeShow = {});

// What a new variogram was calculated from: the values (the points, or
// them prepared), how they were prepared and the trend removed.
struct CalculatedFrom {
  SharedSamples Analysed;
  Preparation Prepared;
  std::optional<TrendSurface> Trend;
  std::optional<double> DeclusteredVariance;  // with declustering weights: of Analysed, the sill to expect
  std::vector<HoleSeries> Holes = {};         // with holes: the downhole and between-holes series
};

// Shows `result` as the window's variogram: the table, the default model
// parameters where the boxes are empty, the plot and the curve of the
// current model, and the status line. `announce`: a beep, and the
// variogram's notes in a message box (Calculate); else quietly (the live
// binning of the tool bar).
void ShowNewVariogram(CommandWindow& window, Variogram result, CalculatedFrom from, bool announce);

// The status line for the shown variogram: its caption ("  Zinc ppm
// Variogram  "), and the settings it was calculated with when they are not
// the defaults ("  Zinc ppm Variogram – Cressie-Hawkins estimator  "); more
// than four directions are counted ("8 directions (tolerance ±11.25°)").
QString ShownVariogramStatus(const AnalysisState& state);

// The Calculate command: PromptBinSettings, then RunCalculation.
void Calculate(CommandWindow& window);

}  // namespace kardelo
