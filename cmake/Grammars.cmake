# The tree-sitter runtime (Debian's libtree-sitter-dev) and the five grammars
# whose generated C parsers scripts/setup-grammars unpacks into a cache folder
# outside the source tree. The grammars become one loadable module,
# liborvek-grammars.so, beside the console program: their 4.5 MB of parse
# tables and their thousands of relocated pointers cost every start of a
# program that links them, while only parsing a changed source file needs
# them. The programs load it on first use (intel/grammar_module.cpp).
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
  set_target_properties(orvek_grammar_${name} PROPERTIES C_STANDARD 11 POSITION_INDEPENDENT_CODE ON
    C_VISIBILITY_PRESET hidden)
  # The programs export the grammars' own entry point names and load the
  # module from them; the module's must differ, or its parser's reference to
  # its own entry point would bind to the program's.
  target_compile_definitions(orvek_grammar_${name} PRIVATE tree_sitter_${name}=orvek_grammar_${name})
  # Generated third-party code: its warnings are not ours to fix.
  target_compile_options(orvek_grammar_${name} PRIVATE -w -O2)
  list(APPEND _grammar_objects $<TARGET_OBJECTS:orvek_grammar_${name}>)
endforeach()

# The grammars need only the C library (their scanners allocate with malloc):
# the runtime, and its state, stay the program's alone.
set(_grammar_exports "${CMAKE_CURRENT_LIST_DIR}/grammar-module-exports.map")
add_library(orvek_grammars_module MODULE ${_grammar_objects})
set_target_properties(orvek_grammars_module PROPERTIES OUTPUT_NAME orvek-grammars
  LIBRARY_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/console"
  LINK_DEPENDS "${_grammar_exports}")
target_link_options(orvek_grammars_module PRIVATE "LINKER:--version-script=${_grammar_exports}"
  LINKER:--no-undefined)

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
    "LINKER:--undefined=tree_sitter_python")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${ORVEK_EXPORTS_FILE}")
  if(ORVEK_TESTS)
    add_test(NAME ${target}_exports
      COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${target}> -DSANITIZED=${ORVEK_SANITIZE}
              -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/CheckExports.cmake)
  endif()
endfunction()
