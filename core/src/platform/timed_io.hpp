#pragma once
// Talking to a child over pipes while it runs: every write, read and wait
// ends at a deadline or when the caller's flag is raised, so a child that
// stops reading or answering never holds us up.
#include <atomic>
#include <chrono>
#include <string>
#include <string_view>

#include "platform/process.hpp"

namespace orvek::platform {

using Deadline = std::chrono::steady_clock::time_point;

// The reasons to give up early: the user's cancel flag and the caller's own.
struct StopFlags {
  const std::atomic<bool>* cancel = nullptr;
  const std::atomic<bool>* stop = nullptr;
  bool raised() const { return (cancel && cancel->load()) || (stop && stop->load()); }
};

enum class IoEnd { Done, Closed, TimedOut, Stopped };

// Writes all of `data`. Closed: the reader has gone (or the pipe failed).
IoEnd write_all_within(int fd, std::string_view data, Deadline deadline, const StopFlags& flags);

// Appends at least one byte the pipe holds to `into`. Closed: end of file.
IoEnd read_some_within(int fd, std::string& into, Deadline deadline, const StopFlags& flags);

// Waits for the child to exit (Done, its status in `status`); on the
// deadline or a raised flag it stops the child's whole tree first.
IoEnd wait_within(Child& child, int& status, Deadline deadline, const StopFlags& flags);

// Stops the child's whole tree and reaps it.
void stop_child(Child& child);

// Two pipes for a conversation with a child: it reads `child_reads` and
// writes `child_writes` (hand both to SpawnOptions::extra_fds), we write
// `to_child` and read `from_child`. Every end is closed with the object.
class ChannelPipes {
 public:
  ChannelPipes() = default;
  ChannelPipes(const ChannelPipes&) = delete;
  ChannelPipes& operator=(const ChannelPipes&) = delete;
  ~ChannelPipes();
  // The system's reason when the pipes cannot be made.
  Status open();
  // Once the child has its copies.
  void close_child_ends();
  void close_all();

  int to_child = -1, from_child = -1, child_reads = -1, child_writes = -1;
};

}  // namespace orvek::platform
