# SPDX-License-Identifier: MIT
# Debian packages with CPack, one per install component:
#   libboardrt-dev  (dev)       static libraries, headers, CMake package, pkg-config files,
#                               the armhf toolchain file; Multi-Arch: same
#   rtc-test        (rtc-test)  the program and its manual page
#   boardsim        (boardsim)  the simulated board and its command (host builds only)
# `cpack` in the build tree writes them there as NAME_VERSION_ARCH.deb.
# Configure with -DCMAKE_INSTALL_PREFIX=/usr, so that the libraries go to
# the multiarch folder /usr/lib/<triplet>; a cross build also needs
# -DCMAKE_INSTALL_LIBDIR=lib/<triplet>, which GNUInstallDirs does not choose
# when cross-compiling (the package tests, tests/packages, build both ways).
#
# Each package gets /usr/share/doc/NAME/copyright (machine-readable, with
# the MIT text of LICENSE) and a Debian-format changelog.gz; these are
# installed only when a component is installed on its own, as CPack does, not
# by a plain `cmake --install`.

# CPack runs this file again after packing (CPACK_POST_BUILD_SCRIPTS):
# libboardrt-dev gets the field Multi-Arch: same, which CPack does not
# write, so that the packages of several architectures install side by side
# (its arch-dependent files lie in lib/<triplet>, the others are the same in
# every architecture's package). dpkg-deb unpacks the package as it is and
# packs it again with the field added.
if(CPACK_PACKAGE_FILES)
  foreach(deb IN LISTS CPACK_PACKAGE_FILES)
    get_filename_component(name "${deb}" NAME)
    if(NOT name MATCHES "^libboardrt-dev_.*[.]deb$")
      continue()
    endif()
    if(NOT CPACK_BOARDRT_DPKG_DEB)
      message(FATAL_ERROR "dpkg-deb not found: ${name} cannot get its Multi-Arch field")
    endif()
    set(tree "${CPACK_TOPLEVEL_DIRECTORY}/multiarch/${name}")
    file(REMOVE_RECURSE "${tree}")
    file(MAKE_DIRECTORY "${tree}")
    execute_process(COMMAND "${CPACK_BOARDRT_DPKG_DEB}" --raw-extract "${deb}" "${tree}"
      RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "dpkg-deb --raw-extract ${deb} failed: ${rc}")
    endif()
    file(READ "${tree}/DEBIAN/control" control)
    string(REGEX REPLACE "(^|\n)(Architecture: [^\n]*\n)" "\\1\\2Multi-Arch: same\n"
      control "${control}")
    if(NOT control MATCHES "\nMulti-Arch: same\n")
      message(FATAL_ERROR "${name}: no Architecture field in its control file")
    endif()
    file(WRITE "${tree}/DEBIAN/control" "${control}")
    # The same compression as CPack's own, and the changelog's date as the
    # time of the archive members.
    if(CPACK_BOARDRT_EPOCH)
      set(ENV{SOURCE_DATE_EPOCH} "${CPACK_BOARDRT_EPOCH}")
    endif()
    execute_process(COMMAND "${CPACK_BOARDRT_DPKG_DEB}" --root-owner-group -Zgzip -z9
      --build "${tree}" "${deb}" RESULT_VARIABLE rc OUTPUT_QUIET)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "dpkg-deb --build ${deb} failed: ${rc}")
    endif()
    file(REMOVE_RECURSE "${tree}")
  endforeach()
  return()
endif()

