#include "tools/write_gate.hpp"

#include <cerrno>
#include <system_error>

#include "base/fs.hpp"
#include "platform/beneath.hpp"
#include "platform/write_access.hpp"
#include "tools/protected_paths.hpp"
#include "tools/tool_paths.hpp"

namespace orvek::tools {
namespace stdfs = std::filesystem;

namespace {

// The root as the absolute targets of a call may name it: as given, and
// with links resolved, since a tool that walks the project may name its
// files below the real folder.
std::vector<stdfs::path> root_forms(const stdfs::path& root) {
  std::error_code ec;
  const stdfs::path real_root = stdfs::weakly_canonical(root, ec);
  return {root.lexically_normal(), ec ? root.lexically_normal() : real_root};
}

// The target as the path text a call would give: relative to the root.
std::optional<std::string> relative_text(const std::vector<stdfs::path>& roots, const stdfs::path& target) {
  if (!target.is_absolute()) return target.generic_string();
  const stdfs::path normal = target.lexically_normal();
  for (const stdfs::path& base : roots) {
    if (path_is_within(normal, base)) return normal.lexically_relative(base).generic_string();
  }
  return std::nullopt;
}

}  // namespace

WriteVerdict judge_write_targets(const stdfs::path& root, const std::vector<stdfs::path>& targets) {
  WriteVerdict verdict;
  const std::vector<stdfs::path> roots = root_forms(root);
  for (const auto& target : targets) {
    const auto text = relative_text(roots, target);
    if (!text) continue;
    auto resolved = resolve_project_path(root, *text);
    if (!resolved.ok()) continue;
    if (auto refusal = protected_write_refusal(root, resolved.value())) {
      verdict.refusal = std::move(refusal);
      return verdict;
    }
    if (lands_on_project_config(root, resolved.value())) verdict.touches_project_config = true;
  }
  return verdict;
}

namespace {

std::string shown_target(const stdfs::path& target) { return "`" + display_path(target) + "`"; }

}  // namespace

Result<stdfs::path> project_file_write_target(const stdfs::path& root, const stdfs::path& target) {
  const auto text = relative_text(root_forms(root), target);
  if (!text) return make_error(shown_target(target) + " is outside the project");
  if (*text == "." || text->empty()) return make_error(shown_target(target) + " is the project folder, not a file in it");
  // The path lies inside the project as written; where it leads is what counts.
  auto resolved = resolve_project_path(root, *text);
  if (!resolved) return make_error(shown_target(target) + " leads outside the project through a symbolic link");
  if (auto refusal = protected_write_refusal(root, resolved.value())) return make_error(*refusal);
  return resolved;
}

Status write_project_file(const stdfs::path& root, const stdfs::path& target, std::string_view bytes) {
  auto resolved = project_file_write_target(root, target);
  if (!resolved) return std::move(resolved).take_error();
  if (Status writable = platform::require_writable(write_destination(resolved.value())); !writable.ok()) {
    return writable;
  }
  if (const int err = platform::write_file_beneath(root, resolved.value().lexically_relative(root), bytes); err != 0) {
    return make_error(err == EXDEV ? shown_target(target) + " leads outside the project through a symbolic link"
                                   : fs::os_error_text(err));
  }
  return {};
}

WriteVerdict judge_writes(const protocol::ToolRecord& record, const stdfs::path& root, const JsonValue& input) {
  if (!record.writes) return {};
  return judge_write_targets(root, record.writes(root, input));
}

}  // namespace orvek::tools
