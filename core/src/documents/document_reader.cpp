/*
 * Turns a document on disk into plain text: it settles which name to open and which kind the path
 * suggests, then hands the file to one reader for that kind. Word, workbook and presentation files
 * are opened as packages; workbook cells and sheet names are found by searching the XML for fixed
 * markers, not by building a tree. A workbook's shared strings are loaded before its rows, because
 * cells refer to them by index. Errors are passed up as results, though some optional parts, such
 * as slide notes, are simply left out when they cannot be read.
 */
#include "documents/document_reader.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include "base/regular_file.hpp"
#include "base/utf8.hpp"
#include "documents/markup_text.hpp"
#include "documents/zip_package.hpp"
#include "platform/file_status.hpp"

namespace orvek::documents {
namespace stdfs = std::filesystem;

namespace {

constexpr std::string_view kNotUtf8 = "stream did not contain valid UTF-8";

// For error texts only; the lossy form must not be used to open the file.
std::string shown(const stdfs::path& path) { return utf8::decode_lossy(path.native()); }

// The extension as written: after the last "." of the final component, when
// that "." does not lead and the component is not "..".
std::optional<std::string> raw_extension(const stdfs::path& path) {
  // Follows the same rule as lower_extension but keeps the letter case, so the unsupported-type
  // message shows "XyZ" as the file name has it.
  const std::string name = path.filename().string();
  if (name.empty() || name == "..") return std::nullopt;
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  std::string ext = name.substr(dot + 1);
  if (!utf8::is_valid(ext)) return std::nullopt;
  return ext;
}

Result<std::string> read_utf8_file(const stdfs::path& path) {
  auto data = fs::read_regular_file_or_os_error(path);
  if (!data.ok()) return data;
  // Bad bytes are refused here rather than replaced, so a text in another encoding gives an error
  // instead of garbled content.
  if (!utf8::is_valid(data.value())) return make_error(std::string(kNotUtf8));
  return data;
}

// Pieces of `text` after each occurrence of `marker`; the piece before the
// first occurrence is dropped.
std::vector<std::string_view> pieces_after(std::string_view text, std::string_view marker) {
  // With the marker "<c ", the text "x<c 1<c 2" gives "1" and "2"; a text without the marker gives
  // an empty list. The pieces are views, so the text must outlive them. The marker must not be
  // empty, or the search would never move on.
  std::vector<std::string_view> out;
  std::size_t at = text.find(marker);
  while (at != std::string_view::npos) {
    const std::size_t start = at + marker.size();
    const std::size_t next = text.find(marker, start);
    out.push_back(text.substr(start, next == std::string_view::npos ? std::string_view::npos : next - start));
    at = next;
  }
  return out;
}

// The text between the first `open` and the next `close` after it.
std::optional<std::string_view> between(std::string_view text, std::string_view open, std::string_view close) {
  const std::size_t start = text.find(open);
  if (start == std::string_view::npos) return std::nullopt;
  // An empty stretch is a found one: "<v></v>" gives an empty view, not none, which is why
  // cell_value also tests for empty. An opening marker without its closing one gives none.
  const std::size_t from = start + open.size();
  const std::size_t end = text.find(close, from);
  if (end == std::string_view::npos) return std::nullopt;
  return text.substr(from, end - from);
}

// Reads a decimal index with an optional leading "+", so "+7" gives 7. Empty text, a minus sign or
// any other character gives none.
std::optional<std::size_t> parse_index(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::size_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    // Tested before multiplying: a value that passes can still take ten times itself plus 9
    // without wrapping round, so a huge number gives none instead of a small, wrong index.
    if (value > (static_cast<std::size_t>(-1) - 9) / 10) return std::nullopt;
    value = value * 10 + static_cast<std::size_t>(c - '0');
  }
  return value;
}

// Takes the text that follows "<c " and splits it at the first ">" into attributes and content.
// The content is tried in order as stored value, inline string and formula, so a formula shows
// only when the cell holds no result. A cell with none of these gives an empty string.
std::string cell_value(std::string_view piece, const std::vector<std::string>& shared) {
  const std::size_t gt = piece.find('>');
  const std::string_view attributes = gt == std::string_view::npos ? std::string_view() : piece.substr(0, gt);
  const std::string_view body = gt == std::string_view::npos ? std::string_view() : piece.substr(gt + 1);
  std::string raw;
  // An empty stored value is no result at all: writers that cannot compute a
  // formula leave "<v></v>", and the formula tells more than a blank.
  if (auto v = between(body, "<v>", "</v>"); v && !v->empty()) {
    raw = std::string(*v);
  } else if (auto is = between(body, "<is>", "</is>")) {
    raw = xml_to_text(*is);
  } else if (auto f = between(body, "<f>", "</f>")) {
    raw = "=" + decode_xml_entities(*f);
  }
  std::string value;
  // For a shared string the stored value is a position in the table: with t="s" and "<v>3</v>" the
  // cell shows shared[3]. An index that does not parse or lies past the table's end leaves the raw
  // text in place, so the table is never read out of bounds.
  if (attributes.find("t=\"s\"") != std::string_view::npos) {
    const auto index = parse_index(utf8::trim(raw));
    value = (index && *index < shared.size()) ? shared[*index] : raw;
  } else {
    value = decode_xml_entities(raw);
  }
  // Tabs separate cells and line breaks separate rows in the output, so either one inside a value
  // would shift the columns or split the row.
  std::replace(value.begin(), value.end(), '\t', ' ');
  std::replace(value.begin(), value.end(), '\n', ' ');
  return value;
}

// Writes one line per row until row_limit is reached, then only counts. With a limit of 400 and
// 403 rows, the last line reads "… (3 more rows)". A row without cells still writes its line
// break.
void append_rows(std::string& out, std::string_view sheet, const std::vector<std::string>& shared,
                 std::size_t row_limit) {
  std::size_t written = 0;
  std::size_t left_out = 0;
  for (std::string_view row : pieces_after(sheet, "<row")) {
    if (written == row_limit) {
      ++left_out;
      continue;
    }
    // A piece runs up to the next row marker, so the last one also holds whatever follows the rows
    // in the sheet. Cutting at the end tag keeps that out of the cells.
    if (const std::size_t end = row.find("</row>"); end != std::string_view::npos) row = row.substr(0, end);
    bool first = true;
    for (const std::string_view cell : pieces_after(row, "<c ")) {
      if (!first) out.push_back('\t');
      out += cell_value(cell, shared);
      first = false;
    }
    out.push_back('\n');
    ++written;
  }
  if (left_out > 0) out += "\u2026 (" + std::to_string(left_out) + " more rows)\n";
}

// Builds the table that cell_value indexes. An entry without text must still take its place as an
// empty string, or the indices after it would point at the wrong strings.
std::vector<std::string> shared_strings(std::string_view xml) {
  std::vector<std::string> table;
  for (std::string_view piece : pieces_after(xml, "<si")) {
    // The marker stops short of the tag's end, so the rest of the opening tag is dropped before
    // the text is taken.
    if (const std::size_t gt = piece.find('>'); gt != std::string_view::npos) piece.remove_prefix(gt + 1);
    table.emplace_back(utf8::trim(xml_to_text(piece)));
  }
  return table;
}

std::vector<std::string> sheet_names(std::string_view workbook) {
  std::vector<std::string> names;
  for (const std::string_view piece : pieces_after(workbook, "<sheet ")) {
    if (auto name = between(piece, "name=\"", "\"")) names.push_back(decode_xml_entities(*name));
  }
  return names;
}

std::string_view file_name_of(std::string_view entry) {
  const std::size_t slash = entry.rfind('/');
  return slash == std::string_view::npos ? entry : entry.substr(slash + 1);
}

// Slide parts sit directly in ppt/slides (the folder's letter case does not
// matter, as on the file systems these packages come from), are named
// slide….xml, and count once however often the archive repeats them.
std::vector<std::string> slide_entries(const std::vector<std::string>& entries) {
  constexpr std::string_view kFolder = "ppt/slides/";
  std::vector<std::string> slides;
  for (const auto& entry : entries) {
    if (entry.size() <= kFolder.size() || !utf8::equals_ignore_ascii_case(entry.substr(0, kFolder.size()), kFolder)) {
      continue;
    }
    const std::string_view name = std::string_view(entry).substr(kFolder.size());
    if (name.find('/') != std::string_view::npos || !name.starts_with("slide")) continue;
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || name.substr(dot + 1) != "xml") continue;
    // The folder test ignores letter case, so the search for repeats does too:
    // "ppt/slides/slide1.xml" and "PPT/slides/slide1.xml" count as one slide, and the first
    // spelling is kept.
    const bool seen = std::any_of(slides.begin(), slides.end(),
                                  [&](const std::string& s) { return utf8::equals_ignore_ascii_case(s, entry); });
    if (!seen) slides.push_back(entry);
  }
  // Slides are ordered by part_number, not by their names as text; being stable, the sort leaves
  // entries with equal numbers in archive order.
  std::stable_sort(slides.begin(), slides.end(), [](const std::string& a, const std::string& b) {
    return part_number(a) < part_number(b);
  });
  return slides;
}

