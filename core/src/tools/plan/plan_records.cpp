// The run loop's own tools: offered like any other, carried out by the loop
// itself (no handler here).
#include "tools/tool_families.hpp"
#include "tools/tool_schema.hpp"

namespace orvek::tools {

using namespace schema;
using protocol::ToolSet;

// Neither record sets .run; loop_role tells the loop which of its own actions a call stands for.
// The platform words go unused because neither description mentions the system.
void register_plan_tools(protocol::ToolRegistry& registry, const platform::OsWords&) {
  // `steps` is required and `goal` is not; each step needs both a title and a status. Marking step
  // one done and step two active therefore means sending both steps and any later ones again,
  // since a list with only the changed step would drop the rest.
  registry.add(
      {.definition = definition(
           "update_plan",
           "Create or update your task plan — the checklist you work through. Call this FIRST for any non-trivial "
           "task to break the goal into concrete steps, then call it again as you go to mark a step \"done\" and set "
           "the next one \"active\". Pass the FULL list each time (it replaces the plan). The plan is shown to the "
           "user live.",
           params({{"goal", string_prop("A short restatement of the goal.")},
                   {"steps", array_prop(object_prop(
                                 {{"title", string_prop()}, {"status", enum_prop({"todo", "active", "done"})}},
                                 {"title", "status"}))}},
                  {"steps"})),
       .place = protocol::in_core(1),
       .sets = ToolSet::Ziru | ToolSet::Work | ToolSet::Motion | ToolSet::SmallContext,
       .label = protocol::fixed_label("≡ Updating the plan"),
       .loop_role = protocol::LoopRole::Plan,
       .observation = true});
  // Left out of the SmallContext set that update_plan belongs to, and not marked as an
  // observation. `task` is the one argument, and the label shows it after "Delegating: ".
  registry.add(
      {.definition = definition(
           "spawn_subagent",
           "Delegate a focused, self-contained sub-task to a fresh sub-agent with its own clean context (it can "
           "read/search/write/run/verify on the same project). Use it to isolate a big chunk of work — e.g. "
           "\"implement and test the auth module\" — so your own context stays lean. Returns the sub-agent's result "
           "summary. Sub-agents cannot spawn sub-agents.",
           params({{"task", string_prop()}}, {"task"})),
       .place = protocol::in_core(3),
       .sets = ToolSet::Ziru | ToolSet::Work | ToolSet::Motion,
       .label = protocol::arg_label("🤝 Delegating: ", "task"),
       .loop_role = protocol::LoopRole::Subagent});
}

}  // namespace orvek::tools
