# SPDX-License-Identifier: MIT
# Installation: the static libraries, the public headers under
# include/boardrt, rtc-test, the simulated board (host builds), the manual
# pages, a CMake package (find_package(boardrt CONFIG)) and pkg-config files.
#
# Consumers get boardrt::runtime, boardrt::conversions, boardrt::text,
# boardrt::print, boardrt::wire, boardrt::main (the runtime's main),
# boardrt::boardrt (all libraries but main) and boardrt::sim_chip (the
# simulated board's chip interface, a header; pkg-config boardsim-chip). The only compile setting they
# inherit is -funsigned-char.

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(BOARDRT_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/boardrt)
list(TRANSFORM BOARDRT_LIBRARIES PREPEND boardrt_ OUTPUT_VARIABLE boardrt_libraries)
foreach(lib IN LISTS boardrt_libraries)
  if(NOT TARGET ${lib})
    message(FATAL_ERROR "BOARDRT_LIBRARIES names ${lib}, which is no library of the project")
  endif()
endforeach()

add_library(boardrt_all INTERFACE)
add_library(boardrt::boardrt ALIAS boardrt_all)
target_link_libraries(boardrt_all INTERFACE ${boardrt_libraries})
set_target_properties(boardrt_all PROPERTIES EXPORT_NAME boardrt)

foreach(lib ${boardrt_libraries} boardrt_main boardrt_options)
  string(REGEX REPLACE "^boardrt_" "" short ${lib})
  set_target_properties(${lib} PROPERTIES EXPORT_NAME ${short})
endforeach()

# The public headers are each library's HEADERS file set (Version.h, made
# by the configure, among the runtime's).
install(TARGETS ${boardrt_libraries} boardrt_main boardrt_options boardrt_all boardsim_chip
  EXPORT boardrtTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
  FILE_SET HEADERS DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev)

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
# Every folder is found from where the file lies (paths between the full
# install folders, which may be absolute ones of their own), so an unpacked
# or moved installation works as well.
set(boardrt_pc_dir ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH BOARDRT_PC_TO_PREFIX ${boardrt_pc_dir} ${CMAKE_INSTALL_PREFIX})
file(RELATIVE_PATH BOARDRT_PC_TO_LIBDIR ${boardrt_pc_dir} ${CMAKE_INSTALL_FULL_LIBDIR})
file(RELATIVE_PATH BOARDRT_PC_TO_INCLUDEDIR ${boardrt_pc_dir} ${CMAKE_INSTALL_FULL_INCLUDEDIR})
# The Libs line, from the list of libraries.
list(TRANSFORM BOARDRT_LIBRARIES PREPEND -lboardrt_ OUTPUT_VARIABLE BOARDRT_PC_LIBS)
list(JOIN BOARDRT_PC_LIBS " " BOARDRT_PC_LIBS)
foreach(path BOARDRT_PC_TO_PREFIX BOARDRT_PC_TO_LIBDIR BOARDRT_PC_TO_INCLUDEDIR)
  string(REGEX REPLACE "/$" "" ${path} "${${path}}")
endforeach()
foreach(pc boardrt boardrt-main boardsim-chip)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/${pc}.pc.in ${PROJECT_BINARY_DIR}/${pc}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/${pc}.pc
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)
endforeach()

install(TARGETS rtc-test RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT rtc-test)

# The cross toolchain file, so that a program outside the tree cross-builds
# for the board against the installed package. One arch-independent path,
# the same file in the packages of every architecture.
install(FILES ${PROJECT_SOURCE_DIR}/cmake/toolchains/armhf.cmake
  DESTINATION ${CMAKE_INSTALL_DATADIR}/boardrt/toolchains COMPONENT dev)

# Manual pages, with the version and the device path of this build. The
# build tree's boardsim(1) names the module where the configured prefix
# puts it; the installed one is written when installing, with the prefix
# of that install (cmake --install --prefix), so that it names the module
# that install holds.
set(BOARDSIM_MODULE_PATH ${CMAKE_INSTALL_FULL_LIBDIR}/boardsim/libboardsim.so)
# The number N of /dev/i2c-N, as i2c-tools take it in the pages' examples.
string(REGEX MATCH "[0-9]+$" BOARDRT_I2C_BUS_NUMBER "${BOARDRT_I2C_DEVICE}")
foreach(page rtc-test boardsim)
  configure_file(${PROJECT_SOURCE_DIR}/doc/${page}.1.in ${PROJECT_BINARY_DIR}/doc/${page}.1 @ONLY)
endforeach()
install(FILES ${PROJECT_BINARY_DIR}/doc/rtc-test.1
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT rtc-test)

if(TARGET boardsim)
  # A preload module, not a library to link against: a folder of its own.
  install(TARGETS boardsim_preload LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/boardsim
    COMPONENT boardsim NAMELINK_SKIP)
  install(TARGETS boardsim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT boardsim)

  # The page with the module's path left to fill in at install time.
  set(BOARDSIM_MODULE_PATH @BOARDSIM_MODULE_PATH@)
  configure_file(${PROJECT_SOURCE_DIR}/doc/boardsim.1.in
    ${PROJECT_BINARY_DIR}/doc/install/boardsim.1.in @ONLY)
  install(CODE "set(boardsim_page_in [[${PROJECT_BINARY_DIR}/doc/install/boardsim.1.in]])
    set(boardsim_page [[${PROJECT_BINARY_DIR}/doc/installed/boardsim.1]])
    set(boardsim_libdir [[${CMAKE_INSTALL_LIBDIR}]])
    set(boardsim_mandir [[${CMAKE_INSTALL_MANDIR}]])"
    COMPONENT boardsim)
  install(CODE [[
    foreach(dir libdir mandir)
      if(NOT IS_ABSOLUTE "${boardsim_${dir}}")
        set(boardsim_${dir} "${CMAKE_INSTALL_PREFIX}/${boardsim_${dir}}")
      endif()
    endforeach()
    set(BOARDSIM_MODULE_PATH "${boardsim_libdir}/boardsim/libboardsim.so")
    configure_file("${boardsim_page_in}" "${boardsim_page}" @ONLY)
    file(INSTALL DESTINATION "${boardsim_mandir}/man1" TYPE FILE FILES "${boardsim_page}")
    ]] COMPONENT boardsim)
endif()
