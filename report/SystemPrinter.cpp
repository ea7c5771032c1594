/*
 * Supplies a callback that opens the default printer when called, not when the devices are made,
 * so it uses the default of that moment.
 */
#include "report/SystemPrinter.h"

#include <QPrinter>
#include <QPrinterInfo>

namespace kardelo {

ReportDevices SystemReportDevices() {
  ReportDevices devices;
  devices.DefaultPrinter = [](QString& why) -> std::unique_ptr<QPagedPaintDevice> {
    const QPrinterInfo info = QPrinterInfo::defaultPrinter();
    if (info.isNull()) {
      why = QStringLiteral("No printer is installed, so the report cannot be printed.");
      return nullptr;
    }
    auto printer = std::make_unique<QPrinter>(info, QPrinter::HighResolution);
    printer->setDocName(QStringLiteral("Variogram Report"));
    // A listed printer may still be unusable; the caller then gets null with its name in the
    // reason.
    if (!printer->isValid()) {
      why = QStringLiteral("The printer \"%1\" cannot be used.").arg(info.printerName());
      return nullptr;
    }
    return printer;
  };
  return devices;
}

}  // namespace kardelo
