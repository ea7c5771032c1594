/*
 * Builds the ReportDevices whose DefaultPrinter opens the system's default printer, or gives a
 * sentence for the user when there is none or it is not valid.
 */
#include "report/SystemPrinter.h"

#include <QPrinter>
#include <QPrinterInfo>

namespace kardelo {

ReportDevices SystemReportDevices() {
  ReportDevices devices;
  // Looked up inside the lambda, so a call sees the default printer of that moment.
  devices.DefaultPrinter = []() -> PrinterOutcome {
    const QPrinterInfo info = QPrinterInfo::defaultPrinter();
    if (info.isNull()) return PrinterOutcome::Failure(QStringLiteral("No printer is installed, so the report cannot be printed."));
    auto printer = std::make_unique<QPrinter>(info, QPrinter::HighResolution);
    printer->setDocName(QStringLiteral("Variogram Report"));
    if (!printer->isValid()) return PrinterOutcome::Failure(QStringLiteral("The printer \"%1\" cannot be used.").arg(info.printerName()));
    return PrinterOutcome::Of(std::move(printer));
  };
  return devices;
}

}  // namespace kardelo
