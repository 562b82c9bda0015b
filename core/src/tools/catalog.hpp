#pragma once
// The published tool lists: the core list, the Motion list and the Google
// list, each in its fixed order, drawn from the families' records
// (tools/registry.hpp) and built afresh on every call.
#include <filesystem>
#include <vector>

#include "platform/os_words.hpp"
#include "protocol/tool_definition.hpp"

namespace orvek::tools {

// The 42 core tools. Platform words in the descriptions (mail program,
// installer, OS name) come from `words`; the default is the running system.
std::vector<protocol::ToolDefinition> core_tool_definitions();
std::vector<protocol::ToolDefinition> core_tool_definitions(const platform::OsWords& words);

// The 12 Motion tools.
std::vector<protocol::ToolDefinition> motion_tool_definitions();

// Whether a Google account is connected: `connections.json` exists in the
// system's own configuration folder (`config::app_config_dir()` unless one is
// given). Reads the disk on every call; never fails.
bool google_connected();
bool google_connected(const std::filesystem::path& config_folder);

// The six Google tools when an account is connected, else empty.
std::vector<protocol::ToolDefinition> google_tool_definitions();
std::vector<protocol::ToolDefinition> google_tool_definitions(const std::filesystem::path& config_folder);
// The six Google tools, without asking whether an account is connected.
std::vector<protocol::ToolDefinition> google_tool_list();

}  // namespace orvek::tools
