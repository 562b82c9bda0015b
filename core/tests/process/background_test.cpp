/*
 * Starts real shell commands in a temporary project and compares the tools' answers, word for word
 * where the text is fixed, with what the log and the registry hold. The calls share state only
 * through .orvek-ziru on disk, where processes.json lists the tracked processes and the logs
 * folder holds their logs and scripts. Listing and stopping rewrite that list while status and log
 * reads leave it alone, so the order of calls inside a test matters, and a test that needs an
 * entry again writes it again. The remaining tests feed tables of text to the log tail, exit
 * marker and address parsers, and time the wait for a URL.
 */
#include "process/background.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

#include "base/time.hpp"
#include "platform/process_tree.hpp"
#include "process/app_url.hpp"
#include "process/command_runner.hpp"
#include "process/process_registry.hpp"
#include "sleeper.hpp"
#include "support/outside_sleep.hpp"
#include "support/eventually.hpp"
#include "support/file_mode.hpp"
#include "support/python.hpp"
#include "support/temp_dir.hpp"

using namespace orvek::process;
using orvek::test::eventually;
using orvek::test::OutsideSleep;
using orvek::test::Sleeper;
using orvek::test::TempDir;
using orvek::test::mode_of;
using namespace std::chrono_literals;

namespace {

// A loopback port that refuses connections and that nobody else can take
// while the object lives: bound, never listening.
class RefusingPort {
 public:
  // The zeroed sin_port asks the kernel to pick a free port, which getsockname then reads back.
  // Without a listen call a connect is refused, while the bind keeps the number reserved until the
  // destructor closes the socket.
  RefusingPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    // An in-out argument: the call reads it as the size of the buffer and writes back the size of
    // the address.
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
  }
  ~RefusingPort() { ::close(fd_); }
  // A copy would close the same descriptor a second time, when the number may already belong to
  // another socket.
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// Makes one blocking connect with no retry, so it suits a moment when the answer is already
// settled, such as right after a stop has returned.
bool port_answers(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

// Reads the pid out of an answer of start_background: for "started (pid 42): sleep 300" the search
// finds "(pid ", skips its 5 characters, and stoul stops at the bracket, giving 42. An answer
// without a pid, such as an error, gives 0, which the tests use as the sign of a failed start.
std::uint32_t pid_in(const std::string& text) {
  const auto at = text.find("(pid ");
  return at == std::string::npos ? 0 : static_cast<std::uint32_t>(std::stoul(text.substr(at + 5)));
}

// Stops whatever a test left running in its project.
struct Project {
  // The destructor body runs before this member is destroyed, so the registry is still there to be
  // read when the leftovers are stopped.
  TempDir dir;
  ~Project() {
    // Works from the entries still registered, so a process whose entry was dropped has to be
    // ended by the test itself. The check comes first because some tests register pids that belong
    // to processes they must not touch.
    for (const auto& p : load_processes(dir.path()))
      if (is_tracked_alive(p)) kill_process_tree(p.pid);
  }
  const std::filesystem::path& root() const { return dir.path(); }
  // Replaces the whole list, so after the call the registry holds just the given entries.
  void registry(const std::vector<TrackedProcess>& list) const { save_processes(dir.path(), list); }
};

}  // namespace

TEST(Background, HttpServerAppStartsAnswersAndStops) {
  Project project;
  // The server picks its own port and names it in its first line: a port
  // chosen here and bound later could be taken by anyone in between.
  const std::string command = orvek::test::python3() + " -u -m http.server 0 --bind 127.0.0.1";

  // With true the answer carries the first output, or says that the app exited at once; with false
  // it gives the path of the log instead.
  const std::string started = start_background(project.root(), command, true);
  const std::uint32_t pid = pid_in(started);
  // Stops the test here, since the calls below would mean nothing with pid 0.
  ASSERT_GT(pid, 0u) << started;
  // rfind with position 0 can match only at the start, which makes this a prefix test. How much
  // the server has printed by now varies, so only the text before and after the initial output is
  // compared.
  EXPECT_EQ(started.rfind("started (pid " + std::to_string(pid) + "): " + command +
                              " — running in the background.\nInitial output:\n",
                          0),
            0u)
      << started;
  EXPECT_TRUE(started.ends_with("\n(Use app_logs(" + std::to_string(pid) + ") for more, stop_app(" +
                                std::to_string(pid) + ") to stop.)"))
      << started;

  const auto list = load_processes(project.root());
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].pid, pid);
  EXPECT_EQ(list[0].command, command);
  // The start is stored as text in seconds since the epoch; the 60 seconds of slack leave room for
  // a slow machine.
  EXPECT_NEAR(std::stod(list[0].started), static_cast<double>(unix_time_secs()), 60.0);
  const std::filesystem::path log = list[0].log;
  EXPECT_TRUE(log.is_absolute());
  EXPECT_EQ(log.parent_path(), std::filesystem::absolute(project.root() / ".orvek-ziru/logs").lexically_normal());
  EXPECT_TRUE(log.filename().string().starts_with("app-")) << log;
  // Kept apart from the time above: this is the start time of the process itself, which tells it
  // from a later process given the same pid.
  EXPECT_TRUE(list[0].process_start.has_value());

  // The server has bound its port once it says so.
  const std::string serving = "Serving HTTP on 127.0.0.1 port ";
  int port = 0;
  ASSERT_TRUE(eventually([&] {
    const std::string text = read_log_tail(log, 6000);
    const auto at = text.find(serving);
    // Waits for the space after the number as well as for the phrase. With the line half written,
    // "port 80" could be the beginning of "port 8000" and would be read as 80.
    if (at == std::string::npos || text.find(' ', at + serving.size()) == std::string::npos) return false;
    port = std::stoi(text.substr(at + serving.size()));
    return true;
  })) << app_logs_tool(project.root(), pid);
  ASSERT_GT(port, 0);
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";
  // Nothing here passed the address on. The server prints it in brackets on its first line, and
  // the url has to come back without the closing bracket.
  const auto apps = running_apps(project.root());
  ASSERT_EQ(apps.size(), 1u);
  EXPECT_EQ(apps[0].pid, pid);
  EXPECT_EQ(apps[0].url, url);
  EXPECT_EQ(wait_for_url(url, 60), url + " responded with HTTP 200");
  EXPECT_EQ(list_apps_tool(project.root()), "running apps:\n  pid " + std::to_string(pid) + " — " + command + "\n");
  // The wrapper adds its exit line only after the command ends, so a serving app's log has none
  // and the alive flag decides the state.
  EXPECT_EQ(parse_exit_marker(read_log_tail(log, 6000), true).kind, TaskState::Kind::Running);

  EXPECT_EQ(stop_app_tool(project.root(), pid), "stopped app (pid " + std::to_string(pid) + ")");
  EXPECT_FALSE(port_answers(port)) << "a stopped app's server is gone with it";
  EXPECT_TRUE(load_processes(project.root()).empty());
  // The first stop removed the entry, so the second finds no app by that pid and refuses, rather
  // than saying that it was not running.
  EXPECT_EQ(stop_app_tool(project.root(), pid),
            "error: pid " + std::to_string(pid) +
                " is not a background app of this project — not stopping it (use list_apps to see running apps)");
}

