# SPDX-License-Identifier: MIT
# Tests of the project as a whole, registered when their option is on:
#   BOARDRT_CONSUMER_TESTS  boardrt installed as a user installs it (an
#       install fixture), the examples built against it out of the tree
#       (ctest --build-and-test of tests/consumer, and pkg-config) and run;
#       on the host also an install with an absolute libdir outside the
#       prefix and a build for another bus; on a static ARM build the
#       examples cross-built, run under the emulator and (label board) on
#       the emulated board. Label consumer.
#   BOARDRT_PACKAGE_TESTS   the Debian packages of this build and of a static
#       armhf build (label armhf), checked, used and installed together into
#       a root of their own (tests/packages). Label package.
#   BOARDRT_SOURCE_CHECKS   shellcheck and clang-format (label lint) and
#       clang-tidy (label tidy) over the sources.
# The checks themselves are scripts that look and run; every install and
# build they work on is a CTest entry here.

# The project built again, afresh and without its tests, in DIR with the
# cache settings given: the command of a fixture, with `cmake --install`
# (as BoardrtFreshInstall.cmake) as its test command when PREFIX is given
# (PREFIX;CLEAN: CLEAN emptied too, a libdir outside the prefix).
function(boardrt_project_build_command out dir prefix)
  set(clean "")
  list(LENGTH prefix n)
  if(n GREATER 1)
    list(GET prefix 1 clean)
    list(GET prefix 0 prefix)
  endif()
  set(command ${CMAKE_CTEST_COMMAND} --build-and-test ${PROJECT_SOURCE_DIR} ${dir}
    --build-generator ${CMAKE_GENERATOR} --build-noclean --build-options --fresh
    -DBOARDRT_BUILD_TESTS=OFF -DBOARDRT_BUILD_EXAMPLES=OFF -DBOARDRT_BUILD_BENCH=OFF
    ${ARGN})
  if(prefix)
    list(APPEND command --test-command ${CMAKE_COMMAND} -DBUILD=${dir} -DPREFIX=${prefix}
      -DCLEAN=${clean} -P ${PROJECT_SOURCE_DIR}/cmake/BoardrtFreshInstall.cmake)
  endif()
  set(${out} ${command} PARENT_SCOPE)
endfunction()

# boardrt_consumer_build(NAME FIXTURE DIR CHECK... [OPTIONS cmake-options...]):
# the consumer project tests/consumer configured and built in DIR with
# --build-and-test, then checked by check-consumer.sh CHECK...
function(boardrt_consumer_build name fixture dir)
  cmake_parse_arguments(PARSE_ARGV 3 ARG "" "" "OPTIONS")
  list(JOIN BOARDRT_LIBRARIES " " libraries)
  add_test(NAME ${name}
    COMMAND ${CMAKE_CTEST_COMMAND} --build-and-test ${PROJECT_SOURCE_DIR}/tests/consumer ${dir}
      --build-generator ${CMAKE_GENERATOR} --build-options --fresh
      "-DBOARDRT_EXPECTED_LIBRARIES=${libraries}" ${ARG_OPTIONS}
      --test-command ${PROJECT_SOURCE_DIR}/tests/consumer/check-consumer.sh
        ${ARG_UNPARSED_ARGUMENTS})
  set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED "${fixture}"
    TIMEOUT 600 LABELS consumer)
endfunction()

function(boardrt_consumer_check name fixture)
  add_test(NAME ${name}
    COMMAND ${PROJECT_SOURCE_DIR}/tests/consumer/check-consumer.sh ${ARGN})
  set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED "${fixture}"
    TIMEOUT ${BOARDRT_TEST_TIMEOUT} LABELS consumer)
endfunction()

set(boardrt_check ${PROJECT_SOURCE_DIR}/tests/consumer/check-consumer.sh)

# boardrt_install_fixture(NAME FIXTURE PREFIX): this build installed into
# PREFIX, afresh, as the fixture the consumers of PREFIX need.
function(boardrt_install_fixture name fixture prefix)
  add_test(NAME ${name}
    COMMAND ${CMAKE_COMMAND} -DBUILD=${PROJECT_BINARY_DIR} -DPREFIX=${prefix}
      -P ${PROJECT_SOURCE_DIR}/cmake/BoardrtFreshInstall.cmake)
  set_tests_properties(${name} PROPERTIES FIXTURES_SETUP ${fixture}
    TIMEOUT ${BOARDRT_TEST_TIMEOUT} LABELS consumer)
endfunction()

