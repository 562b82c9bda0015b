#pragma once
// Whether this process may write a file that is there.
#include <filesystem>

#include "base/result.hpp"

namespace orvek::platform {

// Fails, with the system's reason, when a file exists at `path` that this
// process may not write (a read-only file). An atomic write replaces the file
// by renaming, which the file's own bits do not stop, so callers that mean
// "write this file" ask first. A missing file is fine.
Status require_writable(const std::filesystem::path& path);

}  // namespace orvek::platform
