#include "intel/grammar_module.hpp"

#include "platform/program_search.hpp"

namespace orvek::intel {
namespace {

// The module's entry points, renamed at its build so they cannot bind to the
// program's own functions of the grammars' names.
constexpr const char* kEntryPoints[] = {"orvek_grammar_rust", "orvek_grammar_typescript", "orvek_grammar_tsx",
                                        "orvek_grammar_javascript", "orvek_grammar_python"};

using LanguageFunction = const TSLanguage* (*)();

}  // namespace

std::vector<std::filesystem::path> grammar_module_candidates() {
  std::vector<std::filesystem::path> out;
  if (auto dir = platform::own_executable_dir()) out.push_back(*dir / kGrammarModuleFile);
  std::filesystem::path built = grammar_module_build_path();
  if (!built.empty() && (out.empty() || out.front() != built)) out.push_back(std::move(built));
  return out;
}

Result<GrammarModule> load_grammar_module(const std::vector<std::filesystem::path>& candidates) {
  std::string reasons;
  for (const auto& path : candidates) {
    auto library = platform::SharedLibrary::open(path.string());
    if (!library.ok()) {
      reasons += (reasons.empty() ? "" : "; ") + library.error();
      continue;
    }
    GrammarModule module{std::move(library.value()), path, {}};
    for (std::size_t i = 0; i < module.languages.size(); ++i) {
      auto address = module.library.symbol(kEntryPoints[i]);
      if (address.ok()) module.languages[i] = reinterpret_cast<LanguageFunction>(address.value())();
    }
    return module;
  }
  if (reasons.empty()) reasons = "nowhere to look";
  return make_error("the tree-sitter grammars could not be loaded: " + reasons);
}

const Result<GrammarModule>& grammar_module() {
  // Never unloaded: parsers on any thread may hold its languages until the
  // process ends, static destructors included.
  static const Result<GrammarModule>* loaded = new Result<GrammarModule>(load_grammar_module(grammar_module_candidates()));
  return *loaded;
}

}  // namespace orvek::intel

namespace {
const TSLanguage* language_at(std::size_t index) {
  const auto& module = orvek::intel::grammar_module();
  return module.ok() ? module->languages[index] : nullptr;
}
}  // namespace

// The programs export these five under the grammars' own names (see
// cmake/program-exports.map), as each grammar's generated parser names its
// entry point.
extern "C" {
const TSLanguage* tree_sitter_rust(void) { return language_at(0); }
const TSLanguage* tree_sitter_typescript(void) { return language_at(1); }
const TSLanguage* tree_sitter_tsx(void) { return language_at(2); }
const TSLanguage* tree_sitter_javascript(void) { return language_at(3); }
const TSLanguage* tree_sitter_python(void) { return language_at(4); }
}
