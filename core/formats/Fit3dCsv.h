#pragma once
// The fitted block of a 3-D anisotropic fit (NestedFit3d.h) as CSV, beside
// the 2-D block (structure,model,partial_sill,range,angle,ratio,...), which
// stays as it is.

#include <string>

#include "core/models/Fitting.h"
#include "core/models/NestedFit3d.h"

namespace kardelo {

// structure,model,partial_sill,range,ang1,ang2,ang3,anis1,anis2,weighting,weighted_ss:
// the nugget as structure 0 (its partial_sill the nugget, range and angles
// empty), then each structure of `shape` in order with the shared
// anisotropy; numbers as CsvNumber writes them (17 significant digits).
// When the fit failed every value but the structure, model and weighting
// is empty.
std::string NestedFit3dCsv(const NestedFit3dResult& fit, const VariogramModel& shape, Weighting weighting);

}  // namespace kardelo
