#pragma once
// The study of a sample file: the run its modes share (the file read, the
// points excluded and prepared, the values' blocks) and the modes that
// BatchModes.cpp tries in order.

#include <optional>
#include <ostream>
#include <vector>

#include "app/BatchRun.h"
#include "core/engine/BinGrid.h"
#include "core/engine/MultiVariogram.h"
#include "core/engine/VariogramOptions.h"
#include "core/formats/Project.h"
#include "core/kriging/CrossValidation.h"
#include "core/models/Coregionalization.h"
#include "core/reading/LineSelection.h"
#include "core/reading/VariableSelection.h"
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
  std::optional<TrendSurface> Trend;  // the trend removed, when one was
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

// A study of several variables as it runs, from its options or from a
// project: the lines left out, each variable's preparation, the bins, the
// kind of cross-variogram, and the fit of the coregionalization (none
// without structures), its export and its cokriging.
struct VariablesStudy {
  LineSelection Exclude;
  Preparation Prepare;
  VariogramOptions Variogram;
  BinGrid Grid;
  CrossKind Cross = CrossKind::Cross;
  std::vector<Model> Structures;
  LmcOptions Lmc;
  std::optional<ExportTool> Export;
  bool CrossValidate = false;
  Neighbourhood Neighbours;
};

// Names on `err` the rows SelectVariables left out, when there are any.
void WriteSkippedRows(std::ostream& err, const SkippedRows& skipped);

// Runs `study` on the points of several variables read from `table` with
// `choice` (SelectVariables) and writes its blocks; 0 or the exit status.
int StudyVariables(const RunContext& run, const Table& table, const ColumnChoice& choice, SampleSet samples, const VariablesStudy& study);

// The project of a study of several variables: `table`'s columns of
// `choice`, the missing codes, the lines of `read` that `study` leaves
// out, and the settings a replay runs again; not yet stamped.
Project VariablesProject(const std::string& dataPath, const Table& table, const ColumnChoice& choice, const std::vector<double>& missingCodes,
                         const SampleSet& read, const VariablesStudy& study);

// The study of a project of several variables (project.Variables set),
// its data read: what StudyVariables runs. An empty text or why it cannot run.
std::string StudyOfProject(const BatchOptions& options, const Project& project, VariablesStudy& study);

// A table with the names of `table`'s columns and how its numbers were
// read, and nothing else: all that a project's capture takes of it.
std::shared_ptr<const Table> ColumnNamesOf(const Table& table);

}  // namespace kardelo::batch