# CPack runs this file again on its staging tree of every component, before
# packing it (CPACK_PRE_BUILD_SCRIPTS):
# - manual pages compressed with gzip -9n (no name or time stamp inside);
# - programs stripped, shared libraries stripped of what linking them does
#   not need, static libraries of their debugging sections only (a static
#   library needs its symbol table), each without .comment and .note, as
#   Debian's own packages are.
if(CPACK_TEMPORARY_INSTALL_DIRECTORY)
  function(boardrt_strip file)
    execute_process(COMMAND "${CPACK_BOARDRT_STRIP}" ${ARGN}
      --remove-section=.comment --remove-section=.note "${file}" RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "${CPACK_BOARDRT_STRIP} ${ARGN} ${file} failed: ${rc}")
    endif()
  endfunction()

  file(GLOB stage_components LIST_DIRECTORIES true "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
  foreach(root IN LISTS stage_components)
    file(GLOB_RECURSE pages "${root}/*/share/man/man[1-9]/*.[1-9]")
    foreach(page IN LISTS pages)
      execute_process(COMMAND "${CPACK_BOARDRT_GZIP}" -9nf "${page}" RESULT_VARIABLE rc)
      if(NOT rc EQUAL 0)
        message(FATAL_ERROR "gzip -9n ${page} failed: ${rc}")
      endif()
    endforeach()

    file(GLOB programs "${root}/*/bin/*")
    foreach(program IN LISTS programs)
      boardrt_strip("${program}")
    endforeach()
    file(GLOB_RECURSE shared "${root}/*.so" "${root}/*.so.*")
    foreach(library IN LISTS shared)
      boardrt_strip("${library}" --strip-unneeded)
    endforeach()
    file(GLOB_RECURSE archives "${root}/*.a")
    foreach(archive IN LISTS archives)
      boardrt_strip("${archive}" --strip-debug --enable-deterministic-archives)
    endforeach()
  endforeach()
  return()
endif()

set(BOARDRT_PACKAGE_MAINTAINER "boardrt maintainers <maintainers@boardrt.invalid>"
  CACHE STRING "Maintainer field of the Debian packages (Name <address>)")
set(BOARDRT_PACKAGE_HOMEPAGE "" CACHE STRING
  "Homepage field of the Debian packages (left out when empty)")

# Debian's name for the target architecture.
if(CMAKE_CROSSCOMPILING)
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^arm" AND CMAKE_C_COMPILER MATCHES "gnueabihf")
    set(BOARDRT_DEB_ARCH armhf)
  elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)")
    set(BOARDRT_DEB_ARCH arm64)
  else()
    set(BOARDRT_DEB_ARCH ${CMAKE_SYSTEM_PROCESSOR})
  endif()
else()
  find_program(BOARDRT_DPKG dpkg)
  if(BOARDRT_DPKG)
    execute_process(COMMAND ${BOARDRT_DPKG} --print-architecture
      OUTPUT_VARIABLE BOARDRT_DEB_ARCH OUTPUT_STRIP_TRAILING_WHITESPACE)
  endif()
  if(NOT BOARDRT_DEB_ARCH)
    set(BOARDRT_DEB_ARCH ${CMAKE_SYSTEM_PROCESSOR})
  endif()
endif()

set(boardrt_deb_components dev rtc-test)
if(TARGET boardsim)
  list(APPEND boardrt_deb_components boardsim)
endif()
set(boardrt_deb_name_dev libboardrt-dev)
set(boardrt_deb_name_rtc-test rtc-test)
set(boardrt_deb_name_boardsim boardsim)

# The changelog's date: SOURCE_DATE_EPOCH when set, else the last commit's,
# so that the same commit gives the same packages (the changelog is shared
# by the architectures of libboardrt-dev, so theirs must match byte for
# byte); the time of configuring outside a git checkout.
find_package(Git QUIET)
if("$ENV{SOURCE_DATE_EPOCH}" MATCHES "^[0-9]+$")
  set(boardrt_deb_epoch "$ENV{SOURCE_DATE_EPOCH}")
elseif(GIT_FOUND AND EXISTS ${PROJECT_SOURCE_DIR}/.git)
  execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%ct
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    OUTPUT_VARIABLE boardrt_deb_epoch OUTPUT_STRIP_TRAILING_WHITESPACE
    ERROR_QUIET)
endif()
if(NOT boardrt_deb_epoch MATCHES "^[0-9]+$")
  # The time of configuring, kept as this build's epoch, so that a second
  # build of the same tree (the package tests' armhf one) can be given it.
  string(TIMESTAMP boardrt_deb_epoch "%s" UTC)
