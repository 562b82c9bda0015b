#include "platform/file_read.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace orvek::platform {
namespace {

// Reads from `fd` to its end, appending to `out` after its first `filled`
// bytes; 0 or errno. `regular`: a short read that brought the file to the
// size the system gave for it is its end, which saves the read that would
// return nothing (files of /proc say 0 and are read to the end regardless).
int read_to_end(int fd, std::string& out, std::size_t size_hint, std::size_t filled = 0, bool regular = false) {
  // One byte more than the size so that a file that grew is still read whole.
  std::size_t capacity = size_hint + 1;
  if (capacity < 4096) capacity = 4096;
  if (out.size() < capacity) out.resize(capacity);
  for (;;) {
    if (filled == out.size()) out.resize(out.size() * 2);
    const std::size_t wanted = out.size() - filled;
    const ssize_t n = ::read(fd, out.data() + filled, wanted);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      out.clear();
      return err;
    }
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
    if (regular && size_hint > 0 && filled >= size_hint && static_cast<std::size_t>(n) < wanted) break;
  }
  out.resize(filled);
  return 0;
}

}  // namespace

int read_whole_file(const std::filesystem::path& path, std::string& out) {
  out.clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    return err;
  }
  if (S_ISDIR(st.st_mode)) {
    ::close(fd);
    return EISDIR;
  }
  const int err = read_to_end(fd, out, S_ISREG(st.st_mode) ? static_cast<std::size_t>(st.st_size) : 0);
  ::close(fd);
  return err;
}

LimitedRead read_file_up_to(const std::filesystem::path& path, std::uint64_t max_bytes, std::string& out) {
  return read_file_up_to(path.c_str(), max_bytes, out);
}

LimitedRead read_file_up_to(const char* path, std::uint64_t max_bytes, std::string& out, std::size_t probe_bytes,
                            bool (*keep_reading)(std::string_view)) {
  // O_NONBLOCK so that a named pipe in the tree cannot stall the reader.
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    out.clear();
    return LimitedRead::Failed;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    out.clear();
    return LimitedRead::Failed;
  }
  if (static_cast<std::uint64_t>(st.st_size) > max_bytes) {
    ::close(fd);
    out.clear();
    return LimitedRead::TooLarge;
  }
  const auto size = static_cast<std::size_t>(st.st_size);
  std::size_t filled = 0;
  if (keep_reading != nullptr && probe_bytes > 0 && size > probe_bytes) {
    if (out.size() < probe_bytes) out.resize(probe_bytes);
    while (filled < probe_bytes) {
      const ssize_t n = ::read(fd, out.data() + filled, probe_bytes - filled);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      filled += static_cast<std::size_t>(n);
    }
    if (!keep_reading(std::string_view(out.data(), filled))) {
      ::close(fd);
      out.clear();
      return LimitedRead::Failed;
    }
  }
  const int err = read_to_end(fd, out, size, filled, true);
  ::close(fd);
  return err == 0 ? LimitedRead::Read : LimitedRead::Failed;
}

}  // namespace orvek::platform
