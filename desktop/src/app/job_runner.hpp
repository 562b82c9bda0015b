#pragma once
// Starting the window's background jobs and taking in what they send. A job
// runs on a worker thread and ends in a step applied on the window's thread,
// unless the project that asked for it is no longer open.
#include "app/app.hpp"

namespace orvek::desktop {

struct Repaint;

// The open project as a job's key.
JobKey current_job_key(const App& app);

// Starts `body` for the open project, or, while a job of the kind runs,
// leaves it to follow: the explorer's file changes all follow in the order
// asked; of every other kind only the newest waits, replacing the one that
// waited before. True when it started at once.
bool start_job(App& app, JobKind kind, JobBody body);
// A job of the kind runs.
bool job_busy(const App& app, JobKind kind);
// A job of the kind runs or waits to.
bool job_pending(const App& app, JobKind kind);
// Nothing runs or waits of any kind, and no conversation save is on its way.
bool jobs_idle(const App& app);

// Takes in what every kind's running job has sent (progress shows its
// latest line) and starts what waits behind a finished one.
void drain_jobs(App& app, Repaint& repaint);
// Another project opens: the running and waiting jobs of every kind but the
// file changes are let go (their threads run on; what they send goes
// nowhere), so the new project's jobs start at once. The file changes still
// run, in order, but their results are no longer applied.
void abandon_project_jobs(App& app);

}  // namespace orvek::desktop
