#pragma once
// The size of the terminal a program writes to, and whether a descriptor is
// a terminal at all.
#include <optional>

namespace orvek::platform {

// Whether `fd` is a terminal.
bool is_terminal(int fd);

// The column count the terminal on `fd` reports; none when `fd` is not a
// terminal or reports no width.
std::optional<unsigned> terminal_columns(int fd);

// The width of the terminal on standard output. Asked once and kept; a
// resize (SIGWINCH) makes the next call ask again. None without a terminal.
std::optional<unsigned> output_columns();

}  // namespace orvek::platform
