// The records of the project-knowledge tools: code navigation, verification
// and the project memory.
#include "base/utf8.hpp"
#include "intel/codenav.hpp"
#include "tools/nav_tools.hpp"
#include "protocol/output_cap.hpp"
#include "tools/registry.hpp"
#include "tools/tool_args.hpp"
#include "tools/tool_families.hpp"

namespace orvek::tools {

using protocol::Approval;
using protocol::ToolContext;
using protocol::ToolSet;

namespace {

// Shows the note in the progress line, at most 72 characters of it plus an ellipsis when more
// follows: a note of 73 characters loses one, a note of 72 loses none. A note that is blank after
// trimming is not quoted at all.
std::string remember_label(const JsonValue& input) {
  // Owns the text that `trimmed` points into, so it has to live to the end of the function.
  const std::string note = string_arg(input, "note");
  const std::string_view trimmed = utf8::trim(note);
  if (trimmed.empty()) return "🧠 Remembering a project fact";
  std::string shown(utf8::take_chars(trimmed, 72));
  // Compares the full trimmed length, not that of `shown`, which is already cut to 72 and could
  // not tell whether anything was dropped.
  if (utf8::char_count(trimmed) > 72) shown += "…";
  return "🧠 Remembering: " + shown;
}

}  // namespace

// Each definition is looked up by tool name, so the name must match its catalogue entry, and the
// argument keys read by handlers and labels must match that entry's parameters. Code navigation is
// for the Ziru set alone; verify and remember widen theirs.
void register_project_tools(protocol::ToolRegistry& registry) {
  const auto ziru = protocol::only(ToolSet::Ziru);
  registry.add({.definition = catalogue_definition("definition"),
                .sets = ziru,
                .run =
                    [](const ToolContext& c) {
                      // Read once so that the search and the answer built from its result speak of
                      // the same name; the cap is applied last, to the whole text.
                      const std::string name = string_arg(c.input, "name");
                      return truncate_tool_output(
                          intel::definition_answer(name, intel::find_definitions(c.root, name)));
                    },
                .label = protocol::arg_label("📍 Finding definition of ", "name"),
                .observation = true});
  registry.add({.definition = catalogue_definition("references"),
                .sets = ziru,
                .run =
                    [](const ToolContext& c) {
                      const std::string name = string_arg(c.input, "name");
                      return truncate_tool_output(
                          intel::references_answer(name, intel::find_references(c.root, name, 200)));
                    },
                .label = protocol::arg_label("🔗 Finding references to ", "name"),
                .observation = true});
  registry.add({.definition = catalogue_definition("outline"),
                .sets = ziru,
                .run =
                    [](const ToolContext& c) {
                      // Outlining a file follows the same order: look up, word the answer, then
                      // cap it.
                      const std::string path = string_arg(c.input, "path");
                      return truncate_tool_output(intel::outline_answer(path, intel::outline_file(c.root, path)));
                    },
                .label = protocol::arg_label("🧭 Outlining ", "path"),
                .observation = true});
  registry.add({.definition = catalogue_definition("rename_symbol"),
                .sets = ziru,
                .run =
                    [](const ToolContext& c) {
                      // The order matters: old comes first, new second, and both have the same
                      // type, so the compiler would not catch a swap.
                      return intel::rename_symbol_answer(c.root, string_arg(c.input, "old"),
                                                         string_arg(c.input, "new"));
                    },
                .label = [](const JsonValue& input) {
                  return "✒ Renaming " + string_arg(input, "old") + " → " + string_arg(input, "new");
                }});
  // verify runs the project's own commands (tests, builds, the configured
  // steps), so it asks like run_command, even with the switch off.
  registry.add({.definition = catalogue_definition("verify"),
                .sets = ToolSet::Ziru | ToolSet::SmallContext,
                .run = [](const ToolContext& c) { return verify_tool(c.root, c.cancel); },
                .approval = protocol::always(Approval::AskRegardless),
                .label = protocol::fixed_label("✅ Verifying"),
                .echo_output = true});
  // Runs through remember_tool, which takes `note` and `category` out of the input itself.
  registry.add({.definition = catalogue_definition("remember"),
                .sets = ToolSet::Ziru | ToolSet::Work | ToolSet::Motion,
                .run = [](const ToolContext& c) { return remember_tool(c.root, c.input); },
                .label = remember_label,
                .observation = true});
}

}  // namespace orvek::tools
