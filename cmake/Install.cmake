# What `cmake --install build --prefix PREFIX` lays out: the module with its GigE plug-in,
# the SDK layer and the stream configuration files beside it (the module loads the plug-in
# from its own folder, the plug-in finds the layer through $ORIGIN) in the interpreter's
# site-packages under PREFIX, and the simulator in PREFIX/bin.
include_guard(GLOBAL)
include(GNUInstallDirs)

# The interpreter's own layout below its prefix (lib/python3.10/site-packages), so that
# PREFIX may also be the interpreter's prefix. Relative: a prefix of the user's own works
# without writing where the interpreter lives.
if(NOT TESKPY_INSTALL_PYTHONDIR)
  execute_process(
    COMMAND "${Python3_EXECUTABLE}" -c [=[
import os, sysconfig
print(os.path.relpath(sysconfig.get_path("platlib", "posix_prefix"), sysconfig.get_config_var("platbase")), end="")
]=]
    OUTPUT_VARIABLE TESKPY_PYTHON_PLATLIB RESULT_VARIABLE TESKPY_PYTHON_PLATLIB_RESULT TIMEOUT 60)
  if(NOT TESKPY_PYTHON_PLATLIB_RESULT EQUAL 0 OR TESKPY_PYTHON_PLATLIB MATCHES "^(\\.\\.|$)")
    message(FATAL_ERROR "${Python3_EXECUTABLE} does not tell its site-packages below its prefix "
      "(got \"${TESKPY_PYTHON_PLATLIB}\"); name one with -DTESKPY_INSTALL_PYTHONDIR=lib/python3.10/site-packages")
  endif()
  set(TESKPY_INSTALL_PYTHONDIR "${TESKPY_PYTHON_PLATLIB}" CACHE STRING
    "Folder below the install prefix that takes the module, its plug-in and their files")
endif()

# Installs the targets into DESTINATION below the prefix without their debug information:
# it names the build folder (the compiler's working directory) and makes up most of the
# module's size. The symbol tables stay.
function(teskpy_install_targets)
  cmake_parse_arguments(ARG "" "DESTINATION" "TARGETS" ${ARGN})
  install(TARGETS ${ARG_TARGETS} LIBRARY DESTINATION ${ARG_DESTINATION} RUNTIME DESTINATION ${ARG_DESTINATION})
  if(NOT CMAKE_STRIP)
    return()
  endif()
  if(IS_ABSOLUTE "${ARG_DESTINATION}")
    set(folder "\$ENV{DESTDIR}${ARG_DESTINATION}")
  else()
    set(folder "\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${ARG_DESTINATION}")
  endif()
  foreach(target IN LISTS ARG_TARGETS)
    install(CODE "
      set(installed \"${folder}/$<TARGET_FILE_NAME:${target}>\")
      execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-debug \"\${installed}\" RESULT_VARIABLE stripped)
      if(NOT stripped EQUAL 0)
        message(FATAL_ERROR \"Could not remove the debug information from \${installed}\")
      endif()")
  endforeach()
endfunction()
