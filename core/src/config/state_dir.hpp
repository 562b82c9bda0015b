#pragma once
// The project state folder: everything the system records about one project.
#include <filesystem>

#include "base/result.hpp"

namespace orvek::config {

inline constexpr const char* kStateDirName = ".orvek-ziru";

// The project root joined with ".orvek-ziru". Creates nothing: writers create
// the folder just before they write, readers never do.
inline std::filesystem::path project_state_dir(const std::filesystem::path& project_root) {
  return project_root / kStateDirName;
}

// For writers: creates the state folder when missing (0700, also when it was
// there with wider bits) and makes sure it holds
// a ".gitignore" of "*", so the folder never shows up as a change nor gets
// committed or cleaned by git. Returns the folder's path.
Result<std::filesystem::path> ensure_project_state_dir(const std::filesystem::path& project_root);

}  // namespace orvek::config
