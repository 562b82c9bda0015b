/*
 * Forks a child that gives up root, runs the step and writes the returned string to a pipe; the
 * parent reads to the end, reaps the child and accepts the answer only on exit status 0. The step
 * works on a copy of the caller's memory, so variables it changes stay unchanged in the parent.
 */
#include "support/unprivileged.hpp"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace orvek::test {

std::optional<std::string> run_unprivileged(const std::function<std::string()>& step, std::string& failure) {
  int fds[2];
  if (::pipe(fds) != 0) {
    failure = "pipe failed";
    return std::nullopt;
  }
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    failure = "fork failed";
    return std::nullopt;
  }
  if (pid == 0) {
    ::close(fds[0]);
    ::alarm(60);
    constexpr uid_t kNobody = 65534;
    // Groups go first: after setuid the process no longer has the right to change them.
    if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
      ::_exit(3);
    }
    const std::string answer = step();
    std::size_t done = 0;
    while (done < answer.size()) {
      const ssize_t n = ::write(fds[1], answer.data() + done, answer.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) ::_exit(4);
      done += static_cast<std::size_t>(n);
    }
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string answer;
  char buffer[4096];
  // Reading comes before waitpid, since a child with an answer larger than the pipe's buffer would
  // block in write and never exit.
  for (;;) {
    const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    answer.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child ended by the alarm's signal has not exited normally, so a partial answer is dropped.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    failure = WIFEXITED(status) && WEXITSTATUS(status) == 3 ? "the child could not give up root"
                                                              : "the child ended without answering";
    return std::nullopt;
  }
  return answer;
}

}  // namespace orvek::test
