#pragma once
// `orvek-ziru context`: the arguments of a context pack request.
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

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

}  // namespace orvek::console
