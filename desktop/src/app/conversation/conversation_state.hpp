#pragma once
// The desktop's side of a conversation: the session it holds between
// requests (settings, the model conversation, pause, usage totals — the
// session layer's own state, which the console holds as well), the fields
// the composer, transcript, run controls and created-files panel read, the
// run's channel ends, and the seam (ConversationHost) through which this
// logic reaches the rest of the application state: folders, the file tree,
// the editor and the status bar.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "config/policy.hpp"
#include "config/settings.hpp"
#include "messages.hpp"
#include "protocol/agent_mode.hpp"
#include "protocol/conversation.hpp"
#include "protocol/plan.hpp"
#include "session/controller.hpp"
#include "session/session_state.hpp"
#include "transcript_texts.hpp"
#include "worker_threads.hpp"

namespace orvek::desktop::conversation {

using Clock = std::chrono::steady_clock;

struct CreatedFile {
  std::string path;  // as the run gave it, or relative to the run's folder
  std::string contents;
  bool operator==(const CreatedFile&) const = default;
};

// One file of the project tree, as the explorer lists it.
struct TreeFile {
  std::string relative;  // to the folder asked for, forward slashes
  std::filesystem::path full_path;
};

// Lists the files of the project tree below a folder as the explorer would
// show them after a reload; callable from any thread.
using FileLister = std::function<std::vector<TreeFile>(const std::filesystem::path& base)>;

// What requests spend after the window let them go (New chat, Stop of a
// plain reply): their threads add it here, as their messages reach nobody,
// and the window adds it to today's spending.
struct SpendLedger {
  std::mutex mu;
  double late = 0;
  std::function<void()> wake;  // called when `late` grows
};
// Shared by the window and one request's thread, guarded by the ledger's
// lock: whether the window let the request go, and how much of its spending
// it had counted then.
struct RequestSpend {
  std::shared_ptr<SpendLedger> ledger;
  bool let_go = false;
  double counted = 0;
};

// Everything one agent run is given, moved whole into its thread. Send only
// queues the request: the thread prepares it (attachments, checkpoint, the
// files before the run) and then runs it.
struct AgentRunJob {
  Sender<AgentUiMessage> events;    // for the preparation and the session's events
  Sender<AgentUiMessage> requests;  // for its questions
  Sender<AgentUiMessage> final;     // for what it spent and the one Finished, Paused or Failed
  Receiver<ApprovalAnswer> answers;
  // The settings as they were at Send (the ask-permission switch, policy and
  // budget caps go with the run), the provider entry admitted then (its key
  // resolved), and the request: the typed text, the attachments, the mode
  // and folder, the conversation copied at Send and the spend before it.
  config::Settings settings;
  session::Admitted admitted;
  session::SendRequest send;
  // Runs on the run's thread once the checkpoint is taken, before the
  // project's files are listed (a workflow's starter files, so the checkpoint
  // keeps what the user had there); what it reports joins the preparation.
  std::function<void(ui::Prepared&)> after_checkpoint;
  FileLister list_files;           // none: no files are listed
  std::filesystem::path project;   // the project folder, whose files are listed before the run
  // Held while the checkpoint commits, so it never meets another commit of
  // the window's in the same repository.
  std::shared_ptr<std::mutex> folder_git;
  std::shared_ptr<std::atomic<bool>> cancel;  // the run's flag
  std::shared_ptr<RequestSpend> spend;        // none: the total is always sent
};

// What a plain chat reply is given.
struct PlainChatJob {
  Sender<ChatStreamEvent> sender{};
  std::filesystem::path root{};  // the project folder; may be empty
  std::string request{};         // as typed; ranks project files when `with_context` is set
  std::vector<std::filesystem::path> attachments{};  // their documents join `request`
  std::string model{};
  std::vector<protocol::ChatMessage> history{};
  config::ProviderSettings provider{};
  std::string provider_name{};
  bool with_context = false;
  std::optional<std::filesystem::path> usage_log{};  // the project whose usage log gets the reply's line
  std::shared_ptr<RequestSpend> spend{};              // none: the total is always sent
};

// A reload of the project's tree that a run asks for, to find the files it
// made (commands make files no write message tells of).
struct RunFileScan {
  std::filesystem::path folder;                 // the run's folder
  std::set<std::filesystem::path> start_files;  // the files there at the run's start
  std::vector<std::string> known;               // the created files listed already
};

// What this logic needs of the rest of the application state. The App
// implements it; tests implement it over plain fields.
class ConversationHost {
 public:
  virtual ~ConversationHost() = default;
  // The open project's folder and the Work folder (trimmed here).
  virtual std::string project_path() const = 0;
  virtual std::string work_folder() const = 0;
  // The mode a run of the current screen has: Work on the Work screen,
  // Motion on the Motion screen, Ziru on every other.
  virtual protocol::AgentMode screen_mode() const = 0;
  virtual void save_mode_session() = 0;
  // New chat's save: the emptied conversation replaces the stored one, which
  // no other save does with an empty conversation.
  virtual void save_new_conversation() { save_mode_session(); }
  virtual void set_status(std::string text) = 0;
  // Reloads the project's tree off the window's thread (a failure keeps the
  // old one) and hands the files the scan found to take_run_files
  // (event_pump.hpp) when it arrives.
  virtual void reload_file_tree(RunFileScan scan) = 0;
  // Starts reloading the project's tree in the background; the explorer
  // shows it once it is read.
  virtual void request_tree_reload() = 0;
  // The same for a run's thread, read from the disk when it is called.
  virtual FileLister file_lister() const = 0;
  virtual void drop_diff_cache() = 0;
  virtual void request_repaint() = 0;
  // Files changed on disk: every file open in the editor without unsaved
  // edits, shown or not, takes its text again, so that a later save cannot
  // write the old text back over the run's work.
  virtual void reload_unedited_files() = 0;
  virtual Clock::time_point now() const { return Clock::now(); }
  // Threads of `workers`; tests may keep the job instead.
  virtual void start_agent_run(AgentRunJob job, WorkerThreads& workers);
  virtual void start_plain_chat(PlainChatJob job, WorkerThreads& workers);
};

// The session's `messages` are the model conversation, `last_request` the
// last text sent (the notice's send-again), `paused` whether Continue is
// offered; its usage totals count every request that ended.
struct ConversationState : session::SessionState {
  std::vector<protocol::ChatMessage> transcript;
  // The size of `messages` as the context line estimates it, with the
  // messages it was taken of (their count and where they are held): a
  // conversation of tens of megabytes is measured once, not at every
  // repaint. Whoever puts other messages in place whole resets it or sets
  // it anew; messages added or taken away count as other messages.
  struct MessagesSize {
    std::size_t count = 0;
    const protocol::AgentMessage* data = nullptr;
    std::uint64_t bytes = 0;
  };
  mutable std::optional<MessagesSize> messages_size;

