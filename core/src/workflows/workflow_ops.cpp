#include "workflows/workflow_ops.hpp"

#include <algorithm>
#include <cerrno>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "workflows/workflow_catalog.hpp"
#include "base/fs.hpp"
#include "platform/beneath.hpp"
#include "tools/tool_paths.hpp"
#include "tools/write_gate.hpp"

namespace orvek::workflows {

namespace {

namespace stdfs = std::filesystem;

// The user's workflows for a change that rewrites the file. A file that is
// there but does not read as a workflows list is moved aside first, so the
// rewrite never destroys what the user may still want to recover.
Result<std::vector<Workflow>> user_workflows_for_update(const stdfs::path& path) {
  WorkflowsRead read = read_workflows_file(path);
  if (read.state == WorkflowsFileState::Invalid) {
    if (auto moved = fs::move_aside(path, read.problem); !moved.ok()) return std::move(moved).take_error();
  }
  return std::move(read.workflows);
}

// Writes the user's file, unless it would grow past what a read takes: a
// file the next read refused would lose the user every workflow in it.
Status write_user_file(const stdfs::path& path, const std::vector<Workflow>& list) {
  const std::string text = render_workflows_toml(list);
  if (text.size() > kMaxWorkflowsFileBytes) {
    return make_error("your workflows would be larger than 4 MB, the most a workflows file may hold");
  }
  if (Status made = fs::create_dirs(path.parent_path()); !made.ok()) return made;
  return fs::write_file_atomic(path, text);
}

void merge_into(std::vector<Workflow>& list, Workflow workflow) {
  auto same = std::find_if(list.begin(), list.end(), [&](const Workflow& w) { return w.id == workflow.id; });
  if (same != list.end()) *same = std::move(workflow);
  else list.push_back(std::move(workflow));
}

}  // namespace

std::vector<Workflow> list_workflows() { return list_workflows(load_user_workflows()); }

std::vector<Workflow> list_workflows(std::vector<Workflow> user) {
  std::unordered_set<std::string_view> own;
  for (const Workflow& w : user) own.insert(w.id);
  std::vector<Workflow> list;
  for (Workflow& builtin : builtin_workflows()) {
    if (!own.contains(builtin.id)) list.push_back(std::move(builtin));
  }
  list.reserve(list.size() + user.size());
  for (Workflow& w : user) list.push_back(std::move(w));
  return list;
}

std::vector<Workflow> load_user_workflows() { return parse_workflows_toml(workflows_file_path()); }

bool is_builtin_workflow(std::string_view id) {
  // Asked once for every card listed: the ids are gathered once.
  static const std::vector<std::string> ids = [] {
    std::vector<std::string> out;
    for (const Workflow& w : builtin_workflows()) out.push_back(w.id);
    return out;
  }();
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

Status save_workflow(const Workflow& workflow) {
  const stdfs::path path = workflows_file_path();
  auto list = user_workflows_for_update(path);
  if (!list.ok()) return std::move(list).take_error();
  merge_into(list.value(), workflow);
  return write_user_file(path, list.value());
}

Status delete_workflow(std::string_view id) {
  const stdfs::path path = workflows_file_path();
  auto list = user_workflows_for_update(path);
  if (!list.ok()) return std::move(list).take_error();
  std::erase_if(list.value(), [&](const Workflow& w) { return w.id == id; });
  return workflows_to_toml(path, list.value());
}

Result<std::size_t> import_workflows(const stdfs::path& shared_file) {
  return import_workflow_list(parse_workflows_toml(shared_file));
}

Result<std::size_t> import_workflow_list(std::vector<Workflow> imported) {
  if (imported.empty()) return std::size_t{0};
  const std::size_t count = imported.size();
  const stdfs::path path = workflows_file_path();
  auto list = user_workflows_for_update(path);
  if (!list.ok()) return std::move(list).take_error();
  // By id, so a shared file of many thousands merges in one pass.
  std::vector<Workflow>& merged = list.value();
  std::unordered_map<std::string, std::size_t> place;
  for (std::size_t i = 0; i < merged.size(); ++i) place.emplace(merged[i].id, i);
  for (Workflow& w : imported) {
    auto [at, fresh] = place.emplace(w.id, merged.size());
    if (fresh) merged.push_back(std::move(w));
    else merged[at->second] = std::move(w);
  }
  if (Status written = write_user_file(path, merged); !written.ok()) return std::move(written).take_error();
  return count;
}

std::optional<ResourceTarget> resource_target(const stdfs::path& project_root, std::string_view resource_path) {
  // A starter file is written as a writing tool would write it: inside the
  // project, by the one write gate every tool's write goes through.
  auto resolved = tools::resolve_project_path(project_root, resource_path);
  if (!resolved.ok()) return std::nullopt;
  const tools::WriteVerdict verdict = tools::judge_write_targets(project_root, {resolved.value()});
  if (verdict.refusal) return std::nullopt;
  return ResourceTarget{tools::write_destination(resolved.value()), verdict.touches_project_config, resolved.value()};
}

std::vector<std::string> resources_touching_project_config(const stdfs::path& project_root,
                                                           const std::vector<WorkflowResource>& resources) {
  std::vector<std::string> out;
  for (const WorkflowResource& res : resources) {
    const std::optional<ResourceTarget> target = resource_target(project_root, res.path);
    if (target && target->project_config) out.push_back(res.path);
  }
  return out;
}

Result<std::vector<std::string>> write_workflow_resources(const stdfs::path& project_root,
                                                          const std::vector<WorkflowResource>& resources,
                                                          bool project_config_agreed) {
  std::vector<std::string> written;
  for (const WorkflowResource& res : resources) {
    // Judged as each is written, as the tools' calls are one after another:
    // the file before may be what makes this one refused.
    std::optional<ResourceTarget> target = resource_target(project_root, res.path);
    if (!target || (target->project_config && !project_config_agreed)) continue;
    // The write itself stays beneath the root, whatever the folders on the
    // way turned into since they were judged.
    if (const int err = platform::write_file_beneath(project_root, target->named.lexically_relative(project_root),
                                                     res.contents);
        err != 0) {
      return make_error("could not write " + res.path + ": " +
                        (err == EXDEV ? std::string("it leads outside the project through a symbolic link")
                                      : fs::os_error_text(err)));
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
