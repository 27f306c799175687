# SPDX-License-Identifier: MIT
# Parts of the build that need something beyond a compiler and CMake (the
# tests need GoogleTest, the benchmarks Google Benchmark). Each has a setting
# of ON, OFF or AUTO:
#   AUTO  (the default when boardrt is the top-level project) builds the part
#         when what it needs is found, and otherwise says in one configure
#         line that it is left out and what would bring it in;
#   ON    builds it, and stops the configure when what it needs is missing;
#   OFF   (the default in a project that adds boardrt as a subproject)
#         leaves it out.
# Any of CMake's true or false words works for ON and OFF.

# boardrt_optional_part(NAME HELP): the cache setting NAME.
function(boardrt_optional_part name help)
  if(PROJECT_IS_TOP_LEVEL)
    set(default AUTO)
  else()
    set(default OFF)
  endif()
  set(${name} ${default} CACHE STRING "${help}: ON, OFF or AUTO (built when what it needs is found)")
  set_property(CACHE ${name} PROPERTY STRINGS AUTO ON OFF)
endfunction()

# boardrt_resolve_part(NAME FOUND PART NEEDS HINT): sets NAME, in the
# caller's scope only, to ON or OFF by the rule above. FOUND is the name of a
# variable that is true when what the part needs was found; PART and NEEDS
# name them in the messages, HINT says how to get what is missing.
function(boardrt_resolve_part name found part needs hint)
  string(TOUPPER "${${name}}" value)
  if(value STREQUAL "AUTO")
    if(${found})
      set(${name} ON PARENT_SCOPE)
    else()
      message(STATUS "${needs} not found: ${part} left out (${hint})")
      set(${name} OFF PARENT_SCOPE)
    endif()
  elseif(${name})
    if(NOT ${found})
      message(FATAL_ERROR "-D${name}=${${name}} asks for ${part}, but ${needs} was not found "
        "(${hint}); -D${name}=OFF leaves them out")
    endif()
    set(${name} ON PARENT_SCOPE)
  else()
    set(${name} OFF PARENT_SCOPE)
  endif()
endfunction()
