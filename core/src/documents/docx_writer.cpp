/*
 * Converts a small set of Markdown into the parts of a Word package and writes them as a zip file.
 * The text is handled line by line: a run of table lines becomes one table, and other non-empty
 * lines each become one paragraph. Paragraph and table cell text is cut into runs, and word_run is
 * where it is escaped for XML. The style names used for headings and quotes must match the ids
 * defined in the styles part, and each part needs its content type and relationship declared
 * beside it.
 */
#include "documents/docx_writer.hpp"

#include <algorithm>

#include "base/lines.hpp"
#include "base/utf8.hpp"
#include "documents/office_xml.hpp"
#include "documents/pipe_table.hpp"

namespace orvek::documents {

namespace {

// The overrides name the parts by absolute path and must agree with the names in docx_parts; a
// part added there with a type of its own needs an entry here.
std::string content_types() {
  std::string out(kXmlDeclaration);
  out += "<Types xmlns=\"";
  out += kContentTypesNs;
  out += "\">";
  out += kDefaultContentTypes;
  out += content_override("/word/document.xml",
                          "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml");
  out += content_override("/word/styles.xml", "application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml");
  out += content_override("/word/settings.xml",
                          "application/vnd.openxmlformats-officedocument.wordprocessingml.settings+xml");
  out += "</Types>";
  return out;
}

// Gives the XML declaration and an opening root tag only. The caller adds the closing tag for the
// same element.
std::string word_root(std::string_view element) {
  std::string out(kXmlDeclaration);
  out += '<';
  out += element;
  out += " xmlns:w=\"";
  out += kWordNs;
  out += "\">";
  return out;
}

// The ids Heading1, Heading2, Heading3 and Quote are what markdown_to_document_xml refers to, so
// rename them in both places. Font sizes are in half points (36 is 18 pt), spacing and indents in
// twentieths of a point (420 is 21 pt).
std::string styles() {
  std::string out = word_root("w:styles");
  out +=
      R"(<w:style w:type="paragraph" w:styleId="Heading1"><w:name w:val="heading 1"/><w:pPr><w:outlineLvl w:val="0"/><w:spacing w:before="280" w:after="120"/></w:pPr><w:rPr><w:b/><w:sz w:val="36"/><w:color w:val="1F3864"/></w:rPr></w:style>)"
      R"(<w:style w:type="paragraph" w:styleId="Heading2"><w:name w:val="heading 2"/><w:pPr><w:outlineLvl w:val="1"/><w:spacing w:before="240" w:after="100"/></w:pPr><w:rPr><w:b/><w:sz w:val="28"/><w:color w:val="2E5496"/></w:rPr></w:style>)"
      R"(<w:style w:type="paragraph" w:styleId="Heading3"><w:name w:val="heading 3"/><w:pPr><w:outlineLvl w:val="2"/><w:spacing w:before="200" w:after="80"/></w:pPr><w:rPr><w:b/><w:sz w:val="24"/></w:rPr></w:style>)"
      R"(<w:style w:type="paragraph" w:styleId="Quote"><w:name w:val="Quote"/><w:pPr><w:ind w:left="420"/></w:pPr><w:rPr><w:i/><w:color w:val="555555"/></w:rPr></w:style>)";
  out += "</w:styles>";
  return out;
}

// Word opens a document that lacks this setting in compatibility mode.
std::string settings() {
  std::string out = word_root("w:settings");
  out += R"(<w:compat><w:compatSetting w:name="compatibilityMode" w:uri=")";
  out += kWordCompatUri;
  out += R"(" w:val="15"/></w:compat></w:settings>)";
  return out;
}

constexpr std::string_view kTableHead =
    R"(<w:tbl><w:tblPr><w:tblW w:w="0" w:type="auto"/><w:tblBorders>)"
    R"(<w:top w:val="single" w:sz="4" w:color="999999"/><w:left w:val="single" w:sz="4" w:color="999999"/>)"
    R"(<w:bottom w:val="single" w:sz="4" w:color="999999"/><w:right w:val="single" w:sz="4" w:color="999999"/>)"
    R"(<w:insideH w:val="single" w:sz="4" w:color="999999"/><w:insideV w:val="single" w:sz="4" w:color="999999"/>)"
    R"(</w:tblBorders></w:tblPr>)";

