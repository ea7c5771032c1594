#include <QApplication>
#include <QCommandLineParser>
#include <QStringList>
#include <QTimer>
#include <cstdio>

#include "core/state/AnalysisState.h"
#include "core/Version.h"
#include "ui/commands/Commands.h"
#include "ui/windows/MainWindow.h"
#include "ui/QtServices.h"

namespace {

struct Arguments {
  bool Exit = false;
  int Status = 0;
  QString File;
};

// --help and --version answer before the window system is reached, so they
// work on a terminal without a display.
bool AsksForHelpOrVersion(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const QString arg = QString::fromLocal8Bit(argv[i]);
    if (arg == QLatin1String("-h") || arg == QLatin1String("--help") || arg == QLatin1String("-v") ||
        arg == QLatin1String("--version")) {
      return true;
    }
  }
  return false;
}

// `args` as the program was started, or, once the application exists, with
// Qt's own options (-platform, -style) taken out.
Arguments ReadArguments(const QStringList& args) {
  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("Kardelo: experimental variograms of x-y-z sample data."));
  const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Displays this help."));
  parser.addOption(help);
  const QCommandLineOption version = parser.addVersionOption();
  parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("A sample file, or a project (.kardelo), to open at start."), QStringLiteral("[FILE]"));
  Arguments result;
  if (!parser.parse(args)) {
    std::fprintf(stderr, "kardelo: %s\n", qPrintable(parser.errorText()));
    return {true, 2, {}};
  }
  if (parser.isSet(help)) {
    // Without an application object the parser cannot name the program.
    QString text = parser.helpText();
    text.replace(QStringLiteral("<executable_name>"), QStringLiteral("kardelo"));
    std::fputs(qPrintable(text), stdout);
    return {true, 0, {}};
  }
  if (parser.isSet(version)) {
    std::printf("kardelo %s\n", std::string(kardelo::kVersion).c_str());
    return {true, 0, {}};
  }
  const QStringList files = parser.positionalArguments();
  if (files.size() > 1) {
    std::fprintf(stderr, "kardelo: one file at most (\"%s\" and \"%s\" given)\n", qPrintable(files[0]), qPrintable(files[1]));
    return {true, 2, {}};
  }
  if (!files.isEmpty()) result.File = files.first();
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication::setApplicationName(QStringLiteral("Kardelo"));
  QCoreApplication::setOrganizationName(QStringLiteral("Kardelo"));
  QCoreApplication::setApplicationVersion(QString::fromLatin1(kardelo::kVersion.data(), static_cast<qsizetype>(kardelo::kVersion.size())));
  if (AsksForHelpOrVersion(argc, argv)) {
    QStringList args;
    for (int i = 0; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
    return ReadArguments(args).Status;
  }
  QApplication app(argc, argv);
  const Arguments arguments = ReadArguments(QApplication::arguments());
  if (arguments.Exit) return arguments.Status;
  // The desktop entry's name: Wayland shows the application's own icon by it.
  QGuiApplication::setDesktopFileName(QStringLiteral("org.kardelo.Kardelo"));
  kardelo::AnalysisState state;
  kardelo::QtServices services;
  kardelo::MainWindow window(state, services);
  services.SetParent(&window);
  kardelo::ConnectCommands(window, kardelo::SystemReportDevices());
  window.UseSettings();
  window.show();
  // kardelo FILE opens the file at start, asking for its description as Open
  // does; a project file is opened as File > Open Project opens it.
  if (!arguments.File.isEmpty()) {
    QTimer::singleShot(0, &window, [&window, path = arguments.File] { window.OpenPath(path); });
  }
  return QApplication::exec();
}
