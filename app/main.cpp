#include <QApplication>
#include <QStringList>
#include <QTimer>

#include "core/AnalysisState.h"
#include "ui/MainWindow.h"
#include "ui/Commands.h"
#include "ui/QtServices.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Kardelo"));
  QApplication::setOrganizationName(QStringLiteral("Kardelo"));
  kardelo::AnalysisState state;
  kardelo::QtServices services;
  kardelo::MainWindow window(state, services);
  services.SetParent(&window);
  kardelo::ConnectCommands(window, kardelo::SystemReportDevices());
  window.UseSettings();
  window.show();
  // kardelo FILE opens the file at start, asking for its description as Open does.
  const QStringList args = QApplication::arguments();
  if (args.size() > 1) QTimer::singleShot(0, &window, [&window, path = args.at(1)] { window.OpenPath(path); });
  return QApplication::exec();
}
