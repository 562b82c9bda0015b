// The research tools: noting findings, reading them back and writing the
// cited report.
#include "base/utf8.hpp"
#include "tools/document_writes.hpp"
#include "tools/tool_args.hpp"
#include "tools/tool_families.hpp"
#include "tools/tool_schema.hpp"
#include "web/research_tools.hpp"

namespace orvek::tools {

using namespace schema;
using protocol::ToolContext;
using protocol::ToolSet;

namespace {

// Used both for the cut and for the test that adds the ellipsis; the two must agree, or a cut
// claim could look complete.
constexpr std::size_t kLabelClaimChars = 64;

// Labels a call with the start of its claim, measured in characters and not trimmed first, so
// leading spaces count. A 70-character claim shows 64 characters and an ellipsis; one of 64 is
// shown whole.
std::string noting_label(const JsonValue& input) {
  const std::string claim = string_arg(input, "claim");
  std::string shown(utf8::take_chars(claim, kLabelClaimChars));
  if (utf8::char_count(claim) > kLabelClaimChars) shown += "\u2026";
  return "📌 Noting: " + shown;
}

// A blank query is a normal call, since `query` is optional, and gets the wording for reading
// everything. The query "pricing" gives "📓 Recalling: pricing", shown at full length with no cut.
std::string recall_label(const JsonValue& input) {
  const std::string query = string_arg(input, "query");
  if (is_blank(query)) return "📓 Reading back the notebook";
  return "📓 Recalling: " + query;
}

}  // namespace

// The tools work on the same findings: note_finding records them under ids such as f1, recall
// reads them back, and research_report resolves [f1] in a draft to a numbered reference. A finding
// therefore has to be noted before a report can cite it.
void register_research_tools(protocol::ToolRegistry& registry, const platform::OsWords&) {
  const auto research = ToolSet::Ziru | ToolSet::Work;
  // Declares its target file through .writes, taken from the `path` argument, and is the one tool
  // here given the cancel flag. `title` is optional; `path` and `body` are required by the schema
  // and named again in the text check, which carries the error message.
  registry.add(
      {.definition = definition(
           "research_report",
           "Turn your draft into a finished document with working references. Write the prose in markdown and cite "
           "findings inline as [f1], [f2]; this tool resolves each citation to a numbered reference, appends a Sources "
           "section listing only the pages actually cited, and saves it. A `path` ending .docx writes Word, .md writes "
           "markdown. It reports any citation that resolved to nothing, so a report never ships with a reference that "
           "does not exist. Use recall first to see what you have to cite.",
           params({{"path", string_prop("Where to save it (.docx or .md).")},
                   {"title", string_prop("The document's title.")},
                   {"body", string_prop("The draft, in markdown, citing [f1] etc.")}},
                  {"path", "body"})),
       .place = protocol::in_core(17),
       .sets = research,
       .run = [](const ToolContext& c) { return research_report_tool(c.root, c.input, c.cancel); },
       .writes = protocol::path_argument("path"),
       .label = protocol::arg_label("📝 Writing the report to ", "path"),
       .argument_texts = protocol::needs_text({{{"path", "body"}, "error: path and body are required"}})});
  // Only the claim is required, by the schema and by the text check; topic, source and quote may
  // be left out.
  registry.add(
      {.definition = definition(
           "note_finding",
           "Write down ONE thing you have learned, with where it came from. Do this as you research, not at the end: a "
           "fact that is only in the conversation is lost when the conversation is compacted, and getting it back "
           "means fetching the page anew. `topic` groups findings (a competitor, a section, a question). `source` is "
           "the URL it came from. `quote` is the wording on the page that supports it, when there is some. Findings "
           "get short ids (f1, f2) that you cite in what you write; use research_report to turn them into a document "
           "with sources.",
           params({{"claim", string_prop("The fact, in your own words.")},
                   {"topic", string_prop("What it is about.")},
                   {"source", string_prop("The URL it came from.")},
                   {"quote", string_prop("Supporting wording from the page.")}},
                  {"claim"})),
       .place = protocol::in_core(18),
       .sets = research,
       .run =
           [](const ToolContext& c) {
             // Four strings in a fixed order: claim, topic, source, quote. A swap would compile
             // and store a text in the wrong role.
             return web::note_finding_answer(c.root, string_arg(c.input, "claim"), string_arg(c.input, "topic"),
                                              string_arg(c.input, "source"), string_arg(c.input, "quote"));
           },
       .label = noting_label,
       .argument_texts = protocol::needs_text({{{"claim"}, "error: claim is required"}}),
       .observation = true});
  // No argument is listed as required and there is no text check, because a call without a query
  // asks for the whole notebook.
  registry.add(
      {.definition = definition(
           "recall",
           "Read back what you have already found out. Pass a `query` to filter by topic, claim or source, or pass "
           "nothing to read the whole notebook. Use it BEFORE fetching a page again: the answer is usually already "
           "written down, and re-reading your notes costs nothing while re-reading the web costs a request and a wait.",
           params({{"query", string_prop("Filter; omit for everything.")}})),
       .place = protocol::in_core(19),
       .sets = research,
       .run = [](const ToolContext& c) { return web::recall_answer(c.root, string_arg(c.input, "query")); },
       .label = recall_label,
       .observation = true});
}

}  // namespace orvek::tools
