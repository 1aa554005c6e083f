# quillory_add_test(<name> LABEL <unit|integration|gui> [threaded] SOURCES ... [LIBS ...]
#                   [FIXTURES ...] [RESOURCE_LOCK ...])
# One GoogleTest executable per area; each test case is registered with CTest.
# With FIXTURES sandbox the test gets QUILLORY_SANDBOX_JSON and the RESOURCE_LOCK sandbox.
# Each label also names a target that builds its tests (tests_threaded: what `ctest -L threaded`
# runs), so that a sanitizer build compiles only what it runs.
# Where the fixture "sandbox" writes the start line of the service it started.
set(QUILLORY_SANDBOX_RUN_DIR ${CMAKE_BINARY_DIR}/sandbox-run)
set(QUILLORY_SANDBOX_JSON ${QUILLORY_SANDBOX_RUN_DIR}/sandbox.json)
# A sanitizer build may start an uninstrumented sandbox built elsewhere: the service is not what
# its tests examine.
set(QUILLORY_TEST_SANDBOX "" CACHE FILEPATH "The quillory-sandbox the tests start (default: this build's)")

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
  foreach(label ${T_LABEL})
    if(NOT TARGET tests_${label})
      add_custom_target(tests_${label})
    endif()
    add_dependencies(tests_${label} ${name})
  endforeach()
  if("sandbox" IN_LIST T_FIXTURES AND NOT QUILLORY_TEST_SANDBOX)
    add_dependencies(${name} quillory-sandbox)
  endif()
  set(props TIMEOUT ${T_TIMEOUT})
  if(T_FIXTURES)
    list(APPEND props FIXTURES_REQUIRED "${T_FIXTURES}")
  endif()
  if("sandbox" IN_LIST T_FIXTURES)
    list(APPEND T_RESOURCE_LOCK sandbox)
    list(REMOVE_DUPLICATES T_RESOURCE_LOCK)
    list(APPEND T_ENVIRONMENT "QUILLORY_SANDBOX_JSON=${QUILLORY_SANDBOX_JSON}")
  endif()
  if(T_RESOURCE_LOCK)
    list(APPEND props RESOURCE_LOCK "${T_RESOURCE_LOCK}")
  endif()
  if(T_ENVIRONMENT)
    list(APPEND props ENVIRONMENT "${T_ENVIRONMENT}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
  # The labels are set after discovery: its PROPERTIES cannot carry a list.
  set(labels_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake)
  file(WRITE ${labels_file} "if(${name}_TESTS)\n"
    "  set_tests_properties(\${${name}_TESTS} PROPERTIES LABELS \"${T_LABEL}\")\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${labels_file})
endfunction()
