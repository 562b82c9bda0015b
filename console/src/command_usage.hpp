#pragma once
// The usage of each one-shot command, for `orvek-ziru <command> --help`.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvek::console {

// The usage lines a usage error of these commands prints (`ask` and `edit`
// keep theirs beside their parsers).
inline constexpr std::string_view kRunUsage =
    "Usage: orvek-ziru run \"<command>\" [path] [--shell default|powershell|pwsh|cmd|bash]";
inline constexpr std::string_view kRelatedUsage = "Usage: orvek-ziru related <file>";
inline constexpr std::string_view kContextUsage =
    "Usage: orvek-ziru context <file> [--budget N] [--format summary|prompt]\n"
    "       orvek-ziru context [path] --query \"...\"";

// Whether an argument after the command asks for help ("-h" or "--help").
bool asks_for_help(const std::vector<std::string>& args);

// The command's usage lines and what it does, each line ended by a newline;
// none for a word that is no command.
std::optional<std::string> command_usage(std::string_view command);

}  // namespace orvek::console
