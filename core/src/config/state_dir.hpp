#pragma once
// The project state folder: everything the system records about one project.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace orvek::config {

inline constexpr const char* kStateDirName = ".orvek-ziru";

// The project root joined with ".orvek-ziru". Creates nothing: writers create
// the folder just before they write, readers never do.
inline std::filesystem::path project_state_dir(const std::filesystem::path& project_root) {
  return project_root / kStateDirName;
}

// Why the state folder, or its sub-folder `sub` (one plain name), cannot hold
// the project's state: it is there as a link (whatever it leads to) or as
// something other than a folder. A repository can commit either, and a
// write through a link would land wherever it leads. None when the folder
// is a real one or not there yet. The text ends with what to do, e.g.
// "<root>/.orvek-ziru is a link, not a folder: Orvek Ziru keeps its state only
// in a folder of the project; remove the link".
std::optional<std::string> state_dir_refusal(const std::filesystem::path& project_root, std::string_view sub = {});

// For writers: creates the state folder when missing (0700, also when it was
// there with wider bits) and makes sure it holds
// a ".gitignore" of "*", so the folder never shows up as a change nor gets
// committed or cleaned by git. Returns the folder's path. Fails with the
// refusal above, touching nothing, when the folder is a link or no folder.
Result<std::filesystem::path> ensure_project_state_dir(const std::filesystem::path& project_root);

// The same for the sub-folder `sub` of the state folder (logs, screenshots,
// voice, …): both must be real folders. `mode` sets the sub-folder's bits
// when given. Returns the sub-folder's path.
Result<std::filesystem::path> ensure_project_state_subdir(const std::filesystem::path& project_root,
                                                          std::string_view sub,
                                                          std::optional<unsigned> mode = std::nullopt);

}  // namespace orvek::config
