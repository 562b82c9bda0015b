#pragma once
// Who this program runs as.
namespace orvek::platform {

// This process's id, e.g. to tell apart names that several processes make.
long this_process_id();

// Whether the program runs with the administrator's (root's) rights.
bool running_as_root();

}  // namespace orvek::platform
