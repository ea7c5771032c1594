#pragma once
// kardelo-batch: the analysis core from the command line.

#include <iosfwd>
#include <string>
#include <vector>

namespace kardelo {

inline constexpr int kBatchUsageError = 2;

// Runs the batch command with `args` (without the program name), writing
// results to `out` and errors and progress to `err`. Progress is shown only
// when `progressOnErr` is set (stderr is a terminal). Returns the exit status:
// 0 on success, kBatchUsageError on bad options, files or settings.
int RunBatch(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool progressOnErr);

}  // namespace kardelo
