#pragma once
// Starting child programs. Every child is described by a program and an argv
// (never one pre-joined line), starts in its own session so a Ctrl-C at the
// console never reaches it, and gets standard input from the null device
// unless the caller asks for a pipe.
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "platform/confine.hpp"

namespace orvek::platform {

enum class Input { Null, Pipe, Inherit };
enum class Output { Pipe, Null, Inherit, File };

struct SpawnOptions {
  std::string program;                 // a bare name is searched for (see find_program)
  std::vector<std::string> args;       // the arguments after the program name
  std::filesystem::path cwd;           // empty: the current folder
  Input stdin_mode = Input::Null;
  Output stdout_mode = Output::Pipe;
  Output stderr_mode = Output::Pipe;
  std::filesystem::path output_file;   // Output::File: opened for appending, shared by both streams
  // When set, `output_file` is a path below this folder, and the file is
  // opened beneath it without following a link on the way or as the file,
  // nor made when missing (a log in a project's state folder).
  std::filesystem::path output_root;
  std::vector<std::pair<std::string, std::string>> env;  // added to (or replacing in) the inherited environment
  std::vector<std::string> unset_env;  // names removed from the inherited environment
  bool new_session = true;             // own session and process group, so the tree can be stopped as one
  // The child is killed when the thread that started it ends, however it
  // ends (kill -9 included): for work that means nothing without us, such
  // as an encoder writing a file only we would move into place.
  bool die_with_parent = false;
  // When set, the child reads these bytes on descriptor 3 (a pipe, already
  // filled and closed at our end): the way to hand a child a secret, such as a
  // config holding key headers, without putting it on the command line.
  // At most 64 KiB, so the pipe never has to wait for the reader.
  std::optional<std::string> fd3_data;
  // Descriptors of ours the child gets as 3, 4, … in this order, for a
  // conversation over pipes beside the standard streams (a browser's
  // debugging channel). The caller keeps and closes its own copies. Not
  // together with `fd3_data`.
  std::vector<int> extra_fds;
  // When set, the child runs under this kernel rule, applied after fork and
  // before exec, and so does everything it starts; starting fails (an error
  // value, nothing run) where the kernel cannot apply it. `spawn` and `run`
  // only.
  std::optional<Confinement> confine;
  // For a program that never starts another (curl): it goes without our mark,
  // so that our exit need not look through every process for what it left.
  bool starts_no_others = false;
};

// A started child. Closing the object closes our ends of its pipes; it never
// stops the child (children may outlive us).
class Child {
 public:
  Child() = default;
  Child(pid_t pid, int in, int out, int err) : pid_(pid), stdin_fd_(in), stdout_fd_(out), stderr_fd_(err) {}
  Child(Child&& other) noexcept;
  Child& operator=(Child&& other) noexcept;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child();

  pid_t pid() const { return pid_; }
  int stdin_fd() const { return stdin_fd_; }
  int stdout_fd() const { return stdout_fd_; }
  int stderr_fd() const { return stderr_fd_; }
  void close_stdin();
  void close_stdout();
  void close_stderr();

  // Status as a shell reports it: the exit code, or 128 + signal number.
  // try_wait returns nullopt while the child still runs.
  std::optional<int> try_wait();
  int wait();
  bool reaped() const { return reaped_; }
  // Signal number when the child was ended by a signal, else 0.
  int term_signal() const { return term_signal_; }

 private:
  int record(int status);

  pid_t pid_ = -1;
  int stdin_fd_ = -1, stdout_fd_ = -1, stderr_fd_ = -1;
  bool reaped_ = false;
  int exit_status_ = 0;
  int term_signal_ = 0;
};

// Starts the program. The error text is the system's reason, e.g.
// "No such file or directory (os error 2)". A child in a session of its own
// carries this program's mark in its environment, and so does everything it
// starts, so that what it leaves running can be found (left_behind.hpp).
Result<Child> spawn(const SpawnOptions& options);

// Starts a program that must outlive us: double fork, its own session, never a
// zombie of ours, and without our mark. Returns the program's pid once exec
// has succeeded.
Result<pid_t> spawn_detached(const SpawnOptions& options);
// The same for a program whose failure is worth telling (an opener that
// finds no application): waits up to `watch` and gives its exit status (or
// 128 + signal) when it ended by then, none when it still runs; it is left
// running then.
Result<std::optional<int>> spawn_detached_watched(const SpawnOptions& options, std::chrono::milliseconds watch);

enum class RunEnd { Exited, TimedOut, Cancelled };

struct RunOptions {
  std::optional<std::chrono::milliseconds> timeout;  // none: no limit
  const std::atomic<bool>* cancel = nullptr;          // polled; set it to stop the whole tree
  // A second flag, polled like `cancel` and reported the same way: for the
  // caller's own reasons to stop (e.g. an output cap hit inside on_stdout),
  // so the caller's cancel flag is never written by anyone but its owner.
  const std::atomic<bool>* stop = nullptr;
  std::optional<std::string> stdin_data;              // fed through a pipe, then closed
  std::chrono::milliseconds poll_interval{50};
  // After the child has ended, a program it left in the background may still
  // hold the output pipes; we keep reading only while bytes keep coming.
  std::chrono::milliseconds linger{300};
  // When set, standard output goes here chunk by chunk instead of into `out`.
  std::function<void(std::string_view)> on_stdout;
};

struct RunOutput {
  RunEnd end = RunEnd::Exited;
  int exit_code = 0;    // valid for Exited: exit code, or 128 + signal
  int term_signal = 0;  // signal that ended the child, else 0
  std::string out;      // raw bytes, not decoded
  std::string err;
};

// Runs to the end (or the limit / cancel, which stop the whole process tree),
// draining both pipes while it waits so a chatty child never blocks.
Result<RunOutput> run(SpawnOptions options, const RunOptions& run_options = {});

// Like `run`, for a child already started with `spawn` (its standard input a
// pipe when `stdin_data` is given). `own_session` is the child's new_session.
Result<RunOutput> run_started(Child child, bool own_session, const RunOptions& run_options = {});

// Ignores SIGPIPE for the whole program, so a child closing its end of a pipe
// turns into a write error instead of killing us. Call once at start.
void ignore_sigpipe();

}  // namespace orvek::platform
