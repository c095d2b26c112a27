# The command server's test on the engine's fixed port: a program of its
# own, because every test that binds 12345 takes the "engine_port" lock.
if(NOT TARGET morvik_core)
  return()
endif()
mill_add_test(NAME morvik_cmdserver_port_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/port/cmdserver_port_test.cpp
  LIBS morvik_core
  RESOURCE_LOCK engine_port)
