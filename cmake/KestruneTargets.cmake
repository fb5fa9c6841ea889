# A layer is every .cpp file of its folder (subfolders included), so adding a
# file needs no edit here. A folder with no sources yet becomes an interface
# target, which keeps the link graph the same while layers fill up.
function(kestrune_library name dir)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       ${CMAKE_SOURCE_DIR}/${dir}/*.cpp ${CMAKE_SOURCE_DIR}/${dir}/*.h)
  # Only the layer's own main/ folder (a tool's entry point) stays out; a bare
  # "/main/" would also match a checkout that lives in a folder named main.
  list(FILTER sources EXCLUDE REGEX "/${dir}/main/")
  set(has_cpp FALSE)
  foreach(s ${sources})
    if(s MATCHES "\\.cpp$")
      set(has_cpp TRUE)
    endif()
  endforeach()
  if(has_cpp)
    add_library(${name} STATIC ${sources})
    target_link_libraries(${name} PUBLIC ${ARGN})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tools)
  else()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE ${ARGN})
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tools)
  endif()
endfunction()

# One GoogleTest program per *_test.cpp file of a test folder, its role
# sub-folders included; a program keeps the name <folder>_<file> wherever in
# the folder its file stands.
#
# Every test program parses the same test framework and widget headers;
# parsing them once per folder keeps the two test builds of a CI run within
# their time. The compiler takes a precompiled header only when the macros
# match exactly, so each folder has its own, built by a donor that links
# what the folder's programs link.
option(KESTRUNE_TEST_PCH "Share a precompiled header among a folder's test programs" ON)
set(KESTRUNE_TEST_PCH_HEADERS
    <gtest/gtest.h> <gmock/gmock.h>
    <QApplication> <QWidget> <QDialog> <QLabel> <QLineEdit> <QPushButton> <QToolButton>
    <QComboBox> <QCheckBox> <QTabWidget> <QTableWidget> <QTreeWidget> <QMenu> <QAction>
    <QTimer> <QSignalSpy> <QTest> <QString> <QStringList>
    <string> <vector> <map> <memory> <functional> <chrono> <thread> <optional> <cstdint>)

function(kestrune_test_folder dir)
  file(GLOB_RECURSE tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*_test.cpp)
  if(KESTRUNE_TEST_PCH)
    set(donor ${dir}_test_pch)
    add_library(${donor} STATIC ${CMAKE_CURRENT_SOURCE_DIR}/support/pch/test_pch.cpp)
    set_target_properties(${donor} PROPERTIES AUTOMOC OFF)
    target_link_libraries(${donor} PRIVATE kestrune_testsupport ${ARGN} GTest::gtest GTest::gmock)
    target_precompile_headers(${donor} PRIVATE ${KESTRUNE_TEST_PCH_HEADERS})
  endif()
  foreach(t ${tests})
    get_filename_component(base ${t} NAME_WE)
    set(target ${dir}_${base})
    add_executable(${target} ${t})
    # The meta-object step costs a generated unit per program; only the few
    # tests that declare Qt objects of their own need it.
    file(READ ${t} text)
    if(NOT text MATCHES "Q_OBJECT")
      set_target_properties(${target} PROPERTIES AUTOMOC OFF)
    endif()
    target_link_libraries(${target} PRIVATE kestrune_testsupport ${ARGN} GTest::gtest GTest::gmock)
    if(KESTRUNE_TEST_PCH)
      target_precompile_headers(${target} REUSE_FROM ${donor})
      # Through a precompiled header the standard library's inlined string
      # code is no longer treated as a system header's, and GCC 12 reports
      # its known false out-of-bounds and overlapping copies in it.
      target_compile_options(${target} PRIVATE -Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread -Wno-restrict)
    endif()
    gtest_discover_tests(${target}
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60
      PROPERTIES TIMEOUT 300
                 ENVIRONMENT "KESTRUNE_TEST_OUTPUT=${CMAKE_BINARY_DIR}/test-output")
  # Only one variable survives test discovery's list handling; the test
  # programs' main() sets the offscreen platform itself.
  endforeach()
endfunction()
