#pragma once
// The File menu's ways out of the window for a shown variogram: Export
// Results (the batch command's CSV, byte for byte), Copy Results (the table
// as tab-separated text) and Save Graph As (PNG, SVG or PDF through the
// drawing layer, titled as report/GraphFile.h says).

#include <QString>

#include "core/state/AnalysisState.h"

namespace kardelo {

class CommandWindow;

void ExportResults(CommandWindow& window);
void CopyResults(CommandWindow& window);
void SaveGraph(CommandWindow& window);

}  // namespace kardelo
