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
#include <vector>

#include "base/json.hpp"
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

}  // namespace orvek::tools
