#pragma once
// Starting the window's background jobs and taking in what they send. A job
// runs on a worker thread and ends in a step applied on the window's thread,
// unless the project that asked for it is no longer open.
#include <string_view>

#include "app/app.hpp"

namespace orvek::desktop {

struct Repaint;

// The open project as a job's key.
JobKey current_job_key(const App& app);

// Starts `body` for the open project, or, while a job of the kind runs,
// does with it what `policy` says (job_state.hpp). True when it started at
// once; false when it waits or was refused.
bool start_job(App& app, JobKind kind, std::string name, JobBody body, JobPolicy policy = JobPolicy::ReplaceSame);
// The kind's one request: the explorer's file changes and the ending of
// what projects left all wait in the order asked; of every other kind the
// newest waits, replacing the one that waited before.
bool start_job(App& app, JobKind kind, JobBody body);
// A job of the kind runs.
bool job_busy(const App& app, JobKind kind);
// A job of the kind runs or waits to.
bool job_pending(const App& app, JobKind kind);
// The request `name` of the kind runs or waits to, for the open project.
bool job_named(const App& app, JobKind kind, std::string_view name);
// Nothing runs or waits of any kind, and no conversation save is on its way.
bool jobs_idle(const App& app);

// Takes in what every kind's running job has sent (progress shows its
// latest line) and starts what waits behind a finished one.
void drain_jobs(App& app, Repaint& repaint);
// Waits for the running and waiting jobs of the kind to end, applying each
// step as the window would. Only where the user asked to wait: the
// editor's saves before a close or a switch they were asked about.
void finish_jobs(App& app, JobKind kind);
// Another project opens: the running and waiting jobs of every kind but the
// file changes and the saves are let go, each running one told to stop
// through its cancel flag but a change to the repository the Diff tab
// makes (what it sends goes nowhere), so the new
// project's jobs start at once. The file changes and the saves still run,
// in order, but their results are no longer applied.
void abandon_project_jobs(App& app);
// The window closes: every running job is told to stop, those let go with
// a project left included, and so is every job started after.
void cancel_all_jobs(App& app);

}  // namespace orvek::desktop
