# Common compile settings for every target of the project.
#
# The target board is 32-bit ARM, where `char` is unsigned. The host build
# uses the same signedness so that every byte-level result is identical on
# both machines; it is a PUBLIC option of the libraries, so applications
# built on the runtime get it as well.

add_library(boardrt_options INTERFACE)
target_compile_options(boardrt_options INTERFACE
  -funsigned-char
  -Wall -Wextra
  $<$<BOOL:${BOARDRT_WERROR}>:-Werror>)

if(BOARDRT_SANITIZE)
  target_compile_options(boardrt_options INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(boardrt_options INTERFACE -fsanitize=address,undefined)
endif()

if(BOARDRT_STATIC)
  target_link_options(boardrt_options INTERFACE -static)
endif()

# boardrt_library(NAME SOURCES...): one static library per subsystem, its
# folder on the include path of everyone who links it.
function(boardrt_library name)
  add_library(${name} STATIC ${ARGN})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC boardrt_options)
endfunction()
