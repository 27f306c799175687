# SPDX-License-Identifier: MIT
# Cross build for the ARMv7 board (32-bit ARM, hard-float ABI), with Debian's
# arm-linux-gnueabihf compilers.
#
# Test programs run on this machine under the user-mode emulator
# qemu-arm-static; CTest and GoogleTest's test discovery call it through
# CMAKE_CROSSCOMPILING_EMULATOR. The `-L` prefix lets it run dynamically
# linked programs too (the armhf preset links statically).
#
# This file only describes the toolchain (CMake reads it again for every
# try-compile): where GoogleTest for armhf comes from is the test tree's
# business (tests/CMakeLists.txt).

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR armv7l)

set(BOARDRT_TARGET_TRIPLE arm-linux-gnueabihf)
set(CMAKE_C_COMPILER ${BOARDRT_TARGET_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${BOARDRT_TARGET_TRIPLE}-g++)

# The board is a Cortex-A9 class ARMv7-A with VFPv3-D16 (Debian's armhf
# baseline), Thumb-2 code by default.
set(CMAKE_C_FLAGS_INIT "-march=armv7-a -mfpu=vfpv3-d16 -mfloat-abi=hard")
set(CMAKE_CXX_FLAGS_INIT "-march=armv7-a -mfpu=vfpv3-d16 -mfloat-abi=hard")

find_program(BOARDRT_QEMU_ARM qemu-arm-static)
if(BOARDRT_QEMU_ARM)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${BOARDRT_QEMU_ARM} -L /usr/${BOARDRT_TARGET_TRIPLE})
endif()

# The prefixes a build names (CMAKE_PREFIX_PATH, e.g. an armhf install of
# boardrt) are roots too, so find_package finds what was installed there.
set(CMAKE_FIND_ROOT_PATH /usr/${BOARDRT_TARGET_TRIPLE} ${CMAKE_PREFIX_PATH})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
