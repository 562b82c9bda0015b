# The tree-sitter runtime (Debian's libtree-sitter-dev) and the five grammars
# whose generated C parsers scripts/setup-grammars unpacks into a cache folder
# outside the source tree. They become one static library, orvek_grammars.
set(ORVEK_GRAMMAR_SET "rust-0.23.3_python-0.23.6_javascript-0.23.1_typescript-0.23.2")
# Same default as scripts/setup-grammars.
if(DEFINED ENV{ORVEK_GRAMMAR_DIR} AND NOT "$ENV{ORVEK_GRAMMAR_DIR}" STREQUAL "")
  set(_grammar_default "$ENV{ORVEK_GRAMMAR_DIR}")
else()
  set(_home "$ENV{HOME}")
  if(_home STREQUAL "")
    set(_home "/root")
  endif()
  set(_grammar_default "${_home}/.cache/orvek-ziru/grammars/${ORVEK_GRAMMAR_SET}")
endif()
set(ORVEK_GRAMMAR_DIR "${_grammar_default}" CACHE PATH "Unpacked tree-sitter grammar sources")

pkg_check_modules(TREESITTER REQUIRED IMPORTED_TARGET tree-sitter)
orvek_prefer_static_archive(PkgConfig::TREESITTER tree-sitter)

# grammar name -> folder holding its src/parser.c and src/scanner.c
set(_grammars
  "rust|${ORVEK_GRAMMAR_DIR}/tree-sitter-rust"
  "python|${ORVEK_GRAMMAR_DIR}/tree-sitter-python"
  "javascript|${ORVEK_GRAMMAR_DIR}/tree-sitter-javascript"
  "typescript|${ORVEK_GRAMMAR_DIR}/tree-sitter-typescript/typescript"
  "tsx|${ORVEK_GRAMMAR_DIR}/tree-sitter-typescript/tsx")

set(_grammar_objects)
foreach(entry IN LISTS _grammars)
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 name)
  list(GET parts 1 dir)
  if(NOT EXISTS "${dir}/src/parser.c")
    message(FATAL_ERROR "tree-sitter grammar '${name}' not found in ${dir}; run scripts/setup "
                        "(or scripts/setup-grammars), or set ORVEK_GRAMMAR_DIR")
  endif()
  set(sources "${dir}/src/parser.c")
  if(EXISTS "${dir}/src/scanner.c")
    list(APPEND sources "${dir}/src/scanner.c")
  endif()
  # Each grammar brings its own tree_sitter/parser.h, so each gets its own include path.
  add_library(orvek_grammar_${name} OBJECT ${sources})
  target_include_directories(orvek_grammar_${name} PRIVATE "${dir}/src")
  set_target_properties(orvek_grammar_${name} PROPERTIES C_STANDARD 11 POSITION_INDEPENDENT_CODE ON)
  # Generated third-party code: its warnings are not ours to fix.
  target_compile_options(orvek_grammar_${name} PRIVATE -w -O2)
  list(APPEND _grammar_objects $<TARGET_OBJECTS:orvek_grammar_${name}>)
endforeach()

add_library(orvek_grammars STATIC ${_grammar_objects})
target_link_libraries(orvek_grammars PUBLIC PkgConfig::TREESITTER)

# Programs export the five grammar entry points and nothing else.
set(ORVEK_EXPORTS_FILE "${CMAKE_CURRENT_LIST_DIR}/program-exports.map")
function(orvek_program_exports target)
  target_link_options(${target} PRIVATE
    "LINKER:--version-script=${ORVEK_EXPORTS_FILE}"
    "LINKER:--export-dynamic-symbol=tree_sitter_*"
    "LINKER:--undefined=tree_sitter_rust"
    "LINKER:--undefined=tree_sitter_typescript"
    "LINKER:--undefined=tree_sitter_tsx"
    "LINKER:--undefined=tree_sitter_javascript"
    "LINKER:--undefined=tree_sitter_python"
    # The C++ runtime goes into the program: start-up then maps only libc.
    -static-libstdc++ -static-libgcc)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${ORVEK_EXPORTS_FILE}")
  if(ORVEK_TESTS)
    add_test(NAME ${target}_exports
      COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${target}> -DSANITIZED=${ORVEK_SANITIZE}
              -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/CheckExports.cmake)
  endif()
endfunction()
