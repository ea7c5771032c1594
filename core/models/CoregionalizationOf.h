#pragma once
// The experimental variograms of several variables (MultiVariogram.h) as
// the data of a coregionalization fit (Coregionalization.h).

#include "core/Outcome.h"
#include "core/engine/MultiVariogram.h"
#include "core/models/Coregionalization.h"

namespace kardelo {

// Every direct and cross (or pseudo-cross) variogram of `variograms`, its
// omnidirectional bins and those of its directions, as the pairs of a fit; the variables by their names
// ("z1", "z2", ... where one has none). The variances are left to the fit
// (the upper half of each direct variogram). A Problem when the cross-
// variograms were not calculated (CrossKind::None), a pair is missing, or
// there are fewer than two or more than kMaxCoregionalized variables.
Outcome<CoregionalizationData> CoregionalizationDataOf(const MultiVariogram& variograms);

}  // namespace kardelo
