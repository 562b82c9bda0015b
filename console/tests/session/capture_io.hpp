#pragma once
// A terminal for tests: what it writes is appended to a string, the clock is
// the real one and the width 100 columns.
#include <string>
#include <vector>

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

// The finished lines of a captured screen, each without its line break; a
// line still being written is left out.
inline std::vector<std::string> finished_lines(const std::string& screen) {
  std::vector<std::string> out;
  std::size_t from = 0;
  for (std::size_t nl; (nl = screen.find('\n', from)) != std::string::npos; from = nl + 1)
    out.push_back(screen.substr(from, nl - from));
  return out;
}

}  // namespace orvek::console::testing
