#include "app/job_runner.hpp"

#include "app/drains.hpp"

namespace orvek::desktop {

namespace {

constexpr bool keeps_order(JobKind kind) { return kind == JobKind::FileOp; }

JobLine& line_of(App& app, JobKind kind) { return app.jobs.lines[static_cast<std::size_t>(kind)]; }
const JobLine& line_of(const App& app, JobKind kind) { return app.jobs.lines[static_cast<std::size_t>(kind)]; }

void run(App& app, JobLine& line, JobRequest request) {
  auto [tx, rx] = make_channel<JobMessage>();
  rx.set_wake(app.hooks.wake);
  line.running.emplace(std::move(rx));
  line.running_key = std::move(request.key);
  app.conversation.workers->start(
      [tx = std::move(tx), body = std::move(request.body), cancel = app.jobs.cancel]() mutable {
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
  const JobKey key = std::move(line.running_key);
  line.running.reset();
  const bool current = key == current_job_key(app);
  if (got.state == RecvState::Closed) {
    if (current) app.project.status = "The background job stopped unexpectedly.";
  } else if (current && got.value->apply) {
    // Freed first: the step may ask for another job of the same kind, which
    // then waits behind those already waiting.
    got.value->apply(app);
  }
  start_waiting(app, line);
  repaint.ask(std::chrono::milliseconds(0));
}

}  // namespace

JobKey current_job_key(const App& app) { return {trimmed_project(app), app.project.generation}; }

bool start_job(App& app, JobKind kind, JobBody body) {
  JobLine& line = line_of(app, kind);
  JobRequest request{current_job_key(app), std::move(body)};
  // Jobs waiting while none runs: the one that ended is being applied, and
  // what waited starts next.
  if (line.running || !line.waiting.empty()) {
    if (!keeps_order(kind)) line.waiting.clear();
    line.waiting.push_back(std::move(request));
    return false;
  }
  run(app, line, std::move(request));
  return true;
}

bool job_busy(const App& app, JobKind kind) { return line_of(app, kind).running.has_value(); }

bool job_pending(const App& app, JobKind kind) {
  const JobLine& line = line_of(app, kind);
  return line.running.has_value() || !line.waiting.empty();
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

void abandon_project_jobs(App& app) {
  for (std::size_t k = 0; k < kJobKinds; ++k) {
    if (keeps_order(static_cast<JobKind>(k))) continue;
    app.jobs.lines[k].running.reset();
    app.jobs.lines[k].waiting.clear();
  }
  app.review.writing = false;
}

}  // namespace orvek::desktop
