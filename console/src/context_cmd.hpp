#pragma once
// `orvek-ziru context`: a context pack around one file or a query, printed as
// a summary for a person or as markdown for a model prompt.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "intel/context.hpp"

namespace orvek::console {

inline constexpr std::uint64_t kDefaultContextBudget = 8000;

struct ContextArgs {
  std::optional<std::string> target;  // a file, or for a query the folder to search
  std::optional<std::string> query;
  std::uint64_t budget = kDefaultContextBudget;  // tokens, never 0
  bool prompt = false;                           // markdown for a model prompt instead of a summary
  bool operator==(const ContextArgs&) const = default;
};

// Never fails: unknown options become the target (when none was taken) or are ignored.
ContextArgs parse_context_args(const std::vector<std::string>& args);

// Digits only, optionally after one "+", fitting in 64 bits.
std::optional<std::uint64_t> parse_budget_number(std::string_view text);

// The two usage lines printed when neither a file nor a query was given.
void print_context_usage(std::ostream& err);

// The code fence language of an indexed language name ("" when none fits).
std::string_view fence_language(std::string_view language);

// Prints the pack; in prompt form each included file is read again from
// `root` and shown whole in a fenced block.
void render_context_pack(const std::filesystem::path& root, const intel::ContextPack& pack, bool prompt,
                         std::ostream& out);

// The exit code: 2 after the usage lines on `err` when neither a file nor a
// query was given, else 0. Only the current folder and the index build fail.
Result<int> context_command(const ContextArgs& args, std::ostream& out, std::ostream& err);

}  // namespace orvek::console
