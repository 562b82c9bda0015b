#pragma once
// The tools a run offers its model: chosen by the run's mode, and cut down
// to a few essentials when the model's context window is small.
#include <cstdint>
#include <vector>

#include "protocol/agent_mode.hpp"
#include "protocol/tool_definition.hpp"

namespace orvek::tools {

// Context windows below this many tokens get the reduced set.
inline constexpr std::uint64_t kSmallContextTokens = 32768;

// The mode's choice from the three catalogues, in catalogue order: Ziru all
// core tools then Google; Work its list then Google; Motion its list then
// all Motion tools; Chat seven reading tools only.
std::vector<ToolDefinition> select_tools_for_mode(agent::AgentMode mode, const std::vector<ToolDefinition>& core,
                                                  const std::vector<ToolDefinition>& google,
                                                  const std::vector<ToolDefinition>& motion);

// Keeps only the small-context essentials when `context_window` is below
// the threshold; the set unchanged otherwise, or when none of them is in it.
std::vector<ToolDefinition> reduce_for_context(std::vector<ToolDefinition> set, std::uint64_t context_window);

// The catalogues' choice for the mode, without the tools this build cannot
// run yet (they would only answer "unknown tool").
std::vector<ToolDefinition> tools_for_mode(agent::AgentMode mode);

// tools_for_mode, reduced for a small context window.
std::vector<ToolDefinition> tools_for_context(agent::AgentMode mode, std::uint64_t context_window);

}  // namespace orvek::tools