TEST(Background, TaskThatFailsReportsItsCodeAndOutput) {
  Project project;
  // The exit ends only the inner sh. The wrapper goes on to its echo line, where $? is 4.
  const std::string command = "sh -c 'echo hi; exit 4'";
  const std::string started = start_background(project.root(), command, false);
  const std::uint32_t pid = pid_in(started);
  ASSERT_GT(pid, 0u) << started;
  const auto list = load_processes(project.root());
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(started, "started (pid " + std::to_string(pid) + ") in the background: " + command + "\nlog: " + list[0].log);

  std::string status;
  // The last answer is kept outside the lambda, so the exact comparison below sees the one that
  // ended the wait.
  EXPECT_TRUE(eventually([&] {
    status = task_status_tool(project.root(), pid);
    return status.find("still running") == std::string::npos;
  }));
  // The status turns the marker line into the exit code and drops it from the output, while the
  // log view below shows the same file with the marker in it.
  EXPECT_EQ(status, "\u274c failed with exit code 4 (pid " + std::to_string(pid) + "): " + command + "\n--- output ---\nhi");
  EXPECT_EQ(app_logs_tool(project.root(), pid),
            "logs for pid " + std::to_string(pid) + " (" + command + "):\nhi\n##ORVEK_ZIRU_EXIT:4\n");
  // A start leaves a task-*.sh file beside the log: the command unchanged, then a line that echoes
  // its exit code. Counting the files keeps the loop from passing when it finds none.
  int scripts = 0;
  for (const auto& e : std::filesystem::directory_iterator(project.root() / ".orvek-ziru/logs")) {
    if (!e.path().filename().string().starts_with("task-")) continue;
    ++scripts;
    EXPECT_EQ(e.path().extension(), ".sh");
    EXPECT_EQ(project.dir.read(".orvek-ziru/logs/" + e.path().filename().string()),
              command + "\necho \"##ORVEK_ZIRU_EXIT:$?\"\n");
  }
  EXPECT_EQ(scripts, 1);
  // Status checks never prune; listing does, once the wrapper that wrote the
  // exit line has itself ended (a moment later, longer on a busy machine).
  EXPECT_EQ(load_processes(project.root()).size(), 1u);
  EXPECT_TRUE(eventually([&] { return !orvek::platform::is_process_alive(static_cast<pid_t>(pid)); }));
  EXPECT_EQ(list_apps_tool(project.root()), "no background apps are running");
  // The listing above dropped the ended entry, so the pid that had a status a moment ago is now
  // unknown.
  EXPECT_EQ(task_status_tool(project.root(), pid), "error: no background task with pid " + std::to_string(pid));
}

