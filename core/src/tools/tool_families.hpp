#pragma once
// The registration function of each tool family. A family adds one record
// per tool (see protocol/tool_record.hpp) and is called once from
// `register_all` (tools/registry.cpp).
#include "protocol/tool_record.hpp"

namespace orvek::tools {

void register_plan_tools(protocol::ToolRegistry& registry);     // update_plan, spawn_subagent
void register_file_tools(protocol::ToolRegistry& registry);     // files, folders, search, opening
void register_command_tools(protocol::ToolRegistry& registry);  // git, commands, apps, installs
void register_web_tools(protocol::ToolRegistry& registry);      // fetching, searching and checking pages
void register_project_tools(protocol::ToolRegistry& registry);  // code navigation, verify, memory
void register_document_tools(protocol::ToolRegistry& registry); // reading and checking documents
void register_research_tools(protocol::ToolRegistry& registry); // the research notebook and cited reports
void register_motion_tools(protocol::ToolRegistry& registry);   // the video project
void register_connector_tools(protocol::ToolRegistry& registry);  // Google Drive, Gmail and the mail account

}  // namespace orvek::tools
