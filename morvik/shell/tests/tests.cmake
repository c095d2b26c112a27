# The shell's rules without Qt, in a program that does not link it.
mill_add_test(NAME morvik_shell_rules_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/shellrules_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/jogctl_test.cpp ${CMAKE_CURRENT_LIST_DIR}/wizflow_test.cpp
  LIBS morvik_shell_rules)

# The shell's configuration and session end in one process, and the engine
# program itself started as a process (it takes the command port, hence the
# lock that every test binding 12345 shares).
mill_add_test(NAME morvik_shell_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/engconfig_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/endwatch_test.cpp LIBS morvik_shell morvik_testing)

# The engine's windows, offscreen.
mill_add_qt_test(NAME morvik_shell_form_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/shellforms_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/wizard_test.cpp ${CMAKE_CURRENT_LIST_DIR}/wizard_sim_test.cpp
  LIBS morvik_shell morvik_testing)
set_property(TARGET morvik_shell_form_tests PROPERTY AUTOUIC_SEARCH_PATHS ${CMAKE_CURRENT_LIST_DIR}/..)

mill_add_test(NAME morvik_engine_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine_process_test.cpp
  LIBS platform_profile platform_text RESOURCE_LOCK engine_port)
add_dependencies(morvik_engine_tests morvik tessal)
target_compile_definitions(morvik_engine_tests PRIVATE
  MORVIK_EXE="$<TARGET_FILE:morvik>" MORVIK_BIN_DIR="${MILL_BIN_DIR}"
  MORVIK_CONFIG_DIR="${CMAKE_CURRENT_LIST_DIR}/../config"
  TESSAL_MODULE_FILE="$<TARGET_FILE:tessal>")

# The setup wizard on the whole engine in one process, in virtual time, over
# a machine wired by its own machine.ini.
mill_add_qt_test(NAME morvik_wizard_engine_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/wizard_engine_test.cpp
  LIBS morvik_shell morvik_testing)
set_property(TARGET morvik_wizard_engine_tests PROPERTY AUTOUIC_SEARCH_PATHS ${CMAKE_CURRENT_LIST_DIR}/..)
add_dependencies(morvik_wizard_engine_tests tessal)
target_compile_definitions(morvik_wizard_engine_tests PRIVATE TESSAL_DRIVER_MODULE_FILE="$<TARGET_FILE:tessal>")
