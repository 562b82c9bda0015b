#pragma once
// The registration function of each tool family. A family keeps its records
// and their definitions in its own folder (tools/<family>/), beside or
// calling its handlers, adds one record per tool (protocol/tool_record.hpp)
// and is called once from `register_all` (tools/registry.cpp). The platform
// words fill the descriptions that name the mail program, installer or OS.
#include "platform/os_words.hpp"
#include "protocol/tool_record.hpp"

namespace orvek::tools {

// update_plan and spawn_subagent, carried out by the run loop.
void register_plan_tools(protocol::ToolRegistry& registry, const platform::OsWords& words);
// Files, folders, search, opening.
void register_file_tools(protocol::ToolRegistry& registry, const platform::OsWords& words);
// git, commands, apps, installs.
void register_command_tools(protocol::ToolRegistry& registry, const platform::OsWords& words);
// Fetching, searching and checking pages.
void register_web_tools(protocol::ToolRegistry& registry, const platform::OsWords& words);
// Code navigation, verify, memory.
void register_project_tools(protocol::ToolRegistry& registry, const platform::OsWords& words);
// Reading and writing documents.
void register_document_tools(protocol::ToolRegistry& registry, const platform::OsWords& words);
// The research notebook and cited reports.
void register_research_tools(protocol::ToolRegistry& registry, const platform::OsWords& words);
// The video project.
void register_motion_tools(protocol::ToolRegistry& registry, const platform::OsWords& words);
// Google Drive, Gmail and the mail account.
void register_connector_tools(protocol::ToolRegistry& registry, const platform::OsWords& words);

}  // namespace orvek::tools
