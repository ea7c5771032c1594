# GUI tests: Qt's offscreen platform, controls found by objectName.
find_package(Qt6 REQUIRED COMPONENTS Test)

function(kardelo_add_gui_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES} ui/GuiTestMain.cpp ui/GuiTestSupport.cpp)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} Qt6::Test GTest::gtest)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_definitions(${name} PRIVATE KARDELO_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_QPA_FONTDIR=/usr/share/fonts/truetype")
endfunction()

kardelo_add_gui_test(ui_tests
  SOURCES
    ui/MainWindowTest.cpp
    ui/VarioPlotTest.cpp
    ui/FlowsTest.cpp
    ui/LegibilityTest.cpp
  LIBS kardelo_ui)

kardelo_add_gui_test(report_tests
  SOURCES report/ReportTest.cpp ui/RandomSessionTest.cpp
  LIBS kardelo_report)
