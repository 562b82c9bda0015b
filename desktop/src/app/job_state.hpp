#pragma once
// The window's background jobs. A job belongs to the project that asked for
// it (its key: the folder and the count of projects opened) and ends in a
// step that changes the state on the window's thread; a step whose project
// is no longer open is dropped. Jobs come in kinds, and one job of a kind
// runs at a time. What happens to one asked for meanwhile is the request's
// policy: the same request (by its name) replaces the one of its name that
// waits, a different one waits its turn, or it is refused and the caller
// says why. Every job has its own cancel flag, set when its project is left
// or the window closes; every program started on the job's thread stops
// on it.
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
  Conversation,  // the stored conversation of the folder and screen shown, read
  Save,     // the editor's tabs written, in the order asked
  Ending,   // what a project left behind ended: its runs' background commands
};
inline constexpr std::size_t kJobKinds = 10;

// What a request asked for while a job of its kind runs does.
enum class JobPolicy : std::uint8_t {
  ReplaceSame,  // waits; replaces a waiting request of the same name, or waits behind the others
  Queue,        // waits behind every one asked for before it
  Refuse,       // is not started; the caller tells why
};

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
  // The job's own: set when its project is left or the window closes. A
  // program started on the job's thread stops on it by itself (its process
  // tree ended); a long body looks at it between steps.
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
  std::string name;  // which request it is: the same name replaces a waiting one
  JobBody body;
};

// The jobs of one kind: the one running and those waiting behind it.
struct JobLine {
  std::optional<Receiver<JobMessage>> running;
  JobKey running_key;
  std::string running_name;
  std::shared_ptr<std::atomic<bool>> running_cancel;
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
  std::string failure;  // the checker could not run or failed unread: why, else empty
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
  // The window's: set when it closes, with every running job's own flag; a
  // job started after that begins cancelled.
  std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
  // The flags of jobs let go with the project they belonged to whose
  // threads may still run (a commit the Diff tab began runs to its end):
  // closing the window reaches them too. Each goes with its job's thread.
  std::vector<std::weak_ptr<std::atomic<bool>>> let_go;
  // The conversation file being read for the folder and screen shown: until
  // it lands, what the window shows of the conversation is not its text and
  // is neither saved nor sent on.
  std::optional<std::filesystem::path> conversation_load;
  // Counts the conversations taken up, so that a read asked for before the
  // latest is not applied.
  std::uint64_t conversation_loads = 0;
  // Conversation saves, one after another off the window's thread (a save
  // may wait for another session's lock on the file): the front one runs,
  // a newer save of a file still waiting replaces it, a load of such a file
  // takes its save instead of the disk, and closing the window writes the
  // waiting ones at once. They belong to no project view: each names its
  // own file and is never dropped. Shared with the thread that writes it:
  // a conversation of tens of megabytes is not copied for it.
  std::deque<std::shared_ptr<const PendingSave>> saves;
  std::optional<Receiver<Status>> save_rx;
  // Saves that could not be written (a full disk, a folder that is not
  // one), the latest of each file: a later save of the file that lands
  // takes its place, and closing the window tries each again and stays
  // open while one still fails.
  std::vector<std::shared_ptr<const PendingSave>> failed_saves;
};

}  // namespace orvek::desktop
