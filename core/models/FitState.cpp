/*
 * Copies a fit into the state's record and compares such a record with the current parameters.
 */
#include "core/models/FitState.h"

#include <string>

#include "core/models/ModelTable.h"

namespace kardelo {

FitRecord RecordOf(const FitResult& fit, Weighting weighting) {
  return {fit.FittedModel, fit.Nugget, fit.Sill, fit.Range, weighting, fit.WeightedSS};
}

bool ParametersAreFitted(const AnalysisState& state) {
  if (!state.LastFit || state.Structures) return false;
  const FitRecord& fit = *state.LastFit;
  // Equality is exact, so a parameter rounded after the fit counts as changed.
  return fit.FittedModel == state.ModelName && fit.Nugget == state.NuggetValue && fit.Range == state.RangeValue &&
         (!ModelUsesSill(fit.FittedModel) || fit.Sill == state.SillValue);
}

}  // namespace kardelo
