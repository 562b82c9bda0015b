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

}  // namespace

std::optional<std::string> protected_write_refusal(const stdfs::path& root, const stdfs::path& resolved) {
  if (auto rel = below(resolved.lexically_normal(), root.lexically_normal())) {
    if (auto refusal = refusal_for(*rel)) return refusal;
  }
  if (auto rel = below(write_destination(resolved), real(root))) {
    if (auto refusal = refusal_for(*rel)) return refusal;
  }
  return std::nullopt;
}

bool writes_project_config(const stdfs::path& root, std::string_view path) {
  auto resolved = resolve_project_path(root, path);
  if (!resolved.ok()) return false;
  const stdfs::path target = write_destination(resolved.value());
  if (real(target.parent_path()) != real(root)) return false;
  return same_name(target.filename(), config::kProjectConfigName) ||
         same_name(target.filename(), config::kProjectConfigDotName);
}

}  // namespace orvek::tools
