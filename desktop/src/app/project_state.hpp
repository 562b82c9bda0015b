#pragma once
// The Ziru screen's project: the project field and the folder opened, its
// linked repositories, the explorer's tree with its name, delete and finder
// windows, the New project window and the switch that waits for unsaved
// tabs, the Output and Problems tabs, and the status line.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/channel.hpp"
#include "app/conversation/conversation_state.hpp"
#include "app/layout_state.hpp"
#include "app/output_sections.hpp"
#include "config/workspace.hpp"
#include "config/workspace_trust.hpp"
#include "intel/diagnostics.hpp"

namespace orvek::desktop {

// A node of the project tree; folders hold their children in stored order.
struct FileNode {
  std::string name;
  std::filesystem::path path;
  bool is_dir = false;
  std::vector<FileNode> children;
  bool operator==(const FileNode&) const = default;
};

// Every file of the project, found by a walk in the background after the
// tree loads: the finder searches it and the status line counts it. The
// explorer's tree holds only the folders that were opened.
struct ProjectFiles {
  std::filesystem::path root;
  std::vector<std::string> files;  // below the root, "/" between the parts, bytes as on disk
  std::string loaded_line;         // the status line the tree's load wrote
  std::string counted_line;        // the same with the files counted
  std::vector<std::string> unreadable;  // folders the walk could not read, each "dir/ (reason)"
};

// A read of the tree: the tree and the status line that tells of it.
struct TreeResult {
  FileNode root;
  std::string status;
};

// A folder opened in the explorer whose entries a worker reads; the read
// for a project left meanwhile is dropped when it lands.
struct FolderRead {
  std::uint64_t generation = 0;
  std::filesystem::path folder;
  Receiver<FileNode> rx;
};

enum class FileDialogKind : std::uint8_t { NewFile = 0, NewFolder = 1, Rename = 2, Closed = 3 };

struct ProjectState {
  std::string path;  // the project field, as typed
  // The folder last made the project. The project field edits `path` as
  // the user types, so "is this the current project" asks this one;
  // otherwise Load would throw away unsaved edits unasked.
  std::string opened;
  // Counts the projects opened: a job's result that names an older one
  // belongs to a project no longer shown.
  std::uint64_t generation = 0;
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
  // Enter was pressed in the finder while the list of the project's files
  // was still being walked: the pick waits for the list.
  bool finder_pick_waiting = false;
  std::optional<std::filesystem::path> pending_project;
  // The project asked for came while a Verify of this one worked: the bar
  // asks before the Verify is ended, and the question stays as asked even
  // if the Verify ends before the answer.
  bool pending_stops_verify = false;
  // The screen that shows once the switch is answered: one whose
  // conversation is another (Work, Motion, or back from Work) waits for the
  // same answer while a run is in flight, alone or after the project asked.
  std::optional<Screen> pending_screen;
  // A switch the user confirmed while a run was in flight: the run was asked
  // to stop and the project opens once it has ended, so the run saves and
  // counts in its own folder.
  std::optional<std::filesystem::path> switch_after_run;
  std::optional<Screen> screen_after_run;
  // The Work folder chosen while a run was in flight: it waits for the same
  // answer, then for the run's end, so the run is stored where it started.
  std::optional<std::string> pending_work_folder;
  std::optional<std::string> work_folder_after_run;
  // New chat while a plain reply streams, waiting for the bar's answer.
  bool pending_new_chat = false;
  // The window's close while a run or a plain reply is in flight, waiting
  // for the bar's answer; once agreed, the run's end is waited for
  // (`close_after_run`), then the window may close (`close_ready`, which
  // the window takes).
  bool pending_close = false;
  bool close_after_run = false;
  bool close_ready = false;
  bool new_project_open = false;
  std::string new_project_name, new_project_parent, new_project_error;
  // The walk for the finder; one asked for while one runs follows it.
  std::optional<ProjectFiles> files;
  // The folders being read as they open, a folder at most once.
  std::vector<FolderRead> folder_reads;
  // The stored conversation's created files, checked and read off the
  // window's thread (defined beside the created files' operations).
  std::shared_ptr<struct CreatedFilesRead> created_read;
  // The Output and Problems tabs, and the action bar's context query.
  std::string output_text;
  KeptOutput kept_output;  // Verify's and Test changes' last results
  std::string context_query;
  std::vector<intel::Diagnostic> problems;
  // Why the last check found nothing: its checker could not run or failed
  // without a problem we could read. Empty after a check that ran.
  std::string problems_failure;
  std::string status;
  // The status line as the last notices of records moved aside left it:
  // notices that follow while it still shows join it rather than hide it.
  std::string notices_line;
  // The notices raised while a run works: its end's own line would hide
  // them, so they are named again after it.
  std::vector<std::string> run_notices;
};

// The open project's folder as core calls take it, white space around it
// removed: never the project field's text, which is only a wish until Load.
std::string trimmed_project(const ProjectState& project);

}  // namespace orvek::desktop
