/*
 * Turns the JSON input of a write call into a finished document file and answers with one line of
 * text or more. The four tools take the same path: the target is resolved and checked, the whole
 * document is rendered in memory, the bytes go to disk beneath the root, and only then is the
 * answer put together. A refused target or a failed render therefore ends the call before the
 * target file is touched. Nothing is kept between calls. Helpers report errors bare, and the tool
 * functions put "error: " in front.
 */
#include "tools/document_writes.hpp"

#include <limits>
#include <system_error>

#include "base/join.hpp"
#include "base/utf8.hpp"
#include "documents/docx_writer.hpp"
#include "documents/pdf_writer.hpp"
#include "documents/pptx_writer.hpp"
#include "platform/beneath.hpp"
#include "tools/counting_steps.hpp"
#include "tools/file_tools.hpp"
#include "tools/protected_paths.hpp"
#include "tools/tool_args.hpp"
#include "tools/tool_paths.hpp"
#include "web/research_tools.hpp"

namespace orvek::tools {

namespace stdfs = std::filesystem;
using documents::CellFormat;
using documents::ChartKind;
using documents::ChartSpec;
using documents::SheetSpec;

namespace {

// Where a document may be written: inside the project and outside the
// folders the system keeps for itself. The refusal has no "error: ".
Result<stdfs::path> document_target(const stdfs::path& root, const std::string& sent) {
  // Resolving comes first because the refusal check works on the resolved path, not on the text
  // the model sent.
  auto path = resolve_project_path(root, sent);
  if (!path) return path;
  if (auto refusal = protected_write_refusal(root, path.value())) return make_error(*refusal);
  return path;
}

// The finished bytes over the target, never leaving the root on the way.
Status write_beneath(const stdfs::path& root, const stdfs::path& target, const std::string& sent,
                     std::string_view bytes) {
  // The write wants a path relative to the root. lexically_relative works on the text alone,
  // without looking at the disk: root `/p` and target `/p/out/a.docx` give `out/a.docx`. A result
  // other than 0 is an error code, worded with the path as it was sent.
  if (const int err = platform::write_file_beneath(root, target.lexically_relative(root), bytes); err != 0) {
    return make_error(beneath_error(sent, err));
  }
  return {};
}

// Called after the write, so a failure here must not turn a written document into an error: the
// answer says 0 instead. Without the check on `ec`, file_size's failure value, the largest
// uintmax_t, would be printed.
std::string size_of(const stdfs::path& path) {
  std::error_code ec;
  const std::uintmax_t size = stdfs::file_size(path, ec);
  return std::to_string(ec ? 0 : size);
}

// The extension after the last dot, ASCII lower-cased (none for ".name").
std::string extension_of(const stdfs::path& path) {
  // extension() keeps the dot, which is cut off before lower-casing: `Report.PDF` gives `pdf`,
  // `a.tar.gz` gives `gz`.
  std::string ext = path.filename().extension().string();
  if (!ext.empty()) ext.erase(0, 1);
  return utf8::ascii_lower(ext);
}

// A missing key, a value that is not text and an `object` that is no object all come back as empty
// text, so callers cannot tell them from a member that is really empty.
std::string text_member(const JsonValue& object, const char* key) {
  if (!object.is_object()) return {};
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The pointer leads into `object` and is good only while that value lives unchanged. A key that is
// present with a JSON null still gives a pointer, so callers check the type themselves.
const JsonValue* member(const JsonValue& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

}  // namespace

std::vector<CellFormat> format_list_arg(const JsonValue& value) {
  std::vector<CellFormat> formats;
  if (!value.is_array()) return formats;
  for (const auto& item : value) {
    // Position is the column, so an element that is not text must keep its slot: `["number", 5,
    // "date"]` gives three formats, and "date" stays with the third column.
    formats.push_back(item.is_string() ? documents::parse_cell_format(item.get<std::string>()) : CellFormat::General);
  }
  return formats;
}

std::vector<SheetSpec> sheets_arg(const JsonValue& input) {
  static const JsonValue kNothing;
  auto formats_of = [](const JsonValue& object) {
    const JsonValue* formats = member(object, "formats");
    return format_list_arg(formats ? *formats : kNothing);
  };
  std::vector<SheetSpec> sheets;
  // An array in `sheets` wins, and the top-level `sheet`, `data` and `formats` are then not read.
  // Each element gives one sheet, in order; a missing name or data becomes empty text.
  if (const JsonValue* list = member(input, "sheets"); list && list->is_array()) {
    for (const auto& item : *list) {
      sheets.push_back(SheetSpec{text_member(item, "name"), text_member(item, "data"), formats_of(item)});
    }
    return sheets;
  }
  sheets.push_back(SheetSpec{string_arg(input, "sheet"), string_arg(input, "data"), formats_of(input)});
  return sheets;
}

std::optional<ChartSpec> chart_arg(const JsonValue& input) {
  const JsonValue* chart = member(input, "chart");
  if (chart == nullptr) return std::nullopt;
  ChartSpec wanted;
  if (!chart->is_object()) return wanted;
  const JsonValue* type = member(*chart, "type");
  // A missing `type`, or one that is not text, counts as "bar"; only a text that parse_chart_kind
  // does not know drops the chart.
  wanted.kind = documents::parse_chart_kind(type && type->is_string() ? type->get<std::string>() : "bar");
  if (wanted.kind == ChartKind::Invalid) return std::nullopt;
  wanted.title = text_member(*chart, "title");
  // The tool counts columns from 1 (B is 2); the chart from 0.
  const JsonValue* column = member(*chart, "value_column");
  if (column && column->is_number_unsigned()) {
    const auto n = column->get<std::uint64_t>();
    // Column 2 (B) becomes 1, and 0 is taken like 1, since subtracting from an unsigned 0 would
    // wrap. The cap comes before the cast: 4294967298 would otherwise be cut down to 1 and chart
    // column B.
    wanted.value_column = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(n == 0 ? 0 : n - 1, std::numeric_limits<std::uint32_t>::max()));
  } else if (column && column->is_number_integer() && column->get<std::int64_t>() >= 0) {
    // The same shift for an integer held as signed: 3 gives 2. Negative numbers, fractions and
    // text reach neither branch and leave ChartSpec's own default.
    const auto n = column->get<std::int64_t>();
    wanted.value_column = static_cast<std::uint32_t>(n == 0 ? 0 : n - 1);
  }
  return wanted;
}

std::string write_doc_tool(const stdfs::path& root, const JsonValue& input, const std::atomic<bool>& cancel) {
  const std::string sent = string_arg(input, "path");
  auto target = document_target(root, sent);
  if (!target) return "error: " + target.error();
  const std::string markdown = string_arg(input, "markdown");
  // Only `pdf` selects the PDF renderer; every other extension takes the Word branch. The closing
  // answer uses the same flag.
  const bool pdf = extension_of(target.value()) == "pdf";
  // `title` and the cancel flag reach the PDF renderer only. The flag is passed by address, so it
  // has to outlive the render.
  Result<std::string> bytes = pdf ? documents::render_pdf(string_arg(input, "title"), markdown,
                                                          documents::PdfOptions{.cancel = &cancel})
                                  : documents::zip_package(documents::docx_parts(markdown));
  if (!bytes) return "error: " + bytes.error();
  if (Status written = write_beneath(root, target.value(), sent, bytes.value()); !written) {
    return "error: " + written.error();
  }
  return "wrote " + display_path(target.value()) + " (" + size_of(target.value()) + " bytes) \u2014 " +
         (pdf ? "a PDF" : "a real Word document");
}

std::string write_sheet_tool(const stdfs::path& root, const JsonValue& input) {
  const std::string sent = string_arg(input, "path");
  auto target = document_target(root, sent);
  if (!target) return "error: " + target.error();
  const std::vector<SheetSpec> sheets = sheets_arg(input);
  const std::optional<ChartSpec> chart = chart_arg(input);
  // Rendering may refuse the sheets or the chart; its error is answered before anything is
  // written.
  auto parts = documents::xlsx_parts(sheets, chart);
  if (!parts) return "error: " + parts.error();
  auto bytes = documents::zip_package(parts.value());
  if (!bytes) return "error: " + bytes.error();
  if (Status written = write_beneath(root, target.value(), sent, bytes.value()); !written) {
    return "error: " + written.error();
  }
  // Only a chart that is really in the workbook is mentioned: one over a
  // first sheet without data rows is left out.
  const bool drawn = chart && documents::sheet_rows(sheets.front().data).size() >= 2;
  return "wrote " + display_path(target.value()) + " (" + size_of(target.value()) +
         " bytes) \u2014 a real Excel workbook with " + std::to_string(sheets.size()) + " sheet(s)" +
         (drawn ? " and a chart" : "");
}

std::string write_deck_tool(const stdfs::path& root, const JsonValue& input) {
  const std::string sent = string_arg(input, "path");
  const std::string markdown = string_arg(input, "markdown");
  if (is_blank(sent) || is_blank(markdown)) return "error: path and markdown are required";
  auto target = document_target(root, sent);
  if (!target) return "error: " + target.error();
  // The same parsed slides feed the package and the answer, so the counts told to the model are
  // those of the file.
  const std::vector<documents::SlideSpec> slides = documents::parse_slide_outline(markdown);
  auto parts = documents::pptx_parts(slides);
  if (!parts) return "error: " + parts.error();
  auto bytes = documents::zip_package(parts.value());
  if (!bytes) return "error: " + bytes.error();
  if (Status written = write_beneath(root, target.value(), sent, bytes.value()); !written) {
    return "error: " + written.error();
  }
  std::string out = "Wrote " + sent + " \u2014 " + std::to_string(slides.size()) + " slide(s)";
  if (const std::size_t noted = count_slides_with_notes(slides); noted > 0) {
    out += ", " + std::to_string(noted) + " with speaker notes";
  }
  out += ".\n";
  // Lists each slide from 1, such as `1. Intro — 3 bullet(s)`, so the model can compare the
  // outline with what it meant.
  for (std::size_t i = 0; i < slides.size(); ++i) {
    const std::string_view title = utf8::trim(slides[i].title);
    out += "  " + std::to_string(i + 1) + ". " + (title.empty() ? std::string("(no title)") : std::string(title)) +
           " \u2014 " + std::to_string(slides[i].bullets.size()) + " bullet(s)\n";
  }
  return out;
}

std::string research_report_tool(const stdfs::path& root, const JsonValue& input, const std::atomic<bool>& cancel) {
  const std::string sent = string_arg(input, "path");
  const std::string body = string_arg(input, "body");
  if (is_blank(sent) || is_blank(body)) return "error: path and body are required";
  auto target = document_target(root, sent);
  if (!target) return "error: " + target.error();
  const web::CitedReport cited = web::cite_report(web::load_notebook(root), body);
  const std::string document = web::report_document(string_arg(input, "title"), cited);

  const std::string format = extension_of(target.value());
  // Starts as the report text itself, which is what gets written unless the extension is `pdf` or
  // `docx`.
  Result<std::string> bytes = document;
  if (format == "pdf") {
    // The title is already in through report_document, so the renderer gets an empty one.
    bytes = documents::render_pdf("", document, documents::PdfOptions{.cancel = &cancel});
  } else if (format == "docx") {
    bytes = documents::zip_package(documents::docx_parts(document));
  }
  // Joins both ways to fail, rendering and writing, into one status with one wording. The write is
  // not attempted when rendering failed.
  Status written = bytes ? write_beneath(root, target.value(), sent, bytes.value()) : Status(make_error(bytes.error()));
  if (!written) return "error: could not write " + sent + ": " + written.error();

  // Counts the source lines that begin with a digit: a list of `1. …` and `2. …` under a heading
  // line gives 2.
  std::string out = "Wrote " + sent + " \u2014 " + std::to_string(count_numbered_lines(cited.sources)) +
                    " reference(s) cited.\n";
  // The report is already written here, so unmatched citations are a warning in a successful
  // answer, not an error.
  if (!cited.unmatched.empty()) {
    out += "\u26A0 These citations matched no finding and are marked in the text: " + join(cited.unmatched, ", ") +
           ". Note them with note_finding, or remove them.\n";
  }
  if (!cited.unsourced.empty()) {
    out += "\u26A0 Cited findings with no source URL: " + join(cited.unsourced, ", ") +
           ". A reader cannot check these.\n";
  }
  return out;
}

}  // namespace orvek::tools
