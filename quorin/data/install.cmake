# The tap tables and the conversion template a fresh install starts with,
# beside the program. They are the user's once installed: a new install adds
# a missing one and never overwrites one the user has changed.
set(QUORIN_DEFAULT_DATA_DIR ${CMAKE_CURRENT_LIST_DIR})
install(CODE "
  set(src \"${QUORIN_DEFAULT_DATA_DIR}\")
  set(dest \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin\")
  file(GLOB_RECURSE files RELATIVE \"\${src}\" \"\${src}/*.CFG\" \"\${src}/Template/*.ct\")
  foreach(f \${files})
    get_filename_component(sub \"\${f}\" DIRECTORY)
    if(EXISTS \"\${dest}/\${f}\")
      message(STATUS \"Kept: \${dest}/\${f}\")
    else()
      file(INSTALL \"\${src}/\${f}\" DESTINATION \"\${dest}/\${sub}\")
    endif()
  endforeach()")
