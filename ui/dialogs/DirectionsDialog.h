#pragma once
// The Directions dialog of the Analysis menu: which directions the next
// calculation bins besides the omnidirectional variogram.

#include <optional>

#include <QString>

#include "core/state/AnalysisState.h"

class QWidget;

namespace kardelo {

// The dialog's choices, in the order of its list (DirectionChoice).
enum class DirectionPreset { None, Two, Four, Typed };

// What the dialog's boxes say, as typed.
struct DirectionTexts {
  DirectionPreset Preset = DirectionPreset::None;
  QString List;       // DirectionList: azimuths separated by commas, semicolons or blanks; A/D gives a dip
  QString Tolerance;  // DirectionTolerance, degrees
  bool UseBandwidth = false;
  QString Bandwidth;  // DirectionBandwidth
  // In 3-D only:
  QString Dip = QStringLiteral("0");  // DirectionDip: of every direction the list gives no dip
  QString DipTolerance = {};          // DirectionDipTolerance, degrees; empty: the angular tolerance
  bool UseVerticalBandwidth = false;
  QString VerticalBandwidth = {};     // DirectionVerticalBandwidth
};

struct DirectionReading {
  std::optional<VariogramOptions> Options;  // set when the texts are sound
  QString Problem;                          // else one sentence for a message box
};

// Reads the dialog's boxes into options with the estimator of `current`.
// Numbers take "." or the locale's decimal sign. Without `space` (a survey
// in the plan) the 3-D boxes are not read and a dip other than 0 in the
// list is refused.
DirectionReading ReadDirectionTexts(const DirectionTexts& texts, const VariogramOptions& current, bool space = false);

// The boxes that show `current`.
DirectionTexts TextsOf(const VariogramOptions& current);

// "Directions": a list (none; 0 and 90; 0, 45, 90 and 135; a typed list), the
// list box, the tolerance, a bandwidth check box and box, and for a survey
// in 3-D (`space`; disabled otherwise) the dip, its tolerance and a vertical
// bandwidth check box (UseVerticalBandwidth) and box; OK and Cancel. OK
// with unsound texts says what is wrong and keeps the dialog open.
std::optional<VariogramOptions> RunDirectionsDialog(QWidget* parent, const VariogramOptions& current, bool space = false);

}  // namespace kardelo
