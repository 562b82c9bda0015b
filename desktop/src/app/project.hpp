#pragma once
// Making a folder the project, the conversation file of each screen's mode,
// the screen changes of the top bar and the saved panel layout.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.hpp"
#include "app/editor_tabs.hpp"
#include "protocol/agent_mode.hpp"
#include "session/conversations.hpp"

namespace orvek::desktop {

struct Repaint;

// Opens the folder as the project on the Ziru screen, or on the Motion
// screen (`on`), with that screen's conversation of the folder.
void open_project(App& app, const std::filesystem::path& path, Screen on = Screen::Ziru);
// The project being left: what its runs' commands left in the background is
// ended, as a job. Its registered apps (the Run tab's list) keep running.
void end_what_the_project_left(App& app);
// When the folder's state folder is a link or no folder, the status line
// says so and what to do; nothing of the folder's work is saved until then.
void tell_state_folder_refusal(App& app, const std::filesystem::path& folder);
// Opens at once unless a tab of the editor holds unsaved changes, a run is
// in flight or a Verify works; then the switch waits in `pending_project`
// for the user's answer (either switch ends the Verify with the project).
// The project already open is reloaded instead, its tabs kept.
void request_open_project(App& app, const std::filesystem::path& path, Screen on = Screen::Ziru);
// The open project read again (its tree, linked repositories and Diff tab);
// the editor's tabs and the conversation stay.
void reload_project(App& app);
// Load (or Return in the project field): the folder typed there, trimmed.
void load_project_field(App& app);
// The project-switch bar: its text (the run in flight, every unsaved tab)
// and its three answers. Save and switch saves every unsaved tab, and stays
// when one cannot be saved. Either switch stops a run in flight and waits
// for its end (`switch_after_run`).
inline constexpr const char* kStopRunAndSwitch = "Stop the run and switch?";
inline constexpr const char* kStopVerifyAndSwitch = "Stop the Verify and switch?";
// New chat asked while a plain reply streams (and once it has ended).
inline constexpr const char* kStopReplyForNewChat = "Stop the reply and start a new chat? This conversation is cleared.";
inline constexpr const char* kStartNewChat = "Start a new chat? This conversation is cleared.";
// The window closed while a run or a plain reply is in flight.
inline constexpr const char* kStopRunAndClose = "Stop the run and close?";
inline constexpr const char* kStopReplyAndClose = "Stop the reply and close?";
inline constexpr const char* kClosingAfterRun = "Stopping the run — the window closes when it has ended.";
std::string unsaved_switch_text(const App& app);
// Which of the bar's switch buttons show: Save and switch only while a tab
// is unsaved, and the other's words ("Discard and switch", or "Stop and
// switch" when only a run holds the switch).
struct SwitchChoices {
  bool save = true;
  std::string go;
};
SwitchChoices switch_choices(const App& app);
void save_and_switch(App& app);
void discard_and_switch(App& app);
// Opens the project a confirmed switch waits for once the run has ended.
void follow_switch_after_run(App& app);
// Stay here keeps the open project and puts its folder back into the field.
void stay_here(App& app);
// Whether the switch bar asks: a project, a screen, a Work folder, a new
// chat or the window's close waits for its answer.
bool switch_pending(const App& app);
// Shows a screen; one whose conversation is another (Work, Motion, or back
// from Work) waits on the switch bar while a run is in flight, and one asked
// for while a project switch waits shows once that switch is made.
void request_screen(App& app, Screen screen);
void enter_motion_mode(App& app);

protocol::AgentMode screen_mode(Screen screen);
std::filesystem::path screen_folder(const App& app);
// Stores the conversation of the screen's folder and mode off the window's
// thread (another session may hold the file for a while); a load of the
// same file before the save has landed takes what is being saved.
// An empty conversation is stored only when `empty` says so (New chat):
// otherwise what the file holds stays. While a run reports, its conversation
// is stored in the folder and mode it started in.
void save_mode_session(App& app, session::EmptyConversation empty = session::EmptyConversation::KeepStored);
void load_mode_session(App& app);
// A paused run's Continue is not stored with its conversation: what is
// stored ends in these words instead of the run's "click Continue", so the
// conversation taken up again asks for nothing it does not offer.
inline constexpr const char* kStoppedRunLeft =
    "⏹ Stopped at your request. Everything written so far is on disk — send a message to go on from where this "
    "left off.";
inline constexpr const char* kPausedRunLeft = "The run stays paused — send a message to go on from where it left off.";
// The saves' queue: the next one started, a finished one taken in (a failure
// is told on the status line), and, as the window closes, the one running
// waited for and every save still waiting written after it, in order.
// A save that fails is kept (`Jobs::failed_saves`) until a later save of
// its file lands; the close tries each again and is told of every file
// still not written, so a conversation is never dropped unsaid.
struct FailedSave {
  std::filesystem::path file;
  std::string error;
  bool operator==(const FailedSave&) const = default;
};
void start_next_save(App& app);
void drain_saves(App& app);
std::vector<FailedSave> finish_saves(App& app);
// Tells, in the status bar, of the stored files moved aside because they
// could not be read: each is named, those that come while the line still
// shows earlier ones beside them, and those raised while a run works again
// after the line its end writes.
inline constexpr const char* kNoticeSeparator = "  ·  ";
void show_file_notices(App& app);

// The top bar's screen buttons (through request_screen).
void go_to_work(App& app);
void go_back(App& app);
void go_to_screen(App& app, Screen screen);  // Settings, Chat, Usage, Workflows

// The tab strip's and the shortcuts' panel toggles.
void toggle_explorer(App& app);
void toggle_chat_beside_editor(App& app);
// Writes the layout when a flag changed or a size moved by a point or more.
void save_layout_if_changed(App& app);

// What a panel that changes the layout asks of the rest of the program: the
// layout is stored with the settings.
struct LayoutActions {
  virtual ~LayoutActions() = default;
  virtual void save_layout() = 0;
};

// The layout's saving as save_layout_if_changed carries it out on the App.
class AppLayoutActions final : public LayoutActions {
 public:
  explicit AppLayoutActions(App& app) : app_(app) {}
  void save_layout() override { save_layout_if_changed(app_); }

