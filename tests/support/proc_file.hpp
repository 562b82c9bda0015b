#pragma once
// Reading a file of /proc while the process it describes may be ending.
// A process that exits between the open and the read makes the read fail
// (ESRCH), and a C++ stream turns that failure into an exception; here it
// only means the process is gone, so the answer is the bytes read so far.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace orvek::test {

inline std::string read_proc_file(const std::string& path) {
  std::string text;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

}  // namespace orvek::test
