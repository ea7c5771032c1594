// The batch report as a module that kardelo-batch loads only for --report,
// so that a plain CSV run starts without Qt.

#include <new>

#include "app/BatchReport.h"
#include "app/ReportModule.h"

extern "C" __attribute__((visibility("default"))) const char* KardeloReportModuleBuild() {
  static const std::string build = kardelo::ReportModuleBuild();
  return build.c_str();
}

extern "C" __attribute__((visibility("default"))) void KardeloWriteBatchReport(const kardelo::AnalysisState& state,
                                                                               const kardelo::BatchReportRequest& request,
                                                                               std::string& problem) {
  // Nothing is thrown across the module's edge: memory that runs out while
  // the page is drawn or written is said like any other failure.
  try {
    problem = kardelo::WriteBatchReport(state, request);
  } catch (const std::bad_alloc&) {
    problem = "there is not enough memory to write the report";
  }
}
