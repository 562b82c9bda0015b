// The window's background jobs: what a kind does with a job asked for while
// one runs, progress and the end taken in, and results of a project left.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "agent/checkpoints.hpp"
#include "app/conversation_bridge.hpp"
#include "app/job_runner.hpp"
#include "app/review.hpp"
#include "base/fs.hpp"
#include "app_fixture.hpp"
#include "process/command_runner.hpp"
#include "support/scoped_env.hpp"

namespace orvek::desktop {
namespace {

namespace stdfs = std::filesystem;

// A job that waits for its gate, then records its name and, once applied,
// the name again in the applied list.
struct Gate {
  std::promise<void> open_promise;
  std::shared_future<void> opened = open_promise.get_future().share();
  void open() { open_promise.set_value(); }
};

struct Trace {
  std::mutex lock;
  std::vector<std::string> ran;  // on the job's thread
  std::vector<std::string> applied;  // on the window's
};

JobBody traced(std::shared_ptr<Trace> trace, std::string name, std::shared_future<void> gate = {}) {
  return [trace, name, gate](const JobContext&) -> ApplyStep {
    if (gate.valid()) gate.wait();
    {
      std::lock_guard hold(trace->lock);
      trace->ran.push_back(name);
    }
    return [trace, name](App&) { trace->applied.push_back(name); };
  };
}

void drain(App& app) {
  Repaint unused;
  drain_job_result(app, unused);
}

bool wait_idle(App& app, JobKind kind) {
  return test::eventually([&] {
    drain(app);
    return !job_pending(app, kind);
  });
}

// Of every kind but the file changes, a job asked for while one runs waits
// and the newest replaces the one that waited; the file changes all run, in
// the order asked. None is refused.
TEST_F(AppTest, AJobAskedWhileOneRunsFollowsIt) {
  struct Case {
    JobKind kind;
    std::vector<std::string> applied;
  };
  const Case cases[] = {
      {JobKind::Action, {"first", "third"}}, {JobKind::Tree, {"first", "third"}},
      {JobKind::RunTree, {"first", "third"}}, {JobKind::Review, {"first", "third"}},
      {JobKind::Side, {"first", "third"}},    {JobKind::FileOp, {"first", "second", "third"}},
      {JobKind::Files, {"first", "third"}},
  };
  App app = make_app();
  settle(app);
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    auto trace = std::make_shared<Trace>();
    Gate gate;
    EXPECT_TRUE(start_job(app, c.kind, traced(trace, "first", gate.opened)));
    EXPECT_FALSE(start_job(app, c.kind, traced(trace, "second")));
    EXPECT_FALSE(start_job(app, c.kind, traced(trace, "third")));
    drain(app);
    EXPECT_TRUE(job_busy(app, c.kind));
    EXPECT_TRUE(trace->applied.empty());
    gate.open();
    ASSERT_TRUE(wait_idle(app, c.kind));
    EXPECT_EQ(trace->applied, c.applied);
    EXPECT_EQ(trace->ran, c.applied);  // the one replaced never ran
  }
}

// A request asked for while another of its kind runs: a different request
// waits its turn and is never dropped; the same request asked again takes
// the place of its own waiting ask; a refused one is not started at all.
TEST_F(AppTest, ADifferentRequestWaitsItsTurnAndOnlyTheSameOneReplacesItself) {
  struct Ask {
    const char* name;
    const char* label;
    JobPolicy policy = JobPolicy::ReplaceSame;
  };
  struct Case {
    const char* what;
    std::vector<Ask> asks;  // while "running" holds the kind
    std::vector<std::string> applied;
  };
  const Case cases[] = {
      {"two different requests", {{"test-changes", "test"}, {"check", "recheck"}}, {"running", "test", "recheck"}},
      {"the same request twice", {{"inspect", "inspect 1"}, {"inspect", "inspect 2"}}, {"running", "inspect 2"}},
      {"the same one again keeps its place",
       {{"inspect", "inspect 1"}, {"env", "env"}, {"inspect", "inspect 2"}},
       {"running", "inspect 2", "env"}},
      {"the running one asked again", {{"verify", "verify again"}}, {"running", "verify again"}},
      {"queued", {{"x", "one", JobPolicy::Queue}, {"x", "two", JobPolicy::Queue}}, {"running", "one", "two"}},
      {"refused", {{"status", "refused", JobPolicy::Refuse}, {"env", "env"}}, {"running", "env"}},
  };
  App app = make_app();
  settle(app);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto trace = std::make_shared<Trace>();
    Gate gate;
    ASSERT_TRUE(start_job(app, JobKind::Action, "verify", traced(trace, "running", gate.opened)));
    for (const Ask& ask : c.asks) EXPECT_FALSE(start_job(app, JobKind::Action, ask.name, traced(trace, ask.label), ask.policy));
    gate.open();
    ASSERT_TRUE(wait_idle(app, JobKind::Action));
    EXPECT_EQ(trace->applied, c.applied);
    EXPECT_EQ(trace->ran, c.applied);
  }
}

