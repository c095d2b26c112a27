# The operator program's machine link and machining thread against the whole
# engine in one process: command server, motion core, parallel-port back end,
# the real driver module, the PC model and the simulated machine. The engine's
# folders are configured after this one, so the target is made at the end.
function(quorin_engine_tests_add)
  if(NOT TARGET morvik_core OR NOT TARGET platform_nt OR NOT TARGET platform_machine)
    return()
  endif()
  mill_add_test(NAME quorin_engine_tests
    SOURCES ${CMAKE_SOURCE_DIR}/quorin/machining/tests/engine/engine_test.cpp
            ${CMAKE_SOURCE_DIR}/morvik/core/tests/tessal_fake_driver.cpp
            ${CMAKE_SOURCE_DIR}/quorin/machining/tests/engine/report_engine_test.cpp
            ${CMAKE_SOURCE_DIR}/quorin/ui/report.cpp
    LIBS quorin_machining morvik_core)
  if(TARGET quorin_engine_tests AND TARGET tessal)
    add_dependencies(quorin_engine_tests tessal)
    target_compile_definitions(quorin_engine_tests PRIVATE TESSAL_DRIVER_MODULE_FILE="$<TARGET_FILE:tessal>")
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL quorin_engine_tests_add)
