#pragma once
// The real console program started on a pseudo-terminal, the way a user
// starts it: keys go into the master side, the screen comes back from it.
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "config/settings.hpp"
#include "support/model_server.hpp"
#include "support/temp_dir.hpp"

extern char** environ;

namespace orvek::test {

// What the session shows when it reads a request, and the question before a
// tool call that needs the user's approval.
inline constexpr std::string_view kPrompt = "› ";
inline constexpr std::string_view kPermissionQuestion = "allow? [y]es / [n]o / [a]ll ›";

// How many times `part` stands in `text`.
inline std::size_t count_of(std::string_view text, std::string_view part) {
  std::size_t n = 0;
  for (std::size_t at = 0; (at = text.find(part, at)) != std::string_view::npos; at += part.size()) ++n;
  return n;
}

// The terminal's size in character cells.
struct PtySize {
  unsigned short rows = 40;
  unsigned short columns = 120;
};

class ProgramPty {
 public:
  // `env` replaces or adds variables; an empty value removes one.
  ProgramPty(const std::filesystem::path& cwd, const std::map<std::string, std::string>& env,
             std::vector<std::string> args = {}, PtySize pty_size = {}) {
    std::map<std::string, std::string> merged;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry(*e);
      const auto eq = entry.find('=');
      if (eq != std::string::npos) merged[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const auto& [name, value] : env) {
      if (value.empty()) {
        merged.erase(name);
      } else {
        merged[name] = value;
      }
    }
    std::vector<std::string> env_text;
    for (const auto& [name, value] : merged) env_text.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = ORVEK_CONSOLE_PROGRAM;
    args.insert(args.begin(), "orvek-ziru");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string dir = cwd.string();

    winsize size{};
    size.ws_row = pty_size.rows;
    size.ws_col = pty_size.columns;
    pid_ = ::forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ == 0) {
      // Only async-signal-safe calls between fork and exec.
      if (::chdir(dir.c_str()) != 0) ::_exit(126);
      ::execve(program.c_str(), argv.data(), envp.data());
      ::_exit(127);
    }
    EXPECT_GT(pid_, 0);
  }

  ~ProgramPty() {
    if (pid_ > 0 && !exited_) {
      ::kill(pid_, SIGKILL);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
    if (master_ >= 0) ::close(master_);
  }

  ProgramPty(const ProgramPty&) = delete;
  ProgramPty& operator=(const ProgramPty&) = delete;

  pid_t pid() const { return pid_; }

  // Resizes the terminal, as a user dragging the window does: the program
  // gets SIGWINCH.
  void resize(PtySize size) {
    winsize ws{};
    ws.ws_row = size.rows;
    ws.ws_col = size.columns;
    EXPECT_EQ(::ioctl(master_, TIOCSWINSZ, &ws), 0);
  }
  const std::string& screen() const { return screen_; }

  void type(std::string_view keys) {
    while (!keys.empty()) {
      const ssize_t n = ::write(master_, keys.data(), keys.size());
      if (n <= 0) {
        ADD_FAILURE() << "could not type into the terminal";
        return;
      }
      keys.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  // Waits until `text` shows at or after the read mark, then moves the mark
  // past it. False (with a failure naming what was missing) on timeout.
  bool expect(std::string_view text, std::chrono::seconds timeout = std::chrono::seconds(60)) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      const auto found = screen_.find(text, mark_);
      if (found != std::string::npos) {
        mark_ = found + text.size();
        return true;
      }
      if (std::chrono::steady_clock::now() >= until || !pump(until)) {
        ADD_FAILURE() << "never saw \"" << text << "\"; the screen after the mark:\n" << screen_.substr(mark_);
        return false;
      }
    }
  }

  // Waits for the prompt, then types `line` and Enter.
  bool send_at_prompt(std::string_view line) {
    if (!expect(kPrompt)) return false;
    type(std::string(line) + "\r");
    return true;
  }

  // Waits for the permission question, then types `answer` and a line end.
  bool answer_permission(std::string_view answer) {
    if (!expect(kPermissionQuestion)) return false;
    type(std::string(answer) + "\n");
    return true;
  }

  // Leaves the session with /exit at the prompt: the exit status once the
  // program has said goodbye, -1 when the prompt or the goodbye never came.
  int leave() {
    if (!send_at_prompt("/exit") || !expect("bye.")) return -1;
    return wait_exit();
  }

  // Reads until the program ends; its exit status, or -1 on timeout.
  int wait_exit(std::chrono::seconds timeout = std::chrono::seconds(60)) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (pump(until)) {
    }
    for (;;) {
      int status = 0;
      const pid_t done = ::waitpid(pid_, &status, WNOHANG);
      if (done == pid_) {
        exited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      if (std::chrono::steady_clock::now() >= until) return -1;
      ::usleep(20'000);
    }
  }

 private:
  // One read from the terminal; false when it ended or the time is up.
  bool pump(std::chrono::steady_clock::time_point until) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{master_, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 200)));
    if (ready < 0) return errno == EINTR;
    if (ready == 0) return true;
    char buf[4096];
    const ssize_t n = ::read(master_, buf, sizeof buf);
    if (n <= 0) return false;  // EIO once the program has closed the terminal
    screen_.append(buf, static_cast<std::size_t>(n));
    return true;
  }

  pid_t pid_ = -1;
  int master_ = -1;
  bool exited_ = false;
  std::string screen_;
  std::size_t mark_ = 0;
};

// A project folder and a configuration whose one provider is the loopback
// model server, with the environment the console program sees: its own
// configuration and home, no managed key, no colours, a fixed width.
struct ConsoleProject {
  TempDir dir;
  ModelServer server;
  std::filesystem::path project = dir.path() / "project";

  ConsoleProject() {
    std::filesystem::create_directories(project);
    std::filesystem::create_directories(dir.path() / "home");
    config::Settings settings;
    config::ProviderSettings local;
    local.kind = config::ProviderKind::Anthropic;
    local.base_url = server.base_url();
    local.model = "test-model";
    settings.providers["local"] = local;
    settings.active_provider = "local";
    const auto written = config::write_settings_file(dir.path() / "cfg" / "orvek-ziru" / "settings.toml", settings);
    EXPECT_TRUE(written.ok()) << written.error();
  }

  // The model turns the program asked for (not its other requests).
  std::vector<RecordedRequest> model_requests() const {
    std::vector<RecordedRequest> out;
    for (auto& r : server.requests())
      if (r.path == "/v1/messages") out.push_back(r);
    return out;
  }

  std::map<std::string, std::string> env() const {
    return {{"XDG_CONFIG_HOME", (dir.path() / "cfg").string()},
            {"HOME", (dir.path() / "home").string()},
            {"APPDATA", ""},
            {"ORVEK_API_KEY", ""},
            {"ORVEK_API_BASE", ""},
            {"NO_COLOR", "1"},
            {"FORCE_COLOR", ""},
            {"CLICOLOR_FORCE", ""},
            {"TERM", "xterm"},
            {"COLUMNS", "120"}};
  }
};

}  // namespace orvek::test
