// The file tools: reading, writing and editing files, listing folders,
// searching, naming the linked repositories and opening a file.
#include "tools/file_tools.hpp"
#include "tools/search_tool.hpp"
#include "tools/tool_args.hpp"
#include "tools/tool_families.hpp"
#include "tools/tool_schema.hpp"

namespace orvek::tools {

using namespace schema;
using protocol::ToolContext;
using protocol::ToolSet;

namespace {

// Passes the files attached to the call on to the tools that read: read_file, list_dir, search and
// open_file. The write and edit tools take no scope, so an attachment gives them nothing more to
// write to.
ReadScope scope_of(const ToolContext& c) { return ReadScope{c.attached_files}; }

// Needs its own function because it joins two arguments, where arg_label takes one. Query "foo"
// with repo "api" gives: Searching "foo" in api. An empty repo leaves the ending off, and a
// sub-path is not shown.
std::string search_label(const JsonValue& input) {
  std::string label = "🔎 Searching \"" + string_arg(input, "query") + "\"";
  const std::string repo = string_arg(input, "repo");
  if (!repo.empty()) label += " in " + repo;
  return label;
}

}  // namespace

// Each record's lambda captures nothing and takes the root and the input from the context it is
// given, so the records can outlive this call.
void register_file_tools(protocol::ToolRegistry& registry, const platform::OsWords&) {
  // The base that the records widen: the reading tools add Chat and SmallContext, the two that
  // write files add SmallContext alone, open_file adds nothing. list_repos does not use it.
  const auto everywhere = ToolSet::Ziru | ToolSet::Work | ToolSet::Motion;
  registry.add(
      {.definition = definition("read_file",
                                "Read a UTF-8 text file from the user's computer. Accepts an absolute path or a path "
                                "relative to the project root.",
                                params({{"path", string_prop()}}, {"path"})),
       .place = protocol::in_core(4),
       .sets = everywhere | ToolSet::Chat | ToolSet::SmallContext,
       .run = [](const ToolContext& c) { return read_file_tool(c.root, c.input, scope_of(c)); },
       .label = protocol::arg_label("📖 Reading ", "path"),
       .observation = true});
  // The writes entry must name the same argument that write_file_tool reads as its target, here
  // "path"; rename one and the other has to follow.
  registry.add({.definition = definition(
                    "write_file",
                    "Create or overwrite a file inside the project with the given contents. The path is relative "
                    "to the project root; `..` and absolute paths are refused.",
                    params({{"path", string_prop()}, {"contents", string_prop()}}, {"path", "contents"})),
                .place = protocol::in_core(26),
                .sets = everywhere | ToolSet::SmallContext,
                .run = [](const ToolContext& c) { return write_file_tool(c.root, c.input); },
                .writes = protocol::path_argument("path"),
                .label = protocol::arg_label("✍ Writing ", "path"),
                .reports_written_file = true});
  // The tool reads the whole file, replaces the single match and writes the whole text back. An
  // empty, absent or repeated old text is refused before the write, so the file then stays as it
  // was.
  registry.add(
      {.definition = definition(
           "edit_file",
           "Make a targeted edit to an existing file: replace the exact text `old` with `new`. `old` must "
           "appear EXACTLY ONCE. Use this for small changes instead of rewriting the whole file — it "
           "saves tokens.",
           params({{"path", string_prop()}, {"old", string_prop()}, {"new", string_prop()}}, {"path", "old", "new"})),
       .place = protocol::in_core(27),
       .sets = everywhere | ToolSet::SmallContext,
       .run = [](const ToolContext& c) { return edit_file_tool(c.root, c.input); },
       .writes = protocol::path_argument("path"),
       .label = protocol::arg_label("✏ Editing ", "path"),
       .reports_written_file = true});
  // Folders come back with a trailing slash, and an empty folder gives "(empty directory)" instead
  // of an empty answer.
  registry.add({.definition = definition("list_dir", "List the entries of a directory (absolute or project-relative).",
                                         params({{"path", string_prop()}}, {"path"})),
                .place = protocol::in_core(14),
                .sets = everywhere | ToolSet::Chat | ToolSet::SmallContext,
                .run = [](const ToolContext& c) { return list_dir_tool(c.root, c.input, scope_of(c)); },
                .label = protocol::arg_label("📁 Listing ", "path"),
                .observation = true});
  // Of the three parameters the schema requires query alone, so path and repo may be missing from
  // a valid call.
  registry.add({.definition = definition(
                    "search",
                    "Search text files for a query string (case-insensitive) and return matching `path:line: text` "
                    "results. Optionally scope to a sub-path. To search a linked repository instead of the primary "
                    "project, pass its name as `repo` (see list_repos).",
                    params({{"query", string_prop()}, {"path", string_prop()}, {"repo", string_prop()}}, {"query"})),
                .place = protocol::in_core(28),
                .sets = everywhere | ToolSet::Chat | ToolSet::SmallContext,
                .run = [](const ToolContext& c) { return search_tool(c.root, c.input, scope_of(c)); },
                .label = search_label,
                .argument_texts = protocol::needs_text({{{"query"}, "error: empty query"}}),
                .observation = true});
  // Takes no arguments. Linked repositories the user has not confirmed are counted in the answer
  // but not named, so the names shown are the confirmed ones.
  registry.add({.definition = definition(
                    "list_repos",
                    "List the repositories in this workspace — the primary project plus any linked repositories — "
                    "with their names and absolute paths. Use it to reason across repos: search a linked repo with "
                    "search(repo=\"name\"), or read a file from one with read_file using its absolute path.",
                    params({})),
                .place = protocol::in_core(29),
                .sets = protocol::only(ToolSet::Ziru),
                .run = [](const ToolContext& c) { return list_repos_tool(c.root); },
                .label = protocol::fixed_label("🗂 Listing repositories"),
                .observation = true});
  // Uses the read scope, not the project-only check of the writing tools, so an attached file can
  // be shown too. The tool checks that the path exists before it hands it to the default
  // application.
  registry.add({.definition = definition(
                    "open_file",
                    "Open a file in its default application (Word, Excel, a PDF viewer, the browser) so the user "
                    "can see it. Use it to show a finished document.",
                    params({{"path", string_prop()}}, {"path"})),
                .place = protocol::in_core(13),
                .sets = everywhere,
                .run = [](const ToolContext& c) { return open_file_tool(c.root, c.input, scope_of(c)); },
                .label = protocol::arg_label("🖥 Opening ", "path"),
                .observation = true});
}

}  // namespace orvek::tools
