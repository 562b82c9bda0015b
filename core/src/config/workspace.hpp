#pragma once
// workspace.json: the repositories linked to a project.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace orvek::config {

struct Repo {
  std::string name;  // the folder's last component when it was linked
  std::string path;  // the folder as it was given, stored as written
  bool operator==(const Repo&) const = default;
};

struct Workspace {
  std::vector<Repo> repos;  // in the order they were linked
  bool operator==(const Workspace&) const = default;
};

// Reads workspace.json text; the error names what was expected ("struct Repo", ...).
Result<Workspace> parse_workspace(std::string_view text);
// The pretty-printed JSON text that is stored.
std::string render_workspace(const Workspace& workspace);

// The linked repositories; empty when the file is missing or cannot be read.
// Changes nothing on disk.
Workspace load_workspace(const std::filesystem::path& project_root);

struct WorkspaceLoad {
  Workspace workspace;
  std::optional<std::string> problem;  // why an existing file was not usable
  // Where that file was moved, so that the next save does not destroy it.
  std::optional<std::filesystem::path> moved_aside;
};
// For the program that edits the list: like load_workspace, but an existing
// file that cannot be read is reported and moved aside.
WorkspaceLoad load_workspace_checked(const std::filesystem::path& project_root);

// Writes workspace.json (creating the state folder). An existing file that
// cannot be read is moved aside first.
Status save_workspace(const std::filesystem::path& project_root, const Workspace& workspace);

// The user links a folder in this program: records the confirmation (see
// workspace_trust.hpp; refused for the file system's root, the home folder
// and folders holding the settings folder), then links it (not the project
// root, not an exact duplicate) and saves.
Result<Workspace> add_linked_repo(const std::filesystem::path& project_root, const std::filesystem::path& folder);
// Unlinks every repository with exactly this path text, saves, and drops the
// confirmation of its folder unless another repository still names it.
Result<Workspace> remove_linked_repo(const std::filesystem::path& project_root, std::string_view path_text);

// The folder a tool's `repo` argument names: the project root for "primary"
// (any ASCII case) or a blank text, else the first confirmed repository (see
// `trusted_workspace`) whose name matches ignoring ASCII case or whose path
// matches exactly; none otherwise.
std::optional<std::filesystem::path> resolve_repo_root(const std::filesystem::path& project_root,
                                                       std::string_view repo);

}  // namespace orvek::config
