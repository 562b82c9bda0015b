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
// one name open apart and a reload keeps what was open.
bool folder_open(const App& app, const std::filesystem::path& folder);
void set_folder_open(App& app, const std::filesystem::path& folder, bool open);
bool file_row_selected(const App& app, const FileNode& file);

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
bool linked_repos_open(const App& app);  // open when first shown and again when the count changes
void set_linked_repos_open(App& app, bool open);

// The toolbar's link button: the folder picker, then the link.
void link_repository(App& app);
struct RepoAction {
  enum class Kind { OpenRepo, UnlinkRepo, TrustRepo } kind;
  std::string path;
};
void apply_repo_action(App& app, const RepoAction& action);

}  // namespace orvek::desktop
