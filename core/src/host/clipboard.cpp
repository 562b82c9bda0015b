#include "host/clipboard.hpp"

#include <chrono>
#include <cstdlib>
#include <vector>

#include "base/utf8.hpp"
#include "platform/process.hpp"
#include "platform/program_search.hpp"

namespace orvek::host {

namespace {

struct Tool {
  const char* program;
  std::vector<std::string> args;
  bool wayland;
};

bool on_wayland() {
  const char* display = std::getenv("WAYLAND_DISPLAY");
  return display != nullptr && *display != '\0';
}

// The hint names the tool that works in this kind of session.
std::string install_hint(bool wayland) {
  const std::string package = wayland ? "wl-clipboard" : "xclip";
  const struct {
    const char* manager;
    const char* command;
  } managers[] = {
      {"apt-get", "sudo apt-get install -y "}, {"dnf", "sudo dnf install -y "},
      {"pacman", "sudo pacman -S --noconfirm "}, {"apk", "sudo apk add "},
      {"zypper", "sudo zypper install -y "},
  };
  for (const auto& m : managers) {
    if (platform::program_exists(m.manager)) return std::string(" — install one with: ") + m.command + package;
  }
  return {};
}

// Why a tool that ran did not take the text: the first line it wrote on
// standard error, else how it ended.
std::string failure_of(const Result<platform::RunOutput>& result) {
  if (!result.ok()) return result.error();
  const platform::RunOutput& out = result.value();
  const std::string said = utf8::decode_lossy(out.err);
  const std::string_view first = utf8::trim(std::string_view(said).substr(0, said.find('\n')));
  if (!first.empty()) return std::string(first);
  switch (out.end) {
    case platform::RunEnd::TimedOut: return "no answer within 5 seconds";
    case platform::RunEnd::Cancelled: return "stopped";
    case platform::RunEnd::Exited: break;
  }
  return "exit code " + std::to_string(out.exit_code);
}

}  // namespace

Status copy_to_clipboard(std::string_view text) {
  const bool wayland = on_wayland();
  const Tool tools[] = {
      {"wl-copy", {}, true},
      {"xclip", {"-selection", "clipboard"}, false},
      {"xsel", {"--clipboard", "--input"}, false},
  };
  std::string tried;
  std::string failures;
  for (const auto& tool : tools) {
    if (tool.wayland && !wayland) continue;
    if (!tried.empty()) tried += ", ";
    tried += tool.program;
    if (!platform::program_exists(tool.program)) continue;
    platform::SpawnOptions spawn;
    spawn.program = tool.program;
    spawn.args = tool.args;
    spawn.stdin_mode = platform::Input::Pipe;
    spawn.stdout_mode = platform::Output::Null;
    spawn.stderr_mode = platform::Output::Pipe;
    platform::RunOptions run;
    run.timeout = std::chrono::seconds(5);
    run.stdin_data = std::string(text);
    // xclip stays behind to serve the selection; do not wait on its pipes.
    run.linger = std::chrono::milliseconds(200);
    auto result = platform::run(spawn, run);
    if (result.ok() && result.value().end == platform::RunEnd::Exited && result.value().exit_code == 0) return {};
    if (!failures.empty()) failures += "; ";
    failures += std::string(tool.program) + " failed: " + failure_of(result);
  }
  // A tool that is there but fails (xclip without a display) is a different
  // problem from none at all, and the user must hear which.
  if (!failures.empty()) return make_error(failures);
  return make_error("no clipboard tool found (tried " + tried + ")" + install_hint(wayland));
}

}  // namespace orvek::host
