// The records of the research tools: noting findings, reading them back and
// writing the cited report.
#include "base/utf8.hpp"
#include "tools/document_writes.hpp"
#include "tools/protected_paths.hpp"
#include "tools/registry.hpp"
#include "tools/tool_args.hpp"
#include "tools/tool_families.hpp"
#include "web/research_tools.hpp"

namespace orvek::tools {

using protocol::ToolContext;
using protocol::ToolSet;

namespace {

// Counted in characters, not bytes, so a claim in a multi-byte script keeps as much visible text
// as an ASCII one.
constexpr std::size_t kLabelClaimChars = 64;

// A claim of 64 characters is shown whole; one of 65 shows its first 64 followed by an ellipsis.
// Only the label is shortened: the tool's run handler reads the claim from the input again and
// passes it on uncut.
std::string noting_label(const JsonValue& input) {
  const std::string claim = string_arg(input, "claim");
  std::string shown(utf8::take_chars(claim, kLabelClaimChars));
  if (utf8::char_count(claim) > kLabelClaimChars) shown += "\u2026";
  return "📌 Noting: " + shown;
}

// The blank check only picks the wording; the run handler hands the query to recall_answer as it
// came, blank or not.
std::string recall_label(const JsonValue& input) {
  const std::string query = string_arg(input, "query");
  if (is_blank(query)) return "📓 Reading back the notebook";
  return "📓 Recalling: " + query;
}

}  // namespace

void register_research_tools(protocol::ToolRegistry& registry) {
  const auto research = ToolSet::Ziru | ToolSet::Work;
  registry.add({.definition = catalogue_definition("research_report"),
                .sets = research,
                .run = [](const ToolContext& c) { return research_report_tool(c.root, c.input, c.cancel); },
                // A plain-text report over the project configuration changes what `verify` runs.
                .approval =
                    [](const std::filesystem::path& root, const JsonValue& input) {
                      // Decided anew for each call from its path argument: a report aimed at the
                      // project configuration asks for approval, one aimed elsewhere adds no
                      // request.
                      return writes_project_config(root, string_arg(input, "path")) ? protocol::Approval::AskRegardless
                                                                                     : protocol::Approval::None;
                    },
                .label = protocol::arg_label("📝 Writing the report to ", "path")});
  registry.add({.definition = catalogue_definition("note_finding"),
                .sets = research,
                .run =
                    [](const ToolContext& c) {
                      // All four arguments are strings passed by position, so a swapped pair would
                      // still compile and file the text under the wrong heading. Keep the order
                      // claim, topic, source, quote.
                      return docs::note_finding_answer(c.root, string_arg(c.input, "claim"),
                                                       string_arg(c.input, "topic"), string_arg(c.input, "source"),
                                                       string_arg(c.input, "quote"));
                    },
                .label = noting_label,
                .observation = true});
  registry.add({.definition = catalogue_definition("recall"),
                .sets = research,
                .run = [](const ToolContext& c) { return docs::recall_answer(c.root, string_arg(c.input, "query")); },
                .label = recall_label,
                .observation = true});
}

}  // namespace orvek::tools