 private:
  App& app_;
};

bool welcome_shown(const App& app);

struct TreeFile {
  std::string display;          // relative to the root with "/", or the full path
  std::filesystem::path path;   // unchanged
};
void collect_tree_files(const FileNode& node, const std::filesystem::path& root, std::vector<TreeFile>& out);

std::string slugify(std::string_view text);

// The start of the current UTC day in seconds, for `spent_today`.
std::uint64_t utc_day_start(std::int64_t now_seconds);
double spent_since(const std::vector<provider::UsageRecord>& records, std::uint64_t start);

// Whether a folder of the tree is open (and so read when the tree loads).
using OpenFolders = std::function<bool(const std::filesystem::path&)>;
// "Loaded {} — {} files." ("Loaded {}." when not counted), followed by what
// is wrong with `folder`'s state folder when it is a link or no folder.
std::string loaded_line(const std::string& name, std::optional<std::size_t> files, const std::filesystem::path& folder);
// The tree, "Loaded {} — {} files." or "Path does not exist: {}". With
// `open`, only the top level and the folders it names are read, and the
// files are not counted ("Loaded {}.").
Result<TreeResult> load_file_tree(const std::string& root, const OpenFolders* open = nullptr);
// Reads the folder's children again (and those of its open folders) beneath
// the project's `root`; `depth` is how far below the root it lies. A folder
// that is a link now comes back as no folder (is_dir false), without
// children.
void list_open_folder(const std::filesystem::path& root, FileNode& folder, unsigned depth, const OpenFolders& open);
// Starts a tree reload, or, while one runs, leaves it to follow (the
// newest only); the status reads "Working…". Its "Loaded …" line replaces
// only that: a line an action wrote after asking for the reload
// ("Deleted …", "Done.") stays.
void spawn_tree_reload(App& app);
// A tree reload an agent run asked for, with the files it made; one asked
// for while another runs follows it. The status is left alone.
void spawn_run_tree_reload(App& app, conversation::RunFileScan scan);
// The files of a tree below `base`, relative to it with "/".
std::vector<conversation::TreeFile> tree_files_below(const FileNode& root, const std::filesystem::path& base);

// The status bar's right side: the file's path relative to the project.
std::string status_file_path(const App& app);
std::string status_file_path(const EditorState& editor, const ProjectState& project);
std::string problems_tab_label(const App& app);

}  // namespace orvek::desktop