TEST(Background, ImmediateCrashAndSuccessfulTask) {
  Project project;
  // The command writes to stderr, which shows that both streams end up in the one log.
  const std::string crashed = start_background(project.root(), "sh -c 'echo boom >&2; exit 3'", true);
  const std::uint32_t pid = pid_in(crashed);
  EXPECT_EQ(crashed, "the app exited immediately (pid " + std::to_string(pid) +
                         ") — it likely crashed on startup. Output:\nboom\n##ORVEK_ZIRU_EXIT:3\n");

  // Code 0 gets the same answer as a crash, because something started as an app is expected to
  // keep running.
  const std::string quiet = start_background(project.root(), "true", true);
  EXPECT_EQ(quiet, "the app exited immediately (pid " + std::to_string(pid_in(quiet)) +
                       ") — it likely crashed on startup. Output:\n##ORVEK_ZIRU_EXIT:0\n");
  // The entry outlives the early exit, so the task can still be asked for its result, and here the
  // marker makes it a success.
  EXPECT_EQ(task_status_tool(project.root(), pid_in(quiet)),
            "\u2705 finished successfully (pid " + std::to_string(pid_in(quiet)) + "): true\n(no output yet)");

  // Runs in the project root.
  project.dir.write("marker.txt", "here");
  const std::string in_root = start_background(project.root(), "cat marker.txt; exit 0", false);
  std::string status;
  EXPECT_TRUE(eventually([&] {
    status = task_status_tool(project.root(), pid_in(in_root));
    return status.find("still running") == std::string::npos;
  }));
  // A bare `exit` leaves the wrapper before it writes the marker: the task counts as stopped.
  EXPECT_EQ(status, "\u23f9 stopped (pid " + std::to_string(pid_in(in_root)) + "): cat marker.txt; exit 0\n--- output ---\nhere");
}

TEST(Background, QuietServerAndRestartOfTheSameCommand) {
  Project project;
  const std::string first = start_background(project.root(), "sleep 300", true);
  const std::uint32_t first_pid = pid_in(first);
  EXPECT_EQ(first, "started (pid " + std::to_string(first_pid) +
                       "): sleep 300 — running in the background.\nInitial output:\n(no output yet)\n(Use app_logs(" +
                       std::to_string(first_pid) + ") for more, stop_app(" + std::to_string(first_pid) + ") to stop.)");
  EXPECT_EQ(task_status_tool(project.root(), first_pid),
            "\u23f3 still running (pid " + std::to_string(first_pid) + "): sleep 300\n(no output yet)");
  // Taken while the shell is alive: once it has gone, its children can no longer be found through
  // it, and the check below needs their pids.
  std::vector<pid_t> children;
  ASSERT_TRUE(eventually([&] {
    children = orvek::platform::descendants_of(static_cast<pid_t>(first_pid));
    return !children.empty();
  })) << "the shell runs sleep as its child";

  // The command text equals that of the running entry, so this start stops the first process and
  // takes its place in the registry.
  const std::uint32_t second_pid = pid_in(start_background(project.root(), "sleep 300", false));
  // Two spaces make this a different command, as the texts are compared as written, so it runs
  // beside the second one instead of replacing it.
  const std::uint32_t other_pid = pid_in(start_background(project.root(), "sleep  300", false));
  EXPECT_TRUE(eventually([&] { return !is_process_alive(first_pid); }));
  // Stopping the shell alone would leave its sleep running, so the children are checked as well.
  for (pid_t child : children) EXPECT_TRUE(eventually([&] { return !orvek::platform::is_process_alive(child); }));
  const auto list = load_processes(project.root());
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].pid, second_pid);
  EXPECT_EQ(list[1].pid, other_pid);
  EXPECT_TRUE(is_process_alive(second_pid));
  EXPECT_TRUE(is_process_alive(other_pid));

  // Stopped from outside: reported as stopped until a listing prunes it.
  orvek::platform::kill_process_tree(static_cast<pid_t>(second_pid));
  // The kill went round the registry, so the entry is still listed although its process has ended.
  EXPECT_TRUE(eventually([&] { return !is_process_alive(second_pid); }));
  EXPECT_EQ(task_status_tool(project.root(), second_pid),
            "\u23f9 stopped (pid " + std::to_string(second_pid) + "): sleep 300\n(no output yet)");
  // The entry is known but its process is not alive. The answer says so, and the entry is dropped,
  // which leaves one in the list.
  EXPECT_EQ(stop_app_tool(project.root(), second_pid), "pid " + std::to_string(second_pid) + " was not running");
  ASSERT_EQ(load_processes(project.root()).size(), 1u);
  EXPECT_EQ(list_apps_tool(project.root()), "running apps:\n  pid " + std::to_string(other_pid) + " — sleep  300\n");
}

