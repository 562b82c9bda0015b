// The records of the document reading tools.
#include "documents/doc_tools.hpp"
#include "tools/registry.hpp"
#include "tools/tool_args.hpp"
#include "tools/tool_families.hpp"
#include "tools/tool_paths.hpp"

namespace orvek::tools {

using protocol::ToolContext;
using protocol::ToolSet;

namespace {

// Documents are read under the same rule as read_file: the project, linked
// repositories and attached files, never the settings folder.
Result<std::filesystem::path> read_path_arg(const ToolContext& c) {
  return resolve_read_path(c.root, string_arg(c.input, "path"), ReadScope{c.attached_files});
}

}  // namespace

void register_document_tools(protocol::ToolRegistry& registry) {
  registry.add({.definition = catalogue_definition("read_doc"),
                .sets = ToolSet::Ziru | ToolSet::Work | ToolSet::Motion | ToolSet::Chat,
                .run = [](const ToolContext& c) { return documents::read_doc_answer(read_path_arg(c), c.cancel); },
                .label = protocol::arg_label("📄 Reading document ", "path"),
                .observation = true});
  registry.add({.definition = catalogue_definition("check_doc"),
                .sets = ToolSet::Ziru | ToolSet::Work,
                .run = [](const ToolContext& c) {
                  return documents::check_doc_answer(read_path_arg(c), c.input, c.cancel);
                },
                .label = protocol::arg_label("🧪 Checking document ", "path"),
                .observation = true});
}

}  // namespace orvek::tools
