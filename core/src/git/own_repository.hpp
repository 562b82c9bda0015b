#pragma once
// Whether the repository git finds for a project is the project's own. A
// project folder can carry a `.git` that is a file naming any repository on
// the machine (`gitdir: ../other/.git`), or a `.git` folder whose `commondir`
// names another one's history; git follows either, so a command meant for
// the project would read and change that repository. Only these are the
// project's own: the top level of the work tree is the project root or a
// folder above it, and its repository is
//   - its own `.git` folder (and that folder's history, not another's),
//   - a linked work tree's folder in the main repository's `worktrees/`,
//     whose `gitdir` file names this very checkout, or
//   - a submodule's folder in the `modules/` of the repository enclosing it.
#include <filesystem>
#include <optional>
#include <string>

namespace orvek::git {

// Where git says the project's repository is: `rev-parse
// --absolute-git-dir --git-common-dir --show-toplevel`, absolute paths.
struct RepositoryPlaces {
  std::filesystem::path git_dir;
  std::filesystem::path common_dir;
  std::filesystem::path top;
};

// `path` with its links resolved as far as it exists (as written, made
// plain, where it cannot be), for comparing places git names.
std::filesystem::path comparable_path(const std::filesystem::path& path);

// None when the repository at `places` is the own one of the project at
// `root`; otherwise why not, in plain words. The small files it reads
// (`.git`, a linked work tree's `gitdir`) are read beneath their folders,
// bounded.
std::optional<std::string> not_the_projects_own(const std::filesystem::path& root, const RepositoryPlaces& places);

}  // namespace orvek::git
