#pragma once
// A TCP listener on 127.0.0.1 for a browser to come back to (a sign-in's
// redirect), and the connections it accepts. Every wait has a deadline and
// honours a cancel flag; nothing here blocks without one.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace orvek::platform {

using Deadline = std::chrono::steady_clock::time_point;

class LoopbackConnection {
 public:
  LoopbackConnection() = default;
  explicit LoopbackConnection(int fd) : fd_(fd) {}
  ~LoopbackConnection();
  LoopbackConnection(LoopbackConnection&& other) noexcept;
  LoopbackConnection& operator=(LoopbackConnection&& other) noexcept;
  LoopbackConnection(const LoopbackConnection&) = delete;
  LoopbackConnection& operator=(const LoopbackConnection&) = delete;

  enum class LineEnd { Line, TimedOut, Cancelled, Failed };
  struct LineRead {
    LineEnd end = LineEnd::Failed;
    std::string bytes;  // up to and including the first line feed, or all that came before the end of the stream
  };
  // Reads until the first line feed or the end of the stream. A line longer
  // than `max_bytes` fails, so a peer cannot make us hold what it sends.
  LineRead read_line(Deadline deadline, const std::atomic<bool>* cancel, std::size_t max_bytes);
  // Writes all of it; failures are ignored (the peer may have gone).
  void write_all(std::string_view bytes);
  // Ends our side and reads away what the peer still sent (briefly), so the
  // close does not reset the connection before the peer read our answer.
  void finish();
  void close();

 private:
  int fd_ = -1;
};

class LoopbackListener {
 public:
  // Bound to 127.0.0.1 with a port the system chose, listening. Fails with
  // the system's reason.
  static Result<LoopbackListener> open();

  LoopbackListener() = default;
  ~LoopbackListener();
  LoopbackListener(LoopbackListener&& other) noexcept;
  LoopbackListener& operator=(LoopbackListener&& other) noexcept;
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  bool is_open() const { return fd_ >= 0; }
  // The port of the local address, or the system's reason.
  Result<std::uint16_t> port() const;

  enum class AcceptEnd { Accepted, TimedOut, Cancelled };
  struct Accepted {
    AcceptEnd end = AcceptEnd::TimedOut;
    LoopbackConnection connection;
  };
  // One connection, or the deadline, or the cancel flag. A failed accept is
  // retried until the deadline.
  Accepted accept(Deadline deadline, const std::atomic<bool>* cancel);
  void close();

 private:
  explicit LoopbackListener(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace orvek::platform
