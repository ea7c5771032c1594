#pragma once
// The CSV block of a coregionalization fit, as the batch command prints it
// after the variograms of several variables.

#include <string>
#include <vector>

#include "core/models/Coregionalization.h"

namespace kardelo {

// first,second,structure,model,partial_sill,range,weighting,weighted_ss:
// for each pair of variables i <= j in the order of `variables` (the direct
// variogram of each before its crosses: (1,1), (1,2), ..., (2,2), ...), the
// nugget as structure 0 (model "Nugget", range empty), then each structure
// 1, 2, ... of `structures` with its partial sill B_k[i,j] and range.
// With options.FitAnisotropy the columns angle,ratio follow range (the
// shared anisotropy's azimuth and ratio on every structure's row, empty on
// the nugget's), as the single-variable fit's block has them.
// weighting is the weighting's name, followed by " standardised" for that
// scaling; weighted_ss is that pair's share of the criterion (its direct or
// cross variogram's weighted sum of squares; the fit's is their sum). When
// the fit failed, the values and the sum are empty. A variable's name is
// quoted as CSV quotes a field ("" for a quote) when it holds a comma, a
// quote or a line break.
std::string CoregionalizationCsv(const LmcFitResult& fit, const std::vector<std::string>& variables,
                                 const std::vector<Model>& structures, const CoregionalizationData& data, const LmcOptions& options);

// direction,first,second,distance,model: the model of each pair i <= j in
// each direction of the data's variograms, at kCurveSegments + 1 distances
// from 0 to the calculation's maximum distance.
std::string CoregionalizationCurveCsv(const CoregionalizationModel& model, const CoregionalizationData& data);

}  // namespace kardelo
