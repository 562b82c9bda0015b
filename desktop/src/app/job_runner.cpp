#include "app/job_runner.hpp"

#include <algorithm>

#include "app/drains.hpp"
#include "platform/thread_cancel.hpp"

namespace orvek::desktop {

namespace {

// Kinds whose work is a change the user asked for: it runs to its end even
// once the project is left.
constexpr bool outlives_project(JobKind kind) {
  return kind == JobKind::FileOp || kind == JobKind::Save || kind == JobKind::Ending;
}
constexpr JobPolicy kind_policy(JobKind kind) {
  return kind == JobKind::FileOp || kind == JobKind::Ending ? JobPolicy::Queue : JobPolicy::ReplaceSame;
}

JobLine& line_of(App& app, JobKind kind) { return app.jobs.lines[static_cast<std::size_t>(kind)]; }
const JobLine& line_of(const App& app, JobKind kind) { return app.jobs.lines[static_cast<std::size_t>(kind)]; }

void run(App& app, JobLine& line, JobRequest request) {
  auto [tx, rx] = make_channel<JobMessage>();
  rx.set_wake(app.hooks.wake);
  line.running.emplace(std::move(rx));
  line.running_key = std::move(request.key);
  line.running_name = std::move(request.name);
  line.running_cancel = std::make_shared<std::atomic<bool>>(app.jobs.cancel->load());
  app.conversation.workers->start(
      [tx = std::move(tx), body = std::move(request.body), cancel = line.running_cancel]() mutable {
        // Every program the body starts, however deep, ends with the job.
        const platform::ThreadCancel owner(cancel.get());
        const JobNote note = [&tx](std::string status) { tx.send(JobMessage{std::move(status), {}}); };
        ApplyStep step = body(JobContext{note, *cancel});
        tx.send(JobMessage{std::nullopt, std::move(step)});
      });
}

void start_waiting(App& app, JobLine& line) {
  if (line.running || line.waiting.empty()) return;
  JobRequest next = std::move(line.waiting.front());
  line.waiting.pop_front();
  run(app, line, std::move(next));
}

// The running job of the line ended (`lost`: without a word): the kind is
// freed, its step applied while its project is open, and the next job of
// the kind starts.
void end_running(App& app, JobLine& line, ApplyStep apply, bool lost) {
  const JobKey key = std::move(line.running_key);
  line.running.reset();
  line.running_cancel.reset();
  const bool current = key == current_job_key(app);
  if (lost) {
    if (current) app.project.status = "The background job stopped unexpectedly.";
  } else if (current && apply) {
    // Freed first: the step may ask for another job of the same kind, which
    // then waits behind those already waiting.
    apply(app);
  }
  start_waiting(app, line);
}

// One kind's messages: progress shows its latest line; the end, if it came
// too, frees the kind, is applied while its project is open, and lets the
// next job of the kind start.
void drain_line(App& app, JobLine& line, Repaint& repaint) {
  if (!line.running) return;
  auto got = line.running->try_recv();
  for (; got.state == RecvState::Message && got.value->progress; got = line.running->try_recv()) {
    if (line.running_key == current_job_key(app)) app.project.status = std::move(*got.value->progress);
    repaint.ask(std::chrono::milliseconds(0));
  }
  // The channel wakes the window when the job sends; no busy repaint.
  if (got.state == RecvState::Empty) return;
  end_running(app, line, got.state == RecvState::Message ? std::move(got.value->apply) : ApplyStep{},
              got.state == RecvState::Closed);
  repaint.ask(std::chrono::milliseconds(0));
}

}  // namespace

JobKey current_job_key(const App& app) { return {trimmed_project(app), app.project.generation}; }

bool start_job(App& app, JobKind kind, std::string name, JobBody body, JobPolicy policy) {
  JobLine& line = line_of(app, kind);
  JobRequest request{current_job_key(app), std::move(name), std::move(body)};
  // Jobs waiting while none runs: the one that ended is being applied, and
  // what waited starts next.
  if (line.running || !line.waiting.empty()) {
    if (policy == JobPolicy::Refuse) return false;
    if (policy == JobPolicy::ReplaceSame) {
      // The newer ask of the same request takes the older one's place in
      // the line; a different request is never dropped for it.
      auto same = std::find_if(line.waiting.begin(), line.waiting.end(),
                               [&](const JobRequest& r) { return r.name == request.name && r.key == request.key; });
      if (same != line.waiting.end()) {
        *same = std::move(request);
        return false;
      }
    }
    line.waiting.push_back(std::move(request));
    return false;
  }
  run(app, line, std::move(request));
  return true;
}

bool start_job(App& app, JobKind kind, JobBody body) { return start_job(app, kind, {}, std::move(body), kind_policy(kind)); }

bool job_busy(const App& app, JobKind kind) { return line_of(app, kind).running.has_value(); }

bool job_pending(const App& app, JobKind kind) {
  const JobLine& line = line_of(app, kind);
  return line.running.has_value() || !line.waiting.empty();
}

bool job_named(const App& app, JobKind kind, std::string_view name) {
  const JobLine& line = line_of(app, kind);
  const JobKey here = current_job_key(app);
  if (line.running && line.running_name == name && line.running_key == here) return true;
  return std::any_of(line.waiting.begin(), line.waiting.end(),
                     [&](const JobRequest& r) { return r.name == name && r.key == here; });
}

bool jobs_idle(const App& app) {
  for (const JobLine& line : app.jobs.lines) {
    if (line.running || !line.waiting.empty()) return false;
  }
  return !app.jobs.save_rx && app.jobs.saves.empty();
}

void drain_jobs(App& app, Repaint& repaint) {
  for (JobLine& line : app.jobs.lines) drain_line(app, line, repaint);
}

void finish_jobs(App& app, JobKind kind) {
  JobLine& line = line_of(app, kind);
  while (line.running) {
    std::optional<JobMessage> got = line.running->recv();
    if (got && got->progress) continue;
    end_running(app, line, got ? std::move(got->apply) : ApplyStep{}, !got);
  }
}

void abandon_project_jobs(App& app) {
  for (std::size_t k = 0; k < kJobKinds; ++k) {
    const auto kind = static_cast<JobKind>(k);
    if (outlives_project(kind)) continue;
    JobLine& line = app.jobs.lines[k];
    // A commit, revert or restore the user asked for ends as git ends it: a
    // git stopped halfway through the work tree leaves it, and its lock,
    // worse than either. Only closing the window stops it.
    const bool changing_the_repository = kind == JobKind::Review && app.review.writing;
    if (line.running_cancel && !changing_the_repository) line.running_cancel->store(true);
    if (line.running_cancel) {
      std::erase_if(app.jobs.let_go, [](const auto& flag) { return flag.expired(); });
      app.jobs.let_go.emplace_back(line.running_cancel);
    }
    line.running_cancel.reset();
    line.running.reset();
    line.waiting.clear();
  }
  app.review.writing = false;
  app.jobs.conversation_load.reset();
}

void cancel_all_jobs(App& app) {
  app.jobs.cancel->store(true);
  for (JobLine& line : app.jobs.lines) {
    if (line.running_cancel) line.running_cancel->store(true);
  }
  for (const auto& flag : app.jobs.let_go) {
    if (auto still_running = flag.lock()) still_running->store(true);
  }
}

}  // namespace orvek::desktop
