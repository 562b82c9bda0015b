#pragma once
// Workflow records and the per-user workflows.toml (also the format of a
// shared export file): its reader and its fixed-layout writer.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace orvek::workflows {

struct WorkflowResource {
  std::string path;      // relative to the project folder
  std::string contents;  // the whole file text
  bool operator==(const WorkflowResource&) const = default;
};

struct Workflow {
  std::string id;  // matched by exact byte equality
  std::string name;
  std::string description;
  std::string prompt;               // may hold {param} placeholders and line breaks
  std::vector<std::string> params;  // names only, in display order
  std::vector<WorkflowResource> resources;
  bool operator==(const Workflow&) const = default;
};

struct WorkflowFile {
  std::vector<Workflow> workflows;
};

// config_dir()/orvek-ziru/workflows.toml
std::filesystem::path workflows_file_path();

// The most a workflows file may hold. A larger one is refused before any of
// it is read: a shared file of many thousands would otherwise hold the
// screen that lists them, and the memory, for as long as it takes.
inline constexpr std::uintmax_t kMaxWorkflowsFileBytes = 4u * 1024 * 1024;
inline constexpr const char* kWorkflowsFileTooLarge = "the file is larger than 4 MB, the most a workflows file may hold";

// The workflows of a file, in file order. Never fails: a missing or
// unreadable file, one past the size above, bad UTF-8, a TOML error, a
// missing key or a wrong type anywhere all give an empty list.
std::vector<Workflow> parse_workflows_toml(const std::filesystem::path& path);

// How a workflows file read: distinguishes a missing file from one that
// exists but does not hold a valid list, which a save must not destroy.
enum class WorkflowsFileState { Missing, Valid, Invalid };
struct WorkflowsRead {
  WorkflowsFileState state = WorkflowsFileState::Missing;
  std::vector<Workflow> workflows;  // empty unless Valid
  std::string problem;              // why an Invalid file is not usable
  bool unreadable = false;          // Invalid because it could not be read at all (a pipe, a device, no access)
};
WorkflowsRead read_workflows_file(const std::filesystem::path& path);

// Parses TOML text; an error value carries the parser's message.
Result<std::vector<Workflow>> parse_workflows_text(std::string_view text);

// The file text in the fixed layout.
std::string render_workflows_toml(const std::vector<Workflow>& workflows);

// One value as a TOML string in the first form that fits it.
std::string toml_string(std::string_view text);

// Writes the list to `path` (atomically), creating missing folders.
Status workflows_to_toml(const std::filesystem::path& path, const std::vector<Workflow>& workflows);

}  // namespace orvek::workflows
