#include "platform/process.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

#include "base/fd_read.hpp"
#include "base/fs.hpp"
#include "platform/beneath.hpp"
#include "platform/left_behind.hpp"
#include "platform/process_tree.hpp"
#include "platform/program_search.hpp"
#include "platform/thread_cancel.hpp"

extern char** environ;

namespace orvek::platform {
namespace {

void close_fd(int& fd) {
  if (fd >= 0) {
    ::close(fd);
    fd = -1;
  }
}

struct Pipe {
  int read = -1, write = -1;
  bool open() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    read = fds[0];
    write = fds[1];
    return true;
  }
  void close_both() {
    close_fd(read);
    close_fd(write);
  }
};

// Everything the child needs, prepared before fork: after fork only
// async-signal-safe calls are allowed.
struct Prepared {
  std::string path;
  std::vector<std::string> arg_store;
  std::vector<char*> argv;
  std::vector<std::string> env_store;
  std::vector<char*> envp;
  std::string cwd;
  int out_file = -1;
  int ruleset = -1;  // the kernel rule to apply before exec (close-on-exec)
  pid_t parent = 0;
};

// What a child's environment says about whose it is.
enum class Mark { Keep, Ours, Drop };

Result<Prepared> prepare(const SpawnOptions& o, Mark mark) {
  Prepared p;
  const auto found = find_program(o.program);
  if (!found) return make_error(fs::os_error_text(ENOENT));
  p.path = found->string();
  p.arg_store.push_back(o.program);
  for (const auto& a : o.args) p.arg_store.push_back(a);
  for (auto& a : p.arg_store) p.argv.push_back(a.data());
  p.argv.push_back(nullptr);
  std::vector<std::pair<std::string, std::string>> added = o.env;
  std::vector<std::string> removed = o.unset_env;
  if (mark == Mark::Ours) added.emplace_back(kOwnerMarkVariable, owner_mark());
  if (mark == Mark::Drop) removed.emplace_back(kOwnerMarkVariable);
  if (!added.empty() || !removed.empty()) {
    for (char** e = environ; *e; ++e) {
      std::string_view entry(*e);
      const std::string_view name = entry.substr(0, entry.find('='));
      bool replaced = false;
      for (const auto& [k, v] : added)
        if (name == k) replaced = true;
      for (const auto& k : removed)
        if (name == k) replaced = true;
      if (!replaced) p.env_store.emplace_back(entry);
    }
    for (const auto& [k, v] : added) {
      bool dropped = false;
      for (const auto& r : removed)
        if (r == k) dropped = true;
      if (!dropped) p.env_store.push_back(k + "=" + v);
    }
    for (auto& e : p.env_store) p.envp.push_back(e.data());
    p.envp.push_back(nullptr);
  }
  p.cwd = o.cwd.string();
  p.parent = ::getpid();
  if (o.stdout_mode == Output::File || o.stderr_mode == Output::File) {
    if (!o.output_root.empty()) {
      if (const int err = open_nofollow_beneath(o.output_root, o.output_file, O_WRONLY | O_APPEND | O_NONBLOCK | O_NOCTTY,
                                                0, p.out_file);
          err != 0) {
        p.out_file = -1;
        return make_error((o.output_root / o.output_file).string() + ": " + fs::os_error_text(err));
      }
      struct stat st {};
      if (::fstat(p.out_file, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(p.out_file);
        p.out_file = -1;
        return make_error((o.output_root / o.output_file).string() + ": " + fs::os_error_text(fs::kNotRegularFile));
      }
    } else {
      p.out_file = ::open(o.output_file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
      if (p.out_file < 0) return make_error(fs::os_error_text(errno));
    }
  }
  if (o.confine) {
    auto ruleset = make_ruleset(*o.confine);
    if (!ruleset) {
      if (p.out_file >= 0) ::close(p.out_file);
      return std::move(ruleset).take_error();
    }
    p.ruleset = ruleset.value();
  }
  return p;
}

// Runs in the child after fork: wire the streams, then exec. On failure the
// errno goes back through `report` and the child exits.
[[noreturn]] void exec_child(const SpawnOptions& o, const Prepared& p, int in_fd, int out_fd, int err_fd,
                             int report, int fd3, const int* extra, std::size_t extra_count) {
  if (o.new_session) ::setsid();
  if (o.die_with_parent) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The parent may have died before the request took hold.
    if (::getppid() != p.parent) ::_exit(127);
  }
  // Undo the parent's SIGPIPE choice: children expect the default.
  ::signal(SIGPIPE, SIG_DFL);
  int null_fd = -1;
  auto null_device = [&]() {
    if (null_fd < 0) null_fd = ::open("/dev/null", O_RDWR);
    return null_fd;
  };
  auto pick_out = [&](Output mode, int pipe_fd) {
    switch (mode) {
      case Output::Pipe: return pipe_fd;
      case Output::Null: return null_device();
      case Output::File: return p.out_file;
      case Output::Inherit: return -1;
    }
    return -1;
  };
  const int in = o.stdin_mode == Input::Pipe ? in_fd : (o.stdin_mode == Input::Null ? null_device() : -1);
  const int out = pick_out(o.stdout_mode, out_fd);
  const int err = pick_out(o.stderr_mode, err_fd);
  if (in >= 0) ::dup2(in, 0);
  if (out >= 0) ::dup2(out, 1);
  if (err >= 0) ::dup2(err, 2);
  if (fd3 >= 0) {
    if (fd3 == 3)
      ::fcntl(3, F_SETFD, 0);  // dup2 onto itself would keep close-on-exec
    else
      ::dup2(fd3, 3);
  }
  if (extra_count > 0) {
    // Lifted above the targets first, so a source (or the exec report) that
    // sits on another's target is never overwritten before it is placed.
    const int above = 3 + static_cast<int>(extra_count);
    if (report < above) report = ::fcntl(report, F_DUPFD_CLOEXEC, above);
    int lifted[16];
    for (std::size_t i = 0; i < extra_count; ++i) lifted[i] = ::fcntl(extra[i], F_DUPFD_CLOEXEC, above);
    for (std::size_t i = 0; i < extra_count; ++i) ::dup2(lifted[i], 3 + static_cast<int>(i));
  }
  if (!p.cwd.empty() && ::chdir(p.cwd.c_str()) != 0) {
    const int e = errno;
    (void)!::write(report, &e, sizeof e);
    ::_exit(127);
  }
  // Last, so that nothing above (the null device, the folder) is refused.
  if (p.ruleset >= 0) {
    if (const int e = apply_ruleset(p.ruleset); e != 0) {
      (void)!::write(report, &e, sizeof e);
      ::_exit(127);
    }
  }
  char* const* envp = p.envp.empty() ? environ : const_cast<char* const*>(p.envp.data());
  ::execve(p.path.c_str(), const_cast<char* const*>(p.argv.data()), envp);
  const int e = errno;
  (void)!::write(report, &e, sizeof e);
  ::_exit(127);
}

// Reads the exec report: EOF means exec succeeded (the pipe was close-on-exec).
int read_report(int fd) {
  int e = 0;
  ssize_t n;
  do {
    n = ::read(fd, &e, sizeof e);
  } while (n < 0 && errno == EINTR);
  return n == static_cast<ssize_t>(sizeof e) ? e : 0;
}

// Starts the child without copying our address space: posix_spawn shares
// our memory with the child until it execs, where fork would copy every page
// table of ours and mark our whole heap copy-on-write, so that a large
// program (the desktop, a sanitizer build) pays for its size at every command
// it runs and again as it faults its own pages back in. It does everything
// exec_child does but ask to die with us, which only a forked child can.
// Returns 0 or the errno of the step that failed (the exec included); a
// child whose exec failed has been reaped already.
int spawn_shared(const SpawnOptions& o, const Prepared& p, pid_t& pid, int in_fd, int out_fd, int err_fd, int fd3,
                 const int* extra, std::size_t extra_count) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  if (int e = ::posix_spawn_file_actions_init(&actions); e != 0) return e;
  if (int e = ::posix_spawnattr_init(&attr); e != 0) {
    ::posix_spawn_file_actions_destroy(&actions);
    return e;
  }
  int lifted[16];
  std::size_t lifted_count = 0;
  int e = 0;
  auto step = [&](int r) {
    if (e == 0 && r != 0) e = r;
  };
  auto place = [&](int target, int source, bool null_device) {
    if (null_device) {
      step(::posix_spawn_file_actions_addopen(&actions, target, "/dev/null", O_RDWR, 0));
    } else if (source >= 0) {
      step(::posix_spawn_file_actions_adddup2(&actions, source, target));
    }
  };
  auto out_source = [&](Output mode, int pipe_fd) {
    switch (mode) {
      case Output::Pipe: return pipe_fd;
      case Output::File: return p.out_file;
      case Output::Null:
      case Output::Inherit: return -1;
    }
    return -1;
  };
  place(0, o.stdin_mode == Input::Pipe ? in_fd : -1, o.stdin_mode == Input::Null);
  place(1, out_source(o.stdout_mode, out_fd), o.stdout_mode == Output::Null);
  place(2, out_source(o.stderr_mode, err_fd), o.stderr_mode == Output::Null);
  // A descriptor duplicated onto itself loses close-on-exec, as it must.
  if (fd3 >= 0) step(::posix_spawn_file_actions_adddup2(&actions, fd3, 3));
  if (extra_count > 0) {
    // Lifted above the targets first, so a source that sits on another's
    // target is never overwritten before it is placed.
    const int above = 3 + static_cast<int>(extra_count);
    for (std::size_t i = 0; i < extra_count && e == 0; ++i) {
      const int fd = ::fcntl(extra[i], F_DUPFD_CLOEXEC, above);
      if (fd < 0) {
        e = errno;
        break;
      }
      lifted[lifted_count++] = fd;
    }
    for (std::size_t i = 0; i < lifted_count; ++i) {
      step(::posix_spawn_file_actions_adddup2(&actions, lifted[i], 3 + static_cast<int>(i)));
    }
  }
  if (!p.cwd.empty()) step(::posix_spawn_file_actions_addchdir_np(&actions, p.cwd.c_str()));
  // Children expect SIGPIPE's default, whatever this program chose for it.
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  step(::posix_spawnattr_setsigdefault(&attr, &defaults));
  short flags = POSIX_SPAWN_SETSIGDEF;
  if (o.new_session) flags |= POSIX_SPAWN_SETSID;
  step(::posix_spawnattr_setflags(&attr, flags));
  if (e == 0) {
    char* const* envp = p.envp.empty() ? environ : const_cast<char* const*>(p.envp.data());
    e = ::posix_spawn(&pid, p.path.c_str(), &actions, &attr, const_cast<char* const*>(p.argv.data()), envp);
  }
  for (std::size_t i = 0; i < lifted_count; ++i) ::close(lifted[i]);
  ::posix_spawnattr_destroy(&attr);
  ::posix_spawn_file_actions_destroy(&actions);
  return e;
}

}  // namespace

