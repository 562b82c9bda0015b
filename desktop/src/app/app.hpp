#pragma once
// The desktop program's whole state: one record the window reads and its
// operations change, on the window's thread only. Background work reports
// through the channel ends held here. Nothing in this layer knows the widget
// toolkit, so every behaviour can be tested without a display.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "agent/checkpoints.hpp"
#include "workflows/workflows.hpp"
#include "app/channel.hpp"
#include "app/conversation/conversation_state.hpp"
#include "app/editor_state.hpp"
#include "config/settings.hpp"
#include "config/workspace.hpp"
#include "config/workspace_trust.hpp"
#include "host/scaffold.hpp"
#include "host/update_check.hpp"
#include "motion/project.hpp"
#include "process/background.hpp"
#include "intel/diagnostics.hpp"
#include "protocol/conversation.hpp"
#include "protocol/plan.hpp"
#include "protocol/token_usage.hpp"
#include "provider/signin.hpp"
#include "provider/usage_log.hpp"

namespace orvek::desktop {

inline constexpr const char* kWindowTitle = "Orvek Ziru 0.1.23";
inline constexpr const char* kApplicationName = "Orvek Ziru";
inline constexpr const char* kApplicationId = "dev.orvek.ziru";

enum class Screen : std::uint8_t { Ziru = 0, Settings = 1, Chat = 2, Usage = 3, Workflows = 4, Work = 5, Motion = 6 };
enum class CentralTab : std::uint8_t { Editor = 0, Output = 1, Diff = 2, Run = 3, Problems = 4 };

// A node of the project tree; folders hold their children in stored order.
struct FileNode {
  std::string name;
  std::filesystem::path path;
  bool is_dir = false;
  std::vector<FileNode> children;
  bool operator==(const FileNode&) const = default;
};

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
// The Diff tab's record and checkpoint list, read for the project `root`
// while the review was at `generation`: a later change makes it stale.
struct ReviewLoaded {
  std::string root;
  std::uint64_t generation = 0;
  agent::UncommittedChanges changes;
  std::vector<agent::Checkpoint> checkpoints;
};
// A Keep, Revert, Restore or git init ended with `message`; `files_changed`
// when it rewrote the work tree, so the tree and the open files follow.
struct ReviewDone {
  std::string message;
  bool files_changed = false;
};
// What going back to `hash` would pass, asked before the window asks the
// user; `error` when git could not tell.
struct RestorePreview {
  std::string hash;
  std::vector<agent::Checkpoint> own_commits;
  std::string error;
};
// The Run tab's apps and captures as read for the project `root`, with the
// start command it suggests, after an action whose reply is `message` (none
// for a plain refresh, which leaves the reply line as it is).
struct RunTabResult {
  std::string root;
  std::optional<std::string> message;
  std::vector<process::RunningApp> apps;
  std::vector<std::filesystem::path> screenshots;
  std::string start_suggestion;
};
// An app's log as read for the Run tab's log view.
struct RunLogResult {
  std::string root;
  std::uint32_t pid = 0;
  std::string text;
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

// A tree reload during an agent run: the new tree and the files below the
// run's folder that the run made and the created-files list does not hold yet.
struct RunTreeResult {
  std::optional<FileNode> root;  // none when the folder could not be read
  std::vector<conversation::CreatedFile> found;
};
// The project's usage log as read for `root`.
struct UsageLoaded {
  std::string root;
  std::vector<provider::UsageRecord> records;
};
// How a job's body tells its progress (sent as JobProgress).
using JobNote = std::function<void(std::string status)>;

// One message of a plain-chat reply: the conversation library's, so the
// window drains what its chat thread sends.
using ChatDelta = conversation::chat::Delta;
using ChatDone = conversation::chat::Done;
using ChatError = conversation::chat::Error;
using ChatStreamEvent = conversation::ChatStreamEvent;

// Progress of a managed-service sign-in.
struct SignInDevice {
  std::string code;
  std::string address;
};
struct SignInDone {
  provider::SignedIn reply;
};
struct SignInFailed {
  std::string text;
};
using SignInUpdate = std::variant<SignInDevice, SignInDone, SignInFailed>;

// The update check's one result: what the release says, or why it failed.
using UpdateCheckResult = std::variant<host::UpdateInfo, std::string>;

// A file a run created, with the contents it had when it was read.
using CreatedFile = conversation::CreatedFile;

// The answer to a run that asks before a tool runs.
using ApprovalAnswer = conversation::ApprovalAnswer;

// The workflow editor's form while it is open.
struct WorkflowForm {
  std::string editing_id;  // empty for a new workflow
  std::string name, description, prompt, params_text, error;
  std::vector<workflows::WorkflowResource> resources;  // not shown; carried into the saved workflow
};

enum class FileDialogKind : std::uint8_t { NewFile = 0, NewFolder = 1, Rename = 2, Closed = 3 };

// A shared workflows file read and shown to the user before it is merged.
// What is merged is what was shown: the file is not read again on the yes.
struct WorkflowImport {
  std::filesystem::path file;
  std::vector<workflows::Workflow> workflows;  // as the file held them, in file order
  std::string listing;                         // what the question shows of each
};

// A native file dialog's set-up: one filter of one extension.
struct FileChoice {
  std::string title;
  std::string suggested_name;  // save dialogs only
  std::string filter_name;
  std::string extension;  // without the dot
};

// What the window offers that the state layer cannot do itself: the native
// folder picker (a title; none when cancelled), the clipboard and the send
// step of the conversation, which lives in its own library.
struct Hooks {
  std::function<std::optional<std::filesystem::path>(const std::string& title)> pick_folder;
  // The same picker opening in a given folder.
  std::function<std::optional<std::filesystem::path>(const std::string& title, const std::filesystem::path& start)>
      pick_folder_in;
  // Puts a text on the system clipboard.
  std::function<void(const std::string& text)> copy_text;
  // The native save and open dialogs for one file; none when cancelled.
  std::function<std::optional<std::filesystem::path>(const FileChoice&)> pick_save_file;
  std::function<std::optional<std::filesystem::path>(const FileChoice&)> pick_open_file;
  std::function<void(struct App&)> send_message;
  // Wakes the window's loop from any thread; the channels call it.
  std::function<void()> wake;
  // Opens an address in the default browser (sign-in pages, the sign-up
  // page); a failure is not told. Called from the sign-in thread as well.
  std::function<void(const std::string& url)> open_url;
};

// The conversation's fields (the session between requests with its settings,
// conversation and usage totals; composer, transcript, the request in
// progress and its channel ends, created files, plan) are the conversation
// library's state, so its operations work on the App itself.
struct App : conversation::ConversationState {
  // Layout and screen (the settings are the session's)
  bool dark_mode = true;
  Screen screen = Screen::Ziru;
  CentralTab central_tab = CentralTab::Editor;
  bool explorer_open = true;
  bool chat_beside_editor = true;
  float chat_width = 0;
  float compose_height = 0;
  bool welcome_dismissed = false;

