/*
 * Works out which tool definitions a run offers its model. The mode is mapped to a set, the
 * registry's records are filtered by that set and by availability, sorted by place and copied out
 * as definitions. For a small context window the list is then filtered again, by looking each
 * definition up by name in the registry. The same registry should therefore serve both steps, as
 * it does in tools_for_context.
 */
#include "tools/tool_sets.hpp"

#include <algorithm>
#include <utility>

#include "tools/registry.hpp"

namespace orvek::tools {

using protocol::ToolSet;

ToolSet tool_set_of(protocol::AgentMode mode) {
  switch (mode) {
    case protocol::AgentMode::Work:
      return ToolSet::Work;
    case protocol::AgentMode::Motion:
      return ToolSet::Motion;
    case protocol::AgentMode::Chat:
      return ToolSet::Chat;
    case protocol::AgentMode::Ziru:
    default:
      return ToolSet::Ziru;
  }
}

std::vector<protocol::ToolDefinition> select_tools_for_mode(protocol::AgentMode mode, const protocol::ToolRegistry& registry) {
  const ToolSet set = tool_set_of(mode);
  std::vector<const protocol::ToolRecord*> chosen;
  for (const auto& record : registry.records()) {
    if (!protocol::in_set(record.sets, set)) continue;
    // A record without an `available` function is always offered; otherwise the function is asked
    // on each call, so the list can differ between runs.
    if (record.available && !record.available()) continue;
    // The pointers are used after the loop, so the registry must not change during this call. The
    // result holds copies and does not depend on it.
    chosen.push_back(&record);
  }
  // Stable: tools in no published list keep their registration order.
  std::stable_sort(chosen.begin(), chosen.end(), [](const auto* a, const auto* b) { return a->place < b->place; });
  std::vector<protocol::ToolDefinition> out;
  out.reserve(chosen.size());
  for (const auto* record : chosen) out.push_back(record->definition);
  return out;
}

std::vector<protocol::ToolDefinition> reduce_for_context(std::vector<protocol::ToolDefinition> set,
                                                         std::uint64_t context_window,
                                                         const protocol::ToolRegistry& registry) {
  // 32768 itself keeps the full set, 32767 is reduced, and so is 0.
  if (context_window >= kSmallContextTokens) return set;
  std::vector<protocol::ToolDefinition> reduced;
  for (const auto& tool : set) {
    const protocol::ToolRecord* record = registry.find(tool.name);
    // A tool whose name the registry does not know is dropped as well.
    if (record != nullptr && protocol::in_set(record->sets, ToolSet::SmallContext)) reduced.push_back(tool);
  }
  // A full list is preferred to leaving the model with no tools at all.
  if (reduced.empty()) return set;
  return reduced;
}

std::vector<protocol::ToolDefinition> reduce_for_context(std::vector<protocol::ToolDefinition> set, std::uint64_t context_window) {
  return reduce_for_context(std::move(set), context_window, tool_registry());
}

std::vector<protocol::ToolDefinition> tools_for_mode(protocol::AgentMode mode) {
  return select_tools_for_mode(mode, tool_registry());
}

std::vector<protocol::ToolDefinition> tools_for_context(protocol::AgentMode mode, std::uint64_t context_window) {
  return reduce_for_context(tools_for_mode(mode), context_window);
}

}  // namespace orvek::tools
