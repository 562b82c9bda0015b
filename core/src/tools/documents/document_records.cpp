// The document tools: reading and checking documents, and writing Word, PDF,
// Excel and PowerPoint files.
#include <cerrno>

#include "documents/doc_tools.hpp"
#include "platform/beneath.hpp"
#include "tools/document_writes.hpp"
#include "tools/tool_args.hpp"
#include "tools/tool_families.hpp"
#include "tools/tool_paths.hpp"
#include "tools/tool_schema.hpp"

namespace orvek::tools {

using namespace schema;
using protocol::ToolContext;
using protocol::ToolSet;

namespace {

// Documents are read under the same rule as read_file: the project, linked
// repositories and attached files, never the settings folder. The file is
// opened where it was checked, with no link followed, and read through that
// descriptor: a folder swapped for a link since leads nowhere.
Result<std::filesystem::path> open_path_arg(const ToolContext& c, platform::FileStream& file) {
  // Fills `file` for the caller and returns the path to show, or an error. The two go together:
  // the stream is only of use when the result holds a path.
  const std::string sent = string_arg(c.input, "path");
  // The check yields a base folder and a path relative to it, rather than one joined path, so that
  // the open below can start from that base.
  auto place = resolve_read_place(c.root, sent, ReadScope{c.attached_files});
  if (!place) return std::move(place).take_error();
  // Built from the text as sent, for messages and for the answer functions. It is not what gets
  // opened: the open uses the base and relative path from the check.
  const std::filesystem::path shown = join_to_root(c.root, sent);
  // A result other than 0 is an error number. ENOENT is told apart so that a mistyped path reads
  // as "no such file"; the rest is worded by read_place_error.
  if (const int err = platform::open_file_below(place->base, place->relative, file); err != 0) {
    return make_error(err == ENOENT ? "no such file: " + display_path(shown)
                                    : display_path(shown) + ": " + read_place_error(shown, err));
  }
  return shown;
}

// The stream lives in this frame because it must stay open until read_doc_answer has returned. A
// failed open is not handled here: the result is passed on with its error inside, next to a stream
// that was not opened.
std::string read_doc(const ToolContext& c) {
  platform::FileStream file;
  const auto path = open_path_arg(c, file);
  return documents::read_doc_answer(path, c.cancel, &file);
}

// Opens the document just as read_doc does, and hands the whole input on as well, since the texts
// to look for are in its `expect` member.
std::string check_doc(const ToolContext& c) {
  platform::FileStream file;
  const auto path = open_path_arg(c, file);
  return documents::check_doc_answer(path, c.input, c.cancel, &file);
}

}  // namespace

// Adds the records of two reading and three writing tools. The readers are marked as observations;
// the writers instead name in `.writes` the argument that holds their target. The executor looks
// at the record's writes before it runs the handler, so a new writing tool needs that field too.
// The last list given to `params` holds the required arguments, which the executor checks against
// the call before the handler starts.
void register_document_tools(protocol::ToolRegistry& registry, const platform::OsWords&) {
  // The widest offer of the five: the only one here that Motion and Chat get as well, as it
  // changes nothing and needs just a path.
  registry.add(
      {.definition = definition(
           "read_doc",
           "Read a real document's text: Word (.docx/.odt/.rtf), PDF, Excel (.xlsx, returned as TSV per sheet), or "
           "PowerPoint (.pptx, returned as one block per slide with its speaker notes). Use this instead of read_file "
           "for anything that isn't plain text — read_file only handles UTF-8 and will produce garbage for these "
           "formats.",
           params({{"path", string_prop()}}, {"path"})),
       .place = protocol::in_core(5),
       .sets = ToolSet::Ziru | ToolSet::Work | ToolSet::Motion | ToolSet::Chat,
       .run = read_doc,
       .label = protocol::arg_label("📄 Reading document ", "path"),
       .observation = true});
  // `expect` is not among the required arguments, so a call with only a path gets as far as the
  // handler.
  registry.add(
      {.definition = definition(
           "check_doc",
           "ACCEPTANCE CHECK for a document you produced: re-open it (.docx/.xlsx/.pdf/.md/.csv) and verify the "
           "expected content is really there. Use it before telling the user a document is finished — it catches a "
           "missing section, a dropped figure, or a file that didn't save.",
           params({{"path", string_prop()},
                   {"expect", array_prop(string_prop(), "Substrings that must appear in the document.")}},
                  {"path"})),
       .place = protocol::in_core(6),
       .sets = ToolSet::Ziru | ToolSet::Work,
       .run = check_doc,
       .label = protocol::arg_label("🧪 Checking document ", "path"),
       .observation = true});
  // `title` stays optional because only the PDF branch of write_doc_tool reads it. The extension
  // rule stands only in the description of `path`; the handler itself picks PDF for `.pdf` and
  // Word for the rest.
  registry.add(
      {.definition = definition(
           "write_doc",
           "Write a real document from Markdown. The extension decides the format: .docx for Word, .pdf for a PDF. "
           "Supports headings (#/##/###), paragraphs, **bold**, *italic*, `code`, bullet and numbered lists, > "
           "quotes, and | tables |. Choose .docx when somebody will edit it and .pdf when it is being handed over — "
           "no conversion step either way. `title` sets a PDF's cover heading.",
           params({{"path", string_prop("Must end in .docx (Word) or .pdf (PDF); the extension chooses the format.")},
                   {"title", string_prop("Cover heading, for a PDF.")},
                   {"markdown", string_prop()}},
                  {"path", "markdown"})),
       .place = protocol::in_core(7),
       .sets = ToolSet::Ziru | ToolSet::Work,
       .run = [](const ToolContext& c) { return write_doc_tool(c.root, c.input, c.cancel); },
       .writes = protocol::path_argument("path"),
       .label = protocol::arg_label("📝 Writing Word document ", "path")});
  // Only `path` is required, because the rows may come in `data` or in `sheets` and neither can be
  // demanded alone. When both are sent, sheets_arg takes the `sheets` array. `value_column` counts
  // from 1 for the model, and chart_arg turns it into the writer's count from 0, so 2 arrives as
  // 1. Change the wording here and that conversion together.
  registry.add(
      {.definition = definition(
           "write_sheet",
           "Write a real Excel workbook (.xlsx). The first row of each sheet is a bold, frozen header; numeric values "
           "are stored as numbers; a cell starting with `=` becomes a LIVE formula (e.g. \"=SUM(B2:B9)\" or "
           "\"=SUM('Data'!B2:B9)\" across sheets). Pass `data` for one sheet, or `sheets` for several. Add `chart` to "
           "draw a real bar/line/pie chart of the first sheet (labels from column A).",
           params(
               {{"path", string_prop("Must end in .xlsx")},
                {"data", string_prop("CSV or TSV, one row per line.")},
                {"sheet", string_prop("Sheet name for `data`.")},
                {"formats", array_prop(string_prop(),
                                       "Per-column display format, left to right: number, integer, "
                                       "percent, date, or text.")},
                {"sheets", array_prop(object_prop({{"name", string_prop()}, {"data", string_prop()}}, {"name", "data"}),
                                      "Several sheets, in tab order.")},
                {"chart", object_prop({{"type", enum_prop({"bar", "line", "pie"})},
                                       {"title", string_prop()},
                                       {"value_column", integer_prop("1-based column of the values (default 2 = B).")}},
                                      {"type"})}},
               {"path"})),
       .place = protocol::in_core(8),
       .sets = ToolSet::Ziru | ToolSet::Work,
       .run = [](const ToolContext& c) { return write_sheet_tool(c.root, c.input); },
       .writes = protocol::path_argument("path"),
       .label = protocol::arg_label("📊 Writing spreadsheet ", "path")});
  // `argument_texts` gives the refusal for a missing `path` or `markdown` in the tool's own words.
  // write_deck_tool answers the same sentence when either is blank, so the two texts should be
  // kept alike. The slide rules in the description are what the model writes its Markdown by, and
  // have to agree with parse_slide_outline.
  registry.add(
      {.definition = definition(
           "write_deck",
           "Write a PowerPoint deck (.pptx) from markdown. One slide per heading; bullet lines become bullets and keep "
           "their nesting from the indentation, and a `> quoted` line becomes that slide's speaker notes, not something "
           "the audience reads. Anything before the first heading becomes an opening slide. Use it where the "
           "deliverable is something to present rather than something to read: write_doc for a report, this tool for "
           "the talk about it.",
           params({{"path", string_prop("Where to save it (.pptx).")},
                   {"markdown", string_prop("The deck, as markdown.")}},
                  {"path", "markdown"})),
       .place = protocol::in_core(16),
       .sets = ToolSet::Ziru | ToolSet::Work,
       .run = [](const ToolContext& c) { return write_deck_tool(c.root, c.input); },
       .writes = protocol::path_argument("path"),
       .label = protocol::arg_label("📊 Building a deck: ", "path"),
       .argument_texts = protocol::needs_text({{{"path", "markdown"}, "error: path and markdown are required"}})});
}

}  // namespace orvek::tools
