#pragma once
// The terminal's input mode for as long as an editor or a hidden question
// needs it: the scope puts back what it found when it ends, however the read
// ends.
#include <cstdint>
#include <memory>

namespace orvek::platform {

enum class TerminalInput : std::uint8_t {
  // Keys one by one, as typed: no echo, no line buffering, no signals from
  // Ctrl-C or Ctrl-Z, no CR-to-LF mapping, no flow control. The old mode
  // comes back without dropping keys typed ahead (during a run, or pasted).
  Raw,
  // Whole lines, but what is typed is not shown: for a password. Switching in
  // and out drops what was typed before, so nothing typed ahead is read as the
  // secret nor shown after it.
  Hidden,
};

class TerminalModeScope {
 public:
  TerminalModeScope(int fd, TerminalInput mode);
  ~TerminalModeScope();
  TerminalModeScope(const TerminalModeScope&) = delete;
  TerminalModeScope& operator=(const TerminalModeScope&) = delete;

  // False when `fd` is not a terminal or refused the mode; nothing changed then.
  bool ok() const { return ok_; }

 private:
  struct Saved;
  int fd_;
  TerminalInput mode_;
  std::unique_ptr<Saved> saved_;
  bool ok_ = false;
};

}  // namespace orvek::platform