TEST(Background, StopRefusesProcessesThatAreNotOurs) {
  Project project;
  const Sleeper stranger;  // a process of the user's that this program did not start
  ASSERT_TRUE(stranger.start.has_value());
  const auto pid = stranger.id();
  const auto start = stranger.start;

  // Not in the registry at all.
  EXPECT_TRUE(stop_app_tool(project.root(), pid).starts_with("error: pid " + std::to_string(pid) + " is not a background app"));
  // A refused stop must not create the registry as a side effect.
  EXPECT_FALSE(std::filesystem::exists(registry_path(project.root())));
  // In the registry, but the pid now belongs to a later process.
  const std::string log = (project.root() / ".orvek-ziru/logs/app-1.log").string();
  const std::string token = new_app_token();
  // The recorded start lies 5 past the real one, so the live process with this pid counts as
  // another one and the entry as stopped. The log path and the token are in order, leaving the
  // start as the only mismatch.
  project.registry({{pid, "npm run dev", std::to_string(unix_time_secs()), log, *start + 5, token}});
  EXPECT_EQ(task_status_tool(project.root(), pid),
            "\u23f9 stopped (pid " + std::to_string(pid) + "): npm run dev\n(no output yet)");
  EXPECT_EQ(list_apps_tool(project.root()), "no background apps are running");
  // Written again because the listing above dropped the entry, and the stop should meet it in the
  // registry.
  project.registry({{pid, "npm run dev", std::to_string(unix_time_secs()), log, *start + 5, token}});
  EXPECT_EQ(stop_app_tool(project.root(), pid), "pid " + std::to_string(pid) + " was not running");
  EXPECT_TRUE(orvek::platform::is_process_alive(stranger.pid)) << "a stranger is never stopped";
  EXPECT_TRUE(load_processes(project.root()).empty());

}

// As a cloned repository whose author committed .orvek-ziru/processes.json
// brings it: entries this program did not write read no outside file and
// stop no process of the user's.
TEST(Background, EntriesThisProgramDidNotStartAreIgnored) {
  Project project;
  TempDir outside;
  // Stands for a file outside the project. Its text must not turn up in any answer below,
  // whichever path the entry uses to reach it.
  const auto secret = outside.write("id_ed25519", "private key");
  // Carries the token the entries record, so only the log tells them apart.
  const std::string token = new_app_token();
  const OutsideSleep stranger({std::string(kAppTokenVariable) + "=" + token});
  ASSERT_TRUE(stranger.start().has_value());
  const auto pid = stranger.id();
  const auto start = stranger.start();
  const std::filesystem::path logs = project.root() / ".orvek-ziru/logs";
  std::filesystem::create_directories(logs);
  // The path of this link lies inside the logs folder but leads out of it, so comparing the path
  // text alone would let it through.
  std::filesystem::create_symlink(secret, logs / "app-1.log");
  const std::string pid_text = std::to_string(pid);
  const std::string now = std::to_string(unix_time_secs());

  struct Case {
    const char* what;
    TrackedProcess entry;
  };
  // The token is right in each row, so a row must fail on its start or its log. In the last one
  // the three ".." steps go from logs to .orvek-ziru, to the project root and then to the folder
  // above it, so the path starts like a good one and ends outside.
  const Case cases[] = {
      {"no recorded start, a start time far ahead", {pid, "true", "99999999999", secret.string(), {}, token}},
      {"no recorded start, log in the logs folder", {pid, "true", now, (logs / "app-2.log").string(), {}, token}},
      {"the process's real start, a log elsewhere", {pid, "true", now, secret.string(), *start, token}},
      {"a log reached through a link in the logs folder",
       {pid, "true", now, (logs / "app-1.log").string(), *start, token}},
      {"a log climbing out of the logs folder", {pid, "true", now, (logs / "../../../x/id").string(), *start, token}},
  };
  // Listing, stopping and starting can each drop the entry, so it is written again before each
  // such step; otherwise the later checks would pass on an empty registry.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    project.registry({c.entry});
    EXPECT_EQ(app_logs_tool(project.root(), pid).find("private key"), std::string::npos);
    EXPECT_EQ(task_status_tool(project.root(), pid).find("private key"), std::string::npos);
    // The entry is treated as if it were not there, rather than reported as a stopped task, so its
    // log is not read for a status either.
    EXPECT_TRUE(task_status_tool(project.root(), pid).starts_with("error: no background task with pid " + pid_text));
    EXPECT_TRUE(running_apps(project.root()).empty());
    EXPECT_TRUE(load_processes(project.root()).empty()) << "the listing drops it";

    project.registry({c.entry});
    // The optional second argument receives a note on dropped entries, so a caller can tell an
    // empty registry from one whose entries were ignored.
    std::string notice;
    EXPECT_TRUE(running_apps(project.root(), &notice).empty());
    EXPECT_EQ(notice, "Ignored 1 entry of .orvek-ziru/processes.json that Orvek Ziru did not start.");
    project.registry({c.entry});
    EXPECT_EQ(list_apps_tool(project.root()),
              "no background apps are running\n(ignored 1 entry of .orvek-ziru/processes.json that Orvek Ziru did "
              "not start)");
    project.registry({c.entry});
    EXPECT_TRUE(stop_app_tool(project.root(), pid).starts_with("error: pid " + pid_text + " is not a background app"));
    project.registry({c.entry});
    // The entries carry the command "true", so this start looks for a running app to replace and
    // meets the stranger's pid.
    start_background(project.root(), "true", false);  // replaces a tracked app of the same command
    EXPECT_TRUE(stranger.alive()) << "a stranger is never stopped";
  }
}

