# SPDX-License-Identifier: MIT
# Installation: the static libraries, the public headers under
# include/boardrt, rtc-test, the simulated board (host builds), the manual
# pages, a CMake package (find_package(boardrt CONFIG)) and pkg-config files.
#
# Consumers get boardrt::runtime, boardrt::conversions, boardrt::text,
# boardrt::print, boardrt::wire, boardrt::main (the runtime's main) and
# boardrt::boardrt (all libraries but main). The only compile setting they
# inherit is -funsigned-char.

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(BOARDRT_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/boardrt)
set(boardrt_libraries boardrt_runtime boardrt_conversions boardrt_text boardrt_print
  boardrt_wire)

add_library(boardrt_all INTERFACE)
add_library(boardrt::boardrt ALIAS boardrt_all)
target_link_libraries(boardrt_all INTERFACE ${boardrt_libraries})
set_target_properties(boardrt_all PROPERTIES EXPORT_NAME boardrt)

foreach(lib ${boardrt_libraries} boardrt_main boardrt_options)
  string(REGEX REPLACE "^boardrt_" "" short ${lib})
  set_target_properties(${lib} PROPERTIES EXPORT_NAME ${short})
endforeach()

install(TARGETS ${boardrt_libraries} boardrt_main boardrt_options boardrt_all
  EXPORT boardrtTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

foreach(dir runtime print text wire)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/${dir}/include/boardrt
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev)
endforeach()
install(FILES ${PROJECT_BINARY_DIR}/runtime/include/boardrt/Version.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/boardrt COMPONENT dev)

install(EXPORT boardrtTargets NAMESPACE boardrt:: DESTINATION ${BOARDRT_CMAKE_DIR}
  COMPONENT dev)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/boardrtConfig.cmake.in
  ${PROJECT_BINARY_DIR}/boardrtConfig.cmake INSTALL_DESTINATION ${BOARDRT_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/boardrtConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/boardrtConfig.cmake
  ${PROJECT_BINARY_DIR}/boardrtConfigVersion.cmake
  DESTINATION ${BOARDRT_CMAKE_DIR} COMPONENT dev)

# pkg-config: boardrt (the libraries) and boardrt-main (the runtime's main,
# which needs the libraries after it).
# The prefix is found from where the file lies, so an unpacked or moved
# installation works as well.
file(RELATIVE_PATH BOARDRT_PC_TO_PREFIX /p/${CMAKE_INSTALL_LIBDIR}/pkgconfig /p)
foreach(pc boardrt boardrt-main)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/${pc}.pc.in ${PROJECT_BINARY_DIR}/${pc}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/${pc}.pc
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)
endforeach()

install(TARGETS rtc-test RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT rtc-test)

# Manual pages, with the version and the device path of this build.
set(BOARDSIM_MODULE_PATH ${CMAKE_INSTALL_FULL_LIBDIR}/boardsim/libboardsim.so)
foreach(page rtc-test boardsim)
  configure_file(${PROJECT_SOURCE_DIR}/doc/${page}.1 ${PROJECT_BINARY_DIR}/doc/${page}.1 @ONLY)
endforeach()
install(FILES ${PROJECT_BINARY_DIR}/doc/rtc-test.1
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT rtc-test)

if(TARGET boardsim)
  # A preload module, not a library to link against: a folder of its own.
  install(TARGETS boardsim_preload LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/boardsim
    COMPONENT boardsim NAMELINK_SKIP)
  install(TARGETS boardsim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT boardsim)
  install(FILES ${PROJECT_BINARY_DIR}/doc/boardsim.1
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT boardsim)
endif()
