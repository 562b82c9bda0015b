#include "tools/protected_paths.hpp"

#include <system_error>

#include "base/utf8.hpp"
#include "config/project_config.hpp"
#include "config/state_dir.hpp"
#include "tools/tool_paths.hpp"

namespace orvek::tools {
namespace stdfs = std::filesystem;

namespace {

// Names compare without regard to ASCII case: on the file systems that
// ignore it, ".GIT" is the same folder.
bool same_name(const stdfs::path& a, std::string_view b) {
  return utf8::ascii_lower(a.string()) == utf8::ascii_lower(std::string(b));
}

stdfs::path real(const stdfs::path& path) {
  std::error_code ec;
  stdfs::path out = stdfs::weakly_canonical(path, ec);
  return ec ? path.lexically_normal() : out;
}

// The part of `path` below `base`, or none when it is not below it.
std::optional<stdfs::path> below(const stdfs::path& path, const stdfs::path& base) {
  if (!path_is_within(path, base)) return std::nullopt;
  return path.lexically_relative(base);
}

std::optional<std::string> refusal_for(const stdfs::path& relative) {
  for (const auto& part : relative) {
    if (same_name(part, ".git")) {
      return "writing inside `.git` is not allowed: git's own files decide which programs git runs";
    }
    if (same_name(part, config::kStateDirName)) {
      return "writing inside `" + std::string(config::kStateDirName) +
             "` is not allowed: it holds Orvek Ziru's own records for this project";
    }
  }
  return std::nullopt;
}

// Where a write through links lands when the last link points at nothing
// yet: a copy or a plain open creates the file it names.
stdfs::path link_landing(const stdfs::path& path) {
  stdfs::path at = path;
  for (int hops = 0; hops < 16; ++hops) {
    std::error_code ec;
    if (!stdfs::is_symlink(stdfs::symlink_status(at, ec))) break;
    const stdfs::path target = stdfs::read_symlink(at, ec);
    if (ec) break;
    at = target.is_absolute() ? target : at.parent_path() / target;
  }
  return real(at);
}

bool entry_exists(const stdfs::path& path) {
  std::error_code ec;
  return stdfs::exists(stdfs::symlink_status(path, ec));
}

std::string shown(const stdfs::path& relative) {
  return relative.empty() ? std::string("the project folder") : "`" + display_path(relative) + "`";
}

// git takes a folder that holds HEAD, objects and refs for a repository
// (a bare one) and runs the programs its config names (core.fsmonitor,
// hooks). A write that would give a folder of the project that shape, or
// that lands in a folder that has it already, could leave such a trap for
// the next git command, so it is refused. `relative` is the target below
// `base`; every folder on the way, and the target when it is a folder, is
// looked at.
std::optional<std::string> repository_shape_refusal(const stdfs::path& base, const stdfs::path& relative) {
  static constexpr std::string_view kShape[] = {"HEAD", "objects", "refs"};
  stdfs::path folder;  // below `base`
  auto part = relative.begin();
  for (;;) {
    const bool has_next = part != relative.end();
    bool whole = true;
    for (std::string_view name : kShape) {
      const bool created = has_next && same_name(*part, name);
      if (!created && !entry_exists(base / folder / std::string(name))) whole = false;
    }
    if (whole) {
      return "writing `" + display_path(relative) + "` is not allowed: " + shown(folder) +
             " would hold HEAD, objects and refs together, the shape of a git repository, and git could take it "
             "for one and run the programs its config names";
    }
    if (!has_next) break;
    folder /= *part;
    ++part;
    std::error_code ec;
    if (part == relative.end() && !stdfs::is_directory(base / folder, ec)) break;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> protected_write_refusal(const stdfs::path& root, const stdfs::path& resolved) {
  if (auto rel = below(resolved.lexically_normal(), root.lexically_normal())) {
    if (auto refusal = refusal_for(*rel)) return refusal;
    if (auto refusal = repository_shape_refusal(root.lexically_normal(), *rel)) return refusal;
  }
  const stdfs::path real_root = real(root);
  for (const stdfs::path& landing : {write_destination(resolved), link_landing(resolved)}) {
    if (auto rel = below(landing, real_root)) {
      if (auto refusal = refusal_for(*rel)) return refusal;
      if (auto refusal = repository_shape_refusal(real_root, *rel)) return refusal;
    }
  }
  return std::nullopt;
}

bool writes_project_config(const stdfs::path& root, std::string_view path) {
  auto resolved = resolve_project_path(root, path);
  return resolved.ok() && lands_on_project_config(root, resolved.value());
}

bool lands_on_project_config(const stdfs::path& root, const stdfs::path& resolved) {
  const stdfs::path target = write_destination(resolved);
  if (real(target.parent_path()) != real(root)) return false;
  return same_name(target.filename(), config::kProjectConfigName) ||
         same_name(target.filename(), config::kProjectConfigDotName);
}

}  // namespace orvek::tools
