#include "git/own_repository.hpp"

#include <cstdint>
#include <string_view>
#include <system_error>

#include "base/fs.hpp"
#include "platform/beneath.hpp"

namespace orvek::git {
namespace stdfs = std::filesystem;

namespace {

// A `.git` file or a `gitdir` file holds one path; anything longer is not
// one git wrote.
constexpr std::uint64_t kLargestPointer = 4096;

// The path a small pointer file names ("gitdir: <path>" for a `.git` file,
// the bare path for a linked work tree's `gitdir`), resolved from `folder`;
// none when it cannot be read or names nothing.
std::optional<stdfs::path> pointer_in(const stdfs::path& folder, std::string_view name, std::string_view prefix) {
  std::string text;
  if (platform::read_file_beneath(folder, stdfs::path(name), text, kLargestPointer) != 0) return std::nullopt;
  if (!text.starts_with(prefix)) return std::nullopt;
  text.erase(0, prefix.size());
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  if (text.empty() || text.find_first_of(std::string_view("\n\0", 2)) != std::string::npos) return std::nullopt;
  const stdfs::path named(text);
  return comparable_path(named.is_absolute() ? named : folder / named);
}

// The repository folder of the nearest folder above `top` that is a work
// tree (its `.git` a folder, or a file naming one); none when there is none.
std::optional<stdfs::path> enclosing_repository(const stdfs::path& top) {
  for (stdfs::path at = top.parent_path(); !at.empty(); at = at.parent_path()) {
    std::error_code ec;
    const auto status = stdfs::symlink_status(at / ".git", ec);
    if (!ec && stdfs::is_directory(status)) return comparable_path(at / ".git");
    if (!ec && stdfs::is_regular_file(status)) return pointer_in(at, ".git", "gitdir: ");
    if (!ec && stdfs::exists(status)) return std::nullopt;
    if (at == at.root_path()) break;
  }
  return std::nullopt;
}

}  // namespace

stdfs::path comparable_path(const stdfs::path& path) {
  std::error_code ec;
  stdfs::path out = stdfs::weakly_canonical(path, ec);
  return ec ? path.lexically_normal() : out;
}

std::optional<std::string> not_the_projects_own(const stdfs::path& root, const RepositoryPlaces& places) {
  const stdfs::path project = comparable_path(root);
  const stdfs::path top = comparable_path(places.top);
  const stdfs::path git_dir = comparable_path(places.git_dir);
  const stdfs::path common = comparable_path(places.common_dir);
  if (!fs::path_is_within(project, top)) {
    return "git takes " + places.top.string() +
           " for the project's work tree, which does not hold the project (where the repository's `core.worktree` "
           "setting names it, remove that with `git config --unset core.worktree` in a terminal)";
  }
  const stdfs::path dot_git = top / ".git";
  std::error_code ec;
  const auto status = stdfs::symlink_status(dot_git, ec);
  if (!ec && stdfs::is_directory(status)) {
    if (git_dir != dot_git) {
      return "git uses the repository at " + places.git_dir.string() + " rather than " + dot_git.string();
    }
    if (common != git_dir) {
      return "the project's .git takes its history from the repository at " + places.common_dir.string() +
             ", which is not the project's own";
    }
    return std::nullopt;
  }
  if (ec || !stdfs::is_regular_file(status)) {
    return "the project's .git at " + dot_git.string() + " is neither a folder nor a file naming one";
  }
  const auto named = pointer_in(top, ".git", "gitdir: ");
  if (!named) return "the project's .git file at " + dot_git.string() + " could not be read";
  if (*named != git_dir) {
    return "git uses the repository at " + places.git_dir.string() + ", not the one the project's .git names";
  }
  // A linked work tree: its folder lies in the main repository's
  // `worktrees/`, and names this checkout back.
  if (git_dir.parent_path().filename() == "worktrees" && git_dir.parent_path().parent_path() == common) {
    const auto checkout = pointer_in(git_dir, "gitdir", "");
    if (checkout && *checkout == dot_git) return std::nullopt;
    return "the project's .git names the linked work tree at " + places.git_dir.string() +
           ", which belongs to another checkout";
  }
  // A submodule: its folder lies in the `modules/` of the repository that
  // encloses it, and has its own history.
  if (common == git_dir) {
    if (const auto enclosing = enclosing_repository(top)) {
      const stdfs::path modules = *enclosing / "modules";
      if (git_dir != modules && fs::path_is_within(git_dir, modules)) return std::nullopt;
    }
  }
  return "the project's .git names the repository at " + places.git_dir.string() +
         ", which is not the project's own";
}

}  // namespace orvek::git
