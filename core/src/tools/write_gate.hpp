#pragma once
// The one rule for every tool that changes project files. Each such tool's
// record names the files it will write (`ToolRecord::writes`) before it
// runs; this gate decides on them, the same way for every tool: a write into
// `.git` or the state folder, or one that would give a folder the shape of a
// git repository, is refused before the tool runs (tools/executor.hpp), and a
// write to the project configuration is asked about every time, whatever the
// user allowed for the run (tools/approval.hpp).
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "protocol/tool_record.hpp"

namespace orvek::tools {

struct WriteVerdict {
  std::optional<std::string> refusal;  // why the call may not run, without "error: "
  bool touches_project_config = false;  // asked about every time
};

// The verdict on the files a call of this record will write; an empty
// verdict for a record that writes none.
WriteVerdict judge_writes(const protocol::ToolRecord& record, const std::filesystem::path& root,
                          const JsonValue& input);

// The verdict on named targets: paths relative to the project root (as a
// call gives them) or absolute ones inside it. A path that does not resolve
// inside the project is left to the tool, which refuses it.
WriteVerdict judge_write_targets(const std::filesystem::path& root, const std::vector<std::filesystem::path>& targets);

// Writes a whole file that a person saves through the program (the desktop
// editor), under the rule the tools write by: `target` (absolute, or
// relative to the root) must lead, links followed, to a place inside the
// project that is not in `.git` or the state folder and would give no folder
// the shape of a repository; a link inside the project is written through to
// its file. A read-only file is left alone. The write is atomic and never
// leaves the root, whatever the folders turn into meanwhile. The error says
// why, without "error: ".
Status write_project_file(const std::filesystem::path& root, const std::filesystem::path& target,
                          std::string_view bytes);
// The same rule without writing: where such a write would go (the root
// joined with the target's path inside it), or why it may not.
Result<std::filesystem::path> project_file_write_target(const std::filesystem::path& root,
                                                        const std::filesystem::path& target);

}  // namespace orvek::tools
