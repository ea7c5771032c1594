/*
 * Takes the window's current result out of the program as a CSV file, as clipboard text or as a
 * graph file. Each command reads the window's state and assigns nothing to it. The two that save
 * ask for a destination first and return silently when the user gives none. After that an empty
 * problem text means success: it leads to FileSaved, and any other text to a message box.
 */
#include "ui/commands/ResultsCommands.h"

#include <QClipboard>
#include <QGuiApplication>
#include <sstream>

#include "core/formats/FileNames.h"
#include "core/reading/LineSelection.h"
#include "core/formats/ResultsCsv.h"
#include "draw/FileWriting.h"
#include "draw/Graph.h"
#include "report/GraphFile.h"
#include "draw/LocaleFormat.h"
#include "ui/CommandWindow.h"
#include "ui/Services.h"

namespace kardelo {
namespace {


}  // namespace

void ExportResults(CommandWindow& window) {
  UiServices& services = window.Services();
  const std::optional<QString> path =
      services.ChooseFileToSave(QStringLiteral("Export Results"), QStringLiteral("CSV Files (*.csv)|*.csv"), ToQ(SuggestedFileName(window.State().ParameterName, "csv")));
  if (!path) return;
  std::ostringstream csv;
  // The CSV is built whole in memory, so the file gets one block whose length is known and can be
  // checked.
  WriteResultsCsv(window.State().Result, csv);
  // Points left out of the analysis: a block of its own after an empty line.
  if (const std::vector<std::int64_t>& masked = window.State().MaskedLines; !masked.empty()) {
    // The quotes keep the line list in one CSV field even if its text holds commas.
    csv << "\nexcluded_points,lines\n" << masked.size() << ",\"" << LineSelectionText(SelectLines(masked)) << "\"\n";
  }
  const std::string text = csv.str();
  // A failed write leaves an older file as it was.
  const QString problem = WriteWholeFile(*path, QStringLiteral("the results"), [&text](QIODevice& file) {
    // QIODevice::write returns the number of bytes taken, or -1 on an error, so comparing with the
    // full size makes a short write count as a failure too.
    return file.write(text.data(), static_cast<qint64>(text.size())) == static_cast<qint64>(text.size());
  });
  if (!problem.isEmpty()) services.ShowMessage(problem, MessageButtons::Ok, kApplicationTitle);
  else services.FileSaved(QStringLiteral("Export Results"), *path);
}

void CopyResults(CommandWindow& window) {
  QString text = ToQ(ResultsTabText(window.State().Result));
  if (const std::string masked = MaskedLinesText(window.State()); !masked.empty()) text += ToQ(masked) + QStringLiteral("\n");
  QGuiApplication::clipboard()->setText(text);
}

void SaveGraph(CommandWindow& window) {
  UiServices& services = window.Services();
  const std::optional<GraphFileChoice> choice = services.ChooseGraphFile(ToQ(SuggestedFileName(window.State().ParameterName, "png")));
  if (!choice) return;
  const QString problem = WriteGraphFile(choice->Path, window.State(), GraphTextsOf(window.State()), choice->Scale);
  if (!problem.isEmpty()) services.ShowMessage(problem, MessageButtons::Ok, kApplicationTitle);
  else services.FileSaved(QStringLiteral("Save Graph As"), choice->Path);
}

}  // namespace kardelo
