#include <QApplication>

#include "core/AnalysisState.h"
#include "ui/MainWindow.h"
#include "ui/Commands.h"
#include "ui/QtServices.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Kardelo"));
  kardelo::AnalysisState state;
  kardelo::QtServices services;
  kardelo::MainWindow window(state, services);
  services.SetParent(&window);
  kardelo::ConnectCommands(window, kardelo::SystemReportDevices());
  window.show();
  return QApplication::exec();
}
