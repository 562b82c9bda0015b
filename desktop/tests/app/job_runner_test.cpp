// The window's background jobs: what a kind does with a job asked for while
// one runs, progress and the end taken in, and results of a project left.
#include <gtest/gtest.h>

#include <future>
#include <mutex>

#include "app/job_runner.hpp"
#include "app_fixture.hpp"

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
    // Only the file changes wait for the project left; opening one reads
    // its tree, and a tree job waits for that.
    EXPECT_EQ(start_job(app, kind, traced(trace, "new")), kind != JobKind::FileOp && kind != JobKind::Tree);
    gate.open();
    settle(app);
    if (kind == JobKind::FileOp) {
      EXPECT_EQ(trace->ran, (std::vector<std::string>{"left", "new"}));
    }
    EXPECT_EQ(trace->applied, std::vector<std::string>{"new"});
  }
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
  app.jobs.cancel->store(true);
  gate.open();
  ASSERT_TRUE(app.conversation.workers->join_for(std::chrono::seconds(60)));
  EXPECT_EQ(seen->load(), static_cast<int>(kJobKinds));
}

}  // namespace
}  // namespace orvek::desktop
