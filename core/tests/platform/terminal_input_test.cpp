/*
 * Input and terminal modes are tried on a real pipe and a pseudo-terminal, so no actual terminal
 * is needed. wait_for_input only tells whether a read would have something to report, and
 * read_input then returns the data, the end or an error. TerminalModeScope changes the mode while
 * it lives and puts the old one back when it is destroyed, hence the inner blocks.
 */
#include "platform/terminal_input.hpp"

#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/terminal_mode.hpp"

namespace orvek::platform {
namespace {

struct Pipe {
  int fds[2] = {-1, -1};
  Pipe() { EXPECT_EQ(::pipe(fds), 0); }
  ~Pipe() {
    for (const int fd : fds)
      if (fd >= 0) ::close(fd);
  }
  void close_writer() {
    ::close(fds[1]);
    // Marks the end as closed, so the destructor does not close a number that may have been
    // reused.
    fds[1] = -1;
  }
};

TEST(TerminalInput, WaitsForInputThenReadsItAndTellsTheEnd) {
  Pipe pipe;
  // A timeout of 0 only looks and returns at once.
  EXPECT_EQ(wait_for_input(pipe.fds[0], 0).status, InputStatus::TimedOut);
  ASSERT_EQ(::write(pipe.fds[1], "abc", 3), 3);
  EXPECT_EQ(wait_for_input(pipe.fds[0], 60'000).status, InputStatus::Ready);

  char buf[8] = {};
  const InputResult got = read_input(pipe.fds[0], buf, sizeof buf);
  EXPECT_EQ(got.status, InputStatus::Data);
  // The size bounds the string, as the bytes read carry no terminating zero.
  EXPECT_EQ(std::string(buf, got.size), "abc");

  pipe.close_writer();
  EXPECT_EQ(wait_for_input(pipe.fds[0], 60'000).status, InputStatus::Ready) << "the end is something to read";
  EXPECT_EQ(read_input(pipe.fds[0], buf, sizeof buf).status, InputStatus::End);
}

TEST(TerminalInput, AFailedReadCarriesTheSystemsErrorNumber) {
  char c = 0;
  const InputResult got = read_input(-1, &c, 1);
  EXPECT_EQ(got.status, InputStatus::Failed);
  EXPECT_EQ(got.error, EBADF);
}

TEST(TerminalMode, RawAndHiddenModesPutBackWhatTheyFound) {
  int master = -1;
  int slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  termios before{};
  ASSERT_EQ(::tcgetattr(slave, &before), 0);
  // Echo and line mode must be on at first, or finding them off later would prove nothing.
  ASSERT_NE(before.c_lflag & ECHO, 0u);
  ASSERT_NE(before.c_lflag & ICANON, 0u);
  termios now{};
  {
    TerminalModeScope raw(slave, TerminalInput::Raw);
    EXPECT_TRUE(raw.ok());
    ASSERT_EQ(::tcgetattr(slave, &now), 0);
    // With ISIG off, Ctrl-C arrives as a byte instead of raising SIGINT; with ICRNL off, Enter
    // arrives as a carriage return.
    EXPECT_EQ(now.c_lflag & (ECHO | ICANON | ISIG), 0u);
    EXPECT_EQ(now.c_iflag & ICRNL, 0u);
  }
  ASSERT_EQ(::tcgetattr(slave, &now), 0);
  EXPECT_EQ(now.c_lflag, before.c_lflag);
  EXPECT_EQ(now.c_iflag, before.c_iflag);
  {
    TerminalModeScope hidden(slave, TerminalInput::Hidden);
    EXPECT_TRUE(hidden.ok());
    ASSERT_EQ(::tcgetattr(slave, &now), 0);
    EXPECT_EQ(now.c_lflag & ECHO, 0u) << "what is typed is not shown";
    EXPECT_NE(now.c_lflag & ICANON, 0u) << "but still read as whole lines";
  }
  ASSERT_EQ(::tcgetattr(slave, &now), 0);
  EXPECT_EQ(now.c_lflag, before.c_lflag);
  ::close(slave);
  ::close(master);
}

TEST(TerminalMode, ADescriptorThatIsNoTerminalIsLeftAlone) {
  Pipe pipe;
  // A pipe has no terminal settings to read or change, so ok() is false for both modes.
  EXPECT_FALSE(TerminalModeScope(pipe.fds[0], TerminalInput::Raw).ok());
  EXPECT_FALSE(TerminalModeScope(pipe.fds[0], TerminalInput::Hidden).ok());
}

}  // namespace
}  // namespace orvek::platform
