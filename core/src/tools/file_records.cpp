// The records of the file tools: reading, writing and editing files, listing
// folders, searching, naming the linked repositories and opening a file.
#include "tools/file_tools.hpp"
#include "tools/protected_paths.hpp"
#include "tools/registry.hpp"
#include "tools/search_tool.hpp"
#include "tools/tool_args.hpp"
#include "tools/tool_families.hpp"

namespace orvek::tools {

using protocol::Approval;
using protocol::ToolContext;
using protocol::ToolSet;

namespace {

// Lets the reading tools reach the files attached to the request. write_file and edit_file are
// called without it.
ReadScope scope_of(const ToolContext& c) { return ReadScope{c.attached_files}; }

// A write that changes the project configuration can change what `verify`
// runs, so it is asked about like a command.
Approval write_approval(const std::filesystem::path& root, const JsonValue& input) {
  // Judged by `path` alone, not by the content, so even a write that would leave the configuration
  // as it was is asked about.
  return writes_project_config(root, string_arg(input, "path")) ? Approval::AskRegardless : Approval::None;
}

std::string search_label(const JsonValue& input) {
  std::string label = "🔎 Searching \"" + string_arg(input, "query") + "\"";
  const std::string repo = string_arg(input, "repo");
  if (!repo.empty()) label += " in " + repo;
  return label;
}

}  // namespace

// The order of the calls matters beyond this function: executor_tool_names lists the tools in the
// order they were registered.
void register_file_tools(protocol::ToolRegistry& registry) {
  // Despite its name this leaves out Chat and SmallContext; records meant for those add them.
  const auto everywhere = ToolSet::Ziru | ToolSet::Work | ToolSet::Motion;
  registry.add({.definition = catalogue_definition("read_file"),
                .sets = everywhere | ToolSet::Chat | ToolSet::SmallContext,
                .run = [](const ToolContext& c) { return read_file_tool(c.root, c.input, scope_of(c)); },
                .label = protocol::arg_label("📖 Reading ", "path"),
                .observation = true});
  // Not offered in Chat, and not marked as an observation, since it changes the project.
  registry.add({.definition = catalogue_definition("write_file"),
                .sets = everywhere | ToolSet::SmallContext,
                .run = [](const ToolContext& c) { return write_file_tool(c.root, c.input); },
                .approval = write_approval,
                .label = protocol::arg_label("✍ Writing ", "path")});
  // Shares write_file's approval rule, because an edit can change the configuration just as a full
  // write can.
  registry.add({.definition = catalogue_definition("edit_file"),
                .sets = everywhere | ToolSet::SmallContext,
                .run = [](const ToolContext& c) { return edit_file_tool(c.root, c.input); },
                .approval = write_approval,
                .label = protocol::arg_label("✏ Editing ", "path")});
  registry.add({.definition = catalogue_definition("list_dir"),
                .sets = everywhere | ToolSet::Chat | ToolSet::SmallContext,
                .run = [](const ToolContext& c) { return list_dir_tool(c.root, c.input, scope_of(c)); },
                .label = protocol::arg_label("📁 Listing ", "path"),
                .observation = true});
  registry.add({.definition = catalogue_definition("search"),
                .sets = everywhere | ToolSet::Chat | ToolSet::SmallContext,
                .run = [](const ToolContext& c) { return search_tool(c.root, c.input, scope_of(c)); },
                .label = search_label,
                .observation = true});
  // Takes no arguments, so the handler passes the root alone and the label is fixed. `only` makes
  // a set out of a single entry, where the other records join several with `|`.
  registry.add({.definition = catalogue_definition("list_repos"),
                .sets = protocol::only(ToolSet::Ziru),
                .run = [](const ToolContext& c) { return list_repos_tool(c.root); },
                .label = protocol::fixed_label("🗂 Listing repositories"),
                .observation = true});
  // Gets the read scope like read_file, so attached files can be opened too, but is not offered in
  // Chat or SmallContext.
  registry.add({.definition = catalogue_definition("open_file"),
                .sets = everywhere,
                .run = [](const ToolContext& c) { return open_file_tool(c.root, c.input, scope_of(c)); },
                .label = protocol::arg_label("🖥 Opening ", "path"),
                .observation = true});
}

}  // namespace orvek::tools
