#pragma once
// `orvek-ziru ask "<question>" [path]`: one model request that answers a
// question about the codebase from a budget-bounded set of its files.
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "intel/context.hpp"
#include "provider/one_shot.hpp"

namespace orvek::console {

struct AskArgs {
  std::string question;
  std::optional<std::string> path;
  std::optional<std::uint64_t> budget;
  std::optional<std::uint64_t> max_tokens;
  std::optional<std::string> model;
  bool dry_run = false;
};

inline constexpr std::string_view kAskUsage =
    "Usage: orvek-ziru ask \"<question>\" [path] [--budget N] [--model NAME] [--max-tokens N] [--dry-run]";

inline constexpr std::string_view kAskSystemPrompt =
    "You are Orvek Ziru, a precise coding assistant. Answer questions about the user's codebase using the "
    "provided file excerpts. Be concise, concrete, and cite file paths. If the provided context does not "
    "contain the answer, say so rather than guessing.";

inline constexpr std::uint64_t kOneShotContextBudget = 12000;
inline constexpr std::uint64_t kAskDefaultMaxTokens = 4096;

// Decimal digits with an optional leading "+", within 64 bits; none otherwise.
std::optional<std::uint64_t> parse_count(std::string_view text);

// Where the options `ask` and `edit` share go.
struct OneShotOptions {
  std::optional<std::uint64_t>& budget;
  std::optional<std::uint64_t>& max_tokens;
  std::optional<std::string>& model;
  bool& dry_run;
};

// Reads the shared options wherever they stand among the words: --budget
// (-b) N and --max-tokens N (a bad or missing count reads as none), --model
// NAME and --dry-run. Every other word is offered to `own` first, which says
// whether it was one of the command's own options; the words left are the
// positional ones, in order.
std::vector<std::string> read_one_shot_options(const std::vector<std::string>& args, const OneShotOptions& into,
                                               const std::function<bool(const std::string& word)>& own = {});

// Outside text made safe for the terminal: control sequences removed, but a
// CR before LF kept, so CRLF files still diff and patch as they are.
std::string terminal_safe(std::string_view text);

// None for a usage error (no positional argument).
std::optional<AskArgs> parse_ask_args(const std::vector<std::string>& args);

std::string ask_user_prompt(std::string_view context, std::string_view question);

// "Orvek Ziru ask — model … at …, N context files (~T tokens), seed: …"
std::string ask_header(const provider::ProviderChoice& choice, const intel::ContextPack& pack);

// "the Orvek managed service" for the managed sentinel, else the base URL.
std::string endpoint_place(std::string_view base_url);

// The answer, the dry-run body or the fallback prompt go to `out`; every note
// to `err`. Gives the exit code, or a failure for the "Error: " line.
Result<int> ask_command(const AskArgs& args, std::ostream& out, std::ostream& err);

}  // namespace orvek::console
