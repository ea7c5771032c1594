#pragma once
// The study of a sample file: the run its modes share (the file read, the
// points excluded and prepared, the values' blocks) and the modes that
// BatchModes.cpp tries in order.

#include <optional>
#include <vector>

#include "app/BatchRun.h"
#include "core/BinGrid.h"
#include "core/ColumnChoice.h"
#include "core/NormalScores.h"
#include "core/Preparation.h"
#include "core/Samples.h"
#include "core/TableReader.h"

namespace kardelo::batch {

// What every mode of a study of a sample file takes: the file as read, the
// points the analyses take (less the excluded lines, prepared as asked) and
// the values' blocks.
struct PreparedRun {
  Table Read;
  SampleSelection Selection;
  ColumnChoice Columns;
  SharedSamples Samples;
  Preparation Prepare;  // as run: with the declustering chosen
  std::vector<OutputBlock> ValueBlocks;
  std::vector<double> Weights;
  std::optional<NormalScoreTable> ScoreTable;
  std::optional<double> DeclusteredVariance;
};

// Reads the file and prepares its points; 0, or the status of the problem said.
int Prepare(const RunContext& run, PreparedRun& prepared);

// The distance classes of --bin and --max, or the status of the problem said.
int CheckBins(const RunContext& run, BinSettings& settings);

// The variogram's table, and the model, fit, export, back-transform,
// cross-validation, report and project that the options ask for.
int RunVariogram(const RunContext& run, PreparedRun& prepared);

}  // namespace kardelo::batch
