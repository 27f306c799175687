# SPDX-License-Identifier: MIT
# The Debian packages (BOARDRT_PACKAGE_TESTS, the packages preset): this
# build's (the host's: libboardrt-dev, rtc-test, boardsim) and those of a
# static armhf build made here (label armhf: libboardrt-dev, rtc-test),
# each checked (check-packages.sh), used, and the two libboardrt-dev
# installed side by side into a root of their own. Label package.
if(CMAKE_CROSSCOMPILING OR NOT CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  message(FATAL_ERROR "BOARDRT_PACKAGE_TESTS needs a host build with CMAKE_INSTALL_PREFIX=/usr "
    "(the packages preset)")
endif()
set(check ${PROJECT_SOURCE_DIR}/tests/packages/check-packages.sh)
set(scratch ${PROJECT_BINARY_DIR}/package-tests)
set(armhf_dir ${PROJECT_BINARY_DIR}/packages-armhf)
list(JOIN BOARDRT_LIBRARIES " " libraries)
execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE host_arch
  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)

# package_test(NAME LABELS SETUP REQUIRED TIMEOUT COMMAND...)
function(package_test name labels setup required timeout)
  add_test(NAME ${name} COMMAND ${ARGN})
  set_tests_properties(${name} PROPERTIES LABELS "package;${labels}" TIMEOUT ${timeout})
  if(setup)
    set_tests_properties(${name} PROPERTIES FIXTURES_SETUP "${setup}")
  endif()
  if(required)
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED "${required}")
  endif()
endfunction()

# The host's packages, from this build.
package_test(packages.host.cpack host pkg_host "" 600 ${check} cpack ${PROJECT_BINARY_DIR})
package_test(packages.host.contents host pkg_host_unpacked pkg_host 600
  ${check} host-set ${PROJECT_BINARY_DIR} ${scratch} ${libraries})
package_test(packages.host.consumers host pkg_host_consumers "pkg_host;pkg_host_unpacked" 600
  ${check} host-consumers ${PROJECT_BINARY_DIR} ${scratch})

# armhf's, from a static cross build with the multiarch library folder
# (which GNUInstallDirs leaves out when cross-compiling). The changelogs,
# which the two libboardrt-dev share, get this build's date.
boardrt_project_build_command(command ${armhf_dir} ""
  --toolchain ${PROJECT_SOURCE_DIR}/cmake/toolchains/armhf.cmake -DBOARDRT_STATIC=ON
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr
  -DCMAKE_INSTALL_LIBDIR=lib/arm-linux-gnueabihf)
list(APPEND command --test-command ${check} cpack ${armhf_dir})
package_test(packages.armhf.build armhf pkg_armhf "" 900 ${command})
if(CPACK_BOARDRT_EPOCH)
  set_tests_properties(packages.armhf.build PROPERTIES
    ENVIRONMENT "SOURCE_DATE_EPOCH=${CPACK_BOARDRT_EPOCH}")
endif()
package_test(packages.armhf.contents armhf pkg_armhf_unpacked pkg_armhf 600
  ${check} armhf-set ${armhf_dir} ${scratch} ${libraries})
package_test(packages.armhf.emulated_board armhf ""
  "pkg_armhf;pkg_armhf_unpacked;pkg_host;pkg_host_unpacked;pkg_host_consumers" 300
  ${check} armhf-consumers ${PROJECT_BINARY_DIR} ${armhf_dir} ${scratch})
set_tests_properties(packages.armhf.emulated_board PROPERTIES RUN_SERIAL TRUE)

# The two libboardrt-dev side by side.
set(both "pkg_host;pkg_host_unpacked;pkg_armhf;pkg_armhf_unpacked")
package_test(packages.coinstall.shared_files armhf "" "${both}" 120
  ${check} shared-files ${PROJECT_BINARY_DIR} ${scratch})
package_test(packages.coinstall.dpkg armhf pkg_coinstalled "${both}" 300
  ${CMAKE_COMMAND} -DROOT=${scratch}/root
  "-DDEBS=${PROJECT_BINARY_DIR}/libboardrt-dev_${PROJECT_VERSION}_${host_arch}.deb$<SEMICOLON>${armhf_dir}/libboardrt-dev_${PROJECT_VERSION}_armhf.deb"
  -P ${PROJECT_SOURCE_DIR}/tests/packages/CoInstall.cmake)
package_test(packages.coinstall.consumers armhf ""
  "${both};pkg_coinstalled;pkg_host_consumers" 900
  ${check} coinstalled ${PROJECT_BINARY_DIR} ${armhf_dir} ${scratch})
