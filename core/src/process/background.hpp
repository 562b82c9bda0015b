#pragma once
// Background apps and tasks of a project: started detached through a wrapper
// script whose output goes to a log that ends with an exit marker line,
// recorded in the project's registry, and watched, listed and stopped here.
// Each *_tool function returns the text handed to the model as it stands.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvek::process {

// Written by the wrapper as the last log line, followed by the exit code.
inline constexpr std::string_view kExitMarker = "##ORVEK_ZIRU_EXIT:";

struct TaskState {
  enum class Kind { Running, Exited, Stopped };
  Kind kind = Kind::Running;
  std::int32_t exit_code = 0;  // Exited only

  bool operator==(const TaskState&) const = default;
};

struct RunningApp {
  std::uint32_t pid = 0;
  std::string command;
  std::string log;
  std::optional<std::string> url;  // a local web address seen in its recent output
};

// Starts `command` in the project root with `/bin/sh` running a wrapper script,
// both output streams appended to one new log in `.orvek-ziru/logs`, and
// records it with a new token in its environment. A process of the same
// command that is proven ours (`is_tracked_alive`) is stopped first. With `wait` it looks again after 1.5 seconds and reports the first
// output, or that the app exited at once.
std::string start_background(const std::filesystem::path& project_root, const std::string& command, bool wait);

// Whether the process exists and is not a zombie.
bool is_process_alive(std::uint32_t pid);

// The log's text, or "…\n" and its last `max_bytes` bytes from the next
// character boundary when longer. Read from the end, so a long log costs no
// more than its tail. Bytes that are not UTF-8 become U+FFFD. Empty when the
// file cannot be read.
std::string read_log_tail(const std::filesystem::path& path, std::size_t max_bytes);

// What the log and the liveness say: Exited with the code after the last
// marker (-1 when it is not a number), else Running or Stopped.
TaskState parse_exit_marker(std::string_view log, bool alive);

// Seconds since 1970-01-01 UTC, 0 before that.
std::uint64_t unix_time_secs();

// Every function below looks only at the registry's entries that this
// program can prove it wrote (`is_own_entry`: one whose process still runs
// carries the entry's token); the tools' answers end with a note in
// parentheses when others were ignored, and those that rewrite the registry
// drop them from it.
std::string task_status_tool(const std::filesystem::path& project_root, std::uint32_t pid);
std::string app_logs_tool(const std::filesystem::path& project_root, std::uint32_t pid);
// Stops only a pid that this project's registry holds; the entry stays when
// the process could not be stopped.
std::string stop_app_tool(const std::filesystem::path& project_root, std::uint32_t pid);
// Prunes entries whose process has ended, then lists the rest.
std::string list_apps_tool(const std::filesystem::path& project_root);

// The live apps after pruning, each with the local address from its log's
// tail. With `notice`, it is set to a sentence for the user when entries that
// this program did not write were dropped, and cleared otherwise.
std::vector<RunningApp> running_apps(const std::filesystem::path& project_root, std::string* notice = nullptr);

}  // namespace orvek::process
