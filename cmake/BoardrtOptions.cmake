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
# Warnings, -Werror, the sanitizers and -static are this project's own
# settings: they are directory options of this source tree, so they reach
# the project's libraries, tests and programs but never a program that
# links boardrt.

include(GNUInstallDirs)

add_library(boardrt_options INTERFACE)
add_library(boardrt::options ALIAS boardrt_options)
target_compile_options(boardrt_options INTERFACE -funsigned-char)

add_compile_options(-Wall -Wextra $<$<BOOL:${BOARDRT_WERROR}>:-Werror>)

if(BOARDRT_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
    -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

if(BOARDRT_STATIC)
  add_link_options(-static)
endif()

# boardrt_library(NAME SOURCES...): one static library per subsystem, with
# the alias boardrt::SHORT (NAME without its boardrt_ prefix). The headers an
# application includes live in the folder's include/ (as <boardrt/...>);
# the folder itself, with the private headers, is on this library's own
# include path only.
function(boardrt_library name)
  add_library(${name} STATIC ${ARGN})
  string(REGEX REPLACE "^boardrt_" "" short ${name})
  add_library(boardrt::${short} ALIAS ${name})
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/include)
    target_include_directories(${name}
      PUBLIC $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}/include>
             $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>
      PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  else()
    target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  target_link_libraries(${name} PUBLIC boardrt_options)
endfunction()
