#include "app/BatchCommand.h"

#include <new>
#include <ostream>

#include "app/BatchOptionTable.h"
#include "app/BatchRun.h"
#include "core/formats/FileOutput.h"
#include "core/Version.h"

namespace kardelo {

namespace {

int RunChecked(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool progressOnErr,
               const BatchReportWriter& reportWriter) {
  batch::BatchOptions options;
  if (std::string problem = batch::ParseOptions(args, options); !problem.empty()) {
    err << "kardelo-batch: " << problem << '\n';
    return kBatchUsageError;
  }
  // Everything written to `out` goes through a buffer that keeps the
  // system's reason for the first write it could not complete.
  CheckedStreamBuf checked(out.rdbuf());
  std::ostream results(&checked);
  // The status of a run, or kBatchWriteFailed with the reason when the
  // results were not all written.
  // Said once: a run that failed to write has said why.
  const auto finish = [&](int status) {
    results.flush();
    if ((!checked.Failed() && results) || status == kBatchWriteFailed) return status;
    err << "kardelo-batch: cannot write the results: " << checked.Reason() << '\n';
    return status == 0 || status == kBatchFitFailed ? kBatchWriteFailed : status;
  };
  if (options.Version) {
    results << "kardelo-batch " << kVersion << '\n';
    return finish(0);
  }
  if (options.Help) {
    results << batch::UsageText();
    return finish(0);
  }
  if ((options.Report || options.Graph) && !reportWriter) {
    err << "kardelo-batch: this build cannot write reports or graphs\n";
    return kBatchUsageError;
  }
  batch::Stage stage;
  const batch::RunContext run{options, results, checked, err, progressOnErr, reportWriter, stage};
  try {
    if (options.ProjectFile) return finish(batch::RunProject(run));
    return finish(batch::RunAnalysis(run));
  } catch (const std::bad_alloc&) {
    results.flush();
    if (progressOnErr) err << "\r" << std::string(50, ' ') << "\r";
    err << "kardelo-batch: there is not enough memory for " << stage.Doing << '\n';
    return kBatchUsageError;
  }
}

}  // namespace

int RunBatch(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool progressOnErr,
             const BatchReportWriter& reportWriter) {
  // Memory that runs out before the run's own stages (its options, its
  // output's buffer) or while one says so.
  try {
    return RunChecked(args, out, err, progressOnErr, reportWriter);
  } catch (const std::bad_alloc&) {
    err << "kardelo-batch: there is not enough memory to run\n";
    return kBatchUsageError;
  }
}

}  // namespace kardelo