  // Settings screen: the edit texts reach `settings` only through Save.
  std::string details_name_text, details_email_text;
  std::string budget_session_text, budget_daily_text;
  std::string policy_patterns_text;
  std::string new_provider_name_text;
  std::string new_provider_kind = "orvek";
  std::string settings_save_status;
  // What this program last read from or wrote to the settings file; a save
  // keeps the file's values wherever `settings` still equals this.
  config::Settings settings_on_disk;
  std::optional<Receiver<UpdateCheckResult>> update_rx;
  std::string update_status;

  // Account section
  std::optional<Receiver<SignInUpdate>> sign_in_rx;
  std::string account_status;
  std::string sign_in_email_text, sign_in_password_text;
  std::optional<std::pair<std::string, std::string>> pending_device_ziru;  // the code and its address
  std::optional<provider::Account> signed_in_account;
  bool password_sign_in_open = false;
  // What the stored keys, ORVEK_API_KEY and the .env files say about the
  // managed service. Finding it reads those files, so refresh_account works
  // it out when something that changes it happens, not on every repaint.
  std::optional<std::string> account_token;                // the first managed entry's usable token
  std::map<std::string, std::string> managed_key_problems;  // by entry name: why it is not activated

  // Project, explorer and file dialogs
  std::string project_path;
  // The folder last made the project. The project field edits
  // `project_path` as the user types, so "is this the current project" asks
  // this one; otherwise Load would throw away unsaved edits unasked.
  std::string opened_project;
  config::Workspace workspace;
  // Each linked repository's trust, in the list's order (load_linked_repos).
  std::vector<config::LinkTrust> workspace_trust;
  std::optional<FileNode> file_tree;
  std::optional<std::filesystem::path> explorer_selection;
  FileDialogKind file_dialog = FileDialogKind::Closed;
  std::filesystem::path file_dialog_target;
  std::string file_dialog_name, file_dialog_error;
  std::optional<std::string> delete_target;
  bool finder_open = false;
  std::string finder_query;
  std::uint64_t finder_selection = 0;
  std::optional<std::filesystem::path> pending_project;
  bool new_project_open = false;
  std::string new_project_name, new_project_parent, new_project_error;

  // Editor
  EditorState editor;
  // Large files read on workers for the editor: each read sends here.
  std::optional<Receiver<FileRead>> file_reads;
  std::optional<Sender<FileRead>> file_reads_tx;
  // A formatter running on a worker thread; its cancel flag stops it.
  std::optional<Receiver<FormatOutcome>> format_rx;
  std::shared_ptr<std::atomic<bool>> format_cancel;
  // How long a formatter may run before it is stopped.
  std::chrono::milliseconds formatter_limit{std::chrono::seconds(30)};

