#pragma once
// The study of a sample file: the run its modes share (the file read, the
// points excluded and prepared, the values' blocks) and the modes that
// BatchModes.cpp tries in order.

#include <optional>
#include <vector>

#include "app/BatchRun.h"
#include "core/engine/BinGrid.h"
#include "core/reading/ColumnChoice.h"
#include "core/preparation/NormalScores.h"
#include "core/preparation/Preparation.h"
#include "core/reading/Samples.h"
#include "core/reading/TableReader.h"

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
int CheckBins(const RunContext& run, BinGrid& grid);

// The variogram's table, and the model, fit, export, back-transform,
// cross-validation, report and project that the options ask for.
int RunVariogram(const RunContext& run, PreparedRun& prepared);

// Whether --z gives a list (a comma in its text) of a sample file's study.
bool SeveralVariables(const BatchOptions& options);

// The study of the several variables of --z (BatchVariables.cpp): every
// direct and cross-variogram. `taken` is false when the file has a column
// named by the whole text of --z (a name with a comma): the study of one
// variable then runs as always.
int RunVariables(const RunContext& run, bool& taken);

}  // namespace kardelo::batch
