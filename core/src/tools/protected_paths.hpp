#pragma once
// The places inside a project that writing tools leave alone, and the one
// file whose writing is asked about. A changed file in `.git` (its config,
// its hooks) makes the next git command run a program, and so does a folder
// made to look like a repository; the state folder holds the system's own
// records; the project configuration names the commands that `verify` runs
// and the tools the policy denies.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orvek::tools {

// Why a write to `resolved` (a path accepted by `resolve_project_path`) is
// refused, without "error: "; none when it may be written: inside `.git` or
// the state folder, or where a folder would hold HEAD, objects and refs
// together (what git takes for a repository). Looks at the path as written
// and at where it really lands (links followed).
std::optional<std::string> protected_write_refusal(const std::filesystem::path& root,
                                                   const std::filesystem::path& resolved);

// Whether a write to the path text (as a tool call gives it) lands on the
// project's configuration file, "orvek-ziru.toml" or ".orvek-ziru.toml" in
// the project root, links followed.
bool writes_project_config(const std::filesystem::path& root, std::string_view path);
// The same for a path already accepted by `resolve_project_path`.
bool lands_on_project_config(const std::filesystem::path& root, const std::filesystem::path& resolved);

}  // namespace orvek::tools
