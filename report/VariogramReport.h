#pragma once
// The one-page variogram report: header, results table, graph, model block,
// formula and logo, laid out on a ReportPrinter.

#include <QString>

#include "core/AnalysisState.h"
#include "core/NumberFormat.h"
#include "report/Picture.h"
#include "report/ReportPrinter.h"

namespace kardelo {

inline constexpr int kReportRows = 35;
inline constexpr int kPdfDpi = 600;  // resolution of PDF pages

// Everything the page shows, as plain data read at the moment of printing.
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
};

// The graph of `state` as a picture of its own size, 6180 x 4245 twips:
// a vector drawing with real text, painted by the drawing layer.
Picture GraphPicture(const AnalysisState& state);

// Lays out the page, step by step, and ends the document. Returns false
// when the output failed.
bool PrintReport(const ReportInputs& inputs, ReportPrinter& printer);

// Writes the report as a one-page PDF (US Letter, quarter-inch margins).
// Returns an empty text, or what went wrong.
QString WriteReportPdf(const QString& path, const ReportInputs& inputs);

}  // namespace kardelo
