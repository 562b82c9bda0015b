#pragma once
// The desktop program's whole state: one record per screen, which the window
// reads and their operations change, on the window's thread only, held
// together by App. Background work reports through the channel ends held in
// the screen that takes its result. Nothing in this layer knows the widget
// toolkit, so every behaviour can be tested without a display.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "app/channel.hpp"
#include "app/context_windows.hpp"
#include "app/conversation/conversation_state.hpp"
#include "app/editor_state.hpp"
#include "app/job_state.hpp"
#include "app/layout_state.hpp"
#include "app/motion_state.hpp"
#include "app/project_state.hpp"
#include "app/review_state.hpp"
#include "app/run_tab_state.hpp"
#include "app/settings_state.hpp"
#include "app/usage_state.hpp"
#include "app/work_state.hpp"
#include "app/workflows_state.hpp"

namespace orvek::desktop {

inline constexpr const char* kWindowTitle = "Orvek Ziru 0.1.23";
inline constexpr const char* kApplicationName = "Orvek Ziru";
inline constexpr const char* kApplicationId = "dev.orvek.ziru";

// One message of a plain-chat reply: the conversation library's, so the
// window drains what its chat thread sends.
using ChatDelta = conversation::chat::Delta;
using ChatDone = conversation::chat::Done;
using ChatError = conversation::chat::Error;
using ChatStreamEvent = conversation::ChatStreamEvent;

// A file a run created, with the contents it had when it was read.
using CreatedFile = conversation::CreatedFile;

// The answer to a run that asks before a tool runs.
using ApprovalAnswer = conversation::ApprovalAnswer;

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

// Every screen's state. The conversation (the session between requests with
// its settings, conversation and usage totals; composer, transcript, the
// request in progress and its channel ends, created files, plan) is the
// conversation library's state, whose operations take it alone.
struct App {
  LayoutState layout;
  SettingsScreen settings_screen;
  AccountState account;
  ProjectState project;
  EditorState editor;
  ReviewState review;
  RunTabState run_tab;
  WorkState work;
  MotionState motion;
  WorkflowsState workflows;
  UsageState usage;
  conversation::ConversationState conversation;
  ContextWindows context_windows;
  Jobs jobs;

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

// The open project's folder as core calls take it, white space around it
// removed: never the project field's text, which is only a wish until Load.
std::string trimmed_project(const App& app);
// Whether a job of the action bar runs.
bool job_running(const Jobs& jobs);

// "5" for 5.0, "2.5" for 2.5: the shortest text that reads back the same.
std::string format_limit(double value);

// Paths compared component by component, "/" and "\" alike, letter case kept.
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace orvek::desktop
