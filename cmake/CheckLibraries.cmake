# Run as `cmake -DPROGRAM=... -DSANITIZED=ON|OFF -P CheckLibraries.cmake`.
# Every start of the console program maps and relocates each shared library
# it is linked with, `--version` included; the rest (the zip library, the
# maths library) are loaded when first used. Fails when the program takes a
# function or object from any library but the C library and its loader, or,
# outside sanitizer builds (whose runtime brings libraries of its own), when
# it is linked with any other library at all.
cmake_minimum_required(VERSION 3.25)
set(allowed "libc.so.6" "ld-linux-x86-64.so.2")
find_program(READELF readelf REQUIRED)
execute_process(COMMAND ${READELF} -d -V "${PROGRAM}"
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "readelf failed on ${PROGRAM}: ${err}")
endif()
# "(NEEDED)  Shared library: [libc.so.6]" for each library linked with;
# "File: libc.so.6  Cnt: 3" for each one the program takes versioned symbols from.
string(REGEX MATCHALL "Shared library: \\[[^]]+\\]" needed_lines "${out}")
string(REGEX MATCHALL "File: [^ \t\n]+" used_lines "${out}")
set(needed)
foreach(line IN LISTS needed_lines)
  string(REGEX REPLACE "Shared library: \\[([^]]+)\\]" "\\1" name "${line}")
  list(APPEND needed "${name}")
endforeach()
set(used)
foreach(line IN LISTS used_lines)
  string(REGEX REPLACE "File: " "" name "${line}")
  list(APPEND used "${name}")
endforeach()
if(NOT needed)
  message(FATAL_ERROR "${PROGRAM} lists no libraries at all; readelf's output was not understood")
endif()
set(unexpected)
foreach(name IN LISTS used)
  if(NOT name IN_LIST allowed)
    list(APPEND unexpected "${name}")
  endif()
endforeach()
if(NOT SANITIZED)
  foreach(name IN LISTS needed)
    if(NOT name IN_LIST allowed AND NOT name IN_LIST unexpected)
      list(APPEND unexpected "${name}")
    endif()
  endforeach()
endif()
if(unexpected)
  message(FATAL_ERROR "${PROGRAM} is linked with ${unexpected} (allowed: ${allowed}); a library only "
                      "some commands use is loaded when first used (see console/src/math_on_demand.cpp)")
endif()
message(STATUS "${PROGRAM} is linked with: ${needed}")
