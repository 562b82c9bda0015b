/*
 * Decides which paths a tool may write or read and turns the text it was sent into a usable path.
 * For writing, the text is checked and split into components, joined to the root, and the deepest
 * existing place on the way is compared with the resolved root. For reading, the path is joined to
 * the root and put to a ReadGuard, which holds the allowed folders and files in resolved form.
 * Both sides of a comparison must be resolved, since a root reached through a link would otherwise
 * match nothing below it. Refusals come back as error results, not exceptions.
 */
#include "tools/tool_paths.hpp"

#include <cerrno>
#include <system_error>

#include "base/fs.hpp"
#include "base/utf8.hpp"
#include "config/paths.hpp"
#include "config/workspace_trust.hpp"

namespace orvek::tools {
namespace stdfs = std::filesystem;

namespace {

constexpr std::string_view kUseRelative = " Use a path relative to the project root, such as `src/index.js`.";

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The path with links followed as far as it exists; the rest appended as written.
stdfs::path real_path(const stdfs::path& path) {
  std::error_code ec;
  stdfs::path out = stdfs::weakly_canonical(path, ec);
  // When resolving fails, as with links that form a loop, `.` and `..` are only folded as text and
  // links stay in the result.
  if (ec) return path.lexically_normal();
  return out;
}

// The deepest folder or file on the way to `path` that exists (links
// followed), with links resolved; empty when even the first step fails.
stdfs::path deepest_existing(const stdfs::path& path) {
  std::error_code ec;
  stdfs::path probe = path;
  // Climbs one parent at a time: for /p/a/b/c.txt where only /p/a exists, it tries c.txt, b and
  // then a, and returns the resolved /p/a. The two tests below end the climb at a root or at an
  // empty path.
  for (;;) {
    if (stdfs::exists(probe, ec)) {
      stdfs::path canonical = stdfs::canonical(probe, ec);
      return ec ? stdfs::path() : canonical;
    }
    if (!probe.has_relative_path()) return {};
    stdfs::path parent = probe.parent_path();
    if (parent == probe) return {};
    probe = std::move(parent);
  }
}

}  // namespace

bool path_is_within(const stdfs::path& path, const stdfs::path& base) { return fs::path_is_within(path, base); }

Result<void> check_no_nul(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) return make_error("invalid path: it contains a NUL character");
  return {};
}

Result<stdfs::path> resolve_project_path(const stdfs::path& root, std::string_view path) {
  if (auto clean = check_no_nul(path); !clean) return std::move(clean).take_error();
  std::string copy(path);
  // Backslashes become slashes before any check, so that `a\..\b` is split into components and its
  // `..` is seen. The error texts quote `sent`, the path as it came in.
  for (char& c : copy) {
    if (c == '\\') c = '/';
  }
  const std::string sent(path);
  // Matches `C:` and `C:/x`, also when written `C:\x`; `C:foo` falls through to the shorter
  // refusal below.
  if (copy.size() >= 2 && is_ascii_letter(copy[0]) && copy[1] == ':' && (copy.size() == 2 || copy[2] == '/')) {
    return make_error("`" + sent + "` is outside the project." + std::string(kUseRelative));
  }
  // Drive-relative ("C:foo") and rooted paths name no place inside the project.
  if (copy.size() >= 2 && is_ascii_letter(copy[0]) && copy[1] == ':') return make_error("invalid path");
  if (!copy.empty() && copy[0] == '/') return make_error("invalid path");

  stdfs::path result = root;
  bool appended = false;
  std::size_t pos = 0;
  // The bound is <= so that an empty path still makes one pass, with an empty part. Empty and `.`
  // parts are skipped: `a//./b` gives a and b, while `.` alone appends nothing and is refused
  // after the loop.
  while (pos <= copy.size()) {
    std::size_t slash = copy.find('/', pos);
    if (slash == std::string::npos) slash = copy.size();
    const std::string_view part(copy.data() + pos, slash - pos);
    pos = slash + 1;
    if (part.empty() || part == ".") continue;
    // Refused wherever it stands, even in `a/../b`, which would stay inside the project.
    if (part == "..") return make_error("`..` is not allowed");
    result /= stdfs::path(std::string(part));
    appended = true;
  }
  if (!appended) return make_error("empty path");

  // A link inside the project may point anywhere; what counts is where the
  // write would land.
  const stdfs::path real_root = real_path(root);
  const stdfs::path reached = deepest_existing(result);
  // The root has to exist: if it does not, the deepest existing place lies above it and the path
  // is refused here.
  if (reached.empty() || !path_is_within(reached, real_root)) {
    return make_error("`" + sent + "` leads outside the project through a symbolic link." +
                      std::string(kUseRelative));
  }
  // Links are still unresolved in this path; a caller about to replace the file passes it through
  // write_destination first.
  return result;
}

