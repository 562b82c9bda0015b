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
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
  endforeach()
endfunction()
