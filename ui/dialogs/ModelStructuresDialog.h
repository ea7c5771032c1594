#pragma once
// The Model Structures dialog of the Analysis menu: a nugget and up to
// three structures (Spherical, Exponential or Gaussian, each with its
// partial sill and range), and a geometric anisotropy shared by them, held
// or fitted to the directions.

#include <QString>
#include <array>
#include <optional>
#include <string>

#include "core/models/Models.h"
#include "core/models/NestedFit.h"

class QWidget;

namespace kardelo {

struct ModelStructuresChoice {
  VariogramModel Model;
  bool FitAnisotropy = false;  // Fit Model fits the azimuth and ratio
  ParameterHolds Holds;        // what Fit Model holds, and its range bound
  bool operator==(const ModelStructuresChoice&) const = default;
};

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
};

struct StructureReading {
  std::optional<ModelStructuresChoice> Choice;  // set when the texts are sound
  QString Problem;                              // else one sentence
};

// Reads the boxes: numbers take "." or the locale's decimal sign; an empty
// nugget or partial sill is 0 and an empty range `defaultRange`; at least
// one structure; sills not below 0, ranges above 0, a ratio in (0, 1], a
// range bound above 0 (or empty). The holds of rows without a type go.
StructureReading ReadStructureTexts(const StructureTexts& texts, double defaultRange);

// The boxes that show `current`.
StructureTexts TextsOf(const ModelStructuresChoice& current);

// Degrees to a tenth, as the window shows an azimuth: "35.4".
std::string TenthDegrees(double degrees);

// The model in one line: "0.05 + Sph 0.3 (300) + Sph 0.2 (900), anisotropy 45° × 0.5",
// the azimuth to a tenth of a degree.
QString StructuresSummary(const VariogramModel& model);

// Runs the dialog from `current`; nothing when cancelled. `directions`
// enables fitting the anisotropy (it needs directional bins).
std::optional<ModelStructuresChoice> RunModelStructuresDialog(QWidget* parent, const ModelStructuresChoice& current, bool directions,
                                                              double defaultRange);

}  // namespace kardelo
