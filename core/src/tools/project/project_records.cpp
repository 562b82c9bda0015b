// The project-knowledge tools: code navigation, verification and the
// project memory.
#include "base/utf8.hpp"
#include "intel/codenav.hpp"
#include "protocol/output_cap.hpp"
#include "tools/nav_tools.hpp"
#include "tools/tool_args.hpp"
#include "tools/tool_families.hpp"
#include "tools/tool_schema.hpp"

namespace orvek::tools {

using namespace schema;
using protocol::Approval;
using protocol::ToolContext;
using protocol::ToolSet;

namespace {

// Builds the progress line from the trimmed note, cut to 72 characters. An 80-character note shows
// its first 72 and an ellipsis, one of exactly 72 is shown whole, and a blank one gets the general
// wording.
std::string remember_label(const JsonValue& input) {
  // Kept in a named local because `trimmed` is only a view: its text must stay alive until `shown`
  // has copied it, and the length check below reads it again.
  const std::string note = string_arg(input, "note");
  const std::string_view trimmed = utf8::trim(note);
  if (trimmed.empty()) return "🧠 Remembering a project fact";
  // Counts characters rather than bytes, so the cut cannot fall inside a multi-byte UTF-8 sequence
  // and put broken text in the label.
  std::string shown(utf8::take_chars(trimmed, 72));
  if (utf8::char_count(trimmed) > 72) shown += "…";
  return "🧠 Remembering: " + shown;
}

}  // namespace

// The four navigation tools go to the Ziru set alone, verify also to SmallContext, and remember to
// Work and Motion besides Ziru. A record's place does not follow the order of registration:
// remember is added last here with place 2, between update_plan at 1 and spawn_subagent at 3.
void register_project_tools(protocol::ToolRegistry& registry, const platform::OsWords&) {
  const auto ziru = protocol::only(ToolSet::Ziru);
  registry.add(
      {.definition =
           definition("definition",
                      "Jump to where a symbol is defined: returns the file, line, kind, and signature for every "
                      "definition of `name` in the project. Precise (tree-sitter), not grep.",
                      params({{"name", string_prop()}}, {"name"})),
       .place = protocol::in_core(22),
       .sets = ziru,
       .run =
           [](const ToolContext& c) {
             // The name is used twice, for the search and for the wording of the answer, and the
             // finished text then passes through the output cap.
             const std::string name = string_arg(c.input, "name");
             return protocol::truncate_tool_output(intel::definition_answer(name, intel::find_definitions(c.root, name)));
           },
       .label = protocol::arg_label("📍 Finding definition of ", "name"),
       .observation = true});
  registry.add(
      {.definition =
           definition("references",
                      "Find every whole-word use of `name` across the project (returns path:line: text). Use it "
                      "before changing or removing a symbol to see what depends on it.",
                      params({{"name", string_prop()}}, {"name"})),
       .place = protocol::in_core(23),
       .sets = ziru,
       .run =
           [](const ToolContext& c) {
             // Takes the same path as definition: search, word the answer, cap. The cap works on
             // the finished text, apart from the 200 handed to the search.
             const std::string name = string_arg(c.input, "name");
             return protocol::truncate_tool_output(intel::references_answer(name, intel::find_references(c.root, name, 200)));
           },
       .label = protocol::arg_label("🔗 Finding references to ", "name"),
       .observation = true});
  registry.add({.definition = definition(
                    "outline",
                    "List the symbols (functions, types, methods…) declared in a file, with their lines — a quick "
                    "structural map before you read or edit it.",
                    params({{"path", string_prop()}}, {"path"})),
                .place = protocol::in_core(24),
                .sets = ziru,
                .run =
                    [](const ToolContext& c) {
                      // As with the name above, the path goes both to the lookup and to the
                      // function that words the answer.
                      const std::string path = string_arg(c.input, "path");
                      return protocol::truncate_tool_output(intel::outline_answer(path, intel::outline_file(c.root, path)));
                    },
                .label = protocol::arg_label("🧭 Outlining ", "path"),
                .observation = true});
  registry.add(
      {.definition =
           definition("rename_symbol",
                      "Rename a symbol across the WHOLE project: replaces every whole-word occurrence of `old` with "
                      "`new` in all text files (so `user` never matches `username`). Verify the build afterward.",
                      params({{"old", string_prop()}, {"new", string_prop()}}, {"old", "new"})),
       .place = protocol::in_core(25),
       .sets = ziru,
       .run =
           [](const ToolContext& c) {
             // Both arguments are plain strings passed by position, so swapping them would compile
             // and rename the wrong way round. The reply is returned without the output cap that
             // the three lookups use.
             return intel::rename_symbol_answer(c.root, string_arg(c.input, "old"), string_arg(c.input, "new"));
           },
       // Every file the rename would rewrite, the project configuration included.
       .writes =
           [](const std::filesystem::path& root, const JsonValue& input) {
             // Only `old` decides which files change, so `new` is not read here. Calling value()
             // on the moved result lets the list be moved out instead of copied.
             auto targets = intel::rename_targets(root, string_arg(input, "old"));
             return targets.ok() ? std::move(targets).value() : std::vector<std::filesystem::path>{};
           },
       .label =
           [](const JsonValue& input) {
             // With old `user` and new `member` this reads "✒ Renaming user → member".
             return "✒ Renaming " + string_arg(input, "old") + " → " + string_arg(input, "new");
           },
       .argument_texts = protocol::needs_text({{{"old", "new"}, "error: both `old` and `new` are required"}})});
  // verify runs the project's own commands (tests, builds, the configured
  // steps), so it asks like run_command, even with the switch off.
  registry.add({.definition = definition(
                    "verify",
                    "Run the project's detected verification ladder (its format/test/build commands) and report "
                    "pass/fail with failing output.",
                    params({})),
                .place = protocol::in_core(32),
                .sets = ToolSet::Ziru | ToolSet::SmallContext,
                .run = [](const ToolContext& c) { return verify_tool(c.root, c.cancel); },
                .approval = protocol::always(Approval::AskRegardless),
                .label = protocol::fixed_label("✅ Verifying"),
                .echo_output = true});
  // Only `note` is required; `category` may be left out and otherwise is one of the listed words.
  // remember_tool reads both from the raw input, so the names here and there must match.
  registry.add(
      {.definition = definition(
           "remember",
           "Save a durable fact about THIS project to persistent memory, so future runs start knowing it — a "
           "convention, the exact build/run/test command, an architecture note, a gotcha, or a decision. Keep each "
           "note short and specific. Don't remember transient details.",
           params({{"note", string_prop()},
                   {"category", enum_prop({"command", "convention", "architecture", "gotcha", "decision", "note"})}},
                  {"note"})),
       .place = protocol::in_core(2),
       .sets = ToolSet::Ziru | ToolSet::Work | ToolSet::Motion,
       .run = [](const ToolContext& c) { return remember_tool(c.root, c.input); },
       .label = remember_label,
       .observation = true});
}

}  // namespace orvek::tools
