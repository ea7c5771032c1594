#pragma once
// The one-page variogram report: header, results table, graph, model block,
// formula and logo, laid out on a ReportPrinter; with several variables a
// second page holds the matrix of their variograms.

#include <QLocale>
#include <QPageSize>
#include <QString>
#include <QStringList>
#include <optional>

#include "core/engine/MultiVariogram.h"
#include "core/models/Coregionalization.h"
#include "core/state/AnalysisState.h"
#include "core/formats/NumberFormat.h"
#include "core/formats/Project.h"
#include "draw/TextFit.h"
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
  // The paper of a PDF report (a printer prints on its own).
  QPageSize::PageSizeId PageSize = QPageSize::Letter;
  // The direct and cross-variograms of several variables (Analysis >
  // Variables), printed on a page of their own after the variogram's; none:
  // the one page.
  const MultiVariogram* Variables = nullptr;
  // What its values are and how they were binned ("log(Cd), log(Ni); 2
  // directions ..."); empty: the values as read, omnidirectional.
  QString VariablesAnalysed;
  // Its fitted model of coregionalization, drawn on each plot; none: the bins alone.
  const CoregionalizationModel* VariablesModel = nullptr;
  // Lines about its fit printed under the heading (its anisotropy, weighted
  // sum of squares, next-best optimum and eigenvalues); empty: none.
  QStringList VariablesFit;
};

// The graph of `state` as a picture of its own size, 6180 x 4245 twips:
// a vector drawing with real text, painted by the drawing layer.
Picture GraphPicture(const AnalysisState& state);

// The matrix of several variables as a picture, 10080 twips square.
inline constexpr double kVariablesSizeTwips = 10080.0;
Picture VariablesPicture(const MultiVariogram& matrix, const CoregionalizationModel* model = nullptr);

// Lays out the page, step by step, and ends the document. Returns false
// when the output failed.
bool PrintReport(const ReportInputs& inputs, ReportPrinter& printer);

// The title's capitals: each Latin letter whose capital is one letter that
// turns back into it; anything else as typed ("µg/g" -> "µG/G", "ß" stays).
QString TitleUpperCase(const QString& text);

// `text`, a list joined by ", ", in lines no wider than `width` (in the
// units of `measure` at `points`), broken after commas.
QStringList WrapAtCommas(const QString& text, double width, const MeasureText& measure, double points);

// The paper a report is written on by default in `locale`: US Letter where
// that is the usual paper, A4 elsewhere.
QPageSize::PageSizeId LocalePageSize(const QLocale& locale);
// The page of a report's paper; nothing for the default (the locale's).
std::optional<QPageSize::PageSizeId> PageSizeOf(ReportPaper paper);
// "A4" or "Letter" (any case); nothing for another name.
std::optional<QPageSize::PageSizeId> PageSizeFromName(const QString& name);

// Writes the report as a one-page PDF (inputs.PageSize, quarter-inch margins).
// Returns an empty text, or what went wrong.
QString WriteReportPdf(const QString& path, const ReportInputs& inputs);

}  // namespace kardelo
