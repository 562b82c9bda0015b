#pragma once
// `orvek-ziru edit <file> "<instruction>"`: asks a model for the whole new
// version of one file, shows the change as a unified diff, and with --apply
// hands it to the apply stage (write, verify, repair).
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace orvek::console {

struct EditArgs {
  std::string file;
  std::string instruction;
  std::optional<std::string> model;
  std::optional<std::uint64_t> budget;
  std::optional<std::uint64_t> max_tokens;
  std::uint64_t repair = 0;  // most repair attempts; 0 = none
  bool apply = false;
  bool dry_run = false;
  bool verify = false;
  bool revert_on_fail = false;
};

inline constexpr std::string_view kEditUsage =
    "Usage: orvek-ziru edit <file> \"<instruction>\" [--apply] [--verify] [--repair[=N]] [--revert-on-fail] "
    "[--model NAME] [--budget N] [--max-tokens N] [--dry-run]";

inline constexpr std::string_view kEditSystemPrompt =
    "You are Orvek Ziru, a precise code-editing assistant. You are given a file's current contents and an "
    "instruction. Return the complete, updated contents of that file inside a single fenced code block, and "
    "nothing else — no prose, no partial snippets, no ellipses. Preserve unrelated code exactly. If the "
    "instruction cannot be satisfied, return the file unchanged.";

inline constexpr std::uint64_t kEditDefaultMaxTokens = 8192;
inline constexpr std::uint64_t kDefaultRepairAttempts = 2;

// None for a usage error (no file or no instruction).
std::optional<EditArgs> parse_edit_args(const std::vector<std::string>& args);

// The fence tag of the target file, by its extension (case counts).
std::string_view target_fence_tag(std::string_view path);

// The file text a reply proposes: the first fenced block (to the end of the
// reply when it is never closed), else the whole reply trimmed; a non-empty
// result ends with one "\n".
std::string extract_ziru_block(std::string_view reply);

// Whether the reply holds an opening fence line and a closing one after it.
// Only such a reply may be written: anything else is prose or was cut off.
bool has_complete_ziru_block(std::string_view reply);

// "TARGET FILE: <path>" and the file's contents fenced with its language tag,
// as both the edit and the repair prompts show it.
std::string target_file_block(std::string_view path, std::string_view tag, std::string_view contents);

std::string edit_user_prompt(std::string_view context, std::string_view path, std::string_view tag,
                             std::string_view contents, std::string_view instruction);

// The diff and nothing else goes to `out`; notes to `err`. Gives the exit
// code, or a failure for the "Error: " line.
Result<int> edit_command(const EditArgs& args, std::ostream& out, std::ostream& err);

}  // namespace orvek::console
