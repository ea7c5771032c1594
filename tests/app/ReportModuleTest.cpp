/*
 * Checks that the report writer obtained for an unusable module returns a message saying why, both
 * for a module of another build and for a missing file.
 */
#include "app/ReportModule.h"

#include <gtest/gtest.h>

namespace kardelo {
namespace {

TEST(ReportModule, AModuleOfAnotherBuildIsNeverCalled) {
  const BatchReportWriter writer = ReportModuleAt(KARDELO_OTHER_BUILD_MODULE);
  const std::string problem = writer(AnalysisState{}, BatchReportRequest{"r.pdf", "", "", "", true, "", ReportPaper::Default});
  EXPECT_EQ(problem, std::string("the report writer ") + KARDELO_OTHER_BUILD_MODULE +
                         " comes from another build (kardelo 0.9; another compiler; this program is " + ReportModuleBuild() +
                         "): install both from one build");
  // Only the prefix is compared, because the system's own loader text may follow it.
  EXPECT_EQ(ReportModuleAt("/nonexistent/kardelo-batch-report.so")(AnalysisState{}, BatchReportRequest{}).rfind(
                "cannot load the report writer: ", 0),
            0u);
}

}  // namespace
}  // namespace kardelo
