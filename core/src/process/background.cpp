#include "process/background.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <system_error>
#include <thread>

#include "base/fs.hpp"
#include "base/time.hpp"
#include "base/utf8.hpp"
#include "config/state_dir.hpp"
#include "config/state_files.hpp"
#include "platform/beneath.hpp"
#include "platform/exclusive_create.hpp"
#include "platform/process.hpp"
#include "platform/process_tree.hpp"
#include "process/app_url.hpp"
#include "process/command_runner.hpp"
#include "process/process_registry.hpp"

namespace orvek::process {
namespace {

namespace stdfs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::size_t kStartTailBytes = 1500;
constexpr std::size_t kTailBytes = 6000;
constexpr auto kStartSettle = 1500ms;
// How long a stopped process tree may take to disappear before we call the
// stop failed. A killed process is normally gone at once; a busy machine can
// take seconds to let it run its exit, and the wait ends as soon as it has.
constexpr auto kStopGrace = 20s;

std::uint64_t unix_millis() {
  const auto ms = unix_millis_now();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

using utf8::is_blank;

// A new, empty log named after the clock. Two starts within one millisecond
// must not share (and truncate) one log, so a taken name moves to the next number.
Result<stdfs::path> create_log(const stdfs::path& root, const stdfs::path& logs) {
  std::uint64_t ms = unix_millis();
  for (int attempt = 0; attempt < 1000; ++attempt, ++ms) {
    const stdfs::path path = logs / ("app-" + std::to_string(ms) + ".log");
    const int err = platform::create_new_file_beneath(root, path.lexically_relative(root), fs::kSecretFileMode);
    if (err == 0) return path;
    if (err != EEXIST) return make_error(fs::os_error_text(err));
  }
  return make_error(fs::os_error_text(EEXIST));
}

stdfs::path script_path(const stdfs::path& logs) {
  std::uint64_t ms = unix_millis();
  std::error_code ec;
  for (int attempt = 0; attempt < 1000; ++attempt, ++ms) {
    stdfs::path path = logs / ("task-" + std::to_string(ms) + ".sh");
    if (!stdfs::exists(path, ec)) return path;
  }
  return logs / ("task-" + std::to_string(ms) + ".sh");
}

std::string tail_or(const std::string& tail, std::string_view fallback) {
  return is_blank(tail) ? std::string(fallback) : tail;
}

// The task's output for the model: its lines without the exit marker line.
std::string output_without_marker(std::string_view tail) {
  std::string out;
  bool first = true;
  std::size_t pos = 0;
  while (pos < tail.size()) {
    std::size_t nl = tail.find('\n', pos);
    std::string_view line = tail.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    pos = nl == std::string_view::npos ? tail.size() : nl + 1;
    if (line.find(kExitMarker) != std::string_view::npos) continue;
    if (!first) out += '\n';
    out += line;
    first = false;
  }
  return out;
}

// A signed 32-bit decimal number, one optional sign, nothing else.
std::optional<std::int32_t> parse_i32(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  std::int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    if (value > 2147483648LL) return std::nullopt;
  }
  if (negative) value = -value;
  if (value > 2147483647LL) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

const TrackedProcess* find_entry(const std::vector<TrackedProcess>& list, std::uint32_t pid) {
  for (const auto& p : list)
    if (p.pid == pid) return &p;
  return nullptr;
}

// Removes the entries this program did not write; returns how many.
std::size_t drop_foreign(const stdfs::path& root, std::vector<TrackedProcess>& list) {
  return std::erase_if(list, [&](const TrackedProcess& p) { return !is_own_entry(root, p); });
}

// "1 entry of .orvek-ziru/processes.json that Orvek Ziru did not start"
std::string ignored_text(std::size_t count) {
  return std::to_string(count) + (count == 1 ? " entry" : " entries") +
         " of .orvek-ziru/processes.json that Orvek Ziru did not start";
}

// A tool's answer with a closing note on ignored entries, when there were any.
std::string noting_ignored(std::string text, std::size_t ignored) {
  if (ignored == 0) return text;
  if (!text.empty() && text.back() != '\n') text += '\n';
  return text + "(ignored " + ignored_text(ignored) + ")";
}

struct Pruned {
  std::vector<TrackedProcess> list;
  std::size_t ignored = 0;
};

// Keeps only our own entries whose process still runs.
Pruned prune(const stdfs::path& root) {
  Pruned out;
  out.list = update_processes(root, [&](std::vector<TrackedProcess>& list) {
    out.ignored = drop_foreign(root, list);
    std::erase_if(list, [](const TrackedProcess& p) { return !is_tracked_alive(p); });
  });
  return out;
}

}  // namespace

std::uint64_t unix_time_secs() {
  const auto s = unix_seconds_now();
  return s < 0 ? 0 : static_cast<std::uint64_t>(s);
}

bool is_process_alive(std::uint32_t pid) {
  const auto p = static_cast<pid_t>(pid);
  return p > 0 && platform::is_process_alive(p);
}

std::string start_background(const stdfs::path& project_root, const std::string& command, bool wait) {
  if (is_blank(command)) return "error: empty command";

  std::error_code ec;
  stdfs::path root = stdfs::absolute(project_root, ec).lexically_normal();
  if (ec) root = project_root;

  // Before anything is stopped: the script and the log go into this folder,
  // and /bin/sh runs the script from there.
  auto made = config::ensure_project_state_subdir(root, "logs", fs::kSecretDirMode);
  if (!made) return "error: " + made.error();
  const stdfs::path& logs = made.value();

  for (const auto& p : load_own_processes(root).list)
    if (p.command == command && is_tracked_alive(p)) kill_process_tree(p.pid);

  auto log = create_log(root, logs);
  if (!log) return "error: " + log.error();
  const stdfs::path script = script_path(logs);
  // The command is one line of the script, as typed; the marker line records
  // its exit code when (and only when) control comes back to the script.
  const std::string body = command + "\necho \"" + std::string(kExitMarker) + "$?\"\n";
  if (auto written = config::write_state_file(root, stdfs::path("logs") / script.filename(), body, fs::kSecretFileMode);
      !written)
    return "error: " + written.error();

  platform::SpawnOptions options;
  options.program = "/bin/sh";
  options.args = {script.string()};
  options.cwd = root;
  options.stdin_mode = platform::Input::Null;
  options.stdout_mode = platform::Output::File;
  options.stderr_mode = platform::Output::File;
  // Opened beneath the root without following a link: a link put under the
  // log's name after it was made must not lead the app's output elsewhere.
  options.output_root = root;
  options.output_file = log.value().lexically_relative(root);
  // What later proves the process ours, to us after a restart as well: an
  // entry in the registry alone proves nothing, a repository can bring one.
  const std::string token = new_app_token();
  options.env.emplace_back(kAppTokenVariable, token);
  auto started = platform::spawn_detached(options);
  if (!started) return "error: could not start: " + started.error();
  const pid_t child = started.value();

  TrackedProcess entry;
  entry.pid = static_cast<std::uint32_t>(child);
  entry.command = command;
  entry.started = std::to_string(unix_time_secs());
  entry.log = log.value().string();
  entry.process_start = platform::process_start_ticks(child);
  entry.token = token;
  (void)update_processes(root, [&](std::vector<TrackedProcess>& now) {
    drop_foreign(root, now);
    std::erase_if(now, [&](const TrackedProcess& p) { return p.command == command; });
    now.push_back(entry);
  });

  const std::string pid = std::to_string(entry.pid);
  if (!wait) return "started (pid " + pid + ") in the background: " + command + "\nlog: " + entry.log;

  std::this_thread::sleep_for(kStartSettle);
  const std::string tail = read_log_tail(log.value(), kStartTailBytes);
  if (is_tracked_alive(entry)) {
    return "started (pid " + pid + "): " + command + " — running in the background.\nInitial output:\n" +
           tail_or(tail, "(no output yet)") + "\n(Use app_logs(" + pid + ") for more, stop_app(" + pid + ") to stop.)";
  }
  return "the app exited immediately (pid " + pid + ") — it likely crashed on startup. Output:\n" +
         tail_or(tail, "(no output)");
}

std::string read_log_tail(const stdfs::path& path, std::size_t max_bytes) {
  // The log itself is not followed: a pipe or a link put under its name
  // would make the read wait without end or read elsewhere.
  std::string bytes;
  std::uint64_t total = 0;
  if (platform::read_tail_nofollow_beneath(path.parent_path(), path.filename(), max_bytes, bytes, total) != 0) return {};
  if (total <= max_bytes) return utf8::decode_lossy(bytes);
  // The cut fell wherever it fell: step past the rest of a character it split.
  std::size_t skip = 0;
  while (skip < 3 && skip < bytes.size() && (static_cast<unsigned char>(bytes[skip]) & 0xC0) == 0x80) ++skip;
  return "\u2026\n" + utf8::decode_lossy(std::string_view(bytes).substr(skip));
}

TaskState parse_exit_marker(std::string_view log, bool alive) {
  const auto at = log.rfind(kExitMarker);
  if (at == std::string_view::npos) return {alive ? TaskState::Kind::Running : TaskState::Kind::Stopped, 0};
  std::string_view rest = log.substr(at + kExitMarker.size());
  rest = rest.substr(0, rest.find('\n'));
  if (!rest.empty() && rest.back() == '\r') rest.remove_suffix(1);
  rest = utf8::trim(rest);
  const auto code = parse_i32(rest);
  return {TaskState::Kind::Exited, code.value_or(-1)};
}

namespace {

std::string task_status_text(const std::vector<TrackedProcess>& list, std::uint32_t pid) {
  const TrackedProcess* entry = find_entry(list, pid);
  const std::string pid_text = std::to_string(pid);
  if (entry == nullptr) return "error: no background task with pid " + pid_text;

  const std::string tail = read_log_tail(entry->log, kTailBytes);
  const TaskState state = parse_exit_marker(tail, is_tracked_alive(*entry));
  std::string status;
  switch (state.kind) {
    case TaskState::Kind::Running:
      status = "\u23f3 still running (pid " + pid_text + "): " + entry->command;
      break;
    case TaskState::Kind::Exited:
      status = state.exit_code == 0
                   ? "\u2705 finished successfully (pid " + pid_text + "): " + entry->command
                   : "\u274c failed with exit code " + std::to_string(state.exit_code) + " (pid " + pid_text +
                         "): " + entry->command;
      break;
    case TaskState::Kind::Stopped:
      status = "\u23f9 stopped (pid " + pid_text + "): " + entry->command;
      break;
  }
  const std::string output = output_without_marker(tail);
  if (is_blank(output)) return status + "\n(no output yet)";
  return status + "\n--- output ---\n" + output;
}

std::string app_logs_text(const std::vector<TrackedProcess>& list, std::uint32_t pid) {
  const TrackedProcess* entry = find_entry(list, pid);
  const std::string pid_text = std::to_string(pid);
  if (entry == nullptr) return "no tracked app with pid " + pid_text + " (use list_apps to see running apps)";
  const std::string tail = read_log_tail(entry->log, kTailBytes);
  return "logs for pid " + pid_text + " (" + entry->command + "):\n" + tail_or(tail, "(no output yet)");
}

std::string stop_app_text(const stdfs::path& project_root, std::vector<TrackedProcess> list, std::uint32_t pid) {
  const std::string pid_text = std::to_string(pid);
  // Only what this project started may be stopped: a pid the model names
  // could as well be any other program of the user.
  if (find_entry(list, pid) == nullptr)
    return "error: pid " + pid_text +
           " is not a background app of this project — not stopping it (use list_apps to see running apps)";

  const auto ours_alive = [&] {
    return std::any_of(list.begin(), list.end(),
                       [&](const TrackedProcess& p) { return p.pid == pid && is_tracked_alive(p); });
  };
  const auto forget = [&] {
    std::erase_if(list, [&](const TrackedProcess& p) { return p.pid == pid; });
    (void)update_processes(project_root, [&](std::vector<TrackedProcess>& now) {
      drop_foreign(project_root, now);
      std::erase_if(now, [&](const TrackedProcess& p) { return p.pid == pid; });
    });
  };

  if (!ours_alive()) {
    forget();
    return "pid " + pid_text + " was not running";
  }
  // The app itself is usually a child of the wrapper shell: it holds the
  // port, so the stop is done only once it is gone too, not just the wrapper.
  struct Member {
    pid_t pid;
    std::optional<std::uint64_t> start;
  };
  std::vector<Member> tree;
  for (pid_t p : platform::descendants_of(static_cast<pid_t>(pid))) tree.push_back({p, platform::process_start_ticks(p)});
  const auto tree_alive = [&] {
    return ours_alive() || std::any_of(tree.begin(), tree.end(), [](const Member& m) {
             return m.start && platform::is_process_alive(m.pid) && platform::process_start_ticks(m.pid) == m.start;
           });
  };
  kill_process_tree(pid);
  const auto deadline = std::chrono::steady_clock::now() + kStopGrace;
  while (tree_alive() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
  if (tree_alive()) return "could not stop pid " + pid_text + " — it is still running";
  forget();
  return "stopped app (pid " + pid_text + ")";
}

}  // namespace

std::string task_status_tool(const stdfs::path& project_root, std::uint32_t pid) {
  const OwnProcesses own = load_own_processes(project_root);
  return noting_ignored(task_status_text(own.list, pid), own.ignored);
}

std::string app_logs_tool(const stdfs::path& project_root, std::uint32_t pid) {
  const OwnProcesses own = load_own_processes(project_root);
  return noting_ignored(app_logs_text(own.list, pid), own.ignored);
}

std::string stop_app_tool(const stdfs::path& project_root, std::uint32_t pid) {
  OwnProcesses own = load_own_processes(project_root);
  return noting_ignored(stop_app_text(project_root, std::move(own.list), pid), own.ignored);
}

std::string list_apps_tool(const stdfs::path& project_root) {
  const Pruned pruned = prune(project_root);
  if (pruned.list.empty()) return noting_ignored("no background apps are running", pruned.ignored);
  std::string out = "running apps:\n";
  for (const auto& p : pruned.list) out += "  pid " + std::to_string(p.pid) + " — " + p.command + "\n";
  return noting_ignored(std::move(out), pruned.ignored);
}

std::vector<RunningApp> running_apps(const stdfs::path& project_root, std::string* notice) {
  const Pruned pruned = prune(project_root);
  if (notice != nullptr) *notice = pruned.ignored == 0 ? std::string() : "Ignored " + ignored_text(pruned.ignored) + ".";
  std::vector<RunningApp> apps;
  for (const auto& p : pruned.list) {
    RunningApp app{p.pid, p.command, p.log, std::nullopt};
    app.url = find_local_url(read_log_tail(p.log, kTailBytes));
    apps.push_back(std::move(app));
  }
  return apps;
}

}  // namespace orvek::process
