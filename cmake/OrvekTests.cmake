# Every test's own waits have deadlines of their own; the CTest timeout is
# only the last guard against a hang. It is generous because the longest
# tests (a whole standard library parsed twice, LibreOffice round trips)
# take minutes under the sanitizers on a small machine that is busy.
set(ORVEK_TEST_TIMEOUT 1200)

# A GoogleTest program runs as one process: started once per test case, the
# sanitizer builds spent four fifths of the suite's time starting processes.
# A program that takes long runs as a few shards side by side instead, so the
# whole suite is not left waiting for it. The figures are the seconds a
# program's tests took together under the sanitizers in a whole-suite run on
# eight cores; a program gets a shard per half minute of them, so that no
# shard holds up the end of the suite, and CTest starts the longest first.
# A program not listed runs whole. A figure that is off costs only speed.
set(ORVEK_TEST_SECONDS
  core_motion_tests=196 core_documents_tests=178 console_session_tests=165 core_intel_tests=133
  core_tools_tests=109 core_connectors_tests=93 core_agent_tests=82 core_provider_tests=72
  console_commands_tests=64 core_host_tests=55 core_speech_tests=34 desktop_app_tests=23
  core_process_tests=22 core_net_tests=18)
set(ORVEK_SHARD_SECONDS 30)

# Registers the GoogleTest program `target` with CTest as described above. A
# failure shows the program's output, which names the failing test, and a hang
# ends with the "[ RUN ]" line of the test that hung. Each program carries its
# own name as a label (ctest -L core_intel_tests); for one test or one suite,
# run the program itself with --gtest_filter.
function(orvek_add_gtest target)
  # The programs start faster without position-independent code: a PIE under
  # the sanitizers spends most of its start in millions of relocations.
  target_link_options(${target} PRIVATE -no-pie)
  set(seconds 0)
  foreach(entry IN LISTS ORVEK_TEST_SECONDS)
    if(entry MATCHES "^${target}=([0-9]+)$")
      set(seconds ${CMAKE_MATCH_1})
    endif()
  endforeach()
  math(EXPR shards "(${seconds} + ${ORVEK_SHARD_SECONDS} - 1) / ${ORVEK_SHARD_SECONDS}")
  if(shards LESS 2)
    add_test(NAME ${target} COMMAND ${target})
    set_tests_properties(${target} PROPERTIES TIMEOUT ${ORVEK_TEST_TIMEOUT} LABELS ${target} COST ${seconds})
    return()
  endif()
  math(EXPR cost "${seconds} / ${shards}")
  math(EXPR last "${shards} - 1")
  foreach(index RANGE ${last})
    math(EXPR number "${index} + 1")
    set(name "${target}[${number}/${shards}]")
    add_test(NAME ${name} COMMAND ${target})
    set_tests_properties(${name} PROPERTIES TIMEOUT ${ORVEK_TEST_TIMEOUT} LABELS ${target} COST ${cost}
      ENVIRONMENT "GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${index}")
  endforeach()
endfunction()

# Every folder under <prefix>/tests becomes one GoogleTest program, so a new
# area of tests needs no edit here: drop *_test.cpp files into a folder.
function(orvek_add_test_areas prefix tests_root)
  file(GLOB areas LIST_DIRECTORIES true RELATIVE ${tests_root} ${tests_root}/*)
  foreach(area IN LISTS areas)
    if(NOT IS_DIRECTORY ${tests_root}/${area})
      continue()
    endif()
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${tests_root}/${area}/*_test.cpp)
    if(NOT sources)
      continue()
    endif()
    set(target ${prefix}_${area}_tests)
    add_executable(${target} ${sources})
    target_link_libraries(${target} PRIVATE ${ARGN} orvek_core orvek_test_support GTest::gmock_main GTest::gtest)
    target_compile_definitions(${target} PRIVATE ORVEK_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
    orvek_add_gtest(${target})
  endforeach()
endfunction()

# Each test function of a Qt Test program becomes a CTest test of its own,
# named <class>.<function>, as the program lists them after every build. Each
# window test wants a process of its own (one application object, its own
# settings and environment), and they are slow enough that running them side
# by side pays for the starts.
function(orvek_discover_qt_tests target class)
  set(list_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_functions.cmake")
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_include.cmake")
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -D "PROGRAM=$<TARGET_FILE:${target}>" -D "CLASS=${class}"
            -D "TIMEOUT=${ORVEK_TEST_TIMEOUT}" -D "OUT=${list_file}"
            -P "${PROJECT_SOURCE_DIR}/cmake/QtTestList.cmake"
    BYPRODUCTS "${list_file}"
    VERBATIM)
  file(WRITE "${include_file}"
    "if(EXISTS \"${list_file}\")\n  include(\"${list_file}\")\nelse()\n"
    "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()
