#pragma once
// The command policy: which tool calls are refused before they run.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "protocol/conversation.hpp"

namespace orvek::config {

// The twelve built-in denied command patterns, in their order (a new list each time).
std::vector<std::string> default_denied_patterns();

struct Policy {
  std::vector<std::string> denied_tools;
  std::vector<std::string> denied_patterns = default_denied_patterns();
  // Set when the project's configuration file could not be read while it was
  // there: the project's own additions are unknown, so every call is refused
  // rather than run without them. Never stored in the settings file.
  std::optional<std::string> locked_reason;
  bool operator==(const Policy&) const = default;
};

// The settings' policy extended by a project's lists. Tool names already
// present (ASCII case ignored) and patterns already present (byte for byte)
// are not appended again.
Policy merge_policy(const Policy& settings_policy, const std::vector<std::string>& project_tools,
                    const std::vector<std::string>& project_patterns);

// The effective policy together with what went wrong with the project file.
struct EffectivePolicy {
  Policy policy;
  // "<path>: <reason>" when the project's configuration file is invalid.
  std::optional<std::string> config_error;
};

// The policy in force for runs in `project_root`: the settings' policy plus
// the project file's `policy` table. An invalid project file does not drop
// the project's additions: its `policy` table is still taken when it can be
// read on its own, and when it cannot, the policy refuses every call.
EffectivePolicy effective_policy_checked(const std::filesystem::path& project_root, const Policy& settings_policy);
Policy effective_policy(const std::filesystem::path& project_root, const Policy& settings_policy);

// Absent when the call may go on, otherwise the refusal text.
std::optional<std::string> check_tool_policy(const Policy& policy, const protocol::ToolCall& call);

}  // namespace orvek::config
