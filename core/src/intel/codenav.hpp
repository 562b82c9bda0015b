#pragma once
// Navigation by symbol over the live project files: where a name is defined,
// every line using it as a whole word, one file's outline, and a whole-word
// rename across the project. Also the agent-facing answer texts.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "intel/symbols.hpp"

namespace orvek::intel {

inline constexpr std::uint64_t kReferenceReadLimit = 2'000'000;
inline constexpr std::uint64_t kDefinitionReadLimit = 1'500'000;
// The largest file the outline reads.
inline constexpr std::uint64_t kOutlineReadLimit = 16'000'000;
inline constexpr std::size_t kReferenceLimit = 200;
inline constexpr std::size_t kReferenceTextChars = 200;

struct SymbolDefinition {
  std::string file;  // displayed path: relative to the searched folder, "/" separators
  std::string kind;  // display name, e.g. "function", "type"
  std::string signature;
  std::uint64_t line = 0;
  bool operator==(const SymbolDefinition&) const = default;
};

struct SymbolReference {
  std::string file;
  std::string text;  // the trimmed line, at most 200 characters
  std::uint64_t line = 0;
  bool operator==(const SymbolReference&) const = default;
};

struct RenameReport {
  std::vector<std::string> files;  // rewritten files, in walk order
  std::uint64_t files_changed = 0;
  std::uint64_t occurrences = 0;
};

// "function", "method", ..., "type" for TypeAlias, "macro".
std::string_view symbol_kind_display(SymbolKind kind);

// Byte offsets of every whole-word occurrence of `word` (neighbours are not
// Unicode letters, digits or '_'); occurrences never overlap.
std::vector<std::size_t> word_occurrences(std::string_view text, std::string_view word);
std::pair<std::string, std::size_t> replace_whole_words(std::string_view text, std::string_view word,
                                                        std::string_view replacement);

Result<std::vector<SymbolDefinition>> find_definitions(const std::filesystem::path& root, std::string_view name);
Result<std::vector<SymbolReference>> find_references(const std::filesystem::path& root, std::string_view name,
                                                     std::size_t limit);
// Only files inside the project (its working tree) or a linked repository,
// and never inside the state folder.
Result<std::vector<Symbol>> outline_file(const std::filesystem::path& root, const std::filesystem::path& path);
// Every file is replaced atomically. When a write fails, the error names the
// files that were already rewritten.
using FileWriter = std::function<Status(const std::filesystem::path&, std::string_view)>;
Result<RenameReport> rename_symbol_tool(const std::filesystem::path& root, std::string_view old_name,
                                        std::string_view new_name, const FileWriter& write = {});

// The agent-facing answers (before the dispatcher's output cap, which applies
// to all but the rename answer).
std::string definition_answer(std::string_view name, const Result<std::vector<SymbolDefinition>>& result);
std::string references_answer(std::string_view name, const Result<std::vector<SymbolReference>>& result);
std::string outline_answer(std::string_view path, const Result<std::vector<Symbol>>& result);
// The files a rename of `old_name` would rewrite: those of the walk with a
// whole-word occurrence, in walk order (none for a blank name).
Result<std::vector<std::filesystem::path>> rename_targets(const std::filesystem::path& root, std::string_view old_name);

// Checks the arguments first: blank `old` or `new` answers the error without touching anything.
std::string rename_symbol_answer(const std::filesystem::path& root, std::string_view old_name,
                                 std::string_view new_name);

}  // namespace orvek::intel
