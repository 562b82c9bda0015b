#pragma once
// The terminal's input modes for as long as an editor or a hidden question
// needs them: each mode puts back what it found when it ends, however the read
// ends.
#include <memory>

namespace orvek::platform {

// Keys one by one, as typed: no echo, no line buffering, no signals from
// Ctrl-C or Ctrl-Z, no CR-to-LF mapping, no flow control. The old mode comes
// back without dropping keys typed ahead (during a run, or pasted).
class RawTerminalMode {
 public:
  explicit RawTerminalMode(int fd);
  ~RawTerminalMode();
  RawTerminalMode(const RawTerminalMode&) = delete;
  RawTerminalMode& operator=(const RawTerminalMode&) = delete;

  // False when `fd` is not a terminal or refused the mode; nothing changed then.
  bool ok() const { return ok_; }

 private:
  struct Saved;
  int fd_;
  std::unique_ptr<Saved> saved_;
  bool ok_ = false;
};

// Whole lines, but what is typed is not shown: for a password. Switching in
// and out drops what was typed before, so nothing typed ahead is read as the
// secret nor shown after it.
class HiddenTerminalInput {
 public:
  explicit HiddenTerminalInput(int fd);
  ~HiddenTerminalInput();
  HiddenTerminalInput(const HiddenTerminalInput&) = delete;
  HiddenTerminalInput& operator=(const HiddenTerminalInput&) = delete;

  bool ok() const { return ok_; }

 private:
  struct Saved;
  int fd_;
  std::unique_ptr<Saved> saved_;
  bool ok_ = false;
};

}  // namespace orvek::platform