if(BOARDRT_CONSUMER_TESTS AND NOT CMAKE_CROSSCOMPILING)
  if(NOT TARGET boardsim OR NOT BOARDRT_BUILD_EXAMPLES)
    message(FATAL_ERROR "BOARDRT_CONSUMER_TESTS needs a host build with the simulated board "
      "and the examples (no BOARDRT_SANITIZE, BOARDRT_STATIC or BOARDRT_BUILD_EXAMPLES=OFF)")
  endif()
  set(scratch ${PROJECT_BINARY_DIR}/consumer-tests)

  # This build, installed into a scratch prefix.
  set(prefix ${scratch}/host/prefix)
  boardrt_install_fixture(consumer.host.install consumer_host ${prefix})
  boardrt_consumer_build(consumer.host.find_package consumer_host ${scratch}/host/find-package
    find-package ${scratch}/host/find-package ${prefix}
    OPTIONS -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_BUILD_TYPE=RelWithDebInfo)
  set_tests_properties(consumer.host.find_package PROPERTIES
    FIXTURES_SETUP consumer_host_find_package)
  boardrt_consumer_check(consumer.host.find_package.runs "consumer_host;consumer_host_find_package"
    runs ${scratch}/host/find-package ${prefix}/bin/boardsim ${BOARDRT_I2C_DEVICE})
  boardrt_consumer_check(consumer.host.pkg-config consumer_host
    pkg-config host ${prefix}/lib/pkgconfig ${prefix} ${scratch}/host/pkg-config)
  set_tests_properties(consumer.host.pkg-config PROPERTIES
    FIXTURES_SETUP consumer_host_pkg_config)
  boardrt_consumer_check(consumer.host.pkg-config.runs "consumer_host;consumer_host_pkg_config"
    runs ${scratch}/host/pkg-config ${prefix}/bin/boardsim ${BOARDRT_I2C_DEVICE})
  # A chip library built from the installed package alone, run on it.
  add_test(NAME consumer.host.chip
    COMMAND ${PROJECT_SOURCE_DIR}/tests/consumer/chip-plugin.sh ${prefix} ${scratch}/host/chip
      ${BOARDRT_I2C_DEVICE})
  set_tests_properties(consumer.host.chip PROPERTIES FIXTURES_REQUIRED consumer_host
    TIMEOUT ${BOARDRT_TEST_TIMEOUT} LABELS consumer)
  boardrt_consumer_check(consumer.host.boardsim_page consumer_host
    page ${prefix}/share/man/man1/boardsim.1 ${prefix}/lib/boardsim/libboardsim.so)

  # An absolute CMAKE_INSTALL_LIBDIR outside the prefix, as GNUInstallDirs
  # allows: the libraries, the pkg-config files, the CMake package and
  # boardsim's module there, the rest in the prefix. Every path the
  # installation names must lead there.
  set(abs ${scratch}/absolute-libdir)
  set(abs_prefix ${abs}/prefix)
  set(abs_libdir ${abs}/libraries)
  boardrt_project_build_command(command ${abs}/build "${abs_prefix};${abs_libdir}"
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
    -DCMAKE_INSTALL_PREFIX=${abs_prefix} -DCMAKE_INSTALL_LIBDIR=${abs_libdir})
  add_test(NAME consumer.absolute_libdir.install COMMAND ${command})
  set_tests_properties(consumer.absolute_libdir.install PROPERTIES
    FIXTURES_SETUP consumer_abs TIMEOUT 900 LABELS consumer)
  boardrt_consumer_check(consumer.absolute_libdir.pkg-config_variables consumer_abs
    pc-variables ${abs_libdir}/pkgconfig ${abs_prefix} ${abs_libdir})
  boardrt_consumer_check(consumer.absolute_libdir.boardsim_page consumer_abs
    page ${abs_prefix}/share/man/man1/boardsim.1 ${abs_libdir}/boardsim/libboardsim.so)
  # The package lies in the libdir, not in a folder find_package searches
  # below a prefix: boardrt_DIR names it.
  boardrt_consumer_build(consumer.absolute_libdir.find_package consumer_abs
    ${abs}/find-package find-package ${abs}/find-package ${abs_libdir}
    OPTIONS -Dboardrt_DIR=${abs_libdir}/cmake/boardrt)
  set_tests_properties(consumer.absolute_libdir.find_package PROPERTIES
    FIXTURES_SETUP consumer_abs_find_package)
  boardrt_consumer_check(consumer.absolute_libdir.find_package.runs
    "consumer_abs;consumer_abs_find_package"
    runs ${abs}/find-package ${abs_prefix}/bin/boardsim ${BOARDRT_I2C_DEVICE})
  boardrt_consumer_check(consumer.absolute_libdir.pkg-config consumer_abs
    pkg-config path ${abs_libdir}/pkgconfig ${abs_libdir} ${abs}/pkg-config)
  set_tests_properties(consumer.absolute_libdir.pkg-config PROPERTIES
    FIXTURES_SETUP consumer_abs_pkg_config)
  boardrt_consumer_check(consumer.absolute_libdir.pkg-config.runs
    "consumer_abs;consumer_abs_pkg_config"
    runs ${abs}/pkg-config ${abs_prefix}/bin/boardsim ${BOARDRT_I2C_DEVICE})

  # Another bus, set when building: rtc-test and its page name it, and the
  # program opens it (on the simulated board of that build, which plays it).
  set(bus /dev/i2c-5)
  boardrt_project_build_command(command ${scratch}/device-path/build ""
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
    -DBOARDRT_I2C_DEVICE=${bus})
  add_test(NAME consumer.device_path.build COMMAND ${command})
  set_tests_properties(consumer.device_path.build PROPERTIES
    FIXTURES_SETUP consumer_i2c5 TIMEOUT 900 LABELS consumer)
  boardrt_consumer_check(consumer.device_path consumer_i2c5
    device-path ${scratch}/device-path/build ${bus})
