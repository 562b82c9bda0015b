#pragma once
// Writing a whole buffer to an open file descriptor.
#include <string_view>

#include "base/result.hpp"

namespace orvek::inline base::fs {

// Retries interrupted and partial writes until all of `data` is written; the
// error is the system's text for the failure.
Status write_all(int fd, std::string_view data);
// The same, for callers that pass the system's error number on: 0 when all
// was written, else errno (EIO when the system wrote nothing).
int write_all_errno(int fd, std::string_view data);

}  // namespace orvek::base::fs
