/*
 * Finds out which developer tools the host has and installs missing ones through apt-get. An
 * install maps the tool to a package name, checks that name, builds the command line, runs it and
 * condenses the output into one message. The environment probe runs a version command for each
 * tool through the shell and collects the answers, with WSL distributions listed separately. The
 * lookup tables are constant, and no results are cached between calls.
 */
#include "host/toolchain.hpp"

#include <cctype>
#include <chrono>
#include <utility>

#include "base/lines.hpp"
#include "base/utf8.hpp"
#include "platform/process.hpp"
#include "platform/program_search.hpp"
#include "platform/shell.hpp"
#include "platform/this_process.hpp"

namespace orvek::host {

namespace {

// Applies to each probe separately. probe_environment runs 12 version probes and perhaps the WSL
// listing one after another, so it can take about 13 × 20 = 260 seconds at worst.
constexpr auto kProbeLimit = std::chrono::seconds(20);
// Package installs download; give them long, but not forever.
constexpr auto kInstallLimit = std::chrono::minutes(20);

// Unused places in `tools` are empty views. An empty `debian` means that the row's tools get their
// packages from kDebianSplits instead.
struct PackageRow {
  std::string_view tools[3];
  std::string_view winget;
  std::string_view debian;
};

// Each tool of a row whose Debian name is empty needs an entry in kDebianSplits; otherwise
// debian_package_name returns an empty name, which install_tool_tool rejects.
constexpr PackageRow kPackages[] = {
    {{"node", "npm", "npx"}, "OpenJS.NodeJS.LTS", ""},
    {{"pnpm"}, "pnpm.pnpm", "pnpm"},
    {{"yarn"}, "Yarn.Yarn", "yarnpkg"},
    {{"python", "python3", "pip"}, "Python.Python.3.12", ""},
    {{"go"}, "GoLang.Go", "golang-go"},
    {{"cargo", "rustup"}, "Rustlang.Rustup", "cargo"},
    {{"dotnet"}, "Microsoft.DotNet.SDK.8", "dotnet-sdk-8.0"},
    {{"gh"}, "GitHub.cli", "gh"},
    {{"git"}, "Git.Git", "git"},
    {{"docker"}, "Docker.DockerDesktop", "docker.io"},
    {{"php"}, "PHP.PHP", "php-cli"},
    {{"composer"}, "Composer.Composer", "composer"},
};

// Debian splits a few rows into separate packages.
constexpr std::pair<std::string_view, std::string_view> kDebianSplits[] = {
    {"node", "nodejs"}, {"npm", "npm"}, {"npx", "npm"}, {"python", "python3"}, {"python3", "python3"},
    {"pip", "python3-pip"},
};

// Expects a name already in lower case. Empty slots are skipped so that an empty name does not
// match the padding of a short row.
const PackageRow* find_row(std::string_view lowered) {
  for (const auto& row : kPackages) {
    for (auto t : row.tools) {
      if (!t.empty() && t == lowered) return &row;
    }
  }
  return nullptr;
}

// A package name apt reads as a name and never as an option.
bool is_plain_package_name(std::string_view name) {
  // The first character must be a letter or digit, which rules out a leading "-". The cast matters
  // because isalnum is undefined for negative char values.
  if (name.empty() || !(std::isalnum(static_cast<unsigned char>(name.front())))) return false;
  for (char c : name) {
    const auto u = static_cast<unsigned char>(c);
    // Besides the characters of names, this admits apt's forms for an architecture (name:arch), a
    // version (name=version) and a release (name/release).
    if (!(std::isalnum(u) || c == '+' || c == '-' || c == '.' || c == ':' || c == '~' || c == '=' || c == '/')) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool command_exists(std::string_view name) { return !name.empty() && platform::program_exists(name); }

std::string winget_package_id(std::string_view tool) {
  const std::string lowered = utf8::to_lower(tool);
  if (const auto* row = find_row(lowered)) return std::string(row->winget);
  return std::string(tool);
}

std::string debian_package_name(std::string_view tool) {
  const std::string lowered = utf8::to_lower(tool);
  // The splits are searched before the rows, because the rows for these tools hold no Debian name:
  // "NPX" is lowered to "npx" and gives "npm". An unknown tool comes back in its original
  // spelling.
  for (const auto& [name, package] : kDebianSplits) {
    if (name == lowered) return std::string(package);
  }
  if (const auto* row = find_row(lowered)) return std::string(row->debian);
  return std::string(tool);
}

std::vector<std::string> apt_install_command(const std::string& package, bool as_root, bool have_sudo) {
  if (as_root) return {"apt-get", "install", "-y", package};
  // With -n sudo fails at once when it would need a password, instead of waiting for one nobody
  // can type.
  if (have_sudo) return {"sudo", "-n", "apt-get", "install", "-y", package};
  return {};
}

std::string output_tail(std::string_view output) {
  const auto lines = split_lines(output);
  // With five lines `from` is 2, so the third to fifth are kept; with three or fewer it is 0 and
  // all are.
  const std::size_t from = lines.size() > 3 ? lines.size() - 3 : 0;
  std::string tail;
  for (std::size_t i = from; i < lines.size(); ++i) {
    if (i > from) tail.push_back(' ');
    tail.append(lines[i]);
  }
  return tail;
}

std::string install_tool_tool(std::string_view tool, const std::optional<std::string>& package) {
  const std::string name(tool);
  if (command_exists(name)) return name + " is already installed";
  const std::string id = package ? *package : debian_package_name(tool);
  // Checked whichever way the name came about, since a caller's package and an unknown tool's name
  // both reach apt-get's arguments.
  if (!is_plain_package_name(id)) return "error: not a valid package name: " + id;

  const auto command = apt_install_command(id, platform::running_as_root(), command_exists("sudo"));
  if (command.empty()) {
    return "error: apt-get is not available (installing packages needs root or sudo)";
  }
  if (!command_exists("apt-get")) return "error: apt-get is not available (no apt-get on this system)";

  platform::SpawnOptions spawn;
  spawn.program = command.front();
  spawn.args.assign(command.begin() + 1, command.end());
  spawn.env = {{"DEBIAN_FRONTEND", "noninteractive"}};
  platform::RunOptions run;
  run.timeout = kInstallLimit;
  auto out = platform::run(spawn, run);
  if (!out.ok()) return "error: apt-get is not available (" + out.error() + ")";

  const std::string tail = output_tail(utf8::decode_lossy(out->out));
  const bool exited_ok = out->end == platform::RunEnd::Exited && out->exit_code == 0;
  // Either sign is enough. Exit code 0 is accepted even if no command called `name` is found, as a
  // package may install it under another name; a failed or timed-out run still counts when the
  // command is there now.
  if (exited_ok || command_exists(name)) {
    return "installed " + name + " via apt-get (" + id + "). " + tail;
  }
  return "apt-get install of " + id + " did not confirm " + name + ". " + tail;
}

ToolProbe probe_tool_version(std::string_view name, std::string_view command_line) {
  // Starts as "not found", and every failure below returns it unchanged, so a missing tool, a
  // timeout and a non-zero exit look alike to the caller.
  ToolProbe probe{std::string(name), std::nullopt, false};
  const auto argv = platform::shell_argv(std::string(command_line));
  platform::SpawnOptions spawn;
  spawn.program = argv.front();
  spawn.args.assign(argv.begin() + 1, argv.end());
  platform::RunOptions run;
  run.timeout = kProbeLimit;
  auto out = platform::run(spawn, run);
  if (!out.ok() || out->end != platform::RunEnd::Exited || out->exit_code != 0) return probe;
  probe.found = true;
  std::string text = utf8::decode_lossy(out->out);
  // Some programs print their version on the error stream, so that is read when standard output is
  // blank.
  if (utf8::trim(text).empty()) text = utf8::decode_lossy(out->err);
  for (auto line : split_lines(text)) {
    const auto trimmed = utf8::trim(line);
    if (!trimmed.empty()) {
      probe.version = std::string(trimmed);
      break;
    }
  }
  return probe;
}

std::vector<std::string> parse_wsl_list(std::string_view output) {
  std::string text;
  // Clearing the lowest bit rounds down to whole two-byte units: 7 bytes give 6, and a stray last
  // byte is ignored when decoding UTF-16.
  const std::size_t even = output.size() & ~std::size_t{1};
  int zeros = 0;
  // Counts zero high bytes among the first eight units. ASCII letters in little-endian UTF-16 each
  // have one: "Ub" is 55 00 62 00, which gives two and is just enough to choose UTF-16 below.
  for (std::size_t i = 1; i < even && i <= 15; i += 2) {
    if (output[i] == '\0') ++zeros;
  }
  if (output.size() >= 4 && zeros >= 2) {
    for (std::size_t i = 0; i + 1 < even; i += 2) {
      char32_t unit = static_cast<unsigned char>(output[i]) | (static_cast<unsigned char>(output[i + 1]) << 8);
      // A high surrogate is joined with the low one after it, provided both its bytes are there:
      // D83D DE00 becomes 0x10000 + 0xF400 + 0x200 = 0x1F600. The extra step of `i` then passes
      // over the second unit.
      if (unit >= 0xD800 && unit <= 0xDBFF && i + 3 < even) {
        const char32_t low =
            static_cast<unsigned char>(output[i + 2]) | (static_cast<unsigned char>(output[i + 3]) << 8);
        if (low >= 0xDC00 && low <= 0xDFFF) {
          utf8::append(text, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
          i += 2;
          continue;
        }
      }
      // A surrogate without its partner has no valid UTF-8 form, so the replacement character
      // takes its place.
      if (unit >= 0xD800 && unit <= 0xDFFF) unit = 0xFFFD;
      utf8::append(text, unit);
    }
  } else {
    text = utf8::decode_lossy(output);
  }
  std::vector<std::string> names;
  for (auto line : split_lines(text)) {
    const auto trimmed = utf8::trim(line);
    if (!trimmed.empty()) names.emplace_back(trimmed);
  }
  return names;
}

EnvironmentReport probe_environment() {
  EnvironmentReport report;
  // Single quotes keep the shell from expanding PowerShell's own variables.
  const std::pair<const char*, const char*> shells[] = {
      {"PowerShell", "powershell -NoProfile -Command '$PSVersionTable.PSVersion.ToString()'"},
      {"pwsh", "pwsh -NoProfile -Command '$PSVersionTable.PSVersion.ToString()'"},
      {"bash", "bash --version"},
  };
  const std::pair<const char*, const char*> toolchains[] = {
      {"cargo", "cargo --version"}, {"rustc", "rustc --version"},   {"node", "node --version"},
      {"npm", "npm --version"},     {"python", "python3 --version"}, {"go", "go version"},
      {"dotnet", "dotnet --version"}, {"git", "git --version"},
  };
  for (const auto& [name, line] : shells) report.shells.push_back(probe_tool_version(name, line));
  for (const auto& [name, line] : toolchains) report.toolchains.push_back(probe_tool_version(name, line));
  report.os = "linux";
#if defined(__aarch64__)
  report.arch = "aarch64";
#else
  report.arch = "x86_64";
#endif
  // Started directly rather than through the shell, and only when present; otherwise `wsl` keeps
  // its empty defaults.
  if (command_exists("wsl.exe")) {
    platform::SpawnOptions spawn;
    spawn.program = "wsl.exe";
    spawn.args = {"-l", "-q"};
    platform::RunOptions run;
    run.timeout = kProbeLimit;
    auto out = platform::run(spawn, run);
    if (out.ok() && out->end == platform::RunEnd::Exited && out->exit_code == 0) {
      report.wsl.names = parse_wsl_list(out->out);
      // WSL counts as installed only when it lists at least one distribution.
      report.wsl.installed = !report.wsl.names.empty();
    }
  }
  report.docker = probe_tool_version("docker", "docker --version");
  return report;
}

}  // namespace orvek::host