// The notes of a slide, found through its relationships part; empty when
// anything on the way is missing.
std::string slide_notes(const Package& package, std::string_view slide_entry) {
  // The relationships of ppt/slides/slide3.xml are looked for in ppt/slides/_rels/slide3.xml.rels.
  auto rels = package.read("ppt/slides/_rels/" + std::string(file_name_of(slide_entry)) + ".rels");
  if (!rels) return {};
  constexpr std::string_view kMarker = "notesSlides/";
  const std::size_t at = rels->find(kMarker);
  if (at == std::string::npos) return {};
  const std::size_t from = at + kMarker.size();
  const std::size_t quote = rels->find('"', from);
  const std::string target = rels->substr(from, quote == std::string::npos ? std::string::npos : quote - from);
  // The target names a file in ppt/notesSlides; a way out of the package's
  // folders names nothing.
  const std::string part = (stdfs::path("ppt/notesSlides") / target).lexically_normal().generic_string();
  if (part.starts_with("..") || part.starts_with("/")) return {};
  auto notes = package.read(part);
  if (!notes) return {};
  return std::string(utf8::trim(xml_to_text(*notes)));
}

Result<std::string> word_text(const stdfs::path& path, std::string_view lower_ext) {
  auto package = Package::open(path);
  if (!package) return std::move(package).take_error();
  // OpenDocument text keeps its body in content.xml, Word files in word/document.xml; the
  // extension alone decides which one is read.
  auto xml = package->read(lower_ext == "odt" ? "content.xml" : "word/document.xml");
  if (!xml) return std::move(xml).take_error();
  return xml_to_text(*xml);
}

}  // namespace

