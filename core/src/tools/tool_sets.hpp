#pragma once
// The tools a run offers its model: chosen by the run's mode from the tool
// records (each names the sets it belongs to), and cut down to a few
// essentials when the model's context window is small.
#include <cstdint>
#include <vector>

#include "protocol/agent_mode.hpp"
#include "protocol/tool_definition.hpp"
#include "protocol/tool_record.hpp"

namespace orvek::tools {

// Context windows below this many tokens get the reduced set.
inline constexpr std::uint64_t kSmallContextTokens = 32768;

// The set a mode's full tool list is drawn from; any value that is not one
// of the four counts as Ziru.
protocol::ToolSet tool_set_of(protocol::AgentMode mode);

// The definitions of the records in the mode's set that are available now,
// in catalogue order (core tools, then Google, then Motion, each by its
// record's place, then any others in registration order).
std::vector<protocol::ToolDefinition> select_tools_for_mode(protocol::AgentMode mode, const protocol::ToolRegistry& registry);

// Keeps only the small-context essentials of the registry when
// `context_window` is below the threshold; the set unchanged otherwise, or
// when none of them is in it.
std::vector<protocol::ToolDefinition> reduce_for_context(std::vector<protocol::ToolDefinition> set,
                                                         std::uint64_t context_window,
                                                         const protocol::ToolRegistry& registry);
std::vector<protocol::ToolDefinition> reduce_for_context(std::vector<protocol::ToolDefinition> set, std::uint64_t context_window);

// The mode's set from the program's registry.
std::vector<protocol::ToolDefinition> tools_for_mode(protocol::AgentMode mode);

// tools_for_mode, reduced for a small context window.
std::vector<protocol::ToolDefinition> tools_for_context(protocol::AgentMode mode, std::uint64_t context_window);

}  // namespace orvek::tools
