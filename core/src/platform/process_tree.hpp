#pragma once
// Process trees read from /proc, and stopping them.
#include <sys/types.h>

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

}  // namespace orvek::platform
