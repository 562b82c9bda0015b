#pragma once
// The program's tool registry: every family's records, assembled once at one
// place (`register_all`) from explicit registration functions, so that no
// family depends on static initialisers that a static library can drop.
#include <cstddef>
#include <string_view>

#include "protocol/tool_record.hpp"
#include "protocol/tool_definition.hpp"

namespace orvek::tools {

// The records of every family, built by `register_all` on first use.
const protocol::ToolRegistry& tool_registry();

// The one assembly point: calls each family's registration function.
void register_all(protocol::ToolRegistry& registry);

// The record of a tool, or none for a name no family registered.
const protocol::ToolRecord* find_tool(std::string_view name);

// The definition of a catalogued tool as this system offers it (its own
// platform words); a definition with the bare name for any other name.
ToolDefinition catalogue_definition(std::string_view name);

// A tool's place in the catalogue order (the core list, then the Google
// tools, then the Motion tools); names outside the catalogue come after.
std::size_t catalogue_position(std::string_view name);

}  // namespace orvek::tools
