// GoogleTest main for the tests that paint: one application on the
// offscreen platform, with a fixed locale so that formatted numbers are
// predictable. Tests of widgets get a QApplication (KARDELO_TEST_WIDGETS),
// tests of the drawing layer and the report a QGuiApplication only.

#include <gtest/gtest.h>

#include <QLocale>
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
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
