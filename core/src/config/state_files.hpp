#pragma once
// The records kept in a project's state folder, written, appended to and
// removed beneath the project root: the state folder and every name in it
// are walked without following a link out, and a record's own name is never
// followed at all (a link a repository committed there is replaced or
// removed itself).
#include <filesystem>
#include <optional>
#include <string_view>

#include "base/result.hpp"

namespace orvek::config {

// `name` is a path below the state folder, such as "plan.json" or
// "sessions/abc.json". The folders on the way are made when missing.

// Replaces the record whole, atomically; with `mode` the file ends with
// exactly those bits, otherwise an existing record keeps its own.
Status write_state_file(const std::filesystem::path& project_root, const std::filesystem::path& name,
                        std::string_view data, std::optional<unsigned> mode = std::nullopt);

// Adds to the end of the record, made when missing; with `mode` it then has
// exactly those bits, otherwise a new one gets 0644 less the umask. A link
// as the record is refused, not followed.
Status append_state_file(const std::filesystem::path& project_root, const std::filesystem::path& name,
                         std::string_view data, std::optional<unsigned> mode = std::nullopt);

// Removes the record (a link as itself); a missing record is fine.
Status remove_state_file(const std::filesystem::path& project_root, const std::filesystem::path& name);

}  // namespace orvek::config
