#include "host/opener.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "base/utf8.hpp"
#include "platform/file_status.hpp"
#include "platform/os_words.hpp"
#include "platform/process.hpp"
#include "platform/program_search.hpp"

namespace orvek::host {

namespace {

// Endings the desktop hands to a program that runs them.
constexpr std::string_view kLauncherEndings[] = {".desktop", ".appimage", ".exe", ".msi", ".bat", ".cmd", ".jar"};

// Why opening this would run it instead of showing it, or empty.
std::string refusal(const std::string& path) {
  const std::string lower = utf8::ascii_lower(path);
  for (auto ending : kLauncherEndings) {
    if (lower.ends_with(ending)) return "refusing to open a launcher file: " + path;
  }
  if (const auto status = platform::file_status(path); status.regular() && status.executable()) {
    return "refusing to open an executable file: " + path;
  }
  return {};
}

std::string percent_decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out.push_back(static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16)));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

Result<pid_t> start_opener(const std::string& target, platform::Output streams) {
  platform::SpawnOptions spawn;
  spawn.program = platform::os_words().open_command;
  spawn.args = {target};
  spawn.stdout_mode = streams;
  spawn.stderr_mode = streams;
  return platform::spawn_detached(spawn);
}

// A file URI for an absolute path: everything but unreserved characters and
// "/" percent-encoded, so the text carries no quote or blank into the call.
std::string file_uri(const std::string& absolute) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "file://";
  for (unsigned char c : absolute) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

bool session_bus_present() {
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::error_code ec;
  return runtime && *runtime && std::filesystem::exists(std::filesystem::path(runtime) / "bus", ec);
}

// Asks the file manager to show the entry selected in its folder. Only with a
// session bus at hand: without one the bus client would start a bus of its own.
bool show_item_over_dbus(const std::string& absolute) {
  if (!session_bus_present() || !platform::program_exists("gdbus")) return false;
  platform::SpawnOptions spawn;
  spawn.program = "gdbus";
  spawn.args = {"call", "--session", "--dest", "org.freedesktop.FileManager1", "--object-path",
                "/org/freedesktop/FileManager1", "--method", "org.freedesktop.FileManager1.ShowItems",
                "['" + file_uri(absolute) + "']", ""};
  spawn.stdout_mode = platform::Output::Pipe;
  spawn.stderr_mode = platform::Output::Pipe;
  platform::RunOptions run;
  run.timeout = std::chrono::seconds(10);
  auto ran = platform::run(std::move(spawn), run);
  return ran.ok() && ran->end == platform::RunEnd::Exited && ran->exit_code == 0;
}

}  // namespace

std::string reveal_in_file_manager(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(std::filesystem::path(path), ec).lexically_normal();
  if (ec) return "error: " + ec.message();
  const auto kind = std::filesystem::symlink_status(absolute, ec);
  if (ec) return "error: " + path + ": " + ec.message();
  const bool folder = std::filesystem::is_directory(kind);
  std::filesystem::path shown = folder ? absolute : absolute.parent_path();
  if (shown.empty()) shown = "/";
  const std::string shown_text = utf8::decode_lossy(shown.string());
  if (!folder && show_item_over_dbus(absolute.string())) return "opened " + shown_text;
  // The opener hands the folder on and ends; when it finds nothing to open
  // it with, it ends with a failure, and that is worth telling.
  platform::SpawnOptions spawn;
  spawn.program = platform::os_words().open_command;
  spawn.args = {shown.string()};
  spawn.stdout_mode = platform::Output::Null;
  spawn.stderr_mode = platform::Output::Null;
  auto started = platform::spawn_detached_watched(spawn, kRevealWatch);
  if (!started.ok()) return "error: " + started.error();
  if (*started && **started != 0) {
    return "error: the file manager could not be opened for " + shown_text + " (exit code " +
           std::to_string(**started) + ")";
  }
  return "opened " + shown_text;
}

std::string open_with_default_app(const std::string& path) {
  if (std::string why = refusal(path); !why.empty()) return "error: " + why;
  // A leading "-" would read as an option of the opener.
  const std::string target = path.starts_with("-") ? "./" + path : path;
  auto started = start_opener(target, platform::Output::Inherit);
  if (!started.ok()) return "error: " + started.error();
  return "opened " + path;
}

std::string open_url_in_browser(const std::string& url) {
  const bool is_file = url.starts_with("file://");
  if (!url.starts_with("http://") && !url.starts_with("https://") && !is_file) {
    return "error: only http(s) or file URLs can be opened";
  }
  if (is_file) {
    std::string_view rest = std::string_view(url).substr(7);
    if (const auto slash = rest.find('/'); slash != std::string_view::npos) rest.remove_prefix(slash);
    rest = rest.substr(0, rest.find_first_of("?#"));
    if (std::string why = refusal(percent_decode(rest)); !why.empty()) return "error: " + why;
  }
  auto started = start_opener(url, platform::Output::Null);
  if (!started.ok()) return "error: could not open browser: " + started.error();
  return "opened " + url + " in the default browser";
}

}  // namespace orvek::host