endif()

# A static ARM build: installed into a prefix of its own, the examples
# cross-built against it (linked -static by the consumer's own choice, so
# that they run on the board, which has no C library), run under the
# emulator and one on the emulated board.
if(BOARDRT_CONSUMER_TESTS AND CMAKE_CROSSCOMPILING)
  if(NOT BOARDRT_STATIC OR NOT CMAKE_CROSSCOMPILING_EMULATOR)
    message(FATAL_ERROR "BOARDRT_CONSUMER_TESTS in a cross build needs BOARDRT_STATIC and an "
      "emulator (qemu-arm-static: scripts/bootstrap.sh target installs it)")
  endif()
  set(scratch ${PROJECT_BINARY_DIR}/consumer-tests)
  set(prefix ${scratch}/armhf/prefix)
  boardrt_install_fixture(consumer.armhf.install consumer_armhf ${prefix})
  # The toolchain file searches for packages only below its own roots (the
  # cross compiler's tree), where a CMAKE_PREFIX_PATH would be looked for
  # too; boardrt_DIR names the package's folder itself.
  boardrt_consumer_build(consumer.armhf.find_package consumer_armhf ${scratch}/armhf/find-package
    find-package ${scratch}/armhf/find-package ${prefix} arm
    OPTIONS --toolchain ${PROJECT_SOURCE_DIR}/cmake/toolchains/armhf.cmake
      -Dboardrt_DIR=${prefix}/lib/cmake/boardrt -DCMAKE_EXE_LINKER_FLAGS=-static)
  set_tests_properties(consumer.armhf.find_package PROPERTIES
    FIXTURES_SETUP consumer_armhf_find_package)
  boardrt_consumer_check(consumer.armhf.find_package.runs
    "consumer_armhf;consumer_armhf_find_package"
    runs-bare ${scratch}/armhf/find-package ${CMAKE_CROSSCOMPILING_EMULATOR})
  boardrt_consumer_check(consumer.armhf.pkg-config consumer_armhf
    pkg-config arm ${prefix}/lib/pkgconfig ${prefix} ${scratch}/armhf/pkg-config)
  set_tests_properties(consumer.armhf.pkg-config PROPERTIES
    FIXTURES_SETUP consumer_armhf_pkg_config)
  boardrt_consumer_check(consumer.armhf.pkg-config.runs
    "consumer_armhf;consumer_armhf_pkg_config"
    runs-bare ${scratch}/armhf/pkg-config ${CMAKE_CROSSCOMPILING_EMULATOR})
  boardrt_consumer_check(consumer.armhf.emulated_board
    "consumer_armhf;consumer_armhf_find_package"
    board-registers ${scratch}/armhf/find-package/i2c-registers ${scratch}/armhf/board.log)
  set_tests_properties(consumer.armhf.emulated_board PROPERTIES
    LABELS "consumer;board" TIMEOUT 240 RUN_SERIAL TRUE)
endif()

if(BOARDRT_PACKAGE_TESTS)
  include(${PROJECT_SOURCE_DIR}/tests/packages/PackageTests.cmake)
  # The README's install and package blocks, run as written in a fresh view
  # of the source tree (tests/doc/doc-test.py, its build stage): the host's
  # and armhf's builds from scratch, so labelled armhf too.
  if(NOT CMAKE_CROSSCOMPILING)
    add_test(NAME doc.blocks-build
      COMMAND /usr/bin/python3 ${PROJECT_SOURCE_DIR}/tests/doc/doc-test.py --stage build
        --source ${PROJECT_SOURCE_DIR} --build ${PROJECT_BINARY_DIR}
        --work ${PROJECT_BINARY_DIR}/doc-blocks-build ${PROJECT_SOURCE_DIR}/README.md)
    set_tests_properties(doc.blocks-build PROPERTIES LABELS "package;armhf;doc" TIMEOUT 2400)
  endif()
endif()

# The checks of the sources. A missing tool fails its check, naming the
# command that installs it.
if(BOARDRT_SOURCE_CHECKS)
  add_test(NAME check.shellcheck COMMAND ${PROJECT_SOURCE_DIR}/scripts/lint-shell.sh)
  add_test(NAME check.clang-format COMMAND ${PROJECT_SOURCE_DIR}/scripts/check-format.sh)
  set_tests_properties(check.shellcheck check.clang-format PROPERTIES
    TIMEOUT ${BOARDRT_TEST_TIMEOUT} LABELS lint)
  # The product code as this build compiles it (compile_commands.json).
  add_test(NAME check.clang-tidy
    COMMAND ${PROJECT_SOURCE_DIR}/scripts/check-tidy.sh ${PROJECT_BINARY_DIR})
  set_tests_properties(check.clang-tidy PROPERTIES TIMEOUT 1200 LABELS tidy)
endif()
