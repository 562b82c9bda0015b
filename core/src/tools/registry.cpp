#include "tools/registry.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "tools/catalog.hpp"
#include "tools/tool_families.hpp"

namespace orvek::tools {

namespace {

const std::vector<ToolDefinition>& catalogue() {
  static const std::vector<ToolDefinition> all = [] {
    std::vector<ToolDefinition> list = core_tool_definitions();
    for (auto& tool : google_tool_list()) list.push_back(std::move(tool));
    for (auto& tool : motion_tool_definitions()) list.push_back(std::move(tool));
    return list;
  }();
  return all;
}

}  // namespace

// Each family registers its tools here, once. A new family writes its own
// `register_<family>_tools(protocol::ToolRegistry&)` in its own folder,
// adding one record per tool:
//
//   registry.add({.definition = catalogue_definition("read_doc"),
//                 .sets = ToolSet::Ziru | ToolSet::Work | ToolSet::Motion | ToolSet::Chat,
//                 .run = [](const protocol::ToolContext& c) { return read_doc_tool(c.root, c.input); },
//                 .label = protocol::arg_label("📄 Reading document ", "path"),
//                 .observation = true});
//
// and adds one call below. Registration is explicit rather than done by
// static initialisers, which the linker drops from a static library when
// nothing else refers to their file.
void register_all(protocol::ToolRegistry& registry) {
  register_plan_tools(registry);
  register_file_tools(registry);
  register_command_tools(registry);
  register_web_tools(registry);
  register_project_tools(registry);
  register_document_tools(registry);
  register_research_tools(registry);
  register_motion_tools(registry);
  register_connector_tools(registry);
}

const protocol::ToolRegistry& tool_registry() {
  static const protocol::ToolRegistry registry = [] {
    protocol::ToolRegistry r;
    register_all(r);
    return r;
  }();
  return registry;
}

const protocol::ToolRecord* find_tool(std::string_view name) { return tool_registry().find(name); }

ToolDefinition catalogue_definition(std::string_view name) {
  for (const auto& tool : catalogue()) {
    if (tool.name == name) return tool;
  }
  return ToolDefinition{std::string(name), {}, Json::object()};
}

std::size_t catalogue_position(std::string_view name) {
  const auto& list = catalogue();
  const auto it = std::find_if(list.begin(), list.end(), [&](const ToolDefinition& t) { return t.name == name; });
  return static_cast<std::size_t>(it - list.begin());
}

}  // namespace orvek::tools
