#pragma once
// The few platform facilities the window and the commands use: modal
// messages and prompts, the open-file dialog, the beep, the busy cursor, the
// clock and an immediate repaint. The commands reach them only through this
// interface, so a test can answer every prompt from a script.

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "core/models/Fitting.h"
#include "core/preparation/Preparation.h"
#include "ui/dialogs/ImportChoice.h"
#include "ui/dialogs/ModelStructuresDialog.h"

class QWidget;

namespace kardelo {

enum class MessageButtons { Ok, YesNo };

// The button of a message that was pressed (the values are those that the
// message boxes of the classic Windows interface return).
enum class Answer { Ok = 1, Yes = 6, No = 7 };

inline const QString kApplicationTitle = QStringLiteral("Kardelo");

// The title of the prompts and confirmations of the bin settings.
inline const QString kOptionsTitle = QStringLiteral("Variogram Options");

// The line separator of prompts and messages.
inline const QString kCrLf = QStringLiteral("\r\n");

// Save Graph As: where, and for a PNG how many times the screen size (1, 2 or 4).
struct GraphFileChoice {
  QString Path;
  int Scale = 1;
};

struct FileChoice {
  QString Path;   // full path
  QString Title;  // file name without folder
};

class UiServices {
 public:
  virtual ~UiServices() = default;

  // Modal message; lines separated by CR LF, a TAB at a line start indents
  // it. An empty title shows kApplicationTitle. Returns the button pressed: Ok, or Yes or No.
  virtual Answer ShowMessage(const QString& text, MessageButtons buttons, const QString& title = {}) = 0;
  // Modal question answered by one of `choices` (button texts, "&" marking
  // a mnemonic, the first the default) or by a Cancel button after them.
  // The index of the choice taken; nothing for Cancel, Esc or a closed box.
  virtual std::optional<std::size_t> AskChoice(const QString& text, const QString& title, const QStringList& choices) = 0;
  // Modal prompt with OK and Cancel; Cancel returns an empty text.
  virtual QString AskText(const QString& prompt, const QString& title, const QString& defaultText) = 0;
  // Modal open dialog. `filter` lists description|pattern pairs, all
  // separated by '|', patterns separated by ';'.
  virtual std::optional<FileChoice> ChooseFileToOpen(const QString& title, const QString& filter) = 0;
  // Modal save dialog; the chosen full path, or nothing when cancelled.
  virtual std::optional<QString> ChooseFileToSave(const QString& title, const QString& filter, const QString& suggestedName) = 0;
  virtual void Beep() = 0;
  // The busy cursor over the whole application while on.
  virtual void SetBusyCursor(bool on) = 0;
  // Now, in days since 1899-12-30 (local time), with the time as fraction.
  virtual double CurrentDateTime() = 0;
  // Repaints `widget` at once, inside a long computation.
  virtual void RefreshNow(QWidget* widget) = 0;
  // The Fit Options dialog: the weighting and the minimum pair count,
  // starting from `current`; nothing when cancelled.
  virtual std::optional<FitOptions> ChooseFitOptions(const FitOptions& current) = 0;
  // The Fit All Models table, best first; the index of the fit to apply,
  // or nothing when cancelled.
  virtual std::optional<std::size_t> ChooseFit(const std::vector<FitResult>& fits, Weighting weighting) = 0;
  // The Directions dialog: none, two, four or typed directions, the
  // tolerance and an optional bandwidth, starting from `current` (whose
  // estimator it keeps); checked by CheckVariogramOptions; nothing when
  // cancelled. With `space` (points with an elevation) also the dips, the
  // dip tolerance and the vertical bandwidth.
  virtual std::optional<VariogramOptions> ChooseDirections(const VariogramOptions& current, bool space) = 0;
  // The Transform and Trend dialogs, starting from `current`; nothing when
  // cancelled. With `space` (points with an elevation) the trend's terms
  // are named with z.
  virtual std::optional<ValueTransform> ChooseTransform(const ValueTransform& current) = 0;
  virtual std::optional<TrendKind> ChooseTrend(TrendKind current, bool space) = 0;
  // The Model Structures dialog from `current`; `directions` allows fitting
  // the anisotropy, an empty range box means `defaultRange`; with
  // current.InDepth, `holes` allows the downhole nugget. Nothing when cancelled.
  virtual std::optional<ModelStructuresChoice> ChooseModelStructures(const ModelStructuresChoice& current, bool directions,
                                                                     double defaultRange, bool holes) = 0;
  // The import dialog of a file read as a table (ImportDialog.h), starting
  // from `defaults`; nothing when cancelled.
  virtual std::optional<ImportChoice> ChooseImport(const Table& table, const ImportChoice& defaults) = 0;
  // "Save Graph As": PNG at 1x, 2x or 4x, SVG or PDF, by the file type chosen.
  virtual std::optional<GraphFileChoice> ChooseGraphFile(const QString& suggestedName) = 0;
  // `path`, chosen in the save dialog titled `dialog`, was written whole:
  // that dialog opens in its folder next time. A failed write is not
  // remembered.
  virtual void FileSaved(const QString& dialog, const QString& path) = 0;
};

}  // namespace kardelo
