# The installed layout: bin/ holds the engine with the libraries it loads,
# the machine's input command, the driver module file (lptsys installs it)
# and the configuration files.
# The configuration files are the user's once installed: a new install adds
# a missing one and never overwrites one the engine or the user has changed.
install(TARGETS morvik RUNTIME DESTINATION bin)
# The simulated machine's switches, for a person to press while it runs.
install(TARGETS millsim-input RUNTIME DESTINATION bin)

set(MORVIK_DEFAULT_CONFIGS
  ${CMAKE_CURRENT_SOURCE_DIR}/config/morvik.cfg
  ${CMAKE_CURRENT_SOURCE_DIR}/config/machine.ini)
install(CODE "
  foreach(f ${MORVIK_DEFAULT_CONFIGS})
    get_filename_component(name \"\${f}\" NAME)
    set(dest \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin\")
    if(EXISTS \"\${dest}/\${name}\")
      message(STATUS \"Kept: \${dest}/\${name}\")
    else()
      file(INSTALL \"\${f}\" DESTINATION \"\${dest}\")
    endif()
  endforeach()")

# The engine loads the driver module file from beside itself.
add_dependencies(morvik tessal)
