#pragma once
// A pseudo-terminal for driving the line editor: keys go into the master
// side, the editor reads the slave side in raw mode.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <string_view>

namespace orvek::test {

struct Pty {
  int master = -1;
  int slave = -1;
  // Raw from the start: keys typed before the editor reads must not meet the
  // line discipline's own editing.
  Pty() {
    termios raw{};
    cfmakeraw(&raw);
    EXPECT_EQ(openpty(&master, &slave, nullptr, &raw, nullptr), 0);
  }
  ~Pty() {
    close(master);
    close(slave);
  }
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;
  void type(std::string_view keys) { ASSERT_EQ(write(master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size())); }
  // Everything the editor has drawn so far.
  std::string drawn() {
    std::string out;
    const int flags = fcntl(master, F_GETFL);
    fcntl(master, F_SETFL, flags | O_NONBLOCK);
    char buf[8192];
    for (;;) {
      const ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<std::size_t>(n));
    }
    fcntl(master, F_SETFL, flags);
    return out;
  }
  // Everything drawn up to and including `last`. What the editor writes
  // reaches this side of the terminal a moment later, later still on a busy
  // machine, so this waits for it rather than taking what is there.
  std::string drawn_through(std::string_view last) {
    std::string out;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (out.find(last) == std::string::npos && std::chrono::steady_clock::now() < until) {
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char buf[8192];
      const ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
  }
};

}  // namespace orvek::test
