/*
 * Turns SIGINT into a store on a flag that other code polls, and on a second flag while a target
 * is registered. The handler touches only lock-free atomics, as little else is allowed inside a
 * signal handler.
 */
#include "platform/interrupt.hpp"

#include <signal.h>

namespace orvek::platform {
namespace {

std::atomic<bool> g_interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler needs a lock-free flag");

std::atomic<std::atomic<bool>*> g_target{nullptr};
static_assert(std::atomic<std::atomic<bool>*>::is_always_lock_free, "the signal handler needs a lock-free slot");

void on_interrupt(int) {
  g_interrupted.store(true);
  // Loaded once, so a clear between test and store cannot leave a null to write through.
  if (std::atomic<bool>* target = g_target.load()) target->store(true);
}

}  // namespace

void install_interrupt_flag() {
  struct sigaction action {};
  action.sa_handler = on_interrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &action, nullptr);
}

std::atomic<bool>& interrupt_flag() { return g_interrupted; }

void set_interrupt_target(std::atomic<bool>* target) { g_target.store(target); }

InterruptScope::InterruptScope(std::atomic<bool>& flag) : flag_(flag) {
  // Lowered before the target is set; the other way round could wipe out a press that had just
  // arrived.
  flag_.store(false);
  install_interrupt_flag();
  set_interrupt_target(&flag_);
}

InterruptScope::~InterruptScope() {
  set_interrupt_target(nullptr);
  flag_.store(false);
}

}  // namespace orvek::platform
