#pragma once
// The background jobs' results and their three slots of one job each: the
// action bar's jobs and tree reloads, the Diff tab's git work, and the quick
// side actions (Run tab, Reveal). A job asked for while its slot is taken is
// refused.
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/channel.hpp"
#include "app/project_state.hpp"
#include "app/review_state.hpp"
#include "app/run_tab_state.hpp"
#include "host/scaffold.hpp"
#include "intel/diagnostics.hpp"

namespace orvek::desktop {

// The one result of a background job.
struct ReportResult {
  std::string output;
  std::string status;
};
struct TreeResult {
  FileNode root;
  std::string status;
};
struct ProblemsResult {
  std::vector<intel::Diagnostic> problems;
  std::string status;
};
// Not a result: a running job's progress, which replaces the status and
// leaves the job in the slot.
struct JobProgress {
  std::string status;
};
// New project's answer: the project made, or why not.
struct NewProjectResult {
  host::CreateProjectResult created;
};
// An action whose whole answer is the status line.
struct StatusResult {
  std::string status;
};
using JobResult = std::variant<ReportResult, TreeResult, ProblemsResult, JobProgress, ReviewLoaded, ReviewDone,
                               RestorePreview, RunTabResult, RunLogResult, NewProjectResult, StatusResult>;

// How a job's body tells its progress (sent as JobProgress).
using JobNote = std::function<void(std::string status)>;

struct JobSlots {
  std::optional<Receiver<JobResult>> main_rx;
  std::optional<Receiver<JobResult>> review_rx;
  std::optional<Receiver<JobResult>> side_rx;
  // Set when the window closes; the jobs that run outside programs stop on it.
  std::shared_ptr<std::atomic<bool>> cancel;
};

}  // namespace orvek::desktop