Result<std::string> workbook_text(const stdfs::path& path, std::size_t row_limit) {
  auto package = Package::open(path);
  if (!package) return std::move(package).take_error();
  const auto& entries = package->entries();

  std::vector<std::string> shared;
  // A workbook without shared strings is normal and goes on with an empty table. A table that is
  // listed but cannot be read stops the read, since cells would otherwise show bare index numbers
  // as their content.
  if (std::find(entries.begin(), entries.end(), "xl/sharedStrings.xml") != entries.end()) {
    auto xml = package->read("xl/sharedStrings.xml");
    if (!xml) return std::move(xml).take_error();
    shared = shared_strings(*xml);
  }

  std::vector<std::string> sheets;
  for (const auto& entry : entries) {
    if (entry.size() >= 19 && entry.starts_with("xl/worksheets/sheet") && entry.ends_with(".xml")) {
      sheets.push_back(entry);
    }
  }
  if (sheets.empty()) return make_error("that workbook has no readable sheets");
  std::stable_sort(sheets.begin(), sheets.end());

  std::vector<std::string> names;
  // Sheet names are a nicety: when this part cannot be read the list stays empty and the headings
  // fall back to "Sheet1", "Sheet2" and so on.
  if (auto workbook = package->read("xl/workbook.xml")) names = sheet_names(*workbook);

  std::string out;
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    out += "\n## Sheet: ";
    out += i < names.size() ? names[i] : "Sheet" + std::to_string(i + 1);
    out += "\n";
    auto xml = package->read(sheets[i]);
    // One unreadable sheet fails the whole workbook, so a caller never takes partial text for the
    // full content.
    if (!xml) return std::move(xml).take_error();
    append_rows(out, *xml, shared, row_limit);
    out += "\n";
  }
  return out;
}

