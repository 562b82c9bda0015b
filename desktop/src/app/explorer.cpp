/*
 * Turns clicks, menu entries and repository actions into changes of the App's state, with file
 * copies and folder reads moved off the window's thread. Menus and clicks yield ExplorerAction
 * values, and apply_explorer_actions carries them out one by one. Opening a folder stores its
 * state in the layout, starts a worker and records a pending read; drain_folder_reads later puts
 * the result into the tree, matched by path and project generation. Linked repositories are kept
 * as two lists side by side, the links and their trust, which are loaded together after each
 * successful change.
 */
#include "app/explorer.hpp"

#include <algorithm>
#include <set>
#include <system_error>

#include "app/conversation/worker_threads.hpp"
#include "app/dialogs.hpp"
#include "app/jobs.hpp"
#include "app/project.hpp"
#include "base/utf8.hpp"
#include "config/workspace.hpp"
#include "config/workspace_trust.hpp"
#include "files/explorer.hpp"
#include "host/opener.hpp"

namespace orvek::desktop {

namespace stdfs = std::filesystem;

namespace {

// What `flag` means depends on `kind`: a new file or folder for NewEntry, an absolute or relative
// path for CopyPath. The other kinds leave it at 0.
MenuEntry entry(std::string label, ExplorerActionKind kind, const stdfs::path& path, std::uint8_t flag = 0,
                std::string shortcut = {}) {
  return MenuEntry{std::move(label), std::move(shortcut), ExplorerAction{kind, flag, path}};
}

MenuEntry separator() { return MenuEntry{}; }

// Folder states share the layout's sections_open with other sections, such as the linked
// repositories' title. The prefix keeps the two apart, and open_folders picks out the folders by
// it.
constexpr std::string_view kFolderPrefix = "folder:";

// The path is normalised by its text alone, without touching the disk, so "/p/./src" and "/p/src"
// share one stored state. Writer and readers must all build the key here, or an opened folder
// would be looked up under another name.
std::string folder_id(const stdfs::path& folder) {
  return std::string(kFolderPrefix) + folder.lexically_normal().string();
}

// The node of the tree at `path`, found through the folders that lead to it;
// `depth` is set to how far below the root it lies.
FileNode* tree_node(FileNode& root, const stdfs::path& path, unsigned& depth) {
  // Relative to a root "/p", the path "/p/src/app" becomes "src/app": two steps down, so `depth`
  // ends at 2. The root itself gives "." and depth 0.
  const stdfs::path rel = path.lexically_normal().lexically_relative(root.path.lexically_normal());
  // An empty result means that the two paths have no common base, and a leading ".." that the path
  // lies outside the root.
  if (rel.empty() || rel.is_absolute() || *rel.begin() == "..") return nullptr;
  FileNode* node = &root;
  depth = 0;
  if (rel == ".") return node;
  for (const stdfs::path& part : rel) {
    // Only children already read can be found, so a path below a folder that was never opened ends
    // in nullptr.
    auto it = std::find_if(node->children.begin(), node->children.end(),
                           [&](const FileNode& child) { return child.path.filename() == part; });
    if (it == node->children.end()) return nullptr;
    // The pointer leads into the parent's `children` vector. It must not be kept across a change
    // of the tree, which is why pending reads remember the folder's path instead.
    node = &*it;
    ++depth;
  }
  return node;
}

// The path below the project folder, or none when it does not lie inside.
std::optional<stdfs::path> inside_project(const App& app, const stdfs::path& path) {
  // The project path may be blank when no project is open; nothing counts as inside it then.
  const stdfs::path root(trimmed_project(app));
  if (root.empty()) return std::nullopt;
  const stdfs::path rel = path.lexically_relative(root);
  if (rel.empty() || rel.is_absolute() || *rel.begin() == "..") return std::nullopt;
  return rel;
}

// The name and error of an earlier dialog are cleared first, so that the new one starts blank. The
// entry itself is not created here; only the dialog's state is set.
void begin_create_at(App& app, const stdfs::path& folder, std::uint8_t flag) {
  app.project.file_dialog_target = folder;
  app.project.file_dialog_name.clear();
  app.project.file_dialog_error.clear();
  app.project.file_dialog = flag == kNewFolder ? FileDialogKind::NewFolder : FileDialogKind::NewFile;
}

void apply_one(App& app, const ExplorerAction& action) {
  switch (action.kind) {
    case ExplorerActionKind::OpenFile:
      app.project.explorer_selection = action.path;
      open_file_in_editor(app, action.path);
      return;
    case ExplorerActionKind::SelectEntry:
      app.project.explorer_selection = action.path;
      return;
    case ExplorerActionKind::RenameEntry:
      begin_rename(app, action.path);
      return;
    case ExplorerActionKind::DeleteEntry:
      // Nothing is deleted at this point: the path is only noted as the target, as the Delete key
      // does in handle_shortcut.
      app.project.delete_target = action.path.string();
      return;
    case ExplorerActionKind::NewEntry:
      begin_create_at(app, action.path, action.flag);
      return;
    case ExplorerActionKind::CopyPath: {
      // The same text goes to the clipboard and to the status line, so the user sees which form of
      // the path was taken.
      const std::string text = copy_path_text(app, action.path, action.flag == kRelativePath);
      if (app.hooks.copy_text) app.hooks.copy_text(text);
      app.project.status = "Copied " + text;
      return;
    }
    case ExplorerActionKind::DuplicateFile:
      duplicate_file(app, action.path);
      return;
    case ExplorerActionKind::RevealEntry: {
      // The opener is waited for to learn whether it found a file manager.
      start_status_job(app, [path = action.path.string()] { return host::reveal_in_file_manager(path); });
      return;
    }
  }
}

}  // namespace

std::vector<MenuEntry> path_menu(const stdfs::path& path) {
  return {entry("Copy path", ExplorerActionKind::CopyPath, path, kAbsolutePath),
          entry("Copy relative path", ExplorerActionKind::CopyPath, path, kRelativePath),
          entry("Reveal in file manager", ExplorerActionKind::RevealEntry, path)};
}

std::vector<MenuEntry> folder_row_menu(const FileNode& folder) {
  const stdfs::path& f = folder.path;
  std::vector<MenuEntry> menu = {entry("New File…", ExplorerActionKind::NewEntry, f, kNewFile),
                                 entry("New Folder…", ExplorerActionKind::NewEntry, f, kNewFolder),
                                 separator(),
                                 entry("Rename…", ExplorerActionKind::RenameEntry, f, 0, "F2"),
                                 entry("Delete", ExplorerActionKind::DeleteEntry, f, 0, "Del"),
                                 separator()};
  for (auto& e : path_menu(f)) menu.push_back(std::move(e));
  return menu;
}

std::vector<MenuEntry> file_row_menu(const FileNode& file) {
  const stdfs::path& p = file.path;
  std::vector<MenuEntry> menu = {entry("Open", ExplorerActionKind::OpenFile, p), separator()};
  // A bare name such as "a.txt" has no parent path, so there is no folder to offer for new entries
  // and both are left out.
  if (p.has_parent_path()) {
    const stdfs::path d = p.parent_path();
    menu.push_back(entry("New File…", ExplorerActionKind::NewEntry, d, kNewFile));
    menu.push_back(entry("New Folder…", ExplorerActionKind::NewEntry, d, kNewFolder));
    menu.push_back(separator());
  }
  menu.push_back(entry("Rename…", ExplorerActionKind::RenameEntry, p, 0, "F2"));
  menu.push_back(entry("Duplicate", ExplorerActionKind::DuplicateFile, p));
  menu.push_back(entry("Delete", ExplorerActionKind::DeleteEntry, p, 0, "Del"));
  menu.push_back(separator());
  for (auto& e : path_menu(p)) menu.push_back(std::move(e));
  return menu;
}

std::string folder_row_label(const FileNode& folder) { return "📁 " + folder.name; }
std::string file_row_label(const FileNode& file) { return "📄 " + file.name; }

bool folder_open(const App& app, const stdfs::path& folder) { return folder_open(app.layout, folder); }

// A folder with no stored state counts as closed.
bool folder_open(const LayoutState& layout, const stdfs::path& folder) {
  return section_open(layout, folder_id(folder), false);
}

// Stores the new state first, then reads the folder's entries if the tree does not hold them yet.
// The state is stored even without a tree, so a later load made with open_folders takes it into
// account.
void set_folder_open(App& app, const stdfs::path& folder, bool open) {
  set_section_open(app.layout, folder_id(folder), open);
  // Closing leaves the children in the tree, so opening the folder again shows them without
  // another read.
  if (!open || !app.project.file_tree) return;
  // One folder's entries (and those of the open folders below it): what
  // opens is what the user clicked.
  unsigned depth = 0;
  FileNode* node = tree_node(*app.project.file_tree, folder, depth);
  // Entries already present or a read under way make a second read needless. A folder that turned
  // out empty still has no children, so it is read anew each time it is opened.
  if (!node || !node->is_dir || !node->children.empty() || folder_loading(app.project, node->path)) return;
  auto [tx, rx] = make_channel<FileNode>();
  // The wake hook is set before the worker starts, so it is in place however soon the read
  // finishes.
  rx.set_wake(app.hooks.wake);
  // From here on folder_loading answers true for this folder. The generation ties the read to the
  // project shown now, so a result that arrives after a switch can be told apart.
  app.project.folder_reads.push_back({app.project.generation, node->path, std::move(rx)});
  // The worker gets copies only: a fresh node with the name and path, the depth, the root and a
  // snapshot of the open folders. It must not hold `node` or the App, since the window's thread
  // may replace the tree while the read runs.
  app.conversation.workers->start([tx = std::move(tx), read = FileNode{node->name, node->path, true, {}}, depth,
                                   root = app.project.file_tree->path, open = open_folders(app.layout)]() mutable {
    list_open_folder(root, read, depth, open);
    tx.send(std::move(read));
  });
}

std::string more_entries_row(std::size_t hidden) {
  return "… and " + std::to_string(hidden) + " more (the finder reaches them)";
}

// Reads of an earlier generation are left out, so one still running for a project left behind does
// not block a new read of the same path.
bool folder_loading(const ProjectState& project, const stdfs::path& folder) {
  const stdfs::path wanted = folder.lexically_normal();
  return std::any_of(project.folder_reads.begin(), project.folder_reads.end(), [&](const FolderRead& read) {
    return read.generation == project.generation && read.folder.lexically_normal() == wanted;
  });
}

// Goes through the pending reads without waiting. One that has nothing yet stays in the list; one
// that delivered, or whose channel ended without a message, is removed, so the folder no longer
// counts as loading and can be read again.
void drain_folder_reads(App& app, Repaint& repaint) {
  auto& reads = app.project.folder_reads;
  for (auto it = reads.begin(); it != reads.end();) {
    auto got = it->rx.try_recv();
    if (got.state == RecvState::Empty) {
      ++it;
      continue;
    }
    unsigned depth = 0;
    FileNode* node = nullptr;
    // The node is looked up afresh by path, because the tree may have been reloaded since the read
    // began. If the folder is gone, `node` stays null and the result is dropped.
    if (got.state == RecvState::Message && it->generation == app.project.generation && app.project.file_tree) {
      node = tree_node(*app.project.file_tree, it->folder, depth);
    }
    // A reload that landed first may have read the folder already; its
    // entries are the newer ones.
    if (node && node->is_dir && node->children.empty()) {
      // A folder that became a link is shown as one, never opened through.
      if (!got.value->is_dir) node->is_dir = false;
      node->children = std::move(got.value->children);
    }
    // erase returns the next element, so the loop header must not advance the iterator as well.
    it = reads.erase(it);
    // A dropped or failed read asks for a repaint too, since it changes what folder_loading
    // answers.
    repaint.ask(std::chrono::milliseconds(0));
  }
}

// The ids are copied into a set that the returned function owns. It holds no reference to the
// layout, so a worker can call it while the user goes on opening and closing folders.
OpenFolders open_folders(const LayoutState& layout) {
  std::set<std::string> open;
  for (const auto& [id, is_open] : layout.sections_open) {
    if (is_open && id.starts_with(kFolderPrefix)) open.insert(id);
  }
  return [open = std::move(open)](const stdfs::path& folder) { return open.contains(folder_id(folder)); };
}

bool file_row_selected(const App& app, const FileNode& file) { return file_row_selected(app.project, file); }

bool file_row_selected(const ProjectState& project, const FileNode& file) {
  // A folder can be the explorer's selection as well, and F2 and Delete act on it, but this
  // answers true for files only.
  return !file.is_dir && project.explorer_selection && same_path(*project.explorer_selection, file.path);
}

// A folder is opened or closed right here, and only its selection is left to the returned action.
// For a file nothing happens until the caller passes the action to apply_explorer_actions.
std::vector<ExplorerAction> left_click(App& app, const FileNode& node) {
  if (node.is_dir) {
    set_folder_open(app, node.path, !folder_open(app, node.path));
    return {ExplorerAction{ExplorerActionKind::SelectEntry, 0, node.path}};
  }
  return {ExplorerAction{ExplorerActionKind::OpenFile, 0, node.path}};
}

ExplorerAction right_click(const FileNode& node) { return {ExplorerActionKind::SelectEntry, 0, node.path}; }

void apply_explorer_actions(App& app, const std::vector<ExplorerAction>& actions) {
  for (const auto& action : actions) apply_one(app, action);
}

// A path outside the project has no relative form and falls back to the full path. File names need
// not be valid UTF-8, so the bytes are decoded before the text reaches the clipboard and the
// status line.
std::string copy_path_text(const App& app, const stdfs::path& path, bool relative) {
  if (relative) {
    if (auto rel = inside_project(app, path)) return utf8::decode_lossy(rel->string());
  }
  return utf8::decode_lossy(path.string());
}

// Only the last dot counts: "archive.tar.gz" becomes "archive.tar copy.gz". The name is cut while
// still in its raw bytes, and each part is decoded afterwards.
std::string duplicate_name(std::string_view file_name, unsigned n) {
  std::string_view stem = file_name;
  std::string ext_part;
  const std::size_t dot = file_name.rfind('.');
  // ".env" and ".." have no extension: a dot that leads the name is part of it.
  if (dot != std::string_view::npos && dot != 0 && file_name != "..") {
    stem = file_name.substr(0, dot);
    ext_part = std::string(file_name.substr(dot));
  }
  std::string name = utf8::decode_lossy(stem) + " copy";
  // The first copy bears no number and the second, n = 1, is "copy 2", so "copy 1" is never made.
  if (n >= 1) name += " " + std::to_string(n + 1);
  return name + utf8::decode_lossy(ext_part);
}

namespace {

// Copies `file` to its first free copy name beneath the project's `root`;
// the status line's words, and whether a copy was made.
std::pair<std::string, bool> copy_to_free_name(const stdfs::path& root, const stdfs::path& file) {
  const stdfs::path folder = file.has_parent_path() ? file.parent_path() : stdfs::path(".");
  const std::string file_name = file.filename().string();
  // Tries n from 0 to kDuplicateAttempts - 1, so the last name tried ends in "copy 1000".
  for (unsigned n = 0; n < kDuplicateAttempts; ++n) {
    const stdfs::path candidate = folder / duplicate_name(file_name, n);
    std::error_code ec;
    // symlink_status looks at the link itself, where status would follow it and report a dangling
    // link as not found.
    const auto kind = stdfs::symlink_status(candidate, ec).type();
    // Past the system's length every later name is too: say so, rather
    // than that there are too many copies.
    if (ec == std::errc::filename_too_long) return {"Duplicate failed: the copy's name would be too long", false};
    // A dangling link counts as taken: nothing is written through it. A
    // name that cannot be looked at is tried, and the copy tells why not.
    if (!ec && kind != stdfs::file_type::not_found) continue;
    // A failed copy ends the search at once; the next name is not tried, and the user gets the
    // error's message.
    auto copied = files::copy_file_to_new(root, file, candidate);
    if (!copied.ok()) return {"Duplicate failed: " + copied.error.message, false};
    return {"Created " + utf8::decode_lossy(candidate.string()) + ".", true};
  }
  return {"Duplicate failed: too many copies of that file already", false};
}

}  // namespace

void duplicate_file(App& app, const stdfs::path& file) {
  // A file of any size: copied off the window's thread.
  app.project.status = kWorkingStatus;
  // The project's path is read now, on the window's thread, and the job works on its own copies of
  // both paths. State is touched only in the returned step, which is given the App.
  start_job(app, JobKind::FileOp, [root = stdfs::path(trimmed_project(app)), file](const JobContext&) -> ApplyStep {
    auto copy = copy_to_free_name(root, file);
    return [status = std::move(copy.first), made = copy.second](App& a) {
      // Only a copy that was made changes the folder, so a failure leaves the tree alone. The
      // status comes last, so that it replaces the working text.
      if (made) spawn_tree_reload(a);
      a.project.status = status;
    };
  });
}

// The title is also the key under which the section's open state is stored, so a change to its
// wording makes the stored state unreachable.
std::string linked_repos_title(std::size_t count) { return "🔗 Linked repos (" + std::to_string(count) + ")"; }

std::string open_repo_tooltip(const config::Repo& repo) { return "Open " + repo.path + " as the project"; }

// The trust list is matched to the repositories by index in linked_repo_rows, so both must be
// loaded together and never one alone.
void load_linked_repos(App& app, const stdfs::path& project) {
  app.project.workspace = config::load_workspace(project);
  app.project.workspace_trust = config::linked_repo_trust(project, app.project.workspace);
}

std::vector<LinkedRepoRow> linked_repo_rows(const App& app) { return linked_repo_rows(app.project); }

std::vector<LinkedRepoRow> linked_repo_rows(const ProjectState& state) {
  std::vector<LinkedRepoRow> rows;
  const stdfs::path project(trimmed_project(state));
  for (std::size_t i = 0; i < state.workspace.repos.size(); ++i) {
    const config::Repo& repo = state.workspace.repos[i];
    // A repository without an entry in the trust list is treated as unconfirmed, so a list that is
    // too short never shows a link as trusted.
    const config::LinkTrust trust =
        i < state.workspace_trust.size() ? state.workspace_trust[i] : config::LinkTrust::Unconfirmed;
    LinkedRepoRow row{repo, repo.name, repo.path, false};
    if (trust == config::LinkTrust::Unconfirmed) {
      row.label += " (not trusted)";
      row.tooltip += "\nLinked by the project's files, not by you: the agent cannot read it until you trust it.";
      row.can_trust = true;
    } else if (trust == config::LinkTrust::Refused) {
      // The reason is worked out again from the link's target; the general words stand in when no
      // reason comes back.
      const auto why = config::link_target_refusal(config::link_target(project, repo.path));
      row.label += " (blocked)";
      row.tooltip += "\nThe agent never reads it: " + why.value_or("it may not be linked") + ".";
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

bool linked_repos_open(const App& app) { return linked_repos_open(app.project, app.layout); }

bool linked_repos_open(const ProjectState& project, const LayoutState& layout) {
  return section_open(layout, linked_repos_title(project.workspace.repos.size()), true);
}

void set_linked_repos_open(App& app, bool open) {
  set_section_open(app.layout, linked_repos_title(app.project.workspace.repos.size()), open);
}

// Without a picker, or when the user cancels it, nothing changes and the status line keeps its
// text. The lists are loaded again only after the link was added.
void link_repository(App& app) {
  if (!app.hooks.pick_folder_in) return;
  const stdfs::path project(trimmed_project(app));
  auto chosen = app.hooks.pick_folder_in(kLinkPickerTitle, project);
  if (!chosen) return;
  auto linked = config::add_linked_repo(project, *chosen);
  if (!linked.ok()) {
    app.project.status = "Could not link repo: " + linked.error();
    return;
  }
  load_linked_repos(app, project);
  app.project.status = "Linked " + utf8::decode_lossy(chosen->string());
}

// Unlinking and trusting each return from their own branch, and whatever is left is taken as
// opening the repository. A new kind needs its own branch before that point.
void apply_repo_action(App& app, const RepoAction& action) {
  if (action.kind == RepoAction::Kind::UnlinkRepo) {
    auto unlinked = config::remove_linked_repo(stdfs::path(trimmed_project(app)), action.path);
    // The row stays when the list could not be written; the user hears why.
    if (!unlinked.ok()) {
      app.project.status = "Could not unlink repo: " + unlinked.error();
      return;
    }
    load_linked_repos(app, stdfs::path(trimmed_project(app)));
    return;
  }
  if (action.kind == RepoAction::Kind::TrustRepo) {
    const stdfs::path project(trimmed_project(app));
    // The lists are loaded again only once the confirmation succeeded; on failure the row stays
    // marked as it was.
    if (auto trusted = config::confirm_linked_repo(project, action.path); !trusted) {
      app.project.status = "Could not trust repo: " + trusted.error();
      return;
    }
    load_linked_repos(app, project);
    app.project.status = "Trusted " + action.path + ": the agent may read it now.";
    return;
  }
  std::error_code ec;
  const stdfs::path folder(action.path);
  // The folder may have been moved or deleted since it was linked, so it is checked before a
  // project switch is asked for. An error while looking counts as missing too.
  if (!stdfs::is_directory(folder, ec) || ec) {
    app.project.status = "That repository folder no longer exists.";
    return;
  }
  request_open_project(app, folder);
}

void AppExplorerActions::reload_tree() { spawn_tree_reload(app_); }

void AppExplorerActions::create_entry(FileDialogKind kind) { begin_create_entry(app_, kind); }

}  // namespace orvek::desktop
