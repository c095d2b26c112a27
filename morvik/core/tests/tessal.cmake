# What the tests of the engine's driver access need beyond the glob: the
# fake driver, compiled into the test program and built as a module file
# "Tessal.sys" of its own for the service tests, and the real driver module
# for the integration test, once the driver's target exists.
if(NOT TARGET morvik_core_tests OR NOT TARGET platform_nt)
  return()
endif()

add_library(tessal_fake_driver MODULE ${CMAKE_CURRENT_LIST_DIR}/tessal_fake_driver.cpp)
target_compile_definitions(tessal_fake_driver PRIVATE TESSAL_FAKE_MODULE)
target_link_libraries(tessal_fake_driver PRIVATE platform_nt)
set_target_properties(tessal_fake_driver PROPERTIES OUTPUT_NAME Tessal PREFIX "" SUFFIX ".sys"
  CXX_VISIBILITY_PRESET hidden LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/tessal_fake)

target_sources(morvik_core_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/tessal_fake_driver.cpp)
add_dependencies(morvik_core_tests tessal_fake_driver)
target_compile_definitions(morvik_core_tests PRIVATE
  TESSAL_FAKE_MODULE_FILE="$<TARGET_FILE:tessal_fake_driver>")
# A driver module that starts but creates some other device.
if(TARGET nt_test_driver)
  add_dependencies(morvik_core_tests nt_test_driver)
  target_compile_definitions(morvik_core_tests PRIVATE
    TESSAL_OTHER_MODULE_FILE="$<TARGET_FILE:nt_test_driver>")
endif()

# The driver's folder is configured after this one.
function(morvik_core_tests_use_driver)
  if(TARGET tessal)
    add_dependencies(morvik_core_tests tessal)
    target_compile_definitions(morvik_core_tests PRIVATE TESSAL_DRIVER_MODULE_FILE="$<TARGET_FILE:tessal>")
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL morvik_core_tests_use_driver)