// A registry a repository brings, naming a live process of the user's by its
// true pid and start time, with a log where ours are: without our token in
// the process's environment it is neither listed, nor stopped, nor replaced.
TEST(Background, ALiveProcessNamedByABroughtRegistryIsNeitherListedNorStopped) {
  Project project;
  // The environment is given whole and has no token variable, so no token written in the registry
  // can match it.
  const OutsideSleep stranger({"PATH=/usr/bin:/bin"});
  ASSERT_TRUE(stranger.start().has_value());
  const auto pid = stranger.id();
  const std::string pid_text = std::to_string(pid);
  // A real file in the right folder with an address in it, so an entry wrongly accepted would show
  // up as a running app with a url.
  const std::string log = project.dir.write(".orvek-ziru/logs/app-1.log", "listening on http://localhost:3000/\n").string();
  const std::string command = "sleep 600";
  const std::string now = std::to_string(unix_time_secs());
  const std::string ignored = "(ignored 1 entry of .orvek-ziru/processes.json that Orvek Ziru did not start)";

  struct Case {
    const char* what;
    std::string token;
  };
  const Case cases[] = {
      {"no token, as an older build wrote", ""},
      {"a made-up token", new_app_token()},
      {"not a token", "x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Pid, start time and log all fit the live process, which leaves the token as the one thing
    // that can turn the entry down.
    const TrackedProcess entry{pid, command, now, log, *stranger.start(), c.token};
    project.registry({entry});
    EXPECT_EQ(list_apps_tool(project.root()), "no background apps are running\n" + ignored);
    project.registry({entry});
    std::string notice;
    EXPECT_TRUE(running_apps(project.root(), &notice).empty());
    EXPECT_FALSE(notice.empty());
    // One write serves the three calls below: status and logs leave the registry as it is, so the
    // stop still finds an entry to ignore and to mention.
    project.registry({entry});
    EXPECT_TRUE(task_status_tool(project.root(), pid).starts_with("error: no background task with pid " + pid_text));
    EXPECT_TRUE(app_logs_tool(project.root(), pid).starts_with("no tracked app with pid " + pid_text));
    EXPECT_EQ(stop_app_tool(project.root(), pid),
              "error: pid " + pid_text +
                  " is not a background app of this project — not stopping it (use list_apps to see running apps)\n" +
                  ignored);
    EXPECT_TRUE(stranger.alive());
    // A start of the same command stops a running app of ours first; this is none.
    const std::uint32_t started = pid_in(start_background(project.root(), command, false));
    ASSERT_GT(started, 0u);
    EXPECT_TRUE(stranger.alive()) << "a stranger is never stopped";
    const auto list = load_processes(project.root());
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].pid, started) << "the stranger's entry is dropped, ours recorded";
    // Ends this round's own process, so the next case does not find a running app with the same
    // command.
    EXPECT_EQ(stop_app_tool(project.root(), started), "stopped app (pid " + std::to_string(started) + ")");
    EXPECT_TRUE(stranger.alive());
  }
}

