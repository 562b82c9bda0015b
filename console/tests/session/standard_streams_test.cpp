// The program's standard streams, in a child process whose descriptors are
// pipes and terminals the test holds: a prompt is out before input is read,
// error text keeps its place among output, and an answer typed ahead of a
// question never answers it.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "permission_prompt.hpp"
#include "pty_support.hpp"
#include "standard_streams.hpp"

namespace orvek::console {
namespace {

// A child running `body` with `input` as its standard input and one pipe as
// both its standard output and error, so that the order of their bytes shows.
class StreamsChild {
 public:
  StreamsChild(int input, const std::function<void()>& body) {
    int out[2];
    EXPECT_EQ(::pipe(out), 0);
    // Nothing the test program has buffered may reach the child's pipe.
    std::fflush(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(input, STDIN_FILENO);
      ::dup2(out[1], STDOUT_FILENO);
      ::dup2(out[1], STDERR_FILENO);
      ::close(out[0]);
      ::close(out[1]);
      body();
      ::_exit(0);
    }
    ::close(out[1]);
    from_child_ = out[0];
  }
  ~StreamsChild() {
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(from_child_);
  }
  StreamsChild(const StreamsChild&) = delete;
  StreamsChild& operator=(const StreamsChild&) = delete;

  // What the child wrote, up to and including `last` (or all it wrote before
  // it ended or a minute passed).
  std::string read_through(std::string_view last) {
    read_while([&] { return seen_.find(last) == std::string::npos; });
    return seen_;
  }
  // Everything the child wrote, and its exit code.
  std::pair<std::string, int> finish() {
    read_while([] { return true; });
    int status = 0;
    ::waitpid(pid_, &status, 0);
    reaped_ = true;
    return {seen_, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
  }

 private:
  // Reads while `more` holds, until the child closes its end, for a minute at most.
  void read_while(const std::function<bool()>& more) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (more() && std::chrono::steady_clock::now() < until) {
      pollfd p{from_child_, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char buf[4096];
      const ssize_t n = ::read(from_child_, buf, sizeof buf);
      if (n <= 0) break;
      seen_.append(buf, static_cast<std::size_t>(n));
    }
  }

  pid_t pid_ = -1;
  int from_child_ = -1;
  bool reaped_ = false;
  std::string seen_;
};

// The child waits for its answer; the test answers only once the question
// is out. An untied input would read first, with the question still in the
// output buffer, and neither side would move.
TEST(StandardStreams, AQuestionIsOutBeforeTheAnswerIsRead) {
  int in[2];
  ASSERT_EQ(::pipe(in), 0);
  StreamsChild child(in[0], [] {
    standard_output() << "name? ";
    std::string name;
    std::getline(standard_input(), name);
    standard_output() << "hello " << name << "\n" << std::flush;
  });
  ::close(in[0]);
  ASSERT_EQ(child.read_through("name? "), "name? ");
  ASSERT_EQ(::write(in[1], "Ada\n", 4), 4);
  ::close(in[1]);
  EXPECT_EQ(child.finish(), std::make_pair(std::string("name? hello Ada\n"), 0));
}

// Output not yet flushed goes out before error text, and error text goes
// out at once: the child ends without flushing anything after it.
TEST(StandardStreams, ErrorTextKeepsItsPlaceAmongOutput) {
  StreamsChild child(STDIN_FILENO, [] {
    standard_output() << "reading… ";
    standard_error() << "warning: one file skipped\n";
    standard_output() << "done\n" << std::flush;
    standard_error() << "last words\n";
    std::_Exit(0);
  });
  EXPECT_EQ(child.finish(),
            std::make_pair(std::string("reading… warning: one file skipped\ndone\nlast words\n"), 0));
}

// "y" typed on the terminal together with an earlier line sits in the input
// stream's buffer, not the terminal's; the question must drop it too and
// take the line typed after it was asked.
TEST(StandardStreams, AnAnswerTypedAheadDoesNotAnswerTheQuestion) {
  test::Pty pty;
  pty.type("first\ny\n");
  StreamsChild child(pty.slave, [] {
    std::string line;
    std::getline(standard_input(), line);
    standard_output() << "read " << line << "; asking\n" << std::flush;
    const std::optional<std::string> answer = read_fresh_answer();
    standard_output() << "answer: " << answer.value_or("(none)") << "\n" << std::flush;
  });
  ASSERT_EQ(child.read_through("asking\n"), "read first; asking\n");
  pty.type("n\n");
  EXPECT_EQ(child.finish(), std::make_pair(std::string("read first; asking\nanswer: n\n"), 0));
}

}  // namespace
}  // namespace orvek::console