Child::Child(Child&& o) noexcept { *this = std::move(o); }

Child& Child::operator=(Child&& o) noexcept {
  if (this != &o) {
    close_stdin();
    close_stdout();
    close_stderr();
    pid_ = std::exchange(o.pid_, -1);
    stdin_fd_ = std::exchange(o.stdin_fd_, -1);
    stdout_fd_ = std::exchange(o.stdout_fd_, -1);
    stderr_fd_ = std::exchange(o.stderr_fd_, -1);
    reaped_ = o.reaped_;
    exit_status_ = o.exit_status_;
    term_signal_ = o.term_signal_;
  }
  return *this;
}

Child::~Child() {
  close_stdin();
  close_stdout();
  close_stderr();
  if (pid_ > 0 && !reaped_) try_wait();  // reap if already done; never block or kill
}

void Child::close_stdin() { close_fd(stdin_fd_); }
void Child::close_stdout() { close_fd(stdout_fd_); }
void Child::close_stderr() { close_fd(stderr_fd_); }

int Child::record(int status) {
  reaped_ = true;
  if (WIFEXITED(status)) {
    exit_status_ = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    term_signal_ = WTERMSIG(status);
    exit_status_ = 128 + term_signal_;
  }
  return exit_status_;
}

std::optional<int> Child::try_wait() {
  if (reaped_) return exit_status_;
  if (pid_ <= 0) return std::nullopt;
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(pid_, &status, WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r == pid_) return record(status);
  if (r < 0) {  // not our child any more (ECHILD): nothing left to wait for
    reaped_ = true;
    return exit_status_;
  }
  return std::nullopt;
}

