#pragma once
// The cancel flag of the owner of the work a thread does (a window's job,
// which ends when its project is left or the window closes): while it is set
// up, every run of a child program on the thread (process.hpp) stops on it
// as on the caller's own flag, so the owner ends every program its work
// started, however deep below it the call was made, without each call
// handing the flag down.
#include <atomic>

namespace orvek::platform {

// Sets up `flag` for this thread until the object goes; the flag must
// outlive it. Scopes nest: the one before comes back.
class ThreadCancel {
 public:
  explicit ThreadCancel(const std::atomic<bool>* flag);
  ~ThreadCancel();
  ThreadCancel(const ThreadCancel&) = delete;
  ThreadCancel& operator=(const ThreadCancel&) = delete;

 private:
  const std::atomic<bool>* previous_;
};

// The flag set up for this thread; none outside a ThreadCancel.
const std::atomic<bool>* thread_cancel();

}  // namespace orvek::platform