// Progress shows its latest line while the job runs; its end frees the kind.
// A job whose thread went away without an end says so.
TEST_F(AppTest, ProgressShowsUntilTheEndAndALostJobIsTold) {
  App app = make_app();
  settle(app);
  Gate gate;
  start_job(app, JobKind::Action, [gate = gate.opened](const JobContext& context) -> ApplyStep {
    context.note("Exporting the video: 10/40 frames");
    context.note("Exporting the video: 20/40 frames");
    gate.wait();
    return [](App& a) { a.project.status = "Exported video → /v.mp4"; };
  });
  ASSERT_TRUE(test::eventually([&] {
    drain(app);
    return app.project.status == "Exporting the video: 20/40 frames";
  }));
  EXPECT_TRUE(job_busy(app, JobKind::Action));
  gate.open();
  ASSERT_TRUE(wait_idle(app, JobKind::Action));
  EXPECT_EQ(app.project.status, "Exported video → /v.mp4");

  auto [tx, rx] = make_channel<JobMessage>();
  JobLine& line = app.jobs.lines[static_cast<std::size_t>(JobKind::Side)];
  line.running.emplace(std::move(rx));
  line.running_key = current_job_key(app);
  { auto gone = std::move(tx); }
  drain(app);
  EXPECT_FALSE(job_busy(app, JobKind::Side));
  EXPECT_EQ(app.project.status, "The background job stopped unexpectedly.");
}

// A job's end belongs to the project that asked for it: once another one is
// open it is dropped, whatever its kind, while the new project's jobs start
// at once. A file change still runs; only its result is not applied.
TEST_F(AppTest, AJobsEndIsDroppedOnceItsProjectIsLeft) {
  const stdfs::path other = home_.path() / "other";
  stdfs::create_directories(other);
  App app = make_app();
  settle(app);
  for (std::size_t k = 0; k < kJobKinds; ++k) {
    const auto kind = static_cast<JobKind>(k);
    SCOPED_TRACE(k);
    open_project(app, project());
    settle(app);
    auto trace = std::make_shared<Trace>();
    Gate gate;
    start_job(app, kind, traced(trace, "left", gate.opened));
    open_project(app, other);
    // Only the file changes, the saves and the ending of what the project
    // left wait for the project left; opening one reads its tree and its
    // conversation and ends what the project left, and a job of those kinds
    // waits for that.
    const bool outlives = kind == JobKind::FileOp || kind == JobKind::Save || kind == JobKind::Ending;
    const bool opening = kind == JobKind::Tree || kind == JobKind::Conversation || kind == JobKind::Ending;
    EXPECT_EQ(start_job(app, kind, traced(trace, "new")), !outlives && !opening);
    gate.open();
    settle(app);
    if (outlives) {
      EXPECT_EQ(trace->ran, (std::vector<std::string>{"left", "new"}));
    }
    EXPECT_EQ(trace->applied, std::vector<std::string>{"new"});
  }
}

