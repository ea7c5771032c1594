#pragma once
// The pictures the report paints: the h and γ(h) headings and axis titles,
// the five formula pictures and the logo. All are drawings, so they stay
// sharp at any printer resolution.

#include "core/models/ModelTable.h"
#include "core/models/Models.h"
#include "report/Picture.h"

namespace kardelo {

Picture HHeadingPicture();      // 200 x 279 twips, h at 12 pt
Picture GammaHeadingPicture();  // 560 x 320 twips, γ(h) at 12 pt
Picture YAxisTitlePicture();    // 760 x 420 twips, γ(h) at 18 pt
Picture XAxisTitlePicture();    // 260 x 360 twips, h at 18 pt

// The formula picture of a model: title, formula (as the program computes
// it) and the VARIABLES legend, 12 pt serif with italic variables and 7 pt
// subscripts. A null picture for Model::Unknown.
Picture FormulaPicture(Model model);
// The formula picture of a nested (or anisotropic) model: the sum of its
// structures, each structure's shape, the anisotropic distance when there
// is one, and the variables, as FormulaPicture sets them; as wide as the
// room right of the table, as tall as its lines. Named "nested formula";
// a null picture for a model without structures.
inline constexpr double kNestedFormulaWidthTwips = 6480.0;
Picture NestedFormulaPicture(const VariogramModel& model);

// The Quillmark logo, 6802 x 1240 twips.
Picture LogoPicture();

}  // namespace kardelo
