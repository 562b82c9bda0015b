/*
 * Asks access() twice, first for existence and then for write permission, and turns only a refusal
 * of the second into an error.
 */
#include "platform/write_access.hpp"

#include <unistd.h>

#include <cerrno>

#include "base/fs.hpp"

namespace orvek::platform {

Status require_writable(const std::filesystem::path& path) {
  if (::access(path.c_str(), F_OK) != 0) return {};
  if (::access(path.c_str(), W_OK) == 0) return {};
  // Kept before the message is built, since building it may change errno.
  const int err = errno;
  return make_error("cannot write " + path.string() + ": " + fs::os_error_text(err));
}

}  // namespace orvek::platform
