# A PCB job from its file to the simulated machine through the window and the
# whole engine in one process (see the test's head). The engine's folders are
# configured after this one, so the target is made at the end.
function(quorin_pcbroad_tests_add)
  if(NOT MILL_TESTS OR NOT TARGET morvik_core OR NOT TARGET platform_nt OR NOT TARGET platform_machine)
    return()
  endif()
  mill_add_qt_test(NAME quorin_pcbroad_tests
    SOURCES ${CMAKE_SOURCE_DIR}/quorin/ui/tests/pcbroad/pcbroad_test.cpp
            ${CMAKE_SOURCE_DIR}/morvik/core/tests/tessal_fake_driver.cpp
    LIBS quorin_ui morvik_core)
  if(TARGET quorin_pcbroad_tests)
    set_target_properties(quorin_pcbroad_tests PROPERTIES AUTOUIC_SEARCH_PATHS ${CMAKE_SOURCE_DIR}/quorin/ui)
    if(TARGET tessal)
      add_dependencies(quorin_pcbroad_tests tessal)
      target_compile_definitions(quorin_pcbroad_tests PRIVATE TESSAL_DRIVER_MODULE_FILE="$<TARGET_FILE:tessal>")
    endif()
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL quorin_pcbroad_tests_add)
