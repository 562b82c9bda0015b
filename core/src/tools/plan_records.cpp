// The run loop's own tools: offered like any other, carried out by the loop
// itself (no handler here).
#include "tools/registry.hpp"
#include "tools/tool_families.hpp"

namespace orvek::tools {

using protocol::ToolSet;

void register_plan_tools(protocol::ToolRegistry& registry) {
  registry.add({.definition = catalogue_definition("update_plan"),
                .sets = ToolSet::Ziru | ToolSet::Work | ToolSet::Motion | ToolSet::SmallContext,
                .label = protocol::fixed_label("≡ Updating the plan"),
                .observation = true});
  registry.add({.definition = catalogue_definition("spawn_subagent"),
                .sets = ToolSet::Ziru | ToolSet::Work | ToolSet::Motion,
                .label = protocol::arg_label("🤝 Delegating: ", "task")});
}

}  // namespace orvek::tools