// Separator rows such as "|---|---|" are dropped, and the first row left becomes the header,
// whether or not a separator followed it. Lines that are all separators write nothing.
void append_table(std::string& out, const std::vector<std::string_view>& lines) {
  std::vector<std::vector<std::string>> rows;
  for (const auto line : lines) {
    auto cells = split_table_row(line);
    if (!is_separator_row(cells)) rows.push_back(std::move(cells));
  }
  if (rows.empty()) return;
  out += kTableHead;
  // The grid is required by the format, and readers that follow it (such as
  // python-docx) cannot reach the cells of a table without one. Its columns
  // carry no widths, so the table still sizes itself to its content.
  std::size_t columns = 0;
  // The widest row sets the grid: rows of 2, 3 and 2 cells give three columns.
  for (const auto& row : rows) columns = std::max(columns, row.size());
  out += "<w:tblGrid>";
  for (std::size_t c = 0; c < columns; ++c) out += "<w:gridCol/>";
  out += "</w:tblGrid>";
  bool header = true;
  for (const auto& row : rows) {
    out += "<w:tr>";
    for (const auto& cell : row) {
      out += "<w:tc><w:tcPr/><w:p>";
      // Header cells are written as a single bold run, so inline markers in them stay as typed;
      // only the other rows go through word_runs.
      out += header ? word_run(cell, "<w:b/>") : word_runs(cell);
      out += "</w:p></w:tc>";
    }
    out += "</w:tr>";
    header = false;
  }
  out += "</w:tbl>";
}

// "12. text": digits, then ". "
bool is_numbered_item(std::string_view line) {
  // Only the first ". " counts and digits alone may stand before it: "12. text" passes, while "v1.
  // text" and ". text" do not.
  const std::size_t at = line.find(". ");
  if (at == std::string_view::npos || at == 0) return false;
  for (std::size_t i = 0; i < at; ++i) {
    if (line[i] < '0' || line[i] > '9') return false;
  }
  return true;
}

}  // namespace

// Returns the text inside a delimiter pair at the very start: "**bold** x" with "**" gives "bold".
// A missing closing delimiter or an empty inside, as in "****", gives none, so the markers stay as
// plain text. The result is a view into the given text.
std::optional<std::string_view> delimited_span(std::string_view text, std::string_view delimiter) {
  if (delimiter.empty() || !text.starts_with(delimiter)) return std::nullopt;
  const std::string_view rest = text.substr(delimiter.size());
  const std::size_t close = rest.find(delimiter);
  if (close == std::string_view::npos || close == 0) return std::nullopt;
  return rest.substr(0, close);
}

// The text is escaped here, but the properties are inserted as they are and must already be
// well-formed XML.
std::string word_run(std::string_view text, std::string_view properties) {
  std::string out = "<w:r>";
  if (!properties.empty()) {
    out += "<w:rPr>";
    out += properties;
    out += "</w:rPr>";
  }
  out += R"(<w:t xml:space="preserve">)";
  out += office_xml_escape(text);
  out += "</w:t></w:r>";
  return out;
}

// Cuts a line into plain, bold, code and italic runs: "a `b` c" gives three runs, with "b" in the
// code font. The inside of a span is not searched again, so markers nested in it stay visible.
std::string word_runs(std::string_view text) {
  struct Span {
    std::string_view delimiter;
    std::string_view properties;
  };
  static constexpr Span kSpans[] = {
      {"**", "<w:b/>"},
      {"`", R"(<w:rFonts w:ascii="Consolas" w:hAnsi="Consolas"/>)"},
      {"*", "<w:i/>"},
  };
  std::string out;
  std::string plain;
  auto flush = [&] {
    if (plain.empty()) return;
    out += word_run(plain, {});
    plain.clear();
  };
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::string_view rest = text.substr(pos);
    bool matched = false;
    for (const auto& span : kSpans) {
      if (auto inner = delimited_span(rest, span.delimiter)) {
        // Plain text gathered so far must go out before the styled run, or the two would swap
        // places.
        flush();
        out += word_run(*inner, span.properties);
        // The delimiters are ASCII, so bytes advance exactly as characters do.
        pos += inner->size() + 2 * span.delimiter.size();
        matched = true;
        break;
      }
    }
    if (matched) continue;
    std::size_t length = 1;
    utf8::decode_at(text, pos, &length);
    plain.append(text.substr(pos, length));
    pos += length;
  }
  flush();
  // Empty text still gives one empty run, so an empty table cell gets a paragraph with a run in
  // it.
  if (out.empty()) out = word_run({}, {});
  return out;
}

