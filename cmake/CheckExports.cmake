# Run as `cmake -DPROGRAM=... -DSANITIZED=ON|OFF -P CheckExports.cmake`.
# Fails unless the program's dynamic symbol table defines exactly the five
# tree-sitter grammar entry points. Two kinds of entries are not the program's
# own exports and are let through: copies of a shared library's data that the
# linker places in the program (copy relocations, shown with the library's
# symbol version "name@VERSION"), and in sanitizer builds the sanitizer
# runtime's own variables (__asan_*, __ubsan_*).
set(expected tree_sitter_javascript tree_sitter_python tree_sitter_rust tree_sitter_tsx tree_sitter_typescript)
find_program(NM nm REQUIRED)
execute_process(COMMAND ${NM} -D --defined-only "${PROGRAM}"
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${PROGRAM}: ${err}")
endif()
string(REPLACE "\n" ";" lines "${out}")
set(found)
set(unexpected)
foreach(line IN LISTS lines)
  string(STRIP "${line}" line)
  if(line STREQUAL "")
    continue()
  endif()
  string(REGEX REPLACE "^[0-9a-fA-F]* *[A-Za-z] +" "" name "${line}")
  if(name MATCHES "@")
    continue()
  endif()
  if(SANITIZED AND name MATCHES "^__(asan|ubsan|lsan)_")
    continue()
  endif()
  list(FIND expected "${name}" index)
  if(index EQUAL -1)
    list(APPEND unexpected "${name}")
  else()
    list(APPEND found "${name}")
  endif()
endforeach()
list(SORT found)
if(unexpected)
  message(FATAL_ERROR "${PROGRAM} exports symbols beyond the grammar entry points: ${unexpected}")
endif()
if(NOT found STREQUAL expected)
  message(FATAL_ERROR "${PROGRAM} exports ${found}; expected ${expected}")
endif()
message(STATUS "${PROGRAM} exports exactly: ${found}")
