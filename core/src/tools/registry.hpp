#pragma once
// The program's tool registry: every family's records, assembled at one
// place (`register_all`) from explicit registration functions, so that no
// family depends on static initialisers that a static library can drop.
#include <string>
#include <string_view>

#include "platform/os_words.hpp"
#include "protocol/conversation.hpp"
#include "protocol/tool_definition.hpp"
#include "protocol/tool_record.hpp"

namespace orvek::tools {

// The records of every family, with this system's platform words in their
// descriptions, built by `register_all` on first use.
const protocol::ToolRegistry& tool_registry();

// Every family's records, with the given platform words (mail program,
// installer, OS name) in their descriptions.
protocol::ToolRegistry build_registry(const platform::OsWords& words);

// The one assembly point: calls each family's registration function.
void register_all(protocol::ToolRegistry& registry, const platform::OsWords& words);

// The record of a tool, or none for a name no family registered.
const protocol::ToolRecord* find_tool(std::string_view name);

// The one-line label of a call by its record: the record's label, else the
// name as sent (also for a name no record has).
std::string call_label(const protocol::ToolRegistry& registry, const protocol::ToolCall& call);

}  // namespace orvek::tools