// Whether a process is still there (a zombie waiting to be reaped is not).
bool process_alive(const std::string& pid) {
  const std::string stat = fs::read_file(stdfs::path("/proc") / pid / "stat").value_or("");
  const std::size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

// A job's programs end with it: the Diff tab's git, hung, is gone once its
// project is left or the window closes, though no call on the way down to
// it was handed a cancel flag.
TEST_F(AppTest, AJobsProgramsEndWhenItsProjectIsLeftOrTheWindowCloses) {
  const stdfs::path bin = home_.path() / "hung-bin";
  const stdfs::path pids = home_.path() / "git.pids";
  home_.write("hung-bin/git", "#!/bin/sh\necho $$ >> '" + pids.string() + "'\nexec sleep 600\n");
  stdfs::permissions(bin / "git", stdfs::perms::owner_all);
  const stdfs::path other = home_.path() / "other";
  stdfs::create_directories(other);
  struct Case {
    const char* what;
    std::function<void(App&)> end;
  };
  const Case cases[] = {
      {"the project is left", [&](App& a) { open_project(a, other); }},
      {"the window closes", [](App& a) { (void)close_requests(a, std::chrono::seconds(60)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    stdfs::remove(pids);
    App app = make_app();
    settle(app);
    test::ScopedEnv path("PATH", bin.string() + ":" + std::string(::getenv("PATH") ? ::getenv("PATH") : "/usr/bin:/bin"));
    const WithoutTheKernelRule stand_in;
    refresh_review_if_needed(app);
    std::string pid;
    ASSERT_TRUE(test::eventually([&] {
      pid = fs::read_file(pids).value_or("");
      return !pid.empty() && pid.back() == '\n';
    }, std::chrono::seconds(60)));
    pid = pid.substr(0, pid.find('\n'));
    ASSERT_TRUE(process_alive(pid));
    c.end(app);
    EXPECT_TRUE(test::eventually([&] { return !process_alive(pid); }, std::chrono::seconds(60))) << "git " << pid;
    (void)close_requests(app, std::chrono::seconds(60));
  }
}

// A commit the Diff tab began runs on once its project is left (git
// stopped halfway would leave the repository worse than either), but
// closing the window still reaches it: git and the user's slow hook end.
TEST_F(AppTest, AKeepUnderWayEndsWithTheWindowThoughItsProjectWasLeft) {
  const test::ScopedEnv an("GIT_AUTHOR_NAME", "Tester"), ae("GIT_AUTHOR_EMAIL", "t@example.invalid"),
      cn("GIT_COMMITTER_NAME", "Tester"), ce("GIT_COMMITTER_EMAIL", "t@example.invalid");
  ASSERT_TRUE(agent::init_git_repository(project()).ok());
  home_.write("proj/a.txt", "one\n");
  ASSERT_TRUE(agent::commit_all(project(), "first").ok());
  const stdfs::path pids = home_.path() / "hook.pid";
  home_.write("proj/.git/hooks/pre-commit", "#!/bin/sh\necho $$ > '" + pids.string() + "'\nexec sleep 300\n");
  stdfs::permissions(project() / ".git/hooks/pre-commit", stdfs::perms::owner_all);
  home_.write("proj/a.txt", "two\n");
  const stdfs::path other = home_.path() / "other";
  stdfs::create_directories(other);

  const WithoutTheKernelRule hook_runs;
  App app = make_app();
  settle(app);
  review_keep(app);
  ASSERT_TRUE(review_writing(app));
  std::string pid;
  ASSERT_TRUE(test::eventually([&] {
    pid = fs::read_file(pids).value_or("");
    return !pid.empty() && pid.back() == '\n';
  }));
  pid.pop_back();
  struct Cleanup {
    const std::string& pid;
    ~Cleanup() { (void)process::kill_process_tree(static_cast<std::uint32_t>(std::stoul(pid))); }
  } cleanup{pid};

  open_project(app, other);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(process_alive(pid)) << "the commit runs on after the switch";
  (void)close_requests(app);
  EXPECT_TRUE(test::eventually([&] { return !process_alive(pid); }, std::chrono::seconds(60))) << "hook " << pid;
}

// The window's cancel flag reaches every job's body.
TEST_F(AppTest, EveryJobSeesTheWindowsCancelFlag) {
  App app = make_app();
  settle(app);
  auto seen = std::make_shared<std::atomic<int>>(0);
  Gate gate;
  for (std::size_t k = 0; k < kJobKinds; ++k) {
    start_job(app, static_cast<JobKind>(k), [seen, gate = gate.opened](const JobContext& context) -> ApplyStep {
      gate.wait();
      if (context.cancel.load()) ++*seen;
      return {};
    });
  }
  cancel_all_jobs(app);
  gate.open();
  ASSERT_TRUE(app.conversation.workers->join_for(std::chrono::seconds(60)));
  EXPECT_EQ(seen->load(), static_cast<int>(kJobKinds));
}

}  // namespace
}  // namespace orvek::desktop
