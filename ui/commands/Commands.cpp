#include "ui/commands/Commands.h"

#include <QFileInfo>

#include "ui/commands/CalculateCommand.h"
#include "ui/commands/Fit3dCommand.h"
#include "ui/commands/FitCommand.h"
#include "ui/commands/ResultsCommands.h"
#include "ui/windows/MainWindow.h"
#include "ui/commands/ModelCommand.h"
#include "ui/commands/OpenCommand.h"
#include "ui/commands/PrintCommand.h"
#include "ui/commands/ProjectCommand.h"
#include "ui/windows/CloudWindow.h"
#include "ui/windows/LiveBinning.h"
#include "ui/windows/VariablesWindow.h"
#include "ui/commands/StructuresCommand.h"

namespace kardelo {

void ConnectCommands(MainWindow& window, const ReportDevices& devices) {
  MainWindow* w = &window;
  // Another data file ends the window's project (a changed one may be saved first).
  window.SetCommand(WindowCommand::Open, [w] {
    if (!MayLeaveProject(*w, QStringLiteral("opening another file"))) return;
    if (LoadSampleFile(*w) || w->State().FilePath.empty()) w->SetProjectPath({});
  });
  window.SetCommand(WindowCommand::OpenProject, [w] { OpenProject(*w); });
  window.SetCommand(WindowCommand::SaveProject, [w] { SaveProject(*w); });
  window.SetCommand(WindowCommand::SaveProjectAs, [w] { SaveProjectAs(*w); });
  window.SetProjectDiffers([w] { return ProjectDiffers(*w); });
  window.SetMayClose([w] { return MayLeaveProject(*w, QStringLiteral("closing")); });
  window.SetCommand(WindowCommand::Calculate, [w] { Calculate(*w); });
  window.SetCommand(WindowCommand::Print, [w, devices] { PrintVariogramReport(*w, devices); });
  window.SetCommand(WindowCommand::ModelChange, [w] { ComputeModelCurve(*w); });
  window.SetCommand(WindowCommand::FitModel, [w] {
    if (w->State().Structures) FitModelStructures(*w);
    else FitCurrentModel(*w);
  });
  window.SetCommand(WindowCommand::ModelStructures, [w] { EditModelStructures(*w); });
  window.SetCommand(WindowCommand::CancelFit, [w] { CancelFit3d(*w); });
  // The analyses' windows: their rows of the menu table name what opens each.
  for (const MenuRow& row : kMenuRows) {
    if (!row.Opens) continue;
    window.SetCommand(row.Command, [w, opens = row.Opens] { opens(*w); });
  }
  // The cloud opens at the bin clicked on the plot, too.
  QObject::connect(window.Plot(), &VarioPlot::BinClicked, &window, [w](std::int32_t bin, std::optional<std::size_t> direction) {
    if (!w->Running()) ShowCloud(*w, bin, direction);
  });
  // The bar that bins again as its values change, filled by every new variogram.
  auto* live = new LiveBinning(window);
  window.AddBottomBar(live);
  QObject::connect(&window, &MainWindow::VariogramShown, live, [live] { live->FollowShown(); });
  QObject::connect(&window, &MainWindow::ResultsHidden, live, [live, w] {
    if (w->State().Result.Grid.BinCount == 0) live->setEnabled(false);
  });
  window.SetCopyModel([w](ExportTool tool) { CopyModel(*w, tool); });
  window.SetCommand(WindowCommand::FitAll, [w] { FitAllModels(*w); });
  window.SetCommand(WindowCommand::FitOptions, [w] { ChangeFitOptions(*w); });
  // Recent Files, a dropped file and the command line: a project file by its suffix.
  window.SetOpenPath([w](const QString& path) {
    if (IsProjectPath(path)) return OpenProjectFile(*w, path);
    if (!MayLeaveProject(*w, QStringLiteral("opening another file"))) return false;
    const bool opened = OpenSampleFile(*w, FileChoice{path, QFileInfo(path).fileName()});
    if (opened || w->State().FilePath.empty()) w->SetProjectPath({});
    return opened;
  });
  window.SetCommand(WindowCommand::Variable, [w] { SwitchVariable(*w); });
  window.SetCommand(WindowCommand::MissingValues, [w] { ChooseMissingValues(*w); });
  window.SetCommand(WindowCommand::Export, [w] { ExportResults(*w); });
  window.SetCommand(WindowCommand::Copy, [w] { CopyResults(*w); });
  window.SetCommand(WindowCommand::SaveGraph, [w] { SaveGraph(*w); });
  // Settings of the next calculation, as the directions are.
  window.SetCommand(WindowCommand::Transform, [w] {
    if (const std::optional<ValueTransform> transform = w->Services().ChooseTransform(w->State().Prepare.Transform)) {
      w->State().Prepare.Transform = *transform;
    }
  });
  // For points with an elevation the trend is one in x, y and z.
  window.SetCommand(WindowCommand::Trend, [w] {
    if (const std::optional<TrendKind> trend = w->Services().ChooseTrend(w->State().Prepare.Trend, w->State().Points->HasElevation())) {
      w->State().Prepare.Trend = *trend;
    }
  });
  // The choice is kept until changed and applies to the next calculation.
  window.SetCommand(WindowCommand::Directions, [w] {
    if (const std::optional<VariogramOptions> options = w->Services().ChooseDirections(w->State().Options, w->State().Points->HasElevation())) {
      w->State().Options = *options;
    }
  });
}

}  // namespace kardelo
