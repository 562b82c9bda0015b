#pragma once
// The host's tools: whether a command exists, installing a missing developer
// toolchain through the system package manager, and the environment probe.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvek::host {

struct ToolProbe {
  std::string name;
  std::optional<std::string> version;  // first non-blank output line, trimmed
  bool found = false;                  // the probe ran and exited with 0
};

struct WslDistributions {
  std::vector<std::string> names;
  bool installed = false;
};

struct EnvironmentReport {
  std::string os;
  std::string arch;
  std::vector<ToolProbe> shells;      // PowerShell, pwsh, bash
  std::vector<ToolProbe> toolchains;  // cargo, rustc, node, npm, python, go, dotnet, git
  WslDistributions wsl;
  ToolProbe docker;
};

// Whether the command can be found on PATH.
bool command_exists(std::string_view name);

// The Windows package manager's id for a tool (lower-cased look-up; unknown
// names are returned unchanged).
std::string winget_package_id(std::string_view tool);
// The Debian package for a tool, the same way.
std::string debian_package_name(std::string_view tool);

// The installer command for a Debian package: apt-get as root, else
// non-interactive sudo. Empty when neither is possible.
std::vector<std::string> apt_install_command(const std::string& package, bool as_root, bool have_sudo);

// Installs a missing tool and answers one line for the model or the user.
std::string install_tool_tool(std::string_view tool, const std::optional<std::string>& package = std::nullopt);

// The last three lines of an installer's output joined by single blanks.
std::string output_tail(std::string_view output);

// Runs the command line through the shell (20-second limit each).
ToolProbe probe_tool_version(std::string_view name, std::string_view command_line);

// Reads `wsl.exe -l -q` output, which is UTF-16 on most systems.
std::vector<std::string> parse_wsl_list(std::string_view output);

EnvironmentReport probe_environment();

}  // namespace orvek::host
