#pragma once
// The one-page variogram report: header, results table, graph, model block,
// formula and logo, laid out on a ReportPrinter.

#include <QString>
#include <functional>
#include <memory>

#include "core/AnalysisState.h"
#include "core/NumberFormat.h"
#include "report/Picture.h"
#include "report/ReportPrinter.h"

class QPagedPaintDevice;

namespace kardelo {

class MainWindow;
class PrintGraph;

inline constexpr int kReportRows = 35;
inline constexpr int kPdfDpi = 600;  // resolution of PDF pages and of the graph captured for them

// Everything the page shows, read at the moment of printing.
struct ReportInputs {
  QString Date;
  QString Company;
  QString Address;
  QString Project;
  const AnalysisState* State = nullptr;  // parameter, bins, formats and the model of the last curve
  QString StatusCaption;
  double StatusWidthTwips = 0.0;
  bool PrintLogo = true;
  NumberSymbols Symbols;
  // Draws the plot on the PrintGraph form and captures it; may return a
  // null picture, and the page then has no graph.
  std::function<Picture()> CaptureGraph;
};

// Lays out the page, step by step, and ends the document. Returns false
// when the output failed.
bool PrintReport(const ReportInputs& inputs, ReportPrinter& printer);

// Draws `state` on the PrintGraph form (cleared first) and captures its
// client area at `pixelRatio` device pixels per logical pixel.
Picture DrawAndCaptureGraph(PrintGraph& form, const AnalysisState& state, double pixelRatio);

// Writes the report as a one-page PDF (US Letter, quarter-inch margins).
// Returns an empty text, or what went wrong.
QString WriteReportPdf(const QString& path, const ReportInputs& inputs);

// The inputs as the main window holds them now.
ReportInputs GatherReportInputs(MainWindow& window, double graphPixelRatio);

// Where File > Print Variogram Report sends the page. The default opens the
// system's default printer; tests give their own.
struct ReportDevices {
  // A printer ready to print on, or null with `why` set.
  std::function<std::unique_ptr<QPagedPaintDevice>(QString& why)> DefaultPrinter;
};
ReportDevices SystemReportDevices();

// File > Print Variogram Report: prints on the default printer with no
// dialog. Without a printer, or when the job fails, the user is told and
// offered to save the same page as a PDF file. Changes nothing else.
void PrintVariogramReport(MainWindow& window, const ReportDevices& devices);

}  // namespace kardelo
