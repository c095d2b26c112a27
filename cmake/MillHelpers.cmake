# A sanitized test program's own code, mostly assertions, builds at -Og: a
# third of the time -O2 takes, and nothing hot runs in it. It links as a
# fixed-address executable: as a PIE its start applied some 800,000
# relocations, a third of a second paid once per test by ctest.
# A test program of several sources parses GoogleTest (and a widget test
# Qt) once, in a precompiled header, and compiles its sources in batches of
# eight: most of a test source's compile time is the headers it shares with
# its neighbours. For one or two sources neither pays.
function(mill_test_options target sources)
  if(MILL_SANITIZE)
    target_compile_options(${target} PRIVATE -Og)
    target_link_options(${target} PRIVATE -no-pie)
  endif()
  list(LENGTH sources n)
  if(n GREATER 2)
    target_precompile_headers(${target} PRIVATE <gtest/gtest.h> <filesystem> <functional> <string> <thread>
                              <vector> ${ARGN})
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
    # Included into a batch, a source looks like a header to GCC, which then
    # warns of every fixture in an unnamed namespace.
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
endfunction()

# The body both kinds of test program share. KIND is "plain" or "widget".
function(mill_add_test_program kind)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS;LABELS;RESOURCE_LOCK;PROPERTIES" ${ARGN})
  if(NOT MILL_TESTS)
    return()
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  set(props TIMEOUT 300 ENVIRONMENT "MILL_DATA_DIR=${CMAKE_BINARY_DIR}/testdata/${T_NAME}")
  if(kind STREQUAL "widget")
    mill_test_options(${T_NAME} "${T_SOURCES}" <QApplication> <QTest>)
    set_target_properties(${T_NAME} PROPERTIES AUTOMOC ON AUTOUIC ON)
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} platform_ui_testing)
    # One variable per property: a list value would be split into further
    # property names on its way through gtest_discover_tests.
    list(APPEND props ENVIRONMENT_MODIFICATION "QT_QPA_PLATFORM=set:offscreen")
  else()
    mill_test_options(${T_NAME} "${T_SOURCES}")
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  endif()
  if(NOT T_LABELS)
    set(T_LABELS ${T_NAME})  # scripts/run check selects a program's tests by it
  endif()
  list(APPEND props LABELS "${T_LABELS}")
  if(T_RESOURCE_LOCK)
    list(APPEND props RESOURCE_LOCK "${T_RESOURCE_LOCK}")
  endif()
  gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 60 PROPERTIES ${props} ${T_PROPERTIES})
endfunction()

# mill_add_test(NAME name SOURCES ... LIBS ... [LABELS ...] [RESOURCE_LOCK ...])
# One GoogleTest executable whose cases are registered with CTest one by one,
# labelled with the program's name unless LABELS says otherwise.
function(mill_add_test)
  mill_add_test_program(plain ${ARGN})
endfunction()

# mill_add_qt_test(NAME name SOURCES ... LIBS ... [LABELS ...] [RESOURCE_LOCK ...])
# A widget test program: as mill_add_test, but its main makes one offscreen
# QApplication with the Japanese UI font (platform/ui/testing), and forms'
# pictures go to <build>/screenshots.
function(mill_add_qt_test)
  mill_add_test_program(widget ${ARGN})
endfunction()

# mill_add_fuzzer(NAME name SOURCES ... LIBS ... [SEEDS file-or-folder ...] [DICT file])
# One libFuzzer executable fuzz_<name> in <build>/fuzz, part of the target
# fuzz_all. SEEDS lists the files and folders (test fixtures, fuzz/seeds/<name>)
# that scripts/run fuzz copies into the target's corpus; DICT is a libFuzzer
# dictionary. Only built when MILL_FUZZ is on.
function(mill_add_fuzzer)
  cmake_parse_arguments(F "" "NAME;DICT" "SOURCES;LIBS;SEEDS" ${ARGN})
  if(NOT MILL_FUZZ)
    return()
  endif()
  set(target fuzz_${F_NAME})
  add_executable(${target} ${F_SOURCES})
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  target_link_libraries(${target} PRIVATE ${F_LIBS})
  target_link_options(${target} PRIVATE -fsanitize=fuzzer)
  if(NOT TARGET fuzz_all)
    add_custom_target(fuzz_all)
  endif()
  add_dependencies(fuzz_all ${target})
  # What the runner needs beside the executable: seed paths, one a line,
  # and the dictionary.
  set(seeds "")
  foreach(s ${F_SEEDS})
    get_filename_component(s ${s} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    string(APPEND seeds "${s}\n")
  endforeach()
  file(WRITE ${CMAKE_BINARY_DIR}/fuzz/${target}.seeds "${seeds}")
  if(F_DICT)
    get_filename_component(d ${F_DICT} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    file(WRITE ${CMAKE_BINARY_DIR}/fuzz/${target}.dictpath "${d}\n")
  else()
    file(REMOVE ${CMAKE_BINARY_DIR}/fuzz/${target}.dictpath)
  endif()
endfunction()
