#include "command_usage.hpp"

#include "ask_cmd.hpp"
#include "edit_cmd.hpp"

namespace orvek::console {

namespace {

struct CommandHelp {
  std::string_view command;
  std::string_view usage;  // "Usage: …" lines, without the final newline
  std::string_view what;   // what the command does
};

// The usage lines that a usage error prints are the same words here; the
// other commands take theirs from the program's usage text. A constant, so
// that building it costs nothing before main.
constexpr CommandHelp kCommands[] = {
    {"chat", "Usage: orvek-ziru chat [path]", "Start an interactive agent session in the folder (here without one)."},
    {"repl", "Usage: orvek-ziru repl [path]", "Start an interactive agent session in the folder (here without one)."},
    {"inspect", "Usage: orvek-ziru inspect [path]", "Summarize a repository."},
    {"symbols", "Usage: orvek-ziru symbols [path]", "List structural symbols per file."},
    {"graph", "Usage: orvek-ziru graph [path]", "Show the file dependency graph."},
    {"related", kRelatedUsage, "Show a file's dependencies and dependents."},
    {"context", kContextUsage,
     "Build a ranked, budget-bounded context pack for a file, or from a natural-language query."},
    {"ask", kAskUsage, "Answer a question about the codebase using a model."},
    {"edit", kEditUsage, "Propose a reviewed diff; verify and self-heal on --repair."},
    {"verify", "Usage: orvek-ziru verify [path]", "Run the project's format/test/build ladder."},
    {"env", "Usage: orvek-ziru env", "Show the host environment (shells, WSL, toolchains)."},
    {"update", "Usage: orvek-ziru update [--check]", "Install the current release (--check only looks)."},
    {"run", kRunUsage, "Run a command in a chosen shell, streaming output."},
};

}  // namespace

bool asks_for_help(const std::vector<std::string>& args) {
  for (std::size_t i = 1; i < args.size(); ++i)
    if (args[i] == "-h" || args[i] == "--help") return true;
  return false;
}

std::optional<std::string> command_usage(std::string_view command) {
  for (const auto& c : kCommands) {
    if (c.command != command) continue;
    return std::string(c.usage) + "\n\n" + std::string(c.what) + "\n";
  }
  return std::nullopt;
}

}  // namespace orvek::console
