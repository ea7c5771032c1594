#pragma once
// Wires the window's menu items and model events to the commands.

#include "report/SystemPrinter.h"

namespace kardelo {

class MainWindow;

// Open, Calculate, Print (on `devices`) and the model change.
void ConnectCommands(MainWindow& window, const ReportDevices& devices);

}  // namespace kardelo
