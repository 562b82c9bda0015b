# Every test's own waits have deadlines of their own; the CTest timeout is
# only the last guard against a hang. It is generous because the longest
# tests (a whole standard library parsed twice, LibreOffice round trips)
# take minutes under the sanitizers on a small machine that is busy.
set(ORVEK_TEST_TIMEOUT 1200)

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
    target_compile_definitions(${target} PRIVATE
      ORVEK_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
      ORVEK_FIXTURES_DIR="${CMAKE_SOURCE_DIR}/../shared/fixtures")
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT ${ORVEK_TEST_TIMEOUT})
  endforeach()
endfunction()

# Each test function of a Qt Test program becomes a CTest test of its own,
# named <class>.<function>, as the program lists them after every build: the
# functions then run side by side, and a slow or failing one is named alone.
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
