#pragma once
// What the program's state records of a fit of one model (Fitting.h): the
// record the report names, and whether the parameters shown are still
// those of the last fit. Apart from Fitting.h, so that the fitters do not
// depend on the program's state.

#include "core/state/AnalysisState.h"
#include "core/models/Fitting.h"

namespace kardelo {

// The record of a fit (with the weighting that produced it) that the report names.
FitRecord RecordOf(const FitResult& fit, Weighting weighting);

// Whether the model and parameters of `state` are still those of its last fit.
bool ParametersAreFitted(const AnalysisState& state);

}  // namespace kardelo
