/*
 * Splits the arguments of `run`, maps a shell name to a program with its leading switches, and
 * runs the command as a child that inherits the console's streams, waiting for it to end.
 */
#include "run_cmd.hpp"

#include "platform/process.hpp"
#include "platform/shell.hpp"

namespace orvek::console {

std::optional<RunArgs> parse_run_args(const std::vector<std::string>& args) {
  RunArgs out;
  bool have_command = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--shell") {
      // A trailing `--shell` without a value is ignored, and the shell stays as it was.
      if (i + 1 < args.size()) out.shell = args[++i];
      continue;
    }
    // `--shell bash "make test" src extra` gives shell `bash`, command `make test` and folder
    // `src`; `extra` is ignored.
    if (!have_command) {
      out.command = a;
      have_command = true;
    } else if (!out.folder) {
      out.folder = a;
    }
  }
  if (!have_command) return std::nullopt;
  return out;
}

ShellInvocation shell_invocation(const std::string& shell) {
  if (shell == "powershell" || shell == "pwsh") return {"pwsh", {"-NoProfile", "-Command"}};
  if (shell == "bash") return {"bash", {"-c"}};
  if (shell == "sh") return {"sh", {"-c"}};
  // The system shell stands in for cmd /C.
  std::vector<std::string> argv = platform::shell_argv("");
  // Needs at least two entries from shell_argv, the program and one switch. Anything after them is
  // left out, since shell_command_for appends the real command.
  return {argv[0], {argv[1]}};
}

Result<int> shell_command_for(const std::string& shell, const std::string& command,
                              const std::filesystem::path& folder) {
  const ShellInvocation inv = shell_invocation(shell);
  platform::SpawnOptions options;
  options.program = inv.program;
  options.args = inv.leading_args;
  // Passed as one argument, after the switches: the shell itself splits and expands the text.
  options.args.push_back(command);
  options.cwd = folder;
  options.stdin_mode = platform::Input::Inherit;
  options.stdout_mode = platform::Output::Inherit;
  options.stderr_mode = platform::Output::Inherit;
  // Same process group as the console, so it can read the keyboard and gets Ctrl-C itself.
  options.new_session = false;
  auto child = platform::spawn(options);
  if (!child.ok()) return std::move(child).take_error();
  return child.value().wait();
}

}  // namespace orvek::console