  // Output, Problems, Diff and Run tabs. Background work reports through
  // three slots of one job each: the action bar's jobs and tree reloads, the
  // Diff tab's git work, and the quick side actions (Run tab, Reveal). A job
  // asked for while its slot is taken is refused.
  std::optional<Receiver<JobResult>> job_rx;
  std::optional<Receiver<JobResult>> review_rx;
  std::optional<Receiver<JobResult>> side_rx;
  // Tree reloads of an agent run; one asked for while one runs follows it.
  std::optional<Receiver<RunTreeResult>> run_tree_rx;
  std::optional<conversation::RunFileScan> run_tree_next;
  // The usage log read off the window's thread; a newer read replaces an older one.
  std::optional<Receiver<UsageLoaded>> usage_rx;
  // Counts the changes that made the Diff tab's record stale; a record read
  // before the latest one is not shown.
  std::uint64_t review_generation = 0;
  bool review_writing = false;  // the Diff tab's job changes the repository
  // The restore waiting for the user's yes and what it passes.
  std::optional<RestorePreview> restore_preview;
  // Set when the window closes; the jobs that run outside programs stop on it.
  std::shared_ptr<std::atomic<bool>> job_cancel;
  std::string output_text;
  std::string context_query;
  std::vector<intel::Diagnostic> problems;
  std::optional<agent::UncommittedChanges> diff_cache;  // none: read again when the Diff tab shows
  std::vector<agent::Checkpoint> checkpoints;
  std::string review_message;
  bool revert_confirm_open = false;
  bool keep_confirm_open = false;  // Keep asks first while possible secrets are listed
  std::optional<std::string> restore_target;
  std::string start_command_input, preview_url, app_log_text, screenshot_message;
  // The start command the project suggests, as the last refresh found it for
  // the folder `first`; the Run tab fills an empty command field with it.
  std::pair<std::string, std::string> start_suggestion;
  // A refresh asked for while the side slot was taken: it follows.
  bool run_refresh_pending = false;
  std::optional<std::uint32_t> log_pid;
  std::vector<std::filesystem::path> screenshots;
  std::vector<process::RunningApp> running_apps;

  std::string status;

  // Which collapsible sections are open, by their identity (a folder's path,
  // a section's title): what a reload or a new list keeps, and what a new
  // title starts afresh.
  std::map<std::string, bool> sections_open;

  // Conversation, composer and agent run: the rest is ConversationState's.
  // Context windows local servers reported (0: no answer), and the probes
  // still out, by address and model.
  std::map<std::string, std::uint64_t> probed_windows;
  std::map<std::string, Receiver<std::uint64_t>> window_probes;

  // Work, Motion, usage and workflows
  std::string work_folder;
  std::vector<provider::UsageRecord> usage_records;
  std::vector<workflows::Workflow> workflows;
  std::optional<WorkflowForm> workflow_editor;
  bool show_catalog = false;
  // Typed parameter values under "{workflow id}::{parameter}"; never saved.
  std::map<std::string, std::string> workflow_param_values;
  std::optional<WorkflowImport> workflow_import;  // waiting for the user's yes
  std::optional<std::string> workflow_delete_target;  // the user's own workflow "🗑" asks about
  // A run whose starter files would write the project configuration, waiting
  // for the user's answer before anything is written or sent.
  std::optional<workflows::Workflow> workflow_config_question;
  bool new_video_open = false;
  std::string new_video_parent, new_video_folder, new_video_title, new_video_error;
  motion::ProjectType new_video_kind = motion::ProjectType::SketchExplainer;
  motion::VideoFormat new_video_format = motion::VideoFormat::Vertical;

  Hooks hooks;

  // Builds the state from the environment and the user settings; `cwd` is
  // the program's current folder (none when it cannot be read).
  static App create(std::optional<std::filesystem::path> cwd);
};

// What a place shows while its background job runs, and when a second one
// is asked for meanwhile.
inline constexpr const char* kWorkingStatus = "Working…";
inline constexpr const char* kStillBusy = "Still busy with the last action — try again when it has finished.";

inline constexpr const char* kOutputHelp =
    "Open a project to browse its files. Click a file to view and edit it; use + File / + Folder to create one. "
    "The action bar runs Inspect, Graph, a Context query, Verify, and Env — their results appear on the Output tab.";

// The project folder as core calls take it: white space around it removed.
std::string trimmed_project(const App& app);
bool job_running(const App& app);

// "5" for 5.0, "2.5" for 2.5: the shortest text that reads back the same.
std::string format_limit(double value);

// Whether the collapsible section `id` is open; `first` until it is toggled.
bool section_open(const App& app, const std::string& id, bool first);
void set_section_open(App& app, const std::string& id, bool open);

// Paths compared component by component, "/" and "\" alike, letter case kept.
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace orvek::desktop
