/*
 * Hands out a TCP socket bound to the loopback address and reads and answers the connections that
 * arrive on it. A caller opens the listener, asks it for the port the system chose, accepts a
 * connection, reads lines from it, writes the answer and finishes. Accepting and reading both wait
 * in one helper, which turns poll results, the deadline and the cancel flag into a single verdict.
 * Listener and connection each own one descriptor, with -1 meaning none, so a moved-from object
 * closes nothing.
 */
#include "platform/loopback_listener.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace orvek::platform {

namespace {

// How often a wait looks at the cancel flag.
constexpr std::chrono::milliseconds kCancelPoll{100};

enum class Ready { Yes, TimedOut, Cancelled, Failed };

// Waits until `fd` is readable, the deadline passes or the flag is raised.
Ready wait_readable(int fd, Deadline deadline, const std::atomic<bool>* cancel) {
  for (;;) {
    // The flag is looked at before the deadline, so a cancel wins when both hold.
    if (cancel != nullptr && cancel->load()) return Ready::Cancelled;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return Ready::TimedOut;
    pollfd p{fd, POLLIN, 0};
    // Sleeps in slices so the flag is seen soon: with 250 ms left and no data, the polls last
    // about 100, 100 and 50 ms.
    const int ready = ::poll(&p, 1, static_cast<int>(std::min(left, kCancelPoll).count()));
    if (ready < 0) {
      if (errno == EINTR) continue;
      return Ready::Failed;
    }
    // A hang-up or socket error also counts as ready; the recv or accept that follows reports it.
    if (ready > 0) return Ready::Yes;
  }
}

}  // namespace

LoopbackConnection::~LoopbackConnection() { close(); }

LoopbackConnection::LoopbackConnection(LoopbackConnection&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

LoopbackConnection& LoopbackConnection::operator=(LoopbackConnection&& other) noexcept {
  if (this != &other) {
    // The descriptor held so far is closed first, or it would leak when overwritten.
    close();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

void LoopbackConnection::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

LoopbackConnection::LineRead LoopbackConnection::read_line(Deadline deadline, const std::atomic<bool>* cancel,
                                                           std::size_t max_bytes) {
  LineRead out;
  if (fd_ < 0) return out;
  char buffer[8192];
  for (;;) {
    switch (wait_readable(fd_, deadline, cancel)) {
      case Ready::Yes: break;
      case Ready::TimedOut: out.end = LineEnd::TimedOut; return out;
      case Ready::Cancelled: out.end = LineEnd::Cancelled; return out;
      case Ready::Failed: out.end = LineEnd::Failed; return out;
    }
    // Never read past the line: what follows it is none of our business.
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_PEEK);
    if (n < 0) {
      if (errno == EINTR) continue;
      out.end = LineEnd::Failed;
      return out;
    }
    if (n == 0) {
      // The peer ended its side, so this result may hold a partial line or nothing; a caller that
      // needs a full line must check for the final line feed.
      out.end = LineEnd::Line;
      return out;
    }
    const auto* newline = static_cast<const char*>(std::memchr(buffer, '\n', static_cast<std::size_t>(n)));
    // With "GET /\r\nHost" waiting, the feed is at index 6, so 7 bytes are taken and "Host" stays
    // in the socket for the next read.
    const std::size_t take = newline ? static_cast<std::size_t>(newline - buffer) + 1 : static_cast<std::size_t>(n);
    const ssize_t got = ::recv(fd_, buffer, take, 0);
    if (got <= 0) {
      if (got < 0 && errno == EINTR) continue;
      out.end = got == 0 ? LineEnd::Line : LineEnd::Failed;
      return out;
    }
    out.bytes.append(buffer, static_cast<std::size_t>(got));
    // The line feed counts too: with a limit of 10, a line of 10 bytes passes and one of 11 fails.
    if (out.bytes.size() > max_bytes) {
      out.end = LineEnd::Failed;
      return out;
    }
    if (!out.bytes.empty() && out.bytes.back() == '\n') {
      out.end = LineEnd::Line;
      return out;
    }
  }
}

void LoopbackConnection::write_all(std::string_view bytes) {
  while (fd_ >= 0 && !bytes.empty()) {
    // MSG_NOSIGNAL turns a vanished peer into an error return instead of a SIGPIPE; a partial send
    // goes round again with the rest.
    const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void LoopbackConnection::finish() {
  if (fd_ < 0) return;
  (void)::shutdown(fd_, SHUT_WR);
  const Deadline until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
  char buffer[4096];
  std::size_t drained = 0;
  // Draining stops at the peer's end of stream, after 500 ms in total, or once 256 KiB have been
  // read, so a peer that keeps sending cannot hold us here.
  while (drained < 256 * 1024 && wait_readable(fd_, until, nullptr) == Ready::Yes) {
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    drained += static_cast<std::size_t>(n);
  }
  close();
}

Result<LoopbackListener> LoopbackListener::open() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return make_error(std::strerror(errno));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // Port 0 lets the system pick a free one, which port() reads back.
  address.sin_port = 0;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 8) != 0) {
    // Saved before the close below, which may change errno.
    const std::string reason = std::strerror(errno);
    ::close(fd);
    return make_error(reason);
  }
  return LoopbackListener(fd);
}

LoopbackListener::~LoopbackListener() { close(); }

LoopbackListener::LoopbackListener(LoopbackListener&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

LoopbackListener& LoopbackListener::operator=(LoopbackListener&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

void LoopbackListener::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

Result<std::uint16_t> LoopbackListener::port() const {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) return make_error(std::strerror(errno));
  return static_cast<std::uint16_t>(ntohs(address.sin_port));
}

LoopbackListener::Accepted LoopbackListener::accept(Deadline deadline, const std::atomic<bool>* cancel) {
  Accepted out;
  for (;;) {
    switch (wait_readable(fd_, deadline, cancel)) {
      case Ready::Yes: break;
      case Ready::TimedOut: out.end = AcceptEnd::TimedOut; return out;
      case Ready::Cancelled: out.end = AcceptEnd::Cancelled; return out;
      case Ready::Failed:
        // A listener that cannot be polled will not get better: wait out the deadline.
        if (std::chrono::steady_clock::now() >= deadline) {
          out.end = AcceptEnd::TimedOut;
          return out;
        }
        ::usleep(50'000);
        continue;
    }
    const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      // Retried; a pause keeps a lasting failure (no descriptors left) from spinning.
      ::usleep(10'000);
      // Goes back through the wait, so the deadline and the cancel flag also end a run of failed
      // accepts.
      continue;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      ::close(fd);
      out.end = AcceptEnd::TimedOut;
      return out;
    }
    out.end = AcceptEnd::Accepted;
    out.connection = LoopbackConnection(fd);
    return out;
  }
}

}  // namespace orvek::platform
