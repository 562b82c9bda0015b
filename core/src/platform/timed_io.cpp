/*
 * Runs pipe traffic and child waits as loops of short sleeps, looking at the stop flags and the
 * deadline between them. Writing and reading give up by returning a reason, while waiting for exit
 * also kills and reaps the child before it reports a timeout or stop. The pipe pair supplies the
 * descriptors, and closing sets them to -1, which the transfer functions answer with Closed.
 */
#include "platform/timed_io.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "base/fs.hpp"
#include "platform/process_tree.hpp"

namespace orvek::platform {

namespace {

using Clock = std::chrono::steady_clock;
// The longest sleep between two looks at the stop flags.
constexpr std::chrono::milliseconds kPoll{50};

// How long one poll may sleep: short enough to see a raised flag soon.
int poll_ms(Deadline deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  // With 2 s left this gives 50, with 30 ms left 30, and past the deadline 0, which makes poll
  // return at once.
  return static_cast<int>(std::clamp<std::chrono::milliseconds>(left, std::chrono::milliseconds(0), kPoll).count());
}

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

IoEnd write_all_within(int fd, std::string_view data, Deadline deadline, const StopFlags& flags) {
  if (fd < 0) return IoEnd::Closed;
  const int mode = ::fcntl(fd, F_GETFL);
  // On a blocking pipe, a write larger than the free space would sleep in the kernel, out of reach
  // of deadline and flags. The mode stays set after the return.
  if (mode >= 0 && !(mode & O_NONBLOCK)) ::fcntl(fd, F_SETFL, mode | O_NONBLOCK);
  while (!data.empty()) {
    if (flags.raised()) return IoEnd::Stopped;
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n > 0) {
      data.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) return IoEnd::Closed;
    if (Clock::now() >= deadline) return IoEnd::TimedOut;
    pollfd p{fd, POLLOUT, 0};
    if (::poll(&p, 1, poll_ms(deadline)) < 0 && errno != EINTR) return IoEnd::Closed;
  }
  return IoEnd::Done;
}

IoEnd read_some_within(int fd, std::string& into, Deadline deadline, const StopFlags& flags) {
  if (fd < 0) return IoEnd::Closed;
  for (;;) {
    if (flags.raised()) return IoEnd::Stopped;
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, poll_ms(deadline));
    if (ready < 0 && errno != EINTR) return IoEnd::Closed;
    if (ready > 0) {
      const std::size_t before = into.size();
      // Makes room for up to 1 MiB, then trims to what arrived; a failed read counts as 0 and
      // restores the old length.
      into.resize(before + (std::size_t{1} << 20));
      const ssize_t n = ::read(fd, into.data() + before, into.size() - before);
      into.resize(before + static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
      if (n > 0) return IoEnd::Done;
      if (n == 0 || (errno != EAGAIN && errno != EINTR)) return IoEnd::Closed;
    }
    if (Clock::now() >= deadline) return IoEnd::TimedOut;
  }
}

void stop_child(Child& child) {
  // A reaped pid may already belong to another process, and kill treats 0 and negative numbers as
  // groups.
  if (child.pid() <= 0 || child.reaped()) return;
  kill_process_tree(child.pid());
  ::kill(child.pid(), SIGKILL);
  child.wait();
}

IoEnd wait_within(Child& child, int& status, Deadline deadline, const StopFlags& flags) {
  for (;;) {
    // Asked before flags and deadline, so a child that has already exited reports Done even when
    // time is up.
    if (auto code = child.try_wait()) {
      status = *code;
      return IoEnd::Done;
    }
    if (flags.raised()) {
      stop_child(child);
      return IoEnd::Stopped;
    }
    if (Clock::now() >= deadline) {
      stop_child(child);
      return IoEnd::TimedOut;
    }
    // Under 1 ms left rounds down to 0, so at least 1 ms is slept to avoid spinning.
    std::this_thread::sleep_for(std::chrono::milliseconds(std::max(poll_ms(deadline), 1)));
  }
}

ChannelPipes::~ChannelPipes() { close_all(); }

Status ChannelPipes::open() {
  close_all();
  int in[2], out[2];
  if (::pipe2(in, O_CLOEXEC) != 0) return make_error(fs::os_error_text(errno));
  if (::pipe2(out, O_CLOEXEC) != 0) {
    // Saved first because the closes below may overwrite errno.
    const int e = errno;
    ::close(in[0]);
    ::close(in[1]);
    return make_error(fs::os_error_text(e));
  }
  child_reads = in[0];
  to_child = in[1];
  from_child = out[0];
  child_writes = out[1];
  return {};
}

void ChannelPipes::close_child_ends() {
  // While our copy of the child's write end stays open, from_child cannot reach end of file after
  // the child exits.
  close_fd(child_reads);
  close_fd(child_writes);
}

void ChannelPipes::close_all() {
  close_child_ends();
  close_fd(to_child);
  close_fd(from_child);
}

}  // namespace orvek::platform
