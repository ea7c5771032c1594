#pragma once
// kardelo-batch: the analysis core from the command line.

#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "core/AnalysisState.h"

namespace kardelo {

inline constexpr int kBatchUsageError = 2;

// What --report asks for; the page itself is written by the report library.
struct BatchReportRequest {
  std::string Path;
  std::string Company;
  std::string Address;
  std::string Project;
  bool Logo = true;
};

// Writes the report of a calculated `state` (parameter name and model set)
// as a PDF; returns an empty text or what went wrong.
using BatchReportWriter = std::function<std::string(const AnalysisState& state, const BatchReportRequest& request)>;

// Runs the batch command with `args` (without the program name), writing
// results to `out` and errors and progress to `err`. Progress is shown only
// when `progressOnErr` is set (stderr is a terminal). Returns the exit status:
// 0 on success, kBatchUsageError on bad options, files or settings.
// `reportWriter` serves --report; without one --report is refused.
int RunBatch(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool progressOnErr,
             const BatchReportWriter& reportWriter = {});

}  // namespace kardelo
