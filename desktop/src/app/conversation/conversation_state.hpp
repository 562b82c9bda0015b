#pragma once
// The desktop's side of a conversation: the fields the composer, transcript,
// run controls and created-files panel read, the run's channel ends, and the
// seam (ConversationHost) through which this logic reaches the rest of the
// application state: settings, folders, usage totals, the file tree, the
// editor and the status bar.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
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
#include "transcript_texts.hpp"
#include "worker_threads.hpp"

namespace orvek::desktop::conversation {

using Clock = std::chrono::steady_clock;

struct CreatedFile {
  std::string path;  // as the run gave it, or relative to the run's folder
  std::string contents;
  bool operator==(const CreatedFile&) const = default;
};

// Everything one agent run is given, moved whole into its thread.
struct AgentRunJob {
  Sender<AgentUiMessage> events;    // for the session's events
  Sender<AgentUiMessage> requests;  // for its questions
  Sender<AgentUiMessage> final;     // for the one Finished, Paused or Failed
  Receiver<ApprovalAnswer> answers;
  // The run as the session prepared it: provider (its key resolved), model,
  // request, folder (may be empty), mode, policy, images, the conversation
  // copied at Send, and the ask-permission switch as it was then.
  session::PreparedRun run;
  std::shared_ptr<std::atomic<bool>> cancel;  // the flag `run` points to
};

// What a plain chat reply is given.
struct PlainChatJob {
  Sender<ChatStreamEvent> sender{};
  std::filesystem::path root{};  // the project folder; may be empty
  std::string request{};         // ranks project files when `with_context` is set
  std::string model{};
  std::vector<protocol::ChatMessage> history{};
  config::ProviderSettings provider{};
  bool with_context = false;
};

// One file of the project tree, as the explorer lists it.
struct TreeFile {
  std::string relative;  // to the folder asked for, forward slashes
  std::filesystem::path full_path;
};

// A reload of the project's tree that a run asks for. At the run's start it
// notes the files already there; later it looks for the files the run made
// (commands make files no write message tells of).
struct RunFileScan {
  bool at_start = false;
  std::filesystem::path folder;  // the run's folder
  std::set<std::filesystem::path> start_files;  // later scans: the files there at the start
  std::filesystem::file_time_type started{};     // at the start: when the run began
  std::vector<std::string> known;  // later scans: the created files listed already
};

// What this logic needs of the rest of the application state. The App
// implements it; tests implement it over plain fields.
class ConversationHost {
 public:
  virtual ~ConversationHost() = default;
  virtual const config::Settings& settings() const = 0;
  // The editable project field and the Work folder, as typed (trimmed here).
  virtual std::string project_path() const = 0;
  virtual std::string work_folder() const = 0;
  // The mode a run of the current screen has: Work on the Work screen,
  // Motion on the Motion screen, Ziru on every other.
  virtual protocol::AgentMode screen_mode() const = 0;
  virtual double conversation_cost() const = 0;
  virtual double spent_today() const = 0;
  // Adds a turn to the totals and the project's usage log at the cost it is
  // given; without one, priced at the active model.
  virtual void record_usage(const protocol::TokenUsage& usage, const std::optional<protocol::TurnCost>& cost) = 0;
  // New chat: the conversation's four counters and cost back to zero.
  virtual void reset_conversation_usage() = 0;
  virtual void save_mode_session() = 0;
  virtual void set_status(std::string text) = 0;
  // Reloads the project's tree off the window's thread (a failure keeps the
  // old one) and hands what the scan found to take_run_start_files or
  // take_run_files (event_pump.hpp) when it arrives.
  virtual void reload_file_tree(RunFileScan scan) = 0;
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

struct ConversationState {
  std::vector<protocol::ChatMessage> transcript;
  std::vector<protocol::AgentMessage> conversation;  // the model conversation

  // Composer.
  std::string composer_text;
  std::string last_request;
  std::string chat_notice;
  std::vector<std::filesystem::path> attachments;
  bool agent_mode = false;  // Send starts a plain chat until agent mode is on
  bool chat_with_context = false;
  bool composer_controls_open = false;

  // The request in progress.
  bool busy = false;
  bool run_paused = false;
  std::string run_status;
  std::string live_text;
  std::optional<std::string> permission_request;
  std::optional<Clock::time_point> run_started;
  double run_start_cost = 0;
  std::optional<RunSummary> last_run_summary;
  std::shared_ptr<std::atomic<bool>> cancel_flag;
  std::optional<Receiver<AgentUiMessage>> agent_rx;
  std::optional<Sender<ApprovalAnswer>> approval_tx;
  std::optional<Receiver<ChatStreamEvent>> chat_rx;

  // The threads that carry the requests; shared with the jobs of the App.
  std::shared_ptr<WorkerThreads> workers = std::make_shared<WorkerThreads>();

  // What the runs wrote.
  std::vector<CreatedFile> created_files;
  std::optional<std::size_t> selected_created_file;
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
inline constexpr std::string_view kContinueRequest = "Continue from where you left off.";

// The folder a run works in: the Work folder on the Work screen, else the
// project folder, trimmed.
std::filesystem::path run_folder(const ConversationHost& host);
std::filesystem::path project_folder(const ConversationHost& host);

}  // namespace orvek::desktop::conversation
