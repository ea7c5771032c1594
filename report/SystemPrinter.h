#pragma once
// The system's printers, for File > Print Variogram Report.

#include <QPagedPaintDevice>
#include <QString>
#include <functional>
#include <memory>

#include "core/Outcome.h"

namespace kardelo {

// A printer ready to print on, or why there is none (a sentence for the
// user; empty when the caller is to say it).
using PrinterOutcome = Outcome<std::unique_ptr<QPagedPaintDevice>, QString>;

// Where the report is printed. The default opens the system's default
// printer; tests give their own.
struct ReportDevices {
  std::function<PrinterOutcome()> DefaultPrinter;
};

ReportDevices SystemReportDevices();

}  // namespace kardelo
