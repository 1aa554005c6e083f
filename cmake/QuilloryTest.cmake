# quillory_add_test(<name> LABEL <unit|integration|gui> [threaded] SOURCES ... [LIBS ...]
#                   [FIXTURES ...] [RESOURCE_LOCK ...])
# One GoogleTest executable per area; each test case is registered with CTest.
# With FIXTURES sandbox the test program gets a sandbox service of its own (see
# quillory_sandbox_fixture) and QUILLORY_SANDBOX_JSON naming its start line.
# Each label also names a target that builds its tests (tests_threaded: what `ctest -L threaded`
# runs), so that a sanitizer build compiles only what it runs.
# Where each test program's sandbox writes its start line: <run dir>/<program>/sandbox.json.
set(QUILLORY_SANDBOX_RUN_DIR ${CMAKE_BINARY_DIR}/sandbox-run)
# A sanitizer build may start an uninstrumented sandbox built elsewhere: the service is not what
# its tests examine.
set(QUILLORY_TEST_SANDBOX "" CACHE FILEPATH "The quillory-sandbox the tests start (default: this build's)")

# quillory_sandbox_fixture(<program>): a sandbox service for one test program, started before its
# first case and stopped after its last (fixture and resource lock "sandbox_<program>"). The cases
# of one program share the service's state and so run one after another; different programs run
# side by side, each against its own service. Sets <program>_SANDBOX_JSON in the caller.
function(quillory_sandbox_fixture program)
  if(QUILLORY_TEST_SANDBOX)
    set(service ${QUILLORY_TEST_SANDBOX})
  else()
    set(service $<TARGET_FILE:quillory-sandbox>)
    add_dependencies(${program} quillory-sandbox)
  endif()
  set(run ${QUILLORY_SANDBOX_RUN_DIR}/${program})
  add_test(NAME ${program}_sandbox_start
    COMMAND ${PROJECT_SOURCE_DIR}/sandbox/sandbox-fixture.sh start ${service} ${run})
  add_test(NAME ${program}_sandbox_stop
    COMMAND ${PROJECT_SOURCE_DIR}/sandbox/sandbox-fixture.sh stop ${run})
  set_tests_properties(${program}_sandbox_start PROPERTIES FIXTURES_SETUP sandbox_${program})
  set_tests_properties(${program}_sandbox_stop PROPERTIES FIXTURES_CLEANUP sandbox_${program})
  set_tests_properties(${program}_sandbox_start ${program}_sandbox_stop PROPERTIES
    RESOURCE_LOCK sandbox_${program} LABELS integration TIMEOUT 30)
  set(${program}_SANDBOX_JSON ${run}/sandbox.json PARENT_SCOPE)
endfunction()

# How every test file is compiled: as position-independent code, as Qt wants, so that one set of
# precompiled headers fits every test; and unoptimized: test code is compiled far more often than
# it runs long, and what it tests is the libraries, built as the tree asks.
function(quillory_test_compile_options target)
  target_compile_options(${target} PRIVATE -fPIC -O0)
endfunction()

# Every test file starts from a precompiled header of the test framework and the standard library
# (and, for the desktop tests, the Qt classes they use most). Which Qt modules a test uses varies,
# so Qt Test, whose headers depend on that, is left to each test.
include(PrecompiledHeaders)
set(QUILLORY_TEST_HEADERS
  <gtest/gtest.h> <gmock/gmock.h>
  <algorithm> <atomic> <chrono> <cstdio> <cstdlib> <filesystem> <fstream> <functional> <map>
  <memory> <mutex> <optional> <regex> <set> <sstream> <string> <thread> <vector>
  <fcntl.h> <signal.h> <sys/stat.h> <sys/wait.h> <unistd.h>)
quillory_precompiled_headers(quillory_test_headers
  LIBS GTest::gtest GTest::gmock HEADERS ${QUILLORY_TEST_HEADERS})
quillory_test_compile_options(quillory_test_headers)
if(QUILLORY_GUI)
  quillory_precompiled_headers(quillory_test_qt_headers
    LIBS GTest::gtest GTest::gmock Qt6::Widgets
    HEADERS ${QUILLORY_TEST_HEADERS} <QAction> <QApplication> <QDir> <QFile> <QImage> <QJsonArray>
    <QJsonDocument> <QJsonObject> <QLabel> <QMenu> <QPainter> <QPixmap> <QProcess> <QPushButton>
    <QScreen> <QString> <QTemporaryDir> <QTimer> <QWidget>)
  quillory_test_compile_options(quillory_test_qt_headers)
endif()

# quillory_test_target(<target>): a test executable compiled as above, from the precompiled
# headers that fit it: Qt's for a test that links Qt Test.
function(quillory_test_target target)
  quillory_test_compile_options(${target})
  get_target_property(libs ${target} LINK_LIBRARIES)
  if(QUILLORY_GUI AND ("Qt6::Test" IN_LIST libs))
    target_precompile_headers(${target} REUSE_FROM quillory_test_qt_headers)
  else()
    target_precompile_headers(${target} REUSE_FROM quillory_test_headers)
  endif()
endfunction()

function(quillory_add_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "LABEL;SOURCES;LIBS;FIXTURES;ENVIRONMENT;RESOURCE_LOCK"
                        ${ARGN})
  if(NOT T_LABEL)
    set(T_LABEL unit)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${name} PRIVATE
    QUILLORY_FIXTURES_DIR="${PROJECT_SOURCE_DIR}/tests/fixtures")
  quillory_test_target(${name})
  foreach(label ${T_LABEL})
    if(NOT TARGET tests_${label})
      add_custom_target(tests_${label})
    endif()
    add_dependencies(tests_${label} ${name})
  endforeach()
  if("sandbox" IN_LIST T_FIXTURES)
    quillory_sandbox_fixture(${name})
    list(TRANSFORM T_FIXTURES REPLACE "^sandbox$" sandbox_${name})
    list(APPEND T_RESOURCE_LOCK sandbox_${name})
    list(APPEND T_ENVIRONMENT "QUILLORY_SANDBOX_JSON=${${name}_SANDBOX_JSON}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT ${T_TIMEOUT})
  # Properties that are lists are set after discovery: its PROPERTIES cannot carry a list (a
  # second item would be read as a property's name).
  set(T_FIXTURES_REQUIRED ${T_FIXTURES})
  set(props "LABELS \"${T_LABEL}\"")
  foreach(property FIXTURES_REQUIRED RESOURCE_LOCK ENVIRONMENT)
    if(T_${property})
      string(APPEND props " ${property} \"${T_${property}}\"")
    endif()
  endforeach()
  set(props_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake)
  file(WRITE ${props_file} "if(${name}_TESTS)\n"
    "  set_tests_properties(\${${name}_TESTS} PROPERTIES ${props})\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${props_file})
endfunction()