int Child::wait() {
  if (reaped_ || pid_ <= 0) return exit_status_;
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(pid_, &status, 0);
  } while (r < 0 && errno == EINTR);
  if (r == pid_) return record(status);
  reaped_ = true;
  return exit_status_;
}

Result<Child> spawn(const SpawnOptions& o) {
  // Writing to a child that exited early must be an error we see, never a
  // signal that ends the whole program (tests and libraries included).
  static std::once_flag sigpipe_once;
  std::call_once(sigpipe_once, ignore_sigpipe);
  if (o.extra_fds.size() > 16 || (o.fd3_data && !o.extra_fds.empty())) {
    return make_error("a child takes at most 16 extra descriptors, and not together with data for descriptor 3");
  }
  auto prepared = prepare(o, o.new_session && !o.starts_no_others ? Mark::Ours : Mark::Keep);
  if (!prepared) return std::move(prepared).take_error();
  const Prepared& p = prepared.value();

  Pipe in, out, err, extra;
  auto cleanup = [&]() {
    extra.close_both();
    in.close_both();
    out.close_both();
    err.close_both();
    if (p.out_file >= 0) ::close(p.out_file);
    if (p.ruleset >= 0) ::close(p.ruleset);
  };
  if ((o.stdin_mode == Input::Pipe && !in.open()) || (o.stdout_mode == Output::Pipe && !out.open()) ||
      (o.stderr_mode == Output::Pipe && !err.open())) {
    const int e = errno;
    cleanup();
    return make_error(fs::os_error_text(e));
  }
  if (o.fd3_data) {
    constexpr std::size_t kPipeCapacity = 65536;
    if (o.fd3_data->size() > kPipeCapacity) {
      cleanup();
      return make_error("data for descriptor 3 is larger than a pipe holds");
    }
    if (!extra.open()) {
      const int e = errno;
      cleanup();
      return make_error(fs::os_error_text(e));
    }
    std::size_t done = 0;
    while (done < o.fd3_data->size()) {
      const ssize_t n = ::write(extra.write, o.fd3_data->data() + done, o.fd3_data->size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        const int e = errno;
        cleanup();
        return make_error(fs::os_error_text(e));
      }
      done += static_cast<std::size_t>(n);
    }
    close_fd(extra.write);
  }

  pid_t pid = -1;
  int start_error = 0;
  // A rule or a death signal can be set up only in a forked child.
  if (!o.die_with_parent && !o.confine) {
    start_error = spawn_shared(o, p, pid, in.read, out.write, err.write, extra.read, o.extra_fds.data(),
                               o.extra_fds.size());
  } else if (Pipe report; !report.open()) {
    start_error = errno;
  } else if ((pid = ::fork()) < 0) {
    start_error = errno;
    report.close_both();
  } else {
    if (pid == 0) {
      exec_child(o, p, in.read, out.write, err.write, report.write, extra.read, o.extra_fds.data(),
                 o.extra_fds.size());
    }
    close_fd(report.write);
    start_error = read_report(report.read);
    close_fd(report.read);
    if (start_error != 0) {
      int status;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }
  }
  close_fd(extra.read);
  close_fd(in.read);
  close_fd(out.write);
  close_fd(err.write);
  if (p.out_file >= 0) ::close(p.out_file);
  if (p.ruleset >= 0) ::close(p.ruleset);
  if (start_error != 0) {
    in.close_both();
    out.close_both();
    err.close_both();
    return make_error(fs::os_error_text(start_error));
  }
  return Child(pid, in.write, out.read, err.read);
}

