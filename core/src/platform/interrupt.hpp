#pragma once
// Ctrl-C at the console: instead of ending the program, a press sets a flag
// that the read loop and running commands poll.
#include <atomic>

namespace orvek::platform {

// Installs the SIGINT handler (restarting interrupted system calls). Call once at start.
void install_interrupt_flag();

// Set by each Ctrl-C until cleared; a cancel flag for runs that should stop on Ctrl-C.
std::atomic<bool>& interrupt_flag();

// While a target is set, each Ctrl-C also sets it; nullptr clears it. The
// target must have static storage: a press racing the clear may still reach it.
void set_interrupt_target(std::atomic<bool>* target);

// For as long as it lives, each Ctrl-C raises `flag`, which starts lowered
// and is lowered again at the end. The flag must have static storage (see
// set_interrupt_target).
class InterruptScope {
 public:
  explicit InterruptScope(std::atomic<bool>& flag);
  ~InterruptScope();
  InterruptScope(const InterruptScope&) = delete;
  InterruptScope& operator=(const InterruptScope&) = delete;

 private:
  std::atomic<bool>& flag_;
};

}  // namespace orvek::platform
