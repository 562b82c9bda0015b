/*
 * Wraps poll, read and the opening of the controlling terminal so that callers get a status
 * instead of checking errno.
 */
#include "platform/terminal_input.hpp"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace orvek::platform {

void discard_typed_ahead(int fd) {
  if (::isatty(fd) == 1) (void)::tcflush(fd, TCIFLUSH);
}

InputResult wait_for_input(int fd, int timeout_ms) {
  pollfd p{fd, POLLIN, 0};
  const int n = ::poll(&p, 1, timeout_ms);
  // Hang-up and error events also count as ready; the read that follows then tells End or Failed.
  if (n > 0) return {InputStatus::Ready, 0, 0};
  if (n == 0) return {InputStatus::TimedOut, 0, 0};
  if (errno == EINTR) return {InputStatus::Interrupted, 0, EINTR};
  return {InputStatus::Failed, 0, errno};
}

InputResult read_input(int fd, void* buffer, std::size_t size) {
  const ssize_t n = ::read(fd, buffer, size);
  if (n > 0) return {InputStatus::Data, static_cast<std::size_t>(n), 0};
  if (n == 0) return {InputStatus::End, 0, 0};
  if (errno == EINTR) return {InputStatus::Interrupted, 0, EINTR};
  return {InputStatus::Failed, 0, errno};
}

int open_controlling_terminal() {
  const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  // Descriptors are never negative, so one int carries either result, and close_terminal ignores
  // the negative ones.
  return fd < 0 ? -errno : fd;
}

void close_terminal(int fd) {
  if (fd >= 0) ::close(fd);
}

}  // namespace orvek::platform
