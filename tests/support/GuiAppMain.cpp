// GoogleTest main for the tests that paint: one application on the
// offscreen platform, with a fixed locale so that formatted numbers are
// predictable. Tests of widgets get a QApplication (KARDELO_TEST_WIDGETS),
// tests of the drawing layer and the report a QGuiApplication only.
// Settings go to a temporary folder: no test reads or writes the user's.

#include <gtest/gtest.h>

#include <QLocale>
#include <QSettings>
#include <QTemporaryDir>
#if KARDELO_TEST_WIDGETS
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QGuiApplication>
using TestApplication = QGuiApplication;
#endif

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  TestApplication app(argc, argv);
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  const QTemporaryDir settings_folder;
  QSettings::setDefaultFormat(QSettings::IniFormat);
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings_folder.path());
  TestApplication::setOrganizationName(QStringLiteral("KardeloTests"));
  TestApplication::setApplicationName(QStringLiteral("KardeloTests"));
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
