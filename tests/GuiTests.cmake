# Tests that paint: the drawing layer and the report page on QtGui alone
# (QGuiApplication), the window on Qt's offscreen platform with controls
# found by objectName (QApplication).
find_package(Qt6 REQUIRED COMPONENTS Test)

add_library(kardelo_test_support_report STATIC support/RecordingSink.cpp)
target_link_libraries(kardelo_test_support_report PUBLIC kardelo_report kardelo_test_support)

add_library(kardelo_test_support_ui STATIC support/ScriptedServices.cpp support/RecordingSink.cpp ui/GuiTestSupport.cpp)
target_link_libraries(kardelo_test_support_ui PUBLIC kardelo_ui kardelo_test_support Qt6::Test)
target_compile_definitions(kardelo_test_support_ui PRIVATE KARDELO_SOURCE_DIR="${CMAKE_SOURCE_DIR}")

# kardelo_add_gui_test(NAME MAIN SOURCES... LIBS ...)
function(kardelo_add_gui_test name main)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES} ${main})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_definitions(${name} PRIVATE KARDELO_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_QPA_FONTDIR=/usr/share/fonts/truetype")
endfunction()

kardelo_add_gui_test(draw_tests support/GuiAppMain.cpp
  SOURCES draw/TextFitTest.cpp draw/GraphTest.cpp draw/FileWritingTest.cpp draw/MapDrawingTest.cpp draw/CloudDrawingTest.cpp draw/StatisticsDrawingTest.cpp draw/VariablesDrawingTest.cpp draw/LocationDrawingTest.cpp
  LIBS kardelo_draw kardelo_test_support)

kardelo_add_gui_test(report_tests support/GuiAppMain.cpp
  SOURCES report/ReportTest.cpp app/BatchReportTest.cpp
  LIBS kardelo_test_support_report kardelo_batch_report)
target_compile_definitions(report_tests PRIVATE KARDELO_BATCH_EXE="$<TARGET_FILE:kardelo-batch>")
add_dependencies(report_tests kardelo-batch kardelo_batch_report_module)

kardelo_add_gui_test(ui_tests support/GuiAppMain.cpp
  SOURCES
    ui/MainWindowTest.cpp
    ui/BackgroundJobTest.cpp
    ui/VarioPlotTest.cpp
    ui/VariogramMapWindowTest.cpp
    ui/VariablesWindowTest.cpp
    ui/CrossVariogramWindowTest.cpp
    ui/CrossValidationWindowTest.cpp
    ui/ModelStructuresTest.cpp
    ui/Fit3dWindowTest.cpp
    ui/LiveBinningTest.cpp
    ui/ExploreTest.cpp
    ui/CloudWindowTest.cpp
    ui/FlowsTest.cpp
    ui/LegibilityTest.cpp
    ui/PrintCommandTest.cpp
    ui/FitCommandTest.cpp
    ui/CommandWindowTest.cpp
    ui/DirectionsTest.cpp
    ui/CancelTest.cpp
    ui/ResultsCommandsTest.cpp
    ui/SessionTest.cpp
    ui/RandomSessionTest.cpp
    ui/KeysAndTextsTest.cpp
    ui/GrowingWindowTest.cpp
    ui/ViewSizeTest.cpp
    ui/ImportTest.cpp
    ui/ProjectWindowTest.cpp
    ui/StatisticsWindowTest.cpp
  LIBS kardelo_test_support_ui)
target_compile_definitions(ui_tests PRIVATE KARDELO_TEST_WIDGETS=1 KARDELO_BATCH_EXE="$<TARGET_FILE:kardelo-batch>")
add_dependencies(ui_tests kardelo-batch)

# The window tests that start workers, alone, for a ThreadSanitizer build
# (see core_thread_tests).
if(KARDELO_SANITIZE MATCHES "thread")
  add_executable(ui_thread_tests support/GuiAppMain.cpp
    ui/CancelTest.cpp ui/FlowsTest.cpp ui/LiveBinningTest.cpp ui/ExploreTest.cpp ui/CloudWindowTest.cpp ui/VariogramMapWindowTest.cpp
    ui/CrossValidationWindowTest.cpp ui/BackgroundJobTest.cpp ui/StatisticsWindowTest.cpp)
  target_link_libraries(ui_thread_tests PRIVATE kardelo_test_support_ui GTest::gtest)
  target_include_directories(ui_thread_tests PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_definitions(ui_thread_tests PRIVATE KARDELO_SOURCE_DIR="${CMAKE_SOURCE_DIR}" KARDELO_TEST_WIDGETS=1)
endif()
