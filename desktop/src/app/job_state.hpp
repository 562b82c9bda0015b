#pragma once
// The window's background jobs. A job belongs to the project that asked for
// it (its key: the folder and the count of projects opened) and ends in a
// step that changes the state on the window's thread; a step whose project
// is no longer open is dropped. Jobs come in kinds: of most kinds one runs
// and only the newest asked for meanwhile follows it; the explorer's file
// changes run one after another in the order asked.
#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/channel.hpp"
#include "app/project_state.hpp"
#include "session/conversations.hpp"
#include "intel/diagnostics.hpp"

namespace orvek::desktop {

struct App;

// What a job's result does to the state, run on the window's thread.
using ApplyStep = std::function<void(App&)>;

enum class JobKind : std::uint8_t {
  Action,   // the action bar's reports, Check, the audit log, the MP4 export
  Tree,     // the explorer's tree read again
  RunTree,  // the tree read again for an agent run, with the files it made
  Review,   // the Diff tab's git work
  Side,     // the quick side actions: the Run tab, Reveal, New project, Motion's preview
  FileOp,   // the explorer's Delete and Duplicate, in the order asked
  Files,    // the walk of every file of the project, for the finder
};
inline constexpr std::size_t kJobKinds = 7;

// The project a job belongs to.
struct JobKey {
  std::string root;
  std::uint64_t generation = 0;
  bool operator==(const JobKey&) const = default;
};

// How a job's body tells its progress: each text replaces the status line
// until the next one or the result.
using JobNote = std::function<void(std::string status)>;
// What a job's body is handed on its thread.
struct JobContext {
  const JobNote& note;
  // The window's: set when it closes; a job that runs outside programs
  // stops on it and ends their process trees.
  const std::atomic<bool>& cancel;
};
using JobBody = std::function<ApplyStep(const JobContext&)>;

// One message of a running job: a progress line, or its end.
struct JobMessage {
  std::optional<std::string> progress;
  ApplyStep apply;
};

struct JobRequest {
  JobKey key;
  JobBody body;
};

// The jobs of one kind: the one running and those waiting behind it.
struct JobLine {
  std::optional<Receiver<JobMessage>> running;
  JobKey running_key;
  std::deque<JobRequest> waiting;
};

// A report for the Output tab, and the line the status bar shows with it.
struct ReportResult {
  std::string output;
  std::string status;
};
// Check's answer for the Problems tab.
struct ProblemsResult {
  std::vector<intel::Diagnostic> problems;
  std::string status;
};

// A conversation to store: the session as it was when the save was asked
// for (its folder and mode name the file) and what the window shows of it.
struct PendingSave {
  std::filesystem::path file;
  session::SessionState state;
  session::ConversationView view;
  // Only New chat stores an empty conversation over the stored one.
  session::EmptyConversation empty = session::EmptyConversation::KeepStored;
};

struct Jobs {
  std::array<JobLine, kJobKinds> lines;
  // The window's: set when it closes, and every job that runs outside
  // programs stops on it and ends their process trees.
  std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
  // Conversation saves, one after another off the window's thread (a save
  // may wait for another session's lock on the file): the front one runs,
  // a newer save of a file still waiting replaces it, a load of such a file
  // takes its save instead of the disk, and closing the window writes the
  // waiting ones at once. They belong to no project view: each names its
  // own file and is never dropped.
  std::deque<PendingSave> saves;
  std::optional<Receiver<Status>> save_rx;
};

}  // namespace orvek::desktop
