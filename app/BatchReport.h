#pragma once
// The report for kardelo-batch: the same page as File > Print Variogram
// Report, written to a PDF without a display or any widget.

#include "app/BatchCommand.h"

namespace kardelo {

// A BatchReportWriter. Starts Qt's GUI layer on the offscreen platform when
// no application exists yet.
std::string WriteBatchReport(const AnalysisState& state, const BatchReportRequest& request);

}  // namespace kardelo
