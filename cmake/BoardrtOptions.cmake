# SPDX-License-Identifier: MIT
# Compile settings: what a program that links boardrt must share with it,
# and what applies to this project's own targets only.
#
# The target board is 32-bit ARM, where `char` is unsigned. The libraries
# are built with unsigned `char` on every machine, so that every byte-level
# result is the same on the host; a program that links them must agree, so
# -funsigned-char is the one usage requirement (boardrt_options, linked
# PUBLIC by every library).
#
# Warnings, the sanitizers, the fuzzer's instrumentation and -static are
# this project's own settings: they are directory options of this source
# tree, so they reach the project's libraries, tests and programs but never
# a program that links boardrt. Warnings are errors where the build says so
# with CMake's own CMAKE_COMPILE_WARNING_AS_ERROR (the presets ci, release,
# sanitize and armhf do).

include(GNUInstallDirs)

add_library(boardrt_options INTERFACE)
add_library(boardrt::options ALIAS boardrt_options)
target_compile_options(boardrt_options INTERFACE -funsigned-char)

add_compile_options(-Wall -Wextra)

if(BOARDRT_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
    -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# The fuzz build: every library carries the fuzzer's coverage
# instrumentation and the sanitizers; only the fuzz targets link libFuzzer
# itself (-fsanitize=fuzzer, tests/fuzz).
if(BOARDRT_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "BOARDRT_FUZZ needs clang (the fuzz preset uses clang++-14; "
      "scripts/bootstrap.sh fuzz installs it)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined
    -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

if(BOARDRT_STATIC)
  add_link_options(-static)
endif()

# boardrt_library(NAME SOURCES... [HEADERS HEADER...] [BASE_DIRS DIR...]):
# one static library per subsystem, with the alias boardrt::SHORT (NAME
# without its boardrt_ prefix). HEADERS are the headers an application
# includes, as <boardrt/...> from the folder's include/ (or BASE_DIRS): the
# library's HEADERS file set, which puts them on the include path of the
# library and its users and is what gets installed. The folder itself, with
# the private headers, is on this library's own include path only.
function(boardrt_library name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "" "HEADERS;BASE_DIRS")
  add_library(${name} STATIC ${ARG_UNPARSED_ARGUMENTS})
  string(REGEX REPLACE "^boardrt_" "" short ${name})
  add_library(boardrt::${short} ALIAS ${name})
  if(ARG_HEADERS)
    if(NOT ARG_BASE_DIRS)
      set(ARG_BASE_DIRS ${CMAKE_CURRENT_SOURCE_DIR}/include)
    endif()
    target_sources(${name} PUBLIC FILE_SET HEADERS BASE_DIRS ${ARG_BASE_DIRS}
      FILES ${ARG_HEADERS})
  endif()
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC boardrt_options)
endfunction()
