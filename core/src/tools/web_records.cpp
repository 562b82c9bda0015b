// The records of the web tools.
#include "tools/registry.hpp"
#include "tools/tool_families.hpp"
#include "tools/web_tools.hpp"

namespace orvek::tools {

using protocol::ToolContext;
using protocol::ToolSet;

namespace {

// Only the cancel flag comes from the call; the time limits keep the defaults of WebToolOptions,
// such as 30 seconds for a fetch. The options hold a pointer to the flag inside the context, so
// they must not be used after the context is gone.
WebToolOptions web_options(const ToolContext& c) {
  WebToolOptions o;
  o.cancel = &c.cancel;
  return o;
}

}  // namespace

// Each record pairs a catalogue definition with a small lambda that unpacks the context and calls
// the handler of the same name. The handlers that fetch or check a page also get the project root,
// because they record the address as a source.
void register_web_tools(protocol::ToolRegistry& registry) {
  // Despite its name this set leaves out Chat, so a tool meant for chat has to add it, as http_get
  // and web_search do.
  const auto everywhere = ToolSet::Ziru | ToolSet::Work | ToolSet::Motion;
  registry.add({.definition = catalogue_definition("http_get"),
                .sets = everywhere | ToolSet::Chat,
                .run = [](const ToolContext& c) { return http_get(c.root, c.input, web_options(c)); },
                .label = protocol::arg_label("🌐 Fetching ", "url"),
                .observation = true});
  registry.add({.definition = catalogue_definition("web_search"),
                .sets = everywhere | ToolSet::Chat,
                .run = [](const ToolContext& c) { return web_search(c.input, web_options(c)); },
                .label = protocol::arg_label("🔍 Searching the web: \"", "query", "\""),
                .observation = true});
  // The sets are spelled out here because this tool is offered in Chat but not in Motion.
  registry.add({.definition = catalogue_definition("check_page"),
                .sets = ToolSet::Ziru | ToolSet::Work | ToolSet::Chat,
                .run = [](const ToolContext& c) { return check_page(c.root, c.input, web_options(c)); },
                .label = protocol::arg_label("🧪 Checking page ", "url"),
                .observation = true});
  // open_url takes no options, so a cancelled call does not reach it through this record.
  registry.add({.definition = catalogue_definition("open_url"),
                .sets = everywhere,
                .run = [](const ToolContext& c) { return open_url(c.input); },
                .label = protocol::arg_label("🖥 Opening ", "url"),
                .observation = true,
                .echo_output = true});
  registry.add({.definition = catalogue_definition("http_check"),
                .sets = protocol::only(ToolSet::Ziru),
                .run = [](const ToolContext& c) { return http_check(c.input, web_options(c)); },
                .label = protocol::arg_label("🩺 Checking ", "url"),
                .observation = true,
                .echo_output = true});
}

}  // namespace orvek::tools
