#pragma once
// The Work screen's folder panel: choosing the Work folder (dialog and the
// recent list), its top-level entries with an icon for each kind of file,
// and opening an entry in its default application.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.hpp"

namespace orvek::desktop {

inline constexpr const char* kWorkTitle = "💼 Orvek Ziru Work";
inline constexpr const char* kWorkSubtitle = "Research, write, and work with your documents and data — in this folder.";
inline constexpr const char* kWorkFolderMissing = "That folder doesn't exist — choose another.";
inline constexpr const char* kWorkFolderEmpty = "This folder is empty. Ask for something below.";

// The icon of a file entry, by the text after its last "." (ASCII letters
// lower-cased), or the whole name without one.
std::string work_file_icon(std::string_view name);

struct WorkEntry {
  std::string name;
  std::string label;  // icon, a blank and the name
  bool folder = false;
  std::filesystem::path path;
};

struct WorkListing {
  bool exists = false;  // the trimmed folder text names a folder (links followed)
  // Folders, then files, each sorted by lower-cased name; hidden (".") entries left out.
  std::vector<WorkEntry> entries;
};
WorkListing list_work_folder(const std::string& folder_text);

struct WorkRecent {
  std::string text;   // the folder as chosen
  std::string label;  // its last component, or the whole text without one
  bool selected = false;
};
std::vector<WorkRecent> work_recent_entries(const App& app);
std::vector<WorkRecent> work_recent_entries(const WorkState& work, const conversation::ConversationState& conversation);

// Saves the old folder's Work conversation, makes `chosen` the Work folder
// (remembered in the settings and the recent list) and loads its
// conversation; called from the Work screen, whose conversation the App
// holds. Blank text, or the folder already in use, changes nothing. While a
// run is in flight the folder waits for the switch bar's answer
// (`pending_work_folder`) and then for the run's end.
void set_work_folder(App& app, const std::string& chosen);

// "📂 Folder…": the folder dialog, opening in the current Work folder.
void choose_work_folder(App& app);
// "↗" and a click on an entry: the default application. A refusal (a program
// or launcher is never started) or a failure is told in the status line.
void open_in_default_app(App& app, const std::filesystem::path& path);
// The status line for the opener's "error: {reason}": "Not opened: {reason}".
std::string not_opened_status(const std::string& answer);

// What the Work screen's folder panel asks of the rest of the program: the
// folder dialog, the switch of conversation and the default application.
struct WorkActions {
  virtual ~WorkActions() = default;
  virtual void choose_folder() = 0;
  virtual void set_folder(const std::string& chosen) = 0;
  virtual void open(const std::filesystem::path& path) = 0;
};

// The folder panel's actions as the operations above carry them out on the App.
class AppWorkActions final : public WorkActions {
 public:
  explicit AppWorkActions(App& app) : app_(app) {}
  void choose_folder() override { choose_work_folder(app_); }
  void set_folder(const std::string& chosen) override { set_work_folder(app_, chosen); }
  void open(const std::filesystem::path& path) override { open_in_default_app(app_, path); }

 private:
  App& app_;
};

}  // namespace orvek::desktop
