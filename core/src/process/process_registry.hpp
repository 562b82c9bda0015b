#pragma once
// The project's registry of background apps and tasks, `processes.json` in
// the project state folder, and the proof that a recorded pid still names the
// process we started.
//
// The registry lives inside the project, so a repository can bring one that
// names any live process of the user with its true start time. What proves a
// process ours is a random token our start puts in its environment and the
// entry records: the kernel keeps the environment a program was started with
// (/proc/<pid>/environ, readable only for the user's own processes), so the
// proof holds across our own restart, and only a process started with that
// token carries it.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace orvek::process {

struct TrackedProcess {
  std::uint32_t pid = 0;  // the shell that runs the task's wrapper script
  std::string command;    // exactly as given, untrimmed
  std::string started;    // whole seconds since 1970-01-01 UTC, in decimal
  std::string log;        // full path of the task's log file
  // The process's start in clock ticks since boot, so a pid the system hands
  // out again is never taken for ours. Absent in entries written without it.
  std::optional<std::uint64_t> process_start;
  // The token our start put in the process's environment; empty in entries
  // written without it, which prove nothing.
  std::string token;

  bool operator==(const TrackedProcess&) const = default;
};

// The environment variable that carries an app's token.
inline constexpr const char* kAppTokenVariable = "ORVEK_ZIRU_APP_TOKEN";

// A new token for an app we start: 128 bits from the system's random source,
// as 32 lowercase hexadecimal digits.
std::string new_app_token();

std::filesystem::path registry_path(const std::filesystem::path& project_root);

// Decodes the registry text strictly: an array of records (objects with the
// keys "pid", "command", "started", "log", and optionally "process_start"
// and "token", or arrays of those values in that
// order). Any fault fails the whole text.
Result<std::vector<TrackedProcess>> decode_processes(std::string_view text);
// Pretty JSON, two spaces per level, no line break after the closing bracket.
std::string encode_processes(const std::vector<TrackedProcess>& list);

// The registry; empty when the file is missing or cannot be read or decoded.
std::vector<TrackedProcess> load_processes(const std::filesystem::path& project_root);

// Writes the registry whole and atomically, creating the state folder. A file
// that is there but cannot be decoded is moved aside first rather than lost.
// Failures are ignored: the registry is a convenience, not a record of truth.
void save_processes(const std::filesystem::path& project_root, const std::vector<TrackedProcess>& list);

// Loads the registry, lets `change` edit it and saves it, holding the
// registry's lock throughout so that another session's change in the same
// moment is not lost. Returns the list as saved.
std::vector<TrackedProcess> update_processes(const std::filesystem::path& project_root,
                                             const std::function<void(std::vector<TrackedProcess>&)>& change);

enum class Proof {
  Ours,     // alive, the recorded start, and our token in its environment
  Gone,     // ended, or the pid now names a later process
  NotOurs,  // the recorded process runs but carries no token of this entry
};
// What the system says about the entry's process. An entry without the
// recorded start or a well-formed token is never Ours.
Proof prove_tracked(const TrackedProcess& entry);

// Whether the process of this entry still runs and is proven ours; only then
// is it listed, stopped or replaced by a start of the same command.
bool is_tracked_alive(const TrackedProcess& entry);

// Whether this program could have written the entry: the process's start
// and a well-formed token are recorded, the log lies, links followed, in the
// project's `.orvek-ziru/logs`, and a process that still runs under the
// recorded pid and start carries the token. Only entries that pass are read,
// listed or stopped.
bool is_own_entry(const std::filesystem::path& project_root, const TrackedProcess& entry);

struct OwnProcesses {
  std::vector<TrackedProcess> list;  // the entries that pass `is_own_entry`, in order
  std::size_t ignored = 0;           // how many did not
};
// The registry's own entries. Changes nothing on disk.
OwnProcesses load_own_processes(const std::filesystem::path& project_root);

}  // namespace orvek::process
