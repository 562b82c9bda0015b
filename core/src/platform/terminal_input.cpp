#include "platform/terminal_input.hpp"

#include <termios.h>
#include <unistd.h>

namespace orvek::platform {

void discard_typed_ahead(int fd) {
  if (::isatty(fd) == 1) (void)::tcflush(fd, TCIFLUSH);
}

}  // namespace orvek::platform
