#include "report/BatchReport.h"

#include <QApplication>
#include <QDateTime>
#include <memory>

#include "report/VariogramReport.h"
#include "ui/LocaleFormat.h"
#include "ui/MainWindow.h"
#include "ui/QtServices.h"
#include "ui/PrintGraph.h"
#include "ui/Twips.h"

namespace kardelo {
namespace {

// The batch command has no window: a QApplication on the offscreen platform
// gives the report its fonts and the PrintGraph form.
void EnsureApplication() {
  if (QApplication::instance()) return;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "kardelo-batch";
  static char* argv[] = {name, nullptr};
  static std::unique_ptr<QApplication> app = std::make_unique<QApplication>(argc, argv);
}

}  // namespace

std::string WriteBatchReport(const AnalysisState& state, const BatchReportRequest& request) {
  EnsureApplication();
  ReportInputs in;
  in.Symbols = LocaleSymbols();
  in.Date = ToQ(FormatNumber(QtServices::DaysSince1899(QDateTime::currentDateTime()), "Short Date", in.Symbols));
  in.Company = ToQ(request.Company);
  in.Address = ToQ(request.Address);
  in.Project = ToQ(request.Project);
  in.State = &state;
  in.StatusCaption = QStringLiteral("  ") + ToQ(state.ParameterName) + QStringLiteral(" Variogram  ");
  // As wide as the window's status label would be for that caption.
  in.StatusWidthTwips = PixelsToTwips(StatusBoxWidth(in.StatusCaption));
  in.PrintLogo = request.Logo;
  PrintGraph form;
  in.CaptureGraph = [&form, &state] { return DrawAndCaptureGraph(form, state, PixelRatioForDpi(kPdfDpi)); };
  return WriteReportPdf(ToQ(request.Path), in).toStdString();
}

}  // namespace kardelo