// What proves an app ours is kept with it, so it holds for a later run of
// the program reading the registry afresh, and for nothing else.
TEST(Background, OurAppIsProvenAfterTheRegistryIsReadAgain) {
  Project project;
  const std::uint32_t pid = pid_in(start_background(project.root(), "sleep 600", false));
  ASSERT_GT(pid, 0u);
  // Keeps the exact bytes, so the file can be put back later without going through the program's
  // own encoder.
  const std::string text = project.dir.read(".orvek-ziru/processes.json");
  const auto recorded = decode_processes(text);
  ASSERT_TRUE(recorded.ok()) << text;
  ASSERT_EQ(recorded->size(), 1u);
  EXPECT_EQ(recorded->front().token.size(), 32u);
  // As a restart finds it: the file written again from its own text alone.
  std::filesystem::remove(registry_path(project.root()));
  project.dir.write(".orvek-ziru/processes.json", text);
  EXPECT_EQ(list_apps_tool(project.root()), "running apps:\n  pid " + std::to_string(pid) + " — sleep 600\n");
  ASSERT_EQ(running_apps(project.root()).size(), 1u);
  EXPECT_EQ(task_status_tool(project.root(), pid), "\u23f3 still running (pid " + std::to_string(pid) + "): sleep 600\n(no output yet)");

  // The same entry with its token changed names the same live process, and proves nothing.
  TrackedProcess altered = recorded->front();
  // A new token has the right form but is not the one in the process's environment, so a check of
  // the form alone would not notice the change.
  altered.token = new_app_token();
  project.registry({altered});
  EXPECT_TRUE(running_apps(project.root()).empty());
  EXPECT_TRUE(stop_app_tool(project.root(), pid).starts_with("error: pid " + std::to_string(pid) + " is not a background app"));
  EXPECT_TRUE(is_process_alive(pid));

  // Puts the first text back, token included, after which the same process can be stopped again.
  project.dir.write(".orvek-ziru/processes.json", text);
  EXPECT_EQ(stop_app_tool(project.root(), pid), "stopped app (pid " + std::to_string(pid) + ")");
  // Checked once without waiting, so the stop has to return with the process already gone.
  EXPECT_FALSE(is_process_alive(pid));
  EXPECT_TRUE(load_processes(project.root()).empty());
}

TEST(Background, StatusAndLogsFromRecordedLogs) {
  Project project;
  struct Case {
    const char* log;
    std::string status;
    std::string output;
  };
  // Blank text without a marker means stopped. In "x ##ORVEK_ZIRU_EXIT:2 y" the rest after the
  // colon, "2 y", is no number and gives -1, and that whole line leaves the output, so only "last"
  // remains. Carriage returns are dropped, and an invalid byte becomes the replacement character.
  const Case cases[] = {
      {"", "\u23f9 stopped (pid 0): job", "\n(no output yet)"},
      {"  \n\n", "\u23f9 stopped (pid 0): job", "\n(no output yet)"},
      {"added 3 packages\r\n##ORVEK_ZIRU_EXIT:0\r\n", "\u2705 finished successfully (pid 0): job",
       "\n--- output ---\nadded 3 packages"},
      {"a\nb\n##ORVEK_ZIRU_EXIT:oops\n", "\u274c failed with exit code -1 (pid 0): job", "\n--- output ---\na\nb"},
      {"x ##ORVEK_ZIRU_EXIT:2 y\nlast", "\u274c failed with exit code -1 (pid 0): job", "\n--- output ---\nlast"},
      {"bad \xFF byte\n##ORVEK_ZIRU_EXIT:7\n", "\u274c failed with exit code 7 (pid 0): job",
       "\n--- output ---\nbad \xEF\xBF\xBD byte"},
  };
  for (const auto& c : cases) {
    const auto log = project.dir.write(".orvek-ziru/logs/app-1.log", c.log);
    // The log lies in the logs folder, and a start and a token are recorded, so the entry counts
    // as the program's own. Pid 0 with start 1 matches no live process, which leaves the log alone
    // to decide the status.
    project.registry({{0, "job", "1", log.string(), 1, new_app_token()}});
    EXPECT_EQ(task_status_tool(project.root(), 0), c.status + c.output) << c.log;
  }
  EXPECT_EQ(task_status_tool(project.root(), 5), "error: no background task with pid 5");
  EXPECT_EQ(app_logs_tool(project.root(), 5), "no tracked app with pid 5 (use list_apps to see running apps)");
  // The path is acceptable but there is no file behind it, which reads as no output rather than as
  // an error.
  project.registry({{0, "job", "1", (project.dir / ".orvek-ziru/logs/missing.log").string(), 1, new_app_token()}});
  EXPECT_EQ(app_logs_tool(project.root(), 0), "logs for pid 0 (job):\n(no output yet)");
}

