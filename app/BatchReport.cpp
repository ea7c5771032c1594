#include "app/BatchReport.h"

#include <QDateTime>
#include <QGuiApplication>
#include <QLocale>
#include <memory>

#include "draw/DayCount.h"
#include "draw/Fonts.h"
#include "draw/Graph.h"
#include "draw/LocaleFormat.h"
#include "draw/Twips.h"
#include "report/GraphFile.h"
#include "report/VariogramReport.h"

namespace kardelo {
namespace {

// The batch command has no window: a QGuiApplication on the offscreen
// platform gives the report its fonts. The report never needs a display,
// so a platform named for a desktop (and unreachable over ssh) is not used.
// Qt's warning that XDG_RUNTIME_DIR is unset (as it is over ssh or in a
// service) concerns a window session the report does not have: left out
// of a command's errors. Every other message goes on as Qt would send it.
QtMessageHandler previous_handler = nullptr;

void QuietHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type == QtWarningMsg && message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set"))) return;
  if (previous_handler) previous_handler(type, context, message);
}

void EnsureApplication() {
  if (QCoreApplication::instance()) return;
  qputenv("QT_QPA_PLATFORM", "offscreen");
  previous_handler = qInstallMessageHandler(QuietHandler);
  static int argc = 1;
  static char name[] = "kardelo-batch";
  static char* argv[] = {name, nullptr};
  static std::unique_ptr<QGuiApplication> app = std::make_unique<QGuiApplication>(argc, argv);
}

}  // namespace

std::string WriteBatchReport(const AnalysisState& state, const BatchReportRequest& request) {
  EnsureApplication();
  // "-" is standard output.
  const auto path_of = [](const std::string& path) { return path == "-" ? QStringLiteral("/dev/stdout") : ToQ(path); };
  if (!request.Path.empty()) {
    ReportInputs in;
    in.Symbols = LocaleSymbols();
    in.Date = ToQ(FormatNumber(DaysSince1899(QDateTime::currentDateTime()), NumberPattern::ShortDate, in.Symbols));
    in.Company = ToQ(request.Company);
    in.Address = ToQ(request.Address);
    in.Project = ToQ(request.Project);
    in.State = &state;
    in.StatusCaption = VariogramCaption(state.ParameterName);
    // As wide as the window's status label would be for that caption.
    in.StatusWidthTwips = PixelsToTwips(StatusBoxWidth(in.StatusCaption));
    in.PrintLogo = request.Logo;
    in.PageSize = PageSizeOf(request.Paper).value_or(LocalePageSize(QLocale::system()));
    if (const QString problem = WriteReportPdf(path_of(request.Path), in); !problem.isEmpty()) return problem.toStdString();
  }
  if (!request.GraphPath.empty()) {
    if (const QString problem = WriteGraphFile(path_of(request.GraphPath), state, GraphTextsOf(state), 1); !problem.isEmpty()) {
      return problem.toStdString();
    }
  }
  return {};
}

}  // namespace kardelo
