#include "platform/file_read.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/fd_read.hpp"

namespace orvek::platform {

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
  const int err = fs::read_to_end(fd, out, size, filled, true);
  ::close(fd);
  return err == 0 ? LimitedRead::Read : LimitedRead::Failed;
}

}  // namespace orvek::platform
