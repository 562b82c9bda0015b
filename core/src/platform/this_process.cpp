/*
 * Answers from the system's process id and effective user id, so a set-user-ID start counts.
 */
#include "platform/this_process.hpp"

#include <unistd.h>

namespace orvek::platform {

long this_process_id() { return static_cast<long>(::getpid()); }

bool running_as_root() { return ::geteuid() == 0; }

}  // namespace orvek::platform
