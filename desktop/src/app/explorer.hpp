#pragma once
// The file explorer beside the editor: which folders are open, what a click
// on a row and the entries of its menus ask for, and what each request does
// to the project (through the core's file operations) and to the state.
// The linked repositories listed above the tree are here too.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.hpp"
#include "app/drains.hpp"
#include "app/project.hpp"

namespace orvek::desktop {

enum class ExplorerActionKind : std::uint8_t {
  OpenFile = 0,
  SelectEntry = 1,
  RenameEntry = 2,
  DeleteEntry = 3,
  NewEntry = 4,       // flag: kNewFile or kNewFolder
  CopyPath = 5,       // flag: kAbsolutePath or kRelativePath
  DuplicateFile = 6,
  RevealEntry = 7,
};
inline constexpr std::uint8_t kNewFile = 0, kNewFolder = 1;
inline constexpr std::uint8_t kAbsolutePath = 0, kRelativePath = 1;

struct ExplorerAction {
  ExplorerActionKind kind = ExplorerActionKind::SelectEntry;
  std::uint8_t flag = 0;
  std::filesystem::path path;
  bool operator==(const ExplorerAction&) const = default;
};

// One entry of a row's context menu; no action makes it a separator.
struct MenuEntry {
  std::string label;
  std::string shortcut;  // shown at the entry's right end; empty: none
  std::optional<ExplorerAction> action;
  bool operator==(const MenuEntry&) const = default;
};
std::vector<MenuEntry> folder_row_menu(const FileNode& folder);
std::vector<MenuEntry> file_row_menu(const FileNode& file);
std::vector<MenuEntry> path_menu(const std::filesystem::path& path);

inline constexpr const char* kNoProjectTree = "Open a project to see its files.";
inline constexpr const char* kEmptyProject = "(empty project)";
std::string folder_row_label(const FileNode& folder);  // "📁 name"
std::string file_row_label(const FileNode& file);      // "📄 name"

// Folders start closed; their open state is kept by path, so two folders of
// one name open apart and a reload keeps what was open. A folder's children
// are read when it is first opened, so the tree holds what was opened, not
// the whole project. The read runs on a worker (a folder may hold tens of
// thousands of entries); until it lands the folder shows one row,
// kLoadingRow.
bool folder_open(const App& app, const std::filesystem::path& folder);
bool folder_open(const LayoutState& layout, const std::filesystem::path& folder);
void set_folder_open(App& app, const std::filesystem::path& folder, bool open);
inline constexpr const char* kLoadingRow = "Loading…";
// A folder shows at most this many of its entries, then one row that says
// how many more it holds: tens of thousands of rows would hold the window
// while they are made and kept in step, and the finder reaches every file.
inline constexpr std::size_t kFolderRowsShown = 1000;
std::string more_entries_row(std::size_t hidden);  // "… and 49000 more (the finder reaches them)"
// Whether the folder's entries are being read for the project shown.
bool folder_loading(const ProjectState& project, const std::filesystem::path& folder);
// Takes in the folders read meanwhile (a read for a project left since is
// dropped) and asks for a repaint when one landed.
void drain_folder_reads(App& app, Repaint& repaint);
// The open folders as they are now, for a load of the tree on a worker.
OpenFolders open_folders(const LayoutState& layout);
bool file_row_selected(const App& app, const FileNode& file);
bool file_row_selected(const ProjectState& project, const FileNode& file);

// A left click: a folder opens or closes and becomes the selection; a file
// opens. A right click selects the entry (and its menu opens).
std::vector<ExplorerAction> left_click(App& app, const FileNode& node);
ExplorerAction right_click(const FileNode& node);

// Carries the requests out in order.
void apply_explorer_actions(App& app, const std::vector<ExplorerAction>& actions);

// The text "Copy path" / "Copy relative path" puts on the clipboard.
std::string copy_path_text(const App& app, const std::filesystem::path& path, bool relative);

// The name of the n-th copy of `file_name` (n from 0): "notes copy.txt",
// "notes copy 2.txt", …; the extension follows the last dot, except for a
// name whose only dot leads it (".env copy").
std::string duplicate_name(std::string_view file_name, unsigned n);
inline constexpr unsigned kDuplicateAttempts = 1000;
// Copies the file beside itself under the first free copy name.
void duplicate_file(App& app, const std::filesystem::path& file);

// Linked repositories.
inline constexpr const char* kLinkButton = "🔗 Repo";
inline constexpr const char* kLinkTooltip = "Link another repository so the agent can reason across them";
inline constexpr const char* kLinkPickerTitle = "Link a repository";
inline constexpr const char* kTrustRepoTooltip = "Trust this link: let the agent read this folder";
std::string linked_repos_title(std::size_t count);  // "🔗 Linked repos (2)"
std::string open_repo_tooltip(const config::Repo& repo);
// Reads the project's linked repositories and which of them the user
// confirmed in this program.
void load_linked_repos(App& app, const std::filesystem::path& project);
// One row of the section. A link that only the project's files name (a
// cloned repository can bring one) is marked and can be trusted from its
// row; one to a folder that may never be linked is marked as blocked.
struct LinkedRepoRow {
  config::Repo repo;
  std::string label;    // the name, with "(not trusted)" or "(blocked)"
  std::string tooltip;  // the path, and why the agent cannot read it
  bool can_trust = false;
  bool operator==(const LinkedRepoRow&) const = default;
};
std::vector<LinkedRepoRow> linked_repo_rows(const App& app);
std::vector<LinkedRepoRow> linked_repo_rows(const ProjectState& project);
bool linked_repos_open(const App& app);  // open when first shown and again when the count changes
bool linked_repos_open(const ProjectState& project, const LayoutState& layout);
void set_linked_repos_open(App& app, bool open);

// The toolbar's link button: the folder picker, then the link.
void link_repository(App& app);
struct RepoAction {
  enum class Kind { OpenRepo, UnlinkRepo, TrustRepo } kind;
  std::string path;
};
void apply_repo_action(App& app, const RepoAction& action);

// What the explorer panel asks of the rest of the program: the tree's
// reload, the name dialogs, the folder picker, the project switch and the
// remembered open sections.
struct ExplorerActions {
  virtual ~ExplorerActions() = default;
  virtual void reload_tree() = 0;
  virtual void create_entry(FileDialogKind kind) = 0;
  virtual void link_repository() = 0;
  virtual void set_linked_repos_open(bool open) = 0;
  // A left click on a row of the tree.
  virtual void click(const FileNode& node) = 0;
  virtual void apply(const std::vector<ExplorerAction>& actions) = 0;
  virtual void apply_repo(const RepoAction& action) = 0;
};

// The explorer panel's actions as the operations above carry them out on the App.
class AppExplorerActions final : public ExplorerActions {
 public:
  explicit AppExplorerActions(App& app) : app_(app) {}
  void reload_tree() override;
  void create_entry(FileDialogKind kind) override;
  void link_repository() override { desktop::link_repository(app_); }
  void set_linked_repos_open(bool open) override { desktop::set_linked_repos_open(app_, open); }
  void click(const FileNode& node) override { apply_explorer_actions(app_, left_click(app_, node)); }
  void apply(const std::vector<ExplorerAction>& actions) override { apply_explorer_actions(app_, actions); }
  void apply_repo(const RepoAction& action) override { apply_repo_action(app_, action); }

 private:
  App& app_;
};

}  // namespace orvek::desktop
