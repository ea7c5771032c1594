// The batch report as a module that kardelo-batch loads only for --report,
// so that a plain CSV run starts without Qt.

#include "app/BatchReport.h"
#include "app/ReportModule.h"

extern "C" __attribute__((visibility("default"))) const char* KardeloReportModuleBuild() {
  static const std::string build = kardelo::ReportModuleBuild();
  return build.c_str();
}

extern "C" __attribute__((visibility("default"))) void KardeloWriteBatchReport(const kardelo::AnalysisState& state,
                                                                               const kardelo::BatchReportRequest& request,
                                                                               std::string& problem) {
  problem = kardelo::WriteBatchReport(state, request);
}
