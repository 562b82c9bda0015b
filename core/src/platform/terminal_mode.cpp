#include "platform/terminal_mode.hpp"

#include <termios.h>

namespace orvek::platform {

struct TerminalModeScope::Saved {
  termios mode{};
};

namespace {

// TCSADRAIN for raw keys: what was typed ahead must not be dropped. TCSAFLUSH
// for a hidden line: what was typed before must not become the secret.
int when(TerminalInput mode) { return mode == TerminalInput::Raw ? TCSADRAIN : TCSAFLUSH; }

}  // namespace

TerminalModeScope::TerminalModeScope(int fd, TerminalInput mode)
    : fd_(fd), mode_(mode), saved_(std::make_unique<Saved>()) {
  if (::tcgetattr(fd_, &saved_->mode) != 0) return;
  termios changed = saved_->mode;
  if (mode == TerminalInput::Raw) {
    changed.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | INPCK | ISTRIP | IXON);
    changed.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | IEXTEN | ISIG);
    changed.c_cc[VMIN] = 1;
    changed.c_cc[VTIME] = 0;
    ok_ = ::tcsetattr(fd_, when(mode), &changed) == 0;
  } else {
    changed.c_lflag &= static_cast<tcflag_t>(~ECHO);
    changed.c_lflag |= ICANON;
    (void)::tcsetattr(fd_, when(mode), &changed);
    ok_ = true;  // put the old mode back even if only part of the change took
  }
}

TerminalModeScope::~TerminalModeScope() {
  if (ok_) (void)::tcsetattr(fd_, when(mode_), &saved_->mode);
}

}  // namespace orvek::platform