  // Composer.
  std::string composer_text;
  std::string chat_notice;
  std::vector<std::filesystem::path> attachments;
  bool agent_mode = false;  // Send starts a plain chat until agent mode is on
  bool chat_with_context = false;
  bool composer_controls_open = false;

  // The request in progress.
  bool busy = false;
  std::string run_status;
  std::string live_text;
  std::optional<std::string> permission_request;
  std::optional<Clock::time_point> run_started;
  double run_start_cost = 0;
  std::optional<RunSummary> last_run_summary;
  // The folder and mode the run in flight was started for: its end is stored
  // there, whatever the window shows by then. None once its end is taken.
  struct RunHome {
    std::filesystem::path folder;
    protocol::AgentMode mode = protocol::AgentMode::Ziru;
  };
  std::optional<RunHome> run_home;
  std::shared_ptr<std::atomic<bool>> cancel_flag;
  std::optional<Receiver<AgentUiMessage>> agent_rx;
  std::optional<Sender<ApprovalAnswer>> approval_tx;
  std::optional<Receiver<ChatStreamEvent>> chat_rx;
  // What the request in flight has reported so far, shown on top of the
  // session's totals until its end adds what it spent to them.
  protocol::TokenUsage run_tokens;
  double run_cost = 0;
  protocol::TokenUsage last_usage;  // the last model turn's
  double spent_today = 0;           // dollars today (UTC), as far as this program knows
  std::shared_ptr<SpendLedger> ledger = std::make_shared<SpendLedger>();
  std::shared_ptr<RequestSpend> request_spend;  // the request in flight's
  // Held by whatever commits in the project's repository — a run's
  // checkpoint and Keep — so that one waits for the other.
  std::shared_ptr<std::mutex> folder_git = std::make_shared<std::mutex>();

  // The threads that carry the requests; shared with the jobs of the App.
  std::shared_ptr<WorkerThreads> workers = std::make_shared<WorkerThreads>();

  // What the runs wrote.
  std::vector<CreatedFile> created_files;
  std::optional<std::size_t> selected_created_file;
  // The paths of `created_files` the last run wrote or made: its summary
  // counts these, not what earlier runs of the conversation made.
  std::set<std::string> run_files;
  std::optional<protocol::Plan> plan;
  bool run_start_files_ready = false;
  std::set<std::filesystem::path> run_start_files;
  std::optional<Clock::time_point> tree_refreshed_at;
};

// Texts of the run's states.
inline constexpr std::string_view kThinkingStatus = "💭 Thinking…";
inline constexpr std::string_view kPlanningStatus = "💭 Planning…";
inline constexpr std::string_view kWaitingStatus = "⏸ Waiting for your permission…";
inline constexpr std::string_view kStoppingStatus = "⏹ Stopping…";

// The folder a run works in: the Work folder on the Work screen, else the
// project folder, trimmed.
std::filesystem::path run_folder(const ConversationHost& host);
std::filesystem::path project_folder(const ConversationHost& host);

// The conversation's tokens and cost and today's spending, the request in
// flight included.
protocol::TokenUsage conversation_tokens(const ConversationState& state);
double conversation_cost(const ConversationState& state);
double spent_today(const ConversationState& state);

}  // namespace orvek::desktop::conversation
