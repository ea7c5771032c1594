/*
 * Binds window commands to the functions that carry them out. Nothing runs here: the window is
 * given lambdas to call later, and each passes that same window on through the pointer it
 * captured. The answers of the directions dialog go straight into the window's state.
 */
#include "ui/Commands.h"

#include <QFileInfo>

#include "ui/CalculateCommand.h"
#include "ui/FitCommand.h"
#include "ui/ResultsCommands.h"
#include "ui/MainWindow.h"
#include "ui/ModelCommand.h"
#include "ui/OpenCommand.h"
#include "ui/PrintCommand.h"

namespace kardelo {

void ConnectCommands(MainWindow& window, const ReportDevices& devices) {
  MainWindow* w = &window;
  window.SetCommand(WindowCommand::Open, [w] { LoadSampleFile(*w); });
  window.SetCommand(WindowCommand::Calculate, [w] { Calculate(*w); });
  // The devices are captured by value, so the caller's object need not outlive this function; the
  // window is held only by pointer.
  window.SetCommand(WindowCommand::Print, [w, devices] { PrintVariogramReport(*w, devices); });
  window.SetCommand(WindowCommand::ModelChange, [w] { ComputeModelCurve(*w); });
  window.SetCommand(WindowCommand::FitModel, [w] { FitCurrentModel(*w); });
  window.SetCommand(WindowCommand::FitAll, [w] { FitAllModels(*w); });
  window.SetCommand(WindowCommand::FitOptions, [w] { ChangeFitOptions(*w); });
  window.SetOpenPath([w](const QString& path) { return OpenSampleFile(*w, FileChoice{path, QFileInfo(path).fileName()}); });
  window.SetCommand(WindowCommand::Export, [w] { ExportResults(*w); });
  window.SetCommand(WindowCommand::Copy, [w] { CopyResults(*w); });
  window.SetCommand(WindowCommand::SaveGraph, [w] { SaveGraph(*w); });
  // The choice is kept until changed and applies to the next calculation.
  window.SetCommand(WindowCommand::Directions, [w] {
    // Leaving the dialog without a choice gives no value, and the options stay as they were.
    if (const std::optional<VariogramOptions> options = w->Services().ChooseDirections(w->State().Options)) {
      w->State().Options = *options;
    }
  });
}

}  // namespace kardelo
