// The records of the document tools: reading and checking documents, and
// writing Word, PDF, Excel and PowerPoint files.
#include "documents/doc_tools.hpp"
#include "tools/document_writes.hpp"
#include "tools/protected_paths.hpp"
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

// Writing over the project configuration changes what `verify` runs, so it
// is asked about as it is for write_file.
protocol::Approval document_write_approval(const std::filesystem::path& root, const JsonValue& input) {
  return writes_project_config(root, string_arg(input, "path")) ? protocol::Approval::AskRegardless : protocol::Approval::None;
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
  registry.add({.definition = catalogue_definition("write_doc"),
                .sets = ToolSet::Ziru | ToolSet::Work,
                .run = [](const ToolContext& c) { return write_doc_tool(c.root, c.input, c.cancel); },
                .approval = document_write_approval,
                .label = protocol::arg_label("📝 Writing Word document ", "path")});
  registry.add({.definition = catalogue_definition("write_sheet"),
                .sets = ToolSet::Ziru | ToolSet::Work,
                .run = [](const ToolContext& c) { return write_sheet_tool(c.root, c.input); },
                .approval = document_write_approval,
                .label = protocol::arg_label("📊 Writing spreadsheet ", "path")});
  registry.add({.definition = catalogue_definition("write_deck"),
                .sets = ToolSet::Ziru | ToolSet::Work,
                .run = [](const ToolContext& c) { return write_deck_tool(c.root, c.input); },
                .approval = document_write_approval,
                .label = protocol::arg_label("📊 Building a deck: ", "path")});
}

}  // namespace orvek::tools
