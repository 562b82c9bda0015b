#include "tools/registry.hpp"

#include "tools/tool_families.hpp"

namespace orvek::tools {

// Each family registers its tools here, once. A family keeps its records,
// with their definitions, beside its handlers in its own folder
// (tools/<family>/), in one `register_<family>_tools` function that adds one
// record per tool:
//
//   registry.add({.definition = definition("read_doc", "Read a real document's text: …",
//                                          params({{"path", string_prop()}}, {"path"})),
//                 .place = protocol::in_core(5),
//                 .sets = ToolSet::Ziru | ToolSet::Work | ToolSet::Motion | ToolSet::Chat,
//                 .run = [](const protocol::ToolContext& c) { return read_doc_tool(c.root, c.input); },
//                 .label = protocol::arg_label("📄 Reading document ", "path"),
//                 .observation = true});
//
// A new tool of a family touches nothing outside it; a new family adds one
// call below. Registration is explicit rather than done by static
// initialisers, which the linker drops from a static library when nothing
// else refers to their file.
void register_all(protocol::ToolRegistry& registry, const platform::OsWords& words) {
  register_plan_tools(registry, words);
  register_file_tools(registry, words);
  register_command_tools(registry, words);
  register_web_tools(registry, words);
  register_project_tools(registry, words);
  register_document_tools(registry, words);
  register_research_tools(registry, words);
  register_motion_tools(registry, words);
  register_connector_tools(registry, words);
}

protocol::ToolRegistry build_registry(const platform::OsWords& words) {
  protocol::ToolRegistry registry;
  register_all(registry, words);
  return registry;
}

const protocol::ToolRegistry& tool_registry() {
  static const protocol::ToolRegistry registry = build_registry(platform::os_words());
  return registry;
}

const protocol::ToolRecord* find_tool(std::string_view name) { return tool_registry().find(name); }

std::string call_label(const protocol::ToolRegistry& registry, const protocol::ToolCall& call) {
  if (const protocol::ToolRecord* record = registry.find(call.name)) {
    return record->label ? record->label(call.input) : call.name;
  }
  return call.name;
}

}  // namespace orvek::tools
