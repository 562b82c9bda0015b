#include "workflows/workflow_ops.hpp"

#include <algorithm>
#include <system_error>
#include <utility>

#include "workflows/workflow_catalog.hpp"
#include "base/fs.hpp"
#include "base/utf8.hpp"
#include "config/state_dir.hpp"

namespace orvek::workflows {

namespace {

namespace stdfs = std::filesystem;

constexpr const char* kProjectConfigFile = "orvek-ziru.toml";

// The user's workflows for a change that rewrites the file. A file that is
// there but does not read as a workflows list is moved aside first, so the
// rewrite never destroys what the user may still want to recover.
Result<std::vector<Workflow>> user_workflows_for_update(const stdfs::path& path) {
  WorkflowsRead read = read_workflows_file(path);
  if (read.state == WorkflowsFileState::Invalid) {
    if (auto moved = fs::move_aside(path); !moved.ok()) return std::move(moved).take_error();
  }
  return std::move(read.workflows);
}

void merge_into(std::vector<Workflow>& list, Workflow workflow) {
  auto same = std::find_if(list.begin(), list.end(), [&](const Workflow& w) { return w.id == workflow.id; });
  if (same != list.end()) *same = std::move(workflow);
  else list.push_back(std::move(workflow));
}

std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = path.size();
    parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Rooted forms of either system: "/x", "\x", "\\server\share", "C:\x" and
// the drive-relative "C:x".
bool is_rooted(std::string_view path) {
  if (path.empty()) return false;
  if (path.front() == '/' || path.front() == '\\') return true;
  return path.size() >= 2 && is_ascii_letter(path[0]) && path[1] == ':';
}

bool is_reserved_component(std::string_view part) {
  return utf8::equals_ignore_ascii_case(part, ".git") || utf8::equals_ignore_ascii_case(part, config::kStateDirName);
}

}  // namespace

std::vector<Workflow> list_workflows() {
  std::vector<Workflow> user = load_user_workflows();
  std::vector<Workflow> list;
  for (Workflow& builtin : builtin_workflows()) {
    bool hidden = std::any_of(user.begin(), user.end(), [&](const Workflow& w) { return w.id == builtin.id; });
    if (!hidden) list.push_back(std::move(builtin));
  }
  for (Workflow& w : user) list.push_back(std::move(w));
  return list;
}

std::vector<Workflow> load_user_workflows() { return parse_workflows_toml(workflows_file_path()); }

bool is_builtin_workflow(std::string_view id) {
  std::vector<Workflow> builtins = builtin_workflows();
  return std::any_of(builtins.begin(), builtins.end(), [&](const Workflow& w) { return w.id == id; });
}

Status save_workflow(const Workflow& workflow) {
  const stdfs::path path = workflows_file_path();
  auto list = user_workflows_for_update(path);
  if (!list.ok()) return std::move(list).take_error();
  merge_into(list.value(), workflow);
  return workflows_to_toml(path, list.value());
}

Status delete_workflow(std::string_view id) {
  const stdfs::path path = workflows_file_path();
  auto list = user_workflows_for_update(path);
  if (!list.ok()) return std::move(list).take_error();
  std::erase_if(list.value(), [&](const Workflow& w) { return w.id == id; });
  return workflows_to_toml(path, list.value());
}

Result<std::size_t> import_workflows(const stdfs::path& shared_file) {
  std::vector<Workflow> imported = parse_workflows_toml(shared_file);
  if (imported.empty()) return std::size_t{0};
  const std::size_t count = imported.size();
  const stdfs::path path = workflows_file_path();
  auto list = user_workflows_for_update(path);
  if (!list.ok()) return std::move(list).take_error();
  for (Workflow& w : imported) merge_into(list.value(), std::move(w));
  if (Status written = workflows_to_toml(path, list.value()); !written.ok()) return std::move(written).take_error();
  return count;
}

std::optional<stdfs::path> resource_target(const stdfs::path& project_root, std::string_view resource_path) {
  if (is_rooted(resource_path)) return std::nullopt;
  stdfs::path relative;
  for (std::string_view part : components(resource_path)) {
    if (part == "..") return std::nullopt;
    if (part.empty() || part == ".") continue;
    if (is_reserved_component(part)) return std::nullopt;
    relative /= stdfs::path(std::string(part));
  }
  if (relative.empty()) return std::nullopt;

  // Where the file would really land, symbolic links followed.
  std::error_code ec;
  const stdfs::path root = stdfs::weakly_canonical(project_root, ec);
  if (ec) return std::nullopt;
  const stdfs::path target = stdfs::weakly_canonical(root / relative, ec);
  if (ec) return std::nullopt;
  const stdfs::path inside = target.lexically_relative(root);
  if (inside.empty() || inside == ".") return std::nullopt;
  auto first = inside.begin();
  if (*first == "..") return std::nullopt;
  for (const stdfs::path& part : inside) {
    if (is_reserved_component(part.string())) return std::nullopt;
  }
  if (inside == stdfs::path(kProjectConfigFile)) return std::nullopt;
  return target;
}

Result<std::vector<std::string>> write_workflow_resources(const stdfs::path& project_root,
                                                          const std::vector<WorkflowResource>& resources) {
  std::vector<std::string> written;
  for (const WorkflowResource& res : resources) {
    std::optional<stdfs::path> target = resource_target(project_root, res.path);
    if (!target) continue;
    if (Status made = fs::create_dirs(target->parent_path()); !made.ok()) return std::move(made).take_error();
    if (Status saved = fs::write_file_atomic(*target, res.contents); !saved.ok()) {
      return std::move(saved).take_error();
    }
    written.push_back(res.path);
  }
  return written;
}

std::string fill_workflow_prompt(const Workflow& workflow, const std::map<std::string, std::string>& values) {
  std::string text = workflow.prompt;
  for (const auto& [name, value] : values) {
    const std::string placeholder = "{" + name + "}";
    std::string next;
    std::size_t from = 0;
    for (std::size_t at; (at = text.find(placeholder, from)) != std::string::npos; from = at + placeholder.size()) {
      next.append(text, from, at - from);
      next += value;
    }
    next.append(text, from, std::string::npos);
    text = std::move(next);
  }
  return text;
}

}  // namespace orvek::workflows
