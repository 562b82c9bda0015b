#pragma once
// Processes our commands leave behind. A command runs in a process group of
// its own; what it started in the background (`sleep 1000 &`) stays in that
// group after the command has ended, and the groups that still have members
// are remembered here. What left the group (`setsid cmd &`, a daemon that
// forks twice) is found by the mark every command carries in its environment
// and hands down to everything it starts. Ctrl-C and the program's exit end
// both. Programs started on purpose to outlive a command (spawn_detached)
// live in groups of their own, without the mark, and are never ended here.
#include <sys/types.h>

#include <cstddef>
#include <string>

namespace orvek::platform {

// The environment variable of the mark; its value names this run of this
// program (our pid and its start time), so no other program's children match.
// Until the mark is first asked for, no process can carry it, and ending
// what was left behind does not look for any.
inline constexpr const char* kOwnerMarkVariable = "ORVEK_ZIRU_OWNER";
const std::string& owner_mark();

// Called when a command whose group `pgid` it led has ended: remembered when
// the group still has members, and groups found empty are forgotten.
void remember_group_if_alive(pid_t pgid);

// Ends every remembered group that still has members, and every process with
// our mark that no longer descends from a child of ours (a command still
// running is its runner's to stop): SIGTERM, then SIGKILL after a short grace.
// Forgets the groups. Returns how many groups and processes were signalled.
std::size_t end_left_behind();

}  // namespace orvek::platform