namespace {

// Sleeps a little in a forked child, where only async-signal-safe calls may run.
void child_nap() {
  timespec pause{0, 20'000'000};
  while (::nanosleep(&pause, &pause) < 0 && errno == EINTR) {
  }
}

long child_now_ms() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000L + now.tv_nsec / 1'000'000L;
}

struct Detached {
  pid_t pid = -1;
  std::optional<int> status;  // the exit status when it ended within the watch
};

// Double fork: the middle process starts the program, reports its pid and,
// when `watch` is given, waits that long for it and reports how it ended;
// then the middle ends and the program is nobody's zombie.
Result<Detached> detach(const SpawnOptions& options, std::optional<std::chrono::milliseconds> watch) {
  SpawnOptions o = options;
  o.new_session = true;
  if (o.stdin_mode == Input::Pipe) o.stdin_mode = Input::Null;
  if (o.stdout_mode == Output::Pipe) o.stdout_mode = Output::Null;
  if (o.stderr_mode == Output::Pipe) o.stderr_mode = Output::Null;
  auto prepared = prepare(o, Mark::Drop);
  if (!prepared) return std::move(prepared).take_error();
  const Prepared& p = prepared.value();

  Pipe report;
  Pipe verdict;
  if (!report.open() || !verdict.open()) {
    const int e = errno;
    report.close_both();
    verdict.close_both();
    if (p.out_file >= 0) ::close(p.out_file);
    if (p.ruleset >= 0) ::close(p.ruleset);
    return make_error(fs::os_error_text(e));
  }
  const long watch_ms = watch ? static_cast<long>(watch->count()) : 0;
  const pid_t middle = ::fork();
  if (middle < 0) {
    const int e = errno;
    report.close_both();
    verdict.close_both();
    if (p.out_file >= 0) ::close(p.out_file);
    if (p.ruleset >= 0) ::close(p.ruleset);
    return make_error(fs::os_error_text(e));
  }
  if (middle == 0) {
    ::setsid();
    const pid_t grandchild = ::fork();
    if (grandchild == 0) {
      exec_child(o, p, -1, -1, -1, report.write, -1, nullptr, 0);
    }
    const pid_t sent = grandchild;
    (void)!::write(report.write, &sent, sizeof sent);
    ::close(report.write);
    if (grandchild > 0 && watch_ms > 0) {
      const long until = child_now_ms() + watch_ms;
      int status = 0;
      while (child_now_ms() < until) {
        const pid_t done = ::waitpid(grandchild, &status, WNOHANG);
        if (done == grandchild) {
          (void)!::write(verdict.write, &status, sizeof status);
          break;
        }
        if (done < 0 && errno != EINTR) break;
        child_nap();
      }
    }
    ::_exit(grandchild < 0 ? 1 : 0);
  }
  close_fd(report.write);
  close_fd(verdict.write);
  if (p.out_file >= 0) ::close(p.out_file);
  if (p.ruleset >= 0) ::close(p.ruleset);
  int status;
  while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
  }
  Detached out;
  ssize_t n;
  do {
    n = ::read(report.read, &out.pid, sizeof out.pid);
  } while (n < 0 && errno == EINTR);
  if (n != static_cast<ssize_t>(sizeof out.pid) || out.pid <= 0) {
    close_fd(report.read);
    close_fd(verdict.read);
    return make_error("could not start the program in the background");
  }
  const int exec_error = read_report(report.read);
  close_fd(report.read);
  int ended = 0;
  do {
    n = ::read(verdict.read, &ended, sizeof ended);
  } while (n < 0 && errno == EINTR);
  close_fd(verdict.read);
  if (exec_error != 0) return make_error(fs::os_error_text(exec_error));
  if (n == static_cast<ssize_t>(sizeof ended)) {
    out.status = WIFEXITED(ended) ? WEXITSTATUS(ended) : 128 + WTERMSIG(ended);
  }
  return out;
}

}  // namespace

