#pragma once
// The new-project scaffold: a folder with starter files and an empty git
// repository.
#include <filesystem>
#include <optional>
#include <string_view>

#include "base/result.hpp"
#include "files/explorer.hpp"

namespace orvek::host {

struct CreatedProject {
  std::filesystem::path folder;
  bool git_initialized = false;
};

struct CreateProjectResult {
  std::optional<CreatedProject> project;
  files::FileOpError error;  // InvalidInput, AlreadyExists or System
  bool ok() const { return project.has_value(); }
};

// The starter files' texts.
extern const std::string_view kProjectConfigTemplate;
std::string readme_template(std::string_view project_name);
extern const std::string_view kProjectGitignore;

CreateProjectResult create_project(const std::filesystem::path& parent, std::string_view name);

// Writes the file only when nothing exists at the path; an existing entry is
// left untouched and counts as success.
Status write_if_absent(const std::filesystem::path& path, std::string_view content);

// Whether `git init --quiet` succeeded in the folder.
bool git_init(const std::filesystem::path& folder);

}  // namespace orvek::host
