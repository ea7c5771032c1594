/*
 * Collects what the report shows from the command window and, if there is one, its variables
 * window, then prints it or, if that fails and the user agrees, writes it to a PDF file. Both
 * outputs gather their inputs afresh, so a PDF written after a failed print carries its own date.
 */
#include "ui/commands/PrintCommand.h"


#include "core/formats/FileNames.h"
#include "draw/Fonts.h"
#include "draw/Graph.h"
#include "draw/LocaleFormat.h"
#include "draw/Twips.h"
#include "ui/CommandWindow.h"
#include "ui/windows/VariablesWindow.h"

namespace kardelo {

ReportInputs GatherReportInputs(CommandWindow& window) {
  ReportInputs in;
  in.Symbols = LocaleSymbols();
  in.Date = ToQ(FormatNumber(window.Services().CurrentDateTime(), NumberPattern::ShortDate, in.Symbols));
  const ReportHeader header = window.Header();
  in.Company = header.Company;
  in.Address = header.Address;
  in.Project = header.Project;
  // A pointer to the window's live state, not a copy: the inputs must be used before the window
  // goes or its state changes.
  in.State = &window.State();
  // The report's caption names the variogram; its settings have a line of their own.
  in.StatusCaption = window.State().IsCalculated ? VariogramCaption(window.State().ParameterName) : window.StatusText();
  // Measured from the caption chosen just above, so it must stay after it.
  in.StatusWidthTwips = PixelsToTwips(StatusBoxWidth(in.StatusCaption));
  in.PrintLogo = header.PrintLogo;
  in.PageSize = window.ReportPaper();
  // Several variables analysed (Analysis > Variables): their matrix on a page of its own.
  if (const auto* variables = window.Views().findChild<VariablesWindow*>(QStringLiteral("VariablesWindow"), Qt::FindDirectChildrenOnly)) {
    in.Variables = variables->ShownMatrix();
    // With no matrix shown, the model, fit lines and analysis text are left unset too.
    if (in.Variables) {
      // The model of coregionalization the analysis keeps, while it is of
      // the shown analysis: it was fitted to that matrix.
      if (const CoregionalizationRecord* fit = CurrentCoregionalization(window.State())) {
        in.VariablesModel = &fit->Fitted;
        in.VariablesFit = variables->FitReportLines();
      }
      in.VariablesAnalysed = variables->AnalysisText();
    }
  }
  return in;
}

void PrintVariogramReport(CommandWindow& window, const ReportDevices& devices) {
  UiServices& services = window.Services();
  // A missing printer callback becomes a failure with an empty problem, which gets the general "No
  // printer" text below.
  const PrinterOutcome printer = devices.DefaultPrinter ? devices.DefaultPrinter() : PrinterOutcome::Failure(QString());
  QString why = printer.Problem;
  if (printer && *printer) {
    // The sink borrows the printer, which `printer` owns until the function ends.
    PainterSink sink(printer->get());
    ReportPrinter page(sink);
    if (PrintReport(GatherReportInputs(window), page)) return;
    why = QStringLiteral("The report could not be printed.");
  }
  // Fills in only when no more exact reason was given.
  if (why.isEmpty()) why = QStringLiteral("No printer is installed, so the report cannot be printed.");

  const Answer answer = services.ShowMessage(why + kCrLf + QStringLiteral("Save the report as a PDF file instead?"),
                                          MessageButtons::YesNo, kApplicationTitle);
  if (answer != Answer::Yes) return;
  const QString suggested = ToQ(SuggestedFileName(window.State().ParameterName, "pdf"));
  const std::optional<QString> path =
      services.ChooseFileToSave(QStringLiteral("Save Report as PDF"), QStringLiteral("PDF Files (*.pdf)|*.pdf"), suggested);
  if (!path) return;
  const QString problem = WriteReportPdf(*path, GatherReportInputs(window));
  // An empty problem means the file was written.
  if (!problem.isEmpty()) services.ShowMessage(problem, MessageButtons::Ok, kApplicationTitle);
  else services.FileSaved(QStringLiteral("Save Report as PDF"), *path);
}

}  // namespace kardelo
