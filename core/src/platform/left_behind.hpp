#pragma once
// Processes our commands leave behind. A command runs in a process group of
// its own; what it started in the background (`sleep 1000 &`) stays in that
// group after the command has ended. The groups that still have members are
// remembered here so that Ctrl-C and the program's exit can end them.
// Programs started on purpose to outlive a command (spawn_detached) live in
// groups of their own and are never remembered.
#include <sys/types.h>

#include <cstddef>

namespace orvek::platform {

// Called when a command whose group `pgid` it led has ended: remembered when
// the group still has members, and groups found empty are forgotten.
void remember_group_if_alive(pid_t pgid);

// Ends every remembered group that still has members (SIGTERM, then SIGKILL
// after a short grace) and forgets them all. Returns how many groups were
// signalled.
std::size_t end_left_behind();

}  // namespace orvek::platform