TEST(Background, EmptyCommandAndMissingRegistry) {
  Project project;
  // The last one is the ideographic space, three bytes in UTF-8, so a test for ASCII blanks alone
  // would let it through as a command.
  for (const char* blank : {"", "   ", "\t\n", "\u3000"})
    EXPECT_EQ(start_background(project.root(), blank, false), "error: empty command");
  // Has to come before the listing below, which creates the folder and writes an empty list even
  // when there was no registry.
  EXPECT_FALSE(std::filesystem::exists(project.root() / ".orvek-ziru"));

  EXPECT_EQ(list_apps_tool(project.root()), "no background apps are running");
  EXPECT_EQ(project.dir.read(".orvek-ziru/processes.json"), "[]");
  EXPECT_TRUE(running_apps(project.root()).empty());
}

TEST(Background, StartFailsWhenTheStateFolderCannotBeMade) {
  Project project;
  // A plain file takes the name of the folder, so creating the folder fails; the start must answer
  // with an error and leave the file as it was.
  project.dir.write(".orvek-ziru", "a file where the folder should be");
  const std::string answer = start_background(project.root(), "sleep 5", false);
  EXPECT_TRUE(answer.starts_with("error: ")) << answer;
  EXPECT_EQ(project.dir.read(".orvek-ziru"), "a file where the folder should be");
}

TEST(LogTail, ReadsTheEndOnACharacterBoundary) {
  TempDir dir;
  // 13,001 bytes, with the é at offsets 7,000 and 7,001. A limit of 6,000 cuts at 7,001, inside
  // it, and moves on to 7,002, keeping 5,999 bytes; a limit of 6,001 cuts at 7,000 and keeps it
  // whole.
  const std::string big = std::string(7000, 'a') + "\xC3\xA9" + std::string(5999, 'z');
  struct Case {
    std::string contents;
    std::size_t max;
    std::string want;
  };
  // The ellipsis line appears only when something was cut, so "hello" with a limit of 5 comes back
  // unmarked. Invalid bytes are replaced one by one, two of them giving two replacement
  // characters.
  const Case cases[] = {
      {"", 10, ""},
      {"hello", 5, "hello"},
      {"hello world", 5, "\u2026\nworld"},
      // The cut lands on the second byte of é and moves past it.
      {big, 6000, "\u2026\n" + std::string(5999, 'z')},
      {big, 6001, "\u2026\n\xC3\xA9" + std::string(5999, 'z')},
      {"ok \xFF\xFE done", 100, "ok \xEF\xBF\xBD\xEF\xBF\xBD done"},
  };
  for (const auto& c : cases) {
    const auto path = dir.write("a.log", c.contents);
    EXPECT_EQ(read_log_tail(path, c.max), c.want) << c.contents.size() << " / " << c.max;
  }
  EXPECT_EQ(read_log_tail(dir / "missing.log", 100), "");
  EXPECT_EQ(read_log_tail(dir.path(), 100), "") << "a folder is not a log";
}

