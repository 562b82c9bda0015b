#pragma once
// Input waiting on a terminal, and reading it a byte or a block at a time.
#include <cstddef>
#include <cstdint>

namespace orvek::platform {

// The standard descriptors, by name.
inline constexpr int kStandardInput = 0;
inline constexpr int kStandardOutput = 1;
inline constexpr int kStandardError = 2;

// Drops what was typed on the terminal `fd` and not read yet, so that keys
// pressed before a question appeared are not taken as its answer. Nothing
// happens when `fd` is not a terminal.
void discard_typed_ahead(int fd);

enum class InputStatus : std::uint8_t {
  Ready,        // wait_for_input: something can be read
  Data,         // read_input: `size` bytes were read
  End,          // read_input: the other side closed (end of input)
  TimedOut,     // wait_for_input: nothing arrived in time
  Interrupted,  // a signal (Ctrl-C) ended the call early
  Failed,       // `error` holds the system's error number
};

struct InputResult {
  InputStatus status = InputStatus::Failed;
  std::size_t size = 0;
  int error = 0;
};

// Waits up to `timeout_ms` (negative: without end) until `fd` has input:
// Ready, TimedOut, Interrupted (a signal came first) or Failed.
InputResult wait_for_input(int fd, int timeout_ms);

// One read of up to `size` bytes: Data, End, Interrupted (a signal came
// first; nothing was read) or Failed.
InputResult read_input(int fd, void* buffer, std::size_t size);

// The program's controlling terminal, opened for reading and writing, or a
// negative error number when there is none (e.g. under a service manager).
// Close it with close_terminal().
int open_controlling_terminal();
void close_terminal(int fd);

}  // namespace orvek::platform
