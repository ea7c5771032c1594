#pragma once
// The system's printers, for File > Print Variogram Report.

#include <QPagedPaintDevice>
#include <QString>
#include <functional>
#include <memory>

namespace kardelo {

// Where the report is printed. The default opens the system's default
// printer; tests give their own.
struct ReportDevices {
  // A printer ready to print on, or null with `why` set.
  std::function<std::unique_ptr<QPagedPaintDevice>(QString& why)> DefaultPrinter;
};

ReportDevices SystemReportDevices();

}  // namespace kardelo