TEST(ExitMarker, ParsesTheLastMarker) {
  using K = TaskState::Kind;
  struct Case {
    std::string log;
    bool alive;
    TaskState want;
  };
  // A marker decides whatever the alive flag says, and the last one wins, so 1 followed by 9 gives
  // 9. Spaces and one sign around the number are accepted. Text that is no number gives -1, as
  // does 2147483648, one more than a 32-bit int holds.
  const Case cases[] = {
      {"serving\n", true, {K::Running, 0}},
      {"serving\n", false, {K::Stopped, 0}},
      {"##ORVEK_ZIRU_EXIT:0\n", true, {K::Exited, 0}},
      {"out\n##ORVEK_ZIRU_EXIT:1\r\n", false, {K::Exited, 1}},
      {"##ORVEK_ZIRU_EXIT:  +5  \nmore", false, {K::Exited, 5}},
      {"##ORVEK_ZIRU_EXIT:-2", false, {K::Exited, -2}},
      {"##ORVEK_ZIRU_EXIT:-2147483648", false, {K::Exited, INT32_MIN}},
      {"##ORVEK_ZIRU_EXIT:2147483648", false, {K::Exited, -1}},
      {"##ORVEK_ZIRU_EXIT:+-5", false, {K::Exited, -1}},
      {"##ORVEK_ZIRU_EXIT:oops", false, {K::Exited, -1}},
      {"##ORVEK_ZIRU_EXIT:", false, {K::Exited, -1}},
      {"##ORVEK_ZIRU_EXIT:3 4", false, {K::Exited, -1}},
      {"##ORVEK_ZIRU_EXIT:1\nagain\n##ORVEK_ZIRU_EXIT:9\n", true, {K::Exited, 9}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_exit_marker(c.log, c.alive), c.want) << c.log;
}

TEST(LocalUrl, FindsTheFirstLocalAddress) {
  struct Case {
    const char* text;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"  Local:   http://0.0.0.0:5173/.", "http://localhost:5173/"},
      {"see (http://127.0.0.1:8000)", "http://127.0.0.1:8000"},
      {"at https://LOCALHOST:8443/app!;,.", "https://LOCALHOST:8443/app"},
      {"remote http://example.com:80 then <http://localhost:3000/>", "http://localhost:3000/"},
      {"http://localhost:1 and http://localhost:2", "http://localhost:1"},
      {"`http://0.0.0.0:9/x?h=0.0.0.0`", "http://localhost:9/x?h=localhost"},
      {"HTTP://localhost:3000", std::nullopt},
      {"ftp://localhost:21 and http://192.168.1.2:80", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(find_local_url(c.text), c.want) << c.text;
}

TEST(WaitForUrl, RefusesOtherSchemesAndGivesUpAfterTheLimit) {
  EXPECT_EQ(wait_for_url("localhost:3000", 30), "error: only http(s) URLs");
  EXPECT_EQ(wait_for_url("HTTP://localhost:3000", 30), "error: only http(s) URLs");
  const RefusingPort closed;
  const std::string url = "http://127.0.0.1:" + std::to_string(closed.port()) + "/";
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(wait_for_url(url, 1), url + " did not respond within 1s — is the server running? Check app_logs.");
  // The port refuses at once, so this shows that the wait goes on trying until the limit instead
  // of giving up at the first refusal.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 1s);

  // Set before the call, so the wait should end long before its 600 seconds; the bound of 120 is
  // loose to allow for a busy machine.
  std::atomic<bool> cancel{true};
  const auto cancelled_at = std::chrono::steady_clock::now();
  EXPECT_TRUE(wait_for_url(url, 600, &cancel).starts_with(url + " did not respond"));
  EXPECT_LT(std::chrono::steady_clock::now() - cancelled_at, 120s);
}

TEST(Background, NewLogNeverTruncatesAnotherTasksLog) {
  Project project;
  // Logs already taken for every millisecond of the next few seconds, as two
  // starts within one millisecond would find them.
  const auto now = static_cast<std::uint64_t>(orvek::unix_millis_now());
  // Takes 300 names in a row, from now to now + 299, so a start within that span finds the name
  // for its millisecond in use and must choose another.
  for (std::uint64_t ms = now; ms < now + 300; ++ms)
    project.dir.write(".orvek-ziru/logs/app-" + std::to_string(ms) + ".log", "earlier task");
  const std::string started = start_background(project.root(), "echo new", false);
  ASSERT_GT(pid_in(started), 0u) << started;
  for (std::uint64_t ms = now; ms < now + 300; ++ms)
    ASSERT_EQ(project.dir.read(".orvek-ziru/logs/app-" + std::to_string(ms) + ".log"), "earlier task") << ms;
  const auto list = load_processes(project.root());
  ASSERT_EQ(list.size(), 1u);
  // The new log holds its own output and nothing of the earlier text, so it is a separate file and
  // was not appended to one of the others.
  EXPECT_TRUE(eventually([&] { return read_log_tail(list[0].log, 100) == "new\n##ORVEK_ZIRU_EXIT:0\n"; }));
}

TEST(Background, LogsArePrivate) {
  Project project;
  const std::string started = start_background(project.root(), "echo secret-output", true);
  const auto logs = project.root() / ".orvek-ziru" / "logs";
  // Folders are open to their owner alone, and so are the files in them, since a command's output
  // can hold private text.
  EXPECT_EQ(mode_of(project.root() / ".orvek-ziru"), 0700u);
  EXPECT_EQ(mode_of(logs), 0700u);
  // Without the count the loop would pass on an empty folder.
  std::size_t files = 0;
  for (const auto& e : std::filesystem::directory_iterator(logs)) {
    ++files;
    EXPECT_EQ(mode_of(e.path()), 0600u) << e.path();
  }
  EXPECT_GE(files, 2u) << started;  // the log and the script
}
