# SPDX-License-Identifier: MIT
# The install fixture of the consumer tests, run as
#   cmake -DBUILD=DIR -DPREFIX=DIR [-DCLEAN=DIR...] -P BoardrtFreshInstall.cmake
# removes PREFIX (and the folders CLEAN names: an absolute libdir outside
# it) and installs the build DIR there, as a user installs it.
foreach(var BUILD PREFIX)
  if(NOT ${var})
    message(FATAL_ERROR "BoardrtFreshInstall.cmake: ${var} not given")
  endif()
endforeach()
file(REMOVE_RECURSE "${PREFIX}" ${CLEAN})
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD}" --prefix "${PREFIX}"
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install ${BUILD} --prefix ${PREFIX} failed: ${rc}")
endif()
