#pragma once
// The Model Structures dialog of the Analysis menu: a nugget and up to
// three structures (Spherical, Exponential or Gaussian, each with its
// partial sill and range), and a geometric anisotropy shared by them, held
// or fitted to the directions. For points with an elevation the anisotropy
// is 3-D (Anisotropy3d.h): the azimuth and ratio are its Ang1 and Anis1,
// and the dip, tilt and vertical ratio its Ang2, Ang3 and Anis2.

#include <QString>
#include <array>
#include <optional>
#include <string>

#include "core/models/Anisotropy3d.h"
#include "core/models/Models.h"
#include "core/models/NestedFit.h"
#include "core/state/AnalysisState.h"

class QWidget;

namespace kardelo {

// The part of a 3-D anisotropy beyond the plan's azimuth and ratio.
struct AnisotropyInDepth {
  double Ang2 = 0.0;   // dip of the major axis, degrees, negative down
  double Ang3 = 0.0;   // tilt about the major axis, degrees
  double Anis2 = 1.0;  // third axis / major range, in (0, 1]
  Fit3dChoices Holds;  // what Fit Model holds of them, and the downhole nugget
  bool operator==(const AnisotropyInDepth&) const = default;
};

struct ModelStructuresChoice {
  VariogramModel Model;
  bool FitAnisotropy = false;  // Fit Model fits the azimuth and ratio
  ParameterHolds Holds;        // what Fit Model holds, and its range bound
  // Set exactly for points with an elevation: the anisotropy (Model.Anis,
  // when there is one) is 3-D, with these for its other three numbers.
  std::optional<AnisotropyInDepth> InDepth;
  bool operator==(const ModelStructuresChoice&) const = default;
};

// The 3-D anisotropy of `plan` (Ang1, Anis1) and `depth` (the rest).
Anisotropy3d WholeAnisotropy(const Anisotropy& plan, const AnisotropyInDepth& depth);

// What the dialog's boxes say, as typed.
struct StructureTexts {
  QString Nugget;
  struct Row {
    QString Type;  // "" (none), "Spherical", "Exponential" or "Gaussian"
    QString Sill;  // the partial sill
    QString Range;
    bool HoldSill = false;
    bool HoldRange = false;
  };
  std::array<Row, kMaxStructures> Rows;
  bool Anisotropic = false;
  QString Azimuth;  // degrees clockwise from north
  QString Ratio;    // minor / major range, in (0, 1]
  bool FitAnisotropy = false;
  bool HoldNugget = false;
  bool HoldAzimuth = false;
  bool HoldRatio = false;
  QString RangeMax{};  // the bound of the fitted ranges; empty: the default
  // Points with an elevation: the rest of the 3-D anisotropy, its holds and
  // the downhole nugget (all ignored otherwise).
  bool In3d = false;
  QString Dip{};       // Ang2, degrees, negative down
  QString Tilt{};      // Ang3, degrees
  QString Vertical{};  // Anis2, in (0, 1]
  bool HoldDip = false;
  bool HoldTilt = false;
  bool HoldVertical = false;
  bool DownholeNugget = false;
};

struct StructureReading {
  std::optional<ModelStructuresChoice> Choice;  // set when the texts are sound
  QString Problem;                              // else one sentence
};

// Reads the boxes: numbers take "." or the locale's decimal sign; an empty
// nugget or partial sill is 0 and an empty range `defaultRange`; at least
// one structure; sills not below 0, ranges above 0, a ratio in (0, 1], a
// range bound above 0 (or empty). The holds of rows without a type go.
// In 3-D: an empty dip or tilt is 0 and an empty vertical ratio 1, which
// must be in (0, 1]; the azimuth stays in [0, 360) (a dipping axis turned
// by 180 degrees is another axis); the nugget is either held or the
// downhole variogram's, not both.
StructureReading ReadStructureTexts(const StructureTexts& texts, double defaultRange);

// The boxes that show `current`.
StructureTexts TextsOf(const ModelStructuresChoice& current);

// Degrees to a tenth, as the window shows an azimuth: "35.4".
std::string TenthDegrees(double degrees);

// The model in one line: "0.05 + Sph 0.3 (300) + Sph 0.2 (900), anisotropy 45° × 0.5",
// the azimuth to a tenth of a degree.
QString StructuresSummary(const VariogramModel& model);

// Runs the dialog from `current`; nothing when cancelled. `directions`
// enables fitting the anisotropy (it needs directional bins). With
// current.InDepth the dialog has the 3-D anisotropy's boxes, and `holes`
// (the points name their holes) enables the downhole nugget.
std::optional<ModelStructuresChoice> RunModelStructuresDialog(QWidget* parent, const ModelStructuresChoice& current, bool directions,
                                                              double defaultRange, bool holes);

}  // namespace kardelo
