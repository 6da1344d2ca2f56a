# Qt 6 Widgets for the window programs (NetRefresh's window now, the
# console's window later). Only window folders include this file; the
# libraries under them stay free of Qt.
#
# Everything also runs without a display: tests and screenshots use Qt's
# offscreen platform (QT_QPA_PLATFORM=offscreen; a test program sets it
# before it makes its QApplication).
find_package(Qt6 REQUIRED COMPONENTS Widgets Test)

# vx_qt_target(TARGET): moc for the target's QObject classes, Qt Widgets linked.
function(vx_qt_target name)
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
  target_link_libraries(${name} PUBLIC Qt6::Widgets)
endfunction()

# vx_qt_test(NAME SOURCES ... LIBS ...): a GoogleTest program over widgets.
function(vx_qt_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  vx_test(${name} SOURCES ${T_SOURCES} LIBS ${T_LIBS} Qt6::Widgets Qt6::Test LABELS ${T_LABELS})
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
endfunction()
