#pragma once
// The File menu's ways out of the window for a shown variogram: Export
// Results (the batch command's CSV, byte for byte), Copy Results (the table
// as tab-separated text) and Save Graph As (PNG, SVG or PDF through the
// drawing layer).

#include <QString>

#include "core/AnalysisState.h"

namespace kardelo {

class MainWindow;

void ExportResults(MainWindow& window);
void CopyResults(MainWindow& window);
void SaveGraph(MainWindow& window);

// Writes the graph of `state` to `path`: SVG or PDF (vector) by the name's
// suffix, otherwise PNG at `scale` times the graph's size on screen.
// Returns an empty text, or what went wrong.
QString WriteGraphFile(const QString& path, const AnalysisState& state, int scale);

}  // namespace kardelo
