#pragma once
// What the batch command's runs share: the context a mode runs in, how a
// problem is said, the progress line, the model put into the state, and the
// results written before a report.

#include <iosfwd>
#include <optional>
#include <streambuf>
#include <string>
#include <vector>

#include "app/BatchCommand.h"
#include "app/BatchCsv.h"
#include "app/BatchOptions.h"
#include "core/state/AnalysisState.h"
#include "core/kriging/CrossValidation.h"
#include "core/formats/FileOutput.h"
#include "core/models/Fitting.h"
#include "core/models/NestedFit.h"
#include "core/formats/Project.h"
#include "core/state/ProjectState.h"
#include "core/engine/Variogram.h"

namespace kardelo::batch {

// What a run was doing, for the message when memory runs out: "listing
// 1,000,000 points".
struct Stage {
  std::string Doing;
};

// What every run is given: its options, where its results and messages go,
// the report writer, and the stage it is at.
struct RunContext {
  const BatchOptions& Options;
  std::ostream& Out;  // the results, through `Checked`
  const CheckedStreamBuf& Checked;
  std::ostream& Err;
  bool ProgressOnErr;
  const BatchReportWriter& ReportWriter;
  Stage& At;
};

// Says `problem` on `err` as one line of this program's and returns `status`.
int Refuse(std::ostream& err, const std::string& problem, int status = kBatchUsageError);

// The progress of a long calculation on `err`, or none when `shown` is not set.
Progress ProgressOn(std::ostream& err, bool shown);

// Clears the progress line of ProgressOn when it was shown.
void ClearProgress(std::ostream& err, bool shown);

// A number of things as a user reads it: "1 point", "1,000,000 points".
std::string Counted(std::size_t count, const char* one, const char* many);

// Qt ends the process when memory runs out while it draws or writes a page
// (its code is not safe against it there), so a report or a graph is begun
// only with room for it under the process's address-space limit (`ulimit
// -v`). An empty text when there is room, or no limit.
std::string ReportRoomProblem();


// Puts a fit's parameters into the state as the model of its curve and report.
void ApplyFit(AnalysisState& state, const FitResult& fit, Weighting weighting);

// Puts a nested fit into the state: the report and the graph show the
// fitted model whole, as the window does after Fit Model.
void ApplyNestedFit(AnalysisState& state, const NestedFitResult& fit, Weighting weighting, bool anisotropy);

// The nested model of --model A+B with --nugget, --sill and --range (0 for
// a value not given).
VariogramModel GivenNestedModel(const BatchOptions& options);

// Applies the model options, taking the program's defaults where omitted.
void ApplyModel(AnalysisState& state, Model model, const BatchOptions& options);

// Why a cross-validation of `samples` with `neighbours` would take too long
// or too much memory, with the way out; empty when it may run.
std::string CrossValidationCost(const SampleSet& samples, const Neighbourhood& neighbours);

// What the global search saw, for standard error.
std::string SearchLine(const NestedFitResult& fit);

// Writes the blocks as WriteBlocks does; a report or a graph written to
// standard output takes it alone, and the blocks then go only to --out's
// files. 0, or kBatchWriteFailed with the reason said on the context's Err.
int WriteResults(const RunContext& run, const std::vector<OutputBlock>& blocks);

// Flushes the results before a report, so that a report to /dev/stdout
// follows them and does not interleave with them, then writes it (with
// `checkRoom`, once ReportRoomProblem finds room). 0, or the status of what
// failed, said on the context's Err.
int WriteReport(const RunContext& run, const AnalysisState& state, const BatchReportRequest& request, bool checkRoom);

// The study of a sample file (RunAnalysis) and the replay of a project
// (RunProject): the status of the run.
int RunAnalysis(const RunContext& run);
int RunProject(const RunContext& run);

}  // namespace kardelo::batch
