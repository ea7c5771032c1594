#pragma once
// File > Print Variogram Report.

#include "report/SystemPrinter.h"
#include "report/VariogramReport.h"

namespace kardelo {

class CommandWindow;

// The report's inputs as the window holds them now.
ReportInputs GatherReportInputs(CommandWindow& window);

// Prints on the default printer with no dialog. Without a printer, or when
// the job fails, the user is told and offered to save the same page as a PDF
// file, under a suggested name made safe from the parameter description.
// Changes nothing else.
void PrintVariogramReport(CommandWindow& window, const ReportDevices& devices);

}  // namespace kardelo
