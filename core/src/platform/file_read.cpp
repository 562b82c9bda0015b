#include "platform/file_read.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

#include "base/fd_read.hpp"

namespace orvek::platform {

LimitedRead read_file_up_to(const std::filesystem::path& path, std::uint64_t max_bytes, std::string& out) {
  return read_file_up_to(path.c_str(), max_bytes, out);
}

LimitedRead read_file_up_to(const char* path, std::uint64_t max_bytes, std::string& out, std::size_t probe_bytes,
                            bool (*keep_reading)(std::string_view)) {
  FileStream file;
  if (file.open(path) != 0) {
    out.clear();
    return LimitedRead::Failed;
  }
  return read_file_up_to(file, max_bytes, out, probe_bytes, keep_reading);
}

LimitedRead read_file_up_to(FileStream& file, std::uint64_t max_bytes, std::string& out, std::size_t probe_bytes,
                            bool (*keep_reading)(std::string_view)) {
  if (file.fd() < 0) {
    out.clear();
    return LimitedRead::Failed;
  }
  if (file.size() > max_bytes) {
    out.clear();
    return LimitedRead::TooLarge;
  }
  const auto size = static_cast<std::size_t>(file.size());
  std::size_t filled = 0;
  if (keep_reading != nullptr && probe_bytes > 0 && size > probe_bytes) {
    if (out.size() < probe_bytes) out.resize(probe_bytes);
    while (filled < probe_bytes) {
      int err = 0;
      const long n = file.read(out.data() + filled, probe_bytes - filled, err);
      if (n <= 0) break;
      filled += static_cast<std::size_t>(n);
    }
    if (!keep_reading(std::string_view(out.data(), filled))) {
      out.clear();
      return LimitedRead::Failed;
    }
  }
  // The size was checked at the open; a file that grows meanwhile is still
  // read no further than one byte past the bound, which tells it is over.
  const std::size_t over = max_bytes >= std::numeric_limits<std::size_t>::max() - 1
                               ? std::numeric_limits<std::size_t>::max() - 1
                               : static_cast<std::size_t>(max_bytes) + 1;
  out.resize(std::max(filled, std::min(size + 1, over)));
  while (filled < over) {
    if (filled == out.size()) out.resize(std::min(over, std::max<std::size_t>(out.size() * 2, 4096)));
    int err = 0;
    const long n = file.read(out.data() + filled, out.size() - filled, err);
    if (n < 0) {
      out.clear();
      return LimitedRead::Failed;
    }
    if (n == 0) break;
    const std::size_t wanted = out.size() - filled;
    filled += static_cast<std::size_t>(n);
    // A short read that reached the size the file had is its end: no further read to learn that.
    if (filled >= size && size > 0 && static_cast<std::size_t>(n) < wanted) break;
  }
  if (filled > max_bytes) {
    out.clear();
    return LimitedRead::TooLarge;
  }
  out.resize(filled);
  return LimitedRead::Read;
}

FileStream::~FileStream() {
  if (fd_ >= 0) ::close(fd_);
}

int FileStream::open(const char* path) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  size_ = 0;
  // O_NONBLOCK: a named pipe is refused below, not waited on in the open.
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  // A socket cannot be opened at all: say what it is rather than "no such device".
  if (fd < 0) return errno == ENXIO ? fs::kNotRegularFile : errno;
  return adopt(fd);
}

int FileStream::adopt(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  size_ = 0;
  if (fd < 0) return EBADF;
  struct stat st {};
  int err = 0;
  if (::fstat(fd, &st) != 0) {
    err = errno;
  } else if (S_ISDIR(st.st_mode)) {
    err = EISDIR;
  } else if (!S_ISREG(st.st_mode)) {
    err = fs::kNotRegularFile;
  }
  if (err != 0) {
    ::close(fd);
    return err;
  }
  fd_ = fd;
  size_ = static_cast<std::uint64_t>(st.st_size);
  return 0;
}

std::filesystem::path FileStream::reopen_name() const { return "/proc/self/fd/" + std::to_string(fd_); }

long FileStream::read(char* into, std::size_t max, int& error) {
  if (fd_ < 0) {
    error = EBADF;
    return -1;
  }
  for (;;) {
    const ssize_t n = ::read(fd_, into, max);
    if (n >= 0) return static_cast<long>(n);
    if (errno == EINTR) continue;
    error = errno;
    return -1;
  }
}

int read_file_head(const std::filesystem::path& path, std::size_t max_bytes, std::string& out, std::uint64_t& size) {
  out.clear();
  size = 0;
  FileStream file;
  if (const int err = file.open(path.c_str()); err != 0) return err;
  return read_file_head(file, max_bytes, out, size);
}

int read_file_head(FileStream& file, std::size_t max_bytes, std::string& out, std::uint64_t& size) {
  out.clear();
  size = 0;
  if (file.fd() < 0) return EBADF;
  // Never more than the file said it holds: a 20 GiB file costs `max_bytes`.
  const std::size_t wanted =
      static_cast<std::size_t>(std::min<std::uint64_t>(max_bytes, file.size() > 0 ? file.size() : max_bytes));
  out.resize(wanted);
  std::size_t filled = 0;
  int err = 0;
  while (filled < wanted) {
    const long n = file.read(out.data() + filled, wanted - filled, err);
    if (n < 0) {
      out.clear();
      return err;
    }
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  out.resize(filled);
  // A file that shrank meanwhile is as long as what was there; one that
  // grew is at least as long as what was read.
  size = std::max<std::uint64_t>(filled < wanted ? filled : file.size(), filled);
  return 0;
}

}  // namespace orvek::platform
