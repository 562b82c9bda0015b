# Areas of the core as layered static libraries (see core/CMakeLists.txt).
#
#   orvek_area(<name> [DEPENDS <area>...] [LIBS <lib>...] [PRIVATE_LIBS <lib>...])
#
# builds core/src/<name>/*.cpp into orvek_<name>, linked PUBLIC to the
# libraries of the areas it depends on (which must be declared before it) and
# to LIBS, PRIVATE to PRIVATE_LIBS. orvek_finish_areas() then adds the
# umbrella target orvek_core that the programs, tests and benchmarks link, and
# the test that checks every #include against the declared dependencies and
# the front ends' rows in check_layers.py.

set(ORVEK_AREAS_DIR "${CMAKE_CURRENT_LIST_DIR}")

function(orvek_area name)
  cmake_parse_arguments(PARSE_ARGV 1 AREA "" "" "DEPENDS;LIBS;PRIVATE_LIBS")
  set(dir "${CMAKE_CURRENT_SOURCE_DIR}/src/${name}")
  if(NOT IS_DIRECTORY "${dir}")
    message(FATAL_ERROR "orvek_area(${name}): no folder ${dir}")
  endif()
  foreach(dep IN LISTS AREA_DEPENDS)
    if(NOT TARGET orvek_${dep})
      message(FATAL_ERROR "orvek_area(${name}): '${dep}' must be declared before the areas that use it")
    endif()
  endforeach()
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${dir}/*.cpp")
  set(target orvek_${name})
  if(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}/src")
    list(TRANSFORM AREA_DEPENDS PREPEND orvek_ OUTPUT_VARIABLE dep_targets)
    target_link_libraries(${target} PUBLIC ${dep_targets} ${AREA_LIBS} PRIVATE ${AREA_PRIVATE_LIBS})
  else()
    # An area of headers only.
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE "${CMAKE_CURRENT_SOURCE_DIR}/src")
    list(TRANSFORM AREA_DEPENDS PREPEND orvek_ OUTPUT_VARIABLE dep_targets)
    target_link_libraries(${target} INTERFACE ${dep_targets} ${AREA_LIBS} ${AREA_PRIVATE_LIBS})
  endif()
  set_property(GLOBAL APPEND PROPERTY ORVEK_AREA_NAMES ${name})
  list(JOIN AREA_DEPENDS " " deps_text)
  set_property(GLOBAL APPEND PROPERTY ORVEK_AREA_LINES "${name}: ${deps_text}")
endfunction()

function(orvek_finish_areas)
  get_property(names GLOBAL PROPERTY ORVEK_AREA_NAMES)
  get_property(lines GLOBAL PROPERTY ORVEK_AREA_LINES)
  list(TRANSFORM names PREPEND orvek_ OUTPUT_VARIABLE targets)
  add_library(orvek_core INTERFACE)
  target_link_libraries(orvek_core INTERFACE ${targets})
  list(JOIN lines "\n" text)
  set(areas_file "${CMAKE_BINARY_DIR}/orvek_areas.txt")
  file(CONFIGURE OUTPUT "${areas_file}" CONTENT "${text}\n")
  if(ORVEK_TESTS)
    find_package(Python3 REQUIRED COMPONENTS Interpreter)
    add_test(NAME core_layering
      COMMAND Python3::Interpreter "${ORVEK_AREAS_DIR}/check_layers.py" "${areas_file}" "${PROJECT_SOURCE_DIR}")
    add_test(NAME core_layering_check_catches_stray_includes
      COMMAND Python3::Interpreter "${ORVEK_AREAS_DIR}/check_layers_test.py")
  endif()
endfunction()
