#pragma once
// The background jobs' results and their three slots of one job each: the
// action bar's jobs and tree reloads, the Diff tab's git work, and the quick
// side actions (Run tab, Reveal). A job asked for while its slot is taken is
// refused.
#include <atomic>
#include <cstdint>
#include <deque>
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
#include "session/conversations.hpp"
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

// A conversation to store: the session as it was when the save was asked
// for (its folder and mode name the file) and what the window shows of it.
struct PendingSave {
  std::filesystem::path file;
  session::SessionState state;
  session::ConversationView view;
};

// What a job's result does to the state, run on the window's thread.
using ApplyStep = std::function<void(struct App&)>;
// A job of the explorer's file changes: the project generation that asked
// for it and its body, which returns the step that applies its result.
struct FileOp {
  std::uint64_t generation = 0;
  std::function<ApplyStep()> body;
};

struct JobSlots {
  std::optional<Receiver<JobResult>> main_rx;
  std::optional<Receiver<JobResult>> review_rx;
  std::optional<Receiver<JobResult>> side_rx;
  // The window's: set when it closes, and every job that runs outside
  // programs stops on it and ends their process trees.
  std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
  // Conversation saves, one after another off the window's thread (a save
  // may wait for another session's lock on the file): the front one runs,
  // and a load of a file still waiting to be written takes its save instead
  // of the disk.
  std::deque<PendingSave> saves;
  std::optional<Receiver<Status>> save_rx;
  // The explorer's file changes (Delete, Duplicate), which may copy or remove
  // much: one after another in the order asked, the front one running. Each
  // one's result is applied only while the project that asked is open.
  std::deque<FileOp> file_ops;
  std::optional<Receiver<ApplyStep>> file_rx;
};

}  // namespace orvek::desktop