std::string word_paragraph(std::string_view text, std::optional<std::string_view> style, bool indent) {
  std::string out = "<w:p>";
  // The properties element must come before the runs in a paragraph, and is left out when there is
  // nothing to put in it.
  if (style || indent) {
    out += "<w:pPr>";
    if (style) {
      out += R"(<w:pStyle w:val=")";
      out += *style;
      out += R"("/>)";
    }
    if (indent) out += R"(<w:ind w:left="360"/>)";
    out += "</w:pPr>";
  }
  out += word_runs(text);
  out += "</w:p>";
  return out;
}

// Lines are trimmed before they are classified, so leading indentation is lost and nested list
// items come out at one level. A line that fits no rule, such as one starting with "#### ",
// becomes an ordinary paragraph with its markers kept.
std::string markdown_to_document_xml(std::string_view markdown) {
  std::string out = word_root("w:document");
  out += "<w:body>";
  const std::vector<std::string_view> lines = split_lines(markdown);
  std::size_t i = 0;
  while (i < lines.size()) {
    const std::string_view line = utf8::trim(lines[i]);
    if (line.empty()) {
      ++i;
      continue;
    }
    if (line.starts_with('|')) {
      std::vector<std::string_view> block;
      // This loop moves the line index itself. The first line is known to start with "|", so at
      // least one line is taken and the outer loop always gets further.
      while (i < lines.size()) {
        const std::string_view row = utf8::trim(lines[i]);
        if (row.empty() || !row.starts_with('|')) break;
        block.push_back(row);
        ++i;
      }
      append_table(out, block);
      continue;
    }
    ++i;
    if (line == "---" || line == "***" || line == "___") {
      out += "<w:p/>";
    } else if (line.size() > 3 && line.starts_with("### ")) {
      out += word_paragraph(line.substr(4), "Heading3", false);
    } else if (line.starts_with("## ")) {
      out += word_paragraph(line.substr(3), "Heading2", false);
    } else if (line.starts_with("# ")) {
      out += word_paragraph(line.substr(2), "Heading1", false);
    } else if (line.starts_with("> ")) {
      out += word_paragraph(line.substr(2), "Quote", false);
    } else if (line.starts_with("- ") || line.starts_with("* ")) {
      out += word_paragraph("\u2022 " + std::string(line.substr(2)), std::nullopt, true);
    } else if (is_numbered_item(line)) {
      // The whole line is passed on, so the number stays as typed text; no Word numbering is set
      // up.
      out += word_paragraph(line, std::nullopt, true);
    } else {
      out += word_paragraph(line, std::nullopt, false);
    }
  }
  out += "</w:body></w:document>";
  return out;
}

// Relationship targets are relative to the part they belong to: "word/document.xml" starts from
// the package root, "styles.xml" from the word folder.
std::vector<PackagePart> docx_parts(std::string_view markdown) {
  return {
      {"[Content_Types].xml", content_types()},
      {"_rels/.rels", relationships_part({relationship("rId1", "officeDocument", "word/document.xml")})},
      {"word/_rels/document.xml.rels",
       relationships_part({relationship("rId1", "styles", "styles.xml"), relationship("rId2", "settings", "settings.xml")})},
      {"word/styles.xml", styles()},
      {"word/settings.xml", settings()},
      {"word/document.xml", markdown_to_document_xml(markdown)},
  };
}

Status write_docx(const std::filesystem::path& path, std::string_view markdown) {
  return write_zip_package(path, docx_parts(markdown));
}

}  // namespace orvek::documents
