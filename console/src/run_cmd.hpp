#pragma once
// `orvek-ziru run "<command>" [path] [--shell NAME]`: one command line in a
// chosen shell, in the foreground with the console's own standard streams.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace orvek::console {

struct RunArgs {
  std::string command;
  std::optional<std::string> folder;
  std::string shell = "default";
  bool operator==(const RunArgs&) const = default;
};

// The arguments after "run"; none when no command was given.
std::optional<RunArgs> parse_run_args(const std::vector<std::string>& args);

// The program and the arguments that come before the command text. "powershell"
// and "pwsh" are PowerShell (installed as pwsh here); "bash" and "sh" as named;
// every other name, "default" and "cmd" included, is the system shell.
struct ShellInvocation {
  std::string program;
  std::vector<std::string> leading_args;
  bool operator==(const ShellInvocation&) const = default;
};
ShellInvocation shell_invocation(const std::string& shell);

// Runs the command with the shell in the folder, sharing our terminal, and
// returns its exit code (128 + signal when a signal ended it). A shell that
// cannot be started is a failure.
Result<int> shell_command_for(const std::string& shell, const std::string& command,
                              const std::filesystem::path& folder);

}  // namespace orvek::console
