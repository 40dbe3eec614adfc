# Installs the build into a scratch prefix and fails when the test agent or
# its client is among what was installed: the channel drives the program as
# its user would, so an installed program must never be able to load it.
#   cmake -DBUILD_DIR=<build> -DPREFIX=<scratch> -P InstallLeavesOutTheAgent.cmake
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${rc})")
endif()
file(GLOB_RECURSE installed LIST_DIRECTORIES true ${PREFIX}/*)
file(REMOVE_RECURSE ${PREFIX})
foreach(path IN LISTS installed)
  if(path MATCHES "ringtrak-test-(agent|ctl)")
    message(FATAL_ERROR "installed: ${path}")
  endif()
endforeach()
