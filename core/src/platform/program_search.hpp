#pragma once
// Finding programs by name.
#include <filesystem>
#include <optional>
#include <string_view>

namespace orvek::platform {

// The folder of the running program's executable, when it can be read.
std::optional<std::filesystem::path> own_executable_dir();

// Resolves a program name: a name with a slash is taken as a path; a bare name
// is looked for in our own executable's folder, then in each absolute PATH
// entry in order (empty and relative entries are skipped, so the current
// folder is never searched). Only regular executable files count.
std::optional<std::filesystem::path> find_program(std::string_view name);

// Whether find_program finds it.
bool program_exists(std::string_view name);

}  // namespace orvek::platform
