#include "platform/terminal_size.hpp"

#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

namespace orvek::platform {

namespace {

// Raised by SIGWINCH; the next width query reads the terminal again.
std::atomic<bool> g_resized{true};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler needs a lock-free flag");
std::atomic<unsigned> g_columns{0};  // 0: no terminal

void on_resize(int) { g_resized.store(true); }

// Chains to a handler that was there before us (a test harness, a library)
// instead of taking the signal away from it.
struct sigaction g_previous {};

void on_resize_chained(int signal) {
  on_resize(signal);
  if ((g_previous.sa_flags & SA_SIGINFO) == 0 && g_previous.sa_handler != SIG_DFL &&
      g_previous.sa_handler != SIG_IGN && g_previous.sa_handler != nullptr)
    g_previous.sa_handler(signal);
}

void watch_resizes() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction action {};
    action.sa_handler = on_resize_chained;
    sigemptyset(&action.sa_mask);
    // Reads and waits elsewhere must not end early because a window changed size.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGWINCH, &action, &g_previous);
  });
}

}  // namespace

bool is_terminal(int fd) { return ::isatty(fd) == 1; }

std::optional<unsigned> terminal_columns(int fd) {
  winsize size{};
  if (::ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return std::nullopt;
  return static_cast<unsigned>(size.ws_col);
}

std::optional<unsigned> output_columns() {
  watch_resizes();
  if (g_resized.exchange(false)) g_columns.store(terminal_columns(STDOUT_FILENO).value_or(0));
  const unsigned columns = g_columns.load();
  if (columns == 0) return std::nullopt;
  return columns;
}

}  // namespace orvek::platform