Result<std::string> presentation_text(const stdfs::path& path) {
  auto package = Package::open(path);
  if (!package) return std::move(package).take_error();
  const std::vector<std::string> slides = slide_entries(package->entries());
  if (slides.empty()) return make_error("that presentation has no slides in it");

  std::string out;
  for (std::size_t n = 0; n < slides.size(); ++n) {
    out += "## Slide " + std::to_string(n + 1) + "\n";
    PartFailure why{};
    auto xml = package->read(slides[n], &why);
    // A damaged slide reads as empty, but a part too large to unpack stops
    // the read: its text would be the one thing the user wanted.
    if (!xml && why == PartFailure::TooLarge) return std::move(xml).take_error();
    std::string text = xml ? std::string(utf8::trim(xml_to_text(*xml))) : std::string();
    out += text.empty() ? "(no text)" : text;
    out += "\n";
    if (const std::string notes = slide_notes(*package, slides[n]); !notes.empty()) {
      out += "\nNotes: " + notes + "\n";
    }
    out += "\n";
  }
  return std::string(utf8::trim_end(out));
}

std::string_view kind_label(DocKind kind) {
  switch (kind) {
    case DocKind::Text: return "plain text";
    case DocKind::Word: return "Word document";
    case DocKind::Excel: return "spreadsheet";
    case DocKind::PowerPoint: return "presentation";
    case DocKind::Pdf: return "PDF";
    case DocKind::Rtf: return "RTF";
    case DocKind::Unknown: break;
  }
  // Unknown leaves the switch and gets the empty label.
  return {};
}

// Checks the file's status first, then turns away legacy formats, then picks the reader by kind.
// The extension, the kind and the error texts come from the path even when the file is already
// open, because the descriptor's own name need not carry an extension.
Result<DocumentText> read_document(const stdfs::path& path, const ReadOptions& options) {
  // The name the readers open: the descriptor's own when the file is open.
  const stdfs::path access = options.opened ? options.opened->reopen_name() : path;
  const platform::FileStatus status = platform::file_status(access);
  if (!status.ok()) return make_error("no such file: " + shown(path));
  // The readers below (the zip library, pdftotext) would wait on a named pipe.
  if (status.kind == platform::FileKind::Other) return make_error(shown(path) + ": not a regular file");

  const std::string lower_ext = documents::lower_extension(path).value_or("");
  // These would otherwise end as Unknown with a bare "unsupported" message; here the user is told
  // what to save as, for example ".docx" for "doc".
  if (lower_ext == "doc" || lower_ext == "xls" || lower_ext == "ppt") {
    return make_error("`." + lower_ext + "` is the legacy binary format, which can't be read directly. Open it and save as ." +
                      lower_ext + "x, then try again.");
  }

  const DocKind kind = documents::doc_kind_from_path(path);
  // A placeholder: each case below either assigns the result or returns.
  Result<std::string> text = make_error("");
  switch (kind) {
    case DocKind::Text:
      text = read_utf8_file(access);
      break;
    case DocKind::Rtf: {
      auto rtf = read_utf8_file(access);
      text = rtf ? Result<std::string>(rtf_to_text(*rtf)) : std::move(rtf);
      break;
    }
    case DocKind::Pdf:
      // The PDF reader gets the path and the descriptor separately, with -1 when no file is open,
      // while the other readers open the access name. It is also the only one given the timeout
      // and the cancel flag.
      text = pdf_to_text(path, PdfTextOptions{options.pdf_timeout, options.cancel, options.opened ? options.opened->fd() : -1});
      break;
    case DocKind::Word:
      text = word_text(access, lower_ext);
      break;
    case DocKind::Excel:
      text = workbook_text(access, options.sheet_rows);
      break;
    case DocKind::PowerPoint:
      text = presentation_text(access);
      break;
    case DocKind::Unknown:
      return make_error("unsupported document type: " + raw_extension(path).value_or("(no extension)"));
  }
  if (!text) return std::move(text).take_error();
  return DocumentText{std::move(text).value(), kind};
}

}  // namespace orvek::documents
