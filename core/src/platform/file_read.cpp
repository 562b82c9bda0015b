#include "platform/file_read.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace orvek::platform {
namespace {

// Reads from `fd` to its end, appending to `out`; 0 or errno.
int read_to_end(int fd, std::string& out, std::size_t size_hint) {
  // One read more than the size so that a file that grew is still read whole.
  std::size_t capacity = size_hint + 1;
  if (capacity < 4096) capacity = 4096;
  out.resize(capacity);
  std::size_t filled = 0;
  for (;;) {
    if (filled == out.size()) out.resize(out.size() * 2);
    const ssize_t n = ::read(fd, out.data() + filled, out.size() - filled);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      out.clear();
      return err;
    }
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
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
  out.clear();
  // O_NONBLOCK so that a named pipe in the tree cannot stall the reader.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return LimitedRead::Failed;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return LimitedRead::Failed;
  }
  if (static_cast<std::uint64_t>(st.st_size) > max_bytes) {
    ::close(fd);
    return LimitedRead::TooLarge;
  }
  const int err = read_to_end(fd, out, static_cast<std::size_t>(st.st_size));
  ::close(fd);
  return err == 0 ? LimitedRead::Read : LimitedRead::Failed;
}

}  // namespace orvek::platform
