#pragma once
// The two path rules of the tools: writing is confined to the project
// (relative paths only, no way out through "..", drive letters or symbolic
// links); reading, listing, searching and opening take absolute paths as
// they are and join others to the root, but only reach the project, its
// linked repositories and files attached to the request, and never the
// system's configuration folder, where the keys are kept.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace orvek::tools {

// A path with a NUL byte in it names a different file to the system than
// the one shown (the name stops at the NUL), so every path-taking tool
// refuses it. The refusal text has no "error: " prefix.
Result<void> check_no_nul(std::string_view path);

// The root joined with the relative path, or a refusal text (without the
// "error: " that callers put in front). After the textual checks the deepest
// existing folder on the way, links followed, must still lie inside the
// project root.
Result<std::filesystem::path> resolve_project_path(const std::filesystem::path& root, std::string_view path);

// Where a write to a path accepted by `resolve_project_path` really lands:
// links inside the project followed, so that replacing a linked file
// atomically updates the file it points to rather than the link.
std::filesystem::path write_destination(const std::filesystem::path& resolved);

// An absolute path unchanged, any other path joined to the root (the empty
// path gives the root itself).
std::filesystem::path join_to_root(const std::filesystem::path& root, std::string_view path);

// What a reading tool may reach besides the project and the linked
// repositories the user confirmed (config/workspace_trust.hpp).
struct ReadScope {
  std::vector<std::filesystem::path> attached_files;
};

// `join_to_root`, then the check that the path, links followed, lies inside
// the project, a linked repository or an attached file, and not inside the
// configuration folder. The refusal text has no "error: " prefix.
Result<std::filesystem::path> resolve_read_path(const std::filesystem::path& root, std::string_view path,
                                                const ReadScope& scope = {});

// Where a read of an allowed path happens: the allowed folder holding it
// (an attached file's own folder) and the path below it with every link
// resolved. The read then goes through platform/beneath's open_*_below, which
// follows no link: one put on the way after the check is refused, not
// followed out.
struct ReadPlace {
  std::filesystem::path base;
  std::filesystem::path relative;  // empty for the folder itself
};

// `resolve_read_path`, as the place to read. The refusal text has no "error: " prefix.
Result<ReadPlace> resolve_read_place(const std::filesystem::path& root, std::string_view path,
                                     const ReadScope& scope = {});

// The refusal text for a read whose place changed under it (open_*_below's
// ELOOP, ENOTDIR or EXDEV), or the system's reason for any other failure.
std::string read_place_error(const std::filesystem::path& shown, int err);

// Whether `path` (already resolved and canonical) may be read under the rule
// above. For walkers that meet links on the way.
class ReadGuard {
 public:
  ReadGuard(const std::filesystem::path& root, const ReadScope& scope);
  // Follows links, then checks the allowed places.
  bool allows(const std::filesystem::path& path) const;
  // Follows links, then gives the place to read, when allowed.
  std::optional<ReadPlace> place(const std::filesystem::path& path) const;
  // The refusal text for a path that is not allowed.
  std::string refusal(const std::filesystem::path& shown) const;

 private:
  bool allows_canonical(const std::filesystem::path& canonical) const;
  std::vector<std::filesystem::path> allowed_dirs_;
  std::vector<std::filesystem::path> allowed_files_;
  std::filesystem::path config_dir_;
};

// Whether `path` is `base` or lies below it, compared component by component.
bool path_is_within(const std::filesystem::path& path, const std::filesystem::path& base);

// The last component of the path (invalid UTF-8 replaced); the whole path
// when it has none.
std::string path_file_name(const std::filesystem::path& path);

// The path as shown to the model: its text with invalid UTF-8 replaced.
std::string display_path(const std::filesystem::path& path);

}  // namespace orvek::tools