endif()
if(boardrt_deb_epoch MATCHES "^[0-9]+$")
  set(CPACK_BOARDRT_EPOCH ${boardrt_deb_epoch})
  set(boardrt_saved_epoch "$ENV{SOURCE_DATE_EPOCH}")
  set(ENV{SOURCE_DATE_EPOCH} ${boardrt_deb_epoch})
  string(TIMESTAMP boardrt_deb_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
  set(ENV{SOURCE_DATE_EPOCH} "${boardrt_saved_epoch}")
else()
  string(TIMESTAMP boardrt_deb_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
endif()

# copyright: LICENSE's copyright line and its text, in the machine-readable
# format (Expat is that format's name for this MIT text).
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE boardrt_license_lines)
set(boardrt_copyright_holders "")
set(boardrt_license_text "")
set(boardrt_in_text FALSE)
foreach(line IN LISTS boardrt_license_lines)
  if(line MATCHES "^Copyright \\([cC]\\) (.*)$")
    set(boardrt_copyright_holders "${CMAKE_MATCH_1}")
    set(boardrt_in_text TRUE)
  elseif(boardrt_in_text)
    if(line STREQUAL "")
      string(APPEND boardrt_license_text " .\n")
    else()
      string(APPEND boardrt_license_text " ${line}\n")
    endif()
  endif()
endforeach()
string(REGEX REPLACE "^( \\.\n)+" "" boardrt_license_text "${boardrt_license_text}")
if(NOT boardrt_copyright_holders OR NOT boardrt_license_text)
  message(FATAL_ERROR "LICENSE: no \"Copyright (c) ...\" line followed by the licence text")
endif()
set(boardrt_copyright "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: ${PROJECT_NAME}
")
if(BOARDRT_PACKAGE_HOMEPAGE)
  string(APPEND boardrt_copyright "Source: ${BOARDRT_PACKAGE_HOMEPAGE}\n")
endif()
string(APPEND boardrt_copyright "
Files: *
Copyright: ${boardrt_copyright_holders}
License: Expat

License: Expat
${boardrt_license_text}")

find_program(BOARDRT_GZIP gzip)
set(boardrt_deb_docs "")
foreach(comp IN LISTS boardrt_deb_components)
  set(pkg ${boardrt_deb_name_${comp}})
  set(dir ${PROJECT_BINARY_DIR}/deb-doc/${pkg})
  file(WRITE ${dir}/copyright "${boardrt_copyright}")
  file(WRITE ${dir}/changelog "${PROJECT_NAME} (${PROJECT_VERSION}) unstable; urgency=medium

  * Version ${PROJECT_VERSION} of ${PROJECT_NAME}; what changed is in its CHANGELOG.md.

 -- ${BOARDRT_PACKAGE_MAINTAINER}  ${boardrt_deb_date}
")
  install(FILES ${dir}/copyright
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${pkg} COMPONENT ${comp} EXCLUDE_FROM_ALL)
  if(BOARDRT_GZIP)
    add_custom_command(OUTPUT ${dir}/changelog.gz
      COMMAND ${BOARDRT_GZIP} -9nc ${dir}/changelog > ${dir}/changelog.gz
      DEPENDS ${dir}/changelog VERBATIM)
    list(APPEND boardrt_deb_docs ${dir}/changelog.gz)
    install(FILES ${dir}/changelog.gz
      DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${pkg} COMPONENT ${comp} EXCLUDE_FROM_ALL)
  endif()
endforeach()
add_custom_target(boardrt_deb_docs ALL DEPENDS ${boardrt_deb_docs})

# The static rtc-test of a static build is meant to be copied onto a board:
# lintian is told so.
if(BOARDRT_STATIC)
  file(WRITE ${PROJECT_BINARY_DIR}/deb-doc/rtc-test.lintian-overrides
    "# Linked statically on purpose: it is copied onto boards as one file.
rtc-test: statically-linked-binary [usr/bin/rtc-test]
")
  install(FILES ${PROJECT_BINARY_DIR}/deb-doc/rtc-test.lintian-overrides
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME rtc-test
    COMPONENT rtc-test EXCLUDE_FROM_ALL)
endif()

set(CPACK_DEBIAN_DEV_DESCRIPTION "development files of boardrt, a firmware-shaped runtime for Linux boards
boardrt gives C++17 programs on ARMv7 Linux boards the shape of firmware:
the runtime owns main and calls setup() once and loop() for ever, with time
services, the board's GPIO and ADC files, an I2C master (Wire) on i2c-dev,
printing (Print) and strings (TextString).

This package holds the static libraries, the public headers under
/usr/include/boardrt, the CMake package (find_package(boardrt CONFIG),
targets boardrt::*), the pkg-config files boardrt and boardrt-main, and
the CMake toolchain file /usr/share/boardrt/toolchains/armhf.cmake for
cross-building for the board. Programs built with it need -funsigned-char;
the CMake package and the pkg-config files carry it. The packages of
several architectures install side by side (the host's to build and try
programs, armhf's to cross-build them).")

set(CPACK_DEBIAN_RTC-TEST_DESCRIPTION "set a real-time-clock chip on the I2C bus and watch its time
rtc-test reads the clock chip at address 0x68 on ${BOARDRT_I2C_DEVICE}, replaces
the fields given on its command line (year, month, day, hour, minute,
second), writes the registers back and then prints the chip's time every
two seconds until it is killed. It talks to the chip directly through the
kernel's i2c-dev interface, not through the kernel's RTC driver, so it
exercises the bus and the chip themselves; the kernel's driver and hwclock
remain the usual way to keep the system time.")
if(BOARDRT_STATIC)
  string(APPEND CPACK_DEBIAN_RTC-TEST_DESCRIPTION "

This build is linked statically, to be copied onto a board as one file.")
endif()

set(CPACK_DEBIAN_BOARDSIM_DESCRIPTION "simulated board for running boardrt programs on a development machine
boardsim runs a dynamically linked program with libboardsim.so preloaded: a
model of the board in software, with the I2C bus ${BOARDRT_I2C_DEVICE} and a
clock chip at 0x68, the bus-clock device, the GPIO and ADC files, and a
clock that moves only when the program sleeps, so that a run of hours takes
milliseconds. Options set the chip's time, stop the program after a number
of passes and inject faults (no chip, a busy address, failing transfers).")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${BOARDRT_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_VENDOR "The boardrt authors")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_COMPONENTS_ALL ${boardrt_deb_components})
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_FILE})
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_FILE})
find_program(BOARDRT_DPKG_DEB dpkg-deb)
set(CPACK_BOARDRT_DPKG_DEB "${BOARDRT_DPKG_DEB}")
set(CPACK_BOARDRT_STRIP "${CMAKE_STRIP}")
set(CPACK_BOARDRT_GZIP "${BOARDRT_GZIP}")

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${BOARDRT_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${BOARDRT_DEB_ARCH})
set(CPACK_DEBIAN_PACKAGE_SOURCE ${PROJECT_NAME})
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
if(BOARDRT_PACKAGE_HOMEPAGE)
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${BOARDRT_PACKAGE_HOMEPAGE}")
endif()
# Dependencies of the dynamically linked programs from dpkg-shlibdeps; a
# static build has none.
if(NOT BOARDRT_STATIC AND NOT CMAKE_CROSSCOMPILING)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()

set(CPACK_DEBIAN_DEV_PACKAGE_NAME libboardrt-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
# A cross-built package is mostly installed beside the host's, to build for
# the board: its compiler first is the cross compiler, which installs for
# the host's architecture (g++ of the package's own would replace the
# host's). pkgconf of the package's architecture is the one that gives
# TRIPLET-pkg-config.
set(boardrt_deb_cxx "g++ | c++-compiler")
if(CMAKE_CROSSCOMPILING AND CMAKE_LIBRARY_ARCHITECTURE)
  set(boardrt_deb_cxx "g++-${CMAKE_LIBRARY_ARCHITECTURE} | ${boardrt_deb_cxx}")
endif()
set(CPACK_DEBIAN_DEV_PACKAGE_RECOMMENDS "${boardrt_deb_cxx}, pkgconf | pkg-config")
set(CPACK_DEBIAN_DEV_PACKAGE_SUGGESTS "cmake")
if(TARGET boardsim)
  string(APPEND CPACK_DEBIAN_DEV_PACKAGE_SUGGESTS ", boardsim")
endif()

set(CPACK_DEBIAN_RTC-TEST_PACKAGE_NAME rtc-test)
set(CPACK_DEBIAN_RTC-TEST_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_RTC-TEST_PACKAGE_SUGGESTS "i2c-tools")

set(CPACK_DEBIAN_BOARDSIM_PACKAGE_NAME boardsim)
set(CPACK_DEBIAN_BOARDSIM_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_BOARDSIM_PACKAGE_SUGGESTS "libboardrt-dev, rtc-test")
# libboardsim.so is a preload module in a folder of its own (not the
# linker's), so it needs no ldconfig trigger.

# A source package of the tree as it is, without builds or git's files.
# (Regular expressions; [.] rather than a backslash, which CPack's copy of
# these settings would read as an escape.)
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/build/" "/[.]git/" "/[.]git$")

if(NOT CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  message(STATUS "Debian packages: configure with -DCMAKE_INSTALL_PREFIX=/usr for the "
    "multiarch library folder (the prefix is ${CMAKE_INSTALL_PREFIX})")
elseif(CMAKE_LIBRARY_ARCHITECTURE AND NOT CMAKE_INSTALL_LIBDIR MATCHES "/${CMAKE_LIBRARY_ARCHITECTURE}$")
  message(STATUS "Debian packages: configure with "
    "-DCMAKE_INSTALL_LIBDIR=lib/${CMAKE_LIBRARY_ARCHITECTURE} for the multiarch library folder")
endif()

include(CPack)
