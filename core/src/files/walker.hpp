#pragma once
// The project file walker: finds the repository root and lists every file
// below it that the ignore rules leave in.
#include <filesystem>
#include <optional>
#include <vector>

#include "base/result.hpp"
#include "files/ignore_rules.hpp"

namespace orvek::files {

struct ProjectFiles {
  std::filesystem::path root;                // the folder that was walked (canonical)
  std::vector<std::filesystem::path> files;  // full paths, in walk order
};

// The nearest folder at or above `path` holding an entry named ".git" (a
// folder, or a file as in a linked work tree). A file starts at its folder.
std::optional<std::filesystem::path> find_git_root(const std::filesystem::path& path);

// Lists the files below `root`, depth first in the file system's own order.
// Symbolic links are neither listed nor followed. A sub-folder that cannot be
// read is skipped so that one locked folder does not hide the whole project;
// only a root that cannot be read is an error.
Result<std::vector<std::filesystem::path>> walk_files(const std::filesystem::path& root,
                                                      const IgnoreRules& rules);

// Walks the repository holding `path` (or `path` itself outside any repository).
Result<ProjectFiles> list_project_files(const std::filesystem::path& path);

}  // namespace orvek::files
