#pragma once
// The import dialog of Open for a file read as a table: a look at its first
// rows, the columns taken as x, y and the value, the missing-value codes and
// what they give.

#include <optional>

#include "ui/dialogs/ImportChoice.h"

class QWidget;

namespace kardelo {

// "Import": the preview (ImportPreview, the first data rows under the
// columns' names), the lists ImportX, ImportY and ImportValue (numeric
// columns only), ImportElevation (numeric columns) and ImportHole (any
// column), each first "(none)", with the note ImportElevationNote that
// elevation is up, the codes box ImportMissing, the counts ImportCounts
// (updated as the choices change), OK and Cancel; starts from `defaults`.
// A code that is no number, or X and Y the same column, is named as it
// arises (ImportProblem); OK then beeps and keeps the dialog open. Nothing
// when cancelled.
std::optional<ImportChoice> RunImportDialog(QWidget* parent, const Table& table, const ImportChoice& defaults);

}  // namespace kardelo