Result<pid_t> spawn_detached(const SpawnOptions& options) {
  auto started = detach(options, std::nullopt);
  if (!started) return std::move(started).take_error();
  return started->pid;
}

Result<std::optional<int>> spawn_detached_watched(const SpawnOptions& options, std::chrono::milliseconds watch) {
  auto started = detach(options, watch);
  if (!started) return std::move(started).take_error();
  return started->status;
}

namespace {

// The caller's flags and the thread's owner's, each looked at as it is now.
bool asked_to_stop(const RunOptions& ro, const std::atomic<bool>* owner) {
  return (ro.cancel && ro.cancel->load()) || (ro.stop && ro.stop->load()) || (owner && owner->load());
}

}  // namespace

Result<RunOutput> run(SpawnOptions options, const RunOptions& ro) {
  // Cancelled before it began: the program is not started at all. Started, it
  // could finish before the first look at the flag and count as done.
  if (asked_to_stop(ro, thread_cancel())) {
    RunOutput cancelled;
    cancelled.end = RunEnd::Cancelled;
    return cancelled;
  }
  if (ro.stdin_data) options.stdin_mode = Input::Pipe;
  auto started = spawn(options);
  if (!started) return std::move(started).take_error();
  return run_started(std::move(started).value(), options.new_session, ro);
}