stdfs::path write_destination(const stdfs::path& resolved) { return real_path(resolved); }

stdfs::path join_to_root(const stdfs::path& root, std::string_view path) {
  if (path.empty()) return root;
  stdfs::path p{std::string(path)};
  if (p.is_absolute()) return p;
  return root / p;
}

// Everything is resolved once, here, so a guard does not notice a root or linked folder that is
// re-pointed later. The project root goes in first, and `place` takes the first folder that
// matches: a file in a repository nested inside the project is given relative to the project.
ReadGuard::ReadGuard(const stdfs::path& root, const ReadScope& scope) {
  allowed_dirs_.push_back(real_path(root));
  // Only links the user made here: the project's own file may name any folder.
  for (const auto& repo : config::trusted_workspace(root).repos) {
    allowed_dirs_.push_back(real_path(join_to_root(root, repo.path)));
  }
  for (const auto& file : scope.attached_files) allowed_files_.push_back(real_path(file));
  config_dir_ = real_path(config::app_config_dir());
}

bool ReadGuard::allows_canonical(const stdfs::path& canonical) const {
  // Comes before the allowed lists, so the settings folder stays closed even when it lies inside
  // the project or one of its files is attached.
  if (!config_dir_.empty() && path_is_within(canonical, config_dir_)) return false;
  for (const auto& file : allowed_files_) {
    // Attached files match exactly; attaching one does not open its neighbours.
    if (canonical == file) return true;
  }
  for (const auto& dir : allowed_dirs_) {
    if (path_is_within(canonical, dir)) return true;
  }
  return false;
}

bool ReadGuard::allows(const stdfs::path& path) const { return allows_canonical(real_path(path)); }

std::optional<ReadPlace> ReadGuard::place(const stdfs::path& path) const {
  // Resolved once, and the same result is both checked and split into base and relative part, so
  // the place returned is the one that was approved.
  const stdfs::path canonical = real_path(path);
  if (!allows_canonical(canonical)) return std::nullopt;
  for (const auto& file : allowed_files_) {
    if (canonical == file) return ReadPlace{canonical.parent_path(), canonical.filename()};
  }
  for (const auto& dir : allowed_dirs_) {
    if (!path_is_within(canonical, dir)) continue;
    stdfs::path relative = canonical.lexically_relative(dir);
    if (relative == ".") relative.clear();
    return ReadPlace{dir, std::move(relative)};
  }
  return std::nullopt;
}

std::string ReadGuard::refusal(const stdfs::path& shown) const {
  const stdfs::path canonical = real_path(shown);
  if (!config_dir_.empty() && path_is_within(canonical, config_dir_)) {
    return display_path(shown) + " is in the settings folder, which tools may not read";
  }
  return display_path(shown) +
         " is outside the project and its linked repositories; tools can only read files there "
         "(or files attached to the request)";
}

Result<stdfs::path> resolve_read_path(const stdfs::path& root, std::string_view path, const ReadScope& scope) {
  if (auto clean = check_no_nul(path); !clean) return std::move(clean).take_error();
  stdfs::path joined = join_to_root(root, path);
  ReadGuard guard(root, scope);
  if (!guard.allows(joined)) return make_error(guard.refusal(joined));
  // Returns the joined path with its links unresolved, unlike resolve_read_place, which hands back
  // the resolved place.
  return joined;
}

Result<ReadPlace> resolve_read_place(const stdfs::path& root, std::string_view path, const ReadScope& scope) {
  if (auto clean = check_no_nul(path); !clean) return std::move(clean).take_error();
  const stdfs::path joined = join_to_root(root, path);
  ReadGuard guard(root, scope);
  auto place = guard.place(joined);
  if (!place) return make_error(guard.refusal(joined));
  return std::move(*place);
}

std::string read_place_error(const stdfs::path& shown, int err) {
  if (err == ELOOP || err == EXDEV)
    return display_path(shown) + " changed while it was read: a symbolic link now stands on its way, and it was not followed";
  return fs::os_error_text(err);
}

std::string display_path(const stdfs::path& path) { return utf8::decode_lossy(path.native()); }

// Trailing separators are dropped first. A path such as `/`, `.` or `..` has no usable name and is
// shown whole.
std::string path_file_name(const stdfs::path& path) {
  stdfs::path p = path;
  // "/work/proj/" still names proj.
  while (p.has_relative_path() && p.filename().empty()) p = p.parent_path();
  const stdfs::path name = p.filename();
  if (name.empty() || name == "." || name == "..") return display_path(path);
  return display_path(name);
}

}  // namespace orvek::tools
