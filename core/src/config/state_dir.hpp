#pragma once
// The project state folder: everything the system records about one project.
#include <filesystem>

namespace orvek::config {

inline constexpr const char* kStateDirName = ".orvek-ziru";

// The project root joined with ".orvek-ziru". Creates nothing: writers create
// the folder just before they write, readers never do.
inline std::filesystem::path project_state_dir(const std::filesystem::path& project_root) {
  return project_root / kStateDirName;
}

}  // namespace orvek::config
