#pragma once
// The five tree-sitter grammars live in a module of their own,
// liborvek-grammars.so, loaded when a source file is first parsed: linked
// into the program, their parse tables and relocated pointers were paid for
// at every start, `--version` included. The program's exported
// tree_sitter_rust(), tree_sitter_typescript(), tree_sitter_tsx(),
// tree_sitter_javascript() and tree_sitter_python() return the module's
// languages, or nullptr when it cannot be loaded; the symbol extractors then
// fall back to the keyword scanners.
#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "platform/shared_library.hpp"

struct TSLanguage;

extern "C" {
const TSLanguage* tree_sitter_rust(void);
const TSLanguage* tree_sitter_typescript(void);
const TSLanguage* tree_sitter_tsx(void);
const TSLanguage* tree_sitter_javascript(void);
const TSLanguage* tree_sitter_python(void);
}

namespace orvek::intel {

// The module's file name.
inline constexpr const char* kGrammarModuleFile = "liborvek-grammars.so";

// Where the module is looked for, in order: beside the running program, then
// where the build put it (so programs and tests run from anywhere in the
// build tree find it).
std::vector<std::filesystem::path> grammar_module_candidates();

// The absolute path the build wrote the module to.
const char* grammar_module_build_path();

struct GrammarModule {
  platform::SharedLibrary library;
  std::filesystem::path path;
  // In the order of intel::Grammar: Rust, TypeScript, Tsx, JavaScript, Python.
  std::array<const TSLanguage*, 5> languages{};
};

// Loads the first candidate that loads and asks it for each language; a
// language its module lacks stays nullptr. The error names every candidate
// tried and why it failed.
Result<GrammarModule> load_grammar_module(const std::vector<std::filesystem::path>& candidates);

// The module found through grammar_module_candidates(), loaded once for the
// life of the process on first call (thread-safe); an error when none loads.
const Result<GrammarModule>& grammar_module();

}  // namespace orvek::intel
