#pragma once
// The two small dialogs of the Analysis menu's fitting commands.

#include <optional>
#include <vector>

#include "core/models/Fitting.h"

#include <QString>

class QWidget;

namespace kardelo {

// "Fit Options": the weighting (FitWeighting) and the minimum pair count
// (FitMinPairs), OK and Cancel.
std::optional<FitOptions> RunFitOptionsDialog(QWidget* parent, const FitOptions& current);

// "Fit All Models": a table (FitTable) of the fits, best first, with Apply
// and Cancel; the chosen row.
std::optional<std::size_t> RunFitChoiceDialog(QWidget* parent, const std::vector<FitResult>& fits, Weighting weighting);

// How a weighting is shown in the dialog and the window.
QString WeightingCaption(Weighting weighting);

}  // namespace kardelo
