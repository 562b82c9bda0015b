#include "platform/terminal_mode.hpp"

#include <termios.h>

namespace orvek::platform {

struct RawTerminalMode::Saved {
  termios mode{};
};

RawTerminalMode::RawTerminalMode(int fd) : fd_(fd), saved_(std::make_unique<Saved>()) {
  if (::tcgetattr(fd_, &saved_->mode) != 0) return;
  termios raw = saved_->mode;
  raw.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | INPCK | ISTRIP | IXON);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | IEXTEN | ISIG);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  // TCSADRAIN, not TCSAFLUSH: keys typed ahead must not be dropped.
  ok_ = ::tcsetattr(fd_, TCSADRAIN, &raw) == 0;
}

RawTerminalMode::~RawTerminalMode() {
  if (ok_) (void)::tcsetattr(fd_, TCSADRAIN, &saved_->mode);
}

struct HiddenTerminalInput::Saved {
  termios mode{};
};

HiddenTerminalInput::HiddenTerminalInput(int fd) : fd_(fd), saved_(std::make_unique<Saved>()) {
  if (::tcgetattr(fd_, &saved_->mode) != 0) return;
  termios quiet = saved_->mode;
  quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
  quiet.c_lflag |= ICANON;
  (void)::tcsetattr(fd_, TCSAFLUSH, &quiet);
  ok_ = true;
}

HiddenTerminalInput::~HiddenTerminalInput() {
  if (ok_) (void)::tcsetattr(fd_, TCSAFLUSH, &saved_->mode);
}

}  // namespace orvek::platform
