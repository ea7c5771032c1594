#pragma once
// kardelo-batch: the analysis core from the command line.

#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "core/formats/Project.h"
#include "core/state/AnalysisState.h"

namespace kardelo {

// Exit statuses.
inline constexpr int kBatchWriteFailed = 1;  // results, a report or a file could not be written whole
inline constexpr int kBatchUsageError = 2;   // bad options, an unreadable file or settings that cannot be calculated
inline constexpr int kBatchFitFailed = 3;    // a fit that was asked for found no parameters

// What --report and --graph ask for; the page and the graph are written by
// the report library.
struct BatchReportRequest {
  std::string Path;  // the report; empty for none
  std::string Company;
  std::string Address;
  std::string Project;
  bool Logo = true;
  std::string GraphPath;  // empty for none
  ReportPaper Paper = ReportPaper::Default;  // Default: the locale's paper
};

// Writes the report of a calculated `state` (parameter name and model set)
// as a PDF, and its graph, as the request asks; returns an empty text or
// what went wrong.
using BatchReportWriter = std::function<std::string(const AnalysisState& state, const BatchReportRequest& request)>;

// Runs the batch command with `args` (without the program name), writing
// results to `out` and errors and progress to `err`. Progress is shown only
// when `progressOnErr` is set (stderr is a terminal). Returns the exit
// status: 0 on success, else one of the statuses above, with one line on
// `err` that says why. Everything written to `out` is checked: when it
// cannot be written whole the status is kBatchWriteFailed.
// `reportWriter` serves --report; without one --report is refused.
int RunBatch(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool progressOnErr,
             const BatchReportWriter& reportWriter = {});

}  // namespace kardelo