Result<RunOutput> run_started(Child child, bool own_session, const RunOptions& ro) {
  RunOutput result;
  const std::atomic<bool>* owner = thread_cancel();
  // The child's end wakes the wait below the moment it comes, rather than at
  // the next look at its status: each run would otherwise lose up to a poll
  // interval after its output closed. Without the call (a kernel before 5.3)
  // the interval still bounds the wait.
  const int exit_fd = static_cast<int>(::syscall(SYS_pidfd_open, child.pid(), 0));
  std::string_view pending_in = ro.stdin_data ? std::string_view(*ro.stdin_data) : std::string_view();
  if (child.stdin_fd() >= 0) {
    ::fcntl(child.stdin_fd(), F_SETFL, ::fcntl(child.stdin_fd(), F_GETFL) | O_NONBLOCK);
    if (pending_in.empty()) child.close_stdin();
  }

  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  std::optional<Clock::time_point> ended_at;
  auto last_bytes = Clock::now();
  bool stopped = false;

  auto stop_tree = [&](RunEnd why) {
    kill_process_tree(child.pid());
    ::kill(child.pid(), SIGKILL);
    child.wait();
    result.end = why;
    stopped = true;
  };

  char buf[65536];
  for (;;) {
    // Status first, so a child that has finished is reported as finished even
    // when the cancel flag was raised meanwhile.
    if (!ended_at && !stopped) {
      if (auto code = child.try_wait()) {
        result.exit_code = *code;
        result.term_signal = child.term_signal();
        result.end = RunEnd::Exited;
        ended_at = Clock::now();
      } else if (asked_to_stop(ro, owner)) {
        stop_tree(RunEnd::Cancelled);
      } else if (ro.timeout && Clock::now() - start > *ro.timeout) {
        stop_tree(RunEnd::TimedOut);
      }
      if (stopped) ended_at = Clock::now();
    }
    if (ended_at) child.close_stdin();
    if (child.stdout_fd() < 0 && child.stderr_fd() < 0) {
      if (ended_at) break;
    }
    if (ended_at) {
      // Pipes still open after the child ended: something it left behind holds
      // them. Read on while bytes keep coming, within the limit and the cancel.
      const auto now = Clock::now();
      const bool idle = now - last_bytes > ro.linger && now - *ended_at > ro.linger;
      const bool over = (ro.timeout && now - start > *ro.timeout) || asked_to_stop(ro, owner) || stopped;
      if (idle || (over && now - *ended_at > ro.linger)) break;
    }

    pollfd fds[4];
    int n = 0;
    if (child.stdout_fd() >= 0) fds[n++] = {child.stdout_fd(), POLLIN, 0};
    if (child.stderr_fd() >= 0) fds[n++] = {child.stderr_fd(), POLLIN, 0};
    if (child.stdin_fd() >= 0) fds[n++] = {child.stdin_fd(), POLLOUT, 0};
    const bool watch_exit = exit_fd >= 0 && !ended_at;
    if (watch_exit) fds[n++] = {exit_fd, POLLIN, 0};
    if (n == 0) {
      std::this_thread::sleep_for(ro.poll_interval);
      continue;
    }
    const int ready = ::poll(fds, static_cast<nfds_t>(n), static_cast<int>(ro.poll_interval.count()));
    if (ready < 0 && errno != EINTR) break;
    for (int i = 0; i < n && ready > 0; ++i) {
      if (fds[i].revents == 0) continue;
      const int fd = fds[i].fd;
      if (watch_exit && fd == exit_fd) continue;  // the status is read at the top of the loop
      if (fd == child.stdin_fd()) {
        const ssize_t w = ::write(fd, pending_in.data(), pending_in.size());
        if (w > 0) pending_in.remove_prefix(static_cast<std::size_t>(w));
        if ((w < 0 && errno != EAGAIN && errno != EINTR) || pending_in.empty()) child.close_stdin();
        continue;
      }
      const ssize_t r = ::read(fd, buf, sizeof buf);
      if (r > 0) {
        last_bytes = Clock::now();
        const std::string_view chunk(buf, static_cast<std::size_t>(r));
        if (fd == child.stdout_fd()) {
          if (ro.on_stdout) {
            ro.on_stdout(chunk);
          } else {
            result.out.append(chunk);
          }
        } else {
          result.err.append(chunk);
        }
      } else if (r == 0 || (errno != EAGAIN && errno != EINTR)) {
        if (fd == child.stdout_fd()) {
          child.close_stdout();
        } else {
          child.close_stderr();
        }
      }
    }
  }
  if (exit_fd >= 0) ::close(exit_fd);
  if (!child.reaped()) child.wait();
  // What the command started in the background lives on in its group until
  // Ctrl-C or our exit ends it.
  if (own_session) remember_group_if_alive(child.pid());
  return result;
}

void ignore_sigpipe() { ::signal(SIGPIPE, SIG_IGN); }

}  // namespace orvek::platform
