#pragma once
// What the workflows screen does with workflows: list them, store and remove
// the user's own, import a shared file, write a workflow's starter files into
// the project and fill in its prompt.
#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "workflows/workflows.hpp"
#include "base/result.hpp"

namespace orvek::workflows {

// The default file name offered when exporting the user's workflows.
inline constexpr const char* kWorkflowExportFileName = "orvek-code-workflows.toml";

// The built-ins not hidden by a user workflow of the same id, then every
// workflow of the user's file in file order. Never fails.
std::vector<Workflow> list_workflows();
// The same over the user's workflows as already read.
std::vector<Workflow> list_workflows(std::vector<Workflow> user);

// The user's own workflows only (never the built-ins).
std::vector<Workflow> load_user_workflows();

bool is_builtin_workflow(std::string_view id);

// Replaces the first user workflow with the same id in place, or appends.
// A user file that exists but cannot be read is moved aside first.
Status save_workflow(const Workflow& workflow);

// Removes every user workflow with `id` and rewrites the file (creating it
// when missing).
Status delete_workflow(std::string_view id);

// Merges the workflows of a shared file into the user's file; returns how
// many it read (0, writing nothing, when it holds none or cannot be read).
Result<std::size_t> import_workflows(const std::filesystem::path& shared_file);
// The same merge of workflows already read: each replaces the user's
// workflow of its id in place, or else is appended (a later one of the same
// id replacing an earlier); the file is written once. Returns how many were
// given (0, writing nothing, for none).
Result<std::size_t> import_workflow_list(std::vector<Workflow> imported);

// Where a starter file lands, by the rule every writing tool follows
// (tools/write_gate.hpp); none when that rule refuses it (rooted, climbing
// with "..", leaving the project through a link, inside ".git" or the state
// folder, or giving a folder the shape of a git repository).
struct ResourceTarget {
  std::filesystem::path path;   // where it is written, links inside the project followed
  bool project_config = false;  // the project configuration: the user is asked first
  std::filesystem::path named;  // the path as resolved below the project root, written beneath it
};
std::optional<ResourceTarget> resource_target(const std::filesystem::path& project_root,
                                              std::string_view resource_path);

// The paths, as given, of the resources that would write the project
// configuration ("orvek-ziru.toml" or ".orvek-ziru.toml"): what to ask about.
std::vector<std::string> resources_touching_project_config(const std::filesystem::path& project_root,
                                                           const std::vector<WorkflowResource>& resources);

// Writes each acceptable resource into the project (overwriting), skipping
// the rest, and the project configuration only when the user agreed to it;
// returns the written paths as given. Stops at the first failure.
Result<std::vector<std::string>> write_workflow_resources(const std::filesystem::path& project_root,
                                                          const std::vector<WorkflowResource>& resources,
                                                          bool project_config_agreed = false);

// The prompt with each "{name}" replaced by its value, names taken in byte
// order, each step working on the result of the one before.
std::string fill_workflow_prompt(const Workflow& workflow, const std::map<std::string, std::string>& values);

}  // namespace orvek::workflows
