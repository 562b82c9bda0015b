#pragma once
// Process trees read from /proc, and stopping them.
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace orvek::platform {

// Every live descendant of `pid` (children, grandchildren, …), from /proc.
std::vector<pid_t> descendants_of(pid_t pid);

// Forcibly stops the process, its process group when it leads one, and every
// descendant (also those that moved to a group of their own). Refuses pid 0
// and 1, our own pid and our own process group. True when a signal was delivered.
bool kill_process_tree(pid_t pid);

// Whether the process exists and is not a zombie.
bool is_process_alive(pid_t pid);

// Whether the process has begun to exit, or is gone. From that moment its
// memory, environment included, may already be released while it still
// counts as alive.
bool is_process_exiting(pid_t pid);

// When the process started, in clock ticks since boot (/proc/<pid>/stat field
// 22). Together with the pid it names one process: a pid the system hands out
// again later comes with a later start. Nothing when the process is gone.
std::optional<std::uint64_t> process_start_ticks(pid_t pid);

// The same instant as whole seconds since 1970-01-01 UTC (boot time from
// /proc/stat plus the ticks). Nothing when the process or the boot time is unknown.
std::optional<std::int64_t> process_start_unix_seconds(pid_t pid);

// Whether the environment the process was started with holds exactly the
// entry `name=value` (/proc/<pid>/environ). Only processes of our own user
// can be read; one that cannot be read, or is gone, holds nothing.
bool process_environment_holds(pid_t pid, std::string_view name, std::string_view value);

}  // namespace orvek::platform
