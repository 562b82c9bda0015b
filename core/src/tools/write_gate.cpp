#include "tools/write_gate.hpp"

#include <system_error>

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

WriteVerdict judge_writes(const protocol::ToolRecord& record, const stdfs::path& root, const JsonValue& input) {
  if (!record.writes) return {};
  return judge_write_targets(root, record.writes(root, input));
}

}  // namespace orvek::tools
