#pragma once
// A terminal for tests: what it writes is appended to a string, the clock is
// the real one and the width 100 columns.
#include <string>

#include "terminal.hpp"

namespace orvek::console::testing {

inline TerminalIo capture_io(std::string& screen) {
  TerminalIo io;
  io.write = [&screen](std::string_view s) { screen += s; };
  io.flush = [] {};
  io.now = [] { return SteadyClock::now(); };
  io.width = [] { return 100u; };
  return io;
}

}  // namespace orvek::console::testing
